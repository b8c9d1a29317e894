/*
 * Drives a VST3 bundle through the plain VST3 interfaces of a raw host for the automation
 * benchmark. loadRawBundle builds a RawBundle and calls start, which prepares the host, sets a 120
 * bpm playing context and queues sync off. Each process call then adds alternating depth points at
 * multiples of `pointEvery` in the running sample count, passes them with the block and clears
 * them. The bundle helpers return this build's path or the baseline named in the environment.
 */
#include "AutomatedPlugins.h"

#include "ParameterTable.h"
#include "RawVst3Host.h"

#include <cstdlib>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
class RawBundle final : public PeerTremolo
{
public:
    RawBundle(const std::string& bundle, int every) : module(bundle), host(module), pointEvery(every) {}

    bool start(double sampleRate, int maxBlock, std::string& whyNot)
    {
        if (module.factory() == nullptr || !host.ready())
        {
            whyNot = module.factory() == nullptr ? module.error() : "no audio processor";
            return false;
        }
        host.prepare(sampleRate, maxBlock);
        context.sampleRate = sampleRate;
        context.tempo = 120.0;
        context.state = ProcessContext::kTempoValid | ProcessContext::kPlaying;
        // Queued here, this point goes out with the first processed block, since process clears
        // the changes after every call.
        changes.add(vst3ParameterId(ParameterIDs::sync), 0, 0.0);
        return true;
    }

    void process(float* left, float* right, int numSamples) override
    {
        if (pointEvery > 0)
            for (int offset = (pointEvery - static_cast<int>(position % pointEvery)) % pointEvery;
                 offset < numSamples; offset += pointEvery)
            {
                high = !high;
                changes.add(depth, offset, kAutomatedDepths[high ? 0 : 1]);
            }
        float* channels[2]{left, right};
        host.process(channels, channels, numSamples, changes, context);
        changes.clear();
        position += numSamples;
    }

private:
    Vst3Module module;
    RawHost host;
    BlockChanges changes;
    ProcessContext context{};
    const ParamID depth = vst3ParameterId(ParameterIDs::depth);
    int pointEvery;
    long long position = 0;
    bool high = false;
};
} // namespace

std::unique_ptr<PeerTremolo> loadRawBundle(const std::string& bundle, double sampleRate, int maxBlock,
                                           int pointEvery, std::string& whyNot)
{
    auto plugin = std::make_unique<RawBundle>(bundle, pointEvery);
    if (!plugin->start(sampleRate, maxBlock, whyNot))
        return nullptr;
    return plugin;
}

std::string thisBuildsBundle()
{
    return LUMIVEX_VST3_BUNDLE;
}

std::string baselineBundle()
{
    const char* other = std::getenv("LUMIVEX_BENCH_BASELINE_BUNDLE");
    // An unset variable gives the empty string, which the automation table takes to mean there is
    // no baseline.
    return other != nullptr ? other : "";
}
