/*
 * Holds the tremolo level curve to its defining points, both in levelAt in double and in each
 * instruction set's steady block kernel in float. The cases cover square, triangle and sine
 * shapes, their blends, and the swing and symmetry warps. heardLevel runs a kernel over four
 * samples of 1 at a fixed phase with no smoothing, so its output is the curve itself. The
 * parameterised tests run once per instruction set that instructionSetsHere reports, and a last
 * test bounds the polynomial sine.
 */
#include "InstructionSets.h"
#include "TremoloCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
using Set = LumivexDSP::InstructionSet;
constexpr double kPi = 3.14159265358979323846;

// The level the block loop itself produces at phase x: its kernel run with no
// smoothing (g[n] = input[n]) on samples of 1, so each sample comes out as
// the level narrowed to float.
float heardLevel(Set set, double x, const LumivexDSP::WaveSettings& wave)
{
    const tremolo::BlockConstants k(wave);
    float left[4]{1.0f, 1.0f, 1.0f, 1.0f}, right[4]{1.0f, 1.0f, 1.0f, 1.0f};
    tremolo::SineCarry carry[2];
    ChunkJob job;
    job.samples[0] = left;
    job.samples[1] = right;
    job.count = 4;
    job.clock.phase[0] = job.clock.phase[1] = x; // standing still
    job.sineCarry = carry;                       // the smoother's coefficient 0: no smoothing
    // The kernel is picked from the steady table by the variant index that the block constants
    // select.
    kernelsFor(set).steady[static_cast<size_t>(curve::variantIndex(k))](job, k);
    return left[3];
}

double exactSine(double x)
{
    // The sine mapped into 0..1: 0.5 at 0, 1 at 0.25 and 0 at 0.75.
    return std::sin((x + x) * kPi) * 0.5 + 0.5;
}

struct LevelCase
{
    const char* what;
    double shape, symmetry, swing, x, expected;
    // levelAt's; the block loop narrows to float and is held to 2e-7.
    double tolerance = 1e-7;
};

// Shape 0 is square, 1 triangle and 2 sine, with linear blends between them. The triangle is 0.5 +
// x below the half and 1 - x from it, so a 0.5 blend with the square at 0.25 gives 0.5·1 +
// 0.5·0.75. Swing 1 maps 0.5 to 0.25 and moves the square's edge to two thirds, while symmetry +1
// and -1 move that edge to 0.95 and 0.05.
const LevelCase kLevelCases[]{
    {"square high half", 0.0, 0.0, 0.0, 0.0, 1.0},
    {"square just before the edge", 0.0, 0.0, 0.0, 0.4999999, 1.0},
    {"square low half", 0.0, 0.0, 0.0, 0.5, 0.0},
    {"square end of cycle", 0.0, 0.0, 0.0, 0.9999999, 0.0},
    {"sine at 0", 2.0, 0.0, 0.0, 0.0, 0.5},
    {"sine peak", 2.0, 0.0, 0.0, 0.25, 1.0},
    {"sine trough", 2.0, 0.0, 0.0, 0.75, 0.0},
    {"sine between", 2.0, 0.0, 0.0, 0.1, exactSine(0.1)},
    {"swing 1 keeps the square high until two thirds", 0.0, 0.0, 1.0, 0.66, 1.0},
    {"swing 1 low in the last third", 0.0, 0.0, 1.0, 0.67, 0.0},
    {"swing maps 0.5 to 0.25 (sine peak)", 2.0, 0.0, 1.0, 0.5, 1.0},
    {"swing maps 0.75 to 0.625", 2.0, 0.0, 1.0, 0.75, 0.5 - 0.5 * std::sqrt(0.5)},
    {"symmetry +1 high until 0.95", 0.0, 1.0, 0.0, 0.949, 1.0},
    {"symmetry +1 low from 0.95", 0.0, 1.0, 0.0, 0.951, 0.0},
    {"symmetry -1 high only below 0.05", 0.0, -1.0, 0.0, 0.049, 1.0},
    {"symmetry -1 low from 0.05", 0.0, -1.0, 0.0, 0.051, 0.0},
    {"swing first, then symmetry", 2.0, 0.5, 1.0, 0.8, exactSine(0.7 / 0.725 * 0.5)},
    {"square with swing and symmetry falls where both put it", 0.0, 0.5, 1.0, 0.8, 1.0},
    {"square with swing and symmetry low after", 0.0, 0.5, 1.0, 0.82, 0.0},
    {"triangle starts at mid-level", 1.0, 0.0, 0.0, 0.0, 0.5},
    {"triangle rises to full", 1.0, 0.0, 0.0, 0.49, 0.99},
    {"triangle falls from mid-level", 1.0, 0.0, 0.0, 0.5, 0.5},
    {"triangle within 1e-5 above 1 is pure", 1.000009, 0.0, 0.0, 0.25, 0.75},
    {"blend 0.5 of square and triangle", 0.5, 0.0, 0.0, 0.25, 0.5 * 1.0 + 0.5 * 0.75},
    {"blend 0.5 of square and triangle, second half", 0.5, 0.0, 0.0, 0.75, 0.5 * 0.25},
    {"blend 1.5 of triangle and sine", 1.5, 0.0, 0.0, 0.25, 0.5 * 0.75 + 0.5 * 1.0},
    {"blend 1.5 of triangle and sine, second half", 1.5, 0.0, 0.0, 0.6, 0.5 * 0.4 + 0.5 * exactSine(0.6)},
    {"just below the triangle a trace of square", 1.0 - 1e-6, 0.0, 0.0, 0.25, 1e-6 + (1.0 - 1e-6) * 0.75,
     1e-15},
    {"just below the triangle, second half", 1.0 - 1e-6, 0.0, 0.0, 0.75, (1.0 - 1e-6) * 0.25, 1e-15},
    {"warps at zero leave the phase alone", 1.0, 0.0, 0.0, 0.3, 0.8, 0.0},
};

