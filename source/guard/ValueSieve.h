#pragma once

#include "Limits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

// The values a host hands over for parameters, as the plug-in may take them:
// a parameter it has, a finite value, inside the parameter's range and, for
// a stepped one, on a step. Each format learns its parameters once, in its
// own units (normalised or plain), and asks the sieve for every value after.
namespace guard
{
struct ParameterRange
{
    std::uint32_t id = 0;
    double lowest = 0.0;
    double highest = 1.0;
    // How many steps the range is divided into; 0 for a continuous parameter.
    std::uint32_t steps = 0;
};

// A value as the sieve lets it through, with the parameter's row.
struct SievedValue
{
    std::uint32_t index;
    double value;
};

class ValueSieve
{
public:
    // False, keeping nothing, for more parameters than the sieve holds, an ID
    // given twice or a range that is not one.
    bool learn(const ParameterRange* ranges, std::size_t count);
    std::size_t size() const { return learnt; }
    const ParameterRange& operator[](std::size_t index) const { return ranges[index]; }
    // The row of a parameter's ID, if it is one of the learnt.
    std::optional<std::uint32_t> indexOf(std::uint32_t id) const;

    // The value a parameter takes, or nothing for an unknown ID or a value
    // that is not a number; infinities stand at the range's ends.
    std::optional<SievedValue> sieve(std::uint32_t id, double value) const;
    // The same for a row already known, as for every point of one host list.
    std::optional<double> valueAt(std::uint32_t index, double value) const
    {
        if (index >= learnt || std::isnan(value))
            return std::nullopt;
        const auto& range = ranges[index];
        double taken = value < range.lowest ? range.lowest : (range.highest < value ? range.highest : value);
        if (range.steps > 0 && range.highest > range.lowest)
        {
            const double step = (range.highest - range.lowest) / range.steps;
            taken = std::min(range.highest, range.lowest + std::round((taken - range.lowest) / step) * step);
        }
        return taken;
    }

private:
    std::array<ParameterRange, kMostParameters> ranges{};
    std::size_t learnt = 0;
};
} // namespace guard
