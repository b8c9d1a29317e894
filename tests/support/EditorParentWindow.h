#pragma once

// A mapped X window for a plug-in's editor to be attached to, on the test
// display, closed with everything on it when it goes. Xlib's macros stay out
// of the header: they clash with the test framework's names.

#include <string>

struct _XDisplay;

class EditorParentWindow
{
public:
    EditorParentWindow();
    ~EditorParentWindow();
    EditorParentWindow(const EditorParentWindow&) = delete;
    EditorParentWindow& operator=(const EditorParentWindow&) = delete;

    bool isOpen() const { return display != nullptr; }
    unsigned long id() const { return window; }
    // As a host hides and shows its own window, with the editor in it.
    void hide() const;
    void show() const;

private:
    _XDisplay* display;
    unsigned long window = 0;
};

// Why no editor can be opened here (no display), or nothing.
std::string needsADisplay();

// The depth knob's middle, on the screen: the parent window and the editor
// both sit at its top left corner (no window manager moves them).
inline constexpr int kDepthKnobX = 64, kDepthKnobY = 266;
// Its value's text box, below the dial.
inline constexpr int kDepthKnobValueY = 309;
