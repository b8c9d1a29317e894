/*
 * Runs a command-line host tool end to end and checks what it leaves behind: exit codes, one-line
 * messages, the audio files it writes, saved presets and PNG plots. Most tests are fixture tests.
 * They use the fixture's scratch `folder`, its `input` file, `bundle()`, and the helpers `render`
 * and `runTool`, and they build files with `noise` and `writeAudio`. Many tests keep their cases
 * in a local array and loop over it, running the tool once per case. Outputs are then checked by
 * reading them back, by comparing raw bytes, or by sampling pixels at fixed coordinates. One test
 * calls `timeTicks` directly, without the fixture.
 */
#include "HostToolFixture.h"
#include "Pixels.h"
#include "Plot.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <sndfile.h>

namespace
{
// The gain dips as often as the settings say, synced or free, whatever the block size.
TEST_F(HostTool, RatesDipAsOftenAsTheSettingsSay)
{
    // Each case pairs tool arguments with the expected time between dips. For example,
    // rateSync=1/4 at 120 bpm is one beat of 0.5 s, rateHz=5 gives 1/5 = 0.2 s, and 1/8 at 240 bpm
    // is half of a 0.25 s beat, so 0.125 s.
    const struct
    {
        juce::StringArray settings;
        double secondsBetweenDips;
    } cases[]{
        {{"--set", "sync=on", "--set", "rateSync=1/4", "--bpm", "120", "--playing"}, 0.5},
        {{"--set", "sync=off", "--set", "rateHz=5", "--block", "100"}, 0.2},
        // A render's transport plays: a tempo alone drives every synced setting.
        {{"--set", "rateSync=1/4", "--bpm", "120"}, 0.5},
        {{"--set", "rateSync=1/8", "--bpm", "240"}, 0.125},
    };
    for (const auto& c : cases)
    {
        // Every case writes to the same path, so each check reads the render that case just made.
        const auto out = folder.getChildFile("dips.wav");
        // Shape and full depth are fixed for every case, and each case's own settings are appended
        // after them.
        juce::StringArray args{"--set", "shape=2", "--set", "depth=1"};
        args.addArray(c.settings);
        const auto run = render(input, out, args);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        // A tolerance of 0.002 s is 96 samples at the 48000 Hz rate passed to the measurement.
        EXPECT_NEAR(meanMinimumSpacing(read(out), 48000.0), c.secondsBetweenDips, 0.002)
            << c.settings.joinIntoString(" ");
    }
}

// Each bad call must fail with a non-zero exit, print its expected message on a single line, and
// leave no file named never* behind. The input's bytes must also be unchanged after all the cases.
TEST_F(HostTool, BadInputGetsAOneLineErrorAndWritesNothing)
{
    // Most output paths in the table start with "never", so the recursive search after each case
    // catches anything a failed run wrote.
    const auto out = folder.getChildFile("never.wav");
    // A text file with a .wav name serves both as input that is not audio and as a preset that is
    // not a VST3 preset.
    const auto notAudio = folder.getChildFile("notes.wav");
    notAudio.replaceWithText("not audio");
    // Input and output paths are held per case, so a case can point either one at a missing, wrong
    // or malformed place.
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
        {{}, input.getFullPathName(), input.getFullPathName(), "is the input file"},
        {{}, notAudio.getFullPathName(), out.getFullPathName(), "notes.wav as audio"},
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
         "FLAC holds 8-, 16- and 24-bit samples, not 32-bit float"},
        {{"--preset", notAudio.getFullPathName()},
         input.getFullPathName(),
         out.getFullPathName(),
         "is not a VST3 preset"},
        {{"--wobble"}, input.getFullPathName(), out.getFullPathName(), "unknown option '--wobble'"},
        {{"--plot"}, input.getFullPathName(), out.getFullPathName(), "--plot expects a value"},
        {{"--format", "flac"},
         input.getFullPathName(),
         out.getFullPathName(),
         "--format chooses the kind of the files --out-dir makes"},
        {{"--bpm", "0"},
         input.getFullPathName(),
         out.getFullPathName(),
         "--bpm expects a number from 1 to 1000"},
        {{"--bpm", "120", "--bpm", "90"},
         input.getFullPathName(),
         out.getFullPathName(),
         "--bpm is given twice"},
        {{"--plot", folder.getChildFile("never.txt").getFullPathName()},
         input.getFullPathName(),
         out.getFullPathName(),
         "--plot writes a .png file"},
        {{}, input.getFullPathName(), out.getFullPathName() + "/", "names a folder, not a file"},
        {{"--plot", folder.getChildFile(".png").getFullPathName()},
         input.getFullPathName(),
         out.getFullPathName(),
         "--plot is given only an extension"},
        {{},
         input.getFullPathName(),
         folder.getChildFile(".wav").getFullPathName(),
         "the output is given only an extension"},
        {{"--set", "depth=1e400"},
         input.getFullPathName(),
         out.getFullPathName(),
         "1e400 is out of range (0 to 1)"},
        {{"--set", "bypass="},
         input.getFullPathName(),
         out.getFullPathName(),
         "--set bypass= gives bypass no value"},
    };
    // The input's bytes are taken once, before any case runs, and compared after the last one.
    juce::MemoryBlock original;
    input.loadFileAsData(original);
    for (const auto& c : cases)
    {
        // Arguments are built here rather than through render, so the paths can be any string,
        // including one with a trailing slash.
        juce::StringArray args{"render", bundle(), c.inputPath, c.outputPath};
        args.addArray(c.extra);
        const auto run = runTool(args);
        EXPECT_NE(run.exitCode, 0) << c.expectedMessage;
        EXPECT_TRUE(run.output.contains(c.expectedMessage)) << run.output;
        // trim drops a final newline, so a message that ends in one still counts as one line. Any
        // newline inside the message fails the check.
        EXPECT_EQ(run.output.trim().indexOfChar('\n'), -1) << "one line: " << run.output;
        // The search is recursive, so it would also find nowhere/never.wav if the missing folder
        // had been made.
        EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, true, "never*").size(), 0)
            << c.expectedMessage;
    }
    juce::MemoryBlock after;
    input.loadFileAsData(after);
    EXPECT_EQ(after, original) << "the input must stay untouched";
}

