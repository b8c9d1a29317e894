#pragma once

#include <cstddef>
#include <cstdint>

// What a format's guard hands the processor beside a block that it passes
// through the framework's wrapper, for what the wrapper has no call for. It
// holds for one call into the wrapper on the calling thread: the guard hands
// it over before the call and takes it back after, so no other call,
// instance or thread meets it. Plain C++: the guards include it without the
// framework.

// A host's value for a parameter at a frame of the block handed over.
struct HandedPoint
{
    // From the start of the call into the framework.
    std::uint32_t frame;
    // The parameter's row in the plug-in's table (ParameterTable.h).
    std::uint16_t parameter;
    float normalised;
};

struct BlockHandoff
{
    // The engine starts afresh with the first block the processor takes, as
    // after an activation (a CLAP reset, an LV2 activate); the processor
    // clears it once done.
    bool startAfresh = false;

    // The block's points in frame order, each heard from its frame. The
    // framework was handed only the last value of each parameter they touch
    // (a bit each), to take before the block; the processor does not take
    // those from the block's start.
    const HandedPoint* points = nullptr;
    std::size_t count = 0;
    std::uint32_t touched = 0;

    // How far the processor has come through the points and the frames,
    // should the framework cut one call into several blocks.
    std::size_t next = 0;
    std::uint32_t elapsed = 0;
};

// The handoff in hand for the calling thread while this lives. Threads are
// told apart by their IDs in a small table of atomics, not by storage of
// their own: a thread's storage in a loaded module is made on its first use,
// which on a host's audio thread would be an allocation.
class HandedOver
{
public:
    explicit HandedOver(BlockHandoff& handoff);
    ~HandedOver();
    HandedOver(const HandedOver&) = delete;
    HandedOver& operator=(const HandedOver&) = delete;

    // Whether the processor can find it: false only with more threads inside
    // the plug-in at once than the table holds.
    bool delivered() const { return slot >= 0; }

    // What the calling thread's guard handed over for the block in hand, or null.
    static BlockHandoff* now();

private:
    int slot = -1;
};
