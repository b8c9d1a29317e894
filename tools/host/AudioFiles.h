#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
#include <optional>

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

// An audio file whose header has been checked against the file before any of
// its audio is believed: a header that promises more than the file holds, a
// channel count beyond kMostChannels or a kind the renderer does not read is
// refused at open, and reading fails where the data ends early or breaks.
class AudioReader
{
public:
    static std::unique_ptr<AudioReader> open(const juce::File& file, juce::String& error);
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

    // The next count frames, into the first channels() channels of buffer.
    // Fails, naming the frame, where the file's audio ends before its header
    // said or its decoder finds it damaged.
    juce::Result read(juce::AudioBuffer<float>& buffer, int count);

    struct Source;

private:
    AudioReader(std::unique_ptr<Source> source, juce::String name);
    juce::Result open();

    struct Handle;
    std::unique_ptr<Source> source;
    std::unique_ptr<Handle> handle;
    juce::String name;
    std::vector<float> interleaved;
    std::int64_t position = 0;
};

// An audio file being written, whole or not at all (OutputFile.h).
class AudioWriter
{
public:
    // Refuses a target of another kind and a sample format its kind does not hold.
    static std::unique_ptr<AudioWriter> create(const juce::File& target, double sampleRate, int channels,
                                               SampleFormat format, std::int64_t expectedLength,
                                               juce::String& error);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // The first count frames of the buffer's channels.
    bool write(const juce::AudioBuffer<float>& buffer, int count);
    // Completes the file and puts it in place; whatever failed on the way is reported here.
    juce::Result finish();

    struct Handle;

private:
    explicit AudioWriter(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle;
    std::vector<float> interleaved;
};

// Whether the renderer writes files of this extension, given with its dot or without.
bool canWriteAudio(const juce::String& extension);

// What the renderer reads and writes, for messages and the help.
inline constexpr const char* kReadableKinds = "WAV, AIFF, FLAC, Ogg Vorbis or Opus";
inline constexpr const char* kWritableExtensions = ".wav, .aif, .aiff or .flac";

// A whole buffer as a file, by default 32-bit float.
juce::Result writeAudio(const juce::File& output, const juce::AudioBuffer<float>& audio, double sampleRate,
                        SampleFormat format = {32, true});
