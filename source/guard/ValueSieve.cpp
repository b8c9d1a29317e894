/*
 * Learns each parameter's ID and range once. It then maps a host's IDs to rows and passes their
 * values through valueAt.
 */
#include "ValueSieve.h"

#include <algorithm>
#include <cmath>

namespace guard
{
bool ValueSieve::learn(const ParameterRange* given, std::size_t count)
{
    // Cleared first, so a failed learn leaves no parameters rather than the earlier ones.
    learnt = 0;
    if (given == nullptr || count > ranges.size())
        return false;
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto& range = given[i];
        // Equal bounds pass, making a one-value range.
        if (!std::isfinite(range.lowest) || !std::isfinite(range.highest) || !(range.lowest <= range.highest))
            return false;
        // A repeated ID is caught by comparing each entry with all the entries before it. There
        // are at most kMostParameters entries.
        for (std::size_t j = 0; j < i; ++j)
            if (given[j].id == range.id)
                return false;
    }
    // Copied only after every entry has passed, so a refused list changes nothing.
    std::copy(given, given + count, ranges.begin());
    learnt = count;
    return true;
}

std::optional<std::uint32_t> ValueSieve::indexOf(std::uint32_t id) const
{
    for (std::size_t i = 0; i < learnt; ++i)
        if (ranges[i].id == id)
            return static_cast<std::uint32_t>(i);
    return std::nullopt;
}

std::optional<SievedValue> ValueSieve::sieve(std::uint32_t id, double value) const
{
    const auto index = indexOf(id);
    const auto taken = index ? valueAt(*index, value) : std::nullopt;
    if (!taken)
        return std::nullopt;
    return SievedValue{*index, *taken};
}

} // namespace guard
