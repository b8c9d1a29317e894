#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

// Colour comparisons for painted images: antialiasing and font rendering vary
// by a few levels between machines.
inline bool near(juce::Colour actual, juce::Colour expected, int tolerance = 6)
{
    return std::abs(actual.getRed() - expected.getRed()) <= tolerance &&
           std::abs(actual.getGreen() - expected.getGreen()) <= tolerance &&
           std::abs(actual.getBlue() - expected.getBlue()) <= tolerance;
}

// How many pixels inside the area are close to the colour.
inline int countNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour,
                     int tolerance = 24)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += near(image.getPixelAt(x, y), colour, tolerance) ? 1 : 0;
    return count;
}

inline juce::Image snapshotOf(juce::Component& component)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
}
