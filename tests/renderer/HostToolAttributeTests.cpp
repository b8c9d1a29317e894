// What a replaced file keeps besides its bytes, as sox and cp --preserve
// keep it: its ACL and user attributes, and never a permission it did not
// have. Files and folders marked immutable or append-only are named as such
// before anything is rendered.

#include "HostToolFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <linux/fs.h>
#include <optional>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{
// An ACL as the kernel stores it in system.posix_acl_access: a version, then
// (tag, permissions, id) entries in the order of their tags.
struct AclEntry
{
    std::uint16_t tag, permissions;
    std::uint32_t id;
};
constexpr std::uint16_t kOwner = 0x01, kNamedUser = 0x02, kOwningGroup = 0x04, kMask = 0x10, kOthers = 0x20;
constexpr std::uint32_t kNoId = 0xFFFFFFFFu;

std::string aclOf(std::initializer_list<AclEntry> entries)
{
    std::string bytes;
    const auto append = [&](auto value)
    { bytes.append(reinterpret_cast<const char*>(&value), sizeof value); };
    append(std::uint32_t{2});
    for (const auto& entry : entries)
    {
        append(entry.tag);
        append(entry.permissions);
        append(entry.id);
    }
    return bytes;
}

// An attribute's bytes, or nullopt where the file has none.
std::optional<std::string> attributeOf(const juce::File& file, const char* name)
{
    std::string value(4096, '\0');
    const auto size = ::lgetxattr(file.getFullPathName().toRawUTF8(), name, value.data(), value.size());
    if (size < 0)
        return std::nullopt;
    value.resize(static_cast<size_t>(size));
    return value;
}

bool setAttribute(const juce::File& file, const char* name, const std::string& value)
{
    return ::setxattr(file.getFullPathName().toRawUTF8(), name, value.data(), value.size(), 0) == 0;
}

mode_t modeOf(const juce::File& file)
{
    struct stat info
    {
    };
    ::lstat(file.getFullPathName().toRawUTF8(), &info);
    return info.st_mode & 07777;
}

using HostToolAttributes = HostTool;

TEST_F(HostToolAttributes, AReplacedFileKeepsItsAclAndUserAttributesAndGainsNoPermission)
{
    const auto* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const auto out = folder.getChildFile("out.wav");
    ASSERT_TRUE(out.replaceWithText("an old take"));
    // The group may read, the mask lets a named user write: the group bits of the mode show the mask.
    const auto acl = aclOf({{kOwner, 6, kNoId},
                            {kNamedUser, 6, static_cast<std::uint32_t>(nobody->pw_uid)},
                            {kOwningGroup, 4, kNoId},
                            {kMask, 6, kNoId},
                            {kOthers, 0, kNoId}});
    if (!setAttribute(out, "system.posix_acl_access", acl) || !setAttribute(out, "user.take", "three"))
        GTEST_SKIP() << "the scratch folder's file system keeps no ACL or user attribute: "
                     << std::strerror(errno);
    ASSERT_TRUE(setAttribute(out, "user.empty", ""));
    const auto mode = modeOf(out);
    EXPECT_EQ(mode, 0660u);

    auto run = render(input, out);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(read(out).getNumSamples(), read(input).getNumSamples());
    EXPECT_EQ(attributeOf(out, "system.posix_acl_access"), acl);
    EXPECT_EQ(attributeOf(out, "user.take"), std::string("three"));
    EXPECT_EQ(attributeOf(out, "user.empty"), std::string());
    EXPECT_EQ(modeOf(out), mode) << "the owning group still only reads, through the same ACL";

    // A folder whose default ACL lets nobody in: a new file takes it, as any program's would; a
    // replaced file that had no ACL gets none.
    const auto shared = folder.getChildFile("shared");
    ASSERT_TRUE(shared.createDirectory());
    ASSERT_TRUE(setAttribute(shared, "system.posix_acl_default",
                             aclOf({{kOwner, 7, kNoId},
                                    {kNamedUser, 6, static_cast<std::uint32_t>(nobody->pw_uid)},
                                    {kOwningGroup, 5, kNoId},
                                    {kMask, 7, kNoId},
                                    {kOthers, 5, kNoId}})));
    const auto plain = shared.getChildFile("plain.wav"), fresh = shared.getChildFile("fresh.wav");
    ASSERT_TRUE(input.copyFileTo(plain));
    ASSERT_EQ(::removexattr(plain.getFullPathName().toRawUTF8(), "system.posix_acl_access"), 0);
    ASSERT_EQ(::chmod(plain.getFullPathName().toRawUTF8(), 0640), 0);
    run = render(input, plain);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(attributeOf(plain, "system.posix_acl_access"), std::nullopt) << "nobody was not let in before";
    EXPECT_EQ(modeOf(plain), 0640u);
    run = render(input, fresh);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(attributeOf(fresh, "system.posix_acl_access"), std::nullopt) << "a new file takes its folder's";

    // What grants more than reading and writing never travels: file capabilities, trusted attributes.
    if (::geteuid() != 0)
        return;
    // A version 2 capability set, effective, permitting CAP_NET_RAW: the revision and flags, then
    // the permitted and inheritable words of its two halves.
    const auto capability = std::string("\x01\x00\x00\x02"
                                        "\x00\x20\x00\x00",
                                        8) +
                            std::string(12, '\0');
    ASSERT_TRUE(setAttribute(out, "security.capability", capability)) << std::strerror(errno);
    ASSERT_TRUE(setAttribute(out, "trusted.origin", "root's"));
    run = render(input, out);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(attributeOf(out, "security.capability"), std::nullopt);
    EXPECT_EQ(attributeOf(out, "trusted.origin"), std::nullopt);
    EXPECT_EQ(attributeOf(out, "user.take"), std::string("three"));
}

