/*
 * Tests the editor's painting, layout, readouts and its answers to presses and to parameter
 * changes made from outside. Presses are made-up left-button events handed straight to mouseDown,
 * with no mouse-up. Pixels are checked against fixed colours within a tolerance, and text against
 * referenceText renderings pixel by pixel. Editor writes sync into its processor before the editor
 * is built, and its tests drive the editor's timerCallback by hand to see what one refresh tick
 * does.
 */
#include "BinaryData.h"
#include "Fonts.h"
#include "Pixels.h"
#include "PluginEditor.h"
#include "ProcessorHelpers.h"

#include <gtest/gtest.h>

namespace
{
using Grid = LumivexEditor::NoteDivGrid;

// The event is placed at (x, y) in target's own coordinates, with target as both event and
// originator component, and with a click count of 1.
void press(juce::Component& target, int x, int y)
{
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> at(static_cast<float>(x), static_cast<float>(y));
    const juce::MouseEvent event(source, at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &target, &target, now, at, now, 1, false);
    target.mouseDown(event);
}

struct Editor
{
    // Sync is written before the editor exists, so the editor is built seeing that state. Because
    // processor is declared first, the editor is destroyed before the processor it holds.
    explicit Editor(bool syncOn = true)
    {
        setRaw(processor, ParameterIDs::sync, syncOn ? 1.0f : 0.0f);
        editor = std::make_unique<LumivexEditor>(processor, processor.apvts);
    }
    LumivexProcessor processor;
    std::unique_ptr<LumivexEditor> editor;
};

// The window is 592 by 348. The header colour, its line at y 39 and the margin colour are each
// checked at one pixel.
TEST(EditorPainting, HeaderPanelsAndWordmark)
{
    Editor e(false);
    const auto image = snapshotOf(*e.editor);
    ASSERT_EQ(image.getWidth(), 592);
    ASSERT_EQ(image.getHeight(), 348);

    EXPECT_TRUE(near(image.getPixelAt(300, 20), juce::Colour(0xFF1C1C20), 1)) << "header strip";
    EXPECT_TRUE(near(image.getPixelAt(3, 39), juce::Colour(0xFF383838), 1)) << "header line";
    EXPECT_TRUE(near(image.getPixelAt(3, 200), bx::BG, 1)) << "window margin";

    struct Panel
    {
        const char* title;
        juce::Point<int> body, header;
        juce::Colour headerColour;
    };
    // Each panel is checked at one point inside its body and one inside its header, for the
    // section background and the header's colour.
    const Panel panels[]{{"TREMOLO", {30, 150}, {30, 45}, bx::HDR_RED},
                         {"TEXTURE", {30, 330}, {30, 181}, bx::HDR_AMBER},
                         {"STEREO", {445, 330}, {445, 181}, bx::HDR_CYAN}};
    for (const auto& p : panels)
    {
        EXPECT_TRUE(near(image.getPixelAt(p.body.x, p.body.y), bx::SECTION_BG, 1)) << p.title;
        EXPECT_TRUE(near(image.getPixelAt(p.header.x, p.header.y), p.headerColour, 1)) << p.title;
    }

    // A white silhouette inside (400, 13, 180, 14), nothing of it outside.
    const juce::Rectangle<int> wordmark(400, 13, 180, 14);
    // More than 150 near-white pixels (tolerance 16) must lie inside the wordmark's box. Two
    // strips beside it, x 380 to 397 and x 582 to 589, must be wholly header colour.
    EXPECT_GT(countNear(image, wordmark, juce::Colours::white, 16), 150);
    for (const auto& outside : {juce::Rectangle<int>(380, 2, 18, 36), juce::Rectangle<int>(582, 2, 8, 36)})
        EXPECT_EQ(countNear(image, outside, juce::Colour(0xFF1C1C20), 1),
                  outside.getWidth() * outside.getHeight());
}

// The editor's own background, without the children drawn over it.
juce::Image backgroundOf(LumivexEditor& editor)
{
    // paint is called directly on a cleared ARGB image, so only the editor's own drawing appears
    // and none of its children's.
    juce::Image image(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g(image);
    editor.paint(g);
    return image;
}

// The captions are the texts, typefaces, colours and boxes the window's
// description gives, and "RATE (SYNC)" only while sync is on.
TEST(EditorPainting, RateSyncCaptionOnlyWhileSyncIsOn)
{
    // caption is the box above the rate control, and tempoSync is the box of the "TEMPO SYNC" text
    // checked below.
    const juce::Rectangle<int> caption(194, 73, 260, 12), tempoSync(88, 87, 100, 12);
    Editor on(true), off(false);
    const auto withSync = backgroundOf(*on.editor), withoutSync = backgroundOf(*off.editor);
    const auto font = makeFont("Arial", 10.0f, juce::Font::plain);
    const auto expectedCaption = referenceText(withSync.getBounds(), bx::SECTION_BG, "RATE (SYNC)", font,
                                               bx::LABEL, caption.toFloat(), juce::Justification::centred);
    // With sync on, the caption box must match a reference rendering of "RATE (SYNC)" pixel for
    // pixel.
    EXPECT_EQ(differingPixels(withSync, expectedCaption, caption), 0);
    // A reference rendering of another text must differ in the same box; otherwise a zero count
    // above would prove nothing.
    EXPECT_GT(differingPixels(withSync,
                              referenceText(withSync.getBounds(), bx::SECTION_BG, "RATE (HZ)", font,
                                            bx::LABEL, caption.toFloat(), juce::Justification::centred),
                              caption),
              0)
        << "another text must not match";
    // With sync off, every pixel of the caption box is plain section background.
    EXPECT_EQ(countNear(withoutSync, caption, bx::SECTION_BG, 1), caption.getWidth() * caption.getHeight());

    // "TEMPO SYNC" is drawn in white and checked only in the sync-off image.
    const auto expectedTempoSync =
        referenceText(withoutSync.getBounds(), bx::SECTION_BG, "TEMPO SYNC", font, juce::Colours::white,
                      tempoSync.toFloat(), juce::Justification::centred);
    EXPECT_EQ(differingPixels(withoutSync, expectedTempoSync, tempoSync), 0);
}

TEST(EditorPainting, WordmarkResourceTable)
{
    // size starts at -1 so that a lookup which never writes it would show.
    int size = -1;
    EXPECT_EQ(BinaryData::getNamedResource("logo_png", size), BinaryData::logo_png);
    EXPECT_EQ(size, BinaryData::logo_pngSize);
    // Lookups by the original filename, by an empty name and by null must all give null and set
    // size to 0.
    for (const char* name : {"logo.png", "", static_cast<const char*>(nullptr)})
    {
        size = -1;
        EXPECT_EQ(BinaryData::getNamedResource(name, size), nullptr);
        EXPECT_EQ(size, 0);
    }
    // Resources are found by their generated name "logo_png". The original filename is given back
    // for that name only, not for the filename itself or for null.
    EXPECT_STREQ(BinaryData::getNamedResourceOriginalFilename("logo_png"), "logo.png");
    EXPECT_EQ(BinaryData::getNamedResourceOriginalFilename("logo.png"), nullptr);
    EXPECT_EQ(BinaryData::getNamedResourceOriginalFilename(nullptr), nullptr);

    // The embedded logo must decode to a 625 by 51 image that keeps its alpha channel.
    const auto logo =
        juce::ImageFileFormat::loadFrom(BinaryData::logo_png, static_cast<size_t>(BinaryData::logo_pngSize));
    EXPECT_EQ(logo.getWidth(), 625);
    EXPECT_EQ(logo.getHeight(), 51);
    EXPECT_TRUE(logo.hasAlphaChannel());
}

TEST(Knob, DialDrawsTrackValueArcAndPointer)
{
    BrennixLAF laf;
    juce::Slider slider;
    // The dial runs from 1.2π to 2.8π, a span of 1.6π, so position 0.5 gives 2.0π, straight up.
    const float start = juce::MathConstants<float>::pi * 1.2f, end = juce::MathConstants<float>::pi * 2.8f;
    auto draw = [&](float position)
    {
        juce::Image image(juce::Image::ARGB, 92, 70, true);
        juce::Graphics g(image);
        laf.drawRotarySlider(g, 0, 0, 92, 70, position, start, end, slider);
        return image;
    };
    // r = 31, cap c = 19.22: the top of the track is at (46, 4), the pointer
    // runs from y 17.8 to 27.8 when it points straight up.
    const auto zero = draw(0.0f), half = draw(0.5f), full = draw(1.0f);
    // In a 92 by 70 box the centre is (46, 35). At 0 the top shows track; at 1 it shows arc; at
    // 0.5, (44, 4), just short of the top, shows arc.
    EXPECT_TRUE(near(zero.getPixelAt(46, 4), bx::KNOB_TRACK, 12));
    EXPECT_TRUE(near(half.getPixelAt(44, 4), bx::KNOB_ARC, 12));
    EXPECT_TRUE(near(full.getPixelAt(46, 4), bx::KNOB_ARC, 12));
    EXPECT_TRUE(near(half.getPixelAt(46, 22), juce::Colour(0xFFE6E6E6), 24)) << "pointer straight up at 0.5";
    // At 0 and at 1 the pointer points away from the top, so (46, 22) shows knob body.
    EXPECT_TRUE(near(zero.getPixelAt(46, 22), bx::KNOB_BODY, 6));
    EXPECT_TRUE(near(full.getPixelAt(46, 22), bx::KNOB_BODY, 6));
    // A tenth of the way round, the value arc covers the track from 0.1 on.
    const float angle = start + 0.1f * (end - start);
    // At 0.1 the angle is 1.36π. sin is about -0.905 and cos about -0.426, so the point is (46 -
    // 28.05, 35 + 13.2), which rounds to (18, 48).
    const int x = juce::roundToInt(46.0f + 31.0f * std::sin(angle)),
              y = juce::roundToInt(35.0f - 31.0f * std::cos(angle));
    EXPECT_TRUE(near(zero.getPixelAt(x, y), bx::KNOB_TRACK, 12));
    // Position 0.2 has its arc past that point, while position 0 leaves it track.
    EXPECT_TRUE(near(draw(0.2f).getPixelAt(x, y), bx::KNOB_ARC, 12));
}

TEST(Knob, CellSplitsIntoCaptionAndDial)
{
    LumivexProcessor processor;
    BXKnob knob;
    // The caption takes the top 14 pixels and the dial the rest. At 10 pixels tall, the caption
    // gets all 10 and the dial none.
    knob.init("DEPTH", processor.apvts, ParameterIDs::depth, 2);
    knob.setBounds(0, 0, 92, 100);
    EXPECT_EQ(knob.label.getBounds(), juce::Rectangle<int>(0, 0, 92, 14));
    EXPECT_EQ(knob.slider.getBounds(), juce::Rectangle<int>(0, 14, 92, 86));
    knob.setBounds(0, 0, 92, 10);
    EXPECT_EQ(knob.label.getHeight(), 10);
    EXPECT_EQ(knob.slider.getHeight(), 0);
}

TEST(Grid, PressesMapToCells)
{
    struct Case
    {
        int x, y, expected;
    };
    // Cells are 52 by 24 wherever the grid's bounds are, five to a row: index = row × 5 + column,
    // so (259, 47) gives 4 + 5 = 9. Presses beyond x 259 or y 47 fall outside every cell and keep
    // the starting selection, 3.
    const Case cases[]{{259, 47, 9}, {52, 0, 1}, {51, 23, 0}, {0, 24, 5}, {260, 10, 3}, {10, 48, 3}};
    for (const auto& c : cases)
    {
        Grid grid;
        grid.setBounds(0, 0, 300, 60);
        int reported = -1;
        grid.onSelect = [&](int index) { reported = index; };
        press(grid, c.x, c.y);
        EXPECT_EQ(grid.selectedIndex, c.expected) << c.x << "," << c.y;
        // A reported -1 means onSelect never ran. That holds for every case expecting 3, the cell
        // already selected.
        EXPECT_EQ(reported, c.expected == 3 ? -1 : c.expected) << c.x << "," << c.y;
    }
}

TEST(Grid, SelectedCellOrMissingCallbackChangesNothing)
{
    Grid grid;
    grid.setBounds(0, 0, 260, 48);
    int calls = 0;
    grid.onSelect = [&](int) { ++calls; };
    // (160, 10) is cell 3, already selected, so onSelect must not run.
    press(grid, 160, 10);
    EXPECT_EQ(calls, 0);

    Grid silent;
    silent.setBounds(0, 0, 260, 48);
    // Without an onSelect, a press on cell 0 leaves the selection at 3.
    press(silent, 10, 10);
    EXPECT_EQ(silent.selectedIndex, 3);

    // setSelectedIndex clamps to the ten cells: 12 becomes 9 and -1 becomes 0.
    silent.setSelectedIndex(12);
    EXPECT_EQ(silent.selectedIndex, 9);
    silent.setSelectedIndex(-1);
    EXPECT_EQ(silent.selectedIndex, 0);
}

TEST(Grid, SelectedCellIsDarkWithAmberText)
{
    Grid grid;
    grid.setBounds(0, 0, 260, 48);
    const auto image = snapshotOf(grid);
    // Cell 3 begins at x 156 (52 × 3). It is checked for the selected fill and border, and cell 0
    // for the plain ones.
    EXPECT_TRUE(near(image.getPixelAt(52 * 3 + 3, 3), lv::cellOn, 1));
    EXPECT_TRUE(near(image.getPixelAt(3, 3), lv::cellOff, 1));
    EXPECT_TRUE(near(image.getPixelAt(0, 0), lv::cellBorderOf, 1));
    EXPECT_TRUE(near(image.getPixelAt(52 * 3, 0), lv::cellBorderOn, 1));

    // Every cell's caption, in the selected or the plain text colour, centred.
    const char* captions[]{"1/16", "1/8T", "1/8", "1/4T", "1/4", "1/2T", "1/2", "1/1", "2/1", "4/1"};
    const auto font = makeFont("Arial", 11.0f, juce::Font::plain);
    for (int i = 0; i < 10; ++i)
    {
        // Cell i is at column i % 5 and row i / 5; for example, i = 7 gives (104, 24). Comparing
        // inside reduced(1) leaves the borders out of the text check.
        const juce::Rectangle<int> cell(52 * (i % 5), 24 * (i / 5), 52, 24);
        const bool selected = i == 3;
        const auto expected = referenceText(image.getBounds(), selected ? lv::cellOn : lv::cellOff,
                                            captions[i], font, selected ? lv::cellTextOn : lv::cellTextOff,
                                            cell.toFloat(), juce::Justification::centred);
        EXPECT_EQ(differingPixels(image, expected, cell.reduced(1)), 0) << captions[i];
    }
}

TEST(SyncSwitch, ThumbSitsLeftWhenOffAndRightWhenOn)
{
    LumivexEditor::SyncSwitch button;
    button.setBounds(0, 0, 64, 20);
    // On a 64 by 20 switch the thumb is checked at (10, 10) when off and at (54, 10) when on.
    // Whichever point the thumb does not cover shows the slot.
    auto off = snapshotOf(button);
    EXPECT_TRUE(near(off.getPixelAt(10, 10), lv::switchKnobOf, 4));
    EXPECT_TRUE(near(off.getPixelAt(54, 10), lv::switchSlot, 4));
    button.setToggleState(true, juce::dontSendNotification);
    auto on = snapshotOf(button);
    EXPECT_TRUE(near(on.getPixelAt(54, 10), lv::switchKnobOn, 4));
    EXPECT_TRUE(near(on.getPixelAt(10, 10), lv::switchSlot, 4));
}

// Each control inside the panel that names it, none covering another it is
// shown with, and the grid where the rate knob stands, which it replaces.
TEST(Editor, ControlsSitInTheirPanelsWithoutCoveringEachOther)
{
    Editor e;
    auto& ed = *e.editor;
    const juce::Rectangle<int> tremolo{8, 40, 576, 128}, texture{8, 176, 416, 164},
        stereo{432, 176, 152, 164};
    const std::pair<juce::Component*, juce::Rectangle<int>> placed[]{
        {&ed.syncSwitch, tremolo},   {&ed.syncStateLabel, tremolo}, {&ed.rateKnob, tremolo},
        {&ed.noteDivGrid, tremolo},  {&ed.depthKnob, texture},      {&ed.shapeKnob, texture},
        {&ed.symmetryKnob, texture}, {&ed.swingKnob, texture},      {&ed.phaseKnob, stereo}};
    // Each control's whole bounds must lie inside its panel.
    for (const auto& [component, panel] : placed)
        EXPECT_TRUE(panel.contains(component->getBounds())) << component->getName() << " leaves its panel";
    // Pairs are checked in both orders. Only the rate knob and the grid may overlap, since they
    // are never shown together.
    for (const auto& [a, panelA] : placed)
        for (const auto& [b, panelB] : placed)
        {
            const bool shownTogether =
                !((a == &ed.rateKnob && b == &ed.noteDivGrid) || (a == &ed.noteDivGrid && b == &ed.rateKnob));
            if (a != b && shownTogether)
            {
                EXPECT_FALSE(a->getBounds().intersects(b->getBounds()))
                    << a->getName() << " covers " << b->getName();
            }
        }
    // The grid must overlap the rate knob, because it stands where the knob stands.
    EXPECT_TRUE(ed.noteDivGrid.getBounds().intersects(ed.rateKnob.getBounds()));
    EXPECT_FALSE(ed.isResizable());
}

TEST(Editor, ReadoutsAtTheirBandEdges)
{
    // These cases show where the bands change. shape reads TRI up to 1.01 inclusive and TRI>SIN
    // just above it. symmetry reads CTR for magnitudes below 0.005, and ±0.005 round away to
    // ±0.01.
    const std::tuple<juce::String (*)(double), double, const char*> cases[]{
        {LumivexEditor::rateText, 4.0, "4.00 Hz"},
        {LumivexEditor::rateText, 2.5, "2.50 Hz"},
        {LumivexEditor::shapeText, 0.4999999, "SQR"},
        {LumivexEditor::shapeText, 0.5, "SQR>TRI"},
        {LumivexEditor::shapeText, 1.0, "TRI"},
        {LumivexEditor::shapeText, 1.01, "TRI"},
        {LumivexEditor::shapeText, 1.0100001, "TRI>SIN"},
        {LumivexEditor::shapeText, 1.5, "SIN"},
        {LumivexEditor::symmetryText, 0.0049, "CTR"},
        {LumivexEditor::symmetryText, -0.0049, "CTR"},
        {LumivexEditor::symmetryText, 0.005, "+0.01"},
        {LumivexEditor::symmetryText, -0.005, "-0.01"},
        {LumivexEditor::symmetryText, 0.25, "+0.25"},
        {LumivexEditor::symmetryText, -0.1, "-0.10"},
        {LumivexEditor::swingText, 0.0, "0%"},
        {LumivexEditor::swingText, 0.25, "25%"},
        {LumivexEditor::phaseText, 0.0, "0\xc2\xb0"},
        {LumivexEditor::phaseText, 0.5, "180\xc2\xb0"},
    };
    for (const auto& [text, value, expected] : cases)
        EXPECT_EQ(text(value), juce::String(juce::CharPointer_UTF8(expected))) << value;

    Editor e;
    // The knobs' sliders must format as the readout functions do: phase at 0.5 like phaseText, and
    // depth at 0.8 with two decimals.
    EXPECT_EQ(e.editor->phaseKnob.slider.getTextFromValue(0.5),
              juce::String(juce::CharPointer_UTF8("180\xc2\xb0")));
    EXPECT_EQ(e.editor->depthKnob.slider.getTextFromValue(0.8), "0.80");
}

// Records value changes and gesture begins and ends in the order they arrive.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float) override { events.add("value"); }
    void parameterGestureChanged(int, bool starting) override { events.add(starting ? "begin" : "end"); }
    juce::StringArray events;
};

TEST(Editor, GridClickWritesRateSyncAsOneGesture)
{
    Editor e;
    auto* parameter = e.processor.apvts.getParameter(ParameterIDs::rateSync);
    GestureCounter counter;
    parameter->addListener(&counter);
    // (109, 5) is cell 2. The listener must see one begin, one value and one end in that order,
    // and the raw rateSync must become 2.
    press(e.editor->noteDivGrid, 52 * 2 + 5, 5);
    parameter->removeListener(&counter);
    EXPECT_EQ(counter.events.joinIntoString(","), "begin,value,end");
    EXPECT_EQ(rawValue(e.processor, ParameterIDs::rateSync), 2.0f);
}

TEST(Editor, RefreshFollowsTheHostWithinOneTick)
{
    Editor e(false);
    auto& ed = *e.editor;
    EXPECT_TRUE(ed.rateKnob.isVisible());
    EXPECT_FALSE(ed.noteDivGrid.isVisible());

    // Writes from outside leave the editor as it was, with the label still OFF, until
    // timerCallback runs.
    setRaw(e.processor, ParameterIDs::sync, 1.0f);
    setRaw(e.processor, ParameterIDs::rateSync, 7.0f);
    EXPECT_EQ(ed.syncStateLabel.getText(), "OFF");
    // One tick must show the grid in place of the knob, select cell 7 and set the label to ON in
    // the on colour.
    ed.timerCallback();
    EXPECT_FALSE(ed.rateKnob.isVisible());
    EXPECT_TRUE(ed.noteDivGrid.isVisible());
    EXPECT_EQ(ed.noteDivGrid.selectedIndex, 7);
    EXPECT_EQ(ed.syncStateLabel.getText(), "ON");
    EXPECT_EQ(ed.syncStateLabel.findColour(juce::Label::textColourId), lv::stateOn);

    // Turning sync off again brings the rate knob back and the OFF label in the off colour within
    // the next tick.
    setRaw(e.processor, ParameterIDs::sync, 0.0f);
    ed.timerCallback();
    EXPECT_TRUE(ed.rateKnob.isVisible());
    EXPECT_EQ(ed.syncStateLabel.getText(), "OFF");
    EXPECT_EQ(ed.syncStateLabel.findColour(juce::Label::textColourId), lv::stateOff);
}

TEST(Editor, OpensWithTheGridAndAnOffLabelUntilTheFirstTick)
{
    Editor e(true);
    auto& ed = *e.editor;
    // At construction the grid and knob already follow sync, while the label reads OFF until the
    // first tick; the timer must be running.
    EXPECT_TRUE(ed.noteDivGrid.isVisible());
    EXPECT_FALSE(ed.rateKnob.isVisible());
    EXPECT_EQ(ed.syncStateLabel.getText(), "OFF");
    EXPECT_EQ(ed.syncStateLabel.findColour(juce::Label::textColourId), lv::stateOff);
    EXPECT_TRUE(ed.isTimerRunning());
}

TEST(Editor, RestoredStateReachesTheOpenWindow)
{
    Editor e(false);
    LumivexProcessor other;
    setRaw(other, ParameterIDs::sync, 1.0f);
    setRaw(other, ParameterIDs::rateSync, 0.0f);
    juce::MemoryBlock state;
    // The state comes from another processor with sync on and rateSync 0. It is restored into the
    // processor behind the already open editor, and one tick must then show the grid at cell 0.
    other.getStateInformation(state);
    e.processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    e.editor->timerCallback();
    EXPECT_TRUE(e.editor->noteDivGrid.isVisible());
    EXPECT_EQ(e.editor->noteDivGrid.selectedIndex, 0);
}
} // namespace
