/*
 * Opens the hosted bundle's editor in a real desktop window, then checks its size and the colour
 * at seven points by grabbing the screen. Without a display the test is skipped, unless an
 * environment variable says a display was promised; then it fails. The grab is retried while the
 * message loop runs, because painting happens asynchronously. The final expectations report the
 * last grab.
 */
#include "BuiltBundle.h"
#include "Pixels.h"
#include "PluginEditor.h"
#include "PluginHost.h"
#include "ScreenGrab.h"

#include <gtest/gtest.h>

namespace
{
TEST(HostWindow, EditorOpensInAHostWindowAtItsSizeAndColours)
{
    if (!displayAvailable())
    {
        if (std::getenv("LUMIVEX_REQUIRE_DISPLAY") != nullptr)
            FAIL() << "no X display answers, though the test run promised one";
        GTEST_SKIP() << "no X display";
    }

    juce::String error;
    auto plugin = loadVst3(builtBundle(), 48000.0, 512, error);
    ASSERT_NE(plugin, nullptr) << error;
    // The unique_ptr owns the editor, and reset destroys it at the end, before the plugin declared
    // above it.
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getWidth(), 592);
    EXPECT_EQ(editor->getHeight(), 348);

    editor->setTopLeftPosition(40, 40);
    editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible(true);

    struct Probe
    {
        const char* what;
        int x, y;
        juce::Colour colour;
    };
    // Coordinates are relative to the editor's screen bounds, because the grab covers exactly
    // those bounds. Each colour only has to lie within a tolerance of 2, as near measures it.
    const Probe probes[]{{"header strip", 300, 20, juce::Colour(0xFF1C1C20)},
                         {"window margin", 3, 200, bx::BG},
                         {"tremolo panel", 30, 150, bx::SECTION_BG},
                         {"tremolo header", 30, 45, bx::HDR_RED},
                         {"texture header", 30, 181, bx::HDR_AMBER},
                         {"stereo header", 445, 181, bx::HDR_CYAN},
                         {"sync switch thumb, on", 106 + 54, 103 + 10, lv::switchKnobOn}};

    juce::Image screen;
    // Grabs afresh on every call and stops at the first mismatch; screen keeps the last grab for
    // the reports below.
    auto allMatch = [&]
    {
        screen = grabScreen(editor->getScreenBounds());
        for (const auto& p : probes)
            if (!near(screen.getPixelAt(p.x, p.y), p.colour, 2))
                return false;
        return true;
    };
    // The plug-in paints from its own message thread; give it a moment.
    for (int attempt = 0; attempt < 60 && !allMatch(); ++attempt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);

    EXPECT_EQ(editor->getScreenBounds().getWidth(), 592);
    EXPECT_EQ(editor->getScreenBounds().getHeight(), 348);
    // Checked again so that each mismatching probe is named, with the colour actually seen.
    for (const auto& p : probes)
        EXPECT_TRUE(near(screen.getPixelAt(p.x, p.y), p.colour, 2))
            << p.what << ": " << screen.getPixelAt(p.x, p.y).toDisplayString(false);

    editor.reset();
}
} // namespace
