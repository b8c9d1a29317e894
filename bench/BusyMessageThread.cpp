// The worst block time of the whole plug-in while the message thread opens
// and closes its editor, restores states and loads presets in a loop beside
// the process loop, as a ratio to the same process loop beside an idle
// message thread. The framework's locks that remain on the audio path are
// the ones the two threads could both want; this shows what they cost.

#include "PluginHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 64;
constexpr double kSeconds = 4.0;

struct BlockTimes
{
    double worst = 0.0, slowestPerMille = 0.0;
    long blocks = 0;
};

// Blocks back to back on an audio thread of their own, with a point of
// automation on depth in every one; the message thread does `chores` until
// the time is up.
BlockTimes measure(juce::AudioPluginInstance& plugin, const std::function<void()>& chores)
{
    std::atomic<bool> done{false};
    std::vector<double> times;
    times.reserve(static_cast<size_t>(kSeconds * kSampleRate / kBlock) * 2);
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, kBlock);
            juce::MidiBuffer midi;
            auto* depth = findParameter(plugin, "depth");
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSeconds);
            for (long n = 0; std::chrono::steady_clock::now() < end; ++n)
            {
                buffer.clear();
                buffer.setSample(0, 0, 0.5f);
                if (depth != nullptr)
                    depth->setValue(n % 2 == 0 ? 0.3f : 0.9f);
                const auto start = std::chrono::steady_clock::now();
                plugin.processBlock(buffer, midi);
                times.push_back(
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                        .count());
            }
            done = true;
        });
    while (!done)
    {
        if (chores)
            chores();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    audio.join();
    BlockTimes result;
    result.blocks = static_cast<long>(times.size());
    std::sort(times.begin(), times.end());
    if (!times.empty())
    {
        result.worst = times.back();
        result.slowestPerMille = times[times.size() * 999 / 1000];
    }
    return result;
}
} // namespace

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI runtime;
    const juce::File bundle =
        argc > 1
            ? juce::File(argv[1])
            : juce::File(LUMIVEX_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
    juce::String error;
    auto plugin = loadVst3(bundle, kSampleRate, kBlock, error);
    if (plugin == nullptr)
    {
        std::fprintf(stderr, "%s\n", error.toRawUTF8());
        return 1;
    }
    plugin->prepareToPlay(kSampleRate, kBlock);
    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    // A preset as a host loads one: another instance's state, applied whole.
    juce::MemoryBlock preset;
    if (auto* shape = findParameter(*plugin, "shape"))
    {
        const float before = shape->getValue();
        shape->setValueNotifyingHost(1.0f - before);
        plugin->getStateInformation(preset);
        shape->setValueNotifyingHost(before);
    }
    const bool display = std::getenv("DISPLAY") != nullptr;
    if (!display)
        std::printf(
            "No display: the busy message thread restores states and loads presets, but opens no editor.\n");

    long chores = 0;
    const auto busy = [&]
    {
        if (display)
            delete plugin->createEditorIfNeeded();
        plugin->setStateInformation(preset.getData(), static_cast<int>(preset.getSize()));
        plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        ++chores;
    };
    const auto idle = measure(*plugin, {});
    const auto loaded = measure(*plugin, busy);
    plugin->releaseResources();

    std::printf("%-34s %12s %14s %8s\n", "64-sample blocks, 48 kHz", "worst (us)", "99.9 % (us)", "blocks");
    std::printf("%-34s %12.1f %14.1f %8ld\n", "idle message thread", idle.worst, idle.slowestPerMille,
                idle.blocks);
    std::printf("%-34s %12.1f %14.1f %8ld\n", "busy message thread", loaded.worst, loaded.slowestPerMille,
                loaded.blocks);
    std::printf("%-34s %12.2f %14.2f   (%ld editor, state and preset rounds)\n", "busy / idle",
                loaded.worst / idle.worst, loaded.slowestPerMille / idle.slowestPerMille, chores);
}
