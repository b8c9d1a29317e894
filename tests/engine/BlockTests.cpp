/*
 * Checks the engine's block processing against its own rules and against a sample-by-sample
 * reference. Most tests run once for each instruction set the machine offers, through
 * EachInstructionSet, which hands each test a fresh engine pinned to that set. Inputs are mostly
 * DC, so each output sample reads directly as the gain applied. probe exposes the running phase,
 * gain, rates, smoothing step and settings for checks the output alone cannot make. The tests
 * cover empty and mono blocks, depth 0 passing samples through, independence from how a run is
 * split into blocks or where in-block changes fall, bounded gain steps, and recovery from bad
 * tempos, non-finite settings and poisoned state.
 */
#include "EngineProbe.h"
#include "InstructionSets.h"
#include "ReferenceTremolo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{
struct Stereo
{
    // right is copied from left, which works because left is declared first and so is built first;
    // with the default value of 1, a block is DC at unity, and each output is the gain itself.
    explicit Stereo(int n, float value = 1.0f) : left(static_cast<size_t>(n), value), right(left) {}
    std::vector<float> left, right;
};

void applyAll(LumivexDSP& dsp, const LumivexDSP::Settings& s)
{
    dsp.setSync(s.sync);
    dsp.setRateHz(s.rateHz);
    dsp.setDivisionIndex(s.divisionIndex);
    dsp.setDepth(s.depth);
    dsp.setShape(s.shape);
    dsp.setSymmetry(s.symmetry);
    dsp.setSwing(s.swing);
    dsp.setPhaseOffset(s.phaseOffset);
}

// The reference takes its fields bare, so it is refreshed once after all of them rather than
// through a setter per field.
void applyAll(ReferenceTremolo& ref, const LumivexDSP::Settings& s)
{
    ref.sync = s.sync;
    ref.rateHz = s.rateHz;
    ref.divisionIndex = s.divisionIndex;
    ref.depth = s.depth;
    ref.shape = s.shape;
    ref.symmetry = s.symmetry;
    ref.swing = s.swing;
    ref.phaseOffset = s.phaseOffset;
    ref.refresh();
}

class EachInstructionSet : public testing::TestWithParam<LumivexDSP::InstructionSet>
{
protected:
    // Returned by value, so each test, and each engine within a test, gets its own state pinned to
    // the parameter's instruction set.
    LumivexDSP engine() const
    {
        LumivexDSP dsp;
        dsp.useInstructionSet(GetParam());
        return dsp;
    }
};

TEST(Block, EmptyBlockOnlyUpdatesTheTargetRate)
{
    LumivexDSP dsp;
    dsp.prepare(48000.0);
    dsp.setDivisionIndex(4);
    float sample = 0.5f;
    // A zero-length block may only move where the rate heads: index 4 at 150 bpm must give a 2.5
    // Hz target, while the running rate stays at the 4 Hz it starts with, and phase, gain and the
    // sample stay untouched.
    dsp.process(&sample, &sample, 0, 150.0, true);
    EXPECT_DOUBLE_EQ(probe(dsp).targetRate, 2.5);
    EXPECT_EQ(probe(dsp).currentRate, 4.0);
    EXPECT_EQ(probe(dsp).phase[0], 0.0);
    EXPECT_EQ(probe(dsp).gain[0], 1.0);
    EXPECT_EQ(sample, 0.5f);
}

