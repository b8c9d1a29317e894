#pragma once

#include <juce_graphics/juce_graphics.h>

// What the X server shows in an area of the screen (black where it cannot be
// read). A plug-in draws into its own child window, so only the screen holds
// the composed picture.
juce::Image grabScreen(juce::Rectangle<int> area);

// A bare X server (Xvfb, no window manager) lacks the window-manager atoms that
// desktops define and that JUCE's windows look up; defines them so that the
// session looks like a desktop's. Call before JUCE opens the display. Does
// nothing where no display answers.
void defineWindowManagerAtoms();

// Whether DISPLAY names an X server that answers.
bool displayAvailable();
