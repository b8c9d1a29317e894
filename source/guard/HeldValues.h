#pragma once

#include "Limits.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

// The values a host's points leave parameters at, on their way to the
// framework. The engine hears every point at its frame through the handoff;
// the framework takes a value through a path that notifies its listeners
// and takes their locks, so it is handed only each parameter's latest value,
// and at most so many times a second. Until then the value reads back from
// here.
namespace guard
{
class HeldValues
{
public:
    // How often the framework is handed what is held.
    static constexpr double kHandingsPerSecond = 30.0;

    // Before the blocks at a rate: the frames that pass between handings.
    void setSampleRate(double sampleRate);

    // Audio thread: the value a point leaves row `index` at, held from the
    // next handOverIfDue on.
    void hold(std::uint32_t index, double value)
    {
        if (index >= kMostParameters)
            return;
        values[index].store(value, std::memory_order_relaxed);
        pending |= 1u << index;
    }

    // Audio thread, once per block (or piece) of `frames`, after its points
    // are held: when an interval has passed since the last handing,
    // take(index, value) for each held value, which is then let go.
    template <typename Take> void handOverIfDue(std::uint32_t frames, Take&& take)
    {
        if (pending != 0)
            mask.fetch_or(pending, std::memory_order_release);
        pending = 0;
        sinceHanded = frames >= interval - sinceHanded ? interval : sinceHanded + frames;
        if (sinceHanded < interval)
            return;
        const std::uint32_t due = mask.exchange(0, std::memory_order_acquire);
        if (due == 0)
            return;
        sinceHanded = 0;
        for (std::uint32_t index = 0; index < kMostParameters; ++index)
            if ((due >> index) & 1u)
                take(index, values[index].load(std::memory_order_relaxed));
    }

    // Any thread: the value held for a row and not handed over yet.
    std::optional<double> held(std::uint32_t index) const;

    // Any thread: lets a row's held value go, or every row's, as when the
    // host sets the value another way or a state replaces them all.
    void letGo(std::uint32_t index);
    void forget() { mask.store(0, std::memory_order_release); }

private:
    std::array<std::atomic<double>, kMostParameters> values{};
    std::atomic<std::uint32_t> mask{0};
    // The audio thread's: held since its last handOverIfDue.
    std::uint32_t pending = 0;
    std::uint32_t interval = 1, sinceHanded = 0;
};
} // namespace guard
