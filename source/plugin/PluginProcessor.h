#pragma once

#include "ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class LumivexDSP;
struct BlockHandoff;

class LumivexProcessor : public juce::AudioProcessor
{
public:
    LumivexProcessor();
    ~LumivexProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    juce::AudioProcessorValueTreeState apvts;
    // The engine, made with the processor and behind its declaration alone, so
    // that what includes the processor never reaches the engine.
    std::unique_ptr<LumivexDSP> dsp;

private:
    // Hands the engine each raw value that changed since the audio thread
    // last saw it, but those of the parameters whose bits are set in
    // `handedOver`, whose points the engine hears instead.
    void pushParamsToDSP(std::uint32_t handedOver = 0);
    // The block in stretches between the points a guard handed over, each
    // point taken at its frame.
    void processHandedOver(BlockHandoff& handoff, float* left, float* right, int numSamples, double bpm,
                           bool playing);

    // Each parameter's raw value as the framework keeps it, that value as
    // the audio thread last saw it, and the parameter, row for row with
    // kParameters.
    std::array<std::atomic<float>*, kParameters.size()> raw{};
    std::array<float, kParameters.size()> seenRaw;
    std::array<juce::RangedAudioParameter*, kParameters.size()> parameters{};
    // The value the engine last heard from a handed-over point, and which of
    // those the framework has not caught up with: a state saved meanwhile
    // holds what is heard.
    std::array<std::atomic<float>, kParameters.size()> heardFromPoints{};
    std::atomic<std::uint32_t> heardAheadOfFramework{0};
    // A batch of handed-over points as the engine takes them, behind a
    // declaration, as the engine is.
    struct EngineChanges;
    std::unique_ptr<EngineChanges> changes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LumivexProcessor)
};
