#pragma once

#include "Interruption.h"
#include "Paths.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

// A regular file of at most mostBytes, read whole. Anything else (a folder,
// a device, a FIFO, a file larger than a file of its kind can be) is refused
// with the reason in error, before a byte is read.
std::optional<juce::MemoryBlock> readSmallFile(const std::string& path, std::int64_t mostBytes,
                                               const juce::String& what, juce::String& error);

// A file written under a hidden temporary name (a part file) in its
// target's folder, of a fixed short length (so it fits wherever the target's
// name fits) and with no audio extension, that takes the target's place only
// once every byte has been written and synced. Until commit succeeds the
// target stays as it was; a failed or abandoned file leaves nothing behind.
// It replaces only the file that stood at the name when the target was
// named (OutputTarget::replacing), and that file's metadata (FileAttributes.h)
// is given to it first; where nothing stood, it replaces nothing: a file or
// link that appeared meanwhile is kept, and the commit fails saying so.
class OutputFile
{
public:
    // Whatever it needs is had before the part file is made, so that no
    // allocation that fails can leave one behind.
    static std::unique_ptr<OutputFile> create(const OutputTarget& target, juce::String& error);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes at the position and moves it on; false on a short or failed
    // write, after which every call fails and commit reports the first error.
    // None of these allocates or throws: libsndfile calls them through C
    // frames that an exception must not cross.
    bool write(const void* data, std::int64_t bytes) noexcept;
    bool seek(std::int64_t position) noexcept;
    std::int64_t position() const noexcept { return at; }
    std::int64_t length() const noexcept { return end; }
    // Reads back what was written, for writers that update their headers.
    std::int64_t read(void* data, std::int64_t bytes) noexcept;

    // Gives it the metadata of what it replaces, syncs, closes, puts it in
    // place and syncs the folder.
    juce::Result commit();

    const OutputTarget& target() const { return destination; }
    // The first write that failed, or empty.
    juce::String failure() const;

private:
    explicit OutputFile(const OutputTarget& target);
    // Keeps the first failure, as the system's error number or a reason of its own.
    bool failWith(int errorNumber) noexcept;
    bool failWith(const char* because) noexcept;
    bool failed() const noexcept { return failedErrno != 0 || failedBecause != nullptr; }
    juce::String writeFailure(const juce::String& what) const;
    // Writes what is buffered; the buffer always holds the bytes just before `at`.
    bool flush() noexcept;
    bool writeAt(const char* from, std::int64_t bytes, std::int64_t offset) noexcept;
    // The part file under the target's name, replacing only what it may.
    juce::String publish();
    juce::String replaceKnownFile();

    // Writers hand over a few frames at a time; the disk gets them in pieces of this size.
    static constexpr size_t kPiece = 1 << 18;

    int fd = -1;
    std::vector<char> pending; // never beyond kPiece, which is reserved at the start
    std::string temporaryName;
    std::optional<Undoable> undoable;
    OutputTarget destination;
    std::int64_t at = 0, end = 0;
    int failedErrno = 0;
    const char* failedBecause = nullptr;
    bool committed = false;
};

// Writes bytes as a whole file: through OutputFile, never half.
juce::Result writeWholeFile(const OutputTarget& target, const void* data, size_t bytes);
