#pragma once

// What a user and a bare X server do to an editor, seen from the test
// process: a hand on the pointer (XTest, as the server's own input), the X
// protocol errors of every connection the process holds (the plug-in's too:
// one libX11 serves both), whether a colormap is still on the server, and a
// private Xvfb that no window manager and no other client has touched. Xlib's
// macros stay out of the header.

#include <string>

struct _XDisplay;

// The pointer of the test display, moved and pressed as a user's hand would.
class PointerHand
{
public:
    PointerHand();
    ~PointerHand();
    PointerHand(const PointerHand&) = delete;
    PointerHand& operator=(const PointerHand&) = delete;

    // Whether the server takes synthesised input (the XTEST extension).
    bool canMove() const { return usable; }
    // Positions are the screen's.
    void pressAt(int x, int y);
    void moveTo(int x, int y);
    void release();
    // Types the text on the keyboard, a key at a time (letters, digits and '.').
    void type(const std::string& text);

private:
    _XDisplay* display;
    bool usable = false;
};

// Why no hand can work the editor here (no display, or no XTEST), or nothing.
std::string needsAHand();

// X protocol errors counted while it lives, on every display of the process;
// the handler before it is called too, and is back when it goes. A plug-in's
// framework installs no handler of its own: the host's is the one in force,
// Xlib's default where the host set none, which ends the process.
class XErrorTally
{
public:
    XErrorTally();
    ~XErrorTally();
    XErrorTally(const XErrorTally&) = delete;
    XErrorTally& operator=(const XErrorTally&) = delete;

    int count() const;
    // The requests that failed, by request code and error code, as "request/error" words.
    std::string seen() const;
};

// Whether the colormap is on the server (asked on a connection of the test's own).
bool colormapExists(unsigned long colormap);

// The colormap of the first window inside `parent` (the plug-in's window the
// host embedded), or 0.
unsigned long embeddedWindowColormap(unsigned long parent);
// Whether that window is there and shows on the screen.
bool embeddedWindowShows(unsigned long parent);

// Why no private Xvfb can be started here (none installed), or nothing.
std::string needsXvfb();

// A private Xvfb that resets when its last client leaves, forgetting every atom
// a client defined; DISPLAY names it while it lives.
class BareXServer
{
public:
    BareXServer();
    ~BareXServer();
    BareXServer(const BareXServer&) = delete;
    BareXServer& operator=(const BareXServer&) = delete;

    bool isRunning() const { return server > 0; }

private:
    int server = -1;
    std::string previousDisplay;
};
