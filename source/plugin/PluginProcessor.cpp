#include "PluginProcessor.h"

#include "ParameterIDs.h"
#include "PluginEditor.h"
#include "StateRules.h"

#include <cmath>
#include <cstring>

namespace
{
// A host can hand a parameter a normalised NaN, which the framework stores as
// it is in a float or switch parameter (a choice snaps it to its first entry).
// These put their last finite value back before any listener hears of the
// change, so neither the audio thread's raw value nor a saved project ever
// holds a NaN.
template <typename Parameter, typename Value> class FiniteOnly final : public Parameter
{
public:
    using Parameter::Parameter;

private:
    float normalised() const { return static_cast<const juce::AudioProcessorParameter&>(*this).getValue(); }

    void valueChanged(Value) override
    {
        const float now = normalised();
        if (std::isfinite(now))
            lastFinite = now;
        else
            this->setValueNotifyingHost(lastFinite.load());
    }

    std::atomic<float> lastFinite{normalised()};
};

using FloatParameter = FiniteOnly<juce::AudioParameterFloat, float>;
using SwitchParameter = FiniteOnly<juce::AudioParameterBool, bool>;

std::unique_ptr<juce::AudioParameterFloat> makeFloat(const char* id, const char* name, float start, float end,
                                                     float defaultValue)
{
    return std::make_unique<FloatParameter>(juce::ParameterID{id, 0}, name,
                                            juce::NormalisableRange<float>(start, end, 0.01f, 1.0f),
                                            defaultValue);
}

std::uint32_t bitsOf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
} // namespace

LumivexProcessor::LumivexProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, StateRules::kStateType, createParameterLayout())
{
    rawSync = apvts.getRawParameterValue(ParameterIDs::sync);
    rawRateHz = apvts.getRawParameterValue(ParameterIDs::rateHz);
    rawRateSync = apvts.getRawParameterValue(ParameterIDs::rateSync);
    rawDepth = apvts.getRawParameterValue(ParameterIDs::depth);
    rawShape = apvts.getRawParameterValue(ParameterIDs::shape);
    rawSymmetry = apvts.getRawParameterValue(ParameterIDs::symmetry);
    rawSwing = apvts.getRawParameterValue(ParameterIDs::swing);
    rawPhase = apvts.getRawParameterValue(ParameterIDs::phase);
    // Outside every range, so that the first push hands every value over.
    lastPushed.fill(-1.0e9f);
}

LumivexProcessor::~LumivexProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout LumivexProcessor::createParameterLayout()
{
    juce::StringArray divisions;
    for (const char* label : ParameterIDs::noteDivisionLabels)
        divisions.add(label);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(
        std::make_unique<SwitchParameter>(juce::ParameterID{ParameterIDs::sync, 0}, "Tempo Sync", true),
        makeFloat(ParameterIDs::rateHz, "Rate (Hz)", 0.1f, 20.0f, 4.0f),
        std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{ParameterIDs::rateSync, 0},
                                                     "Rate (Sync)", divisions, 3),
        makeFloat(ParameterIDs::depth, "Depth", 0.0f, 1.0f, 0.8f),
        makeFloat(ParameterIDs::shape, "Wave Shape", 0.0f, 2.0f, 1.0f),
        makeFloat(ParameterIDs::symmetry, "Symmetry", -1.0f, 1.0f, 0.0f),
        makeFloat(ParameterIDs::swing, "Swing", 0.0f, 1.0f, 0.0f),
        makeFloat(ParameterIDs::phase, "Stereo Phase", 0.0f, 1.0f, 0.0f));
    return layout;
}

const juce::String LumivexProcessor::getName() const
{
    return "Lumivex";
}

void LumivexProcessor::prepareToPlay(double sampleRate, int)
{
    dsp.prepare(sampleRate);
    pushParamsToDSP();
}

void LumivexProcessor::releaseResources() {}

void LumivexProcessor::pushParamsToDSP()
{
    const std::array<float, 8> snapshot{rawSync->load(),  rawRateHz->load(), rawRateSync->load(),
                                        rawDepth->load(), rawShape->load(),  rawSymmetry->load(),
                                        rawSwing->load(), rawPhase->load()};
    using Setter = void (LumivexDSP::*)(double);
    static constexpr Setter setters[]{&LumivexDSP::setSync,          &LumivexDSP::setRateHz,
                                      &LumivexDSP::setDivisionIndex, &LumivexDSP::setDepth,
                                      &LumivexDSP::setShape,         &LumivexDSP::setSymmetry,
                                      &LumivexDSP::setSwing,         &LumivexDSP::setPhaseOffset};

    for (size_t i = 0; i < snapshot.size(); ++i)
    {
        if (bitsOf(snapshot[i]) == bitsOf(lastPushed[i]))
            continue;
        (dsp.*setters[i])(static_cast<double>(snapshot[i]));
        lastPushed[i] = snapshot[i];
    }
}

void LumivexProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    pushParamsToDSP();

    double hostBpm = 120.0;
    bool hostPlaying = false;
    if (auto* host = getPlayHead())
    {
        if (const auto position = host->getPosition())
        {
            if (const auto bpm = position->getBpm())
                hostBpm = *bpm;
            hostPlaying = position->getIsPlaying();
        }
    }

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    // Output channels without an input hold whatever the host left in them.
    for (int channel = getTotalNumInputChannels();
         channel < juce::jmin(numChannels, getTotalNumOutputChannels()); ++channel)
        buffer.clear(channel, 0, numSamples);

    // A single channel takes the left lane alone; the right lane keeps running
    // unheard, so a return to stereo carries on without a jump. Without any
    // channel only the target rate moves.
    float* left = numChannels > 0 ? buffer.getWritePointer(0) : nullptr;
    float* right = numChannels > 1 ? buffer.getWritePointer(1) : nullptr;
    dsp.process(left, right, numChannels > 0 ? numSamples : 0, hostBpm, hostPlaying);
}

double LumivexProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool LumivexProcessor::acceptsMidi() const
{
    return false;
}
bool LumivexProcessor::producesMidi() const
{
    return false;
}
bool LumivexProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* LumivexProcessor::createEditor()
{
    return new LumivexEditor(*this, apvts);
}
bool LumivexProcessor::hasEditor() const
{
    return true;
}

int LumivexProcessor::getNumPrograms()
{
    return 1;
}
int LumivexProcessor::getCurrentProgram()
{
    return 0;
}
void LumivexProcessor::setCurrentProgram(int) {}
const juce::String LumivexProcessor::getProgramName(int)
{
    return "Default";
}
void LumivexProcessor::changeProgramName(int, const juce::String&) {}

void LumivexProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void LumivexProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (auto restored = StateRules::restorableState(data, sizeInBytes, apvts))
        apvts.replaceState(*restored);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LumivexProcessor();
}
