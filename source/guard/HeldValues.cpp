/*
 * Keeps each row's latest value until it is handed on, and lets any thread read or drop what is
 * still held.
 */
#include "HeldValues.h"

#include <algorithm>
#include <cmath>

namespace guard
{
void HeldValues::setSampleRate(double sampleRate)
{
    // The rate is clamped and then divided by 30. At 48000 Hz that gives 1600 frames. At 1 Hz it
    // gives 0, which is raised to 1.
    const double frames = std::clamp(sampleRate, kLowestSampleRate, kHighestSampleRate) / kHandingsPerSecond;
    interval = static_cast<std::uint32_t>(std::max(1.0, std::floor(frames)));
    // Starting as a full interval makes the first handOverIfDue hand its values on at once.
    sinceHanded = interval;
}

std::optional<double> HeldValues::held(std::uint32_t index) const
{
    // The acquire load pairs with handOverIfDue's release, so a set bit means its value is
    // visible.
    if (index >= kMostParameters || ((mask.load(std::memory_order_acquire) >> index) & 1u) == 0)
        return std::nullopt;
    return values[index].load(std::memory_order_relaxed);
}

void HeldValues::letGo(std::uint32_t index)
{
    if (index < kMostParameters)
        mask.fetch_and(~(1u << index), std::memory_order_release);
}
} // namespace guard
