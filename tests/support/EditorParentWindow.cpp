#include "EditorParentWindow.h"

#include "WindowManagerAtoms.h"

#include "XDisplay.h"

#include <X11/Xlib.h>

#include <cstdlib>

EditorParentWindow::EditorParentWindow() : display(openDisplay())
{
    if (display == nullptr)
        return;
    defineWindowManagerAtoms();
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 400, 0, 0, 0);
    XMapWindow(display, window);
    XFlush(display);
}

EditorParentWindow::~EditorParentWindow()
{
    if (display == nullptr)
        return;
    XDestroyWindow(display, window);
    XCloseDisplay(display);
}

std::string needsADisplay()
{
    Display* display = openDisplay();
    if (display == nullptr)
        return "no X display to open the editor on (DISPLAY is " +
               std::string(std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "unset") + ")";
    XCloseDisplay(display);
    return {};
}
