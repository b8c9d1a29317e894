#pragma once

#include "Paths.h"
#include "Render.h"

#include <vector>

// Draws a render as a picture: the input's and the output's envelopes, the
// gain the plug-in applied over them (its scale on the right), a time axis
// and the settings as a caption. Written as a PNG, complete or not at all.
juce::Result drawPlot(const OutputTarget& png, const RenderTrace& trace, const juce::String& caption);

// The time axis of a render this many seconds long: a tick at each round
// step, a dozen at most so that their labels stay apart, labelled in seconds
// under a minute and as m:ss or h:mm:ss beyond.
struct TimeTick
{
    double seconds;
    juce::String label;
};
std::vector<TimeTick> timeTicks(double seconds);
