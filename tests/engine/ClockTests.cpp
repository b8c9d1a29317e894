/*
 * Checks the engine clock through its public setters and the internal state that probe exposes.
 * resolveTargetRate turns host tempo, play state and either a tempo division or a free rate into
 * targetRate, advance glides currentRate toward it, and setPhaseOffset places the right lane's
 * phase relative to the left. Every test starts from an engine built by preparedEngine, so prepare
 * has already run before any other call.
 */
#include "EngineProbe.h"
#include "LumivexDSP.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
LumivexDSP preparedEngine(double sampleRate = 48000.0)
{
    LumivexDSP dsp;
    dsp.prepare(sampleRate);
    return dsp;
}

struct SyncCase
{
    double bpm, divisionIndex, expectedHz;
};

TEST(Clock, TempoSyncTurnsTempoAndDivisionIntoARate)
{
    // Worked numbers: at 120 bpm, division 4 gives 2 Hz, 0 gives 8 Hz and 9 gives 0.125 Hz, and 90
    // bpm scales each by 0.75. An index of 3.7 lands on division 3, -0.5 and 9.5 clamp to 0 and 9,
    // and 0 bpm gives 0 Hz.
    const SyncCase cases[]{{120.0, 4, 2.0},    {120.0, 0, 8.0},     {120.0, 1, 6.0}, {120.0, 9, 0.125},
                           {90.0, 4, 1.5},     {90.0, 2, 3.0},      {90.0, 3, 2.25}, {120.0, 3.7, 3.0},
                           {120.0, -0.5, 8.0}, {120.0, 9.5, 0.125}, {0.0, 4, 0.0}};
    for (const auto& c : cases)
    {
        // A fresh engine for each case, so no rate carries over from the case before.
        auto dsp = preparedEngine();
        dsp.setDivisionIndex(c.divisionIndex);
        dsp.resolveTargetRate(c.bpm, true);
        EXPECT_DOUBLE_EQ(probe(dsp).targetRate, c.expectedHz)
            << c.bpm << " bpm, division " << c.divisionIndex;
    }
}

TEST(Clock, StoppedTransportHoldsTheLastRateButNeverBelowATenthOfAHertz)
{
    auto dsp = preparedEngine();
    dsp.setDivisionIndex(4);
    dsp.resolveTargetRate(150.0, true);
    // With the transport stopped, the 90 bpm is ignored and the 2.5 Hz from 150 bpm at division 4
    // is kept.
    dsp.resolveTargetRate(90.0, false);
    EXPECT_DOUBLE_EQ(probe(dsp).targetRate, 2.5);

    dsp.resolveTargetRate(0.0, true);
    EXPECT_DOUBLE_EQ(probe(dsp).targetRate, 0.0);
    // A held rate of 0 Hz is lifted to the 0.1 Hz floor once the transport stops.
    dsp.resolveTargetRate(120.0, false);
    EXPECT_DOUBLE_EQ(probe(dsp).targetRate, 0.1);
}

TEST(Clock, FreeRateIgnoresTheHost)
{
    auto dsp = preparedEngine();
    dsp.setSync(0.0);
    dsp.setRateHz(7.5);
    for (bool playing : {false, true})
    {
        dsp.resolveTargetRate(200.0, playing);
        EXPECT_DOUBLE_EQ(probe(dsp).targetRate, 7.5);
    }
}

TEST(Clock, RateGlideCoversSixtyThreePercentInTwentyMilliseconds)
{
    for (double sampleRate : {44100.0, 48000.0, 96000.0})
    {
        auto dsp = preparedEngine(sampleRate);
        dsp.setSync(0.0);
        dsp.setRateHz(14.0);
        dsp.resolveTargetRate(120.0, false);
        // 882, 960 and 1920 samples: one 20 ms time constant at each rate.
        const int samples = static_cast<int>(std::lround(0.02 * sampleRate));
        for (int i = 0; i < samples; ++i)
            dsp.advance();
        // 4.0 Hz is the rate prepare starts from, so the glide runs from 4 toward 14.
        const double covered = (probe(dsp).currentRate - 4.0) / (14.0 - 4.0);
        EXPECT_NEAR(covered, 1.0 - std::exp(-1.0), 1e-3) << sampleRate;
    }
}

TEST(Clock, StereoOffsetLeadsTheRightLane)
{
    auto dsp = preparedEngine();
    dsp.setPhaseOffset(0.5);
    EXPECT_DOUBLE_EQ(probe(dsp).phase[1] - probe(dsp).phase[0], 0.5);

    // An offset of 1.0 wraps onto the left lane's phase.
    dsp.setPhaseOffset(1.0);
    EXPECT_DOUBLE_EQ(probe(dsp).phase[1], probe(dsp).phase[0]);
}

TEST(Clock, ChangingTheOffsetMovesOnlyTheRightLane)
{
    auto dsp = preparedEngine();
    for (int i = 0; i < 1000; ++i)
        dsp.advance();
    const double left = probe(dsp).phase[0];
    dsp.setPhaseOffset(0.25);
    EXPECT_EQ(probe(dsp).phase[0], left);
    EXPECT_NEAR(probe(dsp).phase[1], std::fmod(left + 0.25, 1.0), 1e-15);
}

TEST(Clock, PrepareRestartsPhasesAndRate)
{
    auto dsp = preparedEngine();
    dsp.setPhaseOffset(0.3);
    for (int i = 0; i < 5000; ++i)
        dsp.advance();
    probe(dsp).targetRate = 9.0;
    dsp.prepare(96000.0);
    EXPECT_EQ(probe(dsp).phase[0], 0.0);
    EXPECT_DOUBLE_EQ(probe(dsp).phase[1], 0.3);
    EXPECT_EQ(probe(dsp).currentRate, 4.0);
    EXPECT_EQ(probe(dsp).smoothCoeff, std::exp(-1.0 / (96000.0 * 0.02)));
}
} // namespace
