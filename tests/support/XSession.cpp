/*
 * Drives and inspects the X server from the test process, each helper on a connection of its own.
 * PointerHand synthesises pointer and key events through XTEST. XErrorTally installs a
 * process-wide error handler that counts errors by request and error code under a mutex, and
 * chains to the handler it replaced. colormapExists swaps in a handler just for its query.
 * BareXServer forks a private Xvfb, reads the display number it picked and points DISPLAY at it
 * until destroyed.
 */
#include "XSession.h"

#include "EditorParentWindow.h"
#include "XDisplay.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

PointerHand::PointerHand() : display(openDisplay())
{
    int event = 0, error = 0, major = 0, minor = 0;
    // Usable only with a connection and the XTEST extension; the press, move and type methods call
    // XTest on the display without checking.
    usable = display != nullptr && XTestQueryExtension(display, &event, &error, &major, &minor) != 0;
}

PointerHand::~PointerHand()
{
    if (display != nullptr)
        XCloseDisplay(display);
}

// Moves first so that button 1 goes down at the given spot. XSync waits until the server has
// handled the event, so the editor can see it when this returns.
void PointerHand::pressAt(int x, int y)
{
    moveTo(x, y);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
}

void PointerHand::moveTo(int x, int y)
{
    // Screen -1 means the pointer's current screen.
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
}

void PointerHand::release()
{
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
}

std::string needsAHand()
{
    if (auto display = needsADisplay(); !display.empty())
        return display;
    return PointerHand().canMove() ? std::string() : "the display takes no synthesised input (XTEST)";
}

void PointerHand::type(const std::string& text)
{
    for (const char c : text)
    {
        // XStringToKeysym takes keysym names: a letter or digit is its own name, but '.' is named
        // "period".
        const std::string name = c == '.' ? "period" : std::string(1, c);
        const auto key = XKeysymToKeycode(display, XStringToKeysym(name.c_str()));
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XTestFakeKeyEvent(display, key, False, CurrentTime);
    }
    XSync(display, False);
}

namespace
{
std::mutex tallyLock;
XErrorHandler handlerBefore = nullptr;
// Keyed by (request code, error code), so repeats of one failure add up in one entry.
std::map<std::pair<int, int>, int> errorsSeen;

int countError(Display* display, XErrorEvent* error)
{
    {
        const std::lock_guard<std::mutex> hold(tallyLock);
        ++errorsSeen[{error->request_code, error->error_code}];
    }
    // Chains to the handler that was in force before unless EXP_NOCHAIN is set; without one, the
    // error is only counted.
    return handlerBefore != nullptr && std::getenv("EXP_NOCHAIN") == nullptr ? handlerBefore(display, error)
                                                                             : 0;
}

// The connection a colormap is asked about on, and whether the server said it is gone.
Display* askingDisplay = nullptr;
XErrorHandler handlerWhileAsking = nullptr;
std::atomic<bool> colormapGone{false};

// Errors on the asking connection only raise the flag. Errors on any other connection go on to the
// handler that was replaced, so a plug-in's error during the query is not swallowed.
int noteColormapGone(Display* display, XErrorEvent* error)
{
    if (display == askingDisplay)
        colormapGone = true;
    else if (handlerWhileAsking != nullptr)
        return handlerWhileAsking(display, error);
    return 0;
}
} // namespace

XErrorTally::XErrorTally()
{
    // Remembers the handler in force, which countError chains to and the destructor puts back.
    handlerBefore = XSetErrorHandler(countError);
}

XErrorTally::~XErrorTally()
{
    XSetErrorHandler(handlerBefore);
}

int XErrorTally::count() const
{
    const std::lock_guard<std::mutex> hold(tallyLock);
    int total = 0;
    for (const auto& [request, times] : errorsSeen)
        total += times;
    return total;
}

std::string XErrorTally::seen() const
{
    const std::lock_guard<std::mutex> hold(tallyLock);
    std::string words;
    for (const auto& [request, times] : errorsSeen)
        words += std::to_string(request.first) + "/" + std::to_string(request.second) + " x" +
                 std::to_string(times) + " ";
    return words;
}

