/*
 * Implements the editor: a fixed 592 by 348 window with six knobs, a sync switch with its state
 * label, and a note-division grid that takes the rate knob's place while sync is on. The knobs and
 * switch are bound to the parameter tree, while the grid writes its parameter itself through
 * selectDivision. A 50 ms timer polls the sync and division parameters to update the view, and
 * ends a knob drag left stranded when the window stops being viewable. The constructor's atom call
 * must come before the host gives the editor a window.
 */
#include "PluginEditor.h"

#include "BinaryData.h"
#include "Fonts.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kWidth = 592, kHeight = 348;
constexpr int kHeaderHeight = 40;

// Nearest integer, halves to the even neighbour.
int roundHalfEven(double value)
{
    // With the default rounding mode, 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int>(std::nearbyint(value));
}

// The right edge of a text laid out on one line from x 0, truncated.
int measuredRightEdge(const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    if (glyphs.getNumGlyphs() == 0)
        return 0;
    // Whitespace glyphs count toward the box, and the fraction is cut off: a right edge of 70.8
    // gives 70. Text with no glyphs gives 0.
    return static_cast<int>(glyphs.getBoundingBox(0, -1, true).getRight());
}
} // namespace

LumivexEditor::NoteDivGrid::NoteDivGrid()
{
    // Clicking a cell selects it without taking keyboard focus from the host.
    setMouseClickGrabsKeyboardFocus(false);
}

LumivexEditor::NoteDivGrid::~NoteDivGrid() = default;

void LumivexEditor::NoteDivGrid::setSelectedIndex(int index)
{
    // Out-of-range indices are pinned to the grid, and an unchanged selection skips the repaint.
    const int clamped = juce::jlimit(0, kLastIndex, index);
    if (clamped == selectedIndex)
        return;
    selectedIndex = clamped;
    repaint();
}

void LumivexEditor::NoteDivGrid::mouseDown(const juce::MouseEvent& event)
{
    const auto position = event.getPosition();
    const int column = position.x / kCellWidth;
    const int row = position.y / kCellHeight;
    if (column < 0 || column >= kColumns || row < 0 || row >= kRows)
        return;
    // Cells are numbered row by row, the same order paint lays them out in.
    const int index = kColumns * row + column;
    // A click on the selected cell, or with no handler set, changes nothing; otherwise the grid
    // shows the new cell at once, and the timer later brings it back in line with the parameter.
    if (index == selectedIndex || !onSelect)
        return;
    selectedIndex = index;
    onSelect(index);
    repaint();
}

void LumivexEditor::NoteDivGrid::paint(juce::Graphics& g)
{
    g.setFont(makeFont("Arial", 11.0f, juce::Font::plain));
    for (int i = 0; i <= kLastIndex; ++i)
    {
        const int x = kCellWidth * (i % kColumns), y = kCellHeight * (i / kColumns);
        const bool selected = i == selectedIndex;
        g.setColour(selected ? lv::cellOn : lv::cellOff);
        // Filled one pixel in from each edge, leaving the outline drawn below on the cell's edge.
        g.fillRect(x + 1, y + 1, kCellWidth - 2, kCellHeight - 2);
        const juce::Rectangle<float> cell(static_cast<float>(x), static_cast<float>(y), kCellWidth,
                                          kCellHeight);
        g.setColour(selected ? lv::cellBorderOn : lv::cellBorderOf);
        g.drawRect(cell, 1.0f);
        g.setColour(selected ? lv::cellTextOn : lv::cellTextOff);
        // A label too wide for its cell ends in an ellipsis.
        g.drawText(kLabels[static_cast<size_t>(i)], cell, juce::Justification::centred, true);
    }
}

LumivexEditor::SyncSwitch::SyncSwitch() : juce::Button("Sync")
{
    // Each click flips the toggle state, which the constructor's ButtonAttachment carries to the
    // sync parameter.
    setClickingTogglesState(true);
}

LumivexEditor::SyncSwitch::~SyncSwitch() = default;

