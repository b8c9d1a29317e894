/*
 * Runs the built host tool as a child process against audio files in a temporary folder made for
 * each test, then judges its exit code, its output text and the files it writes. The fixture's
 * default input is three seconds of constant 0.5 in stereo at 48 kHz, so the rendered output
 * traces the gain itself. Helpers write seeded noise, read files back, call the render command,
 * and measure the spacing of envelope minima to check the modulation rate. Many tests render
 * twice, with two ways of stating the same settings, and require byte-identical files.
 */
#include "AudioFiles.h"
#include "BuiltBundle.h"
#include "Pixels.h"
#include "PluginHost.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
// The exit code is -1 when the process could not be started at all.
struct ToolRun
{
    int exitCode;
    juce::String output;
};

// The command is the tool's path followed by the given arguments. The default start flags of
// juce::ChildProcess capture both standard output and standard error, so error messages land in
// output. The output is read until the tool closes it, and then the call waits up to 60 seconds
// for the exit code.
ToolRun runTool(const juce::StringArray& args)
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
        // createTempFile returns a fresh path that does not yet exist, which is then made a
        // folder, so tests never share files.
        folder = juce::File::createTempFile("lumivex-host-test");
        folder.createDirectory();
        input = folder.getChildFile("dc.wav");
        // 3 s at 48 kHz is 144000 frames per channel.
        writeConstant(input, 0.5f, 48000.0, 3.0);
    }
    void TearDown() override { folder.deleteRecursively(); }

    static void writeConstant(const juce::File& file, float value, double sampleRate, double seconds)
    {
        // The length is truncated, so a fractional product drops its last part-frame.
        const int length = static_cast<int>(sampleRate * seconds);
        juce::AudioBuffer<float> buffer(2, length);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), value, length);
        ASSERT_TRUE(writeAudio(file, buffer, sampleRate).wasOk());
    }

    // Gives an empty buffer when the file cannot be opened, so length checks fail instead of
    // dereferencing a null reader. The buffer is sized from the file's own channel count and
    // length.
    static juce::AudioBuffer<float> read(const juce::File& file)
    {
        juce::String error;
        const auto reader = AudioFiles().open(file, error);
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels),
                                        static_cast<int>(reader->lengthInSamples));
        reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }

    // Noise, so that every sample tells apart one render from another.
    static juce::AudioBuffer<float> noise(int channels, int length)
    {
        juce::AudioBuffer<float> buffer(channels, length);
        // A fixed seed makes every call produce the same samples, so two renders of the same
        // settings can be compared byte for byte. The values lie in [-0.5, 0.5).
        juce::Random random(4);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample(c, i, random.nextFloat() - 0.5f);
        return buffer;
    }

    // Runs the render command with the tool's usual argument order: bundle, input, output, then
    // any extra options.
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
        // At 48 kHz, skip is 24000 frames and window is 2400. A sample counts as a minimum only if
        // no neighbour within the window is lower and no earlier neighbour is equal, so a flat
        // bottom yields just its first frame. Because skip is at least window, and the loop stops
        // window frames before the end, j stays in bounds. The mean spacing is (last - first) /
        // (count - 1): minima at 0.5, 1.0, ..., 2.5 give 2.0 / 4 = 0.5. Fewer than two minima give
        // 0, which fails any NEAR check.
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

    // Path of the built plug-in bundle, passed to every command.
    juce::String bundle() const { return builtBundle().getFullPathName(); }

    juce::File folder, input;
};

