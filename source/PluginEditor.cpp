/*
 * Gives the processor a fixed 592 by 348 pixel editor that paints only a solid dark background.
 */
#include "PluginEditor.h"

LumivexEditor::LumivexEditor(LumivexProcessor& owner) : juce::AudioProcessorEditor(owner), processorRef(owner)
{
    setSize(592, 348);
}

LumivexEditor::~LumivexEditor() = default;

void LumivexEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff1b1d22));
}
