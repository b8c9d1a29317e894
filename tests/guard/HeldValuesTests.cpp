// What the framework is handed of the values a host's points leave, and when.

#include "HeldValues.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
using Handed = std::vector<std::pair<std::uint32_t, double>>;

// Runs blocks of the given frames, each holding its values first; returns
// what each block handed over.
std::vector<Handed> run(guard::HeldValues& held, const std::vector<std::pair<std::uint32_t, Handed>>& blocks)
{
    std::vector<Handed> handed;
    for (const auto& [frames, values] : blocks)
    {
        for (const auto& [index, value] : values)
            held.hold(index, value);
        handed.emplace_back();
        held.handOverIfDue(frames, [&](std::uint32_t index, double value)
                           { handed.back().emplace_back(index, value); });
    }
    return handed;
}

TEST(HeldValues, TheLatestOfEachIsHandedAtMostOncePerInterval)
{
    guard::HeldValues held;
    held.setSampleRate(48000.0); // 1600 frames between handings
    const auto handed = run(held, {
                                      {512, {{3, 0.2}}},           // the first is handed at once
                                      {512, {{3, 0.4}, {1, 0.9}}}, // held
                                      {512, {{3, 0.5}}},           // held
                                      {512, {}},                   // 1536 frames: still held
                                      {64, {}},                    // 1600: the latest of each
                                      {512, {}},                   // nothing held
                                      {4096, {{2, 0.7}}},          // after a quiet while, at once
                                  });
    const std::vector<Handed> expected{{{3, 0.2}}, {}, {}, {}, {{1, 0.9}, {3, 0.5}}, {}, {{2, 0.7}}};
    EXPECT_EQ(handed, expected);
}

TEST(HeldValues, HeldValuesReadBackUntilHandedOrLetGo)
{
    guard::HeldValues held;
    held.setSampleRate(48000.0);
    run(held, {{32, {{0, 0.1}}}, {32, {{0, 0.3}, {5, 0.6}, {7, 0.8}}}});
    EXPECT_EQ(held.held(0), std::optional<double>(0.3));
    EXPECT_EQ(held.held(5), std::optional<double>(0.6));
    EXPECT_EQ(held.held(1), std::nullopt);
    held.letGo(5);
    EXPECT_EQ(held.held(5), std::nullopt);
    // Out of range: nothing held, nothing let go, nothing written.
    held.hold(40, 1.0);
    held.letGo(40);
    EXPECT_EQ(held.held(40), std::nullopt);
    EXPECT_EQ(held.held(7), std::optional<double>(0.8));
    held.forget();
    EXPECT_EQ(held.held(0), std::nullopt);
    EXPECT_EQ(run(held, {{48000, {}}}), std::vector<Handed>{{}});
}

TEST(HeldValues, AnyRateGivesAnIntervalOfAtLeastAFrame)
{
    for (const double rate : {0.0, -1.0, 1.0, 44100.0, 3.0e6, 1e300})
    {
        guard::HeldValues held;
        held.setSampleRate(rate);
        Handed all;
        for (const auto& block : run(held, {{1, {{0, 0.5}}}, {1, {{0, 0.6}}}, {200000, {}}}))
            all.insert(all.end(), block.begin(), block.end());
        EXPECT_EQ(all, (Handed{{0, 0.5}, {0, 0.6}})) << rate;
    }
}
} // namespace