// A quarter note at 120 BPM lasts 60 / 120 = 0.5 s. The minima must be that far apart, within 2
// ms.
TEST_F(HostTool, SyncedQuarterNotesAt120BpmDipEveryHalfSecond)
{
    const auto out = folder.getChildFile("synced.wav");
    const auto run = runTool({"render", bundle(), input.getFullPathName(), out.getFullPathName(), "--set",
                              "sync=on", "--set", "rateSync=1/4", "--set", "shape=2", "--set", "depth=1",
                              "--bpm", "120", "--playing"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NEAR(meanMinimumSpacing(read(out), 48000.0), 0.5, 0.002);
}

// 5 Hz gives 0.2 s between minima. Blocks of 100 frames show that the rate does not depend on the
// block size.
TEST_F(HostTool, FreeRateOfFiveHertzDipsEveryFifthOfASecond)
{
    const auto out = folder.getChildFile("free.wav");
    const auto run =
        runTool({"render", bundle(), input.getFullPathName(), out.getFullPathName(), "--set", "sync=off",
                 "--set", "rateHz=5", "--set", "shape=2", "--set", "depth=1", "--block", "100"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NEAR(meanMinimumSpacing(read(out), 48000.0), 0.2, 0.002);
}

// Every case must exit non-zero with the expected text on a single line, and leave no file named
// never* anywhere under the folder. The default input must stay byte-identical throughout,
// including the case that names it as the output.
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
        {{},
         input.getFullPathName(),
         folder.getChildFile("never.mp3").getFullPathName(),
         ".wav, .aif, .aiff or .flac"},
        {{},
         input.getFullPathName(),
         folder.getChildFile("nowhere/never.wav").getFullPathName(),
         "output folder does not exist"},
        {{"--bits", "32"},
         input.getFullPathName(),
         folder.getChildFile("never.flac").getFullPathName(),
         "FLAC file holds 16, 24 bits"},
        {{"--preset", input.getFullPathName()},
         input.getFullPathName(),
         out.getFullPathName(),
         "is not a preset of this plug-in"},
        {{"--wobble"}, input.getFullPathName(), out.getFullPathName(), "unknown option '--wobble'"},
        {{"--plot"}, input.getFullPathName(), out.getFullPathName(), "--plot expects a value"},
    };
    // Captured before any case runs, so a case that touched the input would show in the comparison
    // at the end.
    juce::MemoryBlock original;
    input.loadFileAsData(original);
    for (const auto& c : cases)
    {
        juce::StringArray args{"render", bundle(), c.inputPath, c.outputPath};
        args.addArray(c.extra);
        const auto run = runTool(args);
        EXPECT_NE(run.exitCode, 0) << c.expectedMessage;
        EXPECT_TRUE(run.output.contains(c.expectedMessage)) << run.output;
        // trim drops a trailing newline, so only a newline inside the message fails this check.
        EXPECT_EQ(run.output.trim().indexOfChar('\n'), -1) << "one line: " << run.output;
        // The search is recursive, which also covers the never.wav under a folder that does not
        // exist.
        EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, true, "never*").size(), 0)
            << c.expectedMessage;
    }
    juce::MemoryBlock after;
    input.loadFileAsData(after);
    EXPECT_EQ(after, original) << "the input must stay untouched";
}

TEST_F(HostTool, UnreadableAudioIsRefused)
{
    // Text content with an audio extension: the extension alone must not make it readable.
    const auto text = folder.getChildFile("notes.wav");
    text.replaceWithText("not audio");
    const auto run =
        runTool({"render", bundle(), text.getFullPathName(), folder.getChildFile("o.wav").getFullPathName()});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.output.contains("cannot read input")) << run.output;
}

