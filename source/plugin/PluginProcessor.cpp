#include "PluginProcessor.h"

#include "ParameterIDs.h"
#include "PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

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

// Whether an XML text stays clear of two things the framework's reader
// cannot take: elements nested deeper than it has stack for (it descends by
// recursion), and a processing instruction inside an element (followed by
// text, it sends the reader round in circles for ever). The count is an upper
// bound that no spelling can fool, quotes included: every tag that opens
// counts until its closing tag, self-closing tags too.
bool shapeIsReadable(const char* text, int length, int mostOpenTags)
{
    int open = 0;
    for (int i = 0; i + 1 < length; ++i)
    {
        if (text[i] != '<' || text[i + 1] == '!')
            continue;
        if (text[i + 1] == '?')
        {
            if (open > 0)
                return false;
        }
        else if (text[i + 1] == '/')
        {
            open = juce::jmax(0, open - 1);
        }
        else if (++open > mostOpenTags)
        {
            return false;
        }
    }
    return true;
}

// UTF-8 as the standard has it: no overlong forms, no surrogates, nothing past
// U+10FFFF. The framework's own check lets an overlong form through, its reader
// then keeps it in a name as a broken byte, and the next save would write a
// document that no restore accepts.
bool isStrictUtf8(const char* text, int length)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (int i = 0; i < length;)
    {
        const unsigned lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        int extra = 0;
        unsigned secondLow = 0x80, secondHigh = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2;
        else if (lead >= 0xf0 && lead <= 0xf4)
            extra = 3;
        else
            return false;
        if (lead == 0xe0)
            secondLow = 0xa0;
        else if (lead == 0xed)
            secondHigh = 0x9f;
        else if (lead == 0xf0)
            secondLow = 0x90;
        else if (lead == 0xf4)
            secondHigh = 0x8f;

        if (i + extra >= length || bytes[i + 1] < secondLow || bytes[i + 1] > secondHigh)
            return false;
        for (int k = 2; k <= extra; ++k)
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

// What the framework's XML reader can take safely. It steps over a character
// by the length its first byte announces, so text that is not UTF-8 would walk
// it past the end of the block; a document nested far deeper than any of ours
// would overflow the stack of whatever thread the host restores on; and see
// shapeIsReadable. Such a block is broken like one that does not parse.
// Framing as the framework reads it: magic, length, text up to a zero.
bool readableDocument(const void* data, int sizeInBytes)
{
    // Ours open nine; room for many more, far from any thread's stack limit.
    constexpr int kMostOpenTags = 256;
    if (sizeInBytes <= 8)
        return true;
    const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4)));
    if (length <= 0)
        return true;
    const auto* text = static_cast<const char*>(data) + 8;
    const int available = juce::jmin(sizeInBytes - 8, length);
    const auto* zero = static_cast<const char*>(std::memchr(text, 0, static_cast<size_t>(available)));
    const int textLength = zero != nullptr ? static_cast<int>(zero - text) : available;
    return isStrictUtf8(text, textLength) && shapeIsReadable(text, textLength, kMostOpenTags);
}

// A document may name an attribute twice. The framework's tree keeps both: a
// parameter follows the first, a save writes the last, and the project would
// come back different. Only the first is kept, as the parameters read it.
juce::ValueTree withoutRepeatedProperties(const juce::ValueTree& tree)
{
    juce::ValueTree kept(tree.getType());
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName(i);
        if (!kept.hasProperty(name))
            kept.setProperty(name, tree.getProperty(name), nullptr);
    }
    for (const auto& child : tree)
        kept.appendChild(withoutRepeatedProperties(child), nullptr);
    return kept;
}

