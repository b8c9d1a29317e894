#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The editor's X window, and what the framework leaves undone with it: the
// framework looks up the window-manager atoms a bare server (no window
// manager) lacks and then names the missing ones in its requests, each an X
// protocol error; and it gives every window a colormap of its own that it
// never frees, one more on the display for every open. The X calls stay in
// NativeWindow.cpp, the one file that sees the framework's X layer.
namespace nativewindow
{
// Defines the atoms the framework's windows look up on its display, and has it
// look them up again, so that a window made after this names none that is missing.
void defineWindowManagerAtoms();

// Whether the peer's window is mapped with every window above it: a host that
// hides its own window takes the editor's away without a word to it.
bool isViewable(juce::ComponentPeer& peer);
} // namespace nativewindow

// Watches the window the editor sits in, wherever in the host's hierarchy of
// components it is: the colormap of each window the editor gets is freed when
// the editor leaves that window or goes itself, and `lost` is called whenever
// the editor stops showing (hidden, taken off the screen, its window gone).
class NativeWindowWatch final : private juce::ComponentMovementWatcher
{
public:
    NativeWindowWatch(juce::Component& editor, std::function<void()> lost);
    ~NativeWindowWatch() override;

private:
    void componentMovedOrResized(bool, bool) override {}
    void componentPeerChanged() override;
    void componentVisibilityChanged() override;
    void returnColormap();

    juce::Component& watched;
    std::function<void()> onLost;
    unsigned long colormap = 0;

    JUCE_DECLARE_NON_COPYABLE(NativeWindowWatch)
};
