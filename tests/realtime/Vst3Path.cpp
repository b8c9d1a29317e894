/*
 * Runs the built VST3 bundle through a raw host. Each block's automation points become
 * sample-accurate parameter changes, and the context carries tempo and position. Call prepare
 * before the first beforeBlock and process pair.
 */
#include "AudioPaths.h"
#include "ParameterTable.h"
#include "RawVst3Host.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// The built bundle through a raw host; automation as points at their
// samples, Bypass as the framework's parameter, tempo and position in the
// context.
class Vst3Path final : public AudioPath
{
public:
    Vst3Path() : module(vst3BundleUnderTest(LUMIVEX_VST3_BUNDLE)), host(module)
    {
        // ids[i] holds the VST3 ID of kParameters[i], so a point's parameter index maps straight
        // to its ID.
        for (size_t i = 0; i < kParameters.size(); ++i)
            ids[i] = vst3ParameterId(kParameters[i].id);
    }

    std::string whyNotReady() const override
    {
        // An empty string means ready; a missing factory reports the module's own error.
        if (module.factory() == nullptr)
            return module.error();
        return host.ready() ? std::string() : "no audio processor";
    }

    void prepare(double sampleRate, int largestBlock) override
    {
        host.prepare(sampleRate, largestBlock);
        context.sampleRate = sampleRate;
    }

    void beforeBlock(const BlockPlan& block) override
    {
        // Changes apply to one block only, so the previous block's changes are dropped.
        changes.clear();
        for (const auto& point : block.points)
            changes.add(ids[static_cast<size_t>(point.parameter)], point.offset, point.normalised);
        // Bypass is sent only when it flips, at offset 0. For example, blocks false, true, true
        // send 1.0 just once.
        if (block.bypassed != bypassed)
        {
            bypassed = block.bypassed;
            changes.add(kVst3BypassId, 0, bypassed ? 1.0 : 0.0);
        }
        context.tempo = block.bpm;
        context.projectTimeMusic = block.beats;
        context.state = ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid |
                        (block.playing ? uint32(ProcessContext::kPlaying) : 0u);
        context.projectTimeSamples += block.samples;
    }

    void process(const BlockPlan& block, float** in, float** out) override
    {
        host.process(in, out, block.samples, changes, context);
    }

private:
    Vst3Module module;
    RawHost host;
    std::array<ParamID, kParameters.size()> ids{};
    BlockChanges changes;
    ProcessContext context{};
    // Starts false, so a first block that is not bypassed sends no bypass change.
    bool bypassed = false;
};
} // namespace

std::unique_ptr<AudioPath> openVst3()
{
    return std::make_unique<Vst3Path>();
}