TEST_P(EachInstructionSet, DepthZeroSincePrepareLeavesSamplesBitIdentical)
{
    auto dsp = engine();
    dsp.prepare(44100.0);
    dsp.setDepth(0.0);
    dsp.setShape(0.0);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    Stereo block(4096);
    for (auto& s : block.left)
        s = noise(rng);
    block.right = block.left;
    const auto original = block.left;
    dsp.process(block.left.data(), block.right.data(), 4096, 120.0, true);
    // memcmp rather than a tolerance: with depth 0 since prepare, not a single bit of any sample
    // may change, and the gain must stay exactly 1.
    EXPECT_EQ(0, std::memcmp(original.data(), block.left.data(), original.size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(original.data(), block.right.data(), original.size() * sizeof(float)));
    EXPECT_EQ(probe(dsp).gain[0], 1.0);
}

// With depth 0 nothing multiplies the samples, yet no denormal comes out.
TEST_P(EachInstructionSet, DepthZeroFlushesDenormalsOnly)
{
    auto dsp = engine();
    dsp.prepare(44100.0);
    dsp.setDepth(0.0);
    // Five times the smallest denormal is still a denormal; it and its negative must come out as
    // zero, while -0.0 at index 8, which is no denormal, keeps its sign, and an ordinary 0.25
    // passes untouched.
    const float tiny = std::numeric_limits<float>::denorm_min() * 5.0f;
    Stereo block(300, 0.25f);
    block.left[7] = tiny;
    block.right[99] = -tiny;
    block.left[8] = -0.0f;
    dsp.process(block.left.data(), block.right.data(), 300, 120.0, true);
    EXPECT_EQ(block.left[7], 0.0f);
    EXPECT_EQ(block.right[99], 0.0f);
    EXPECT_TRUE(std::signbit(block.left[8]));
    EXPECT_EQ(block.left[6], 0.25f);
}

TEST_P(EachInstructionSet, MonoBlockRunsBothLanesAsStereoWould)
{
    auto mono = engine(), stereo = engine();
    for (auto* dsp : {&mono, &stereo})
    {
        dsp->prepare(48000.0);
        // A phase offset of 0.5 keeps lane 1 from matching lane 0, so the checks below show the
        // mono call really advanced lane 1 rather than copying lane 0.
        dsp->setPhaseOffset(0.5);
        dsp->setShape(0.0);
    }
    Stereo a(1000), b(1000);
    // With no right buffer, lane 1's phase and gain must still end exactly where a stereo run
    // leaves them.
    mono.process(a.left.data(), nullptr, 1000, 120.0, false);
    stereo.process(b.left.data(), b.right.data(), 1000, 120.0, false);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(probe(mono).phase[1], probe(stereo).phase[1]);
    EXPECT_EQ(probe(mono).gain[1], probe(stereo).gain[1]);
}

// The restructured block loop must sound like the formulas evaluated one
// sample at a time: gliding and steady rates, wraps, every shape and warp,
// blocks of any length, and hosts that hand over blocks of one steady size,
// where the sine goes on from block to block.
TEST_P(EachInstructionSet, MatchesTheSampleBySampleReference)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double rates[]{8000.0, 44100.0, 48000.0, 96000.0, 384000.0};
    const int steadyHostBlocks[]{16, 32, 48, 64, 96, 128, 8, 40};
    for (int trial = 0; trial < 100; ++trial)
    {
        const double sampleRate = rates[trial % 5];
        // Trials 0 to 59 use random block lengths; trials 60 to 99 use one steady size from the
        // list, picked by trial % 8. For example, trial 65 uses 40-frame blocks at 8 kHz.
        const int hostBlock = trial < 60 ? 0 : steadyHostBlocks[trial % 8];
        const auto blockOfAbout = [&](int longest)
        { return hostBlock > 0 ? hostBlock : 1 + static_cast<int>(unit(rng) * longest); };
        auto dsp = engine();
        ReferenceTremolo ref;
        dsp.prepare(sampleRate);
        ref.prepare(sampleRate);

        double worst = 0.0, bpm = 120.0;
        bool playing = true;
        // Runs the same random stereo block through the engine and the reference and keeps the
        // largest difference on either channel.
        auto runBoth = [&](int n)
        {
            Stereo fast(n);
            for (auto& sample : fast.left)
                sample = static_cast<float>(2.0 * unit(rng) - 1.0);
            fast.right = fast.left;
            Stereo slow = fast;
            dsp.process(fast.left.data(), fast.right.data(), n, bpm, playing);
            ref.process(slow.left.data(), slow.right.data(), n, bpm, playing);
            for (size_t i = 0; i < fast.left.size(); ++i)
            {
                worst = std::max(worst, static_cast<double>(std::abs(fast.left[i] - slow.left[i])));
                worst = std::max(worst, static_cast<double>(std::abs(fast.right[i] - slow.right[i])));
            }
        };

        for (int block = 0; block < 60; ++block)
        {
            // Settings mostly hold for stretches, long enough for the rate to settle.
            if (block % 15 != 0 && unit(rng) < 0.85)
            {
                // A steady host block repeats to about 2,000 frames, for example 2000 / 48 = 41
                // blocks of 48. Otherwise one block of random length, from 1 to 2,000 frames,
                // runs.
                for (int n = 0; n < (hostBlock > 0 ? 2000 / hostBlock : 1); ++n)
                    runBoth(blockOfAbout(2000));
                continue;
            }
            // Blocks 0, 15, 30 and 45 always draw new settings. The shapes cycle through five
            // fixed values and one random one, symmetry is 0 on every third block and swing is 0
            // on every fourth, so the plain cases are covered too.
            LumivexDSP::Settings s;
            s.sync = unit(rng) < 0.5 ? 1.0 : 0.0;
            s.rateHz = 0.1 + 19.9 * unit(rng);
            s.divisionIndex = std::floor(10.0 * unit(rng));
            s.depth = unit(rng);
            const double shapes[]{0.0, 0.5, 1.0, 1.5, 2.0, 2.0 * unit(rng)};
            s.shape = shapes[block % 6];
            s.symmetry = block % 3 == 0 ? 0.0 : 2.0 * unit(rng) - 1.0;
            s.swing = block % 4 == 0 ? 0.0 : unit(rng);
            s.phaseOffset = unit(rng);
            applyAll(dsp, s);
            applyAll(ref, s);
            bpm = 40.0 + 200.0 * unit(rng);
            // Not the reset rate of 4 Hz held by a stopped transport: at 8, 48
            // or 96 kHz a lane then lands exactly on the square's edge, where
            // any order of adding up the phase decides the side.
            playing = block == 0 || unit(rng) < 0.7;
            // Each change of settings is followed by a single block of up to 700 frames, where the
            // rate is still gliding.
            runBoth(blockOfAbout(700));
        }
        EXPECT_LE(worst, 1e-6) << "trial " << trial << ", host blocks " << hostBlock;
    }
}