class HeardLevel : public testing::TestWithParam<Set>
{
};

// levelAt and the block loop share one definition of the curve; both are held
// to the curve's defining points.
TEST_P(HeardLevel, CurvePassesThroughItsDefiningPoints)
{
    for (const auto& c : kLevelCases)
    {
        const LumivexDSP::WaveSettings wave{1.0, c.shape, c.symmetry, c.swing};
        // levelAt is held to each case's own tolerance, and the float kernel to 2e-7 in every
        // case.
        EXPECT_NEAR(LumivexDSP::levelAt(c.x, tremolo::BlockConstants(wave)), c.expected, c.tolerance)
            << c.what;
        EXPECT_NEAR(heardLevel(GetParam(), c.x, wave), c.expected, 2e-7) << c.what;
    }
}

TEST_P(HeardLevel, StaysWithinRangeForAnySettings)
{
    // A fixed seed makes the 20000 random settings the same on every run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 20000; ++i)
    {
        // Shape in 0..2, symmetry in -1..1, swing in 0..1, matching the ranges the defining cases
        // use.
        const LumivexDSP::WaveSettings wave{1.0, 2.0 * unit(rng), 2.0 * unit(rng) - 1.0, unit(rng)};
        const double x = unit(rng);
        const float heard = heardLevel(GetParam(), x, wave);
        const double level = LumivexDSP::levelAt(x, tremolo::BlockConstants(wave));
        ASSERT_TRUE(level >= 0.0 && level <= 1.0) << level;
        ASSERT_TRUE(heard >= 0.0f && heard <= 1.0f) << heard;
        // The float kernel and the double levelAt must agree to 1e-7 at every random point.
        ASSERT_NEAR(heard, level, 1e-7);
    }
}

// nameOf names each instantiation after its instruction set.
INSTANTIATE_TEST_SUITE_P(Waveform, HeardLevel, testing::ValuesIn(instructionSetsHere()), nameOf);

// The polynomial that stands in for the sine: its bound, checked directly.
TEST(Waveform, FastSineStaysWithinItsErrorBound)
{
    const tremolo::BlockConstants sine({1.0, 2.0, 0.0, 0.0});
    double worst = 0.0;
    for (int i = 0; i < 1000000; ++i)
    {
        const double x = i / 1000000.0;
        worst = std::max(worst, std::abs(LumivexDSP::levelAt(x, sine) - exactSine(x)));
    }
    // The level halves the sine, so this bound is 1.05e-7 on a sine of unit amplitude.
    EXPECT_LE(worst, 0.5 * 1.05e-7);
}
} // namespace
