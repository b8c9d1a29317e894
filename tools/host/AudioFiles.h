#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

// Audio files in: WAV, AIFF, FLAC and Ogg Vorbis. Out: WAV, AIFF and FLAC,
// chosen by the target's extension.
class AudioFiles
{
public:
    AudioFiles();

    // Null, with the reason in error, when the file cannot be read as audio.
    std::unique_ptr<juce::AudioFormatReader> open(const juce::File& file, juce::String& error) const;

    static bool canWrite(const juce::File& target);

    // Writes the target through a temporary file beside it, which becomes the
    // target only once write has succeeded: a failure leaves the target as it
    // was, never half a file.
    using Writing = std::function<juce::Result(juce::AudioFormatWriter&)>;
    juce::Result writeAtomically(const juce::File& target, double sampleRate, int channels, int bits,
                                 const Writing& write) const;

    static constexpr const char* kReadable = "WAV, AIFF, FLAC or Ogg Vorbis";
    static constexpr const char* kWritable = ".wav, .aif, .aiff or .flac";

private:
    juce::AudioFormatManager formats;
};

// Writes a whole buffer as a 32-bit float WAV (or the target's kind), atomically.
juce::Result writeAudio(const juce::File& output, const juce::AudioBuffer<float>& audio, double sampleRate,
                        int bits = 32);
