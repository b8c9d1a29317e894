/*
 * Gives the window its look through a titled-panel helper, a look-and-feel and a captioned knob.
 * The look-and-feel recolours stock sliders, combo boxes and menus, and paints each rotary knob as
 * a track arc, a value arc, a round body and a pointer. A BXKnob needs init once before use: it
 * captions the knob, styles its slider and binds it to one parameter through an attachment the
 * knob owns. Ending a drag feeds the slider a made-up mouse release, so the attachment closes the
 * gesture it opened; the destructor does the same.
 */
#include "Style.h"

#include "Fonts.h"

void bxDrawSection(juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& title,
                   juce::Colour headerColour)
{
    const auto area = bounds.toFloat();
    // The header is the panel's top 18 pixels, painted over the panel's fill.
    const juce::Rectangle<float> header(area.getX(), area.getY(), area.getWidth(), 18.0f);

    g.setColour(bx::SECTION_BG);
    g.fillRoundedRectangle(area, 3.0f);
    g.setColour(bx::BORDER);
    g.drawRoundedRectangle(area, 3.0f, 1.0f);

    // Rounded on top, straight where it meets the panel's content.
    g.setColour(headerColour);
    g.fillRoundedRectangle(header, 3.0f);
    // Covers rows 14 to 18, where the header's 3-pixel corners would round off at the bottom.
    g.fillRect(juce::Rectangle<int>(bounds.getX(), bounds.getY() + 14, bounds.getWidth(), 4));

    g.setColour(juce::Colours::white);
    g.setFont(makeFont("Trebuchet MS", 10.5f, juce::Font::bold));
    g.drawText(title, header, juce::Justification::centred, false);
}

