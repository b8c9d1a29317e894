/*
 * Wraps the built LV2 in a raw LV2 host as a benchmark tremolo. Construction loads the bundle and,
 * when it is ready, starts the plug-in with sync off and the transport at 120 bpm, playing. Each
 * process call sets alternating depth values at every multiple of `pointEvery` in the running
 * sample count, then runs the block. loadRawLv2 returns null with a reason when the plug-in is not
 * ready.
 */
#include "AutomatedPlugins.h"

#include "RawLv2Host.h"

namespace
{
class BuiltLv2 final : public PeerTremolo
{
public:
    BuiltLv2(double sampleRate, int maxBlock, int every)
        : plugin(module, setupOf(sampleRate, maxBlock)), pointEvery(every)
    {
        if (!plugin.ready())
            return;
        plugin.start();
        plugin.set("sync", 0.0f);
        plugin.transport(120.0f, true);
    }

    bool ready() const { return plugin.ready(); }

    void process(float* left, float* right, int numSamples) override
    {
        // The first offset lands on the next multiple of pointEvery in absolute samples: with
        // pointEvery 16 and position 40, 40 % 16 = 8, so the points fall at offsets 8, 24 and 40
        // (samples 48, 64 and 80).
        if (pointEvery > 0)
            for (int offset = (pointEvery - static_cast<int>(position % pointEvery)) % pointEvery;
                 offset < numSamples; offset += pointEvery)
            {
                high = !high;
                plugin.set(depth, kAutomatedDepths[high ? 0 : 1], offset);
            }
        plugin.run(left, right, static_cast<std::uint32_t>(numSamples));
        position += numSamples;
    }

private:
    static Lv2Setup setupOf(double sampleRate, int maxBlock)
    {
        Lv2Setup setup;
        setup.sampleRate = sampleRate;
        setup.maxBlock = maxBlock;
        return setup;
    }

    // Declared before plugin, so it is built first and plugin is initialised from a module that
    // already exists.
    Lv2Module module{lv2BundleUnderTest(LUMIVEX_LV2_BUNDLE)};
    RawLv2 plugin;
    const LV2_URID depth = plugin.parameter("depth");
    int pointEvery;
    long long position = 0;
    bool high = false;
};
} // namespace

std::unique_ptr<PeerTremolo> loadRawLv2(double sampleRate, int maxBlock, int pointEvery, std::string& whyNot)
{
    auto lv2 = std::make_unique<BuiltLv2>(sampleRate, maxBlock, pointEvery);
    if (!lv2->ready())
    {
        whyNot = "the LV2 did not load: " + lv2BundleUnderTest(LUMIVEX_LV2_BUNDLE);
        return nullptr;
    }
    return lv2;
}
