/*
 * Loads the built VST3 bundle through JUCE's hosting and drives it as a host would. The play
 * head's tempo, transport and position change between blocks, eight parameters get random
 * automation with occasional bypass, and blocks of DC at 1 can carry NaN, infinity and denormal
 * samples. runBlock checks each block against a copy of its input, using deepest, the largest
 * snapped depth seen, as the lower gain bound, so automate must run before the block it affects.
 * One test sweeps layouts, sample rates and block sizes; the other saves state, restores it into a
 * fresh instance and saves again, expecting identical bytes.
 */
#include "BuiltBundle.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
// A play head whose tempo, transport and position the sweep moves around.
class MovingPlayHead final : public juce::AudioPlayHead
{
public:
    // Builds a fresh PositionInfo from the three public fields on every call, so whatever
    // moveTheHost changed is seen on the next query. The sample time comes from ppq at 1000
    // samples per quarter note, not from tempo or sample rate: ppq 2.5 gives 2500.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(bpm);
        info.setIsPlaying(playing);
        info.setPpqPosition(ppq);
        info.setTimeInSamples(static_cast<juce::int64>(ppq * 1000.0));
        return info;
    }

    // Public so the fixture can move them between blocks; the run starts at 120 bpm, at position 0
    // and playing.
    double bpm = 120.0, ppq = 0.0;
    bool playing = true;
};

// One bus layout offered to the plug-in, with a label that ends up in failure messages.
struct Layout
{
    const char* what;
    juce::AudioChannelSet input, output;
};

// Everything a host can throw at the bundle in one run, through JUCE's own
// VST3 hosting: sample rates, block sizes of every kind, layouts, repeated
// prepares, bypass, automation, tempo and transport, hostile samples.
class HostSweep : public testing::Test
{
protected:
    // Loads a fresh instance for each test at 48 kHz and 512 samples; a null result stops the test
    // with the loader's error text. The play head is attached before any processing.
    void SetUp() override
    {
        juce::String error;
        plugin = loadVst3(builtBundle(), 48000.0, 512, error);
        ASSERT_NE(plugin, nullptr) << error;
        plugin->setPlayHead(&head);
        // Each id is looked up by findParameter; automate gives values in this order.
        for (const char* id : {"depth", "shape", "symmetry", "swing", "phase", "rateHz", "rateSync", "sync"})
            automated.push_back(findParameter(*plugin, id));
        depth = findParameter(*plugin, "depth");
        bypass = plugin->getParameters().getLast();
        // runBlock reads bypass->getValue() to decide whether denormal output is allowed, so the
        // last parameter must really be Bypass.
        ASSERT_EQ(bypass->getName(64), "Bypass");
    }

