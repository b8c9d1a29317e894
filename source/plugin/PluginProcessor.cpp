/*
 * Builds the plug-in's parameters from kParameters and drives the engine from them. Each block,
 * pushParamsToDSP hands the engine the raw values that changed. When a format's guard has handed
 * over a BlockHandoff on this thread, processHandedOver also splits the block at each point's
 * frame and feeds the engine batches of changes. Parameters moved by points stay marked in
 * heardAheadOfFramework until the framework's raw value moves, so a saved state holds what the
 * engine heard. Compile-time checks tie the engine's setters, defaults and note divisions to the
 * table.
 */
#include "PluginProcessor.h"

#include "BlockHandoff.h"
#include "LumivexDSP.h"
#include "ParameterTable.h"
#include "PluginEditor.h"
#include "StateRules.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <string_view>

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
        // Setting the last finite value comes back through valueChanged with a finite value, which
        // is then kept.
        const float now = normalised();
        if (std::isfinite(now))
            lastFinite = now;
        else
            this->setValueNotifyingHost(lastFinite.load());
    }

    // Seeded with the value at construction, so a NaN arriving first is replaced by the default.
    std::atomic<float> lastFinite{normalised()};
};

using FloatParameter = FiniteOnly<juce::AudioParameterFloat, float>;
using SwitchParameter = FiniteOnly<juce::AudioParameterBool, bool>;

std::unique_ptr<juce::RangedAudioParameter> makeParameter(const ParameterRow& row)
{
    const juce::ParameterID id{row.id, 0};
    switch (row.kind)
    {
    case ParameterKind::toggle:
        return std::make_unique<SwitchParameter>(id, row.name, row.defaultValue >= 0.5f);
    case ParameterKind::noteDivision:
    {
        juce::StringArray labels;
        for (const auto& division : kNoteDivisions)
            labels.add(division.label);
        // The row's default 3.0 becomes index 3, the "1/4T" entry.
        return std::make_unique<juce::AudioParameterChoice>(id, row.name, labels,
                                                            static_cast<int>(row.defaultValue));
    }
    case ParameterKind::number:
        break;
    }
    // Numbers take a linear range (skew 1) on the row's step; rateHz, for one, spans 0.1 to 20 in
    // steps of 0.01.
    return std::make_unique<FloatParameter>(
        id, row.name, juce::NormalisableRange<float>(row.start, row.end, row.step, 1.0f), row.defaultValue);
}

// What each parameter sets in the engine, row for row with kParameters: the
// setter, and the engine's own default for it, which must be the parameter's.
struct EngineInput
{
    const char* id;
    void (LumivexDSP::*set)(double);
    double LumivexDSP::Settings::*setting;
};
constexpr EngineInput kEngineInputs[]{
    {ParameterIDs::sync, &LumivexDSP::setSync, &LumivexDSP::Settings::sync},
    {ParameterIDs::rateHz, &LumivexDSP::setRateHz, &LumivexDSP::Settings::rateHz},
    {ParameterIDs::rateSync, &LumivexDSP::setDivisionIndex, &LumivexDSP::Settings::divisionIndex},
    {ParameterIDs::depth, &LumivexDSP::setDepth, &LumivexDSP::Settings::depth},
    {ParameterIDs::shape, &LumivexDSP::setShape, &LumivexDSP::Settings::shape},
    {ParameterIDs::symmetry, &LumivexDSP::setSymmetry, &LumivexDSP::Settings::symmetry},
    {ParameterIDs::swing, &LumivexDSP::setSwing, &LumivexDSP::Settings::swing},
    {ParameterIDs::phase, &LumivexDSP::setPhaseOffset, &LumivexDSP::Settings::phaseOffset},
};

constexpr bool engineInputsFollowTheTable()
{
    // Compilation fails if a row is added or reordered without its engine input, or if the
    // engine's default, as a float, differs from the table's; depth must be 0.8 in both.
    if (std::size(kEngineInputs) != kParameters.size())
        return false;
    for (std::size_t i = 0; i < kParameters.size(); ++i)
        if (std::string_view(kEngineInputs[i].id) != kParameters[i].id ||
            static_cast<float>(LumivexDSP::Settings{}.*kEngineInputs[i].setting) !=
                kParameters[i].defaultValue)
            return false;
    return true;
}
static_assert(engineInputsFollowTheTable(),
              "every parameter, in order, sets the engine from its own default");

constexpr bool divisionsAreTheEngines()
{
    if (kNoteDivisions.size() != LumivexDSP::NOTE_DIV_VALUES.size())
        return false;
    // Compared exactly, so "1/8T" must be 1.0 / 3.0 on both sides.
    for (std::size_t i = 0; i < kNoteDivisions.size(); ++i)
        if (kNoteDivisions[i].beats != LumivexDSP::NOTE_DIV_VALUES[i])
            return false;
    return true;
}
static_assert(divisionsAreTheEngines(), "the note divisions' beats are the engine's NOTE_DIV_VALUES");

// Bits, not ==, so a NaN that stays put is not pushed again every block.
std::uint32_t bitsOf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
} // namespace

struct LumivexProcessor::EngineChanges
{
    // Fixed storage, so a block's points reach the engine without allocating; more than 256 points
    // go over in further stretches.
    std::array<LumivexDSP::Change, 256> batch{};
};

LumivexProcessor::LumivexProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, StateRules::kStateType, createParameterLayout()),
      dsp(std::make_unique<LumivexDSP>()), changes(std::make_unique<EngineChanges>())
{
    for (std::size_t i = 0; i < kParameters.size(); ++i)
    {
        raw[i] = apvts.getRawParameterValue(kParameters[i].id);
        parameters[i] = apvts.getParameter(kParameters[i].id);
    }
    // Outside every range, so that the first push hands every value over.
    seenRaw.fill(-1.0e9f);
}

