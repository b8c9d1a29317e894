#include "AudioPaths.h"
#include "ProcessorHelpers.h"

#include <algorithm>

namespace
{
// The processor itself, its audio callback called as every format's wrapper
// calls it, with none of a wrapper's locks around it: the play head a host
// gives, parameters set between blocks as a wrapper sets them, Bypass as a
// host's call to the bypassed callback.
class ProcessorPath final : public AudioPath
{
public:
    ProcessorPath() { processor.setPlayHead(&head); }

    std::string whyNotReady() const override { return {}; }

    void prepare(double sampleRate, int largestBlock) override
    {
        processor.releaseResources();
        processor.setRateAndBufferSizeDetails(sampleRate, largestBlock);
        processor.prepareToPlay(sampleRate, largestBlock);
    }

    void beforeBlock(const BlockPlan& block) override
    {
        auto& parameters = processor.getParameters();
        for (const auto& point : block.points)
            parameters[point.parameter]->setValueNotifyingHost(point.normalised);
        head.bpm = block.bpm;
        head.playing = block.playing;
    }

    void process(const BlockPlan& block, float** in, float** out) override
    {
        for (int channel = 0; channel < 2; ++channel)
            std::copy(in[channel], in[channel] + block.samples, out[channel]);
        juce::AudioBuffer<float> buffer(out, 2, block.samples);
        if (block.bypassed)
            processor.processBlockBypassed(buffer, midi);
        else
            processor.processBlock(buffer, midi);
    }

private:
    LumivexProcessor processor;
    TestPlayHead head;
    juce::MidiBuffer midi;
};
} // namespace

std::unique_ptr<AudioPath> openProcessor()
{
    return std::make_unique<ProcessorPath>();
}