    // Detaches the play head so the instance keeps no pointer to the fixture's head; skipped when
    // SetUp failed to load.
    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->setPlayHead(nullptr);
    }

    // Random values for every parameter, as automation lanes would send them.
    void automate()
    {
        // Values are uniform in [0, 1), the normalised range automation uses. deepest only grows,
        // because runBlock's bound must hold for every depth set since the last prepare. A
        // normalised 0.834 rounds to 83 and gives 0.83.
        for (auto* parameter : automated)
            parameter->setValue(unit(rng));
        // The plug-in snaps depth to its 0.01 step.
        deepest =
            std::max(deepest, static_cast<float>(juce::roundToInt(depth->getValue() * 100.0f)) / 100.0f);
        // Bypass is drawn fresh on each call, on in about one block in ten, so it also turns off
        // again.
        bypass->setValue(unit(rng) < 0.1f ? 1.0f : 0.0f);
    }

    // Tempo is uniform in [40, 300) bpm and the transport plays about 80% of the time. The
    // position either jumps to a random point below 1000 quarter notes (about 20% of calls) or
    // advances by one.
    void moveTheHost()
    {
        head.bpm = 40.0 + 260.0 * unit(rng);
        head.playing = unit(rng) < 0.8f;
        head.ppq = unit(rng) < 0.2f ? 1000.0 * unit(rng) : head.ppq + 1.0;
    }

    // One block of DC at 1 (plus, if asked, NaN, infinities and denormals at
    // random places), checked: what came in finite comes out finite and never
    // as a denormal, and as a gain within [1 - depth, 1].
    void runBlock(int size, int channels, bool hostile)
    {
        // Gives at least one channel even when the layout reports none, so the fill and the
        // hostile writes always have a channel to address.
        juce::AudioBuffer<float> block(juce::jmax(channels, 1), size);
        for (int c = 0; c < block.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill(block.getWritePointer(c), 1.0f, size);
        // Eight special samples cycle through this four-entry table twice. The denormal is three
        // times the smallest subnormal, which is still subnormal.
        const float specials[]{std::numeric_limits<float>::quiet_NaN(), INFINITY, -INFINITY,
                               std::numeric_limits<float>::denorm_min() * 3.0f};
        // Size 0 is excluded because the modulo by size would divide by zero. Indices come from
        // unit(rng), scaled and reduced modulo the count. Two writes can hit the same sample, so
        // fewer than eight specials may survive.
        if (hostile && size > 0)
            for (int k = 0; k < 8; ++k)
                block.setSample(static_cast<int>(unit(rng) * static_cast<float>(block.getNumChannels())) %
                                    block.getNumChannels(),
                                static_cast<int>(unit(rng) * static_cast<float>(size)) % size,
                                specials[k % 4]);
        // Copy taken before processing because processBlock works in place; each output sample is
        // compared with the input at the same position.
        const auto input = block;

        plugin->processBlock(block, midi);

        // Bypass counts as on from 0.5 upwards; automate only ever sets 0 or 1.
        const bool bypassed = bypass->getValue() >= 0.5f;
        // Only channels that are both in the buffer and produced by the plug-in are checked.
        for (int c = 0; c < std::min(block.getNumChannels(), plugin->getTotalNumOutputChannels()); ++c)
            for (int i = 0; i < size; ++i)
            {
                const float in = c < input.getNumChannels() ? input.getSample(c, i) : 0.0f;
                const float out = block.getSample(c, i);
                // Non-finite inputs carry no expectation; only samples that went in finite must
                // come out finite.
                if (!std::isfinite(in))
                    continue;
                ASSERT_TRUE(std::isfinite(out)) << where << " channel " << c << " sample " << i;
                // A denormal input may come out denormal only under bypass, and no gain check
                // applies to it.
                if (std::fpclassify(in) == FP_SUBNORMAL)
                {
                    EXPECT_TRUE(bypassed || std::fpclassify(out) != FP_SUBNORMAL) << where;
                    continue;
                }
                // The gain bound applies only to channels fed by an input bus and to samples still
                // at the DC value 1, so output-only channels and hostile samples are skipped. With
                // deepest at 0.8, the output must lie in [0.2 - 1e-5, 1 + 1e-6]; bypass passes 1,
                // which also fits.
                if (c < plugin->getTotalNumInputChannels() && in == 1.0f)
                {
                    ASSERT_TRUE(out >= 1.0f - deepest - 1e-5f && out <= 1.0f + 1e-6f)
                        << where << " gain " << out << " with depth up to " << deepest;
                }
            }
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    MovingPlayHead head;
    juce::MidiBuffer midi;
    std::vector<juce::AudioProcessorParameter*> automated;
    juce::AudioProcessorParameter *depth = nullptr, *bypass = nullptr;
    // Fixed seed, so every run draws the same sequence and a failure reproduces.
    std::mt19937 rng{17};
    std::uniform_real_distribution<float> unit{0.0f, 1.0f};
    // Largest snapped depth since the last prepare; it sets the lower bound of runBlock's gain
    // check.
    float deepest = 0.0f;
    // Label of the current layout and sample rate, put in front of failure messages.
    std::string where;
};

// Offers four layouts, skips those the plug-in refuses, and requires at least three to be
// accepted. For each accepted layout and each of eight rates, it prepares for 4096 samples and
// runs fixed sizes from 0 to 4096. Then come thirty random-sized blocks with a moving host and
// automation, every third one hostile, and forty 32-sample blocks with fresh automation each.
TEST_F(HostSweep, EveryRateBlockLayoutAndMoveStaysFiniteAndInRange)
{
    const double rates[]{8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0};
    const int fixedSizes[]{0, 1, 7, 32, 64, 480, 512, 4096};
    const Layout layouts[]{
        {"stereo", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()},
        {"mono", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono()},
        {"mono in, stereo out", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo()},
        {"input bus disabled", juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo()}};
    int layoutsOffered = 0;
    for (const auto& layout : layouts)
    {
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add(layout.input);
        buses.outputBuses.add(layout.output);
        if (!plugin->setBusesLayout(buses))
            continue;
        ++layoutsOffered;
        // The buffer is as wide as the wider side: mono in, stereo out gives 2.
        const int channels =
            std::max(plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());

        for (double rate : rates)
        {
            where = juce::String(layout.what).toStdString() + " at " + std::to_string(rate);
            // Prepared for 4096 so every block below fits, including the random sizes.
            plugin->prepareToPlay(rate, 4096);
            // deepest restarts from the current depth at each prepare instead of keeping the
            // previous rate's maximum.
            deepest = static_cast<float>(juce::roundToInt(depth->getValue() * 100.0f)) / 100.0f;
            for (int size : fixedSizes)
                runBlock(size, channels, false);
            // Blocks that vary up to the prepared size, some with hostile samples.
            for (int round = 0; round < 30; ++round)
            {
                automate();
                moveTheHost();
                // unit(rng) stays below 1, so the size runs from 0 to 4095.
                runBlock(static_cast<int>(unit(rng) * 4096.0f), channels, round % 3 == 0);
            }
            // Automation every 32 samples.
            for (int round = 0; round < 40; ++round)
            {
                automate();
                runBlock(32, channels, false);
            }
            plugin->releaseResources();
        }

        // One block beyond what the host prepared.
        plugin->prepareToPlay(48000.0, 256);
        // 4096 samples go into an instance prepared for 256, with hostile samples, under the same
        // checks.
        runBlock(4096, channels, true);
        plugin->releaseResources();
    }
    // Refused layouts are skipped rather than failed, so this caps refusals at one of the four.
    EXPECT_GE(layoutsOffered, 3);
}

// Each round sets new parameter values and processes one block with them. It then saves, restores
// into a freshly loaded instance and saves again. The two byte blocks must match, so a restore
// neither loses nor changes anything the save wrote.
TEST_F(HostSweep, StateSavedRestoredAndSavedAgainIsTheSame)
{
    for (int round = 0; round < 20; ++round)
    {
        automate();
        plugin->prepareToPlay(44100.0, 512);
        runBlock(512, 2, false);
        plugin->releaseResources();

        juce::MemoryBlock first, second;
        plugin->getStateInformation(first);
        juce::String error;
        auto other = loadVst3(builtBundle(), 44100.0, 512, error);
        ASSERT_NE(other, nullptr) << error;
        other->setStateInformation(first.getData(), static_cast<int>(first.getSize()));
        other->getStateInformation(second);
        EXPECT_EQ(first, second) << "round " << round;
    }
}
} // namespace