// Every kind in and out: length, channels, rate and sample format kept,
// or changed with --bits.
TEST_F(HostTool, FormatsRoundTripKeepingLengthChannelsRateAndSampleFormat)
{
    // One round trip: container in and out, channel count, input sample format and rate, an
    // optional --bits value, and the sample format expected out.
    struct Case
    {
        const char *from, *to;
        int channels;
        SampleFormat in;
        double rate;
        const char* bits; // --bits, or null to keep the input's
        SampleFormat out;
    };
    // The second field is false for the integer formats (named i) and true for the float formats
    // (named f).
    const SampleFormat i8{8, false}, i16{16, false}, i24{24, false}, i32{32, false}, f32{32, true},
        f64{64, true};
    // Without --bits, the output format equals the input format. With --bits, "32" gives f32,
    // "32int" gives i32, "8" gives i8 and "24" into FLAC gives i24, even from a 7-channel float
    // input.
    const Case cases[]{
        {"wav", "wav", 2, i16, 44100.0, nullptr, i16},   {"wav", "flac", 1, i24, 96000.0, nullptr, i24},
        {"aiff", "aiff", 2, i24, 48000.0, nullptr, i24}, {"flac", "wav", 2, i16, 22050.0, nullptr, i16},
        {"flac", "flac", 1, i16, 48000.0, nullptr, i16}, {"wav", "wav", 2, f32, 44100.0, nullptr, f32},
        {"aiff", "wav", 1, i16, 8000.0, nullptr, i16},   {"wav", "wav", 2, i32, 48000.0, nullptr, i32},
        {"wav", "aiff", 2, f64, 48000.0, nullptr, f64},  {"wav", "aiff", 2, i16, 48000.0, "32", f32},
        {"wav", "wav", 1, i16, 48000.0, "8", i8},        {"aiff", "aiff", 2, i16, 48000.0, "32int", i32},
        {"wav", "flac", 7, f32, 48000.0, "24", i24}};
    for (const auto& c : cases)
    {
        // The name labels every failure with the two containers and the described formats.
        const auto name =
            juce::String(c.from) + " " + c.in.describe() + " -> " + c.to + " " + c.out.describe();
        const auto in = folder.getChildFile(juce::String("in.") + c.from);
        const auto out = folder.getChildFile(juce::String("out.") + c.to);
        // 30001 frames is an odd count, so no power-of-two block size divides it, and the length
        // check below must see exactly that count.
        ASSERT_TRUE(writeAudio(in, noise(c.channels, 30001), c.rate, c.in).wasOk()) << name;
        juce::StringArray extra{"--set", "depth=1"};
        if (c.bits != nullptr)
            extra.addArray({"--bits", c.bits});
        const auto run = render(in, out, extra);
        ASSERT_EQ(run.exitCode, 0) << name << ": " << run.output;
        juce::String error;
        // Opening through AudioReader reports its failure in `error`, which the next assertion
        // prints.
        const auto reader = AudioReader::open(out, error);
        ASSERT_NE(reader, nullptr) << error;
        EXPECT_EQ(reader->length(), 30001) << name;
        EXPECT_EQ(reader->channels(), c.channels) << name;
        // The rates in the table are whole numbers, which a double holds exactly, so exact
        // equality is used.
        EXPECT_EQ(reader->sampleRate(), c.rate) << name;
        EXPECT_EQ(reader->sampleFormat(), c.out) << name << ", got " << reader->sampleFormat().describe();
    }

    // Ogg Vorbis in, written here with libsndfile's encoder.
    const auto ogg = folder.getChildFile("in.ogg");
    // 44100 values at 0.25 written as two channels. The 22050 expected below shows they are taken
    // as interleaved frames.
    ASSERT_TRUE(writeWithLibsndfile(ogg, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100,
                                    std::vector<double>(44100, 0.25)));
    const auto fromOgg = folder.getChildFile("from-ogg.wav");
    // Render with no extra arguments: the Ogg input goes into a WAV output.
    ASSERT_EQ(render(ogg, fromOgg).exitCode, 0);
    // The rendered WAV must keep the length read from the Ogg file.
    EXPECT_EQ(read(fromOgg).getNumSamples(), read(ogg).getNumSamples());
    EXPECT_EQ(read(fromOgg).getNumSamples(), 22050);
}

