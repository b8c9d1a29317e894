// The values hosts hand over for parameters, as the guard lets them through.

#include "ValueSieve.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Fields are ID, lowest value, highest value and number of steps, where 0 means continuous. The
// four IDs are distinct, so learn accepts the table.
const guard::ParameterRange kRanges[]{
    {7, 0.0, 1.0, 0},  // continuous, normalised
    {8, 0.0, 9.0, 9},  // ten choices
    {9, 0.1, 20.0, 0}, // plain hertz
    {10, 0.0, 1.0, 1}, // a switch
};

// A sieved value comes back with its index in the learned table. Values outside the range,
// including infinities, are clamped to its ends, and NaN or an unknown ID gives nothing. Stepped
// values round to the nearest step: 0 to 9 in 9 steps has a step of 1, so 4.6 becomes 5. A
// one-step switch turns 0.5 to on and 0.4 to off.
TEST(ValueSieve, TakesKnownFiniteValuesInRangeAndOnTheirSteps)
{
    guard::ValueSieve sieve;
    ASSERT_TRUE(sieve.learn(kRanges, std::size(kRanges)));
    struct Case
    {
        const char* what;
        std::uint32_t id;
        double value;
        bool taken;
        double as;
    };
    const Case cases[]{
        {"a value in range", 7, 0.25, true, 0.25},
        {"below the range", 7, -3.0, true, 0.0},
        {"above it", 9, 50.0, true, 20.0},
        {"infinity, at the top", 9, kInfinity, true, 20.0},
        {"minus infinity, at the bottom", 9, -kInfinity, true, 0.1},
        {"not a number, dropped", 8, kNaN, false, 0.0},
        {"a choice between two, the nearer", 8, 4.6, true, 5.0},
        {"a choice on its step", 8, 3.0, true, 3.0},
        {"a switch half on, on", 10, 0.5, true, 1.0},
        {"a switch a little on, off", 10, 0.4, true, 0.0},
        {"an ID the plug-in has not", 11, 0.5, false, 0.0},
    };
    for (const auto& c : cases)
    {
        const auto sieved = sieve.sieve(c.id, c.value);
        ASSERT_EQ(sieved.has_value(), c.taken) << c.what;
        if (sieved)
        {
            EXPECT_EQ(sieved->value, c.as) << c.what;
            // The returned index must point at the entry with the same ID.
            EXPECT_EQ(sieve[sieved->index].id, c.id) << c.what;
        }
    }
}

// Learning refuses a repeated ID, a range whose lowest is above its highest, a NaN bound, more
// than kMostParameters entries, and a null table. After these refusals the table is still empty
// and sieves nothing.
TEST(ValueSieve, LearnsOnlyATableItCanHold)
{
    guard::ValueSieve sieve;
    const guard::ParameterRange twice[]{{1, 0.0, 1.0, 0}, {1, 0.0, 2.0, 0}};
    const guard::ParameterRange backwards[]{{1, 2.0, 1.0, 0}};
    const guard::ParameterRange notANumber[]{{1, 0.0, kNaN, 0}};
    // The default-constructed entries are never examined for content; their count alone exceeds
    // the limit.
    const std::vector<guard::ParameterRange> tooMany(guard::kMostParameters + 1);
    EXPECT_FALSE(sieve.learn(twice, 2));
    EXPECT_FALSE(sieve.learn(backwards, 1));
    EXPECT_FALSE(sieve.learn(notANumber, 1));
    EXPECT_FALSE(sieve.learn(tooMany.data(), tooMany.size()));
    EXPECT_FALSE(sieve.learn(nullptr, 1));
    EXPECT_EQ(sieve.size(), 0u);
    EXPECT_FALSE(sieve.sieve(1, 0.5).has_value());
}
} // namespace
