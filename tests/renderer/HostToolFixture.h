#pragma once

// Runs the built command-line host as a user would, in a scratch folder of
// its own.

#include "AudioFiles.h"
#include "BuiltBundle.h"
#include "FileBuilders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

struct ToolRun
{
    int exitCode;
    juce::String output;
};

// The tool under test: this build's, or another build of it named in the
// environment's LUMIVEX_HOST_TOOL.
inline juce::String hostTool()
{
    const auto* other = std::getenv("LUMIVEX_HOST_TOOL");
    return other != nullptr && *other != 0 ? juce::String(other) : juce::String(LUMIVEX_HOST_TOOL);
}

// A tool that hangs fails its row, ended after this long, rather than stalling the run.
inline const juce::StringArray kEndAHungTool{"timeout", "--signal=KILL", "600"};

// Runs a command to its end. The framework's ChildProcess reads a death by a
// signal as exit code 0, which would pass a crash for a success: a shell
// around the command says 128 + the signal's number instead, as shells do.
inline ToolRun runToEnd(const juce::StringArray& command)
{
    juce::StringArray words{"bash", "-c", "\"$@\"; exit $?", "bash"};
    words.addArray(kEndAHungTool);
    words.addArray(command);
    juce::ChildProcess process;
    if (!process.start(words))
        return {-1, "could not start bash"};
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish(60000);
    return {static_cast<int>(process.getExitCode()), output};
}

inline ToolRun runTool(const juce::StringArray& args)
{
    juce::StringArray command{hostTool()};
    command.addArray(args);
    return runToEnd(command);
}

// A command line through the shell, for what only the shell sets up (limits).
inline ToolRun runShell(const juce::String& command)
{
    return runToEnd({"bash", "-c", command});
}

// The tool and the bundle where another user may run them: a build folder
// under a home folder of mode 700 is beyond their reach. Copied into a
// folder of their own inside `scratch`, every folder on the way readable.
struct ToolKit
{
    juce::String tool, bundle;
};
inline ToolKit kitForAnotherUser(const juce::File& scratch, const juce::File& bundle)
{
    const auto kit = scratch.getChildFile("kit");
    const auto copied =
        runShell("mkdir -p '" + kit.getFullPathName() + "' && cp '" + hostTool() + "' '" +
                 kit.getFullPathName() + "/lumivex-host' && cp -R '" + bundle.getFullPathName() + "' '" +
                 kit.getFullPathName() + "/' && chmod -R a+rX '" + kit.getFullPathName() +
                 "' && chmod a+x '" + scratch.getFullPathName() + "'");
    EXPECT_EQ(copied.exitCode, 0) << copied.output;
    return {kit.getChildFile("lumivex-host").getFullPathName(),
            kit.getChildFile(bundle.getFileName()).getFullPathName()};
}

// A running host tool whose pid is known, its output in a file.
struct Spawned
{
    pid_t pid = -1;
    juce::File log;

    int wait() const
    {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

// The arguments as bytes, so that a test can hand over names that are not
// UTF-8; standard output and error into the log, or all three standard
// streams closed.
inline Spawned spawnTool(const std::vector<std::string>& args, const juce::File& log,
                         bool closedStreams = false)
{
    std::vector<std::string> words{hostTool().toStdString()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (closedStreams)
        for (const int fd : {0, 1, 2})
            posix_spawn_file_actions_addclose(&actions, fd);
    else
    {
        posix_spawn_file_actions_addopen(&actions, 1, log.getFullPathName().toRawUTF8(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    Spawned spawned{-1, log};
    posix_spawn(&spawned.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

inline Spawned spawnTool(const juce::StringArray& args, const juce::File& log)
{
    std::vector<std::string> words;
    for (const auto& arg : args)
        words.push_back(arg.toStdString());
    return spawnTool(words, log);
}

// Runs the tool to its end with arguments as bytes; its output as UTF-8, bytes that are not kept as they
// were.
inline ToolRun runToolBytes(const std::vector<std::string>& args, const juce::File& log)
{
    const auto tool = spawnTool(args, log);
    const int status = tool.wait();
    return {status, log.loadFileAsString()};
}

// Waits, a few seconds at most, until the condition holds.
template <typename Condition> inline bool eventually(Condition condition)
{
    for (int i = 0; i < 15000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

inline bool holdsATemporaryFile(const juce::File& folder)
{
    return namesIn(folder).joinIntoString("\n").contains(".part");
}

class HostTool : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile("lumivex-host-test");
        folder.createDirectory();
        input = folder.getChildFile("dc.wav");
        writeConstant(input, 0.5f, 48000.0, 3.0);
    }
    void TearDown() override { folder.deleteRecursively(); }

    static void writeConstant(const juce::File& file, float value, double sampleRate, double seconds)
    {
        const int length = static_cast<int>(sampleRate * seconds);
        juce::AudioBuffer<float> buffer(2, length);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), value, length);
        ASSERT_TRUE(writeAudio(file, buffer, sampleRate).wasOk());
    }

    static juce::AudioBuffer<float> read(const juce::File& file)
    {
        juce::String error;
        const auto reader = AudioReader::open(file, error);
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> buffer(reader->channels(), static_cast<int>(reader->length()));
        if (reader->read(buffer, buffer.getNumSamples()).failed())
            return {};
        return buffer;
    }

    // Noise, so that every sample tells apart one render from another.
    static juce::AudioBuffer<float> noise(int channels, int length)
    {
        juce::AudioBuffer<float> buffer(channels, length);
        juce::Random random(4);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample(c, i, random.nextFloat() - 0.5f);
        return buffer;
    }

    ToolRun render(const juce::File& in, const juce::File& out, const juce::StringArray& extra = {})
    {
        juce::StringArray args{"render", bundle(), in.getFullPathName(), out.getFullPathName()};
        args.addArray(extra);
        return runTool(args);
    }

    // Seconds between successive minima of the left channel's envelope, after
    // the first half second in which the rate glides in.
    static double meanMinimumSpacing(const juce::AudioBuffer<float>& out, double sampleRate)
    {
        const float* x = out.getReadPointer(0);
        std::vector<double> minima;
        const int skip = static_cast<int>(0.5 * sampleRate);
        const int window = static_cast<int>(0.05 * sampleRate);
        for (int i = skip; i < out.getNumSamples() - window; ++i)
        {
            bool lowest = true;
            for (int j = i - window; j <= i + window && lowest; ++j)
                lowest = j == i || x[j] > x[i] || (x[j] == x[i] && j > i);
            if (lowest)
                minima.push_back(i / sampleRate);
        }
        if (minima.size() < 2)
            return 0.0;
        return (minima.back() - minima.front()) / static_cast<double>(minima.size() - 1);
    }

    juce::String bundle() const { return builtBundle().getFullPathName(); }

    juce::File folder, input;
};
