#pragma once

#include <juce_graphics/juce_graphics.h>

// A font from a typeface name, a height and style flags (juce::Font::plain,
// bold, ...), built the way the JUCE version at hand expects. A typeface that
// is not installed is replaced by an installed one of the same build (metric-
// compatible where one exists), keeping the style, instead of the framework's
// unnamed fallback.
juce::Font makeFont(const juce::String& typefaceName, float height, int styleFlags);
