#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The colours every part of the window draws with.
namespace bx
{
const juce::Colour BG{0xFF232326};
const juce::Colour SECTION_BG{0xFF2C2C30};
const juce::Colour BORDER{0xFF484848};
const juce::Colour KNOB_TRACK{0xFF3C3C40};
const juce::Colour KNOB_ARC{0xFFCC2222};
const juce::Colour KNOB_BODY{0xFF424246};
const juce::Colour KNOB_RING{0xFF5A5A5E};
const juce::Colour LABEL{0xFFBBBBBB};
const juce::Colour VALUE{0xFFFFAA00};
const juce::Colour TITLE{0xFFFFFFFF};
const juce::Colour HDR_BLUE{0xFF2266BB};
const juce::Colour HDR_RED{0xFFBB2222};
const juce::Colour HDR_CYAN{0xFF228899};
const juce::Colour HDR_AMBER{0xFFBB7700};
const juce::Colour HDR_PURPLE{0xFF7733AA};
const juce::Colour HDR_GREEN{0xFF337733};
} // namespace bx

// A titled panel: rounded fill and outline with an 18-pixel header strip.
// Leaves the context's colour white and its font the title font.
void bxDrawSection(juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& title,
                   juce::Colour headerColour);

class BrennixLAF : public juce::LookAndFeel_V4
{
public:
    BrennixLAF();
    ~BrennixLAF() override;

    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    void drawComboBoxTextWhenNothingSelected(juce::Graphics& g, juce::ComboBox& box,
                                             juce::Label& label) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
};

// A captioned rotary knob bound to one parameter.
class BXKnob : public juce::Component
{
public:
    BXKnob();
    ~BXKnob() override;

    void init(const juce::String& caption, juce::AudioProcessorValueTreeState& tree,
              const juce::String& parameterId, int decimalPlaces);
    void resized() override;
    // Ends a drag in progress as the mouse's release would, gesture and all:
    // a knob whose window goes or is hidden mid-drag never hears the release.
    void endDrag();
    bool isDragged() const;

    juce::Label label;
    juce::Slider slider;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BXKnob)
};
