#pragma once

#include <functional>

// When the X server the windows are on goes (the desktop session ended, the
// server was stopped), Xlib ends the process from inside its reading of the
// connection, before any quit can run: what must outlast the window is done
// in lastWords first. Call once the framework has opened the display.
void onDisplayGone(std::function<void()> lastWords);
