/*
 * Runs the built CLAP through a raw CLAP host as a benchmark tremolo. The constructor pushes the
 * wave shape through the parameter extension's flush, starts the plug-in and sets a 120 bpm
 * playing transport; `started` records whether that worked. Each process call points the block's
 * input and output at the caller's buffers and rebuilds its event list with alternating depth
 * points at multiples of `pointEvery` in the running sample count, then runs it. loadBuiltClap
 * uses no automation; loadRawClap fixes the shape at 1.0.
 */
#include "HostedClap.h"

#include "AutomatedPlugins.h"
#include "ClapHost.h"

namespace
{
class BuiltClap final : public PeerTremolo
{
public:
    BuiltClap(double sampleRate, int maxBlock, double shape, int every = 0)
        : frames(static_cast<uint32_t>(maxBlock)), pointEvery(every)
    {
        // Without the plug-in or its parameter extension, started stays false and both loaders
        // give up.
        if (plugin.plugin == nullptr || plugin.params == nullptr)
            return;
        // A one-frame block used only to carry the shape event into flush.
        ClapBlock settings(1);
        settings.addParam(plugin.idOf("Wave Shape"), shape, 0);
        plugin.params->flush(plugin.plugin, &settings.inEvents, &settings.outEvents);
        started = plugin.start(frames, sampleRate);
        block.setTempo(120.0, true);
    }

    bool started = false;

    void process(float* left, float* right, int numSamples) override
    {
        // In place, as hosts that pair the ports run it.
        block.inPointers = block.outPointers = {left, right};
        block.data.frames_count = static_cast<uint32_t>(numSamples);
        block.events.clear();
        if (pointEvery > 0)
            for (int offset = (pointEvery - static_cast<int>(position % pointEvery)) % pointEvery;
                 offset < numSamples; offset += pointEvery)
            {
                high = !high;
                block.addParam(depth, kAutomatedDepths[high ? 0 : 1], static_cast<uint32_t>(offset));
            }
        plugin.process(block);
        position += numSamples;
    }

private:
    ClapModule module{clapUnderTest()};
    ClapHostApp app;
    ClapInstance plugin{module, app};
    uint32_t frames;
    ClapBlock block{frames};
    int pointEvery;
    clap_id depth = plugin.idOf("Depth");
    long long position = 0;
    bool high = false;
};
} // namespace

std::unique_ptr<PeerTremolo> loadBuiltClap(double sampleRate, int maxBlock, double shape, std::string& whyNot)
{
    auto clap = std::make_unique<BuiltClap>(sampleRate, maxBlock, shape);
    if (!clap->started)
    {
        whyNot = "the built CLAP did not load or start: " + clapUnderTest();
        return nullptr;
    }
    return clap;
}

std::unique_ptr<PeerTremolo> loadRawClap(double sampleRate, int maxBlock, int pointEvery, std::string& whyNot)
{
    auto clap = std::make_unique<BuiltClap>(sampleRate, maxBlock, 1.0, pointEvery);
    if (!clap->started)
    {
        whyNot = "the built CLAP did not load or start: " + clapUnderTest();
        return nullptr;
    }
    return clap;
}