void LumivexEditor::SyncSwitch::paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    const bool on = getToggleState();
    // Half the height as the corner radius gives the slot round ends.
    const float corner = h * 0.5f;

    g.setColour(lv::switchSlot);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, corner);
    g.setColour(lv::switchBorder);
    // The half-pixel inset puts the one-pixel stroke inside the bounds.
    g.drawRoundedRectangle(0.5f, 0.5f, juce::jmax(0.0f, w - 1.0f), juce::jmax(0.0f, h - 1.0f), corner, 1.0f);

    const float diameter = h - 4.0f;
    g.setColour(on ? lv::switchKnobOn : lv::switchKnobOf);
    // At the 64 by 20 bounds set in resized, the knob is 16 across, at x 46 when on and x 2 when
    // off.
    g.fillEllipse(on ? w - diameter - 2.0f : 2.0f, 2.0f, diameter, diameter);

    if (shouldDrawButtonAsHighlighted)
    {
        // A faint white wash over the whole switch while the mouse is over it.
        g.setColour(juce::Colour(0x0FFFFFFF));
        g.fillRoundedRectangle(0.0f, 0.0f, w, h, corner);
    }
}

LumivexEditor::LumivexEditor(juce::AudioProcessor& owner, juce::AudioProcessorValueTreeState& parameterTree)
    : juce::AudioProcessorEditor(owner), parameters(parameterTree)
{
    // Before the host gives the editor a window, which looks the atoms up.
    nativewindow::defineWindowManagerAtoms();
    setLookAndFeel(&laf);

    auto& tree = parameters;
    rateKnob.init("RATE", tree, ParameterIDs::rateHz, 2);
    depthKnob.init("DEPTH", tree, ParameterIDs::depth, 2);
    shapeKnob.init("WAVE SHAPE", tree, ParameterIDs::shape, 2);
    symmetryKnob.init("SYMMETRY", tree, ParameterIDs::symmetry, 2);
    swingKnob.init("SWING", tree, ParameterIDs::swing, 2);
    phaseKnob.init("PHASE", tree, ParameterIDs::phase, 0);

    // Depth is left out here and keeps the readout its init gave it.
    const std::pair<BXKnob*, juce::String (*)(double)> readouts[]{{&rateKnob, rateText},
                                                                  {&shapeKnob, shapeText},
                                                                  {&symmetryKnob, symmetryText},
                                                                  {&swingKnob, swingText},
                                                                  {&phaseKnob, phaseText}};
    for (const auto& [knob, text] : readouts)
    {
        // Each text function writes its own unit, so the suffix is cleared, and updateText shows
        // the new text without waiting for a value change.
        knob->slider.setTextValueSuffix({});
        knob->slider.textFromValueFunction = text;
        knob->slider.updateText();
    }

    for (auto* child : std::initializer_list<juce::Component*>{
             &rateKnob, &depthKnob, &shapeKnob, &symmetryKnob, &swingKnob, &phaseKnob, &syncSwitch})
        addAndMakeVisible(child);

    syncAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        tree, ParameterIDs::sync, syncSwitch);

    syncStateLabel.setJustificationType(juce::Justification::centred);
    syncStateLabel.setFont(makeFont("Arial", 11.0f, juce::Font::bold));
    syncStateLabel.setColour(juce::Label::textColourId, lv::stateOff);
    // showSyncState leaves the label alone; the first timer tick sets it from the parameter.
    syncStateLabel.setText("OFF", juce::dontSendNotification);
    addAndMakeVisible(syncStateLabel);

    // setSelectedIndex never calls onSelect, so only clicks reach the parameter.
    noteDivGrid.setSelectedIndex(divisionIndex());
    noteDivGrid.onSelect = [this](int index) { selectDivision(index); };
    addAndMakeVisible(noteDivGrid);

    // setSize calls resized, which places every child.
    setSize(kWidth, kHeight);
    // Polled rather than listened to: a listener would be called on whatever
    // thread the host automates from, and 50 ms is quicker than the eye.
    startTimer(50);
    // Records lastSync and shows either the rate knob or the grid to match the parameter from the
    // start.
    showSyncState(syncIsOn());
}

LumivexEditor::~LumivexEditor()
{
    // The timer stops first so no tick runs during teardown; the look and feel is unset before the
    // editor's own laf member is destroyed.
    stopTimer();
    endDrags();
    setLookAndFeel(nullptr);
}

std::array<BXKnob*, 6> LumivexEditor::knobs()
{
    return {&rateKnob, &depthKnob, &shapeKnob, &symmetryKnob, &swingKnob, &phaseKnob};
}

bool LumivexEditor::aKnobIsDragged()
{
    const auto all = knobs();
    return std::any_of(all.begin(), all.end(), [](const BXKnob* knob) { return knob->isDragged(); });
}

void LumivexEditor::endDrags()
{
    if (!aKnobIsDragged())
        return;
    releaseMouseButtons();
    // Where no window was left to hear the release, the knobs end their drags themselves.
    for (auto* knob : knobs())
        knob->endDrag();
}

