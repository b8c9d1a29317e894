#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <string>

// The bundle a path names, as the system resolves it (the framework takes
// absolute paths only); nullopt and why where nothing is there.
std::optional<juce::File> bundleAt(const std::string& path, juce::String& error);

// Where fewer than `wanted` more files may be opened, why `what` ("load a
// plug-in from ...") cannot be done, naming the limit; empty otherwise.
juce::String whyTooFewFiles(const juce::String& what, int wanted);

// Loads a VST3 bundle through JUCE's own hosting, as a DAW would, and drives it.
std::unique_ptr<juce::AudioPluginInstance> loadVst3(const juce::File& bundle, double sampleRate,
                                                    int blockSize, juce::String& error);

// A whole decimal number, trailing text refused; nullopt for anything else.
// A number is a number at any size, as the range it is checked against says:
// one too large for a double is that infinity (out of every range), and one
// too small for it is zero, as near as a double comes.
std::optional<double> parseNumber(const juce::String& text);

// The VST3 parameter ID a JUCE plug-in derives from a parameter's ID string.
juce::uint32 vst3ParameterId(const juce::String& parameterId);

// Looks a parameter up by its ID string or its numeric VST3 ID.
juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin,
                                             const juce::String& parameterId);

// The plug-in's own parameter IDs, for telling a user what there is.
juce::String knownParameterIds(juce::AudioPluginInstance& plugin);

// Turns a value in the parameter's own units or labels into the normalised
// value a host sends: a number ("5", "5 Hz", "80%", "90deg"), a choice's label
// or index ("1/8T", "2"), a switch's word ("on", "off"), a shape's name
// ("square", "triangle", "sine"). nullopt and an error message when the value
// does not fit the parameter. Where a number falls between the parameter's
// steps, snapped (if given) says which step it is set as.
std::optional<float> normalisedValueFor(const juce::String& parameterId,
                                        const juce::AudioProcessorParameter& parameter,
                                        const juce::String& text, juce::String& error,
                                        juce::String* snapped = nullptr);

// The same for a value as a saved state holds it: a plain number in the
// parameter's own units, a choice or a switch as its index.
std::optional<float> normalisedValueForRaw(const juce::String& parameterId,
                                           const juce::AudioProcessorParameter& parameter,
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

// A stereo chord, for hearing what the plug-in does: the block of it that
// starts at frame start, in a signal of length frames that fades in and out.
void demoSignal(juce::AudioBuffer<float>& block, std::int64_t start, std::int64_t length, double sampleRate);