// Feed DC, jump the parameters between blocks, and fail on any step larger
// than a 20 ms one-pole can make from a full-scale jump.
// Whole-number rates put samples exactly on the curve's jumps (4 Hz at
// 48 kHz: one every 6,000 samples); the clock's rounding then depends on
// where blocks begin, and must not decide the side a sample falls on.
TEST_P(EachInstructionSet, OutputDoesNotDependOnTheBlocksLengthsWhereSamplesFallOnTheJumps)
{
    // Each split adds up to 96,000 frames (48 × 2000, 1500 × 64, 96000 × 1, and 1 + 5999 + 1 + 37
    // + 89962). The last split puts block starts at frames 6,000 and 6,001, right on a 4 Hz jump.
    const std::vector<std::vector<int>> splits{std::vector<int>(48, 2000),
                                               std::vector<int>(1500, 64),
                                               std::vector<int>(96000, 1),
                                               {1, 5999, 1, 37, 89962}};
    for (const double shape : {0.0, 1.0, 0.6})
        for (const double rate : {4.0, 2.0, 6.0})
        {
            std::vector<std::vector<float>> heard;
            for (const auto& split : splits)
            {
                auto dsp = engine();
                dsp.prepare(48000.0);
                dsp.setSync(0.0);
                dsp.setRateHz(rate);
                dsp.setShape(shape);
                dsp.setDepth(1.0);
                heard.emplace_back();
                for (const int length : split)
                {
                    Stereo block(length, 0.5f);
                    dsp.process(block.left.data(), block.right.data(), length, 120.0, false);
                    heard.back().insert(heard.back().end(), block.right.begin(), block.right.end());
                }
            }
            // Split 0 is the yardstick, and every other split must match it sample for sample on
            // the right channel.
            for (std::size_t s = 1; s < splits.size(); ++s)
                for (std::size_t i = 0; i < heard[0].size(); ++i)
                    ASSERT_NEAR(heard[s][i], heard[0][i], 1e-6f)
                        << "shape " << shape << " at " << rate << " Hz, split " << s << ", sample " << i;
        }
}

