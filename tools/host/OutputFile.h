#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

// A file as the system knows it, whatever names lead to it: symbolic links,
// hard links, "..", /proc/self/cwd.
struct FileIdentity
{
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode;
    }
};

// The identity of what a path names, links followed; nullopt where nothing is.
std::optional<FileIdentity> identityOf(const juce::File& file);

// Where a write to the path lands: a symbolic link's target, in its real
// folder. Two outputs are one file exactly when these are equal.
juce::File writtenPath(const juce::File& file);

// Why the path cannot take a written file (a folder or a device stands
// there, or its folder is missing); empty when it can.
juce::String whyNotWritable(const juce::File& file);

// A regular file of at most mostBytes, read whole. Anything else (a folder,
// a device, a FIFO, a file larger than a file of its kind can be) is refused
// with the reason in error, before a byte is read.
std::optional<juce::MemoryBlock> readSmallFile(const juce::File& file, std::int64_t mostBytes,
                                               const juce::String& what, juce::String& error);

// A file written under a hidden temporary name in its target's folder that
// ends in no audio extension, and that takes the target's place only once
// every byte has been written and synced. Until commit succeeds the target
// stays as it was; a failed or abandoned file leaves nothing behind.
class OutputFile
{
public:
    static std::unique_ptr<OutputFile> create(const juce::File& target, juce::String& error);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes at the position and moves it on; false on a short or failed
    // write, after which every call fails and commit reports the first error.
    bool write(const void* data, std::int64_t bytes);
    bool seek(std::int64_t position);
    std::int64_t position() const { return at; }
    std::int64_t length() const { return end; }
    // Reads back what was written, for writers that update their headers.
    std::int64_t read(void* data, std::int64_t bytes);

    // Syncs, closes and renames into place, and syncs the folder.
    juce::Result commit();

    const juce::File& target() const { return destination; }
    // The first write that failed, or empty.
    const juce::String& failure() const { return error; }

private:
    OutputFile(int descriptor, juce::File temporary, juce::File target);
    bool failWith(const char* what);
    // Writes what is buffered; the buffer always holds the bytes just before `at`.
    bool flush();

    int fd;
    std::vector<char> pending;
    juce::File temporaryFile, destination;
    std::int64_t at = 0, end = 0;
    juce::String error;
    bool committed = false;
};

// Writes bytes as a whole file: through OutputFile, never half.
juce::Result writeWholeFile(const juce::File& target, const void* data, size_t bytes);
