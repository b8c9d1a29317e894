#pragma once

#include <juce_graphics/juce_graphics.h>

// What the X server shows in an area of the screen (black where it cannot be
// read). A plug-in draws into its own child window, so only the screen holds
// the composed picture.
juce::Image grabScreen(juce::Rectangle<int> area);

// Whether DISPLAY names an X server that answers.
bool displayAvailable();