// A block's changes taken inside one call sound as the same changes made
// between calls cut at their frames: depth inside a chunk, the rest at its end.
TEST_P(EachInstructionSet, ChangesInsideABlockSoundAsChangesBetweenBlocks)
{
    using Change = LumivexDSP::Change;
    // Each Change is a frame, a setter and a value. Frames never decrease within a block, which
    // the cut-up run below needs so that no length is negative. Several changes may share a frame,
    // as at 64.
    const std::vector<std::vector<Change>> blocks{
        {{0, &LumivexDSP::setDepth, 0.3},
         {37, &LumivexDSP::setDepth, 0.9},
         {200, &LumivexDSP::setDepth, 0.1}},
        {{5, &LumivexDSP::setShape, 2.0},
         {64, &LumivexDSP::setDepth, 1.0},
         {64, &LumivexDSP::setRateHz, 9.0}},
        {{1, &LumivexDSP::setDepth, 0.0},
         {2, &LumivexDSP::setDepth, 0.5},
         {300, &LumivexDSP::setSymmetry, 0.4}},
        {},
        []
        {
            std::vector<Change> everySample;
            for (int i = 0; i < 512; ++i)
                everySample.push_back({i, &LumivexDSP::setDepth, i % 2 == 0 ? 0.2 : 0.7});
            return everySample;
        }(),
        []
        {
            // Far more changes than a chunk has frames, several at each frame.
            std::vector<Change> crowded;
            for (int i = 0; i < 2048; ++i)
                crowded.push_back({i / 8, &LumivexDSP::setDepth, (i % 7) / 6.0});
            return crowded;
        }(),
    };
    // Two engines with the same settings: one takes each block's changes inside a single call, the
    // other is cut at each change's frame and has the setter applied between its calls.
    for (const double shape : {0.0, 1.0, 1.5, 2.0})
    {
        auto inside = engine(), between = engine();
        for (auto* dsp : {&inside, &between})
        {
            dsp->prepare(48000.0);
            dsp->setSync(0.0);
            dsp->setShape(shape);
        }
        for (std::size_t b = 0; b < blocks.size(); ++b)
        {
            const auto& changes = blocks[b];
            Stereo one(512, 0.5f), cut(512, 0.5f);
            inside.process(one.left.data(), one.right.data(), 512, 120.0, true, changes.data(),
                           static_cast<int>(changes.size()));
            int done = 0;
            for (const auto& change : changes)
            {
                // Changes at the same frame give a zero-length call here, which the empty-block
                // test shows leaves the samples, phase and gain alone.
                between.process(cut.left.data() + done, cut.right.data() + done, change.frame - done, 120.0,
                                true);
                (between.*change.set)(change.value);
                done = change.frame;
            }
            between.process(cut.left.data() + done, cut.right.data() + done, 512 - done, 120.0, true);
            for (std::size_t i = 0; i < 512; ++i)
            {
                ASSERT_NEAR(one.left[i], cut.left[i], 1e-6f)
                    << "shape " << shape << ", block " << b << ", sample " << i;
                ASSERT_NEAR(one.right[i], cut.right[i], 1e-6f)
                    << "shape " << shape << ", block " << b << ", sample " << i;
            }
        }
    }
}

