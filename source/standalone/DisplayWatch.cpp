#include "DisplayWatch.h"

// The framework's X layer is published to a unit that asks for the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
std::function<void()> lastWordsOnGoing;
XIOErrorHandler frameworksHandler = nullptr;

int displayGone(::Display* display)
{
    // Once: what it calls may touch the display again.
    if (auto words = std::exchange(lastWordsOnGoing, nullptr))
        words();
    return frameworksHandler != nullptr ? frameworksHandler(display) : 0;
}
} // namespace

void onDisplayGone(std::function<void()> lastWords)
{
    lastWordsOnGoing = std::move(lastWords);
    frameworksHandler = juce::X11Symbols::getInstance()->xSetIOErrorHandler(displayGone);
}
