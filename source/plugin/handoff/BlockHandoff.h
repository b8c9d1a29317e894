#pragma once

// What a format's guard hands the processor beside a block that it passes
// through the framework's wrapper, for what the wrapper has no call for. It
// holds for one call into the wrapper on the calling thread: the guard hands
// it over before the call and takes it back after, so no other call,
// instance or thread meets it. Plain C++: the guards include it without the
// framework.
struct BlockHandoff
{
    // The engine starts afresh with the first block the processor takes, as
    // after an activation (a CLAP reset, an LV2 activate); the processor
    // clears it once done.
    bool startAfresh = false;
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
