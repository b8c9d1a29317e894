// The editor: sizes no window has, an editor left open when the host
// releases the plug-in, a knob's drag cut short, a thousand opens, and a bare server.

#include "EditorParentWindow.h"
#include "HeapInUse.h"
#include "HostileVst3Host.h"
#include "XSession.h"
#include <cmath>
#include <cstdio>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include <chrono>
#include <climits>
#include <memory>
#include <poll.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// A host's frame around the editor: it resizes the view as asked, as hosts
// do, and remembers the size asked for last.
class HostFrame final : public HostObject<IPlugFrame>
{
public:
    // A null view or rectangle is answered with kInvalidArgument and nothing is recorded;
    // otherwise the request is stored and the plug-in's own onSize result is returned, so the view
    // is resized exactly as it asked.
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* size) override
    {
        if (view == nullptr || size == nullptr)
            return kInvalidArgument;
        asked = *size;
        return view->onSize(size);
    }
    // All zeros until the first valid resizeView; after that, the last rectangle asked for.
    ViewRect asked{};
};

// The editor attached to a window of the test display, and its scaling; the
// host's frame, if given, before the window, as hosts do.
struct OpenEditor
{
    // The instance is connected first if it is not already. The frame is set before attached() so
    // the view can reach the host from its first moment on the window. If createView gives nothing
    // or attached() fails, construction stops with scaling still null, so a null scaling also
    // means the attach did not succeed.
    OpenEditor(Instance& plugin, unsigned long window, IPlugFrame* frame = nullptr)
    {
        if (!plugin.connected)
            plugin.connect();
        view = plugin.controller->createView(ViewType::kEditor);
        if (view != nullptr && frame != nullptr)
            view->setFrame(frame);
        if (view == nullptr ||
            view->attached(reinterpret_cast<void*>(window), kPlatformTypeX11EmbedWindowID) != kResultOk)
            return;
        // Leaves scaling null when the view has no content-scale interface; when it has one, the
        // reference taken here is released by the destructor.
        view->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scaling));
    }
    // Scaling is released before the view, and removed() is called before release() so the view
    // leaves its window first. Code that closes the view itself must set view to null, as the
    // thousand-opens row does, so this does not remove it twice.
    ~OpenEditor()
    {
        if (scaling != nullptr)
            scaling->release();
        if (view != nullptr)
        {
            view->removed();
            view->release();
        }
    }
    IPlugView* view = nullptr;
    IPlugViewContentScaleSupport* scaling = nullptr;
};

// The edits the controller announced, counted as a host counts them; the
// framework's own message thread calls them while no host run loop is given.
class GestureCounter final : public HostObject<IComponentHandler>
{
public:
    // The counters are atomic because beginEdit and endEdit can arrive on the framework's message
    // thread while the test thread reads them.
    tresult PLUGIN_API beginEdit(ParamID) override
    {
        ++begins;
        return kResultOk;
    }
    // Values and restarts are accepted without being counted; only the opening and closing of
    // edits matter to these rows.
    tresult PLUGIN_API performEdit(ParamID, ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit(ParamID) override
    {
        ++ends;
        return kResultOk;
    }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
    // Text for findings, for example "3 beginEdit and 2 endEdit" when an edit was begun and never
    // ended.
    std::string counted() const
    {
        return std::to_string(begins) + " beginEdit and " + std::to_string(ends) + " endEdit";
    }
    std::atomic<int> begins{0}, ends{0};
};

// A Linux host's run loop, offered through its frame as the format asks: the
// plug-in's connections and timers are served on the host's thread, which
// the framework then takes for its message thread.
class HostRunLoop final : public HostObject<Linux::IRunLoop>
{
public:
    // Each registration takes a reference and is kept with its descriptor; registering the same
    // handler twice keeps two entries.
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        handler->addRef();
        handlers.emplace_back(handler, fd);
        return kResultOk;
    }
    // Every entry for the handler is removed and one reference is released per entry, balancing
    // each addRef taken at registration.
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override
    {
        for (auto it = handlers.begin(); it != handlers.end();)
            if (it->first == handler)
            {
                it->first->release();
                it = handlers.erase(it);
            }
            else
                ++it;
        return kResultOk;
    }
    // The interval is not kept: every registered timer fires once per turn of the loop, whatever
    // interval it asked for.
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval) override
    {
        handler->addRef();
        timers.push_back(handler);
        return kResultOk;
    }
    // Removes the handler from the list and drops the reference registerTimer took.
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override
    {
        timers.erase(std::remove(timers.begin(), timers.end(), handler), timers.end());
        handler->release();
        return kResultOk;
    }

    // One turn of the host's loop: every connection with something to read, then every timer.
    void turn()
    {
        // Iterates over a copy, so a handler or timer that registers or unregisters during its own
        // callback cannot invalidate the loop.
        for (const auto& [handler, fd] : std::vector<std::pair<Linux::IEventHandler*, int>>(handlers))
        {
            // A zero timeout asks only whether the descriptor is readable now, so a turn never
            // blocks; only readable descriptors get onFDIsSet.
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, 0) > 0)
                handler->onFDIsSet(fd);
        }
        for (auto* timer : std::vector<Linux::ITimerHandler*>(timers))
            timer->onTimer();
    }

