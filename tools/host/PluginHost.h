#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// Loads a VST3 bundle through JUCE's own hosting, as a DAW would, and drives it.
std::unique_ptr<juce::AudioPluginInstance> loadVst3(const juce::File& bundle, double sampleRate,
                                                    int blockSize, juce::String& error);

// A whole, finite number; nullopt for anything else, trailing text included.
std::optional<double> parseNumber(const juce::String& text);

// The VST3 parameter ID a JUCE plug-in derives from a parameter's ID string.
juce::uint32 vst3ParameterId(const juce::String& parameterId);

// Looks a parameter up by its ID string or its numeric VST3 ID.
juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin,
                                             const juce::String& parameterId);

// Turns a value in the parameter's own units (a number, a choice label or
// index, on/off) into the normalised value a host sends; nullopt and an error
// message when the value does not fit the parameter.
std::optional<float> normalisedValueFor(const juce::AudioProcessorParameter& parameter,
                                        const juce::String& text, juce::String& error);

class FixedPlayHead final : public juce::AudioPlayHead
{
public:
    FixedPlayHead(std::optional<double> bpm, bool playing);
    juce::Optional<PositionInfo> getPosition() const override;

private:
    std::optional<double> bpm;
    bool playing;
};

struct RenderOptions
{
    juce::StringPairArray settings; // parameter ID -> value text, applied in the order given
    std::optional<double> bpm;
    bool playing = false;
    int blockSize = 512;
    std::optional<double> sampleRate;
};

// Runs the input file through the plug-in and writes a 32-bit float WAV; the
// target is replaced only once the whole file has been written.
juce::Result renderFile(const juce::File& bundle, const juce::File& input, const juce::File& output,
                        const RenderOptions& options);

// Writes a 32-bit float WAV; the target is replaced only once it is complete.
juce::Result writeWav(const juce::File& output, const juce::AudioBuffer<float>& audio, double sampleRate);

// A few seconds of a stereo chord, for hearing what the plug-in does.
juce::Result writeDemoSignal(const juce::File& output, double sampleRate, double seconds);
