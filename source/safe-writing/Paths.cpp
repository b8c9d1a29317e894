/*
 * Turns raw path bytes into text for messages, and opens folders and checks names through
 * descriptors rather than path strings. shownPath escapes control bytes, malformed UTF-8 and
 * text-reversing marks so a name prints as the bytes it is. startFolder pins the starting folder
 * once, and every relative path after that is resolved against it. Folder owns an open folder
 * descriptor with the path typed for it and its identity; OutputTarget pairs a Folder with a name
 * and the identity of the regular file there when named, and whyNotWritable checks the folder and
 * any file at the name before anything is written.
 */
#include "Paths.h"

#include "FileAttributes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// The length of the well-formed UTF-8 sequence at `at`, or 0.
size_t utf8Length(const std::string& text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto lead = byte(at);
    // 0xC0 and 0xC1 could only begin overlong forms and 0xF5 up go past U+10FFFF, so they give 0;
    // a lone continuation byte such as 0x80 gives 0 too.
    const size_t length = lead < 0x80                    ? 1
                          : lead >= 0xC2 && lead <= 0xDF ? 2
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                         : 0;
    // A sequence cut short by the end of the text gives 0.
    if (length == 0 || at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    const auto second = byte(at + 1);
    // E0 9F 80, for instance, is refused as an overlong form of a two-byte character, and ED A0 80
    // as a surrogate.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

unsigned codePointAt(const std::string& text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]) & 0x3Fu; };
    // Meant for three-byte sequences only: four bits of the lead and six of each continuation, so
    // E2 80 8E gives 0x2000 | 0x000 | 0x0E = 0x200E.
    return (static_cast<unsigned char>(text[at]) & 0x0Fu) << 12 | byte(1) << 6 | byte(2);
}

// The marks that turn text round or embed it (U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069): shown plainly they would make a name read as another.
bool reordersText(const std::string& text, size_t at)
{
    // Called only once utf8Length has found three valid bytes, so codePointAt reads within the
    // text.
    const auto point = codePointAt(text, at);
    return point == 0x200E || point == 0x200F || (point >= 0x202A && point <= 0x202E) ||
           (point >= 0x2066 && point <= 0x2069);
}

juce::String systemError(int error)
{
    // It takes the number, since errno may have changed by the time a message is built.
    return std::strerror(error);
}
} // namespace

juce::String shownPath(const std::string& path)
{
    std::string shown;
    for (size_t at = 0; at < path.size();)
    {
        const auto byte = static_cast<unsigned char>(path[at]);
        // Each branch advances by the bytes it consumed: a whole valid sequence when copied, one
        // byte when escaped.
        const auto length = utf8Length(path, at);
        if (byte == '\n')
            shown += "\\n";
        else if (byte == '\t')
            shown += "\\t";
        else if (length == 3 && reordersText(path, at))
        {
            char escape[12];
            std::snprintf(escape, sizeof escape, "\\u{%04X}", codePointAt(path, at));
            shown += escape;
            at += 3;
            continue;
        }
        else if (length == 0 || byte < 0x20 || byte == 0x7F)
        {
            char escape[8];
            // Malformed bytes are escaped one at a time, so 0xFF prints as \xFF and the scan
            // resumes on the next byte.
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            shown += escape;
        }
        else
        {
            shown.append(path, at, length);
            at += length;
            continue;
        }
        ++at;
    }
    // Every byte appended is ASCII or a checked UTF-8 sequence, so the conversion gets well-formed
    // input.
    return juce::String::fromUTF8(shown.data(), static_cast<int>(shown.size()));
}

int startFolder()
{
    // The initializer runs only once, on the first call; if "." cannot be opened, AT_FDCWD follows
    // the current folder at each call instead.
    static const int fd = []
    {
        const int opened = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        return opened >= 0 ? opened : AT_FDCWD;
    }();
    return fd;
}

