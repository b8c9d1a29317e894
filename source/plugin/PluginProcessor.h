#pragma once

#include "LumivexDSP.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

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
    LumivexDSP dsp;

private:
    void pushParamsToDSP();

    std::atomic<float>* rawSync = nullptr;
    std::atomic<float>* rawRateHz = nullptr;
    std::atomic<float>* rawRateSync = nullptr;
    std::atomic<float>* rawDepth = nullptr;
    std::atomic<float>* rawShape = nullptr;
    std::atomic<float>* rawSymmetry = nullptr;
    std::atomic<float>* rawSwing = nullptr;
    std::atomic<float>* rawPhase = nullptr;
    std::array<float, 8> lastPushed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LumivexProcessor)
};
