// Signals in every phase of a run: while it loads a plug-in or reads, while
// it renders a batch or one file, while it writes the demo signal, and a
// second signal that ends the run at once. Whatever was begun is removed,
// what was finished is listed, and the status is 128 and the signal.

#include "HostToolFixture.h"
#include "Interruption.h"
#include "Vst3Module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using HostToolSignals = HostTool;

// Ctrl-C in the middle of a batch; SIGTERM, a closed terminal and every other
// signal that would end the program in the middle of one file.
TEST_F(HostToolSignals, ASignalStopsTheRunRemovesTheFileInProgressAndListsTheFinishedOnes)
{
    // Long enough at one sample a block to be caught in the middle.
    juce::StringArray inputs;
    for (int i = 0; i < 4; ++i)
    {
        const auto file = folder.getChildFile("take" + juce::String(i) + ".wav");
        auto slow = juce::AudioBuffer<float>(2, 8000 * 240);
        slow.clear();
        ASSERT_TRUE(writeAudio(file, slow, 8000.0, {16, false}).wasOk());
        inputs.add(file.getFullPathName());
    }
    const auto out = folder.getChildFile("out");
    out.createDirectory();

    const struct
    {
        int signal;
        const char* name;
        bool batch;
    } cases[]{
        {SIGINT, "SIGINT", true},        {SIGTERM, "SIGTERM", false},        {SIGHUP, "SIGHUP", false},
        {SIGQUIT, "SIGQUIT", false},     {SIGPIPE, "SIGPIPE", false},        {SIGUSR1, "SIGUSR1", false},
        {SIGUSR2, "SIGUSR2", false},     {SIGALRM, "SIGALRM", false},        {SIGXCPU, "SIGXCPU", false},
        {SIGVTALRM, "SIGVTALRM", false}, {SIGPROF, "SIGPROF", false},        {SIGIO, "SIGIO", false},
        {SIGPWR, "SIGPWR", false},       {SIGRTMIN + 1, "SIGRTMIN+1", false}};
    for (const auto& c : cases)
    {
        juce::StringArray args{"render", bundle()};
        if (c.batch)
            args.addArray(inputs);
        else
            args.addArray({inputs[0], out.getChildFile("single.wav").getFullPathName()});
        if (c.batch)
            args.addArray({"--out-dir", out.getFullPathName(), "-j", "1"});
        args.addArray({"--block", "1"});
        const auto tool = spawnTool(args, folder.getChildFile("log.txt"));
        // A batch is caught with one file done and the next under way.
        ASSERT_TRUE(eventually(
            [&] {
                return holdsATemporaryFile(out) &&
                       (!c.batch || out.getNumberOfChildFiles(juce::File::findFiles) > 1);
            }))
            << "the render never got under way";
        ::kill(tool.pid, c.signal);
        const int status = tool.wait();
        const auto output = tool.log.loadFileAsString();

        EXPECT_EQ(status, 128 + c.signal) << c.name << ": " << output;
        EXPECT_TRUE(output.contains(juce::String("stopped by ") + c.name)) << output;
        EXPECT_FALSE(holdsATemporaryFile(out)) << namesIn(out).joinIntoString(", ");
        const auto left = namesIn(out);
        EXPECT_LT(left.size(), c.batch ? inputs.size() : 1);
        for (const auto& name : left)
        {
            EXPECT_TRUE(output.contains("rendered " + out.getChildFile(name).getFullPathName())) << name;
            EXPECT_EQ(read(out.getChildFile(name)).getNumSamples(), 8000 * 240) << name << " is whole";
        }
        out.deleteRecursively();
        out.createDirectory();
    }
}

// Ten minutes at 768 kHz is gigabytes: written a block at a time, and stopped like a render.
TEST_F(HostToolSignals, TheDemoSignalIsWrittenAsItGoesAndStopsOnASignal)
{
    const auto out = folder.getChildFile("out");
    ASSERT_TRUE(out.createDirectory());
    const auto tool =
        spawnTool(juce::StringArray{"demo-signal", out.getChildFile("long.wav").getFullPathName(),
                                    "--seconds", "600", "--rate", "768000"},
                  folder.getChildFile("log.txt"));
    ASSERT_TRUE(eventually([&] { return holdsATemporaryFile(out); })) << "nothing was being written";
    ::kill(tool.pid, SIGTERM);
    EXPECT_EQ(tool.wait(), 128 + SIGTERM) << tool.log.loadFileAsString();
    EXPECT_TRUE(tool.log.loadFileAsString().contains("stopped by SIGTERM: nothing was written"));
    EXPECT_TRUE(namesIn(out).isEmpty()) << namesIn(out).joinIntoString(", ");
}

