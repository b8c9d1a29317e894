#pragma once

#include "Limits.h"

#include <array>
#include <cstddef>
#include <cstdint>

// A block's parameter points, as every format's host gives them (a VST3
// queue per parameter, a CLAP list in time order, LV2 messages at frames),
// held in fixed storage so that nothing is allocated on the audio thread:
// in order of their frames, the host's order kept within a frame, and a
// point before the block taken at its first sample and one past it at its
// last. Whatever a host claims, only so many points are read; when a block
// holds more than fit, each parameter still ends the block at the last value
// the host gave it.
namespace guard
{
struct Point
{
    std::uint32_t frame;
    // The parameter's row in the format's sieve.
    std::uint16_t index;
    // The order it came in, which breaks ties between points of one frame.
    std::uint16_t arrival;
    double value;
};

class BlockPoints
{
public:
    static constexpr std::size_t kCapacity = 4096;

    // A new block of `frames` samples; what the last one held goes.
    void begin(std::uint32_t frames);
    void add(std::int64_t frame, std::uint32_t index, double value);

    // A host's list of `claimed` points for one parameter, read through
    // get(i, frame, value), which answers whether point i could be read.
    // Never more than the storage has room for: of a longer list, its first
    // points and its last.
    template <typename Get> void addList(std::uint32_t index, std::int64_t claimed, Get&& get)
    {
        if (claimed <= 0)
            return;
        const std::int64_t first = claimed - 1 < spare() ? claimed - 1 : spare();
        std::int64_t frame = 0;
        double value = 0.0;
        for (std::int64_t i = 0; i < first; ++i)
            if (get(i, frame, value))
                add(frame, index, value);
        if (get(claimed - 1, frame, value))
            add(frame, index, value);
    }

    // Orders the points; call once all are added.
    void finish();

    std::size_t size() const { return count; }
    const Point& operator[](std::size_t i) const { return points[i]; }

    // The block in pieces no longer than `longest`, each beginning where a
    // point that `cuts` lies: run(start, length, first, end) for the points
    // [first, end) whose frames lie in the piece. A framework that takes one
    // value per parameter per call has every point cut; one that is handed
    // the points themselves, only those it cannot take inside a call. A
    // block of no frames is one piece of no frames with every point.
    template <typename Cuts, typename Run>
    void forEachPiece(std::uint32_t longest, Cuts&& cuts, Run&& run) const
    {
        if (frames == 0)
        {
            run(0u, 0u, std::size_t{0}, count);
            return;
        }
        std::size_t next = 0, nextCut = 0;
        for (std::uint32_t start = 0; start < frames;)
        {
            const std::size_t first = next;
            while (nextCut < count && (points[nextCut].frame <= start || !cuts(points[nextCut])))
                ++nextCut;
            std::uint32_t end = nextCut < count ? points[nextCut].frame : frames;
            end = end - start > longest ? start + longest : end;
            while (next < count && points[next].frame < end)
                ++next;
            run(start, end - start, first, next);
            start = end;
        }
    }

private:
    // Room for one last point per parameter, kept back for when a block
    // holds more than the rest of the storage takes.
    static constexpr std::size_t kKeptBack = kMostParameters;

    std::int64_t spare() const { return static_cast<std::int64_t>(kCapacity - kKeptBack - count); }

    std::array<Point, kCapacity> points{};
    std::size_t count = 0;
    std::uint32_t frames = 0;
    // Per parameter, the last point that found no room, if any.
    std::array<Point, kMostParameters> lastDropped{};
    std::array<bool, kMostParameters> dropped{};
};
} // namespace guard
