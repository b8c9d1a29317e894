// Where the command-line host writes, as a user or a careless script names
// it: paths as the system reads them, names no editor would type, files that
// are not the user's, folders that move, signals, and nothing written before
// the audio has succeeded.

#include "HostToolFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
class HostToolPaths : public HostTool
{
protected:
    // The tool run from the scratch folder, as a shell would run it there.
    ToolRun runHere(const juce::String& arguments, const juce::String& environment = {})
    {
        return runShell("cd '" + folder.getFullPathName() + "' && " + environment + " exec '" + hostTool() +
                        "' " + arguments);
    }

    // Run with the arguments as bytes: the framework's process launcher drops empty ones.
    void expectRefusal(const juce::StringArray& args, const juce::String& message, const juce::String& what)
    {
        const auto before = contentsOf(folder);
        std::vector<std::string> words;
        for (const auto& arg : args)
            words.push_back(arg.toStdString());
        const auto log = juce::File::createTempFile("log");
        const auto run = runToolBytes(words, log);
        log.deleteFile();
        EXPECT_NE(run.exitCode, 0) << what << ": " << run.output;
        EXPECT_TRUE(run.output.contains(message)) << what << ": " << run.output;
        EXPECT_EQ(run.output.trim().indexOfChar('\n'), -1) << what << ", one line: " << run.output;
        EXPECT_TRUE(contentsOf(folder) == before) << what << ": something was written or changed";
    }

    // A path in the scratch folder, spelt as given: the framework's files would read ".." and "~" themselves.
    juce::String at(const char* path) const { return folder.getFullPathName() + "/" + path; }
    bool exists(const char* path) const
    {
        struct stat info
        {
        };
        return ::lstat(at(path).toRawUTF8(), &info) == 0;
    }
};