// Values in the parameters' own units and labels mean what their plain
// numbers mean.
TEST_F(HostTool, UnitsAndLabelsMeanWhatTheirNumbersMean)
{
    // A fresh half second of stereo noise: 24000 frames at 48000 Hz.
    const auto in = folder.getChildFile("noise.wav");
    ASSERT_TRUE(writeAudio(in, noise(2, 24000), 48000.0).wasOk());
    // The left entry gives a value in words, units or labels, and the right entry gives the plain
    // number it must equal. For example, 90deg over a 360-degree turn is 0.25, 80% is 0.8, and the
    // label sine is step 2 of shape.
    const std::pair<const char*, const char*> pairs[]{
        {"phase=90deg", "phase=0.25"},
        {"rateSync=1/8T", "rateSync=1"},
        {"depth=80%", "depth=0.8"},
        {"shape=sine", "shape=2"},
        {"sync=off", "sync=0"},
        {"rateHz=7.5 Hz", "rateHz=7.5"},
        {"swing=25%", "swing=0.25"},
        {"symmetry=-40%", "symmetry=-0.4"},
        // Numbers at any size are numbers: too small for a double is zero, and off is off however written.
        {"depth=1e-400", "depth=0"},
        {"bypass=0.0", "bypass=off"},
        {"bypass=OFF", "bypass=0"}};
    for (const auto& [words, number] : pairs)
    {
        const auto a = folder.getChildFile("a.wav"), b = folder.getChildFile("b.wav");
        // sync=off and depth=1 go into both renders, so the only difference between them is the
        // setting being compared.
        ASSERT_EQ(render(in, a, {"--set", "sync=off", "--set", "depth=1", "--set", words}).exitCode, 0)
            << words;
        ASSERT_EQ(render(in, b, {"--set", "sync=off", "--set", "depth=1", "--set", number}).exitCode, 0)
            << number;
        juce::MemoryBlock first, second;
        a.loadFileAsData(first);
        b.loadFileAsData(second);
        // The whole files are compared byte for byte, so headers must match as well as samples.
        EXPECT_EQ(first, second) << words << " against " << number;
    }
}