void LumivexEditor::releaseMouseButtons()
{
    auto& held = juce::ModifierKeys::currentModifiers;
    // Clears the button flags in JUCE's shared modifier state, so the event below carries no
    // pressed button.
    held = held.withoutMouseButtons();
    auto* peer = getPeer();
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    // A mouse event with no buttons held, at the pointer's current place, lets the peer end the
    // drag with a mouse-up; with no peer or no drag under way nothing is sent.
    if (peer != nullptr && mouse.isDragging())
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                               peer->globalToLocal(mouse.getScreenPosition()), held,
                               juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
}

bool LumivexEditor::syncIsOn() const
{
    const auto* raw = parameters.getRawParameterValue(ParameterIDs::sync);
    // A missing sync parameter counts as off.
    return raw != nullptr && raw->load() >= 0.5f;
}

int LumivexEditor::divisionIndex() const
{
    if (auto* parameter = parameters.getParameter(ParameterIDs::rateSync))
        return roundHalfEven(parameter->convertFrom0to1(parameter->getValue()));
    return NoteDivGrid::kDefaultIndex;
}

void LumivexEditor::showSyncState(bool on)
{
    // lastSync tells the timer when sync changes and tells paint whether to draw the grid's
    // caption, hence the repaint.
    lastSync = on;
    rateKnob.setVisible(!on);
    noteDivGrid.setVisible(on);
    repaint();
}

void LumivexEditor::selectDivision(int index)
{
    auto* parameter = parameters.getParameter(ParameterIDs::rateSync);
    if (parameter == nullptr)
        return;
    // One gesture around a single set, so the host records the click as one change; the index is
    // clamped to the grid before conversion.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(
        parameter->convertTo0to1(static_cast<float>(juce::jlimit(0, NoteDivGrid::kLastIndex, index))));
    parameter->endChangeGesture();
}

void LumivexEditor::timerCallback()
{
    // Asked only mid-drag: a host that hides its own window says nothing to the editor.
    if (aKnobIsDragged())
        if (auto* peer = getPeer(); peer == nullptr || !nativewindow::isViewable(*peer))
            endDrags();

    const bool on = syncIsOn();
    if (on != lastSync)
        showSyncState(on);

    const int index = divisionIndex();
    // Keeps the grid in line with changes from the host or automation.
    if (index != noteDivGrid.selectedIndex)
        noteDivGrid.setSelectedIndex(index);

    // Set on every tick, without notifying listeners.
    syncStateLabel.setText(on ? "ON" : "OFF", juce::dontSendNotification);
    syncStateLabel.setColour(juce::Label::textColourId, on ? lv::stateOn : lv::stateOff);
}

void LumivexEditor::resized()
{
    // One size at every scale: a host's wrapper that rounds its way to
    // another while it rescales the window is put back.
    if (getWidth() != kWidth || getHeight() != kHeight)
    {
        // setSize calls resized again at the right size, which lays the children out; returning
        // here skips a layout at the wrong size.
        setSize(kWidth, kHeight);
        return;
    }
    // The rate knob and the grid share one area of the panel; showSyncState keeps only one of them
    // visible.
    syncSwitch.setBounds(106, 103, 64, 20);
    syncStateLabel.setBounds(98, 127, 80, 14);
    rateKnob.setBounds(278, 63, 92, 100);
    noteDivGrid.setBounds(194, 89, 260, 48);
    depthKnob.setBounds(18, 217, 92, 100);
    shapeKnob.setBounds(110, 217, 92, 100);
    symmetryKnob.setBounds(202, 217, 92, 100);
    swingKnob.setBounds(294, 217, 92, 100);
    phaseKnob.setBounds(462, 217, 92, 100);
}