// The framework reads a number's exponent digit by digit into an int, which
// overflows (undefined behaviour, and a wrong number) on ten digits or so.
// Such texts never reach it: an exponent of six digits or more reads as a
// number beyond every range, or as zero when it is negative, which is what it
// means for any mantissa of fewer than a hundred thousand digits.
std::optional<float> valueOfAnExponentBeyondReach(const juce::String& text)
{
    auto t = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *t == '-';
    if (*t == '-' || *t == '+')
        ++t;
    bool mantissaHasADigit = false;
    for (bool point = false; t.isDigit() || (*t == '.' && !point); ++t)
    {
        point = point || *t == '.';
        mantissaHasADigit = mantissaHasADigit || t.isDigit();
    }
    if (!mantissaHasADigit || (*t != 'e' && *t != 'E'))
        return std::nullopt;
    ++t;
    const bool negativeExponent = *t == '-';
    if (*t == '-' || *t == '+')
        ++t;
    while (*t == '0')
        ++t;
    int digits = 0;
    for (; t.isDigit(); ++t)
        ++digits;
    if (digits < 6)
        return std::nullopt;
    if (negativeExponent)
        return 0.0f;
    return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
}

// Each parameter's child gets the value the parameter will take from it:
// clamped, snapped to its step, the default where there is none, and a NaN
// read like any text that is not a number, as 0 (the framework would hand the
// NaN on). The framework writes a value back only when the parameter changes,
// so without this a text such as "50" for a rate already at 20 Hz would stay
// in the next save, and two saves of the same settings could differ. A text
// that already reads as that value stays as it is, so projects re-save to
// the bytes they were loaded from.
void writeValuesAsParametersTakeThem(juce::ValueTree& restored, juce::AudioProcessorValueTreeState& apvts)
{
    static const juce::Identifier idKey("id"), valueKey("value");
    for (auto child : restored)
    {
        auto* parameter = apvts.getParameter(child.getProperty(idKey).toString());
        if (parameter == nullptr)
            continue;
        const auto text = child.getProperty(valueKey);
        const auto beyondReach =
            text.isString() ? valueOfAnExponentBeyondReach(text.toString()) : std::optional<float>();
        float written = parameter->convertFrom0to1(parameter->getDefaultValue());
        if (beyondReach)
            written = *beyondReach;
        else if (child.hasProperty(valueKey))
            written = static_cast<float>(text);
        const float taken =
            parameter->convertFrom0to1(parameter->convertTo0to1(std::isnan(written) ? 0.0f : written));
        const bool readsAsTaken = !beyondReach && written >= taken && written <= taken;
        if (!child.hasProperty(valueKey) || !readsAsTaken)
            child.setProperty(valueKey, taken, nullptr);
    }
}

// JUCE 7 resets a parameter that a restored document leaves out to its default;
// a project or preset that predates a parameter must keep its current value
// instead. The children go in sorted by ID, where the framework would put them.
void keepParametersTheDocumentLeavesOut(juce::ValueTree& restored,
                                        const juce::AudioProcessorValueTreeState& apvts)
{
    static const juce::Identifier idKey("id"), valueKey("value"), paramType("PARAM");

    auto ids = ParameterIDs::all;
    std::sort(ids.begin(), ids.end(), [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });

    for (const char* id : ids)
    {
        if (restored.getChildWithProperty(idKey, juce::String(id)).isValid())
            continue;

        juce::ValueTree child(paramType);
        child.setProperty(idKey, juce::String(id), nullptr);
        child.setProperty(valueKey, apvts.getRawParameterValue(id)->load(), nullptr);
        restored.appendChild(child, nullptr);
    }
}
} // namespace

LumivexProcessor::LumivexProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, "Parameters", createParameterLayout())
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
    if (data == nullptr || !readableDocument(data, sizeInBytes))
        return;
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(apvts.state.getType().toString()))
        return;

    auto restored = withoutRepeatedProperties(juce::ValueTree::fromXml(*xml));
    writeValuesAsParametersTakeThem(restored, apvts);
    keepParametersTheDocumentLeavesOut(restored, apvts);
    apvts.replaceState(restored);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LumivexProcessor();
}
