/*
 * Copies a screen rectangle from the X server into a JUCE RGB image pixel by pixel, and tells
 * whether a display opens at all; each call opens and closes its own connection.
 */
#include "ScreenGrab.h"

#include "XDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

juce::Image grabScreen(juce::Rectangle<int> area)
{
    // Cleared to black, so a missing display or a failed grab returns an all-black image of the
    // asked size.
    juce::Image image(juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    Display* display = openDisplay();
    if (display == nullptr)
        return image;
    XImage* grab = XGetImage(display, DefaultRootWindow(display), area.getX(), area.getY(),
                             static_cast<unsigned>(area.getWidth()), static_cast<unsigned>(area.getHeight()),
                             AllPlanes, ZPixmap);
    if (grab != nullptr)
    {
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto pixel = XGetPixel(grab, x, y);
                // Each channel is masked, then shifted by a fixed 16, 8 or 0. The result lands in
                // 0..255 only where the masks sit at those bits, as on a 24-bit screen.
                image.setPixelAt(x, y,
                                 juce::Colour(static_cast<juce::uint8>((pixel & grab->red_mask) >> 16),
                                              static_cast<juce::uint8>((pixel & grab->green_mask) >> 8),
                                              static_cast<juce::uint8>(pixel & grab->blue_mask)));
            }
        XDestroyImage(grab);
    }
    XCloseDisplay(display);
    return image;
}

bool displayAvailable()
{
    Display* display = openDisplay();
    if (display == nullptr)
        return false;
    XCloseDisplay(display);
    return true;
}
