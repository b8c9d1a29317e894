// The command-line host under the limits a shared server, a container or a
// careless script sets: memory, threads, open files, and standard streams
// closed before it starts. Whatever runs out fails a file with its reason, or
// the run with one line, never the process with an abort and part files.

#include "HostToolFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace
{
class HostToolLimits : public HostTool
{
protected:
    // Inputs of a few blocks each, in a folder of their own; their paths for the command line.
    juce::String someInputs(int count)
    {
        const auto inputs = folder.getChildFile("in");
        EXPECT_TRUE(inputs.createDirectory());
        const auto bytes = wavOf(2, 2000);
        juce::String paths;
        for (int i = 0; i < count; ++i)
        {
            const auto file = inputs.getChildFile("take" + juce::String(i) + ".wav");
            writeBytes(file, bytes.getData(), bytes.getSize());
            paths << " '" << file.getFullPathName() << "'";
        }
        return paths;
    }

    // Every input either rendered whole or named with its reason; nothing half-written anywhere.
    void expectEveryFileAccountedFor(const ToolRun& run, const juce::File& out, int inputs,
                                     const juce::String& what)
    {
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << what << ": " << run.output;
        EXPECT_FALSE(holdsATemporaryFile(out)) << what << ": " << namesIn(out).joinIntoString(", ");
        for (int i = 0; i < inputs; ++i)
        {
            const auto name = "take" + juce::String(i) + ".wav";
            const auto rendered = out.getChildFile(name);
            if (rendered.existsAsFile())
                EXPECT_EQ(read(rendered).getNumSamples(), 2000) << what << ": " << name << " is whole";
            else
                EXPECT_TRUE(run.output.contains(name + ": cannot render")) << what << ": " << run.output;
        }
    }
};

// The sanitizers' runtimes reserve terabytes of address space for their
// shadow memory, so a limit on it cannot be tried in their builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMIVEX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LUMIVEX_SANITIZED 1
#endif
#endif

#ifndef LUMIVEX_SANITIZED
// Too little memory for sixteen renderers with their threads: as many are
// made as leave room for their renders, and those render every file whole
// (libsndfile and the framework write through some null pointers that a
// failed allocation hands them, so a render that ran out of memory could end
// the process, part files left behind). Where not even one renderer fits, the
// run is refused in one line with nothing written. The limits run from room
// for a renderer or two to room for all, so that the making stops at a
// renderer, at a thread or not at all.
TEST_F(HostToolLimits, TooLittleMemoryRendersEveryFileOnTheRenderersThatFit)
{
    const auto inputs = someInputs(40);
    for (const int kilobytes :
         {40000, 50000, 60000, 80000, 100000, 120000, 150000, 200000, 300000, 500000, 700000, 900000})
    {
        const auto what = "ulimit -v " + juce::String(kilobytes);
        const auto out = folder.getChildFile("out-" + juce::String(kilobytes));
        const auto run = runShell(what + "; exec '" + hostTool() + "' render '" + bundle() + "'" + inputs +
                                  " --out-dir '" + out.getFullPathName() + "' -j 16");
        EXPECT_FALSE(run.output.contains("terminate called")) << what << ": " << run.output;
        const bool refusedWhole = run.exitCode == 1 && run.output.contains("out of memory") &&
                                  !run.output.contains(": cannot render") && !out.exists();
        if (refusedWhole && kilobytes < 200000)
            continue;
        EXPECT_EQ(run.exitCode, 0) << what << ": " << run.output;
        EXPECT_EQ(namesIn(out).size(), 40) << what << ": " << run.output;
        expectEveryFileAccountedFor(run, out, 40, what);
    }
}
#endif

// A user or a container that may start only a few threads: the renderers
// that start do the work, and where none can, the files are rendered one by
// one on the program's own thread. A thread limit binds only a user who is
// not root, so the tool runs as nobody.
TEST_F(HostToolLimits, FewThreadsRenderEveryFileOnTheThreadsThatStart)
{
    if (::geteuid() != 0 || ::getpwnam("nobody") == nullptr || !juce::File("/usr/bin/setpriv").existsAsFile())
        GTEST_SKIP() << "needs root, the user nobody and setpriv to run under another user's thread limit";
    const auto inputs = someInputs(40);
    ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0777), 0);
    const auto kit = kitForAnotherUser(folder, builtBundle());
    for (const int processes : {2, 4, 8})
    {
        // A leak checker's tracer takes a thread of its own at the end, which the limit may not allow.
        const auto out = folder.getChildFile("out-" + juce::String(processes));
        const auto run =
            runShell("setpriv --reuid=nobody --regid=nogroup --clear-groups env "
                     "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" bash -c \"ulimit -u " +
                     juce::String(processes) + "; exec '" + kit.tool + "' render '" + kit.bundle + "'" +
                     inputs + " --out-dir '" + out.getFullPathName() + "' -j 16\"");
        EXPECT_EQ(run.exitCode, 0) << "ulimit -u " << processes << ": " << run.output;
        EXPECT_EQ(namesIn(out).size(), 40) << "ulimit -u " << processes << ": " << run.output;
        expectEveryFileAccountedFor(run, out, 40, "ulimit -u " + juce::String(processes));
    }
}