// Every kind in and out: length, channels, rate and bit depth kept.
TEST_F(HostTool, FormatsRoundTripKeepingLengthChannelsRateAndDepth)
{
    // Each case gives the input and output kinds, the channel count, the bit depth and the sample
    // rate.
    struct Case
    {
        const char *from, *to;
        int channels, bits;
        double rate;
    };
    // Every input holds 30001 frames, an odd length no power-of-two block divides evenly. Any
    // padding or dropped tail would change the length read back.
    const Case cases[]{{"wav", "wav", 2, 16, 44100.0},   {"wav", "flac", 1, 24, 96000.0},
                       {"aiff", "aiff", 2, 24, 48000.0}, {"flac", "wav", 2, 16, 22050.0},
                       {"flac", "flac", 1, 16, 48000.0}, {"wav", "wav", 2, 32, 44100.0},
                       {"aiff", "wav", 1, 16, 8000.0}};
    for (const auto& c : cases)
    {
        const auto in = folder.getChildFile(juce::String("in.") + c.from);
        const auto out = folder.getChildFile(juce::String("out.") + c.to);
        ASSERT_TRUE(writeAudio(in, noise(c.channels, 30001), c.rate, c.bits).wasOk()) << c.from;
        const auto run = render(in, out, {"--set", "depth=1"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        juce::String error;
        const auto reader = AudioFiles().open(out, error);
        ASSERT_NE(reader, nullptr) << error;
        EXPECT_EQ(reader->lengthInSamples, 30001) << c.from << " -> " << c.to;
        EXPECT_EQ(static_cast<int>(reader->numChannels), c.channels);
        EXPECT_EQ(reader->sampleRate, c.rate);
        EXPECT_EQ(static_cast<int>(reader->bitsPerSample), c.bits) << c.from << " -> " << c.to;
    }

    // Ogg Vorbis in, written by the framework's encoder.
    const auto ogg = folder.getChildFile("in.ogg");
    {
        juce::OggVorbisAudioFormat format;
        // The writer owns the stream once it is created, so the unique_ptr gives it up only after
        // the writer exists. Leaving the scope destroys the writer and finishes the file before it
        // is rendered.
        auto stream = std::make_unique<juce::FileOutputStream>(ogg);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(stream.get(), 44100.0, 2, 16, {}, 5));
        ASSERT_NE(writer, nullptr);
        stream.release();
        const auto audio = noise(2, 22050);
        writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
    }
    const auto fromOgg = folder.getChildFile("from-ogg.wav");
    ASSERT_EQ(render(ogg, fromOgg).exitCode, 0);
    // Compared with the length the decoder reads back from the encoded file, not with the 22050
    // frames written.
    EXPECT_EQ(read(fromOgg).getNumSamples(), read(ogg).getNumSamples());
}

// Values in the parameters' own units and labels mean what their plain
// numbers mean.
TEST_F(HostTool, UnitsAndLabelsMeanWhatTheirNumbersMean)
{
    // Half a second of noise. Free rate and full depth make a change in any of the listed settings
    // show in the samples.
    const auto in = folder.getChildFile("noise.wav");
    ASSERT_TRUE(writeAudio(in, noise(2, 24000), 48000.0).wasOk());
    const std::pair<const char*, const char*> pairs[]{
        {"phase=90deg", "phase=0.25"}, {"rateSync=1/8T", "rateSync=1"},
        {"depth=80%", "depth=0.8"},    {"shape=sine", "shape=2"},
        {"sync=off", "sync=0"},        {"rateHz=7.5 Hz", "rateHz=7.5"},
        {"swing=25%", "swing=0.25"},   {"symmetry=-40%", "symmetry=-0.4"}};
    for (const auto& [words, number] : pairs)
    {
        // Both renders reuse the same two files, overwritten by each pair.
        const auto a = folder.getChildFile("a.wav"), b = folder.getChildFile("b.wav");
        ASSERT_EQ(render(in, a, {"--set", "sync=off", "--set", "depth=1", "--set", words}).exitCode, 0)
            << words;
        ASSERT_EQ(render(in, b, {"--set", "sync=off", "--set", "depth=1", "--set", number}).exitCode, 0)
            << number;
        juce::MemoryBlock first, second;
        a.loadFileAsData(first);
        b.loadFileAsData(second);
        EXPECT_EQ(first, second) << words << " against " << number;
    }
}

// Many inputs into a folder, in parallel: every good one complete, a bad one
// absent and named in its own line, and a non-zero exit.
// The output folder is made where it is missing.
TEST_F(HostTool, BatchRendersEveryGoodFileAndOnlyThose)
{
    // Two levels of missing folders, which the tool must create.
    const auto out = folder.getChildFile("renders/today");
    juce::StringArray args{"render", bundle()};
    // Odd indices are FLAC files and even ones are WAV. The lengths 20000 to 24000 differ, so each
    // output can be matched with its own input.
    for (int i = 0; i < 5; ++i)
    {
        const auto file = folder.getChildFile("take" + juce::String(i) + (i % 2 ? ".flac" : ".wav"));
        ASSERT_TRUE(writeAudio(file, noise(2, 20000 + 1000 * i), 48000.0, 16).wasOk());
        args.add(file.getFullPathName());
    }
    const auto broken = folder.getChildFile("broken.wav");
    // Has a plausible start but nothing else, so it fails only when it is read. Its error must
    // name the file while the other jobs finish.
    broken.replaceWithText("RIFF and nothing else");
    args.add(broken.getFullPathName());
    args.addArray({"--out-dir", out.getFullPathName(), "-j", "3", "--set", "depth=0.5"});

    const auto run = runTool(args);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.output.contains("broken.wav: cannot read input file")) << run.output;
    for (int i = 0; i < 5; ++i)
    {
        const auto rendered = out.getChildFile("take" + juce::String(i) + (i % 2 ? ".flac" : ".wav"));
        EXPECT_EQ(read(rendered).getNumSamples(), 20000 + 1000 * i) << rendered.getFileName();
    }
    EXPECT_FALSE(out.getChildFile("broken.wav").exists());
    // Counted non-recursively: exactly the five good renders and nothing else, including no
    // partial file from the broken input.
    EXPECT_EQ(out.findChildFiles(juce::File::findFiles, false).size(), 5) << "nothing half-written";
}

