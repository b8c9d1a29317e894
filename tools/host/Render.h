#pragma once

#include "AudioFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <utility>
#include <vector>

// How a render runs: the plug-in's settings (a preset, then values in their
// own units, in the order given) and what the host tells it.
struct RenderSettings
{
    juce::File preset;
    std::vector<std::pair<juce::String, juce::String>> values; // parameter ID, value text
    std::optional<double> bpm;
    bool playing = false;
    int blockSize = 512;
    std::optional<double> sampleRate; // treat the input as recorded at this rate
    std::optional<SampleFormat> bits; // the output's samples; the input's if not given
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

// One plug-in instance, loaded from the bundle and set up once, that renders
// file after file: every file starts from a freshly prepared engine, so its
// output depends on the file and the settings alone. Create it on the message
// thread; render from any one thread at a time while the message thread
// dispatches.
class Renderer
{
public:
    // A preset is checked whole before it is applied: a damaged one, one of
    // another plug-in, or one whose value for any parameter cannot be read,
    // is an error, never defaults or half of it.
    static std::unique_ptr<Renderer> create(const juce::File& bundle, const RenderSettings& settings,
                                            juce::String& error);
    ~Renderer();

    // Exactly the input's length and channels; the sample rate and, unless
    // settings.bits says otherwise, the sample format kept. Nothing is left
    // at the output unless the whole file was written; a damaged input, a
    // failed write or an interruption (Interruption.h) leaves the target as
    // it was.
    juce::Result render(const juce::File& input, const juce::File& output, RenderTrace* trace = nullptr);

    // The plug-in's settings as a VST3 preset file (.vstpreset).
    juce::Result savePreset(const juce::File& target) const;

    // Each parameter's ID and value, as --set takes it.
    std::vector<std::pair<juce::String, juce::String>> values() const;

private:
    Renderer(std::unique_ptr<juce::AudioPluginInstance> instance, const RenderSettings& settings);
    void prepare(double sampleRate, int channels);
    void release();
    void traceGain(RenderTrace& trace, int channels);

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    RenderSettings settings;
};

// The sample rates a render runs at.
inline constexpr double kLowestRate = 1000.0, kHighestRate = 768000.0;
