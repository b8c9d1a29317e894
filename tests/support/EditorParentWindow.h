#pragma once

// A mapped X window for a plug-in's editor to be attached to, on the test
// display, closed with everything on it when it goes. Xlib's macros stay out
// of the header: they clash with the test framework's names.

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
    // Whether a missing display fails the test (the test command starts one) or skips the row.
    static bool required();

private:
    _XDisplay* display;
    unsigned long window = 0;
};
