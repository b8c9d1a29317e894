#include "EditorParentWindow.h"

#include "WindowManagerAtoms.h"

#include <X11/Xlib.h>

#include <cstdlib>

EditorParentWindow::EditorParentWindow() : display(XOpenDisplay(nullptr))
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

bool EditorParentWindow::required()
{
    return std::getenv("LUMIVEX_REQUIRE_DISPLAY") != nullptr;
}