// More inputs than the process may hold open at once, as a desktop's 1024
// does for a big batch: each is opened when its turn comes.
TEST_F(HostToolLimits, MoreInputsThanOpenFilesAreRenderedOneAfterAnother)
{
    const auto inputs = someInputs(300);
    const auto out = folder.getChildFile("out");
    const auto run = runShell("ulimit -n 256; exec '" + hostTool() + "' render '" + bundle() + "'" + inputs +
                              " --out-dir '" + out.getFullPathName() + "' -j 2");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(namesIn(out).size(), 300) << run.output;

    // Too few for anything: whatever fails says that files are what ran out. The limits count
    // from the files the shell already holds (what a test runner hands down), plus the one the
    // loader needs for the libraries.
    const auto three = someInputs(3);
    for (const int files : {2, 4, 6, 8})
    {
        const auto few = folder.getChildFile("few-" + juce::String(files));
        const auto starved = runShell("ulimit -n $(($(ls /proc/$$/fd | wc -l) + " + juce::String(files) +
                                      ")); exec '" + hostTool() + "' render '" + bundle() + "'" + three +
                                      " --out-dir '" + few.getFullPathName() + "' -j 3");
        EXPECT_EQ(starved.exitCode, 1) << files << ": " << starved.output;
        EXPECT_TRUE(starved.output.contains("Too many open files") ||
                    starved.output.contains("see ulimit -n"))
            << files << ": " << starved.output;
        EXPECT_FALSE(holdsATemporaryFile(few)) << files;
    }
}

// Standard input, output and error closed by the caller: nothing of the
// program lands in whatever file takes their numbers, and a closed output
// fails the run as a full one does.
TEST_F(HostToolLimits, ClosedStandardStreamsAreOpenedOnTheNullDevice)
{
    const auto slow = folder.getChildFile("slow.wav");
    juce::AudioBuffer<float> silence(2, 8000 * 240);
    silence.clear();
    ASSERT_TRUE(writeAudio(slow, silence, 8000.0, {16, false}).wasOk());
    const auto out = folder.getChildFile("out.wav");
    const auto tool = spawnTool({"render", bundle().toStdString(), slow.getFullPathName().toStdString(),
                                 out.getFullPathName().toStdString(), "--block", "1"},
                                {}, true);
    ASSERT_TRUE(eventually([&] { return holdsATemporaryFile(folder); })) << "the render never got under way";
    for (int fd = 0; fd <= 2; ++fd)
    {
        const auto link = "/proc/" + std::to_string(tool.pid) + "/fd/" + std::to_string(fd);
        char target[PATH_MAX]{};
        const auto length = ::readlink(link.c_str(), target, sizeof target - 1);
        EXPECT_EQ(std::string(target, static_cast<size_t>(std::max<ssize_t>(length, 0))), "/dev/null")
            << "descriptor " << fd;
    }
    ::kill(tool.pid, SIGTERM);
    tool.wait();

    const auto run = runShell("exec '" + hostTool() + "' render '" + bundle() + "' '" +
                              input.getFullPathName() + "' '" + out.getFullPathName() + "' >&-");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(run.output.contains("cannot write to standard output: it was closed")) << run.output;
}
} // namespace