TEST_P(EachInstructionSet, GainNeverJumpsWhenParametersJump)
{
    const std::vector<std::function<void(LumivexDSP&, int)>> jumps{
        [](LumivexDSP& d, int i) { d.setDepth(i % 2 ? 1.0 : 0.0); },
        [](LumivexDSP& d, int i) { d.setShape(i % 2 ? 2.0 : 0.0); },
        [](LumivexDSP& d, int i) { d.setPhaseOffset(i % 2 ? 0.5 : 0.0); },
        [](LumivexDSP& d, int i) { d.setSync(i % 2 ? 1.0 : 0.0); },
        [](LumivexDSP& d, int i) { d.setRateHz(i % 2 ? 20.0 : 0.1); },
        [](LumivexDSP& d, int i) { d.setSymmetry(i % 2 ? 1.0 : -1.0); },
        [](LumivexDSP& d, int i) { d.setSwing(i % 2 ? 1.0 : 0.0); },
        [](LumivexDSP& d, int i)
        {
            d.setSync(1.0);
            d.setDivisionIndex(i % 2 ? 0.0 : 9.0);
        },
    };
    for (double sampleRate : {44100.0, 96000.0})
    {
        for (size_t which = 0; which < jumps.size(); ++which)
        {
            auto dsp = engine();
            dsp.prepare(sampleRate);
            dsp.setDepth(1.0);
            dsp.setShape(0.0);
            dsp.setSync(0.0);
            dsp.setRateHz(20.0);
            // A full-scale jump times the one-pole's step per sample, plus float slack, is the
            // most any sample may move from the one before.
            const double limit = probe(dsp).smoothStep * 1.0 + 1e-6;
            // Starts at 1 to match the unity gain of an engine just prepared, so the first sample
            // is held to the limit too.
            float previous = 1.0f;
            double largest = 0.0;
            for (int block = 0; block < 60; ++block)
            {
                // Each jump swaps a parameter between its extremes before every 333-frame block,
                // for 60 blocks; the last jump keeps sync on and swaps the division between
                // indices 0 and 9.
                jumps[which](dsp, block);
                Stereo dc(333);
                dsp.process(dc.left.data(), dc.right.data(), 333, 120.0, true);
                for (float s : dc.right)
                {
                    largest = std::max(largest, static_cast<double>(std::abs(s - previous)));
                    previous = s;
                }
            }
            EXPECT_LE(largest, limit) << "jump " << which << " at " << sampleRate;
        }
    }
}

TEST_P(EachInstructionSet, BadHostInputKeepsEverythingFiniteAndInRange)
{
    const double tempos[]{std::nan(""), INFINITY, -INFINITY, -120.0, 1e300, 1e9, 0.0, 999.0};
    const double rates[]{8000.0, 22050.0, 44100.0, 192000.0, 384000.0};
    for (double sampleRate : rates)
    {
        for (double bpm : tempos)
        {
            auto dsp = engine();
            dsp.prepare(sampleRate);
            dsp.setDepth(0.7);
            dsp.setShape(0.0);
            dsp.setDivisionIndex(0);
            for (int block = 0; block < 20; ++block)
            {
                Stereo signal(256);
                // Every fifth block has the transport stopped, so every tempo is tried both
                // playing and stopped.
                dsp.process(signal.left.data(), signal.right.data(), 256, bpm, block % 5 != 4);
                for (float s : signal.left)
                    ASSERT_TRUE(std::isfinite(s) && s >= 0.3f - 1e-6f && s <= 1.0f)
                        << bpm << " bpm, " << sampleRate;
                for (double p : probe(dsp).phase)
                    ASSERT_TRUE(p >= 0.0 && p < 1.0) << bpm << " bpm, " << sampleRate;
                ASSERT_TRUE(std::isfinite(probe(dsp).currentRate));
            }
        }
    }
}