LumivexProcessor::~LumivexProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout LumivexProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& row : kParameters)
        layout.add(makeParameter(row));
    return layout;
}

const juce::String LumivexProcessor::getName() const
{
    return "Lumivex";
}

void LumivexProcessor::prepareToPlay(double sampleRate, int)
{
    dsp->prepare(sampleRate);
    pushParamsToDSP();
}

void LumivexProcessor::releaseResources() {}

void LumivexProcessor::pushParamsToDSP(std::uint32_t handedOver)
{
    std::uint32_t caughtUp = 0;
    for (std::size_t i = 0; i < kParameters.size(); ++i)
    {
        const float value = raw[i]->load();
        // caughtUp marks each parameter whose framework value moved. With handedOver 0b1000 and
        // depth changed, seenRaw[3] updates and bit 3 of heardAheadOfFramework clears, but
        // setDepth is not called: the block's points set depth instead.
        if (bitsOf(value) == bitsOf(seenRaw[i]))
            continue;
        seenRaw[i] = value;
        caughtUp |= 1u << i;
        if ((handedOver >> i) & 1u)
            continue;
        ((*dsp).*kEngineInputs[i].set)(static_cast<double>(value));
    }
    if (caughtUp != 0)
        heardAheadOfFramework.fetch_and(~caughtUp, std::memory_order_relaxed);
}

void LumivexProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    auto* handoff = HandedOver::now();
    if (handoff != nullptr && handoff->startAfresh)
    {
        // Cleared before the reset, so a call the framework cuts into several blocks resets the
        // engine only at its first.
        handoff->startAfresh = false;
        dsp->prepare(getSampleRate());
    }
    pushParamsToDSP(handoff != nullptr ? handoff->touched : 0u);

    // Without a play head or tempo the engine runs at kFallbackBpm, stopped.
    double hostBpm = LumivexDSP::kFallbackBpm;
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
    const int heard = numChannels > 0 ? numSamples : 0;
    if (handoff != nullptr)
        processHandedOver(*handoff, left, right, heard, hostBpm, hostPlaying);
    else
        dsp->process(left, right, heard, hostBpm, hostPlaying);
}

// The block's points go to the engine with it, in batches of fixed storage,
// each taken at its frame as the parameter takes it (in range, on its
// steps); the framework has stored each parameter's last one before the
// block.
void LumivexProcessor::processHandedOver(BlockHandoff& handoff, float* left, float* right, int numSamples,
                                         double bpm, bool playing)
{
    // done counts frames already processed; each pass processes done to until with one batch at
    // most.
    int done = 0;
    do
    {
        int count = 0, until = numSamples;
        for (; handoff.next < handoff.count; ++handoff.next)
        {
            const auto& point = handoff.points[handoff.next];
            // Points count frames from the start of the guard's call, so earlier blocks of that
            // call are taken off: elapsed 256 and frame 300 give 44. A point before this block
            // lands at frame 0.
            const int at =
                point.frame > handoff.elapsed ? static_cast<int>(point.frame - handoff.elapsed) : 0;
            // A point at or past this block's end waits for the next block of the call; with no
            // frames every remaining point is taken. A row outside the table stops reading,
            // leaving it and those after it untaken.
            if ((at >= numSamples && numSamples > 0) || point.parameter >= kParameters.size())
                break;
            auto& batch = changes->batch;
            // A full batch ends this stretch at the frame of the point that did not fit; the next
            // pass starts from there, next still on that point.
            if (count == static_cast<int>(batch.size()))
            {
                until = at;
                break;
            }
            const auto& row = kParameters[point.parameter];
            // Numbers convert as the framework would, bit for bit, without calling through the
            // parameter; switches and choices use the parameter's own conversion.
            const float value = row.kind == ParameterKind::number
                                    ? numberFromNormalised(row, point.normalised)
                                    : parameters[point.parameter]->convertFrom0to1(point.normalised);
            heardFromPoints[point.parameter].store(value, std::memory_order_relaxed);
            batch[static_cast<std::size_t>(count++)] = {at - done, kEngineInputs[point.parameter].set,
                                                        static_cast<double>(value)};
        }
        dsp->process(left != nullptr ? left + done : nullptr, right != nullptr ? right + done : nullptr,
                     until - done, bpm, playing, changes->batch.data(), count);
        done = until;
    } while (done < numSamples);
    // Advanced by the whole block, so the next block of the same call measures its points from its
    // own start.
    handoff.elapsed += static_cast<std::uint32_t>(numSamples);
    heardAheadOfFramework.fetch_or(handoff.touched, std::memory_order_relaxed);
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
    auto state = apvts.copyState();
    // Each ahead parameter's saved "value" is the one its last point gave the engine, not the
    // framework's older value.
    const auto ahead = heardAheadOfFramework.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < kParameters.size(); ++i)
        if ((ahead >> i) & 1u)
            state.getChildWithProperty("id", kParameters[i].id)
                .setProperty("value", heardFromPoints[i].load(std::memory_order_relaxed), nullptr);
    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void LumivexProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // Only a state StateRules accepts replaces the current one; once it does, the framework holds
    // every value, so none is ahead.
    if (auto restored = StateRules::restorableState(data, sizeInBytes, apvts))
    {
        apvts.replaceState(*restored);
        heardAheadOfFramework.store(0, std::memory_order_relaxed);
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LumivexProcessor();
}