// Many inputs into a folder, in parallel: every good one complete, a bad one
// absent and named in its own line, and a non-zero exit.
// The output folder is made where it is missing.
TEST_F(HostTool, BatchRendersEveryGoodFileAndOnlyThose)
{
    // Neither renders nor today exists yet, so the tool has to make two levels of folders.
    const auto out = folder.getChildFile("renders/today");
    juce::StringArray args{"render", bundle()};
    for (int i = 0; i < 5; ++i)
    {
        // Even takes are WAV and odd takes are FLAC, with lengths from 20000 to 24000 frames. Each
        // length is distinct, so a mixed-up output is caught.
        const auto file = folder.getChildFile("take" + juce::String(i) + (i % 2 ? ".flac" : ".wav"));
        ASSERT_TRUE(writeAudio(file, noise(2, 20000 + 1000 * i), 48000.0, {16, false}).wasOk());
        args.add(file.getFullPathName());
    }
    const auto broken = folder.getChildFile("broken.wav");
    // The file starts with a RIFF tag but has nothing after it, so it cannot be read as audio.
    broken.replaceWithText("RIFF and nothing else");
    args.add(broken.getFullPathName());
    // Six inputs share three jobs, and depth=0.5 applies to every file.
    args.addArray({"--out-dir", out.getFullPathName(), "-j", "3", "--set", "depth=0.5"});

    const auto run = runTool(args);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.output.contains("broken.wav: cannot read")) << run.output;
    for (int i = 0; i < 5; ++i)
    {
        // Each output keeps its input's name and extension.
        const auto rendered = out.getChildFile("take" + juce::String(i) + (i % 2 ? ".flac" : ".wav"));
        EXPECT_EQ(read(rendered).getNumSamples(), 20000 + 1000 * i) << rendered.getFileName();
    }
    EXPECT_FALSE(out.getChildFile("broken.wav").exists());
    // The count is not recursive: exactly the five good files, with no partial or leftover file
    // beside them.
    EXPECT_EQ(out.findChildFiles(juce::File::findFiles, false).size(), 5) << "nothing half-written";
}

// Each refused batch call must exit non-zero with its message and write no file into the batch
// folder.
TEST_F(HostTool, BatchIntoAFolderThatCannotBeMadeOrInAnUnknownKindIsRefused)
{
    // The batch folder already exists and starts empty, so the zero count at the end means nothing
    // was written.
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

// The demo signal goes into every kind the renderer writes, in the finest samples the kind holds.
TEST_F(HostTool, TheDemoSignalGoesIntoEveryKindTheRendererWrites)
{
    // WAV and AIFF expect 32-bit float. FLAC expects 24-bit integer, since the earlier error says
    // FLAC holds no 32-bit float.
    const struct
    {
        const char* name;
        SampleFormat format;
    } cases[]{{"demo.wav", {32, true}}, {"demo.aiff", {32, true}}, {"demo.flac", {24, false}}};
    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile(c.name);
        // --seconds 1 asks for one second, which the check below expects as 48000 frames.
        const auto run = runTool({"demo-signal", file.getFullPathName(), "--seconds", "1"});
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.output;
        juce::String error;
        const auto reader = AudioReader::open(file, error);
        ASSERT_NE(reader, nullptr) << c.name << ": " << error;
        EXPECT_EQ(reader->length(), 48000) << c.name;
        EXPECT_EQ(reader->sampleFormat(), c.format) << c.name << ": " << reader->sampleFormat().describe();
    }
}

