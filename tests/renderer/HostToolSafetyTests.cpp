// What the command-line host promises about a user's files, tried with the
// mistakes and faults users meet: a symlinked folder, two files of one name,
// a damaged download, a full disk, a preset that lies.

#include "HostToolFixture.h"
#include "PresetFile.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Tests in which the tool must turn a command down. expectRefusal checks the exit code, the
// message and that the refusal printed a single line. It also checks that the whole test folder is
// left exactly as it was.
class HostToolSafety : public HostTool
{
protected:
    // The snapshot of folder is taken before the run. Any file the refused command wrote, removed
    // or altered then shows up as a difference. what labels every failure so that a loop of cases
    // can be told apart.
    void expectRefusal(const juce::StringArray& args, const juce::String& message, const juce::String& what)
    {
        const auto before = contentsOf(folder);
        const auto run = runTool(args);
        EXPECT_EQ(run.exitCode, 1) << what << ": " << run.output;
        EXPECT_TRUE(run.output.contains(message)) << what << ": " << run.output;
        // Trimming drops the trailing newline first. Any '\n' still left means the tool printed
        // more than one line.
        EXPECT_EQ(run.output.trim().indexOfChar('\n'), -1) << what << ", one line: " << run.output;
        EXPECT_TRUE(contentsOf(folder) == before) << what << ": something was written or changed";
    }
};

// Each case makes an output, or a saved preset, the very file that is also an input. The route
// differs each time: a symlinked folder, a hard link, /proc/self/root, a later input of the same
// batch, or a symlinked preset.
TEST_F(HostToolSafety, AnOutputThatIsAnInputUnderAnyNameIsRefusedBeforeAnythingIsWritten)
{
    // real holds the input a.wav. link is a symbolic link to the real folder, so link/a.wav names
    // the same file by another path.
    const auto real = folder.getChildFile("real"), link = folder.getChildFile("link");
    real.createDirectory();
    ASSERT_TRUE(input.copyFileTo(real.getChildFile("a.wav")));
    ASSERT_TRUE(real.createSymbolicLink(link, true));
    // A hard link gives a.wav a second name, hard.wav, with no link to follow. Only comparing the
    // files themselves, not their paths, shows that the two names are one file.
    ASSERT_EQ(::link(real.getChildFile("a.wav").getFullPathName().toRawUTF8(),
                     real.getChildFile("hard.wav").getFullPathName().toRawUTF8()),
              0);
    // Two inputs named song.wav, of 4800 and 14400 frames. With --out-dir od, rendering x/song.wav
    // would write od/song.wav, which is the second input of the same batch.
    for (const char* path : {"x/song.wav", "od/song.wav"})
        ASSERT_TRUE(
            folder.getChildFile(path).getParentDirectory().createDirectory() &&
            writeAudio(folder.getChildFile(path), noise(2, 4800 + (path[0] == 'x' ? 0 : 9600)), 48000.0)
                .wasOk());
    // A copy of a factory preset, plus a symbolic link same.vstpreset pointing to it.
    // --save-preset same.vstpreset would therefore write over the file given to --preset.
    const auto preset = folder.getChildFile("p.vstpreset");
    ASSERT_TRUE(juce::File(LUMIVEX_FACTORY_PRESETS).getChildFile("Vintage Amp.vstpreset").copyFileTo(preset));
    ASSERT_TRUE(preset.createSymbolicLink(folder.getChildFile("same.vstpreset"), true));

    const auto at = [&](const char* path) { return folder.getChildFile(path).getFullPathName(); };
    // On Linux, /proc/self/root is the process's view of the root directory, so prefixing a full
    // path with it still names the same file. Every case must fail with one message and touch
    // nothing.
    const struct
    {
        const char* what;
        juce::StringArray args;
    } cases[]{
        {"through a symlinked folder", {"render", bundle(), at("real/a.wav"), at("link/a.wav")}},
        {"through a hard link", {"render", bundle(), at("real/a.wav"), at("real/hard.wav")}},
        {"through /proc/self/root",
         {"render", bundle(), at("real/a.wav"), "/proc/self/root" + at("real/a.wav")}},
        {"a batch through a symlinked folder",
         {"render", bundle(), at("link/a.wav"), "--out-dir", at("real")}},
        {"a batch whose folder holds a later input",
         {"render", bundle(), at("x/song.wav"), at("od/song.wav"), "--out-dir", at("od")}},
        {"a saved preset over the preset read",
         {"render", bundle(), input.getFullPathName(), at("out.wav"), "--preset", at("p.vstpreset"),
          "--save-preset", at("same.vstpreset")}},
    };
    for (const auto& c : cases)
        expectRefusal(c.args, "is the input file", c.what);
}

