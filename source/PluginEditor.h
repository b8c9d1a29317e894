/*
 * Declares the processor's editor, which keeps a reference to its processor, cannot be copied and
 * overrides only painting.
 */
#pragma once

#include "PluginProcessor.h"

class LumivexEditor : public juce::AudioProcessorEditor
{
public:
    explicit LumivexEditor(LumivexProcessor& owner);
    ~LumivexEditor() override;

    void paint(juce::Graphics& g) override;

private:
    LumivexProcessor& processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LumivexEditor)
};