// A preset saved from settings sounds like the settings, prints them back,
// and a later --set still has the last word.
TEST_F(HostTool, PresetsCarryTheSettings)
{
    const auto in = folder.getChildFile("noise.wav");
    ASSERT_TRUE(writeAudio(in, noise(2, 24000), 48000.0).wasOk());
    const auto preset = folder.getChildFile("chop.vstpreset");
    // Ten arguments carrying five settings. They are used both to save the preset and to render
    // directly.
    const juce::StringArray settings{"--set",        "sync=off", "--set",   "rateHz=9", "--set",
                                     "shape=square", "--set",    "depth=1", "--set",    "phase=0.5"};
    auto save = juce::StringArray{"save-preset", bundle(), preset.getFullPathName()};
    save.addArray(settings);
    ASSERT_EQ(runTool(save).exitCode, 0);
    // The saved file must begin with the four characters VST3.
    EXPECT_TRUE(preset.loadFileAsString().startsWith("VST3"));

    const auto printed = runTool({"preset", preset.getFullPathName(), "--bundle", bundle()});
    ASSERT_EQ(printed.exitCode, 0) << printed.output;
    // Numbers print with two decimals. shape=square prints as 0.00, the plain step number the
    // label stands for.
    for (const char* line : {"sync = off", "rateHz = 9.00", "depth = 1.00", "shape = 0.00", "phase = 0.50"})
        EXPECT_TRUE(printed.output.contains(line)) << line << " in " << printed.output;

    const auto withSettings = folder.getChildFile("a.wav"), withPreset = folder.getChildFile("b.wav");
    ASSERT_EQ(render(in, withSettings, settings).exitCode, 0);
    // A render from the preset must be byte-identical to a render from the same settings given
    // directly.
    ASSERT_EQ(render(in, withPreset, {"--preset", preset.getFullPathName()}).exitCode, 0);
    juce::MemoryBlock first, second;
    withSettings.loadFileAsData(first);
    withPreset.loadFileAsData(second);
    EXPECT_EQ(first, second);

    const auto changed = folder.getChildFile("changed.vstpreset");
    // The --set after --preset must win: the preset saved from this render reads back depth 0.25.
    // This render overwrites b.wav.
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
    // The ternary always changes byte 8, whatever it held, so the copy differs from the saved
    // preset in exactly one byte.
    static_cast<char*>(foreign.getData())[8] = static_cast<char>(foreign[8] == '0' ? '1' : '0');
    const auto other = folder.getChildFile("other.vstpreset");
    other.replaceWithData(foreign.getData(), foreign.getSize());
    const auto refused = render(in, folder.getChildFile("never.wav"), {"--preset", other.getFullPathName()});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.output.contains("is not a preset of this plug-in")) << refused.output;

    // A settings file as a Windows editor saves it, with a byte-order mark, and
    // a value between two steps, set as the nearest with a word about it.
    const auto settingsFile = folder.getChildFile("settings.txt");
    // The text begins with the UTF-8 byte-order mark, followed by two settings lines, each ending
    // in a newline.
    const char text[] = "\xEF\xBB\xBFsync = off\nphase = 359deg\n";
    // sizeof counts the string's closing null, so subtracting one writes only the text.
    ASSERT_TRUE(settingsFile.replaceWithData(text, sizeof text - 1));
    const auto fromFile = folder.getChildFile("from-file.vstpreset");
    const auto saved = runTool(
        {"save-preset", bundle(), fromFile.getFullPathName(), "--settings", settingsFile.getFullPathName()});
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    // The tool must say which value 359deg was rounded to, yet still succeed.
    EXPECT_TRUE(saved.output.contains("phase=359deg is set as")) << saved.output;
    EXPECT_TRUE(
        runTool({"preset", fromFile.getFullPathName(), "--bundle", bundle()}).output.contains("sync = off"));
}

