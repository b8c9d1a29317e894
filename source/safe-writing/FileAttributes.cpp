#include "FileAttributes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{
constexpr const char* kAccessAcl = "system.posix_acl_access";

// A name in an open folder as a path the attribute calls take, through the
// folder's descriptor: what was checked is what is read.
std::string procPathOf(int folder, const std::string& name)
{
    return "/proc/self/fd/" + std::to_string(folder) + "/" + name;
}

// An attribute's bytes or the list of names, grown until they fit; nullopt
// with errno where there is none or it cannot be read.
template <typename Call> std::optional<std::string> readGrowing(Call call)
{
    std::string bytes;
    for (;;)
    {
        const auto size = call(nullptr, 0);
        if (size < 0)
            return std::nullopt;
        bytes.resize(static_cast<size_t>(size));
        const auto got = call(bytes.data(), bytes.size());
        if (got >= 0)
        {
            bytes.resize(static_cast<size_t>(got));
            return bytes;
        }
        if (errno != ERANGE)
            return std::nullopt;
    }
}

juce::String systemError()
{
    return juce::String(std::strerror(errno));
}

bool isAbsent(int error)
{
    return error == ENODATA || error == EOPNOTSUPP;
}
} // namespace

std::optional<KeptMetadata> metadataAt(int folder, const std::string& name, juce::String& error)
{
    KeptMetadata kept;
    if (::fstatat(folder, name.c_str(), &kept.info, AT_SYMLINK_NOFOLLOW) != 0)
    {
        if (errno != ENOENT)
            error = systemError();
        return std::nullopt;
    }
    const auto path = procPathOf(folder, name);
    kept.accessAcl = readGrowing([&](char* into, size_t size)
                                 { return ::lgetxattr(path.c_str(), kAccessAcl, into, size); });
    if (!kept.accessAcl && !isAbsent(errno))
    {
        error = "cannot read its ACL: " + systemError();
        return std::nullopt;
    }
    const auto names =
        readGrowing([&](char* into, size_t size) { return ::llistxattr(path.c_str(), into, size); });
    if (!names && !isAbsent(errno))
    {
        error = "cannot list its extended attributes: " + systemError();
        return std::nullopt;
    }
    // Names one after another, each ended by a zero.
    for (size_t at = 0, end = 0; names && at < names->size(); at = end + 1)
    {
        end = std::min(names->find('\0', at), names->size());
        const auto attribute = names->substr(at, end - at);
        if (attribute.rfind("user.", 0) != 0)
            continue;
        const auto value = readGrowing([&](char* into, size_t size)
                                       { return ::lgetxattr(path.c_str(), attribute.c_str(), into, size); });
        if (!value)
        {
            error = "cannot read its extended attribute " + juce::String(attribute) + ": " + systemError();
            return std::nullopt;
        }
        kept.userAttributes.emplace_back(attribute, *value);
    }
    return kept;
}

juce::String giveMetadata(int fd, const KeptMetadata& kept)
{
    const auto failed = [](const juce::String& what) { return what + ": " + systemError(); };
    struct stat now
    {
    };
    if (::fstat(fd, &now) != 0)
        return failed("cannot read the new file's own metadata");
    if ((now.st_uid != kept.info.st_uid || now.st_gid != kept.info.st_gid) &&
        ::fchown(fd, kept.info.st_uid, kept.info.st_gid) != 0)
        return failed("cannot keep its owner and group");
    // An ACL the new file took from its folder's default grants what the old file did not.
    if (!kept.accessAcl && ::fremovexattr(fd, kAccessAcl) != 0 && !isAbsent(errno))
        return failed("cannot leave out the ACL its folder gives new files");
    // New contents never inherit the right to run as someone else, as the kernel clears it on a write.
    if (::fchmod(fd, kept.info.st_mode & 01777) != 0)
        return failed("cannot keep its permissions");
    // After the mode, which would set the ACL's mask to the group's bits: the ACL says what the group may.
    if (kept.accessAcl && ::fsetxattr(fd, kAccessAcl, kept.accessAcl->data(), kept.accessAcl->size(), 0) != 0)
        return failed("cannot keep its ACL");
    for (const auto& [attribute, value] : kept.userAttributes)
        if (::fsetxattr(fd, attribute.c_str(), value.data(), value.size(), 0) != 0)
            return failed("cannot keep its extended attribute " + juce::String(attribute));
    return {};
}

juce::String lockOf(int fd)
{
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return {};
    if ((flags & FS_IMMUTABLE_FL) != 0)
        return "immutable (chattr +i; lsattr shows it)";
    if ((flags & FS_APPEND_FL) != 0)
        return "append-only (chattr +a; lsattr shows it)";
    return {};
}

juce::String lockAt(int folder, const std::string& name)
{
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    auto lock = lockOf(fd);
    ::close(fd);
    return lock;
}
