#pragma once

#include "AudioHeaders.h"
#include "Paths.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Audio files through libsndfile, which reads and writes them for many
// programs and is fuzzed continuously for damaged ones. In: WAV (and RF64),
// AIFF, FLAC, Ogg Vorbis and Opus. Out: WAV, AIFF and FLAC, as the target's
// extension says.

// How a file stores its samples.
struct SampleFormat
{
    int bits = 16;
    bool floating = false;

    bool operator==(const SampleFormat& other) const
    {
        return bits == other.bits && floating == other.floating;
    }
    // "16-bit", "32-bit float"
    juce::String describe() const;
};

// The formats --bits names: "8", "16", "24" and "32int" (integer), "32" and "64" (float).
std::optional<SampleFormat> sampleFormatNamed(const juce::String& name);

// The channels a render takes, at most: every buffer it makes is sized by them.
inline constexpr int kMostChannels = 256;

// What a file says besides its audio, carried from input to output where
// the output's kind has a place for it.
struct AudioMetadata
{
    std::vector<std::pair<int, std::string>> strings; // libsndfile's string kind, the text
    std::vector<char> broadcastInfo;                  // a WAV's bext chunk as libsndfile holds it
    std::vector<char> cuePoints;                      // cue points as libsndfile holds them
    std::vector<int> channelMap;                      // each channel's speaker, where the file says
    std::optional<std::uint32_t> channelMask;         // a WAV's speaker mask, copied bit for bit
    std::vector<std::string> otherChunks;             // what no output carries, for a note
};

// An audio file whose header has been checked against the file before any of
// its audio is believed: a header that promises more or less than the file
// holds, an Ogg page that fails its checksum, a channel count beyond
// kMostChannels, no audio at all, or a kind the renderer does not read is
// refused at open, and reading fails where the data ends early or breaks, or
// where a sample is no finite number a 32-bit float holds.
class AudioReader
{
public:
    static std::unique_ptr<AudioReader> open(const InputFile& input, juce::String& error);
    static std::unique_ptr<AudioReader> open(const juce::File& file, juce::String& error)
    {
        return open(InputFile(file.getFullPathName().toStdString()), error);
    }
    // The same checks on bytes in memory, named as a file would be in messages.
    static std::unique_ptr<AudioReader> openBytes(const void* data, size_t size, const juce::String& name,
                                                  juce::String& error);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    int channels() const;
    double sampleRate() const;
    std::int64_t length() const;
    SampleFormat sampleFormat() const;
    juce::String kind() const; // "WAV", "FLAC", ...
    // Where the file holds more than the plug-in keeps, how (for a line to
    // the user): "holds 64-bit float samples ...", "is U-Law encoded"; or empty.
    juce::String precisionNote() const;
    const AudioMetadata& metadata() const { return tags; }

    // The next count frames, into the first channels() channels of buffer.
    // Fails, naming the frame, where the file's audio ends before its header
    // said or its decoder finds it damaged, and naming frame and channel
    // where a sample is not a finite number within a 32-bit float's range.
    juce::Result read(juce::AudioBuffer<float>& buffer, int count);

private:
    AudioReader(std::unique_ptr<ByteSource> source, juce::String name);
    juce::Result open();
    void readMetadata(const std::vector<std::pair<std::string, std::string>>& headerTexts);

    struct Handle;
    std::unique_ptr<ByteSource> source;
    std::unique_ptr<Handle> handle;
    juce::String name;
    std::int64_t frames = 0;
    AudioMetadata tags;
    std::vector<double> interleaved;
    std::int64_t position = 0;
};

// What a written file holds.
struct WriteFormat
{
    double sampleRate = 48000.0;
    int channels = 2;
    SampleFormat format{32, true};
    // Integer samples: triangular dither of one step before rounding; without
    // it they are rounded to the nearest step, so that a render repeats bit
    // for bit and a sample the plug-in leaves alone comes back as it was.
    bool dither = false;
};

// An audio file being written, whole or not at all (OutputFile.h).
class AudioWriter
{
public:
    // Refuses a target of another kind and a sample format its kind does not
    // hold. The metadata goes wherever the kind has a place for it; unkept()
    // lists what it had none for.
    static std::unique_ptr<AudioWriter> create(const OutputTarget& target, const WriteFormat& format,
                                               std::int64_t expectedLength, const AudioMetadata* metadata,
                                               juce::String& error);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // What of the metadata was not kept: "broadcast info", "cue points" ...
    const juce::StringArray& unkept() const { return dropped; }
    // Integer samples beyond full scale, held at it.
    std::int64_t clipped() const { return clippedSamples; }

    // The first count frames of the buffer's channels.
    bool write(const juce::AudioBuffer<float>& buffer, int count);
    // Completes the file and puts it in place; whatever failed on the way is reported here.
    juce::Result finish();

    struct Handle;

private:
    AudioWriter(std::unique_ptr<Handle> handle, const WriteFormat& format);
    double nextUniform();
    bool copyChannelMask();
    std::unique_ptr<Handle> handle;
    WriteFormat format;
    juce::StringArray dropped;
    std::vector<float> floats;
    std::vector<int> integers;
    std::uint64_t ditherState = 0x9E3779B97F4A7C15ull;
    std::int64_t clippedSamples = 0;
    std::optional<std::uint32_t> channelMask; // to write over the one libsndfile derives
};

// Whether the renderer writes files of this extension, given with its dot or without.
bool canWriteAudio(const juce::String& extension);

// The finest samples a kind the renderer writes holds: 32-bit float, or
// 24-bit where floats have no place (FLAC).
SampleFormat finestFormatOf(const juce::String& extension);

// What the renderer reads and writes, for messages and the help.
inline constexpr const char* kReadableKinds = "WAV, AIFF, FLAC, Ogg Vorbis or Opus";
inline constexpr const char* kWritableExtensions = ".wav, .aif, .aiff or .flac";

// A whole buffer as a file, by default 32-bit float.
juce::Result writeAudio(const juce::File& output, const juce::AudioBuffer<float>& audio, double sampleRate,
                        SampleFormat format = {32, true});