// chattr's marks, set and cleared through the kernel's own call.
class Marked
{
public:
    Marked(const juce::File& file, int flag) : path(file.getFullPathName()) { set = change(flag) == 0; }
    ~Marked()
    {
        if (set)
            change(0);
    }
    Marked(const Marked&) = delete;
    Marked& operator=(const Marked&) = delete;
    bool isSet() const { return set; }

private:
    int change(int flags) const
    {
        const int fd = ::open(path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int current = 0;
        const int result = fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &current) != 0
                               ? -1
                               : (current = (current & ~(FS_IMMUTABLE_FL | FS_APPEND_FL)) | flags,
                                  ::ioctl(fd, FS_IOC_SETFLAGS, &current));
        if (fd >= 0)
            ::close(fd);
        return result;
    }

    juce::String path;
    bool set = false;
};

TEST_F(HostToolAttributes, ImmutableAndAppendOnlyFilesAndFoldersAreNamedBeforeAnythingIsRendered)
{
    const auto locked = folder.getChildFile("locked");
    ASSERT_TRUE(locked.createDirectory());
    const auto file = locked.getChildFile("take.wav");
    ASSERT_TRUE(file.replaceWithText("an old take"));
    {
        const Marked probe(file, FS_IMMUTABLE_FL);
        if (!probe.isSet())
            GTEST_SKIP()
                << "cannot mark a file immutable here (needs root and a file system with the marks): "
                << std::strerror(errno);
    }
    const struct
    {
        const char* what;
        juce::File marked;
        int flag;
        juce::File output;
        juce::String message;
    } cases[]{
        {"an append-only folder", locked, FS_APPEND_FL, locked.getChildFile("new.wav"),
         "it is append-only (chattr +a"},
        {"an immutable folder", locked, FS_IMMUTABLE_FL, locked.getChildFile("new.wav"),
         "it is immutable (chattr +i"},
        {"an immutable file", file, FS_IMMUTABLE_FL, file,
         "cannot replace " + file.getFullPathName() + ": it is immutable (chattr +i"},
        {"an append-only file", file, FS_APPEND_FL, file, "it is append-only (chattr +a"},
    };
    for (const auto& c : cases)
    {
        const Marked mark(c.marked, c.flag);
        ASSERT_TRUE(mark.isSet()) << c.what;
        const auto run = render(input, c.output);
        EXPECT_EQ(run.exitCode, 1) << c.what << ": " << run.output;
        EXPECT_TRUE(run.output.contains(c.message)) << c.what << ": " << run.output;
        EXPECT_FALSE(run.output.contains("not yours")) << c.what << ": " << run.output;
        EXPECT_EQ(namesIn(locked), juce::StringArray{"take.wav"})
            << c.what << ": nothing was rendered into it";
        EXPECT_EQ(file.loadFileAsString(), "an old take") << c.what;
    }
}
// A folder marked append-only while a render runs into it: the finished
// file can be neither renamed into place nor removed, and the message says
// where it is, instead of leaving a hidden file of the whole render unnamed.
TEST_F(HostToolAttributes, AFolderLockedMidRenderNamesThePartFileItLeaves)
{
    const auto locked = folder.getChildFile("locked");
    ASSERT_TRUE(locked.createDirectory());
    {
        const Marked probe(locked, FS_APPEND_FL);
        if (!probe.isSet())
            GTEST_SKIP()
                << "cannot mark a folder append-only here (needs root and a file system with the marks): "
                << std::strerror(errno);
    }
    const auto slow = folder.getChildFile("slow.wav");
    juce::AudioBuffer<float> silence(2, 8000 * 120);
    silence.clear();
    ASSERT_TRUE(writeAudio(slow, silence, 8000.0, {16, false}).wasOk());
    const auto tool =
        spawnTool(juce::StringArray{"render", bundle(), slow.getFullPathName(),
                                    locked.getChildFile("out.wav").getFullPathName(), "--block", "1"},
                  folder.getChildFile("log.txt"));
    ASSERT_TRUE(eventually([&] { return holdsATemporaryFile(locked); })) << "the render never got under way";
    std::optional<Marked> mark;
    mark.emplace(locked, FS_APPEND_FL);
    ASSERT_TRUE(mark->isSet());
    EXPECT_EQ(tool.wait(), 1);
    const auto said = tool.log.loadFileAsString();
    mark.reset();
    const auto left = namesIn(locked);
    ASSERT_EQ(left.size(), 1) << left.joinIntoString(", ");
    EXPECT_TRUE(said.contains("the finished file is left as " + left[0] + " beside it")) << said;
}
} // namespace