TEST_F(HostToolSafety, InputsThatWouldLandOnOneOutputAreRefusedNamingBoth)
{
    // Two song.wav files in different folders, and tune.wav beside tune.flac. Once --format wav
    // gives both tune outputs the .wav extension, their output names coincide as well.
    for (const char* path : {"x/song.wav", "y/song.wav", "tune.wav", "tune.flac"})
        ASSERT_TRUE(folder.getChildFile(path).getParentDirectory().createDirectory() &&
                    writeAudio(folder.getChildFile(path), noise(2, 4800), 48000.0, {16, false}).wasOk());
    const auto out = folder.getChildFile("out");
    out.createDirectory();
    const auto at = [&](const char* path) { return folder.getChildFile(path).getFullPathName(); };
    // first and second are pieces of the two input paths. The refusal must mention both, so the
    // user sees which inputs collide.
    const struct
    {
        juce::StringArray args;
        const char *first, *second;
    } cases[]{
        {{"render", bundle(), at("x/song.wav"), at("y/song.wav"), "--out-dir", out.getFullPathName()},
         "x/song.wav",
         "y/song.wav"},
        {{"render", bundle(), at("tune.wav"), at("tune.flac"), "--out-dir", out.getFullPathName(), "--format",
          "wav"},
         "tune.wav",
         "tune.flac"},
    };
    for (const auto& c : cases)
    {
        const auto run = runTool(c.args);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        // Only the output folder's path is matched here; the colliding file name follows it in the
        // message.
        EXPECT_TRUE(run.output.contains("would both be written to " + out.getChildFile("").getFullPathName()))
            << run.output;
        EXPECT_TRUE(run.output.contains(c.first) && run.output.contains(c.second)) << run.output;
        // The collision is caught before any rendering, so not even the first input's output may
        // exist.
        EXPECT_TRUE(namesIn(out).isEmpty()) << namesIn(out).joinIntoString(", ");
    }
}