BrennixLAF::BrennixLAF()
{
    // These reach every control drawn with this look-and-feel, unless the control sets its own
    // colour, as BXKnob::init does for its slider's text box.
    setColour(juce::Slider::rotarySliderFillColourId, bx::KNOB_ARC);
    setColour(juce::Slider::rotarySliderOutlineColourId, bx::KNOB_TRACK);
    setColour(juce::Slider::textBoxTextColourId, bx::VALUE);
    setColour(juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour(juce::Label::textColourId, bx::LABEL);
    setColour(juce::ComboBox::backgroundColourId, bx::SECTION_BG);
    setColour(juce::ComboBox::textColourId, bx::VALUE);
    setColour(juce::ComboBox::outlineColourId, bx::BORDER);
    setColour(juce::ComboBox::arrowColourId, bx::LABEL);
    setColour(juce::PopupMenu::backgroundColourId, bx::SECTION_BG);
    setColour(juce::PopupMenu::textColourId, bx::LABEL);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, bx::KNOB_ARC);
    setColour(juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
}

BrennixLAF::~BrennixLAF() = default;

juce::Font BrennixLAF::getComboBoxFont(juce::ComboBox&)
{
    return makeFont("Arial", 9.5f, juce::Font::bold);
}

void BrennixLAF::drawComboBoxTextWhenNothingSelected(juce::Graphics& g, juce::ComboBox& box,
                                                     juce::Label& label)
{
    g.setColour(bx::LABEL);
    g.setFont(getComboBoxFont(box));
    // The placeholder sits centred over the label's bounds on one line, in the label colour and
    // the combo font.
    g.drawFittedText(box.getTextWhenNothingSelected(), label.getBounds(), juce::Justification::centred, 1);
}

void BrennixLAF::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                  float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                  juce::Slider&)
{
    // Four pixels of margin keep the 3-pixel stroke inside the box: a 60 by 76 box gives r = 26.
    const float r = static_cast<float>(juce::jmin(width, height)) * 0.5f - 4.0f;
    // Too small to hold a dial: nothing sensible to draw.
    if (r <= 0.0f)
        return;
    const float cx = static_cast<float>(x) + static_cast<float>(width) * 0.5f;
    const float cy = static_cast<float>(y) + static_cast<float>(height) * 0.5f;
    // The position maps linearly onto the arc, so 0.5 lands midway between the start and end
    // angles.
    const float angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const juce::PathStrokeType stroke(3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    // The full track goes first so the value arc paints over it, from the start angle to the
    // current one.
    track.addCentredArc(cx, cy, r, r, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour(bx::KNOB_TRACK);
    g.strokePath(track, stroke);

    juce::Path value;
    value.addCentredArc(cx, cy, r, r, 0.0f, rotaryStartAngle, angle, true);
    g.setColour(bx::KNOB_ARC);
    g.strokePath(value, stroke);

    // The body's radius is 62% of the arc's: with r = 26 it is about 16.1, leaving a gap inside
    // the arc.
    const float c = r * 0.62f;
    g.setColour(bx::KNOB_BODY);
    g.fillEllipse(cx - c, cy - c, 2.0f * c, 2.0f * c);
    g.setColour(bx::KNOB_RING);
    g.drawEllipse(cx - c, cy - c, 2.0f * c, 2.0f * c, 1.0f);

    juce::Path pointer;
    // Built upright around the origin, from 2 pixels inside the body's edge inward over 52% of its
    // radius, then turned to the angle and moved to the centre.
    pointer.addRectangle(-1.5f, -(c - 2.0f), 3.0f, c * 0.52f);
    pointer.applyTransform(juce::AffineTransform::rotation(angle).translated(cx, cy));
    g.setColour(juce::Colour(0xE6FFFFFF));
    g.fillPath(pointer);
}

BXKnob::BXKnob() : slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow) {}

BXKnob::~BXKnob()
{
    // While the attachment is still there to end the gesture it began.
    endDrag();
}

bool BXKnob::isDragged() const
{
    // The slider reports -1 when no thumb is held.
    return slider.getThumbBeingDragged() >= 0;
}

void BXKnob::endDrag()
{
    // With no drag there is no gesture to end, so no event is sent.
    if (!isDragged())
        return;
    // The slider reads nothing of the event; the release is what ends its drag.
    const auto now = juce::Time::getCurrentTime();
    // A release at the slider's origin from the main mouse source, one click, marked as following
    // a drag.
    const juce::MouseEvent release(
        juce::Desktop::getInstance().getMainMouseSource(), {}, {}, juce::MouseInputSource::defaultPressure,
        juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
        juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &slider, &slider, now, {},
        now, 1, true);
    slider.mouseUp(release);
}

void BXKnob::init(const juce::String& caption, juce::AudioProcessorValueTreeState& tree,
                  const juce::String& parameterId, int decimalPlaces)
{
    label.setText(caption, juce::dontSendNotification);
    label.setJustificationType(juce::Justification::centred);
    label.setFont(makeFont("Arial", 9.5f, juce::Font::plain));
    label.setColour(juce::Label::textColourId, bx::LABEL);
    addAndMakeVisible(label);

    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    // A negative count of places shows as whole numbers.
    slider.setNumDecimalPlacesToDisplay(juce::jmax(0, decimalPlaces));
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 60, 16);
    slider.setColour(juce::Slider::textBoxTextColourId, bx::VALUE);
    slider.setColour(juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    slider.setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible(slider);

    // The knob owns the attachment, which sets the slider to the parameter's current value and
    // carries its gestures to the host.
    auto bound =
        std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(tree, parameterId, slider);
    attachment = std::move(bound);

    // An unknown ID leaves the readout without a unit suffix.
    if (auto* parameter = tree.getParameter(parameterId))
        slider.setTextValueSuffix(parameter->getLabel());
}

void BXKnob::resized()
{
    // A knob shorter than 14 pixels gives the caption its whole height and the slider none, never
    // a negative one.
    const int captionHeight = juce::jmin(14, getHeight());
    label.setBounds(0, 0, getWidth(), captionHeight);
    slider.setBounds(0, captionHeight, getWidth(), getHeight() - captionHeight);
}
