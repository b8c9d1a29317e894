#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A format's audio path as a host drives it, block by block, behind one
// small interface: the trap runs the same blocks through every format.

// One automation point: a parameter (its row in kParameters) set to a
// normalised value from a sample of the block on.
struct AutomationPoint
{
    int parameter;
    int offset;
    float normalised;
};

// What a host hands over with one block.
struct BlockPlan
{
    int samples = 0;
    double bpm = 120.0;
    // The song position at the block's start, in quarter notes.
    double beats = 0.0;
    bool playing = false;
    bool bypassed = false;
    std::vector<AutomationPoint> points;
};

class AudioPath
{
public:
    virtual ~AudioPath() = default;
    // Empty when the format loaded, else why not.
    virtual std::string whyNotReady() const = 0;
    // A new sample rate and largest block, as a host restarts its engine.
    virtual void prepare(double sampleRate, int largestBlock) = 0;
    // What the host does before a block, on its audio thread or another.
    virtual void beforeBlock(const BlockPlan&) {}
    // The block itself: the call that runs on the audio thread.
    virtual void process(const BlockPlan& block, float** in, float** out) = 0;
};

// A format's row: its name, how to open it, and the framework's locks that
// remain on its audio path, each by a function it is taken in and why it
// is there.
struct RemainingLock
{
    const char* takenIn;
    const char* whose;
};

struct Format
{
    const char* name;
    std::function<std::unique_ptr<AudioPath>()> open;
    std::vector<RemainingLock> remainingLocks;
};

std::unique_ptr<AudioPath> openProcessor();
std::unique_ptr<AudioPath> openVst3();
std::unique_ptr<AudioPath> openLv2();
std::unique_ptr<AudioPath> openStandalone();
std::unique_ptr<AudioPath> openClap();