TEST_F(HostToolPaths, PathsMeanWhatTheSystemSaysTheyMean)
{
    // After a symbolic link, ".." is the link target's parent, not the link's.
    ASSERT_TRUE(folder.getChildFile("real/sub").createDirectory());
    ASSERT_TRUE(folder.getChildFile("real/sub").createSymbolicLink(folder.getChildFile("link"), true));
    ASSERT_TRUE(folder.getChildFile("precious.wav").replaceWithText("keep me"));
    auto run = runTool({"render", bundle(), input.getFullPathName(), at("link/../precious.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(folder.getChildFile("precious.wav").loadFileAsString(), "keep me");
    EXPECT_EQ(read(folder.getChildFile("real/precious.wav")).getNumSamples(), read(input).getNumSamples());

    // "~" is the shell's to expand; quoted, it is a folder's name like any other.
    for (const char* path : {"~", "~/out", "home", "home/out"})
        ASSERT_EQ(::mkdir(at(path).toRawUTF8(), 0755), 0) << path;
    ASSERT_TRUE(folder.getChildFile("home/out/dc.wav").replaceWithText("keep me"));
    const auto home = "HOME='" + at("home") + "'";
    run = runHere("render '" + bundle() + "' dc.wav --out-dir '~/out'", home);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(exists("~/out/dc.wav"));
    EXPECT_EQ(folder.getChildFile("home/out/dc.wav").loadFileAsString(), "keep me");
    run = runHere("render '" + bundle() + "' dc.wav '~root.wav'", home);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(exists("~root.wav"));

    // A current folder deeper than PATH_MAX: the plug-in's loader moves the current folder and cannot
    // come back by name, so an input named relative to it is opened before anything loads.
    const auto deep =
        runShell("cd '" + folder.getFullPathName() +
                 "' && for i in $(seq 24); do d=$(printf 'd%.0s' $(seq 200)); mkdir $d && cd $d; "
                 "done && cp '" +
                 input.getFullPathName() + "' in.wav && exec '" + hostTool() + "' render '" + bundle() +
                 "' in.wav out.wav --set depth=0 && cmp in.wav out.wav >/dev/null && echo same");
    EXPECT_EQ(deep.exitCode, 0) << deep.output;
}

TEST_F(HostToolPaths, NamesThatAreEmptyNameAFolderOrAreNotTheUsersToReplaceAreRefused)
{
    ASSERT_TRUE(folder.getChildFile("real.wav").replaceWithText("a file"));
    ASSERT_TRUE(folder.getChildFile("real.wav").createSymbolicLink(folder.getChildFile("link.wav"), true));
    ASSERT_EQ(::symlink(at("nowhere/gone.wav").toRawUTF8(), at("dangling.wav").toRawUTF8()), 0);
    ASSERT_TRUE(folder.getChildFile("dc.flac").replaceWithText("an unrelated original"));
    ASSERT_TRUE(folder.getChildFile("mine.wav").replaceWithText("read-only"));
    ASSERT_EQ(::chmod(at("mine.wav").toRawUTF8(), 0444), 0);
    const auto in = input.getFullPathName();
    const struct
    {
        const char* what;
        juce::StringArray args;
        const char* message;
    } cases[]{
        {"--out-dir of an unset variable",
         {"render", bundle(), in, "--out-dir", ""},
         "--out-dir is given an empty name"},
        {"an empty output", {"render", bundle(), in, ""}, "an empty output name was given"},
        {"an empty input", {"render", bundle(), "", at("never.wav")}, "an empty input name was given"},
        {"an output that ends in /",
         {"render", bundle(), in, at("out.wav") + "/"},
         "names a folder, not a file"},
        {"an output that is a symbolic link", {"render", bundle(), in, at("link.wav")}, "is a symbolic link"},
        {"an output that is a dangling symbolic link",
         {"render", bundle(), in, at("dangling.wav")},
         "is a symbolic link"},
        {"--out-dir over a file of the same name",
         {"render", bundle(), in, "--out-dir", at(""), "--format", "flac"},
         "exists, and --out-dir replaces no file unless --overwrite is given"},
        {"--save-preset into a file of another kind",
         {"render", bundle(), in, at("never.wav"), "--save-preset", at("link.wav")},
         "--save-preset writes a .vstpreset file"},
    };
    for (const auto& c : cases)
        expectRefusal(c.args, c.message, c.what);
    EXPECT_FALSE(exists("nowhere")) << "a dangling link's target is never made";

    // A file the user may not write is not replaced, as the system would refuse to write it.
    if (::geteuid() != 0)
        expectRefusal({"render", bundle(), in, at("mine.wav")}, "cannot replace", "a read-only output");

    // What it says on standard output counts: a full disk there fails the run.
    const auto full = runShell("exec '" + hostTool() + "' render '" + bundle() + "' '" + in + "' '" +
                               at("full.wav") + "' >/dev/full");
    EXPECT_EQ(full.exitCode, 1) << full.output;
    EXPECT_TRUE(full.output.contains("cannot write to standard output")) << full.output;

    // Asked for, --overwrite replaces what --out-dir names.
    const auto run = runTool(
        {"render", bundle(), in, "--out-dir", at(""), "--format", "flac", "--bits", "16", "--overwrite"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(read(folder.getChildFile("dc.flac")).getNumSamples(), read(input).getNumSamples());
}

// As root, the tool is run as nobody in a folder everyone may write, among
// files that are not nobody's; and root replacing nobody's file keeps it
// nobody's. Nobody runs a copy of the tool and the bundle: the build folder
// may be where nobody cannot reach (a clone under /root).
TEST_F(HostToolPaths, AnotherUsersFileIsNeitherReplacedNorTakenOver)
{
    const auto* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr || !juce::File("/usr/bin/setpriv").existsAsFile())
        GTEST_SKIP() << "needs root, the user nobody and setpriv to act as another user";
    const auto shared = folder.getChildFile("shared");
    ASSERT_TRUE(shared.createDirectory());
    ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0755), 0);
    const auto kit = kitForAnotherUser(folder, builtBundle());
    const auto asNobody = "exec setpriv --reuid=nobody --regid=nogroup --clear-groups '" + kit.tool +
                          "' render '" + kit.bundle + "' '";
    ASSERT_EQ(::chmod(shared.getFullPathName().toRawUTF8(), 0777), 0);
    const auto dc = shared.getChildFile("dc.wav");
    ASSERT_TRUE(input.copyFileTo(dc));
    ASSERT_EQ(::chmod(dc.getFullPathName().toRawUTF8(), 0644), 0);
    const struct
    {
        const char* name;
        mode_t mode;
        const char* message;
    } theirs[]{{"read-only.wav", 0444, "cannot replace"}, {"writable.wav", 0666, "belongs to another user"}};
    for (const auto& file : theirs)
    {
        const auto target = shared.getChildFile(file.name);
        ASSERT_TRUE(target.replaceWithText("root's"));
        ASSERT_EQ(::chmod(target.getFullPathName().toRawUTF8(), file.mode), 0);
        const auto run = runShell(asNobody + dc.getFullPathName() + "' '" + target.getFullPathName() + "'");
        EXPECT_EQ(run.exitCode, 1) << file.name << ": " << run.output;
        EXPECT_TRUE(run.output.contains(file.message)) << file.name << ": " << run.output;
        EXPECT_EQ(target.loadFileAsString(), "root's") << file.name;
        EXPECT_FALSE(holdsATemporaryFile(shared)) << file.name;
    }

    const auto theirsToKeep = shared.getChildFile("nobodys.wav");
    ASSERT_TRUE(theirsToKeep.replaceWithText("nobody's"));
    ASSERT_EQ(::chown(theirsToKeep.getFullPathName().toRawUTF8(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(theirsToKeep.getFullPathName().toRawUTF8(), 0640), 0);
    const auto run = render(dc, theirsToKeep);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    struct stat info
    {
    };
    ASSERT_EQ(::stat(theirsToKeep.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ(info.st_uid, nobody->pw_uid);
    EXPECT_EQ(info.st_gid, nobody->pw_gid);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // New contents never keep the right to run as someone else.
    ASSERT_EQ(::chmod(theirsToKeep.getFullPathName().toRawUTF8(), 06755), 0);
    ASSERT_EQ(render(dc, theirsToKeep).exitCode, 0);
    ASSERT_EQ(::stat(theirsToKeep.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);

    // A folder nobody may write into but not list takes a render all the same.
    const auto unlisted = shared.getChildFile("unlisted");
    ASSERT_TRUE(unlisted.createDirectory());
    ASSERT_EQ(::chown(unlisted.getFullPathName().toRawUTF8(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(unlisted.getFullPathName().toRawUTF8(), 0300), 0);
    const auto written =
        runShell(asNobody + dc.getFullPathName() + "' '" + unlisted.getFullPathName() + "/o.wav'");
    EXPECT_EQ(written.exitCode, 0) << written.output;
    EXPECT_TRUE(unlisted.getChildFile("o.wav").existsAsFile());
}

// Names are bytes: the longest a folder takes, names that are not UTF-8, and
// a newline that must not forge a line of the tool's own.
TEST_F(HostToolPaths, AnyNameTheSystemTakesIsWrittenAndShownEscaped)
{
    const auto in = input.getFullPathName().toStdString();
    const auto log = folder.getChildFile("log.txt");
    const auto out = folder.getFullPathName().toStdString() + "/";
    const std::string longest = std::string(251, 'a') + ".wav", latin1 = "r\xe9sum\xe9",
                      newline = "two\nlines.wav";

    auto run = runToolBytes({"render", bundle().toStdString(), in, out + longest}, log);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(juce::File(out + longest).existsAsFile()) << "a name of 255 bytes";

    ASSERT_EQ(::mkdir((out + latin1).c_str(), 0755), 0);
    ASSERT_TRUE(input.copyFileTo(juce::File(folder.getFullPathName() + "/dc-copy.wav")));
    ASSERT_EQ(::rename((out + "dc-copy.wav").c_str(), (out + latin1 + "/" + latin1 + ".wav").c_str()), 0);
    run = runToolBytes({"render", bundle().toStdString(), out + latin1 + "/" + latin1 + ".wav", "--out-dir",
                        out + latin1 + "/o"},
                       log);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    struct stat info
    {
    };
    EXPECT_EQ(::stat((out + latin1 + "/o/" + latin1 + ".wav").c_str(), &info), 0) << "the name's bytes kept";
    EXPECT_TRUE(run.output.contains("r\\xE9sum\\xE9/o/r\\xE9sum\\xE9.wav")) << run.output;

    run = runToolBytes({"render", bundle().toStdString(), in, out + "\xE2\x80\xAEvaw.exe"}, log);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(run.output.contains("\\u{202E}vaw.exe"))
        << "a mark that turns text round, escaped: " << run.output;

    run = runToolBytes({"render", bundle().toStdString(), in, out + newline}, log);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("rendered " + folder.getFullPathName() + "/two\\nlines.wav"))
        << run.output;
    EXPECT_EQ(juce::StringArray::fromLines(run.output.trim()).size(), 1) << run.output;
}

TEST_F(HostToolPaths, AFolderRenamedMidRenderTakesTheFinishedFileAlong)
{
    const auto out = folder.getChildFile("out"), moved = folder.getChildFile("moved");
    ASSERT_TRUE(out.createDirectory());
    const auto in = folder.getChildFile("long.wav");
    juce::AudioBuffer<float> silence(2, 8000 * 120);
    silence.clear();
    ASSERT_TRUE(writeAudio(in, silence, 8000.0, {16, false}).wasOk());
    const auto tool =
        spawnTool(juce::StringArray{"render", bundle(), in.getFullPathName(),
                                    out.getChildFile("song.wav").getFullPathName(), "--block", "4"},
                  folder.getChildFile("log.txt"));
    ASSERT_TRUE(eventually([&] { return holdsATemporaryFile(out); })) << "the render never got under way";
    ASSERT_TRUE(out.moveFileTo(moved));
    EXPECT_EQ(tool.wait(), 0) << tool.log.loadFileAsString();
    EXPECT_EQ(read(moved.getChildFile("song.wav")).getNumSamples(), 8000 * 120);
    EXPECT_EQ(namesIn(moved).size(), 1) << namesIn(moved).joinIntoString(", ");
}

TEST_F(HostToolPaths, NothingBesideTheAudioIsWrittenBeforeTheAudioHasSucceeded)
{
    const auto broken = folder.getChildFile("broken.wav");
    ASSERT_TRUE(broken.replaceWithText("RIFF and nothing else"));
    const auto preset = folder.getChildFile("saved.vstpreset");

    // A failed render, then Ctrl-C in the middle of one: no preset, no folders made.
    auto run = runTool({"render", bundle(), input.getFullPathName(), broken.getFullPathName(), "--out-dir",
                        at("new/deeper"), "--save-preset", preset.getFullPathName()});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_FALSE(preset.exists());
    EXPECT_TRUE(folder.getChildFile("new/deeper").getChildFile("dc.wav").existsAsFile()) << run.output;
    folder.getChildFile("new").deleteRecursively();

    run = runTool({"render", bundle(), broken.getFullPathName(), "--out-dir", at("new/deeper")});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_FALSE(folder.getChildFile("new").exists()) << "folders made for nothing are removed";

    const auto slow = folder.getChildFile("slow.wav");
    juce::AudioBuffer<float> silence(2, 8000 * 240);
    silence.clear();
    ASSERT_TRUE(writeAudio(slow, silence, 8000.0, {16, false}).wasOk());
    const auto tool =
        spawnTool(juce::StringArray{"render", bundle(), slow.getFullPathName(), "--out-dir", at("made"),
                                    "--save-preset", preset.getFullPathName(), "--block", "1"},
                  folder.getChildFile("log.txt"));
    ASSERT_TRUE(eventually([&] { return holdsATemporaryFile(folder.getChildFile("made")); }));
    ::kill(tool.pid, SIGINT);
    EXPECT_EQ(tool.wait(), 128 + SIGINT);
    EXPECT_FALSE(preset.exists());
    EXPECT_FALSE(folder.getChildFile("made").exists());
}

// exFAT, as on a USB stick, through the kernel's loop device and FUSE.
TEST_F(HostToolPaths, OutputsThatDifferOnlyInCaseAreRefusedOnAFolderThatDoesNotTellCaseApart)
{
    const auto image = folder.getChildFile("stick.img"), stick = folder.getChildFile("stick");
    ASSERT_TRUE(stick.createDirectory());
    const auto mounted = runShell("truncate -s 16M '" + image.getFullPathName() + "' && mkfs.exfat '" +
                                  image.getFullPathName() + "' >/dev/null && loop=$(losetup -f --show '" +
                                  image.getFullPathName() + "') && mount.exfat-fuse \"$loop\" '" +
                                  stick.getFullPathName() + "' >/dev/null && echo \"$loop\"");
    if (mounted.exitCode != 0)
        GTEST_SKIP() << "cannot mount an exFAT image here (needs root, a loop device, FUSE and exfat-fuse): "
                     << mounted.output;
    for (const char* path : {"x/Take.wav", "y/take.wav"})
    {
        ASSERT_TRUE(folder.getChildFile(path).getParentDirectory().createDirectory());
        ASSERT_TRUE(input.copyFileTo(folder.getChildFile(path)));
    }
    const auto run = runTool(
        {"render", bundle(), at("x/Take.wav"), at("y/take.wav"), "--out-dir", stick.getFullPathName()});
    const auto left = namesIn(stick);
    runShell("umount '" + stick.getFullPathName() + "'; losetup -d " + mounted.output.trim());
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(run.output.contains("(the folder does not tell letter case apart)")) << run.output;
    EXPECT_TRUE(left.isEmpty()) << left.joinIntoString(", ");

    // On a folder that tells case apart, both are written.
    const auto apart =
        runTool({"render", bundle(), at("x/Take.wav"), at("y/take.wav"), "--out-dir", at("out")});
    EXPECT_EQ(apart.exitCode, 0) << apart.output;
    EXPECT_EQ(namesIn(folder.getChildFile("out")).size(), 2);
}

// A render needs no display: none at all, and one that accepts and never answers.
TEST_F(HostToolPaths, RendersPresetsAndPlotsNeedNoDisplay)
{
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(server, 0);
    // A display number no real server uses, in the abstract namespace Xlib tries first; its socket
    // folder is the system's temporary folder, whatever TMPDIR says.
    const std::string name =
        std::string(P_tmpdir) + "/.X11-unix/X" + std::to_string(4000 + ::getpid() % 1000);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
              0);
    ASSERT_EQ(::listen(server, 8), 0);
    const auto display = "DISPLAY=:" + juce::String(name.substr(name.find('X') + 1));
    const auto tool = "'" + hostTool() + "' ";
    for (const auto& [environment, what] : {std::pair{display, "a display that never answers"},
                                            std::pair{juce::String("DISPLAY="), "no display at all"}})
    {
        const auto run =
            runShell("export " + environment + "; timeout 60 " + tool + "render '" + bundle() + "' '" +
                     input.getFullPathName() + "' '" + at("out.wav") + "' --plot '" + at("plot.png") +
                     "' --save-preset '" + at("p.vstpreset") + "' && timeout 60 " + tool + "preset '" +
                     at("p.vstpreset") + "' --bundle '" + bundle() + "'");
        EXPECT_EQ(run.exitCode, 0) << what << ": " << run.output;
        EXPECT_TRUE(run.output.contains("depth = 0.80")) << what << ": " << run.output;
        for (const char* file : {"out.wav", "plot.png", "p.vstpreset"})
            EXPECT_TRUE(folder.getChildFile(file).deleteFile()) << what << ": " << file;
    }
    EXPECT_LT(::accept(server, nullptr, nullptr), 0) << "nothing connected to the display";
    ::close(server);
}
} // namespace