// Depth sets how far the applied gain dips: a slow square on DC settles at
// 1 and at 1 - depth.
TEST_P(EachInstructionSet, DepthSetsHowFarTheGainDips)
{
    for (double depth : {0.0, 0.25, 0.6, 1.0})
    {
        auto dsp = engine();
        dsp.prepare(48000.0);
        dsp.setSync(0.0);
        dsp.setRateHz(0.5);
        dsp.setShape(0.0);
        dsp.setDepth(depth);
        // At 0.5 Hz, two seconds is one whole cycle. The first 24,000 frames, half a second, are
        // skipped so that smoothing from the start-up gain has settled. For example, depth 0.6
        // must then reach exactly 1 and 0.4.
        Stereo dc(2 * 48000);
        dsp.process(dc.left.data(), dc.right.data(), 2 * 48000, 120.0, false);
        const auto [low, high] = std::minmax_element(dc.left.begin() + 24000, dc.left.end());
        EXPECT_NEAR(*high, 1.0, 1e-6) << depth;
        EXPECT_NEAR(*low, 1.0 - depth, 1e-6) << depth;
    }
}

// A value that is not a finite number never enters the settings, whichever
// setter it reaches.
TEST(Block, NonFiniteSettingsAreKeptOut)
{
    using Setter = void (LumivexDSP::*)(double);
    const Setter setters[]{&LumivexDSP::setSync,  &LumivexDSP::setRateHz,     &LumivexDSP::setDivisionIndex,
                           &LumivexDSP::setDepth, &LumivexDSP::setShape,      &LumivexDSP::setSymmetry,
                           &LumivexDSP::setSwing, &LumivexDSP::setPhaseOffset};
    for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)})
    {
        LumivexDSP dsp;
        dsp.prepare(48000.0);
        const auto before = probe(dsp).settings;
        const double phaseBefore = probe(dsp).phase[1];
        for (auto setter : setters)
            (dsp.*setter)(bad);
        // All the settings' bytes must be unchanged, and the phase-offset setter must not have
        // moved lane 1's phase either.
        EXPECT_EQ(0, std::memcmp(&before, &probe(dsp).settings, sizeof before)) << bad;
        EXPECT_EQ(probe(dsp).phase[1], phaseBefore);
        Stereo signal(512);
        dsp.process(signal.left.data(), signal.right.data(), 512, 120.0, true);
        for (float s : signal.left)
            ASSERT_TRUE(std::isfinite(s));
    }
}

// Whatever poisoned the engine's running state, it heals at the next block
// instead of staying silent until the host prepares again.
TEST_P(EachInstructionSet, PoisonedStateRecoversAtTheNextBlock)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each poison breaks one field of the running state right after prepare; one 1,024-frame block
    // must then give finite output and leave the gain and running rate finite again.
    const std::vector<std::function<void(LumivexDSP&)>> poisons{
        [&](LumivexDSP& d) { probe(d).gain[0] = nan; },
        [&](LumivexDSP& d) { probe(d).gain[1] = INFINITY; },
        [&](LumivexDSP& d) { probe(d).currentRate = nan; },
        [&](LumivexDSP& d) { probe(d).targetRate = nan; },
        [&](LumivexDSP& d) { probe(d).phase[0] = nan; },
        [&](LumivexDSP& d) { probe(d).phase[1] = -INFINITY; },
    };
    for (size_t which = 0; which < poisons.size(); ++which)
    {
        auto dsp = engine();
        dsp.prepare(48000.0);
        dsp.setSync(0.0);
        poisons[which](dsp);
        Stereo signal(1024);
        dsp.process(signal.left.data(), signal.right.data(), 1024, 120.0, true);
        for (size_t i = 0; i < signal.left.size(); ++i)
            ASSERT_TRUE(std::isfinite(signal.left[i]) && std::isfinite(signal.right[i]))
                << "poison " << which << " at " << i;
        EXPECT_TRUE(std::isfinite(probe(dsp).gain[0]) && std::isfinite(probe(dsp).gain[1]) &&
                    std::isfinite(probe(dsp).currentRate));
    }
}

// One suite instance per instruction set that instructionSetsHere reports, each named by nameOf.
INSTANTIATE_TEST_SUITE_P(Block, EachInstructionSet, testing::ValuesIn(instructionSetsHere()), nameOf);
} // namespace
