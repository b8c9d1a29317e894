#pragma once

// A bare X server (Xvfb, no window manager) lacks the window-manager atoms that
// desktops define and that JUCE's windows look up; defines them so that the
// session looks like a desktop's. Call before JUCE opens the display. Does
// nothing where no display answers.
void defineWindowManagerAtoms();
