/*
 * Opens the test X display and creates and maps a 640 by 400 window for an editor to attach to.
 * hide and show unmap and map it. needsADisplay returns a reason when no display can be opened.
 */
#include "EditorParentWindow.h"

#include "XDisplay.h"

#include <X11/Xlib.h>

#include <cstdlib>

EditorParentWindow::EditorParentWindow() : display(openDisplay())
{
    // Without a display no window is made, and isOpen reports false.
    if (display == nullptr)
        return;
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

void EditorParentWindow::hide() const
{
    XUnmapWindow(display, window);
    // XSync waits until the server has handled the unmap, so anything checked afterwards sees the
    // window hidden.
    XSync(display, False);
}

void EditorParentWindow::show() const
{
    XMapWindow(display, window);
    XSync(display, False);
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