private:
    // Each handler here holds a reference taken by registerEventHandler and given back by
    // unregisterEventHandler.
    std::vector<std::pair<Linux::IEventHandler*, int>> handlers;
    std::vector<Linux::ITimerHandler*> timers;
};

// A frame that offers the host's run loop.
class RunLoopFrame final : public HostObject<IPlugFrame>
{
public:
    // Asked for a run loop, the frame hands out its own member with an added reference; every
    // other interface falls through to the base. The loop lives inside the frame, so the frame
    // must outlive any plug-in use of it.
    tresult PLUGIN_API queryInterface(const TUID wanted, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(wanted, Linux::IRunLoop::iid))
        {
            loop.addRef();
            *obj = &loop;
            return kResultOk;
        }
        return HostObject<IPlugFrame>::queryInterface(wanted, obj);
    }
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* size) override
    {
        // Applies the requested size directly, without recording it as HostFrame does.
        return view != nullptr && size != nullptr ? view->onSize(size) : kInvalidArgument;
    }
    HostRunLoop loop;
};

// Turns of the host's loop until the condition holds, a bounded number of them.
template <typename Condition> bool turnsUntil(RunLoopFrame& frame, Condition&& holds)
{
    // At most 300 turns with 10 ms pauses between them, so a condition that never holds gives up
    // after roughly three seconds plus the time the turns take.
    for (int turn = 0; turn < 300; ++turn)
    {
        frame.loop.turn();
        if (holds())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Presses the knob and drags it up until the host hears the edit begin.
Finding beginDrag(RunLoopFrame& frame, GestureCounter& edits, PointerHand& hand,
                  const EditorParentWindow& parent)
{
    // The count is taken first, so edits begun by an earlier drag cannot satisfy this one.
    const int beganBefore = edits.begins;
    // The window must be showing before the press, or the press would land where there is no
    // editor to receive it.
    if (!turnsUntil(frame, [&] { return embeddedWindowShows(parent.id()); }))
        return "the editor's window never appeared; ";
    hand.pressAt(kDepthKnobX, kDepthKnobY);
    // Each turn moves the pointer 2 pixels further up from the knob's centre, so after five turns
    // it is at kDepthKnobY - 10. This continues until the host hears a new beginEdit or the turns
    // run out.
    int y = kDepthKnobY;
    return turnsUntil(frame,
                      [&]
                      {
                          hand.moveTo(kDepthKnobX, y -= 2);
                          return edits.begins > beganBefore;
                      })
               ? Finding{}
               : "a drag of the knob began no edit; ";
}

// Runs one drag cut short in the way named by how, which is "closed", "hidden" or "destroyed".
// Each call uses its own window, pointer, instance, handler and frame. Findings are accumulated as
// text ending in "; ".
Finding dragCutShort(const Vst3Module& module, const std::string& how)
{
    const EditorParentWindow parent;
    PointerHand hand;
    // Both host objects are reference counted and released at the very end, after the instance is
    // gone.
    auto* edits = new GestureCounter;
    auto* frame = new RunLoopFrame;
    auto plugin = std::make_unique<Instance>(module);
    // The handler is installed before the editor opens, so every edit the editor begins is
    // counted.
    plugin->controller->setComponentHandler(edits);
    // Opens an editor on the same parent window and run-loop frame; the closed case calls it again
    // to reopen after the cut.
    const auto open = [&] { return std::make_unique<OpenEditor>(*plugin, parent.id(), frame); };
    auto editor = open();
    Finding finding;
    if (editor->view == nullptr)
        finding = "the editor did not open";
    else if (auto began = beginDrag(*frame, *edits, hand, parent); !began.empty())
        finding = how + ": " + began;
    else
    {
        // The drag is interrupted by destroying the editor, by hiding its parent window, or by
        // destroying the whole instance while its view object still exists.
        if (how == "closed")
            editor.reset();
        else if (how == "hidden")
            parent.hide();
        else
            // Terminated and released with its editor open; the view goes afterwards.
            plugin.reset();
        // The button is let go only after the cut, and every edit that was begun must then be
        // matched by an endEdit within the bounded turns.
        hand.release();
        if (!turnsUntil(*frame, [&] { return edits->ends == edits->begins; }))
            finding += "with the editor " + how + " mid-drag the host heard " + edits->counted() + "; ";
        // A destroyed instance has no knob to drag again, so only the closed and hidden cases go
        // on to a second drag.
        if (how != "destroyed")
        {
            // The same knob, dragged again, opens and closes an edit of its own.
            if (how == "closed")
                editor = open();
            // Shows the parent again, which the hidden case needs before the editor's window can
            // appear.
            parent.show();
            finding += beginDrag(*frame, *edits, hand, parent);
            hand.release();
            if (!turnsUntil(*frame, [&] { return edits->ends == edits->begins; }))
                finding += "a later drag left the host with " + edits->counted() + "; ";
        }
    }
    // Teardown order matters: the button is released and the editor closed first, the handler is
    // detached while the controller still exists, then the instance goes, and the host objects are
    // released last, after the plug-in has had its chance to drop them.
    hand.release();
    editor.reset();
    if (plugin != nullptr)
        plugin->controller->setComponentHandler(nullptr);
    plugin.reset();
    edits->release();
    frame->release();
    return finding;
}

} // namespace

// Rows of editor tests; most need a display, and AKnobDragCutShort needs a pointer to drive.
std::vector<Row> editorRows()
{
    return {
        {"EditorCallsOutOfOrder",
         [](const Vst3Module& module)
         {
             const EditorParentWindow editorParent;
             // Without a display the row reports why instead of touching a null window.
             if (!editorParent.isOpen())
                 return Finding{"no display to open the editor on"};
             const auto window = editorParent.id();
             Finding finding;
             {
                 Instance plugin(module);
                 plugin.connect();
                 IPlugView* view = plugin.controller->createView(ViewType::kEditor);
                 // The size the editor reports right after attaching; every refused onSize must
                 // leave the width and height exactly as they are here.
                 ViewRect fixed{};
                 if (view == nullptr ||
                     view->attached(reinterpret_cast<void*>(window), kPlatformTypeX11EmbedWindowID) !=
                         kResultOk ||
                     view->getSize(&fixed) != kResultOk)
                     finding = "the editor did not open";
                 // Rectangles no window has: enormous, reversed, empty and negative. For example,
                 // {500, 400, 0, 0} has a width of -500 and a height of -400, and the last one is
                 // the negative of the default 592 by 348 editor.
                 const ViewRect rectangles[]{{0, 0, INT_MAX, INT_MAX}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
                                             {500, 400, 0, 0},         {0, 0, 0, 0},
                                             {-300, -200, -100, -50},  {0, 0, -592, -348}};
                 for (const auto& rectangle : rectangles)
                 {
                     // Stopping at the first finding also covers a failed open, so the loop never
                     // calls onSize on a null view.
                     if (!finding.empty())
                         break;
                     ViewRect asked = rectangle, now{};
                     // Accepting any of these rectangles is a finding; a refusal passes only if
                     // getSize still succeeds with the fixed width and height.
                     if (view->onSize(&asked) == kResultOk)
                         finding = "onSize(" + std::to_string(rectangle.left) + ", " +
                                   std::to_string(rectangle.top) + ", " + std::to_string(rectangle.right) +
                                   ", " + std::to_string(rectangle.bottom) + ") answered kResultOk";
                     else if (view->getSize(&now) != kResultOk || now.getWidth() != fixed.getWidth() ||
                              now.getHeight() != fixed.getHeight())
                         finding = "the view's size changed";
                 }
                 // The view's own size must be accepted, which catches a view that simply refuses
                 // every onSize.
                 ViewRect same = fixed;
                 if (finding.empty() && view->onSize(&same) != kResultOk)
                     finding = "onSize with the view's own size was refused";
                 // The view is closed and released inside the block, so it goes before the
                 // Instance it belongs to.
                 if (view != nullptr)
                 {
                     view->removed();
                     view->release();
                 }
             }
             return finding;
         },
         nullptr, needsADisplay},
        {"DestroyedWithItsEditorOpen",
         [](const Vst3Module& module)
         {
             const EditorParentWindow editorParent;
             if (!editorParent.isOpen())
                 return Finding{"no display to open the editor on"};
             const auto window = editorParent.id();
             IPlugView* view = nullptr;
             {
                 // The Instance is destroyed at the end of this block while its view stays
                 // attached to the window.
                 Instance plugin(module);
                 plugin.connect();
                 plugin.start();
                 view = plugin.controller->createView(ViewType::kEditor);
                 if (view == nullptr || view->attached(reinterpret_cast<void*>(window),
                                                       kPlatformTypeX11EmbedWindowID) != kResultOk)
                     return Finding{"the editor did not open"};
                 // The editor runs for 300 ms on a live instance before the instance goes.
                 std::this_thread::sleep_for(std::chrono::milliseconds(300));
             }
             // The host has terminated and released the plug-in; its editor's refresh would run now.
             std::this_thread::sleep_for(std::chrono::milliseconds(500));
             // The view is removed and released only after its instance is gone. The row passes as
             // long as the process survives to this point.
             view->removed();
             view->release();
             return Finding{};
         },
         nullptr, needsADisplay},

        {"EditorScalesInAnyOrder",
         [](const Vst3Module& module)
         {
             const EditorParentWindow editorParent;
             Instance plugin(module);
             OpenEditor editor(plugin, editorParent.id());
             if (editor.scaling == nullptr)
                 return Finding{"the editor did not open with its scaling"};
             auto* frame = new HostFrame;
             // Here the frame is given after attached(), unlike OpenEditor's order, and resizeView
             // forwards whatever the plug-in asks for to onSize.
             editor.view->setFrame(frame);
             Finding finding;
             // Factors at which the editor cannot be drawn, NaN included, must each be refused;
             // refused() appends its finding for each one accepted.
             for (const double scale : {1e-9, 0.01, 0.4, 1e6, kNaN})
                 finding += refused(editor.scaling->setContentScaleFactor(static_cast<float>(scale)),
                                    "setContentScaleFactor(" + std::to_string(scale) +
                                        "), where the editor cannot be drawn");
             // Usable factors in a mixed order, going up and down and repeating 1.0. Each must
             // give a size of lround(592 * scale) by lround(348 * scale); at 1.75 that is 1036 by
             // 609.
             for (const double scale : {1.25, 1.5, 2.0, 1.75, 0.5, 1.0, 3.0, 1.0})
             {
                 ViewRect size{};
                 // A failed set or getSize ends the row at once, with what has been found so far.
                 if (editor.scaling->setContentScaleFactor(static_cast<float>(scale)) != kResultOk ||
                     editor.view->getSize(&size) != kResultOk)
                     return finding + "setContentScaleFactor(" + std::to_string(scale) +
                            ") or getSize failed";
                 const auto wanted = [scale](int side)
                 { return static_cast<int32>(std::lround(side * scale)); };
                 if (size.getWidth() != wanted(592) || size.getHeight() != wanted(348))
                     finding += "at scale " + std::to_string(scale) + " the editor is " +
                                std::to_string(size.getWidth()) + "x" + std::to_string(size.getHeight()) +
                                "; ";
             }
             // The frame is taken from the view before it is released, so the view is not left
             // pointing at a freed frame.
             editor.view->setFrame(nullptr);
             frame->release();
             return finding;
         },
         nullptr, needsADisplay},
        {"AKnobDragCutShort",
         [](const Vst3Module& module)
         {
             Finding finding;
             // The three cuts run one after another, each with its own instance and window, and
             // their findings are joined.
             for (const char* how : {"closed", "hidden", "destroyed"})
                 finding += dragCutShort(module, how);
             return finding;
         },
         nullptr, needsAHand},
        {"EditorOpenedAndClosedAThousandTimes",
         [](const Vst3Module& module)
         {
             const EditorParentWindow parent, otherParent;
             auto* frame = new RunLoopFrame;
             Instance plugin(module), other(module);
             // Another instance's editor stays open, as in a session: the host's loop
             // serves the framework, whose own thread would otherwise start and stop
             // with every open, its allocations falling anywhere in the count.
             auto otherEditor = std::make_unique<OpenEditor>(other, otherParent.id(), frame);
             // A colormap of 0 means none was found for the window and is not counted; any other
             // colormap still on the server after the close is counted once.
             int colormapsLeft = 0, opens = 0;
             bool opened = true;
             const auto openAndClose = [&](int times)
             {
                 for (int i = 0; i < times; ++i, ++opens)
                 {
                     // Each pass turns the loop with the editor open, reads its window's colormap,
                     // closes the view by hand, turns again so the close is served, and only then
                     // asks whether the colormap survived. Setting view to null stops the
                     // destructor from removing it a second time.
                     OpenEditor editor(plugin, parent.id(), frame);
                     opened = opened && editor.view != nullptr;
                     frame->loop.turn();
                     const auto colormap = embeddedWindowColormap(parent.id());
                     editor.view->removed();
                     editor.view->release();
                     editor.view = nullptr;
                     frame->loop.turn();
                     colormapsLeft += colormap != 0 && colormapExists(colormap) ? 1 : 0;
                 }
             };
             // 180 opens and closes come before the measurement. keptPerInstance is handed the
             // same loop, and its result is compared as bytes kept per open; opens counts both
             // phases.
             openAndClose(180);
             const auto kept = keptPerInstance(openAndClose);
             // The other editor closes while the frame and its loop still exist, and only then is
             // the frame released.
             otherEditor.reset();
             frame->release();
             Finding finding = opened ? Finding{} : "the editor did not open; ";
             if (colormapsLeft != 0)
                 finding += std::to_string(colormapsLeft) + " of " + std::to_string(opens) +
                            " editors' colormaps are still on the server; ";
             if (kept > kBytesAnEditorOpenMayKeep)
                 finding += "each open and close keeps " + std::to_string(kept) + " bytes; ";
             // The counts go to stderr on every run, passing or not, so trends can be read.
             std::fprintf(stderr, "%d opens: colormaps left %d, kept per open %zu\n", opens, colormapsLeft,
                          kept);
             return finding;
         },
         nullptr, needsADisplay},
        {"EditorOnABareServer",
         [](const Vst3Module& module)
         {
             const BareXServer server;
             // Without Xvfb the row reports that rather than running without a server.
             if (!server.isRunning())
                 return Finding{"no Xvfb to start a bare server with"};
             const EditorParentWindow parent;
             Instance plugin(module);
             // The tally counts X protocol errors from here on, across all opens.
             const XErrorTally errors;
             constexpr int kOpens = 20;
             // Each OpenEditor is a temporary, so it is removed and released before the next one
             // opens.
             for (int i = 0; i < kOpens; ++i)
                 if (OpenEditor(plugin, parent.id()).view == nullptr)
                     return Finding{"the editor did not open"};
             std::fprintf(stderr, "%d X errors in %d opens: %s\n", errors.count(), kOpens,
                          errors.seen().c_str());
             return errors.count() == 0
                        ? Finding{}
                        : std::to_string(errors.count()) + " X protocol errors in " + std::to_string(kOpens) +
                              " opens (request/error: " + errors.seen() + ")";
         },
         nullptr, needsXvfb},
        {"AHostThatCannotBeAskedToResize",
         [](const Vst3Module& module)
         {
             // A host that gives the view no frame to ask, then scales it.
             const EditorParentWindow editorParent;
             // No frame is ever set, so the view has no host to ask for a resize when it is
             // scaled.
             Instance plugin(module);
             OpenEditor editor(plugin, editorParent.id());
             if (editor.scaling == nullptr)
                 return Finding{"the editor did not open with its scaling"};
             // The result of the scale call is not checked; the view must still report a positive
             // width afterwards.
             editor.scaling->setContentScaleFactor(2.0f);
             ViewRect size{};
             if (editor.view->getSize(&size) != kResultOk || size.getWidth() <= 0)
                 return Finding{"the editor has no size"};
             // Processing must still produce the right output with a scaled editor and no frame.
             plugin.start();
             Block block(512);
             plugin.processor->process(block.data);
             return block.heardRight();
         },
         nullptr, needsADisplay},
    };
}
