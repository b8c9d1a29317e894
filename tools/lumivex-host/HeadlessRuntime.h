#pragma once

#include <juce_events/juce_events.h>

#include <cstdlib>

// The framework's runtime for a program without a window. A plug-in's own
// copy of the framework reaches for the X display named in DISPLAY (":0"
// when unset) as soon as its module loads; a renderer shows no window, and a
// stuck X server or a dead SSH forward would hang it there. A display name
// that cannot be parsed makes that attempt fail at once, before any
// connection is made.
class HeadlessRuntime
{
    struct NoDisplay
    {
        NoDisplay() { ::setenv("DISPLAY", ":none", 1); }
    } noDisplay;
    juce::ScopedJuceInitialiser_GUI runtime;
};
