// The one file that sees the framework's X layer: the define below must come
// before the framework's header, and Xlib's macros stay in here.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "NativeWindow.h"

#include <iterator>

namespace
{
// Every atom the framework's windows look up without creating it (JUCE 7 and 8).
constexpr const char* kLookedUpAtoms[]{"WM_PROTOCOLS",
                                       "WM_TAKE_FOCUS",
                                       "WM_DELETE_WINDOW",
                                       "WM_CHANGE_STATE",
                                       "WM_STATE",
                                       "_NET_WM_PING",
                                       "_NET_WM_STATE",
                                       "_NET_WM_STATE_HIDDEN",
                                       "_NET_WM_STATE_FULLSCREEN",
                                       "_NET_WM_WINDOW_TYPE",
                                       "_NET_WM_WINDOW_TYPE_NORMAL",
                                       "_NET_WM_WINDOW_TYPE_COMBO",
                                       "_NET_WM_ALLOWED_ACTIONS",
                                       "_NET_WM_MOVERESIZE",
                                       "_NET_FRAME_EXTENTS",
                                       "_NET_WORKAREA",
                                       "_MOTIF_WM_HINTS",
                                       "_WIN_HINTS",
                                       "KWM_WIN_DECORATION",
                                       "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE"};

::Display* frameworkDisplay()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}

// The framework's table was filled when it opened the display; a table with
// an atom missing was filled before the atoms were defined.
bool frameworkTableLacksAnAtom(const juce::XWindowSystemUtilities::Atoms& atoms)
{
    return atoms.protocols == None ||
           atoms.protocolList[juce::XWindowSystemUtilities::Atoms::TAKE_FOCUS] == None ||
           atoms.protocolList[juce::XWindowSystemUtilities::Atoms::DELETE_WINDOW] == None ||
           atoms.protocolList[juce::XWindowSystemUtilities::Atoms::PING] == None ||
           atoms.changeState == None || atoms.state == None || atoms.windowType == None ||
           atoms.windowState == None || atoms.windowStateHidden == None;
}

unsigned long colormapOf(::Display* display, juce::ComponentPeer& peer)
{
    XWindowAttributes attributes{};
    const auto window = reinterpret_cast<::Window>(peer.getNativeHandle());
    if (window == 0 ||
        juce::X11Symbols::getInstance()->xGetWindowAttributes(display, window, &attributes) == 0)
        return 0;
    // A colormap the window shares with the screen is no window's own.
    return attributes.colormap != DefaultColormapOfScreen(attributes.screen) ? attributes.colormap : 0;
}
} // namespace

namespace nativewindow
{
void defineWindowManagerAtoms()
{
    auto* system = juce::XWindowSystem::getInstance();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x = juce::X11Symbols::getInstance();
    for (const char* name : kLookedUpAtoms)
        x->xInternAtom(display, name, False);
    if (frameworkTableLacksAnAtom(system->getAtoms()))
        // The table is the framework's own member, only handed out as const.
        const_cast<juce::XWindowSystemUtilities::Atoms&>(system->getAtoms()) =
            juce::XWindowSystemUtilities::Atoms(display);
}

bool isViewable(juce::ComponentPeer& peer)
{
    auto* display = frameworkDisplay();
    const auto window = reinterpret_cast<::Window>(peer.getNativeHandle());
    if (display == nullptr || window == 0)
        return false;
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes{};
    return juce::X11Symbols::getInstance()->xGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}
} // namespace nativewindow

NativeWindowWatch::NativeWindowWatch(juce::Component& editor, std::function<void()> lost)
    : juce::ComponentMovementWatcher(&editor), watched(editor), onLost(std::move(lost))
{
}

NativeWindowWatch::~NativeWindowWatch()
{
    returnColormap();
}

void NativeWindowWatch::componentPeerChanged()
{
    // The window the colormap was made for is gone by now, or the editor left it.
    returnColormap();
    if (auto* peer = watched.getPeer(); peer != nullptr)
    {
        if (auto* display = frameworkDisplay())
        {
            const juce::XWindowSystemUtilities::ScopedXLock lock;
            colormap = colormapOf(display, *peer);
        }
    }
    else
        onLost();
}

void NativeWindowWatch::componentVisibilityChanged()
{
    if (!watched.isShowing())
        onLost();
}

void NativeWindowWatch::returnColormap()
{
    if (colormap == 0)
        return;
    // Freeing a colormap a window still uses is allowed: the window is left
    // with none, for the moment before a wrapper's window that outlives the
    // editor goes.
    if (auto* display = frameworkDisplay())
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xFreeColormap(display, colormap);
    }
    colormap = 0;
}
