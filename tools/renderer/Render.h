#pragma once

#include "AudioFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

// How a render runs: the plug-in's settings (a preset, then values in their
// own units, in the order given) and what the host tells it.
// The transport always plays, as in a DAW's bounce: without --bpm the
// plug-in reads the host's tempo as missing and takes its own fallback.
struct RenderSettings
{
    std::string preset;                                        // a path; empty for none
    juce::MemoryBlock presetBytes;                             // read when it was named, before any load
    std::vector<std::pair<juce::String, juce::String>> values; // parameter ID, value text
    std::optional<double> bpm;
    int blockSize = 512;
    std::optional<double> sampleRate; // treat the input as recorded at this rate
    std::optional<SampleFormat> bits; // the output's samples; the input's if not given
    bool dither = false;
};

// Peaks over equal stretches of a render, for drawing it.
struct RenderTrace
{
    explicit RenderTrace(int columns) : input(static_cast<size_t>(columns)), output(input), gain(input) {}

    struct Range
    {
        float low = 1e9f, high = -1e9f;
    };
    std::vector<Range> input, output, gain; // the first channel; the gain applied to it
    double sampleRate = 0.0;
    juce::int64 length = 0;
};

// Plug-in instances loaded from the bundle and set up alike, one for each
// stereo pair of channels (a last odd channel has one of its own, as a mono
// file would), that render file after file: every file starts from freshly
// prepared engines, so its output depends on the file and the settings
// alone. Create it on the message thread; render from any one thread at a
// time while the message thread dispatches.
class Renderer
{
public:
    // A preset is checked whole before it is applied: a damaged one, one of
    // another plug-in, or one whose value for any parameter cannot be read,
    // is an error, never defaults or half of it. A preset saved bypassed is
    // rendered with its settings all the same. Notes gets a line for each
    // setting not taken exactly as given.
    static std::unique_ptr<Renderer> create(const std::string& bundle, const RenderSettings& settings,
                                            int mostChannels, juce::String& error, juce::StringArray& notes);
    ~Renderer();

    // Exactly the input's length and channels; the sample rate, the metadata
    // and, unless settings.bits says otherwise, the sample format kept.
    // Nothing is left at the output unless the whole file was written; a
    // damaged input, a failed write or an interruption (Interruption.h)
    // leaves the target as it was. Notes gets what the user should know:
    // precision the plug-in does not keep, metadata the output cannot hold.
    juce::Result render(const InputFile& input, const OutputTarget& output, juce::StringArray& notes,
                        RenderTrace* trace = nullptr);

    // Room for one render with these settings of files of up to `channels`
    // channels: more than it allocates at its height, from opening its files
    // to putting the output in place.
    static std::size_t roomToRender(const RenderSettings& settings, int channels);

    // The plug-in's settings as a VST3 preset file (.vstpreset).
    juce::Result savePreset(const OutputTarget& target) const;

    // Each parameter's ID and value, as --set takes it.
    std::vector<std::pair<juce::String, juce::String>> values() const;
    // Whether the preset read was saved from a bypassed instance.
    bool presetWasBypassed() const { return bypassedPreset; }

private:
    Renderer(std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances,
             const RenderSettings& settings, bool bypassedPreset);
    void prepare(double sampleRate, int channels);
    void release();
    void traceGain(RenderTrace& trace, int channels);

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> lanes; // one per channel pair
    RenderSettings settings;
    bool bypassedPreset;
};

// The sample rates a render runs at.
inline constexpr double kLowestRate = 1000.0, kHighestRate = 768000.0;