// The plot: its size, its axes, and the gain trace where the gain is (a
// square at 2 Hz, full depth: at the top for the first quarter second, at
// the bottom for the next).
TEST_F(HostTool, PlotShowsTheGainOverTheEnvelopes)
{
    const auto plot = folder.getChildFile("plot.png");
    const auto run = render(input, folder.getChildFile("out.wav"),
                            {"--set", "sync=off", "--set", "rateHz=2", "--set", "shape=square", "--set",
                             "depth=1", "--plot", plot.getFullPathName()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto image = juce::ImageFileFormat::loadFrom(plot);
    // The plot must be exactly 1200 by 420 pixels, since every coordinate below depends on that
    // size.
    ASSERT_EQ(image.getWidth(), 1200);
    ASSERT_EQ(image.getHeight(), 420);

    const juce::Colour gain(0xFF38B851);
    // Maps a time to a column and looks within three pixels above or below the top or bottom row.
    // For example, 0.7 s gives 64 + int(0.7 / 3 × 1064) = 64 + 248 = column 312.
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
    // A 2 Hz square repeats every 0.5 s. At 0.7, 1.2 and 2.2 s the wave is 0.2 s into a cycle, in
    // its high quarter second.
    for (float t : {0.7f, 1.2f, 2.2f})
        EXPECT_TRUE(gainNear(t, true)) << "gain 1 at " << t << " s";
    // At 0.95, 1.45 and 2.45 s the wave is 0.45 s into a cycle, in its low second quarter.
    for (float t : {0.95f, 1.45f, 2.45f})
        EXPECT_TRUE(gainNear(t, false)) << "gain 0 at " << t << " s";

    // Tick labels below the area and gain labels to its right: text, not background.
    EXPECT_GT(countNear(image, {64, 380, 1064, 20}, juce::Colour(0xFF1C1C20), 8), 0);
    EXPECT_LT(countNear(image, {64, 380, 1064, 20}, juce::Colour(0xFF1C1C20), 8), 1064 * 20);
    // The strip to the right of the area, 60 by 336 pixels, must not be background throughout.
    EXPECT_LT(countNear(image, {1136, 48, 60, 336}, juce::Colour(0xFF1C1C20), 8), 60 * 336);

    // One click in quiet noise is clipped at the edge; the scale follows the rest.
    const auto clicked = folder.getChildFile("click.wav");
    // Three seconds of noise at a tenth of full scale, with a single full-scale sample at frame
    // 1000 of channel 0.
    auto quiet = noise(2, 48000 * 3);
    quiet.applyGain(0.1f);
    quiet.setSample(0, 1000, 1.0f);
    ASSERT_TRUE(writeAudio(clicked, quiet, 48000.0).wasOk());
    ASSERT_EQ(render(clicked, folder.getChildFile("click-out.wav"),
                     {"--set", "depth=0", "--plot", plot.getFullPathName()})
                  .exitCode,
              0);
    const auto scaled = juce::ImageFileFormat::loadFrom(plot);
    // The column at x 596 is the middle of the area, at 1.5 s. More than 200 of its 320 pixels
    // must be in the checked colour.
    EXPECT_GT(countNear(scaled, {64 + 532, 56, 1, 320}, juce::Colour(0xFFFFAA00), 40), 200)
        << "the quiet noise fills the height";
}
// Renders of any length read as well as three seconds do: over an hour the
// gain still fills the band it sweeps (a column's middle was a flat line),
// and no tick label runs into the next.
TEST_F(HostTool, ALongRenderIsPlottedAsReadablyAsAShortOne)
{
    const auto in = folder.getChildFile("hour.wav");
    // One channel at 1000 Hz for 3600 × 1000 frames, which is one hour.
    ASSERT_TRUE(writeAudio(in, noise(1, 1000 * 3600), 1000.0, {16, false}).wasOk());
    const auto plot = folder.getChildFile("plot.png");
    const auto run = render(in, folder.getChildFile("out.wav"),
                            {"--set", "sync=off", "--set", "rateHz=5", "--set", "shape=square", "--set",
                             "depth=1", "--block", "4096", "--plot", plot.getFullPathName()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto image = juce::ImageFileFormat::loadFrom(plot);
    ASSERT_EQ(image.getWidth(), 1200);
    // The colours are the same values the short plot test used, here with the background named.
    const juce::Colour gain(0xFF38B851), background(0xFF1C1C20);
    // The plot area spans y 56 (gain 1) to 376 (gain 0); the glide keeps the gain a hair inside both.
    int full = 0;
    // Twenty columns, from x 100 to 1050 in steps of 50. Each is sampled near the top (60), at the
    // middle (216) and near the bottom (372).
    for (int x = 100; x < 1100; x += 50)
        full += near(image.getPixelAt(x, 60), gain, 40) && near(image.getPixelAt(x, 216), gain, 40) &&
                near(image.getPixelAt(x, 372), gain, 40);
    // Every sampled column must show the gain colour at all three heights.
    EXPECT_EQ(full, 20) << "the gain sweeps from 0 to 1 in every stretch";

    // Below the plot: labels, a gap of a few pixels at most between the characters of one and
    // a wider one between two, each no wider than a label's box.
    std::vector<int> widths;
    // x runs one past the last column so the final label gets measured. last starts far left, so
    // the first text column always opens a new label.
    for (int x = 0, start = -1, last = -100; x <= 1200; ++x)
    {
        bool text = false;
        // Rows 382 to 397 are scanned, and a pixel counts as text when it is not within 16 of the
        // background colour.
        for (int y = 382; y < 398 && x < 1200 && !text; ++y)
            text = !near(image.getPixelAt(x, y), background, 16);
        // A gap of more than 8 pixels since the last text column ends one label and starts the
        // next.
        if (text && x - last > 8)
        {
            if (start >= 0)
                widths.push_back(last - start + 1);
            start = x;
        }
        if (text)
            last = x;
        if (x == 1200 && start >= 0)
            widths.push_back(last - start + 1);
    }
    // Between 5 and 13 labels must be found.
    EXPECT_GE(widths.size(), 5u);
    EXPECT_LE(widths.size(), 13u);
    // No measured label may be wider than 80 pixels.
    for (const auto width : widths)
        EXPECT_LE(width, 80) << "a label ran into the next";
}

// Calls timeTicks directly. Under a minute, labels are in seconds. From 90 s they use minutes and
// seconds, and beyond an hour they also show hours.
TEST(PlotTimeAxis, TicksStayApartAndSpeakInMinutesBeyondOne)
{
    const struct
    {
        double seconds;
        std::vector<const char*> firstLabels;
    } cases[]{
        {3.0, {"0.00 s", "0.25 s", "0.50 s"}},
        {59.0, {"0 s", "5 s", "10 s"}},
        {90.0, {"0:00", "0:10", "0:20"}},
        {24.0 * 60.0, {"0:00", "2:00", "4:00"}},
        {3600.0, {"0:00", "5:00", "10:00"}},
        {2.0 * 3600.0 + 300.0, {"0:00", "15:00", "30:00", "45:00", "1:00:00"}},
        {30.0 * 3600.0, {"0:00", "3:00:00", "6:00:00"}},
    };
    for (const auto& c : cases)
    {
        const auto ticks = timeTicks(c.seconds);
        // A length must give at least two ticks, and at most thirteen.
        EXPECT_GE(ticks.size(), 2u) << c.seconds;
        EXPECT_LE(ticks.size(), 13u) << c.seconds << " s: the labels would run into one another";
        // Only as many labels as both the case and the result hold are compared.
        for (size_t i = 0; i < c.firstLabels.size() && i < ticks.size(); ++i)
            EXPECT_EQ(ticks[i].label, c.firstLabels[i]) << c.seconds << " s, tick " << i;
        // No tick may fall after the end of the render.
        EXPECT_LE(ticks.back().seconds, c.seconds) << c.seconds;
    }
}

// Every factory preset sounds as its readable settings say.
TEST_F(HostTool, FactoryPresetsHoldTheirReadableSettings)
{
    const auto in = folder.getChildFile("noise.wav");
    ASSERT_TRUE(writeAudio(in, noise(2, 24000), 48000.0).wasOk());
    // The settings files are read from the folder the LUMIVEX_PRESET_SETTINGS macro names, and
    // only those ending in .settings.
    const auto settingsFiles =
        juce::File(LUMIVEX_PRESET_SETTINGS).findChildFiles(juce::File::findFiles, false, "*.settings");
    // At least eight settings files must be found.
    EXPECT_GE(settingsFiles.size(), 8);
    for (const auto& settings : settingsFiles)
    {
        // Both renders get the same tempo and transport, so synced rates match between them.
        juce::StringArray set{"--bpm", "120", "--playing"}, lines;
        settings.readLines(lines);
        // Text after # is dropped, blank lines are skipped, and spaces are removed, so "depth = 1"
        // becomes the argument depth=1.
        for (const auto& line : lines)
            if (const auto setting = line.upToFirstOccurrenceOf("#", false, false).trim();
                setting.isNotEmpty())
                set.addArray({"--set", setting.removeCharacters(" ")});
        // The matching preset has the settings file's base name with a .vstpreset extension.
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
        // The render from the settings file and the render from the preset must be byte-identical.
        EXPECT_EQ(first, second) << settings.getFileName();
    }
}
} // namespace