// Returns false where no display opens, as well as where the colormap is gone.
bool colormapExists(unsigned long colormap)
{
    Display* display = openDisplay();
    if (display == nullptr)
        return false;
    // A colormap that is gone answers BadColor, which is the answer here and
    // no error of the plug-in's: a handler of its own stands in for the question.
    askingDisplay = display;
    colormapGone = false;
    handlerWhileAsking = XSetErrorHandler(noteColormapGone);
    XColor colour{};
    XQueryColor(display, colormap, &colour);
    // XSync makes the server's answer, or its error, arrive before the previous handler is put
    // back.
    XSync(display, False);
    XSetErrorHandler(handlerWhileAsking);
    askingDisplay = nullptr;
    XCloseDisplay(display);
    return !colormapGone;
}

namespace
{
// The attributes of the first window inside `parent`, if there is one.
bool embeddedWindowAttributes(unsigned long parent, XWindowAttributes& attributes)
{
    Display* display = openDisplay();
    if (display == nullptr)
        return false;
    Window root = 0, parentOfParent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Short-circuits: attributes are read only when the tree query succeeds and lists a child. The
    // first child is the bottom of XQueryTree's stacking order.
    const bool found = XQueryTree(display, parent, &root, &parentOfParent, &children, &count) != 0 &&
                       count > 0 && XGetWindowAttributes(display, children[0], &attributes) != 0;
    if (children != nullptr)
        XFree(children);
    XCloseDisplay(display);
    return found;
}
} // namespace

unsigned long embeddedWindowColormap(unsigned long parent)
{
    XWindowAttributes attributes{};
    // 0 stands for "no display or no child window".
    return embeddedWindowAttributes(parent, attributes) ? attributes.colormap : 0;
}

bool embeddedWindowShows(unsigned long parent)
{
    XWindowAttributes attributes{};
    // IsViewable needs the window and all its ancestors mapped.
    return embeddedWindowAttributes(parent, attributes) && attributes.map_state == IsViewable;
}

std::string needsXvfb()
{
    // The shell's `command -v` exits 0 only when Xvfb is found on PATH.
    return std::system("command -v Xvfb >/dev/null 2>&1") == 0
               ? std::string()
               : "Xvfb, to start a bare X server with (Debian's xvfb), is not installed";
}

// A failed pipe or fork leaves server at -1 and DISPLAY untouched, so isRunning reports false.
BareXServer::BareXServer()
{
    const char* before = std::getenv("DISPLAY");
    previousDisplay = before != nullptr ? before : "";
    int ready[2];
    if (pipe(ready) != 0)
        return;
    server = fork();
    if (server == 0)
    {
        // The server goes with the row's process, however that ends, and holds
        // none of its descriptors: a test framework waits for its pipes to close.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Output goes to /dev/null, and every descriptor from 3 to 1023 is closed except the
        // pipe's write end.
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        dup2(devNull, 2);
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != ready[1])
                close(fd);
        const std::string fd = std::to_string(ready[1]);
        // -displayfd has Xvfb choose a free display and write its number, then a newline, to the
        // pipe.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        // Reached only if exec fails; _exit leaves the parent's exit handlers and buffers alone.
        _exit(127);
    }
    // The parent closes its write end, so read sees end of file if the child dies before writing.
    close(ready[1]);
    std::string number;
    char c = 0;
    while (server > 0 && read(ready[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(ready[0]);
    // No number means Xvfb never came up: the child is killed and reaped, and the object reports
    // not running.
    if (server <= 0 || number.empty())
    {
        if (server > 0)
        {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        server = -1;
        return;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
}

// Kills and reaps the server, then restores DISPLAY, unsetting it where it was unset or empty
// before.
BareXServer::~BareXServer()
{
    if (server > 0)
    {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    if (previousDisplay.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", previousDisplay.c_str(), 1);
}
