#include "BuiltBundle.h"
#include "PluginHost.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
struct Run
{
    int exitCode;
    juce::String output;
};

Run runTool(const juce::StringArray& args)
{
    juce::StringArray command{LUMIVEX_HOST_TOOL};
    command.addArray(args);
    juce::ChildProcess process;
    if (!process.start(command))
        return {-1, "could not start the host tool"};
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish(60000);
    return {static_cast<int>(process.getExitCode()), output};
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
        ASSERT_TRUE(writeWav(file, buffer, sampleRate).wasOk());
    }

    static juce::AudioBuffer<float> read(const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader(
            wav.createReaderFor(file.createInputStream().release(), true));
        juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels),
                                        static_cast<int>(reader->lengthInSamples));
        reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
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

TEST_F(HostTool, SyncedQuarterNotesAt120BpmDipEveryHalfSecond)
{
    const auto out = folder.getChildFile("synced.wav");
    const auto run = runTool({"render", bundle(), input.getFullPathName(), out.getFullPathName(), "--set",
                              "sync=on", "--set", "rateSync=1/4", "--set", "shape=2", "--set", "depth=1",
                              "--bpm", "120", "--playing"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NEAR(meanMinimumSpacing(read(out), 48000.0), 0.5, 0.002);
}

TEST_F(HostTool, FreeRateOfFiveHertzDipsEveryFifthOfASecond)
{
    const auto out = folder.getChildFile("free.wav");
    const auto run =
        runTool({"render", bundle(), input.getFullPathName(), out.getFullPathName(), "--set", "sync=off",
                 "--set", "rateHz=5", "--set", "shape=2", "--set", "depth=1", "--block", "100"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NEAR(meanMinimumSpacing(read(out), 48000.0), 0.2, 0.002);
}

TEST_F(HostTool, BadInputGetsAOneLineErrorAndWritesNothing)
{
    const auto out = folder.getChildFile("never.wav");
    struct Case
    {
        juce::StringArray extra;
        juce::String inputPath;
        juce::String outputPath;
        const char* expectedMessage;
    };
    const Case cases[]{
        {{"--set", "speed=3"},
         input.getFullPathName(),
         out.getFullPathName(),
         "valid IDs: sync, rateHz, rateSync"},
        {{"--set", "rateHz=50"}, input.getFullPathName(), out.getFullPathName(), "out of range"},
        {{"--set", "rateSync=1/5"}, input.getFullPathName(), out.getFullPathName(), "is not one of"},
        {{},
         folder.getChildFile("missing.wav").getFullPathName(),
         out.getFullPathName(),
         "cannot read input"},
        {{}, input.getFullPathName(), input.getFullPathName(), "output path is the input"},
        {{"--block", "0"}, input.getFullPathName(), out.getFullPathName(), "--block"},
    };
    juce::MemoryBlock original;
    input.loadFileAsData(original);
    for (const auto& c : cases)
    {
        juce::StringArray args{"render", bundle(), c.inputPath, c.outputPath};
        args.addArray(c.extra);
        const auto run = runTool(args);
        EXPECT_NE(run.exitCode, 0) << c.expectedMessage;
        EXPECT_TRUE(run.output.contains(c.expectedMessage)) << run.output;
        EXPECT_FALSE(out.exists());
    }
    juce::MemoryBlock after;
    input.loadFileAsData(after);
    EXPECT_EQ(after, original) << "the input must stay untouched";
}

TEST_F(HostTool, UnreadableAudioIsRefused)
{
    const auto text = folder.getChildFile("notes.wav");
    text.replaceWithText("not audio");
    const auto run =
        runTool({"render", bundle(), text.getFullPathName(), folder.getChildFile("o.wav").getFullPathName()});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.output.contains("cannot read input")) << run.output;
}
} // namespace