TEST_F(HostTool, BatchIntoAFolderThatCannotBeMadeOrInAnUnknownKindIsRefused)
{
    // Made empty beforehand. Each case must leave it with no files, whether the folder argument or
    // the format is what fails.
    const auto out = folder.getChildFile("batch");
    out.createDirectory();
    const struct
    {
        juce::StringArray extra;
        const char* expectedMessage;
    } cases[]{{{"--out-dir", input.getChildFile("under-a-file").getFullPathName()},
               "cannot create the output folder"},
              {{"--out-dir", out.getFullPathName(), "--format", "mp3"}, "--format must be wav"}};
    for (const auto& c : cases)
    {
        juce::StringArray args{"render", bundle(), input.getFullPathName()};
        args.addArray(c.extra);
        const auto run = runTool(args);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.output.contains(c.expectedMessage)) << run.output;
        EXPECT_EQ(out.getNumberOfChildFiles(juce::File::findFiles), 0);
    }
}

// A preset saved from settings sounds like the settings, prints them back,
// and a later --set still has the last word.
TEST_F(HostTool, PresetsCarryTheSettings)
{
    // The preset is saved from settings and printed back. A render with the preset must equal a
    // render with the same settings, byte for byte.
    const auto in = folder.getChildFile("noise.wav");
    ASSERT_TRUE(writeAudio(in, noise(2, 24000), 48000.0).wasOk());
    const auto preset = folder.getChildFile("chop.vstpreset");
    const juce::StringArray settings{"--set",        "sync=off", "--set",   "rateHz=9", "--set",
                                     "shape=square", "--set",    "depth=1", "--set",    "phase=0.5"};
    auto save = juce::StringArray{"save-preset", bundle(), preset.getFullPathName()};
    save.addArray(settings);
    ASSERT_EQ(runTool(save).exitCode, 0);
    // The saved file must begin with the format's expected header tag.
    EXPECT_TRUE(preset.loadFileAsString().startsWith("VST3"));

    const auto printed = runTool({"preset", preset.getFullPathName(), "--bundle", bundle()});
    ASSERT_EQ(printed.exitCode, 0) << printed.output;
    // The printout uses two decimals for numbers and words for switches. The named shape square
    // prints as 0.00, its number.
    for (const char* line : {"sync = off", "rateHz = 9.00", "depth = 1.00", "shape = 0.00", "phase = 0.50"})
        EXPECT_TRUE(printed.output.contains(line)) << line << " in " << printed.output;

    const auto withSettings = folder.getChildFile("a.wav"), withPreset = folder.getChildFile("b.wav");
    ASSERT_EQ(render(in, withSettings, settings).exitCode, 0);
    ASSERT_EQ(render(in, withPreset, {"--preset", preset.getFullPathName()}).exitCode, 0);
    juce::MemoryBlock first, second;
    withSettings.loadFileAsData(first);
    withPreset.loadFileAsData(second);
    EXPECT_EQ(first, second);

    const auto changed = folder.getChildFile("changed.vstpreset");
    // A --set after --preset must override the preset's depth, and --save-preset must record the
    // combined result.
    ASSERT_EQ(render(in, withPreset,
                     {"--preset", preset.getFullPathName(), "--set", "depth=0.25", "--save-preset",
                      changed.getFullPathName()})
                  .exitCode,
              0);
    EXPECT_TRUE(
        runTool({"preset", changed.getFullPathName(), "--bundle", bundle()}).output.contains("depth = 0.25"));

    // Another plug-in's class ID in the same file: refused.
    juce::MemoryBlock foreign;
    preset.loadFileAsData(foreign);
    // Byte 8 is swapped between the digits 0 and 1, so the copy differs from the saved preset in
    // that byte only.
    static_cast<char*>(foreign.getData())[8] = static_cast<char>(foreign[8] == '0' ? '1' : '0');
    const auto other = folder.getChildFile("other.vstpreset");
    other.replaceWithData(foreign.getData(), foreign.getSize());
    const auto refused = render(in, folder.getChildFile("never.wav"), {"--preset", other.getFullPathName()});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.output.contains("is not a preset of this plug-in")) << refused.output;
}

