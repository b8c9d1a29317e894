/*
 * Google Test cases that build the processor directly and check what it reports to a host, how its
 * eight parameters are laid out and converted, and how its audio callback passes settings to the
 * engine and treats channels. Parameter values are set and read through the setRaw and rawValue
 * helpers. The engine's internal state is read through probe on the processor's dsp member, so an
 * audio test calls prepareToPlay before reading the probe or calling processBlock. Every test
 * makes its own processor, so no state carries between them.
 */
#include "EngineProbe.h"
#include "ParameterTable.h"
#include "ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
TEST(Processor, AnswersHostsAsAnEffectWithOneProgram)
{
    LumivexProcessor p;
    EXPECT_EQ(p.getName(), "Lumivex");
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE(p.acceptsMidi() || p.producesMidi() || p.isMidiEffect());
    EXPECT_TRUE(p.hasEditor());
    EXPECT_EQ(p.getNumPrograms(), 1);
    // Program switching does nothing: with one program, asking for program 3 still leaves the
    // current program at 0, and any index, such as 5, is named Default.
    p.setCurrentProgram(3);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(5), "Default");
    EXPECT_EQ(p.getTotalNumInputChannels(), 2);
    EXPECT_EQ(p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ(p.getBypassParameter(), nullptr);
}

TEST(Processor, AcceptsEveryLayoutTheFrameworkPassesOn)
{
    LumivexProcessor p;
    // Mono and stereo pairs, with the same count in and out, must both be accepted. Later tests
    // also set four discrete channels, and mono in with stereo out.
    for (const auto& set : {juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo()})
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        EXPECT_TRUE(p.setBusesLayout(layout)) << set.getDescription();
    }
}

TEST(Parameters, LayoutMatchesWhatHostsAndProjectsExpect)
{
    LumivexProcessor p;
    const auto& params = p.getParameters();
    // The count and order are fixed. ParameterIDs::all, the names and both default arrays are
    // indexed together, so reordering any one of them breaks the checks for every later index.
    ASSERT_EQ(params.size(), 8);
    const char* names[]{"Tempo Sync", "Rate (Hz)", "Rate (Sync)", "Depth",
                        "Wave Shape", "Symmetry",  "Swing",       "Stereo Phase"};
    const float defaults[]{1.0f, 4.0f, 3.0f, 0.8f, 1.0f, 0.0f, 0.0f, 0.0f};
    // These are the defaults mapped into the 0 to 1 range, traced from the raw defaults above.
    // Rate (Hz) 4 over its 0.1 to 20 span gives (4 - 0.1) / (20 - 0.1) = 3.9 / 19.9. Rate (Sync)
    // index 3 of 0..9 gives 3 / 9. Wave Shape 1.0 and Symmetry 0.0 both land at 0.5, the middle of
    // their ranges.
    const float normalisedDefaults[]{1.0f, 3.9f / 19.9f, 3.0f / 9.0f, 0.8f, 0.5f, 0.5f, 0.0f, 0.0f};
    for (int i = 0; i < 8; ++i)
    {
        // paramID and the named lookup belong to the framework's parameter-with-ID class, so the
        // cast must succeed for every entry before those members are read.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(params[i]);
        ASSERT_NE(withId, nullptr);
        EXPECT_EQ(withId->paramID, ParameterIDs::all[static_cast<size_t>(i)]);
        EXPECT_EQ(withId->getName(64), names[i]);
        EXPECT_FLOAT_EQ(rawValue(p, ParameterIDs::all[static_cast<size_t>(i)]), defaults[i]);
        EXPECT_NEAR(withId->getDefaultValue(), normalisedDefaults[i], 1e-6f) << names[i];
    }
}

TEST(Parameters, NormalisedValuesSnapToTheirSteps)
{
    LumivexProcessor p;
    auto* rate = p.apvts.getParameter(ParameterIDs::rateHz);
    // The Hz rate is linear between 0.1 and 20, so halfway is 0.1 + 0.5 * 19.9 = 10.05.
    EXPECT_FLOAT_EQ(rate->convertFrom0to1(0.5f), 10.05f);
    auto* division = p.apvts.getParameter(ParameterIDs::rateSync);
    // The division choice spans indices 0 to 9, and the top index is shown as 4/1.
    EXPECT_EQ(division->convertFrom0to1(1.0f), 9.0f);
    EXPECT_EQ(division->getText(1.0f, 16), "4/1");
    EXPECT_EQ(division->convertFrom0to1(0.0f), 0.0f);
    // Tempo Sync is a switch: a raw 0.3 is stored as off, 0.
    setRaw(p, ParameterIDs::sync, 0.3f);
    EXPECT_EQ(rawValue(p, ParameterIDs::sync), 0.0f);
}

