/*
 * Hosts the built VST3 through JUCE's plug-in hosting for the benchmark. BenchRuntime keeps JUCE's
 * GUI runtime alive for its lifetime and turns off denormals on the constructing thread.
 * loadBuiltBundle picks the bundle, loads it and sets the shape from its text value. It then hands
 * the instance to BuiltBundle, which attaches a fixed 120 bpm play head, prepares it and, in
 * process, wraps the caller's two channels in a buffer for processBlock.
 */
#include "HostedPlugin.h"

#include "PluginHost.h"

struct BenchRuntime::Impl
{
    juce::ScopedJuceInitialiser_GUI runtime;
};

BenchRuntime::BenchRuntime() : impl(std::make_unique<Impl>())
{
    juce::FloatVectorOperations::disableDenormalisedNumberSupport();
}

BenchRuntime::~BenchRuntime() = default;

namespace
{
class BuiltBundle final : public PeerTremolo
{
public:
    BuiltBundle(std::unique_ptr<juce::AudioPluginInstance> instance, double sampleRate, int maxBlock)
        : plugin(std::move(instance)), playHead(120.0, true)
    {
        plugin->setPlayHead(&playHead);
        plugin->prepareToPlay(sampleRate, maxBlock);
    }

    // The play head member is destroyed before the plugin, so it is detached here, after
    // releaseResources, to leave the instance no pointer to it.
    ~BuiltBundle() override
    {
        plugin->releaseResources();
        plugin->setPlayHead(nullptr);
    }

    void process(float* left, float* right, int numSamples) override
    {
        float* channels[2]{left, right};
        juce::AudioBuffer<float> buffer(channels, 2, numSamples);
        plugin->processBlock(buffer, midi);
    }

private:
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    FixedPlayHead playHead;
    juce::MidiBuffer midi;
};
} // namespace

std::unique_ptr<PeerTremolo> loadBuiltBundle(double sampleRate, int maxBlock, double shape,
                                             std::string& whyNot)
{
    // Another build's bundle may stand in, to compare two builds side by side.
    const auto other = juce::SystemStats::getEnvironmentVariable("LUMIVEX_BENCH_BUNDLE", {});
    // Without the variable, the folder three levels above the built binary is taken as the bundle.
    const auto bundle =
        other.isNotEmpty()
            ? juce::File(other)
            : juce::File(LUMIVEX_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
    juce::String error;
    auto plugin = loadVst3(bundle, sampleRate, maxBlock, error);
    if (plugin == nullptr)
    {
        whyNot = error.toStdString();
        return nullptr;
    }
    auto* shapeParameter = findParameter(*plugin, "shape");
    const auto value = shapeParameter != nullptr
                           ? normalisedValueFor("shape", *shapeParameter, juce::String(shape), error)
                           : std::nullopt;
    if (!value)
    {
        whyNot = "cannot set the shape: " + error.toStdString();
        return nullptr;
    }
    shapeParameter->setValue(*value);
    return std::make_unique<BuiltBundle>(std::move(plugin), sampleRate, maxBlock);
}