// The plot: its size, its axes, and the gain trace where the gain is (a
// square at 2 Hz, full depth: at the top for the first quarter second, at
// the bottom for the next).
TEST_F(HostTool, PlotShowsTheGainOverTheEnvelopes)
{
    // A 2 Hz square has a 0.5 s period. The first quarter second of each period is at gain 1 and
    // the second at gain 0, so 0.7 s (0.2 s into its period) is high and 0.95 s (0.45 s in) is
    // low.
    const auto plot = folder.getChildFile("plot.png");
    const auto run = render(input, folder.getChildFile("out.wav"),
                            {"--set", "sync=off", "--set", "rateHz=2", "--set", "shape=square", "--set",
                             "depth=1", "--plot", plot.getFullPathName()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto image = juce::ImageFileFormat::loadFrom(plot);
    ASSERT_EQ(image.getWidth(), 1200);
    ASSERT_EQ(image.getHeight(), 420);

    const juce::Colour gain(0xFF38B851);
    // Maps seconds to a column: 0.7 s gives 64 + int(0.7 / 3 × 1064) = 64 + 248 = 312. It then
    // looks within 3 pixels above and below the expected row for the gain colour, with a tolerance
    // of 40.
    const auto gainNear = [&](float seconds, bool high)
    {
        // The plot area spans x 64 to 1128 over the three seconds, y 56 (gain 1) to 376 (gain 0).
        const int x = 64 + static_cast<int>(seconds / 3.0f * 1064.0f);
        const int y = high ? 56 : 376;
        for (int dy = -3; dy <= 3; ++dy)
            if (near(image.getPixelAt(x, y + dy), gain, 40))
                return true;
        return false;
    };
    for (float t : {0.7f, 1.2f, 2.2f})
        EXPECT_TRUE(gainNear(t, true)) << "gain 1 at " << t << " s";
    for (float t : {0.95f, 1.45f, 2.45f})
        EXPECT_TRUE(gainNear(t, false)) << "gain 0 at " << t << " s";

    // Tick labels below the area and gain labels to its right: text, not background.
    EXPECT_GT(countNear(image, {64, 380, 1064, 20}, juce::Colour(0xFF1C1C20), 8), 0);
    // The strip below the area must contain some pixels near that colour but not all of them, so
    // something is drawn there. The strip to the right must not be entirely that colour either.
    EXPECT_LT(countNear(image, {64, 380, 1064, 20}, juce::Colour(0xFF1C1C20), 8), 1064 * 20);
    EXPECT_LT(countNear(image, {1136, 48, 60, 336}, juce::Colour(0xFF1C1C20), 8), 60 * 336);
}
// Every factory preset sounds as its readable settings say.
TEST_F(HostTool, FactoryPresetsHoldTheirReadableSettings)
{
    // Each .settings file becomes a list of --set options. Text after # is dropped, blank lines
    // are skipped, and spaces are removed, so a line like "depth = 1" becomes depth=1. The preset
    // with the same base name is then rendered at the same tempo and transport state, and the two
    // renders must be identical. At least eight settings files must be present.
    const auto in = folder.getChildFile("noise.wav");
    ASSERT_TRUE(writeAudio(in, noise(2, 24000), 48000.0).wasOk());
    const auto settingsFiles =
        juce::File(LUMIVEX_PRESET_SETTINGS).findChildFiles(juce::File::findFiles, false, "*.settings");
    EXPECT_GE(settingsFiles.size(), 8);
    for (const auto& settings : settingsFiles)
    {
        juce::StringArray set{"--bpm", "120", "--playing"}, lines;
        settings.readLines(lines);
        for (const auto& line : lines)
            if (const auto setting = line.upToFirstOccurrenceOf("#", false, false).trim();
                setting.isNotEmpty())
                set.addArray({"--set", setting.removeCharacters(" ")});
        const auto preset = juce::File(LUMIVEX_FACTORY_PRESETS)
                                .getChildFile(settings.getFileNameWithoutExtension() + ".vstpreset");
        ASSERT_TRUE(preset.existsAsFile()) << preset.getFullPathName();

        const auto fromSettings = folder.getChildFile("a.wav"), fromPreset = folder.getChildFile("b.wav");
        ASSERT_EQ(render(in, fromSettings, set).exitCode, 0) << settings.getFileName();
        ASSERT_EQ(render(in, fromPreset, {"--bpm", "120", "--playing", "--preset", preset.getFullPathName()})
                      .exitCode,
                  0);
        juce::MemoryBlock first, second;
        fromSettings.loadFileAsData(first);
        fromPreset.loadFileAsData(second);
        EXPECT_EQ(first, second) << settings.getFileName();
    }
}
} // namespace
