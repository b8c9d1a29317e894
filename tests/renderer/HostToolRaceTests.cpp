// Files that change while the command-line host renders: what the user
// named is what it replaces, at the moment it writes; a file or link that
// appears meanwhile, from a parallel job or another program, is kept and the
// render says so; an input changed or cut short under it is read as it was
// opened, or fails.

#include "HostToolFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
class HostToolRaces : public HostTool
{
protected:
    void SetUp() override
    {
        HostTool::SetUp();
        slow = folder.getChildFile("slow.wav");
        juce::AudioBuffer<float> silence(2, 8000 * 120);
        silence.clear();
        ASSERT_TRUE(writeAudio(slow, silence, 8000.0, {16, false}).wasOk());
        out = folder.getChildFile("out");
        ASSERT_TRUE(out.createDirectory());
    }

    // A render at one sample a block, long enough to be changed under; what
    // changes it runs once the part file is there.
    template <typename Change> ToolRun renderWhile(const juce::StringArray& args, Change change)
    {
        juce::StringArray words{"render", bundle()};
        words.addArray(args);
        words.addArray({"--block", "1"});
        const auto tool = spawnTool(words, folder.getChildFile("log.txt"));
        EXPECT_TRUE(eventually([&] { return holdsATemporaryFile(out); })) << "the render never got under way";
        change();
        const int status = tool.wait();
        return {status, tool.log.loadFileAsString()};
    }

    bool isLink(const juce::File& file) const
    {
        struct stat info
        {
        };
        return ::lstat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK(info.st_mode);
    }

    juce::File slow, out;
};

TEST_F(HostToolRaces, AFileOrLinkThatAppearsOrTakesTheNamesPlaceMidRenderIsKept)
{
    const auto target = out.getChildFile("slow.wav"), precious = folder.getChildFile("precious.txt");
    ASSERT_TRUE(precious.replaceWithText("keep me"));
    const auto theirs = [&] { EXPECT_TRUE(target.replaceWithText("theirs")); };
    // Another program's file, moved over the name whole, as careful programs write.
    const auto movedOver = [&]
    {
        const auto written = folder.getChildFile("theirs.tmp");
        EXPECT_TRUE(written.replaceWithText("theirs"));
        EXPECT_EQ(::rename(written.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()), 0);
    };
    const auto linked = [&]
    {
        const auto link = folder.getChildFile("link.tmp");
        EXPECT_EQ(::symlink(precious.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
        EXPECT_EQ(::rename(link.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()), 0);
    };
    const auto outDir = juce::StringArray{slow.getFullPathName(), "--out-dir", out.getFullPathName()};
    const auto named = juce::StringArray{slow.getFullPathName(), target.getFullPathName()};
    auto overwriting = outDir;
    overwriting.add("--overwrite");
    const struct
    {
        const char* what;
        bool existedBefore;
        juce::StringArray args;
        std::function<void()> change;
        const char* message;
        bool leavesLink;
    } cases[]{
        {"--out-dir, a file appears", false, outDir, theirs, "slow.wav appeared while it was being rendered",
         false},
        {"--out-dir --overwrite, a file appears", false, overwriting, theirs,
         "appeared while it was being rendered", false},
        {"OUT named, a file appears", false, named, theirs, "appeared while it was being rendered", false},
        {"OUT named, a symbolic link appears", false, named, linked, "a symbolic link appeared at", true},
        {"OUT replaced by another file", true, named, movedOver, "was replaced by another file while it was",
         false},
        {"--overwrite, OUT replaced by another file", true, overwriting, movedOver,
         "was replaced by another file while it was", false},
        {"OUT replaced by a symbolic link", true, named, linked, "was replaced by a symbolic link", true},
    };
    for (const auto& c : cases)
    {
        if (c.existedBefore)
        {
            ASSERT_TRUE(target.replaceWithText("the user's old file"));
        }
        const auto run = renderWhile(c.args, c.change);
        EXPECT_EQ(run.exitCode, 1) << c.what << ": " << run.output;
        EXPECT_TRUE(run.output.contains(c.message)) << c.what << ": " << run.output;
        EXPECT_TRUE(run.output.contains("it is kept") || run.output.contains("that is kept"))
            << c.what << ": " << run.output;
        EXPECT_EQ(isLink(target), c.leavesLink) << c.what;
        if (!c.leavesLink)
        {
            EXPECT_EQ(target.loadFileAsString(), "theirs") << c.what;
        }
        EXPECT_EQ(precious.loadFileAsString(), "keep me") << c.what;
        EXPECT_FALSE(holdsATemporaryFile(out)) << c.what << ": " << namesIn(out).joinIntoString(", ");
        ASSERT_EQ(::unlink(target.getFullPathName().toRawUTF8()), 0) << c.what;
    }

    // The named file removed meanwhile: the render takes the free name.
    ASSERT_TRUE(target.replaceWithText("the user's old file"));
    const auto run = renderWhile(named, [&] { EXPECT_TRUE(target.deleteFile()); });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(read(target).getNumSamples(), 8000 * 120);
}

// Two jobs at once (xargs -P, GNU parallel) rendering x.wav from two folders
// into one: one render takes the name, the other is refused, never both told
// they succeeded with one of them gone.
TEST_F(HostToolRaces, TwoRunsIntoOneFolderNeverBothClaimAName)
{
    for (const char* path : {"a/x.wav", "b/x.wav"})
    {
        ASSERT_TRUE(folder.getChildFile(path).getParentDirectory().createDirectory());
        ASSERT_TRUE(slow.copyFileTo(folder.getChildFile(path)));
    }
    std::vector<Spawned> runs;
    for (const char* path : {"a/x.wav", "b/x.wav"})
        runs.push_back(
            spawnTool(juce::StringArray{"render", bundle(), folder.getChildFile(path).getFullPathName(),
                                        "--out-dir", out.getFullPathName(), "--block", "1", "--set",
                                        path[0] == 'a' ? "depth=0" : "depth=1"},
                      folder.getChildFile(juce::String(path[0]) + ".log")));
    // Both under way before either is done: each checked the name while it was free.
    EXPECT_TRUE(eventually([&] { return namesIn(out).size() == 2; })) << namesIn(out).joinIntoString(", ");
    std::vector<int> statuses;
    juce::String said;
    for (const auto& run : runs)
    {
        statuses.push_back(run.wait());
        said << run.log.loadFileAsString();
    }
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int>{0, 1})) << said;
    EXPECT_EQ(said.indexOf("rendered " + out.getChildFile("x.wav").getFullPathName()),
              said.lastIndexOf("rendered " + out.getChildFile("x.wav").getFullPathName()))
        << said;
    EXPECT_TRUE(said.contains("x.wav appeared while it was being rendered; it is kept")) << said;
    EXPECT_EQ(namesIn(out).joinIntoString(", "), "x.wav");
    EXPECT_EQ(read(out.getChildFile("x.wav")).getNumSamples(), 8000 * 120);
}

