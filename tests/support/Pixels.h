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

// The text as the window's description fixes it (typeface, size, colour,
// box, justification) drawn by the framework itself on a plain background:
// what a painted area must match, whichever rasteriser the framework uses.
inline juce::Image referenceText(juce::Rectangle<int> imageBounds, juce::Colour background,
                                 const juce::String& text, const juce::Font& font, juce::Colour colour,
                                 juce::Rectangle<float> box, juce::Justification justification)
{
    juce::Image image(juce::Image::ARGB, imageBounds.getWidth(), imageBounds.getHeight(), true);
    juce::Graphics g(image);
    g.fillAll(background);
    g.setColour(colour);
    g.setFont(font);
    g.drawText(text, box, justification, true);
    return image;
}

// How many pixels of an area differ between two images by more than a few levels.
inline int differingPixels(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area,
                           int tolerance = 3)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += near(a.getPixelAt(x, y), b.getPixelAt(x, y), tolerance) ? 0 : 1;
    return count;
}