// A bundle whose module never arrives, as from a stalled network mount: a
// FIFO its loader waits on. A signal then ends every command at once, with
// nothing written and the folders it had made removed.
TEST_F(HostToolSignals, ASignalEndsARunAtOnceWhileItLoadsThePlugIn)
{
    const auto stalled = folder.getChildFile("stalled.vst3");
    const auto module = juce::File(vst3ModuleBinary(stalled.getFullPathName().toStdString()));
    ASSERT_TRUE(module.getParentDirectory().createDirectory());
    ASSERT_EQ(::mkfifo(module.getFullPathName().toRawUTF8(), 0600), 0);
    // Open both ways here: the loader's open returns, and its first read waits for bytes that never come.
    const int held = ::open(module.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // What the commands read and would write, away from the FIFO, which a look at the files would wait on.
    const auto work = folder.getChildFile("work");
    ASSERT_TRUE(work.createDirectory());
    const auto preset = work.getChildFile("p.vstpreset");
    ASSERT_TRUE(juce::File(LUMIVEX_FACTORY_PRESETS).getChildFile("Vintage Amp.vstpreset").copyFileTo(preset));
    const auto at = [&](const char* name) { return work.getChildFile(name).getFullPathName(); };
    const auto bundlePath = stalled.getFullPathName();
    const struct
    {
        const char* what;
        int signal;
        juce::StringArray args;
    } cases[]{
        {"render", SIGINT, {"render", bundlePath, input.getFullPathName(), at("out.wav")}},
        {"a batch into folders still to be made",
         SIGTERM,
         {"render", bundlePath, input.getFullPathName(), "--out-dir", at("made/deeper")}},
        {"render with a preset",
         SIGHUP,
         {"render", bundlePath, input.getFullPathName(), at("out.wav"), "--preset",
          preset.getFullPathName()}},
        {"save-preset", SIGINT, {"save-preset", bundlePath, at("saved.vstpreset")}},
        {"preset", SIGQUIT, {"preset", preset.getFullPathName(), "--bundle", bundlePath}},
        {"info", SIGINT, {"info", bundlePath}},
    };
    const auto log = juce::File::createTempFile("log");
    for (const auto& c : cases)
    {
        const auto before = contentsOf(work);
        const auto tool = spawnTool(c.args, log);
        const auto fd = "/proc/" + std::to_string(tool.pid) + "/fd/";
        const auto waitsOnTheModule = [&]
        {
            for (const auto& entry : juce::File(fd).findChildFiles(juce::File::findFiles, false, "*",
                                                                   juce::File::FollowSymlinks::no))
            {
                char target[PATH_MAX]{};
                if (::readlink(entry.getFullPathName().toRawUTF8(), target, sizeof target - 1) > 0 &&
                    module.getFullPathName() == target)
                    return true;
            }
            return false;
        };
        ASSERT_TRUE(eventually(waitsOnTheModule)) << c.what << ": the module was never opened";
        ::kill(tool.pid, c.signal);
        EXPECT_EQ(tool.wait(), 128 + c.signal) << c.what << ": " << log.loadFileAsString();
        EXPECT_TRUE(
            log.loadFileAsString().contains("stopped by " + signalName(c.signal) + ": nothing was written"))
            << c.what << ": " << log.loadFileAsString();
        EXPECT_TRUE(contentsOf(work) == before) << c.what << ": " << namesIn(work).joinIntoString(", ");
        EXPECT_FALSE(work.getChildFile("made").exists()) << c.what;
    }
    log.deleteFile();
    ::close(held);
}

// The program's own stop, in a process of its own: before it writes, one
// signal ends it at once and removes the folder it made; once it writes, the
// first signal only asks (the run stops at its next check), and a second
// ends it at once, removing the part file in progress and then the folder.
TEST_F(HostToolSignals, ASecondSignalEndsTheRunAtOnceRemovingWhatItBegan)
{
    for (const bool writing : {false, true})
    {
        int said[2], noticed[2];
        ASSERT_EQ(::pipe(said), 0);
        ASSERT_EQ(::pipe(noticed), 0);
        const auto base = folder.getFullPathName().toStdString();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            ::dup2(said[1], STDERR_FILENO);
            catchInterruptions("probe");
            const int at = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::mkdirat(at, "made", 0755);
            const Undoable made(at, "made", true);
            const int inside = ::openat(at, "made", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (writing)
                beginWriting();
            ::close(::openat(inside, ".part", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            const Undoable part(inside, ".part", false);
            ::write(noticed[1], "r", 1);
            while (interruption() == 0)
                ::pause();
            ::write(noticed[1], "s", 1);
            for (;;)
                ::pause();
        }
        ::close(said[1]);
        ::close(noticed[1]);
        char mark = 0;
        ASSERT_EQ(::read(noticed[0], &mark, 1), 1);
        ASSERT_EQ(mark, 'r');
        ::kill(child, SIGINT);
        if (writing)
        {
            ASSERT_EQ(::read(noticed[0], &mark, 1), 1) << "the first signal is noticed, and the run goes on";
            EXPECT_EQ(mark, 's');
            EXPECT_TRUE(folder.getChildFile("made/.part").existsAsFile());
            ::kill(child, SIGTERM);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by the signal itself, not by its own stop";
        EXPECT_EQ(WEXITSTATUS(status), 128 + (writing ? SIGTERM : SIGINT));
        char text[512]{};
        const auto length = ::read(said[0], text, sizeof text - 1);
        const std::string message(text, static_cast<size_t>(std::max<ssize_t>(length, 0)));
        EXPECT_EQ(message, writing ? "probe: stopped by SIGTERM again, at once: the files in progress were "
                                     "removed, those finished are in place\n"
                                   : "probe: stopped by SIGINT: nothing was written\n");
        EXPECT_FALSE(folder.getChildFile("made").exists()) << "writing: " << writing;
        ::close(said[0]);
        ::close(noticed[0]);
    }
}
} // namespace
