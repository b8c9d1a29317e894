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

// The folder the program started in, opened once, before any plug-in
// loads: a plug-in's loader may move the current folder (and one deeper
// than PATH_MAX cannot be found again by name), so every relative path is
// read from here.
int startFolder();

// What a path names, links followed; nullopt where nothing is.
std::optional<FileIdentity> identityOf(const std::string& path);

// An input named on the command line and opened when its turn comes, so
// that a batch holds no more files open than it renders at once.
class InputFile
{
public:
    explicit InputFile(std::string path);

    const std::string& path() const { return typed; }
    juce::String shown() const { return shownPath(typed); }
    // A descriptor for the caller to close, or -1 with the system's error
    // number. Not blocking, so that a FIFO with no writer is refused rather
    // than waited on.
    int open(int& errorNumber) const;

private:
    std::string typed;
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

// A file to be written: a name in an open folder, and what stood there
// when it was named. Only that is replaced: a file or link that appears at
// the name later, or takes the place of the one named, is kept.
struct OutputTarget
{
    static OutputTarget in(std::shared_ptr<Folder> folder, std::string name, std::string path);

    std::shared_ptr<Folder> folder;
    std::string name;
    std::string path;                      // as the user gave it, for messages
    std::optional<FileIdentity> replacing; // the regular file that stood there when it was named

    juce::String shown() const { return shownPath(path); }
    // What stands at the name now, a symbolic link not followed.
    std::optional<struct stat> existing() const;
    // The file the name leads to, a symbolic link followed.
    std::optional<FileIdentity> identity() const;
    // The extension after the name's last dot, lower case, without the dot;
    // none in a name that begins with its only dot (".png" is a hidden file).
    juce::String extension() const;
    // Where the name is only a dot and an extension (".png", ".wav"): a
    // message that says so, of the file `what` names; empty otherwise.
    juce::String whyOnlyAnExtension(const juce::String& what) const;
};

// The target a path names; its folder must exist. Refuses an empty path and
// one that names a folder ("out.wav/", "..").
std::optional<OutputTarget> outputTarget(const std::string& path, juce::String& error);

// Why the target cannot be written or replaced: its folder is append-only
// or immutable (a finished file could not be renamed into it), a folder, a
// symbolic link, or anything but a regular file stands there, or the user
// may not write the file that does, it is marked immutable or append-only,
// or it belongs to another user (replacing it would change its owner).
// Empty when it can.
juce::String whyNotWritable(const OutputTarget& target);

// The name's stem: "take.2.wav" gives "take.2".
std::string stemOf(const std::string& name);

// The last name of a path, as the kernel would look it up.
std::string lastNameOf(const std::string& path);