std::optional<FileIdentity> identityOf(const std::string& path)
{
    struct stat info
    {
    };
    // Links are followed, so a link names the file it points to; an empty path gives no identity.
    if (path.empty() || ::fstatat(startFolder(), path.c_str(), &info, 0) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

InputFile::InputFile(std::string path) : typed(std::move(path))
{
    // Called here so the starting folder is pinned as early as an input is named.
    startFolder();
}

int InputFile::open(int& errorNumber) const
{
    // O_NONBLOCK keeps the open of a FIFO with no writer from blocking; an empty path reports
    // ENOENT without a system call.
    const int fd =
        typed.empty() ? -1 : ::openat(startFolder(), typed.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    errorNumber = typed.empty() ? ENOENT : fd < 0 ? errno : 0;
    return fd;
}

std::optional<SplitPath> splitPath(const std::string& path)
{
    if (path.empty() || path.back() == '/')
        return std::nullopt;
    const auto slash = path.find_last_of('/');
    SplitPath split;
    split.name = slash == std::string::npos ? path : path.substr(slash + 1);
    // "out.wav" gives folder ".", "/out.wav" gives "/", and "a/b/c.wav" gives "a/b" and name
    // "c.wav".
    split.folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // These would name a folder, not a file.
    if (split.name == "." || split.name == "..")
        return std::nullopt;
    return split;
}

std::string lastNameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stemOf(const std::string& name)
{
    const auto dot = name.find_last_of('.');
    // "take.2.wav" gives "take.2"; ".hidden" stays whole, since a leading dot starts no extension.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

Folder::Folder(int descriptor, std::string path, FileIdentity identity)
    : fd(descriptor), typed(std::move(path)), id(identity)
{
}

Folder::~Folder()
{
    ::close(fd);
}

// adopt owns fd from here on: it closes it when fstat fails, and with fd < 0 errno still holds the
// failed open's error.
std::shared_ptr<Folder> Folder::adopt(int fd, std::string path, int& errorNumber)
{
    struct stat info
    {
    };
    if (fd < 0 || ::fstat(fd, &info) != 0)
    {
        errorNumber = errno;
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    // Identity comes from the open descriptor, so it is that of the folder actually opened.
    return std::shared_ptr<Folder>(new Folder(fd, std::move(path), {info.st_dev, info.st_ino}));
}

namespace
{
// A folder the user may write into but not list is opened as a place only:
// files are made and renamed in it all the same.
int openFolderAt(int at, const char* name)
{
    const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Only EACCES earns the retry as a place only; any other error is returned as it is.
    return fd >= 0 || errno != EACCES ? fd : ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
}
} // namespace

std::shared_ptr<Folder> Folder::open(const std::string& path, int& errorNumber)
{
    if (path.empty())
    {
        // No system call is made for an empty path.
        errorNumber = ENOENT;
        return nullptr;
    }
    return adopt(openFolderAt(startFolder(), path.c_str()), path, errorNumber);
}

std::shared_ptr<Folder> Folder::open(const std::string& path, juce::String& error)
{
    int why = 0;
    auto folder = open(path, why);
    if (folder == nullptr)
        error = why == ENOENT    ? "the folder " + shownPath(path) + " does not exist"
                : why == ENOTDIR ? shownPath(path) + " is not a folder"
                                 : "cannot open the folder " + shownPath(path) + ": " + systemError(why);
    return folder;
}

std::shared_ptr<Folder> Folder::child(const std::string& name, int& errorNumber) const
{
    // The typed path is only for messages; exactly one slash joins it to the name, so "/" and "x"
    // give "/x".
    return adopt(openFolderAt(fd, name.c_str()), typed + (typed.back() == '/' ? "" : "/") + name,
                 errorNumber);
}

bool Folder::ignoresCase() const
{
    // A name of our own, made and removed at once.
    const auto lower =
        ".lumivex-case-" +
        juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()).toLowerCase().toStdString();
    const int probe = ::openat(fd, lower.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // A folder the probe cannot be made in is taken as telling case apart.
    if (probe < 0)
        return false;
    ::close(probe);
    // Nothing else has this name in capitals; some folders (exFAT through FUSE)
    // give one file a new inode number at each lookup, so only its presence tells.
    const auto upper = juce::String(lower).toUpperCase().toStdString();
    struct stat found
    {
    };
    const bool same = ::fstatat(fd, upper.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0;
    ::unlinkat(fd, lower.c_str(), 0);
    return same;
}

OutputTarget OutputTarget::in(std::shared_ptr<Folder> folder, std::string name, std::string path)
{
    OutputTarget target{std::move(folder), std::move(name), std::move(path), std::nullopt};
    if (const auto info = target.folder != nullptr ? target.existing() : std::nullopt;
        info && S_ISREG(info->st_mode))
        target.replacing = FileIdentity{info->st_dev, info->st_ino};
    return target;
}

std::optional<struct stat> OutputTarget::existing() const
{
    struct stat info
    {
    };
    // Links are not followed, so the link itself is described.
    if (::fstatat(folder->descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return info;
}

std::optional<FileIdentity> OutputTarget::identity() const
{
    struct stat info
    {
    };
    // Unlike existing(), links are followed here.
    if (::fstatat(folder->descriptor(), name.c_str(), &info, 0) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

juce::String OutputTarget::extension() const
{
    const auto dot = name.find_last_of('.');
    // "Song.WAV" gives "wav"; ".wav" gives nothing, since a leading dot starts no extension.
    if (dot == std::string::npos || dot == 0)
        return {};
    return juce::String::fromUTF8(name.data() + dot + 1, static_cast<int>(name.size() - dot - 1))
        .toLowerCase();
}

juce::String OutputTarget::whyOnlyAnExtension(const juce::String& what) const
{
    // Only a name like ".wav", a dot and then no other dot, is refused here; "." and ".a.b" pass.
    if (name.size() < 2 || name.front() != '.' || name.find('.', 1) != std::string::npos)
        return {};
    return what + " is given only an extension, " + shown() + "; name the file, as in name" + shownPath(name);
}

std::optional<OutputTarget> outputTarget(const std::string& path, juce::String& error)
{
    if (path.empty())
    {
        error = "an empty output name was given";
        return std::nullopt;
    }
    const auto split = splitPath(path);
    if (!split)
    {
        error = shownPath(path) + " names a folder, not a file";
        return std::nullopt;
    }
    int why = 0;
    auto folder = Folder::open(split->folder, why);
    if (folder == nullptr)
    {
        error =
            "cannot write " + shownPath(path) + ": " +
            (why == ENOENT ? "the output folder does not exist: " + shownPath(split->folder)
                           : "cannot open the folder " + shownPath(split->folder) + ": " + systemError(why));
        return std::nullopt;
    }
    return OutputTarget::in(std::move(folder), split->name, path);
}

juce::String whyNotWritable(const OutputTarget& target)
{
    const int folder = target.folder->descriptor();
    // Effective IDs, since those are what a create will be checked against; on EPERM a lock may
    // explain the refusal better than the system's message.
    if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0)
    {
        const auto lock = errno == EPERM ? lockOf(folder) : juce::String();
        return "cannot write into the folder of " + target.shown() + ": " +
               (lock.isNotEmpty() ? "it is " + lock : systemError(errno));
    }
    // An append-only folder takes new files but lets none be renamed or removed: a render would be
    // left there in full under its hidden name.
    if (const auto lock = lockOf(folder); lock.isNotEmpty())
        return "cannot write into the folder of " + target.shown() + ": it is " + lock +
               ", so a finished file could not be put in place";
    const auto info = target.existing();
    if (!info)
        return {};
    // The name was looked up without following links, so this is the link itself.
    if (S_ISLNK(info->st_mode))
        return target.shown() +
               " is a symbolic link; the renderer replaces only regular files (name the file it points to)";
    if (S_ISDIR(info->st_mode))
        return "a folder stands at the output path " + target.shown();
    if (!S_ISREG(info->st_mode))
        return target.shown() + " is not a regular file; only a regular file is replaced";
    if (const auto lock = lockAt(folder, target.name); lock.isNotEmpty())
        return "cannot replace " + target.shown() + ": it is " + lock;
    // AT_SYMLINK_NOFOLLOW asks about the file at the name, not a target elsewhere.
    if (::faccessat(folder, target.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
        return "cannot replace " + target.shown() + ": " + systemError(errno) +
               (errno == EACCES ? " (it is not yours to write)" : "");
    // The new file would belong to whoever renders, so a file of another user is replaced only
    // when running as root.
    if (::geteuid() != 0 && info->st_uid != ::geteuid())
        return "cannot replace " + target.shown() +
               ": it belongs to another user, and the new file would be yours";
    return {};
}
