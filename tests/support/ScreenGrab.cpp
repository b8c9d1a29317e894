#include "ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

juce::Image grabScreen(juce::Rectangle<int> area)
{
    juce::Image image(juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    Display* display = XOpenDisplay(nullptr);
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

void defineWindowManagerAtoms()
{
    // Stays open: an X server forgets its atoms when its last client leaves.
    static Display* const display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    for (const char* name :
         {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_PING",
          "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_WINDOW_TYPE",
          "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_ALLOWED_ACTIONS",
          "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_WIN_HINTS", "KWM_WIN_DECORATION",
          "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE"})
        XInternAtom(display, name, False);
    XFlush(display);
}

bool displayAvailable()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XCloseDisplay(display);
    return true;
}
