/*
 * Opens the display named by DISPLAY, giving null at once when it is unset, else trying up to 40
 * times, 25 ms apart.
 */
#include "XDisplay.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

_XDisplay* openDisplay()
{
    if (std::getenv("DISPLAY") == nullptr)
        return nullptr;
    for (int attempt = 0; attempt < 40; ++attempt)
    {
        if (Display* display = XOpenDisplay(nullptr))
            return display;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return nullptr;
}
