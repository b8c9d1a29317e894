#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// Paths as the kernel reads them: the bytes a user typed, handed over
// unedited. No "~" is expanded and no ".." is taken back textually (after a
// symbolic link, ".." is the link target's parent); names need not be UTF-8.

// A path for messages: as typed, with control characters and bytes that are
// not UTF-8 written as escapes, so that a name cannot forge a line.
juce::String shownPath(const std::string& path);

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
    bool operator<(const FileIdentity& other) const
    {
        return device != other.device ? device < other.device : inode < other.inode;
    }
};

// What a path names, links followed; nullopt where nothing is.
std::optional<FileIdentity> identityOf(const std::string& path);

// An input opened once, as soon as it is named: a plug-in's loader may move
// the current folder while it loads, and a relative name read after that
// would lead elsewhere. Opening cannot fail here; reading says why it did.
class InputFile
{
public:
    explicit InputFile(std::string path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& path() const { return typed; }
    juce::String shown() const { return shownPath(typed); }
    // A descriptor of its own for the caller to close, or -1 with the system's error number.
    int duplicate(int& errorNumber) const;

private:
    std::string typed;
    int fd;
    int openError = 0;
};

// The folder part and the last name of a path, split where the kernel
// splits it: "a/b/../c.wav" is the name "c.wav" in the folder "a/b/..".
struct SplitPath
{
    std::string folder, name;
};
std::optional<SplitPath> splitPath(const std::string& path);

// A folder opened once: every file made in it is made relative to this
// handle, so what was checked is what is written, and renaming the folder
// meanwhile does not strand a file.
class Folder
{
public:
    static std::shared_ptr<Folder> open(const std::string& path, juce::String& error);
    // The same, giving the system's error number where it fails.
    static std::shared_ptr<Folder> open(const std::string& path, int& errorNumber);
    // A folder within this one, by one name.
    std::shared_ptr<Folder> child(const std::string& name, int& errorNumber) const;
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    int descriptor() const { return fd; }
    const std::string& path() const { return typed; }
    FileIdentity identity() const { return id; }
    // Whether names that differ only in letter case name one file here (vfat,
    // exFAT, a case-folding ext4 folder); found by asking the folder itself.
    bool ignoresCase() const;

private:
    Folder(int descriptor, std::string path, FileIdentity identity);
    static std::shared_ptr<Folder> adopt(int fd, std::string path, int& errorNumber);
    int fd;
    std::string typed;
    FileIdentity id;
};

// A file to be written: a name in an open folder.
struct OutputTarget
{
    std::shared_ptr<Folder> folder;
    std::string name;
    std::string path; // as the user gave it, for messages

    juce::String shown() const { return shownPath(path); }
    // What stands at the name now, a symbolic link not followed.
    std::optional<struct stat> existing() const;
    // The file the name leads to, a symbolic link followed.
    std::optional<FileIdentity> identity() const;
    // The extension after the name's last dot, lower case, without the dot.
    juce::String extension() const;
};

// The target a path names; its folder must exist. Refuses an empty path and
// one that names a folder ("out.wav/", "..").
std::optional<OutputTarget> outputTarget(const std::string& path, juce::String& error);

// Why the target cannot be written or replaced: a folder, a symbolic link,
// or anything but a regular file stands there, or the user may not write the
// file that does, or it belongs to another user (replacing it would change
// its owner). Empty when it can.
juce::String whyNotWritable(const OutputTarget& target);

// The name's stem: "take.2.wav" gives "take.2".
std::string stemOf(const std::string& name);

// The last name of a path, as the kernel would look it up.
std::string lastNameOf(const std::string& path);
