#include "LumivexDSP.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
double levelOf(double x, double shape, double symmetry = 0.0, double swing = 0.0, double depth = 1.0)
{
    return LumivexDSP::levelAt(x, LumivexDSP::BlockConstants({depth, shape, symmetry, swing}));
}

struct LevelCase
{
    const char* what;
    double shape, symmetry, swing, x, expected;
};

class LevelPoints : public testing::TestWithParam<LevelCase>
{
};

TEST_P(LevelPoints, CurvePassesThroughItsDefiningPoints)
{
    const auto& c = GetParam();
    EXPECT_NEAR(levelOf(c.x, c.shape, c.symmetry, c.swing), c.expected, 1e-12) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Waveform, LevelPoints,
    testing::Values(
        LevelCase{"square high half", 0.0, 0.0, 0.0, 0.0, 1.0},
        LevelCase{"square just before the edge", 0.0, 0.0, 0.0, 0.4999999, 1.0},
        LevelCase{"square low half", 0.0, 0.0, 0.0, 0.5, 0.0},
        LevelCase{"square end of cycle", 0.0, 0.0, 0.0, 0.9999999, 0.0},
        LevelCase{"sine at 0", 2.0, 0.0, 0.0, 0.0, 0.5}, LevelCase{"sine peak", 2.0, 0.0, 0.0, 0.25, 1.0},
        LevelCase{"sine trough", 2.0, 0.0, 0.0, 0.75, 0.0},
        LevelCase{"swing 1 keeps the square high until two thirds", 0.0, 0.0, 1.0, 0.66, 1.0},
        LevelCase{"swing 1 low in the last third", 0.0, 0.0, 1.0, 0.67, 0.0},
        LevelCase{"swing maps 0.5 to 0.25 (sine peak)", 2.0, 0.0, 1.0, 0.5, 1.0},
        LevelCase{"swing maps 0.75 to 0.625", 2.0, 0.0, 1.0, 0.75, 0.5 - 0.5 * std::sqrt(0.5)},
        LevelCase{"symmetry +1 high until 0.95", 0.0, 1.0, 0.0, 0.949, 1.0},
        LevelCase{"symmetry +1 low from 0.95", 0.0, 1.0, 0.0, 0.951, 0.0},
        LevelCase{"symmetry -1 high only below 0.05", 0.0, -1.0, 0.0, 0.049, 1.0},
        LevelCase{"symmetry -1 low from 0.05", 0.0, -1.0, 0.0, 0.051, 0.0},
        LevelCase{"swing first, then symmetry", 2.0, 0.5, 1.0, 0.8,
                  0.5 + 0.5 * std::sin(2.0 * 3.14159265358979323846 * (0.7 / 0.725 * 0.5))},
        LevelCase{"triangle starts at mid-level", 1.0, 0.0, 0.0, 0.0, 0.5},
        LevelCase{"triangle falls from mid-level", 1.0, 0.0, 0.0, 0.5, 0.5},
        LevelCase{"triangle within 1e-5 above 1 is pure", 1.000009, 0.0, 0.0, 0.25, 0.75},
        LevelCase{"blend 0.5 of square and triangle", 0.5, 0.0, 0.0, 0.25, 0.5 * 1.0 + 0.5 * 0.75},
        LevelCase{"blend 1.5 of triangle and sine", 1.5, 0.0, 0.0, 0.25, 0.5 * 0.75 + 0.5 * 1.0}));

TEST(Waveform, ShapeJustBelowTriangleBlendsInATraceOfSquare)
{
    const double shape = 1.0 - 1e-6;
    EXPECT_NEAR(levelOf(0.25, shape), 1e-6 * 1.0 + shape * 0.75, 1e-15);
    EXPECT_NEAR(levelOf(0.75, shape), shape * 0.25, 1e-15);
}

TEST(Waveform, DepthScalesTheGainTargetBetweenUnityAndTheCurve)
{
    for (double x : {0.1, 0.3, 0.6, 0.9})
    {
        const LumivexDSP::BlockConstants none({0.0, 2.0, 0.0, 0.0});
        const LumivexDSP::BlockConstants full({1.0, 2.0, 0.0, 0.0});
        const double level = LumivexDSP::levelAt(x, full);
        EXPECT_EQ(level * none.depth + none.oneMinusDepth, 1.0);
        EXPECT_EQ(level * full.depth + full.oneMinusDepth, level);
    }
}

TEST(Waveform, LevelAndGainTargetStayInRangeForAnySettings)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 200000; ++i)
    {
        const double depth = unit(rng), shape = 2.0 * unit(rng), symmetry = 2.0 * unit(rng) - 1.0;
        const double swing = unit(rng), x = unit(rng);
        const LumivexDSP::BlockConstants k({depth, shape, symmetry, swing});
        const double level = LumivexDSP::levelAt(x, k);
        const double target = level * depth + (1.0 - depth);
        ASSERT_GE(level, 0.0);
        ASSERT_LE(level, 1.0);
        ASSERT_GE(target, 1.0 - depth - 1e-15);
        ASSERT_LE(target, 1.0 + 1e-15);
    }
}
} // namespace
