#include "HostedClap.h"

#include "ClapHost.h"

namespace
{
class BuiltClap final : public PeerTremolo
{
public:
    BuiltClap(double sampleRate, int maxBlock, double shape) : frames(static_cast<uint32_t>(maxBlock))
    {
        if (plugin.plugin == nullptr || plugin.params == nullptr)
            return;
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
        plugin.process(block);
    }

private:
    ClapModule module{clapUnderTest()};
    ClapHostApp app;
    ClapInstance plugin{module, app};
    uint32_t frames;
    ClapBlock block{frames};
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