// Each damaged or hostile input made here, with what the user is told.
TEST_F(HostToolSafety, DamagedAndHostileInputsAreRefusedAndLeaveNoOutput)
{
    const auto scratch = folder.getChildFile("made");
    scratch.createDirectory();
    // make writes 48000 frames of noise, one second at 48 kHz, in the given format. It returns the
    // file's bytes, from which the damaged variants below are cut or patched in memory.
    const auto make = [&](const char* name, SampleFormat format, int channels)
    {
        const auto file = scratch.getChildFile(name);
        EXPECT_TRUE(writeAudio(file, noise(channels, 48000), 48000.0, format).wasOk()) << name;
        return bytesOf(file);
    };
    // Each is 16-bit stereo. The WAV is a 44-byte header followed by 192000 bytes of samples
    // (48000 frames × 2 channels × 2 bytes); the byte offsets below rely on that layout.
    const auto wav = make("whole.wav", {16, false}, 2), aiff = make("whole.aiff", {16, false}, 2),
               flac = make("whole.flac", {16, false}, 2);
    // libsndfile writes the Ogg Vorbis file. The 96000 mono noise samples go in as the interleaved
    // samples of 2 channels, which gives 48000 stereo frames.
    const auto ogg = [&]
    {
        const auto file = scratch.getChildFile("whole.ogg");
        const auto audio = noise(1, 96000);
        EXPECT_TRUE(writeWithLibsndfile(file, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 48000,
                                        {audio.getReadPointer(0), audio.getReadPointer(0) + 96000}));
        return bytesOf(file);
    }();
    // cut keeps only the first bytes of a file, as an interrupted copy or download would.
    const auto cut = [](const juce::MemoryBlock& whole, size_t bytes)
    { return juce::MemoryBlock(whole.getData(), bytes); };
    // flipped XORs count bytes with 0x55, one every seventh byte starting at from. This damages a
    // stretch of the file without changing its length.
    const auto flipped = [](juce::MemoryBlock bytes, size_t from, int count)
    {
        for (int i = 0; i < count; ++i)
            bytes[from + static_cast<size_t>(i) * 7] ^= 0x55;
        return bytes;
    };
    // 4044 bytes are the header plus 1000 frames. Byte 40 of a canonical WAV header holds the data
    // chunk's size. Set to 0xFFFFFFFF, it promises 4294967295 / 4 = 1073741823 frames, the figure
    // the message expects.
    auto lying = cut(wav, 4044);
    const std::uint32_t everything = 0xFFFFFFFFu;
    lying.copyFrom(&everything, 40, 4);
    auto flippedChannels = wav;
    // Bytes 22–23 hold the little-endian channel count. Setting the high byte to 0x80 turns 2 into
    // 0x8002, which is 32770 channels.
    flippedChannels[23] = static_cast<char>(0x80);
    // STREAMINFO's 36-bit sample count, all ones: 2^36 - 1 frames in 40 KB or so.
    auto boastful = flac;
    // Only the low four bits of byte 21 belong to the count; the upper bits, which belong to the
    // fields before it, are kept.
    boastful[21] = static_cast<char>(boastful[21] | 0x0F);
    for (size_t i = 22; i < 26; ++i)
        boastful[i] = static_cast<char>(0xFF);
    // A file of one kind whose one sample at frame, channel is the value given.
    const auto holding = [&](int format, int frame, int channel, double value)
    {
        const auto file = scratch.getChildFile("holding");
        // 2000 stereo frames, all at 0.25. The index frame * 2 + channel places the value in
        // interleaved order and counts channels from 0. The tool counts from 1, so (1000, 1) is
        // reported as frame 1000 of channel 2.
        std::vector<double> samples(2 * 2000, 0.25);
        samples[static_cast<size_t>(frame * 2 + channel)] = value;
        EXPECT_TRUE(writeWithLibsndfile(file, format, 2, 48000, samples));
        return bytesOf(file);
    };
    // number overwrites the four bytes at offset at with value and returns the patched copy. The
    // caller's bytes stay unchanged, since they are taken by value.
    const auto number = [](juce::MemoryBlock bytes, size_t at, std::uint32_t value)
    {
        bytes.copyFrom(&value, static_cast<int>(at), 4);
        return bytes;
    };
    // afterData lowers the data chunk's size field at byte 40 but leaves every sample in place.
    // The bytes past the claimed size are therefore audio, not a chunk. 0 claims no audio at all;
    // 4000 claims only the first 1000 frames.
    const auto afterData = [&](const juce::MemoryBlock& whole, std::uint32_t claimed)
    { return number(whole, 40, claimed); };
    // This is the header and the first 1000 frames. Then bytes 36–43, the "data" id and a size
    // field still reading 192000, are appended with 4000 bytes of samples as a second chunk. The
    // first chunk's size becomes 4000, so it ends exactly where the second begins.
    const auto withTwoDataChunks = [&]
    {
        auto bytes = cut(wav, 4044);
        bytes.append(wav.begin() + 36, 8 + 4000);
        return number(bytes, 40, 4000);
    }();
    // A chunk before the audio that claims four gigabytes, which libsndfile walked for minutes.
    const auto boastfulList = [&]
    {
        // The first 36 bytes are the RIFF header and the fmt chunk, and the LIST chunk goes
        // between them and the data chunk. After the LIST's 8-byte header follow INFO (4 bytes),
        // the data chunk's header (8) and 192000 bytes of samples: the 192012 the message expects.
        juce::MemoryBlock bytes(wav.getData(), 36);
        bytes.append("LIST\xff\xff\xff\xffINFO", 12);
        bytes.append(wav.begin() + 36, wav.getSize() - 36);
        return bytes;
    }();
    // An entry of a LIST that claims more than the list holds, which libsndfile's count went round on.
    const auto lyingListEntry = [&]
    {
        // The LIST claims 14 bytes: INFO, INAM, the entry's 4-byte size, then T and the zero byte
        // appended next. The list is thus consistent with itself, while its one entry claims
        // 4294967267 bytes and only those 2 follow.
        juce::MemoryBlock bytes(wav.getData(), 36);
        bytes.append("LIST\x0e\0\0\0INFOINAM\xe3\xff\xff\xffT", 21);
        bytes.append("", 1);
        bytes.append(wav.begin() + 36, wav.getSize() - 36);
        return bytes;
    }();
    // An RF64 file of 2000 16-bit stereo frames, 8000 bytes of samples. In ds64, the 8-byte data
    // size follows the chunk's id, its size and the 8-byte RIFF size, at ds64 + 16. Writing 4000
    // there claims half the audio.
    const auto rf64 = holding(SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 0, 0, 0.25);
    const auto ds64 = static_cast<size_t>(offsetOf(rf64, "ds64"));
    auto fewerFrames = aiff;
    // COMM's id and size take 8 bytes and its channel count 2 more, so the big-endian frame count
    // starts at comm + 10. 47900 is 100 fewer than the 48000 frames the sound data holds.
    const auto comm = static_cast<size_t>(offsetOf(aiff, "COMM"));
    const std::uint32_t fewer = juce::ByteOrder::swapIfLittleEndian(47900u); // AIFF is big-endian
    fewerFrames.copyFrom(&fewer, static_cast<int>(comm + 10), 4);
    // empty writes a well-formed header with zero frames and no audio.
    const auto empty = [&](const char* name)
    {
        const auto file = scratch.getChildFile(name);
        EXPECT_TRUE(writeAudio(file, juce::AudioBuffer<float>(2, 0), 48000.0, {16, false}).wasOk()) << name;
        return bytesOf(file);
    };

    // Each case is a file name, its bytes, and a part of the message the tool must print. For
    // example, cut.wav's 4000 bytes less the 44-byte header leave 3956 bytes, which is 989 whole
    // 4-byte frames.
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* message;
    } cases[]{
        {"cut.wav", cut(wav, 4000),
         "cut.wav is cut short: it ends at frame 989 of the 48000 its header promises"},
        {"header-only.wav", cut(wav, 44), "header-only.wav is cut short: it ends at frame 0 of the 48000"},
        {"lying-size.wav", lying, "lying-size.wav is cut short: it ends at frame 1000 of the 1073741823"},
        {"cut.aiff", cut(aiff, 5000), "cut.aiff is cut short"},
        {"cut.flac", cut(flac, flac.getSize() / 2), "cut.flac is damaged near frame"},
        {"streaminfo-only.flac", cut(flac, 42),
         "streaminfo-only.flac is cut short: it ends at frame 0 of the 48000"},
        {"bad-frame.flac", flipped(flac, flac.getSize() / 2, 20), "bad-frame.flac is damaged near frame"},
        {"boastful.flac", boastful, "boastful.flac is cut short: it ends at frame 48000 of the 68719476735"},
        {"cut.ogg", cut(ogg, ogg.getSize() / 2), "cut.ogg is cut short: its Ogg page at byte"},
        {"257.wav", wavOf(257, 100), "257.wav has 257 channels; the renderer takes 1 to 256"},
        {"3000.wav", wavOf(3000, 10), "3000.wav has 3000 channels"},
        {"flipped-channels.wav", flippedChannels, "flipped-channels.wav has 32770 channels"},
        {"text.wav", juce::MemoryBlock("just words", 10), "text.wav as audio"},
        {"nan.wav", holding(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1000, 1, std::nan("")),
         "nan.wav holds a sample that is not a number at frame 1000 of channel 2"},
        {"infinite.wav", holding(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 5, 0, HUGE_VAL),
         "infinite.wav holds an infinite sample at frame 5 of channel 1"},
        {"beyond-float.wav", holding(SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 7, 0, 1e300),
         "at frame 7 of channel 1"},
        {"crashed-recorder.wav", afterData(wav, 0),
         "bytes after the audio its header counts, and they are no chunk"},
        {"short-data-size.wav", afterData(wav, 4000), "bytes after the audio its header counts"},
        {"small-ds64.rf64", number(rf64, ds64 + 16, 4000), "bytes after the audio its header counts"},
        {"two-data-chunks.wav", withTwoDataChunks, "holds two chunks of audio data"},
        {"boastful-list.wav", boastfulList,
         "boastful-list.wav is damaged: its LIST/INFO chunk claims 4294967295 bytes, and 192012 follow"},
        {"lying-list-entry.wav", lyingListEntry,
         "lying-list-entry.wav is damaged: an entry of its LIST/INFO chunk claims 4294967267 bytes, and 2 "
         "follow"},
        {"rate-zero.wav", number(wav, 24, 0), "gives a sample rate of 0 Hz"},
        {"fewer-frames.aiff", fewerFrames, "header promises 47900 frames, but its sound data holds 48000"},
        {"flipped-bit.ogg", flipped(ogg, ogg.getSize() / 2, 1), "fails its checksum"},
        {"empty.wav", empty("empty.wav"), "empty.wav holds no audio (0 frames)"},
        {"short-streaminfo.flac",
         [&]
         {
             // Bytes 24 and 25 are the last two of the 36-bit count. For 48000, the higher bits
             // are zero, so the header now promises 100 frames while the audio runs on to 48000.
             auto shorter = flac;
             shorter[24] = 0;
             shorter[25] = 100;
             return shorter;
         }(),
         "promises 100 frames in its header, but its audio goes on past frame"},
        {"chained.ogg",
         [&]
         {
             // Two copies of one Ogg file, back to back, form a chained stream.
             auto twice = ogg;
             twice.append(ogg.getData(), ogg.getSize());
             return twice;
         }(),
         "holds Ogg streams chained one after another"},
        {"block-align.wav",
         [&]
         {
             auto odd = wav;
             // Byte 32 is the WAV block align. 3 cannot equal 2 channels × 2 bytes = 4, so the
             // header disagrees with itself.
             odd[32] = 3;
             return odd;
         }(),
         "contradicts itself"},
        {"rate-beyond.wav", number(wav, 24, 0xFFFFFFFFu), "gives a sample rate of"},
        {"empty.aiff", empty("empty.aiff"), "empty.aiff holds no audio"},
    };
    const auto out = folder.getChildFile("out");
    out.createDirectory();
    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile(c.name);
        // Each damaged file is written under its own name, because the messages quote that name.
        writeBytes(file, c.bytes.getData(), c.bytes.getSize());
        const auto run = render(file, out.getChildFile(c.name).withFileExtension("wav"));
        EXPECT_EQ(run.exitCode, 1) << c.name << ": " << run.output;
        EXPECT_TRUE(run.output.contains(c.message)) << c.name << ": " << run.output;
        // out is shared by every case, so this also catches a file left behind by an earlier case.
        EXPECT_TRUE(namesIn(out).isEmpty()) << c.name << " left " << namesIn(out).joinIntoString(", ");
    }

    // What is no file at all.
    const auto aFolder = folder.getChildFile("folder.wav"), fifo = folder.getChildFile("fifo.wav");
    // A folder and a FIFO, both named like WAV files. Neither is a regular file, so each must be
    // refused by its type.
    aFolder.createDirectory();
    ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    for (const auto& [file, message] :
         {std::pair{aFolder, "is a folder, not an audio file"},
          std::pair{fifo, "is not a regular file, so it cannot be read as audio"}})
    {
        const auto run = render(file, out.getChildFile("never.wav"));
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_TRUE(run.output.contains(message)) << run.output;
    }

    // As many channels as the renderer takes, in integers: every one comes back.
    const auto widest = folder.getChildFile("256.wav");
    // 256 channels is the top of the range the 257.wav message gives. 600 frames keep the file
    // small, and --bits 24 asks for 24-bit output.
    const auto bytes = wavOf(256, 600);
    writeBytes(widest, bytes.getData(), bytes.getSize());
    const auto rendered = out.getChildFile("256.wav");
    const auto run = render(widest, rendered, {"--bits", "24"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(read(rendered).getNumChannels(), 256);
    EXPECT_EQ(read(rendered).getNumSamples(), 600);
}

// A file-size limit stands in for a full disk: the tool sees its writes
// fail, as on a disk with no room left.
TEST_F(HostToolSafety, AFullDiskFailsTheRenderAndLeavesAnyOldOutputAsItWas)
{
    // Five seconds of 24-bit stereo at 48 kHz is 1,440,000 bytes of samples, far beyond the
    // file-size limit set below. old.flac, a short existing file, serves as one of the targets.
    const auto in = folder.getChildFile("noise.wav");
    ASSERT_TRUE(writeAudio(in, noise(2, 48000 * 5), 48000.0, {24, false}).wasOk());
    const auto old = folder.getChildFile("old.flac");
    ASSERT_TRUE(writeAudio(old, noise(1, 100), 48000.0, {16, false}).wasOk());
    const auto oldBytes = bytesOf(old);
    for (const char* name : {"full.wav", "full.aiff", "full.flac", "old.flac"})
    {
        const auto target = folder.getChildFile(name);
        // ulimit applies to the shell, and through exec to the tool that replaces it. The paths
        // are single-quoted for the shell, so none of them may contain a quote.
        const auto command = "ulimit -f 256; exec '" + hostTool() + "' render '" + bundle() + "' '" +
                             in.getFullPathName() + "' '" + target.getFullPathName() + "'";
        const auto run = runShell(command);
        EXPECT_EQ(run.exitCode, 1) << name << ": " << run.output;
        // "File too large" is the system's text for a write refused by the file-size limit; the
        // message must name the target it was writing.
        EXPECT_TRUE(run.output.contains("cannot write " + target.getFullPathName() + ": File too large"))
            << name << ": " << run.output;
        // A failed write may leave no temporary file behind. The finished names must not appear
        // either, which is checked after the loop.
        EXPECT_FALSE(holdsATemporaryFile(folder)) << name;
    }
    for (const char* name : {"full.wav", "full.aiff", "full.flac"})
        EXPECT_FALSE(folder.getChildFile(name).exists()) << name;
    // old.flac was rendered over and failed, so it must keep its exact bytes.
    EXPECT_EQ(bytesOf(old), oldBytes);
}

// Each case damages either the preset's binary layout or one value in its parameters document.
// Every case must fail the render with its own message and leave no output. The preset command is
// then tried on things that are no preset, and on the undamaged rebuild.
TEST_F(HostToolSafety, DamagedPresetsAreErrorsNeverDefaultsOrHalfOfThem)
{
    const auto good = bytesOf(juce::File(LUMIVEX_FACTORY_PRESETS).getChildFile("Eighth-Note Chop.vstpreset"));
    const auto whole = parametersDocument();
    // damaged writes the first bytes bytes of value at a position. The chunk list's offset comes
    // from byte 40 of the header. In a VST3 chunk list, "List" and a 4-byte count come first, so
    // -4 hits the count and -12 hits the first entry's 8-byte offset, just past its id.
    const auto damaged = [&](std::int64_t at, std::int64_t value, int bytes)
    {
        auto copy = good;
        std::int64_t list = 0;
        std::memcpy(&list, copy.begin() + 40, 8);
        copy.copyFrom(&value, static_cast<int>(at < 0 ? list - at : at), static_cast<size_t>(bytes));
        return copy;
    };
    std::string utf16;
    // Each byte is followed by a zero byte. This is the ASCII document as UTF-16 little-endian,
    // with no byte-order mark.
    for (const char c : whole)
        utf16 += {c, '\0'};
    // withValue swaps one piece of text in the document and rebuilds the preset around it, so each
    // case damages exactly one thing.
    const auto withValue = [&](const std::string& from, const std::string& to)
    { return presetHolding(good, replaced(whole, from, to)); };

    // Negative positions count from the chunk list's start.
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* message;
    } cases[]{
        {"negative-offset", damaged(-12, std::numeric_limits<std::int32_t>::min(), 8),
         "chunk 'Comp' lies outside the file"},
        {"list-beyond-the-end", damaged(40, 1 << 30, 8), "its chunk list lies outside the file"},
        {"countless-chunks", damaged(-4, 0x7FFFFFFF, 4), "holds more entries than the file"},
        {"cut-in-half", juce::MemoryBlock(good.getData(), good.getSize() / 2),
         "its chunk list lies outside the file"},
        {"not-a-preset", juce::MemoryBlock("RIFF and more", 13), "is not a VST3 preset"},
        {"id-damaged", withValue("id=\"depth\"", "id=\"dapth\""), "holds no value for the parameter depth"},
        {"depth-a-word", withValue("\"0.25\"", "\"abc\""),
         "holds an unreadable depth: 'abc' is not a number"},
        {"depth-nan", withValue("\"0.25\"", "\"nan\""), "holds an unreadable depth: 'nan' is not a number"},
        {"depth-empty", withValue("\"0.25\"", "\"\""), "holds an unreadable depth: '' is not a number"},
        {"depth-out-of-range", withValue("\"0.25\"", "\"7\""),
         "holds an unreadable depth: 7 is out of range"},
        {"half-a-division", withValue("\"2.0\"", "\"2.5\""), "holds an unreadable rateSync"},
        {"invalid-utf8", withValue("PARAM id=\"swing\"", "PARAM id=\"sw\xc0ng\""),
         "its settings cannot be read"},
        {"unclosed", presetHolding(good, whole.substr(0, whole.size() - 40)), "its settings cannot be read"},
        {"utf16", presetHolding(good, utf16), "its settings cannot be read"},
        {"another-root", withValue("Parameters>", "Settings>"), "its settings cannot be read"},
        // The framework's reader read past the end of the document on this one.
        {"reference-cut-at-the-end", presetHolding(good, whole.substr(0, whole.size() - 13) + "&#x"),
         "its settings cannot be read"},
    };
    // never.wav must not exist after any case: a damaged preset stops the render before any output
    // is written.
    const auto out = folder.getChildFile("never.wav");
    for (const auto& c : cases)
    {
        const auto preset = folder.getChildFile(juce::String(c.name) + ".vstpreset");
        writeBytes(preset, c.bytes.getData(), c.bytes.getSize());
        const auto run = render(input, out, {"--preset", preset.getFullPathName()});
        EXPECT_EQ(run.exitCode, 1) << c.name << ": " << run.output;
        EXPECT_TRUE(run.output.contains(c.message)) << c.name << ": " << run.output;
        EXPECT_FALSE(out.exists()) << c.name;
    }

    // A preset is read before any bundle is looked for.
    const auto garbage = folder.getChildFile("garbage.vstpreset");
    ASSERT_TRUE(garbage.replaceWithText("no preset"));
    // This runs with no --bundle at all.
    const auto unread = runTool({"preset", garbage.getFullPathName()});
    EXPECT_EQ(unread.exitCode, 1) << unread.output;
    EXPECT_TRUE(unread.output.contains("garbage.vstpreset is not a VST3 preset")) << unread.output;

    // What is no preset at all, whatever it is called.
    const auto big = folder.getChildFile("big.vstpreset");
    {
        juce::FileOutputStream stream(big);
        // This is kMostPresetBytes + 1 zero bytes, one past the cap; the message gives it as
        // 1048577.
        stream.writeRepeatedByte(0, static_cast<size_t>(kMostPresetBytes) + 1);
    }
    // /dev/zero never ends, so its message reports the file's type rather than its size.
    for (const auto& [file, message] :
         {std::pair{juce::File("/dev/zero"), "/dev/zero is not a regular file, so it cannot be a preset"},
          std::pair{big, "big.vstpreset holds 1048577 bytes, more than any preset"},
          std::pair{folder, "is a folder, not a preset"}})
    {
        const auto run = runTool({"preset", file.getFullPathName(), "--bundle", bundle()});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_TRUE(run.output.contains(message)) << run.output;
    }

    // The whole document, rebuilt the same way, reads and applies in full.
    const auto fine = folder.getChildFile("fine.vstpreset");
    // The same rebuild with the document unchanged must succeed. That shows each failure above
    // comes from its damage, not from presetHolding.
    const auto bytes = presetHolding(good, whole);
    writeBytes(fine, bytes.getData(), bytes.getSize());
    const auto printed = runTool({"preset", fine.getFullPathName(), "--bundle", bundle()});
    ASSERT_EQ(printed.exitCode, 0) << printed.output;
    // These values are read from Eighth-Note Chop's document. depth is the 0.25 the cases above
    // replace, and rateSync prints as 1/8.
    for (const char* line : {"depth = 0.25", "phase = 0.50", "rateHz = 9.00", "rateSync = 1/8", "sync = off"})
        EXPECT_TRUE(printed.output.contains(line)) << line << " in " << printed.output;
}

