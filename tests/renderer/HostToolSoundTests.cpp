// What the command-line host puts in its files: the nearest integer step,
// every channel modulated, a bypassed preset's settings applied, the real
// length of a compressed input, and the metadata users keep in their files.

#include "HostToolFixture.h"

#include <gtest/gtest.h>

#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <cstring>
#include <sndfile.h>

namespace
{
// Integer samples as the file holds them, read back through libsndfile.
std::vector<int> integersOf(const juce::File& file, int bits)
{
    // sf_open fills info with the frame and channel counts read below; it starts zeroed because
    // libsndfile expects a zero format field when a file is opened for reading.
    SF_INFO info{};
    auto* sound = sf_open(file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    // A file libsndfile cannot open gives an empty vector, which the size assertion of the caller
    // then reports.
    if (sound == nullptr)
        return {};
    std::vector<int> samples(static_cast<size_t>(info.frames * info.channels));
    // Frames come back interleaved, each sample scaled so that the file's full scale fills a
    // 32-bit int.
    sf_readf_int(sound, samples.data(), info.frames);
    sf_close(sound);
    // libsndfile left-justifies integer samples, so shifting right by 32 - bits recovers the step
    // as the file holds it, keeping its sign: a 16-bit step of 0x1234 is read as 0x12340000 and
    // shifted by 16 back to 0x1234.
    for (auto& sample : samples)
        sample >>= 32 - bits;
    return samples;
}

// Each integer output must equal the input scaled, clipped and rounded to the nearest step; dither
// appears only with --dither, and then gives the same bytes every time.
TEST_F(HostTool, IntegerSamplesAreTheNearestStepAndDitherIsOnlyAsked)
{
    const auto in = folder.getChildFile("float.wav");
    auto signal = noise(2, 9600);
    signal.setSample(0, 0, 1.0f); // beyond the largest step: clipped, never wrapped
    // At 16 bits, +1.0 scales to 32768, one past the top step 32767, so it clips; -1.0 scales to
    // -32768, the lowest step, and fits. That leaves exactly the one sample the message checked
    // below counts as beyond full scale.
    signal.setSample(1, 0, -1.0f);
    ASSERT_TRUE(writeAudio(in, signal, 48000.0, {32, true}).wasOk());
    const struct
    {
        const char* name;
        const char* bits;
        // The bit depth of each case, used both to undo the left-justification in integersOf and
        // to size the scale.
        int steps;
    } cases[]{{"wav16.wav", "16", 16},   {"wav24.wav", "24", 24},   {"wav8.wav", "8", 8},
              {"aiff16.aiff", "16", 16}, {"flac16.flac", "16", 16}, {"flac24.flac", "24", 24}};
    for (const auto& c : cases)
    {
        const auto out = folder.getChildFile(c.name);
        // The expected values below are computed from the input alone, so this check holds only
        // while depth=0 leaves the audio as it was.
        const auto run = render(in, out, {"--set", "depth=0", "--bits", c.bits});
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.output;
        EXPECT_TRUE(run.output.contains("1 samples of " + out.getFullPathName() + " were beyond full scale"))
            << c.name << ": " << run.output;
        const auto written = integersOf(out, c.steps);
        ASSERT_EQ(written.size(), 2u * 9600u) << c.name;
        // Scale is 2^(steps-1): 32768 at 16 bits, 8388608 at 24, 128 at 8.
        const double scale = std::ldexp(1.0, c.steps - 1);
        int wrong = 0;
        for (int i = 0; i < 9600; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                // The value is clamped to [-scale, scale-1] before rounding, so frame 0's +1.0 at
                // 8 bits is expected as 127, not 128.
                const auto expected = static_cast<int>(std::nearbyint(
                    std::clamp(static_cast<double>(signal.getSample(ch, i)) * scale, -scale, scale - 1.0)));
                // Samples are interleaved, so frame i of channel ch sits at i * 2 + ch.
                wrong += written[static_cast<size_t>(i * 2 + ch)] != expected;
            }
        EXPECT_EQ(wrong, 0) << c.name << ": samples that are not the nearest step";
    }

    // Dither: within a step and a half of the exact value, unbiased, and the same every time.
    const auto first = folder.getChildFile("dither-a.wav"), second = folder.getChildFile("dither-b.wav");
    // The same command is rendered twice, so that equal bytes show the dither is the same on every
    // run.
    for (const auto& out : {first, second})
        ASSERT_EQ(render(in, out, {"--set", "depth=0", "--bits", "16", "--dither"}).exitCode, 0);
    EXPECT_EQ(bytesOf(first), bytesOf(second));
    const auto dithered = integersOf(first, 16);
    double sum = 0.0, worst = 0.0;
    // Frame 0 is skipped: its +1.0 is clipped, so its error would measure the clip and not the
    // dither. Only channel 0 is checked.
    for (int i = 1; i < 9600; ++i)
    {
        // The error is in 16-bit steps, with 32768 as the scale.
        const double error = dithered[static_cast<size_t>(i * 2)] - signal.getSample(0, i) * 32768.0;
        sum += error;
        worst = std::max(worst, std::abs(error));
    }
    EXPECT_LT(worst, 1.5);
    // The mean error over the 9599 checked frames must stay within 0.05 of a step.
    EXPECT_LT(std::abs(sum / 9599.0), 0.05) << "dither adds no offset";
    // The undithered 16-bit file from the loop above must differ, so the dither really changed
    // samples.
    EXPECT_NE(dithered, integersOf(folder.getChildFile("wav16.wav"), 16));
    // A float output has no steps to dither. Only the message is checked here, not the exit code.
    const auto floating = render(in, folder.getChildFile("float-out.wav"), {"--dither"});
    EXPECT_TRUE(floating.output.contains("--dither does nothing to")) << floating.output;
}

// Channels 1-2, 3-4 ... each a stereo pair as a stereo file would be; a last odd one as a mono file.
TEST_F(HostTool, EveryChannelIsModulatedInStereoPairs)
{
    const auto in = folder.getChildFile("five.wav"), out = folder.getChildFile("five-out.wav");
    juce::AudioBuffer<float> constant(5, 48000);
    for (int c = 0; c < 5; ++c)
        juce::FloatVectorOperations::fill(constant.getWritePointer(c), 0.5f, 48000);
    ASSERT_TRUE(writeAudio(in, constant, 48000.0).wasOk());
    const auto run = render(
        in, out, {"--set", "sync=off", "--set", "depth=1", "--set", "shape=square", "--set", "phase=0.5"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto rendered = read(out);
    ASSERT_EQ(rendered.getNumChannels(), 5);
    // Channels 3 and 4 are compared with 1 and 2 at every 97th frame; equal samples show the
    // second pair was modulated exactly as the first.
    for (int c = 2; c < 4; ++c)
        for (int i = 0; i < 48000; i += 97)
            ASSERT_EQ(rendered.getSample(c, i), rendered.getSample(c - 2, i))
                << "channel " << c + 1 << ", frame " << i;
    // Starting from a constant 0.5, a minimum below 0.05 shows the fifth channel was modulated and
    // not passed through.
    EXPECT_LT(rendered.findMinMax(4, 0, 48000).getStart(), 0.05f) << "the fifth channel dips too";
    for (int i = 0; i < 48000; i += 97)
        ASSERT_EQ(rendered.getSample(4, i), rendered.getSample(0, i))
            << "the fifth channel is a mono left lane";
}

// The framework's trailer as the VST3 wrapper writes it, saying the instance was bypassed.
juce::MemoryBlock bypassedTrailer()
{
    // Layout: an 8-byte zero, the serialised tree, an 8-byte count of the tree's bytes, then the
    // marker name last.
    juce::MemoryOutputStream out;
    out.writeInt64(0);
    juce::ValueTree privateData("JUCEPrivateData");
    privateData.setProperty("Bypass", true, nullptr);
    privateData.writeToStream(out);
    // Subtracting the leading 8-byte placeholder leaves the size of the tree alone.
    out.writeInt64(static_cast<juce::int64>(out.getDataSize() - sizeof(juce::int64)));
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}

TEST_F(HostTool, APresetSavedBypassedIsRenderedWithItsSettings)
{
    const auto factory =
        bytesOf(juce::File(LUMIVEX_FACTORY_PRESETS).getChildFile("Eighth-Note Chop.vstpreset"));
    // Depth 1 is set, so that the render below shows whether the preset's settings were applied
    // despite the bypass flag.
    const auto document = parametersDocument({{"depth", "1.0"}, {"phase", "0.0"}, {"rateHz", "5.0"}});
    const auto preset = folder.getChildFile("bypassed.vstpreset");
    const auto bytes = presetHolding(factory, document, bypassedTrailer());
    writeBytes(preset, bytes.getData(), bytes.getSize());

    // The preset command must report the stored bypass flag instead of hiding it.
    const auto printed = runTool({"preset", preset.getFullPathName(), "--bundle", bundle()});
    ASSERT_EQ(printed.exitCode, 0) << printed.output;
    EXPECT_TRUE(printed.output.contains("bypass = on (saved from a bypassed instance")) << printed.output;

    const auto out = folder.getChildFile("out.wav");
    auto run = render(input, out, {"--preset", preset.getFullPathName()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("was saved from a bypassed instance; the render applies its settings"))
        << run.output;
    // Depth 1 pulls channel 0 down near zero; a bypassed render would keep the input's level.
    EXPECT_LT(read(out).findMinMax(0, 0, read(out).getNumSamples()).getStart(), 0.05f)
        << "depth 1 was applied";

    // bypass=off alongside the preset is accepted.
    run = render(input, out, {"--preset", preset.getFullPathName(), "--set", "bypass=off"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // bypass=on is refused with exit code 1, with or without a preset.
    run = render(input, folder.getChildFile("never.wav"), {"--set", "bypass=on"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(run.output.contains("a render always applies the settings, so bypass takes only off"))
        << run.output;
}

// Each encoding written here with libsndfile's own encoder.
juce::File encoded(const juce::File& folder, const char* name, int format, int frames)
{
    const auto file = folder.getChildFile(name);
    std::vector<double> samples(static_cast<size_t>(frames));
    // A mono sine of amplitude 0.5 at 0.01 radians a sample, so every encoder has nonzero audio to
    // work on.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5 * std::sin(0.01 * static_cast<double>(i));
    // An empty File marks failure; the caller asserts against it and prints libsndfile's last
    // error.
    if (!writeWithLibsndfile(file, format, 1, 48000, samples))
        return {};
    // libsndfile counts a compressed file's last block whole; other encoders write the real length.
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    // Only a file that holds a fact chunk is patched. Its frame count sits 8 bytes past the chunk
    // id, after the 4-byte id and the 4-byte size, and is stored little-endian, hence the swap on
    // a big-endian host.
    if (const auto fact = offsetOf(bytes, "fact"); fact > 0)
    {
        const auto length = juce::ByteOrder::swapIfBigEndian(static_cast<std::uint32_t>(frames));
        bytes.copyFrom(&length, fact + 8, 4);
        file.replaceWithData(bytes.getData(), bytes.getSize());
    }
    return file;
}

// More precision than the plug-in keeps, or an encoding it does not write,
// gets a line; the output has the input's real length.
TEST_F(HostTool, InputsBeyondWhatThePluginKeepsAreNamedAndKeepTheirLength)
{
    const struct
    {
        const char* name;
        int format;
        const char* note;
    } cases[]{{"int32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, "holds 32-bit integer samples"},
              {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, "holds 64-bit float samples"},
              {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, "is U-Law encoded"},
              {"alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, "is A-Law encoded"},
              {"ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, "is IMA ADPCM encoded"},
              {"ms.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, "is Microsoft ADPCM encoded"},
              {"gsm.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, "is GSM 6.10 encoded"}};
    for (const auto& c : cases)
    {
        // Each case is 48000 frames, so the check below catches an output padded out to the
        // encoder's last block.
        const auto in = encoded(folder, c.name, c.format, 48000);
        ASSERT_NE(in, juce::File()) << c.name << ": " << sf_strerror(nullptr);
        const auto out = folder.getChildFile(juce::String("out-") + c.name);
        const auto run = render(in, out);
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.output;
        EXPECT_TRUE(run.output.contains(c.note)) << c.name << ": " << run.output;
        EXPECT_EQ(read(out).getNumSamples(), 48000) << c.name;
    }
}

// Metadata read back through libsndfile, so the test compares what another reader of the output
// would find.
struct Tags
{
    std::map<int, std::string> strings;
    std::string description; // broadcast info
    // Starts at 0, so a file without cue points reads as none.
    std::uint32_t cues = 0;
    std::vector<int> channelMap;
};

Tags tagsOf(const juce::File& file)
{
    Tags tags;
    SF_INFO info{};
    auto* sound = sf_open(file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (sound == nullptr)
        return tags;
    // Only string kinds the file holds are stored, so the at() calls in the test throw on a tag
    // that went missing.
    for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind)
        if (const char* text = sf_get_string(sound, kind))
            tags.strings[kind] = text;
    SF_BROADCAST_INFO broadcast{};
    if (sf_command(sound, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast) == SF_TRUE)
        tags.description = std::string(broadcast.description, strnlen(broadcast.description, 256));
    sf_command(sound, SFC_GET_CUE_COUNT, &tags.cues, sizeof tags.cues);
    // One entry per channel. channelMap stays empty unless the file holds a map.
    std::vector<int> map(static_cast<size_t>(info.channels));
    if (sf_command(sound, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) ==
        SF_TRUE)
        tags.channelMap = map;
    sf_close(sound);
    return tags;
}

TEST_F(HostTool, TheFilesMetadataTravelsWithItsAudio)
{
    const auto in = folder.getChildFile("tagged.wav");
    // A six-channel map; the output must keep this exact order.
    const std::vector<int> surround{SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_CENTER,
                                    SF_CHANNEL_MAP_LFE,  SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
    const auto tag = [&](SNDFILE* sound)
    {
        sf_set_string(sound, SF_STR_TITLE, "Take Three");
        sf_set_string(sound, SF_STR_ARTIST, "The Band");
        sf_set_string(sound, SF_STR_COMMENT, "keep this");
        SF_BROADCAST_INFO broadcast{};
        std::strcpy(broadcast.description, "scene 12");
        std::strcpy(broadcast.originator, "field recorder");
        EXPECT_EQ(sf_command(sound, SFC_SET_BROADCAST_INFO, &broadcast, sizeof broadcast), SF_TRUE);
        SF_CUES cues{};
        cues.cue_count = 2;
        for (std::uint32_t i = 0; i < 2; ++i)
        {
            auto& cue = cues.cue_points[i];
            cue.indx = static_cast<std::int32_t>(i + 1);
            // The cues land at frames 100 and 9000, both inside the 12000 frames written.
            cue.position = cue.sample_offset = 100 + 8900 * i;
            cue.fcc_chunk = 0x61746164; // "data"
            std::strcpy(cue.name, i == 0 ? "verse" : "chorus");
        }
        EXPECT_EQ(sf_command(sound, SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
        auto map = surround;
        EXPECT_EQ(sf_command(sound, SFC_SET_CHANNEL_MAP_INFO, map.data(),
                             static_cast<int>(map.size() * sizeof(int))),
                  SF_TRUE);
    };
    const auto audio = noise(6, 12000);
    // libsndfile takes frames interleaved, six samples to a frame.
    std::vector<double> interleaved(6 * 12000);
    for (int i = 0; i < 12000; ++i)
        for (int c = 0; c < 6; ++c)
            interleaved[static_cast<size_t>(i * 6 + c)] = audio.getSample(c, i);
    std::string error;
    // WAVEX with 24-bit samples, so both the extensible header and the channel map are exercised.
    ASSERT_TRUE(
        writeWithLibsndfile(in, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 6, 48000, interleaved, tag, error))
        << error;

    const auto wav = folder.getChildFile("out.wav");
    auto run = render(in, wav);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto kept = tagsOf(wav);
    EXPECT_EQ(kept.strings.at(SF_STR_TITLE), "Take Three");
    EXPECT_EQ(kept.strings.at(SF_STR_ARTIST), "The Band");
    EXPECT_EQ(kept.strings.at(SF_STR_COMMENT), "keep this");
    EXPECT_EQ(kept.description, "scene 12");
    EXPECT_EQ(kept.cues, 2u);
    EXPECT_EQ(kept.channelMap, surround);
    // After the 12-byte RIFF header and the 8-byte fmt header, bytes 20 and 21 are the
    // little-endian format tag.
    const auto bytes = bytesOf(wav);
    EXPECT_EQ(static_cast<unsigned char>(bytes[20]) | static_cast<unsigned char>(bytes[21]) << 8, 0xFFFE)
        << "an extensible format";

    // Chunks no output carries are named.
    auto extra = bytesOf(in);
    // The literal holds nul bytes, so its length of 12 must be given. The chunk follows the file's
    // existing chunks.
    extra.append("iXML\x04\x00\x00\x00<x/>", 12);
    const auto withExtra = folder.getChildFile("extra.wav");
    writeBytes(withExtra, extra.getData(), extra.getSize());
    run = render(withExtra, folder.getChildFile("extra-out.wav"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("holds chunks the renderer does not carry over: iXML")) << run.output;

    // A speaker mask libsndfile has no map for is copied as it stands, bit for bit.
    for (const std::uint32_t mask : {0x3u, 0x0u, 0x633u})
    {
        // A four-channel, 16-bit extensible WAV built by hand, so that the mask reaches the tool
        // exactly as given.
        juce::MemoryOutputStream quad;
        quad.write("RIFF", 4);
        // RIFF size: "WAVE" 4 + fmt header 8 + fmt body 40 + data header 8 + 800 data bytes.
        quad.writeInt(4 + 8 + 40 + 8 + 800);
        quad.write("WAVEfmt ", 8);
        quad.writeInt(40);
        for (const int field : {0xFFFE, 4})
            quad.writeShort(static_cast<short>(field));
        quad.writeInt(48000);
        // Byte rate: 48000 frames a second of 4 channels at 2 bytes each.
        quad.writeInt(48000 * 8);
        // Block align 8, 16 bits, 22 extension bytes, 16 valid bits.
        for (const int field : {8, 16, 22, 16})
            quad.writeShort(static_cast<short>(field));
        quad.writeInt(static_cast<int>(mask));
        quad.write("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16); // PCM
        quad.write("data", 4);
        quad.writeInt(800);
        // 800 bytes is 100 silent frames of 8 bytes each.
        quad.writeRepeatedByte(0, 800);
        const auto quadIn = folder.getChildFile("quad.wav"), quadOut = folder.getChildFile("quad-out.wav");
        writeBytes(quadIn, quad.getData(), quad.getDataSize());
        const auto quadRun = render(quadIn, quadOut);
        ASSERT_EQ(quadRun.exitCode, 0) << quadRun.output;
        // An unmapped mask must be carried over quietly, without a line about the layout.
        EXPECT_FALSE(quadRun.output.contains("channel layout")) << quadRun.output;
        const auto written = bytesOf(quadOut);
        const auto fmt = offsetOf(written, "fmt ");
        ASSERT_GT(fmt, 0);
        std::uint32_t copied = 0;
        // The mask sits 20 bytes into the fmt body (tag, channels, rate, byte rate, align, bits,
        // extension size, valid bits) and 8 past the chunk id and size.
        std::memcpy(&copied, written.begin() + fmt + 8 + 20, 4);
        EXPECT_EQ(copied, mask);
    }

    // FLAC keeps the title, and the tool names the WAV-only metadata it has to drop.
    const auto flac = folder.getChildFile("out.flac");
    run = render(in, flac);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(tagsOf(flac).strings.at(SF_STR_TITLE), "Take Three");
    EXPECT_TRUE(run.output.contains("has no place for the input's broadcast info, cue points")) << run.output;
}
// Lyrics and notes run long. libsndfile drops every tag of a WAV that holds
// one of 2,046 bytes or more, refuses an AIFF with a text chunk of 8,190
// bytes or more, and writes an AIFF of garbage (or a WAV without its text)
// when the text passes about 51 kB. The renderer reads the tags itself,
// writes what fits, and names the rest.
TEST_F(HostTool, LongTextTagsTravelWithTheAudioOrAreNamed)
{
    // Repeats the phrase and cuts it to exactly the given length, so lengths can be compared byte
    // for byte.
    const auto lyrics = [](size_t bytes)
    {
        std::string text;
        while (text.size() < bytes)
            text += "la la la, the long line of a song that goes on. ";
        return text.substr(0, bytes);
    };
    // The tags as the renderer's own reader finds them.
    const auto stringsOf = [](const juce::File& file)
    {
        std::map<int, std::string> strings;
        juce::String error;
        // A file the renderer's reader cannot open gives an empty map.
        if (const auto reader = AudioReader::open(file, error))
            for (const auto& [kind, text] : reader->metadata().strings)
                strings[kind] = text;
        return strings;
    };
    const auto tagged = [&](const char* name, int format, size_t commentBytes)
    {
        const auto file = folder.getChildFile(name);
        const auto tag = [&](SNDFILE* sound)
        {
            sf_set_string(sound, SF_STR_TITLE, "Take Three");
            sf_set_string(sound, SF_STR_COMMENT, lyrics(commentBytes).c_str());
            sf_set_string(sound, SF_STR_DATE, "2026-12-14");
        };
        std::string error;
        // 4800 samples at 0.25, written with the case's comment length.
        EXPECT_TRUE(writeWithLibsndfile(file, format, 1, 48000, std::vector<double>(4800, 0.25), tag, error))
            << name << ": " << error;
        return file;
    };
    const struct
    {
        const char* input;
        int format;
        size_t commentBytes;
        const char* output;
        bool keepsComment, keepsDate;
        // A null note means the run must print no line about tags being left out.
        const char* note;
    } cases[]{
        {"lyrics.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3000, "out.wav", true, true, nullptr},
        {"lyrics.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3000, "out.flac", true, true, nullptr},
        {"lyrics.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3000, "out.aiff", true, false,
         "has no place for the input's date"},
        // libsndfile writes no date into an AIFF: this input holds none.
        {"notes.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 10000, "out.wav", true, false, nullptr},
        {"book.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 40000, "out.flac", true, true, nullptr},
        {"book.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 40000, "out.wav", false, true,
         "comment of 40000 bytes (WAV headers hold 30000 bytes of text)"},
        {"tome.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 60000, "out.aiff", false, false,
         "comment of 60000 bytes (AIFF headers hold 30000 bytes of text)"},
    };
    for (const auto& c : cases)
    {
        const auto what = juce::String(c.input) + " -> " + c.output;
        const auto in = tagged(c.input, c.format, c.commentBytes), out = folder.getChildFile(c.output);
        const auto run = render(in, out);
        ASSERT_EQ(run.exitCode, 0) << what << ": " << run.output;
        EXPECT_EQ(read(out).getNumSamples(), 4800) << what << ": the output is whole";
        auto kept = stringsOf(out);
        EXPECT_EQ(kept[SF_STR_TITLE], "Take Three") << what;
        // operator[] gives an empty string for a missing tag, so a dropped comment compares equal
        // to "".
        EXPECT_TRUE(kept[SF_STR_COMMENT] == (c.keepsComment ? lyrics(c.commentBytes) : ""))
            << what << ": a comment of " << kept[SF_STR_COMMENT].size() << " bytes";
        EXPECT_EQ(kept[SF_STR_DATE], c.keepsDate ? "2026-12-14" : "") << what;
        // The "left out" line must appear exactly in the cases that give a note, and in no other.
        EXPECT_EQ(run.output.contains("so they are left out"), c.note != nullptr)
            << what << ": " << run.output;
        if (c.note != nullptr)
        {
            EXPECT_TRUE(run.output.contains(c.note)) << what << ": " << run.output;
        }
    }
}
} // namespace
