#pragma once

#include "NativeWindow.h"
#include "ParameterTable.h"
#include "Style.h"

#include <functional>

// Colours of the editor's own controls.
namespace lv
{
const juce::Colour switchSlot{0xFF1A1A1C};
const juce::Colour switchBorder{0xFF404044};
const juce::Colour switchKnobOn{0xFF38B851};
const juce::Colour switchKnobOf{0xFF707078};
const juce::Colour stateOn{0xFF38B851};
const juce::Colour stateOff{0xFF999999};
const juce::Colour cellOff{0xFF2C2C30};
const juce::Colour cellOn{0xFF141416};
const juce::Colour cellBorderOf{0xFF4E4E57};
const juce::Colour cellBorderOn{0xFF333339};
const juce::Colour cellTextOff{0xFFE0E0E6};
const juce::Colour cellTextOn{0xFFFFAA00};
} // namespace lv

// The plug-in window: six knobs, the tempo-sync switch with its state label,
// and the note-division grid that stands in for the rate knob while sync is on.
// It reads and writes parameters only, never the engine.
class LumivexEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    // Ten cells, one per note division; a click reports the cell through onSelect.
    class NoteDivGrid : public juce::Component
    {
    public:
        NoteDivGrid();
        ~NoteDivGrid() override;

        void mouseDown(const juce::MouseEvent& event) override;
        void paint(juce::Graphics& g) override;
        void setSelectedIndex(int index);

        static constexpr auto kLabels = []
        {
            std::array<const char*, kNoteDivisions.size()> labels{};
            for (size_t i = 0; i < labels.size(); ++i)
                labels[i] = kNoteDivisions[i].label;
            return labels;
        }();
        static constexpr int kCellWidth = 52, kCellHeight = 24;
        // Five cells a row: the grid is as wide as the rate knob's panel allows.
        static constexpr int kColumns = 5,
                             kRows = (static_cast<int>(kLabels.size()) + kColumns - 1) / kColumns;
        static constexpr int kLastIndex = static_cast<int>(kLabels.size()) - 1;
        static constexpr int kDefaultIndex =
            static_cast<int>(kParameters[parameterIndex(ParameterIDs::rateSync)].defaultValue);

        std::function<void(int)> onSelect;
        int selectedIndex = kDefaultIndex;
    };

    // A pill-shaped on/off switch; its state is the button's toggle state.
    class SyncSwitch : public juce::Button
    {
    public:
        SyncSwitch();
        ~SyncSwitch() override;

        void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    };

    // The processor that owns the window, and its parameters: all the editor reads and writes.
    LumivexEditor(juce::AudioProcessor& owner, juce::AudioProcessorValueTreeState& parameterTree);
    ~LumivexEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // The knobs' readouts.
    static juce::String rateText(double value);
    static juce::String shapeText(double value);
    static juce::String symmetryText(double value);
    static juce::String swingText(double value);
    static juce::String phaseText(double value);

    juce::AudioProcessorValueTreeState& parameters;
    BrennixLAF laf;
    BXKnob rateKnob;
    BXKnob depthKnob;
    BXKnob shapeKnob;
    BXKnob symmetryKnob;
    BXKnob swingKnob;
    BXKnob phaseKnob;
    SyncSwitch syncSwitch;
    juce::Label syncStateLabel;
    NoteDivGrid noteDivGrid;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> syncAttachment;
    bool lastSync = false;

private:
    std::array<BXKnob*, 6> knobs();
    bool aKnobIsDragged();
    // Every gesture a knob began is ended when the window goes, is hidden or
    // the editor closes: a host in touch or latch would write the parameter
    // for good, whichever format carried the gesture.
    void endDrags();
    // Tells the window the mouse's button is up, as its release would have:
    // the framework would otherwise take the next press for more of the old drag.
    void releaseMouseButtons();

    bool syncIsOn() const;
    int divisionIndex() const;
    void showSyncState(bool on);
    void selectDivision(int index);

    // Last of the members: it is the first to go, while the knobs can still end their drags.
    NativeWindowWatch windowWatch{*this, [this] { endDrags(); }};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LumivexEditor)
};