// Presets that declare entities, as hostile ones do: a small one whose
// entity the framework's reader would expand without end, and one under the
// size cap that names a 400 kB entity 150,000 times (60 GB expanded). Every
// command that reads a preset refuses both unread, writing nothing.
TEST_F(HostToolSafety, PresetsThatDeclareADocumentTypeAreRefusedUnreadByEveryCommand)
{
    const auto good = bytesOf(juce::File(LUMIVEX_FACTORY_PRESETS).getChildFile("Eighth-Note Chop.vstpreset"));
    // withEntity puts a declaration between the XML declaration and the root element, and sets
    // depth to text that refers to the entity.
    const auto withEntity = [&](const std::string& declaration, const std::string& depth)
    {
        return presetHolding(
            good, replaced(parametersDocument({{"depth", depth}}), "?> ", "?>" + declaration + " "));
    };
    // Three bytes each, 450000 bytes of references in all. Together with the 400000-byte entity,
    // that keeps the file under the size cap asserted in the loop.
    std::string references;
    for (int i = 0; i < 150000; ++i)
        references += "&x;";
    // The same growing entity in the chunks handed on to the plug-in unread: its
    // controller's state and the meta information.
    const auto withChunk = [&](const char* id)
    {
        // The bomb is a whole XML document with its own DOCTYPE. It is stored as a chunk of its
        // own, outside the parameters document.
        const std::string bomb = R"(<?xml version="1.0"?><!DOCTYPE a [<!ENTITY x "ab;c&d">]><a>&x;</a>)";
        // Everything before the old chunk list is kept, and the bomb goes where that list began. A
        // new list of 2 entries follows: the old list's first 20-byte entry (id, 8-byte offset,
        // 8-byte size), then one for id pointing at the bomb.
        auto bytes = presetHolding(good, parametersDocument());
        std::int64_t list = 0;
        std::memcpy(&list, bytes.begin() + 40, 8);
        juce::MemoryOutputStream out;
        out.write(bytes.getData(), static_cast<size_t>(list));
        out.write(bomb.data(), bomb.size());
        out.write("List", 4);
        // JUCE's writeInt and writeInt64 write little-endian. The new list's offset, bomb.size()
        // bytes later than the old one, is then patched into byte 40.
        out.writeInt(2);
        out.write(bytes.begin() + list + 8, 20);
        out.write(id, 4);
        out.writeInt64(list);
        out.writeInt64(static_cast<juce::int64>(bomb.size()));
        auto rebuilt = out.getMemoryBlock();
        const auto newList = list + static_cast<std::int64_t>(bomb.size());
        rebuilt.copyFrom(&newList, 40, 8);
        return rebuilt;
    };
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
    } presets[]{
        {"self-growing.vstpreset", withEntity(R"(<!DOCTYPE Parameters [<!ENTITY x "ab;c&d">]>)", "&x;")},
        {"sixty-gigabytes.vstpreset",
         withEntity("<!DOCTYPE Parameters [<!ENTITY x \"" + std::string(400000, 'a') + "\">]>", references)},
        {"in-the-controller-state.vstpreset", withChunk("Cont")},
        {"in-the-meta-information.vstpreset", withChunk("Info")},
    };
    const auto work = folder.getChildFile("work");
    ASSERT_TRUE(work.createDirectory());
    for (const auto& preset : presets)
    {
        const auto file = folder.getChildFile(preset.name);
        writeBytes(file, preset.bytes.getData(), preset.bytes.getSize());
        // The size stays under the cap, so the refusal tested is the one for the document type,
        // not the one for size.
        ASSERT_LT(preset.bytes.getSize(), static_cast<size_t>(kMostPresetBytes)) << preset.name;
        const auto path = file.getFullPathName();
        // Every command that takes --preset.
        const juce::StringArray commands[]{
            {"preset", path, "--bundle", bundle()},
            {"render", bundle(), input.getFullPathName(), work.getChildFile("out.wav").getFullPathName(),
             "--preset", path},
            {"save-preset", bundle(), work.getChildFile("saved.vstpreset").getFullPathName(), "--preset",
             path},
        };
        for (const auto& command : commands)
        {
            const auto run = runTool(command);
            EXPECT_EQ(run.exitCode, 1) << preset.name << ", " << command[0] << ": " << run.output;
            EXPECT_TRUE(run.output.contains(preset.name + juce::String(" declares a document type")))
                << preset.name << ", " << command[0] << ": " << run.output;
            // The refusal must be a single line, even for a preset that names its entity 150000
            // times.
            EXPECT_EQ(run.output.trim().indexOfChar('\n'), -1) << "one line: " << run.output;
            // work is shared by every preset and command, so it stays empty only if none of them
            // wrote anything.
            EXPECT_TRUE(namesIn(work).isEmpty()) << preset.name << ", " << command[0];
        }
    }
}

TEST_F(HostToolSafety, AFileNamedLikeAnOptionGoesAfterTheDoubleDash)
{
    const auto dashed = folder.getChildFile("-dashed.wav");
    // Without --, the output name -dashed.wav is refused, and the message tells the user where
    // such a name goes.
    const auto refused = runTool({"render", bundle(), input.getFullPathName(), "-dashed.wav"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.output.contains("a file whose name starts with - goes after --")) << refused.output;

    // After --, both arguments are taken as files, and the output holds as many samples as the
    // input.
    const auto run = runTool({"render", bundle(), "--", input.getFullPathName(), dashed.getFullPathName()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(read(dashed).getNumSamples(), read(input).getNumSamples());

    // Every command reads its options alike.
    const auto preset = folder.getChildFile("-dashed.vstpreset");
    // save-preset reads -- the same way, writing the preset under its dashed name.
    const auto saved = runTool({"save-preset", bundle(), "--", preset.getFullPathName()});
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    EXPECT_TRUE(preset.existsAsFile());
}
} // namespace