// An input cut short while it is read fails its render; one moved away or
// replaced meanwhile is read as it was when opened.
TEST_F(HostToolRaces, AnInputChangedMidRenderIsReadAsOpenedOrFails)
{
    const auto target = out.getChildFile("slow.wav");
    const auto noisy = folder.getChildFile("noisy.wav");
    ASSERT_TRUE(writeAudio(noisy, noise(2, 100), 8000.0, {16, false}).wasOk());
    const struct
    {
        const char* what;
        std::function<void()> change;
        bool renders;
    } cases[]{
        {"cut short", [&] { EXPECT_EQ(::truncate(slow.getFullPathName().toRawUTF8(), 1000), 0); }, false},
        {"moved away", [&] { EXPECT_TRUE(slow.moveFileTo(folder.getChildFile("moved.wav"))); }, true},
        {"replaced by another",
         [&]
         { EXPECT_EQ(::rename(noisy.getFullPathName().toRawUTF8(), slow.getFullPathName().toRawUTF8()), 0); },
         true},
    };
    const auto original = bytesOf(slow);
    for (const auto& c : cases)
    {
        writeBytes(slow, original.getData(), original.getSize());
        const auto run = renderWhile({slow.getFullPathName(), target.getFullPathName()}, c.change);
        EXPECT_EQ(run.exitCode, c.renders ? 0 : 1) << c.what << ": " << run.output;
        if (c.renders)
            EXPECT_EQ(read(target).getNumSamples(), 8000 * 120) << c.what;
        else
            EXPECT_TRUE(run.output.contains("slow.wav is cut short")) << c.what << ": " << run.output;
        EXPECT_FALSE(holdsATemporaryFile(out)) << c.what;
        target.deleteFile();
    }
}
} // namespace