TEST(Parameters, PointsConvertBitForBitAsTheParametersDo)
{
    LumivexProcessor p;
    // The edge inputs come first: values outside 0 to 1, both signed zeros, a tiny value, and
    // points either side of 0.005 and 0.995. An even grid of 100001 steps follows, so any rounding
    // or clamping difference between the two conversions shows up.
    std::vector<float> normalised{-1.0f, -0.0f, 0.0f, 1e-30f, 0.004999f, 0.005f, 0.995f, 1.0f, 2.0f};
    for (int i = 0; i <= 100000; ++i)
        normalised.push_back(static_cast<float>(i) / 100000.0f);
    // Only number-kind rows of kParameters are compared; every other kind is skipped.
    for (const auto& row : kParameters)
    {
        if (row.kind != ParameterKind::number)
            continue;
        auto* parameter = p.apvts.getParameter(row.id);
        for (const float v : normalised)
        {
            const float framework = parameter->convertFrom0to1(v), own = numberFromNormalised(row, v);
            // memcmp compares the bits, so -0.0 against 0.0 counts as a mismatch where == would
            // let it pass.
            ASSERT_EQ(std::memcmp(&framework, &own, sizeof own), 0)
                << row.id << " at " << v << ": " << own << " against " << framework;
        }
    }
}

TEST(AudioCallback, FirstPrepareHandsEveryParameterToTheEngine)
{
    LumivexProcessor p;
    // Each parameter is set off its default before the first prepare, so every field of the engine
    // settings shows it was copied from the parameters.
    setRaw(p, ParameterIDs::sync, 0.0f);
    setRaw(p, ParameterIDs::rateHz, 7.0f);
    setRaw(p, ParameterIDs::rateSync, 6.0f);
    setRaw(p, ParameterIDs::depth, 0.25f);
    setRaw(p, ParameterIDs::shape, 1.5f);
    setRaw(p, ParameterIDs::symmetry, -0.5f);
    setRaw(p, ParameterIDs::swing, 0.75f);
    setRaw(p, ParameterIDs::phase, 0.5f);
    p.prepareToPlay(48000.0, 512);
    const auto& s = probe(*p.dsp).settings;
    // Sync and the division index arrive as whole numbers, so exact equality is used. The
    // continuous values are compared as floats because the settings hold doubles.
    EXPECT_EQ(s.sync, 0.0);
    EXPECT_FLOAT_EQ(static_cast<float>(s.rateHz), 7.0f);
    EXPECT_EQ(s.divisionIndex, 6.0);
    EXPECT_FLOAT_EQ(static_cast<float>(s.depth), 0.25f);
    EXPECT_FLOAT_EQ(static_cast<float>(s.shape), 1.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(s.symmetry), -0.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(s.swing), 0.75f);
    EXPECT_FLOAT_EQ(static_cast<float>(s.phaseOffset), 0.5f);
    // The Stereo Phase value of 0.5 seeds the second lane's phase at prepare time.
    EXPECT_DOUBLE_EQ(probe(*p.dsp).phase[1], 0.5);
    EXPECT_EQ(probe(*p.dsp).sampleRate, 48000.0);
}

TEST(AudioCallback, ChangeDuringABlockTakesEffectAtTheNextBlock)
{
    LumivexProcessor p;
    p.prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    setRaw(p, ParameterIDs::depth, 0.1f);
    // Setting a parameter alone does not reach the engine. The old depth of 0.8 stays until the
    // next processBlock reads the parameters.
    EXPECT_FLOAT_EQ(static_cast<float>(probe(*p.dsp).settings.depth), 0.8f);
    p.processBlock(buffer, midi);
    EXPECT_FLOAT_EQ(static_cast<float>(probe(*p.dsp).settings.depth), 0.1f);
}

