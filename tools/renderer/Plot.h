#pragma once

#include "Paths.h"
#include "Render.h"

// Draws a render as a picture: the input's and the output's envelopes, the
// gain the plug-in applied over them (its scale on the right), a time axis
// and the settings as a caption. Written as a PNG, complete or not at all.
juce::Result drawPlot(const OutputTarget& png, const RenderTrace& trace, const juce::String& caption);