void LumivexEditor::paint(juce::Graphics& g)
{
    const int width = getWidth();
    g.fillAll(bx::BG);

    g.setColour(juce::Colour(0xFF1C1C20));
    g.fillRect(0, 0, width, kHeaderHeight);
    g.setColour(juce::Colour(0xFF383838));
    // A one-pixel line on the header's bottom row, at y 39.
    g.fillRect(0, kHeaderHeight - 1, width, 1);

    const juce::String title("LUMIVEX");
    g.setColour(bx::TITLE);
    g.setFont(makeFont("Trebuchet MS", 16.0f, juce::Font::bold));
    g.drawText(title, juce::Rectangle<float>(10.0f, 0.0f, 400.0f, 40.0f), juce::Justification::centredLeft,
               true);

    // The title is drawn from x 10, so the version starts 10 pixels after it.
    const int titleEnd = measuredRightEdge(makeFont("Trebuchet MS", 16.0f, juce::Font::bold), title);
    // The version is drawn in the label colour at about 60% opacity.
    g.setColour(bx::LABEL.withAlpha(static_cast<juce::uint8>(0x99)));
    g.setFont(makeFont("Trebuchet MS", 9.5f, juce::Font::plain));
    // titleEnd is measured from x 0, so adding 20 moves past the 10-pixel offset plus a 10-pixel
    // gap: a right edge of 70 starts the version at 90.
    g.drawText("v" + juce::String(JucePlugin_VersionString),
               juce::Rectangle<float>(static_cast<float>(titleEnd + 20), 0.0f, 60.0f, 40.0f),
               juce::Justification::centredLeft, true);

    const auto logo = juce::ImageCache::getFromMemory(BinaryData::logo_png, BinaryData::logo_pngSize);
    if (logo.isValid())
    {
        // Scaled to a height of 24: a 400 by 100 logo becomes 96 by 24.
        int w = static_cast<int>(static_cast<float>(logo.getWidth()) * 24.0f /
                                 static_cast<float>(logo.getHeight()));
        int h = 24;
        // Wider than 180 pixels it is scaled down to that width, keeping its
        // aspect: 4320 is 180 * 24, the width and height it may fill.
        if (w > 180)
        {
            // A 1000 by 100 logo gives w 240, so h becomes 4320 / 240 = 18 and w 180.
            h = static_cast<int>(4320.0f / static_cast<float>(w));
            w = 180;
        }
        g.setColour(juce::Colours::white);
        // Right-aligned with a 12-pixel margin and centred in the header: for h 18 the top is (40
        // - 18) / 2 = 11.
        g.drawImage(logo, width - w - 12, (kHeaderHeight - h) / 2, w, h, 0, 0, logo.getWidth(),
                    logo.getHeight(), true);
    }

    bxDrawSection(g, {8, 40, 576, 128}, "TREMOLO", bx::HDR_RED);
    bxDrawSection(g, {8, 176, 416, 164}, "TEXTURE", bx::HDR_AMBER);
    bxDrawSection(g, {432, 176, 152, 164}, "STEREO", bx::HDR_CYAN);

    g.setColour(juce::Colours::white);
    g.setFont(makeFont("Arial", 10.0f, juce::Font::plain));
    g.drawText("TEMPO SYNC", juce::Rectangle<float>(88.0f, 87.0f, 100.0f, 12.0f),
               juce::Justification::centred, false);

    // The caption sits above the grid, at y 73 against the grid's 89, and is drawn only while the
    // grid is shown.
    if (lastSync)
    {
        g.setColour(bx::LABEL);
        g.setFont(makeFont("Arial", 10.0f, juce::Font::plain));
        g.drawText("RATE (SYNC)", juce::Rectangle<float>(194.0f, 73.0f, 260.0f, 12.0f),
                   juce::Justification::centred, false);
    }
}

juce::String LumivexEditor::rateText(double value)
{
    // Two decimals: 2.5 reads 2.50 Hz.
    return juce::String(value, 2) + " Hz";
}

juce::String LumivexEditor::shapeText(double value)
{
    if (value < 0.5)
        return "SQR";
    if (value < 1.0)
        return "SQR>TRI";
    // TRI covers the narrow band from 1.0 up to 1.01, so 1.005 reads TRI and 1.02 reads TRI>SIN.
    if (value <= 1.01)
        return "TRI";
    if (value < 1.5)
        return "TRI>SIN";
    return "SIN";
}

juce::String LumivexEditor::symmetryText(double value)
{
    // Anything within 0.005 of zero reads CTR; positive values get an explicit plus, while
    // negatives already carry their minus: 0.25 reads +0.25.
    if (std::abs(value) < 0.005)
        return "CTR";
    return (value > 0.0 ? "+" : "") + juce::String(value, 2);
}

juce::String LumivexEditor::swingText(double value)
{
    // 0.125 becomes 12.5, which rounds to even and reads 12%.
    return juce::String(roundHalfEven(value * 100.0)) + "%";
}

juce::String LumivexEditor::phaseText(double value)
{
    // The value is scaled by 360, so 0.25 reads 90, followed by the UTF-8 suffix.
    return juce::String(roundHalfEven(value * 360.0)) + juce::String(juce::CharPointer_UTF8("\xc2\xb0"));
}