TEST(AudioCallback, ModulatesTheFirstTwoChannelsOnly)
{
    LumivexProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::discreteChannels(4));
    layout.outputBuses.add(juce::AudioChannelSet::discreteChannels(4));
    ASSERT_TRUE(p.setBusesLayout(layout));
    setRaw(p, ParameterIDs::depth, 1.0f);
    p.prepareToPlay(48000.0, 2048);
    juce::AudioBuffer<float> buffer(4, 2048);
    // All four channels hold a constant 0.5 at full depth. After 2048 samples the first two have
    // been pulled below 0.45, while channels 2 and 3 must come back unchanged at every sample.
    for (int c = 0; c < 4; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.5f, 2048);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    EXPECT_LT(buffer.getSample(0, 2047), 0.45f);
    EXPECT_LT(buffer.getSample(1, 2047), 0.45f);
    for (int c = 2; c < 4; ++c)
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ(buffer.getSample(c, i), 0.5f);
}

TEST(AudioCallback, OutputChannelsWithoutInputAreCleared)
{
    LumivexProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    ASSERT_TRUE(p.setBusesLayout(layout));
    p.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::FloatVectorOperations::fill(buffer.getWritePointer(0), 0.5f, 256);
    // Channel 1 is filled with 123 so that any sample left uncleared shows. No input feeds it, so
    // it must come back as all zeros.
    juce::FloatVectorOperations::fill(buffer.getWritePointer(1), 123.0f, 256);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(1, 0, 256), 0.0f);
    // The input channel still passes audio: its last sample stays above zero.
    EXPECT_GT(buffer.getSample(0, 255), 0.0f);
}

TEST(AudioCallback, SingleChannelTakesTheLeftLane)
{
    LumivexProcessor mono, stereo;
    for (auto* p : {&mono, &stereo})
    {
        // Both instances get the same shape and the same stereo phase of 0.5, so the two lanes are
        // not in step and a mono output that followed the right lane would differ.
        setRaw(*p, ParameterIDs::phase, 0.5f);
        setRaw(*p, ParameterIDs::shape, 0.0f);
    }
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(juce::AudioChannelSet::mono());
    ASSERT_TRUE(mono.setBusesLayout(layout));
    mono.prepareToPlay(48000.0, 4000);
    stereo.prepareToPlay(48000.0, 4000);
    juce::AudioBuffer<float> one(1, 4000), two(2, 4000);
    for (int i = 0; i < 4000; ++i)
        one.setSample(0, i, 1.0f), two.setSample(0, i, 1.0f), two.setSample(1, i, 1.0f);
    juce::MidiBuffer midi;
    mono.processBlock(one, midi);
    stereo.processBlock(two, midi);
    // The mono output must equal the stereo left channel, sample for sample.
    for (int i = 0; i < 4000; ++i)
        ASSERT_EQ(one.getSample(0, i), two.getSample(0, i));
    // The second lane still advances in the mono instance exactly as in the stereo one.
    EXPECT_EQ(probe(*mono.dsp).gain[1], probe(*stereo.dsp).gain[1]);
}

TEST(AudioCallback, HostTempoAndTransportDriveTheRate)
{
    struct Case
    {
        std::optional<double> bpm;
        bool playing, hasPosition, withPlayHead;
        double expected;
    };
    // With the division at index 4, 90 bpm while playing gives a target of 1.5. A missing, NaN or
    // negative tempo gives 2.0, which is 1.5 scaled by 120 / 90. A stopped transport, no position
    // or no play head gives 4.0, the Hz parameter's default.
    const Case cases[]{{90.0, true, true, true, 1.5},  {std::nullopt, true, true, true, 2.0},
                       {90.0, false, true, true, 4.0}, {90.0, true, false, true, 4.0},
                       {90.0, true, true, false, 4.0}, {std::nan(""), true, true, true, 2.0},
                       {-10.0, true, true, true, 2.0}};
    for (const auto& c : cases)
    {
        // A fresh processor per case keeps one case's play head and rate from affecting the next.
        LumivexProcessor p;
        setRaw(p, ParameterIDs::rateSync, 4.0f);
        TestPlayHead head;
        head.bpm = c.bpm;
        head.playing = c.playing;
        head.hasPosition = c.hasPosition;
        // Without this call the processor has no play head at all, which is a different case from
        // a play head that reports no position.
        if (c.withPlayHead)
            p.setPlayHead(&head);
        p.prepareToPlay(48000.0, 32);
        juce::AudioBuffer<float> buffer(2, 32);
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
        EXPECT_DOUBLE_EQ(probe(*p.dsp).targetRate, c.expected);
    }
}
} // namespace
