/*
 * Drives the processor as the standalone application's audio callback would, through the
 * framework's processor player. A fake device, always open and playing, only reports the sample
 * rate, block size and two channels that prepare gives it. Calls run prepare first, then
 * beforeBlock and process for each block. beforeBlock writes parameter values between blocks, so
 * no value changes inside one.
 */
#include "AudioPaths.h"
#include "ParameterTable.h"
#include "PluginProcessor.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace
{
// What the standalone application's device calls: the framework's
// processor player around the processor, as its window's holder plays it.
// Parameters move between blocks, as the window or a preset moves them.
class StandalonePath final : public AudioPath
{
public:
    StandalonePath() { player.setProcessor(&processor); }
    ~StandalonePath() override
    {
        // Stopping before detaching lets the player release the processor's resources while it is
        // still attached.
        player.audioDeviceStopped();
        player.setProcessor(nullptr);
    }

    std::string whyNotReady() const override { return {}; }

    void prepare(double sampleRate, int largestBlock) override
    {
        // Stopping first makes a repeated prepare release the old setup before the new rate and
        // block are read from the device.
        player.audioDeviceStopped();
        device.rate = sampleRate;
        device.block = largestBlock;
        // The player reads rate and block size back from the device here, so both fields must be
        // set first.
        player.audioDeviceAboutToStart(&device);
    }

    void beforeBlock(const BlockPlan& block) override
    {
        auto& parameters = processor.getParameters();
        // A point's parameter index addresses the processor's own parameter list, so it must be in
        // range and in the same order.
        for (const auto& point : block.points)
            parameters[point.parameter]->setValueNotifyingHost(point.normalised);
    }

    void process(const BlockPlan& block, float** in, float** out) override
    {
        // Two channels each way. block.samples must not exceed the largest block given to prepare.
        // The empty context carries no position.
        player.audioDeviceIOCallbackWithContext(const_cast<const float**>(in), 2, out, 2, block.samples, {});
    }

private:
    // A device that is only asked what it is.
    struct Device final : juce::AudioIODevice
    {
        Device() : juce::AudioIODevice("trap", "trap") {}
        juce::StringArray getOutputChannelNames() override { return {"1", "2"}; }
        juce::StringArray getInputChannelNames() override { return {"1", "2"}; }
        juce::Array<double> getAvailableSampleRates() override { return {rate}; }
        juce::Array<int> getAvailableBufferSizes() override { return {block}; }
        int getDefaultBufferSize() override { return block; }
        juce::String open(const juce::BigInteger&, const juce::BigInteger&, double, int) override
        {
            return {};
        }
        void close() override {}
        bool isOpen() override { return true; }
        void start(juce::AudioIODeviceCallback*) override {}
        void stop() override {}
        bool isPlaying() override { return true; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return block; }
        double getCurrentSampleRate() override { return rate; }
        int getCurrentBitDepth() override { return 32; }
        // The bitmask 3 has bits 0 and 1 set, so both channels are active.
        juce::BigInteger getActiveOutputChannels() const override { return 3; }
        juce::BigInteger getActiveInputChannels() const override { return 3; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

        double rate = 48000.0;
        int block = 512;
    };

    LumivexProcessor processor;
    juce::AudioProcessorPlayer player;
    Device device;
};
} // namespace

std::unique_ptr<AudioPath> openStandalone()
{
    return std::make_unique<StandalonePath>();
}
