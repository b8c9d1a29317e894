// The editor: calls out of order, scales, a host that cannot resize it, an
// instance destroyed with it open, a knob's drag cut short, a thousand opens,
// and a bare server.

#include "HostileClapHost.h"
#include "XSession.h"

namespace
{

// The gestures the plug-in sent, counted as a host counts them.
struct GestureLog
{
    // Only the counts are meaningful in a copy, since a copied log's out.ctx still points at the
    // log it was copied from.
    int begins = 0, ends = 0;
    clap_output_events out{this, [](const clap_output_events* list, const clap_event_header* event)
                           {
                               // The plug-in hands back the list, and its ctx, set to this at
                               // construction, leads back to the log.
                               auto* self = static_cast<GestureLog*>(list->ctx);
                               if (event->space_id == CLAP_CORE_EVENT_SPACE_ID)
                               {
                                   // Only core-space begin and end events are counted; every other
                                   // event is taken and dropped, and returning true tells the
                                   // plug-in each push succeeded.
                                   self->begins += event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? 1 : 0;
                                   self->ends += event->type == CLAP_EVENT_PARAM_GESTURE_END ? 1 : 0;
                               }
                               return true;
                           }};
    std::string counted() const
    {
        return std::to_string(begins) + " gesture begins and " + std::to_string(ends) + " ends";
    }
};

// The host's turn: the plug-in's timers run (its window's events with them),
// and what the plug-in has to tell is flushed into the log.
void hostTurn(ClapHostApp& app, ClapInstance& plugin, GestureLog& log)
{
    const auto* timers = plugin.extension<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT);
    // The timer ids are copied before the loop, so a timer registered or unregistered inside
    // on_timer cannot disturb the iteration.
    for (const auto id : std::vector<clap_id>(app.timerIds))
        timers->on_timer(plugin.plugin, id);
    // An input list that is always empty: its size is zero and no event is ever returned.
    const clap_input_events none{nullptr, [](const clap_input_events*) -> uint32_t { return 0; },
                                 [](const clap_input_events*, uint32_t) -> const clap_event_header*
                                 { return nullptr; }};
    // Flushing with no input gives the plug-in a place to push its gesture events outside
    // processing.
    plugin.params->flush(plugin.plugin, &none, &log.out);
}

// Host turns until the condition holds, a bounded number of them.
template <typename Condition>
bool turnsUntil(ClapHostApp& app, ClapInstance& plugin, GestureLog& log, Condition&& holds)
{
    // Up to 200 turns with 10 ms sleeps between them, about two seconds plus the turns' own time;
    // the condition is checked after each turn, never before the first.
    for (int turn = 0; turn < 200; ++turn)
    {
        hostTurn(app, plugin, log);
        if (holds())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Creates an embedded X11 editor, parents it to the given window and shows it; && stops at the
// first step that fails, and the caller cannot tell which step that was.
bool openEditor(ClapInstance& plugin, unsigned long window)
{
    const auto* gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
    // The handle is zeroed first and then given the X11 window id.
    clap_window parent{CLAP_WINDOW_API_X11, {nullptr}};
    parent.x11 = window;
    return gui->create(plugin.plugin, CLAP_WINDOW_API_X11, false) &&
           gui->set_parent(plugin.plugin, &parent) && gui->show(plugin.plugin);
}

// Presses the knob and drags it up until the host hears the gesture begin.
Finding beginDrag(ClapHostApp& app, ClapInstance& plugin, GestureLog& log, PointerHand& hand,
                  const EditorParentWindow& parent)
{
    // Only a begin heard after this count counts, so a gesture left from an earlier drag cannot
    // pass for this one.
    const int beganBefore = log.begins;
    if (!turnsUntil(app, plugin, log, [&] { return embeddedWindowShows(parent.id()); }))
        return "the editor's window never appeared";
    hand.pressAt(kDepthKnobX, kDepthKnobY);
    int y = kDepthKnobY;
    const bool began = turnsUntil(app, plugin, log,
                                  [&]
                                  {
                                      // Every turn moves the pointer 2 pixels further up, so after
                                      // 200 turns it stands 400 pixels above the knob.
                                      hand.moveTo(kDepthKnobX, y -= 2);
                                      return log.begins > beganBefore;
                                  });
    return began ? Finding{} : "a drag of the knob began no gesture; ";
}

// Any value of how other than "destroyed", "closed" or "rescaled" takes the hiding branch.
Finding dragCutShort(const ClapModule& module, ClapHostApp& app, const char* how)
{
    const EditorParentWindow parent;
    PointerHand hand;
    app.offersTimers = true;
    GestureLog log;
    auto plugin = std::make_unique<ClapInstance>(module, app);
    const auto* gui = plugin->extension<clap_plugin_gui>(CLAP_EXT_GUI);
    if (!openEditor(*plugin, parent.id()))
        return "the editor did not open";
    const std::string way(how);
    // A drag that never began ends the row here, with the button released so the pointer is not
    // left held.
    if (auto began = beginDrag(app, *plugin, log, hand, parent); !began.empty())
    {
        hand.release();
        return way + ": " + began;
    }
    if (way == "destroyed")
    {
        // No flush can follow: the host's own bookkeeping ends what is open.
        plugin.reset();
        // The release comes after the instance is gone, and nothing is checked afterwards; only a
        // crash would show.
        hand.release();
        return {};
    }
    if (way == "closed")
        gui->destroy(plugin->plugin);
    else if (way == "rescaled")
        gui->set_scale(plugin->plugin, 2.0);
    else
    {
        // The plug-in's view and its parent window are both hidden, so the pointer's release
        // reaches neither.
        gui->hide(plugin->plugin);
        parent.hide();
    }
    // The button comes up only after the editor has been cut off mid-drag.
    hand.release();
    Finding finding;
    // Every begin the host heard must be matched by an end within the bounded turns.
    if (!turnsUntil(app, *plugin, log, [&] { return log.ends == log.begins; }))
        finding += "with the editor " + way + " mid-drag the host heard " + log.counted() + "; ";
    // The same knob, dragged again, opens and closes a gesture of its own.
    if (way == "closed" && !openEditor(*plugin, parent.id()))
        return finding + "the editor did not open again";
    // For the hidden case the parent window and the view are shown again, so the second drag has a
    // knob to press.
    if (way == "hidden")
    {
        parent.show();
        gui->show(plugin->plugin);
    }
    if (way == "rescaled")
        gui->set_scale(plugin->plugin, 1.0);
    // The counts are saved so the second drag is judged on its own: with 1 begin and 0 ends
    // before, a second drag that brings the log to 2 and 1 passes, since both grew by 1.
    const GestureLog before = log;
    finding += beginDrag(app, *plugin, log, hand, parent);
    hand.release();
    if (!turnsUntil(app, *plugin, log, [&] { return log.ends - before.ends == log.begins - before.begins; }))
        finding += "a later drag left the host with " + log.counted() + "; ";
    // Nothing closes the editor except this call, so the instance is destroyed with no editor left
    // open.
    gui->destroy(plugin->plugin);
    return finding;
}

// A knob's value typed into its text box, the editor closed before the edit
// is ended: whatever the value, the host hears every gesture end.
Finding textEditCutShort(const ClapModule& module, ClapHostApp& app)
{
    const EditorParentWindow parent;
    PointerHand hand;
    app.offersTimers = true;
    GestureLog log;
    ClapInstance plugin(module, app);
    const auto* gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
    if (!openEditor(plugin, parent.id()) ||
        !turnsUntil(app, plugin, log, [&] { return embeddedWindowShows(parent.id()); }))
        return "the editor did not open";
    // A press and release on the knob's value, then a full 200 turns whose condition never holds,
    // give the editor its whole bound of time before the typing.
    hand.pressAt(kDepthKnobX, kDepthKnobValueY);
    hand.release();
    turnsUntil(app, plugin, log, [] { return false; });
    // The value is typed without any key that would finish the edit, and after one turn the editor
    // is destroyed.
    hand.type("0.25");
    hostTurn(app, plugin, log);
    gui->destroy(plugin.plugin);
    Finding finding;
    if (!turnsUntil(app, plugin, log, [&] { return log.ends == log.begins; }))
        finding += "with the editor closed mid-edit the host heard " + log.counted() + "; ";
    // Whatever the text box held when the editor went, the depth must read as a finite value in
    // [0, 1].
    const double depth = plugin.value(plugin.idOf("Depth"));
    if (!std::isfinite(depth) || depth < 0.0 || depth > 1.0)
        finding += "the depth reads " + std::to_string(depth) + " after an edit cut short; ";
    return finding;
}
} // namespace

std::vector<ClapRow> editorRows()
{
    return {
        {"EditorCallsOutOfOrder",
         [](const ClapModule& module, ClapHostApp& app)
         {
             ClapInstance plugin(module, app);
             const auto* gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
             // A window value with no X11 window in it, for the calls that need a parent.
             const clap_window none{CLAP_WINDOW_API_X11, {nullptr}};
             uint32_t width = 0, height = 0;
             // Each call is made where it should not succeed, and the text that claimed returns
             // for each labelled call is joined into the finding.
             Finding finding =
                 claimed(gui->show(plugin.plugin), "show before create") +
                 claimed(gui->get_size(plugin.plugin, &width, &height), "get_size before create") +
                 claimed(gui->set_parent(plugin.plugin, &none), "set_parent before create") +
                 claimed(gui->set_scale(plugin.plugin, 2.0), "set_scale before create") +
                 claimed(gui->create(plugin.plugin, nullptr, false), "create(null api)") +
                 claimed(gui->create(plugin.plugin, "cocoa-on-linux", false), "create(unknown api)") +
                 claimed(gui->create(plugin.plugin, CLAP_WINDOW_API_X11, true), "create(floating)");
             // The destroy clears whatever the misplaced creates may have left, so the next create
             // is a first one.
             gui->destroy(plugin.plugin);
             if (!gui->create(plugin.plugin, CLAP_WINDOW_API_X11, false))
                 return finding + "create failed";
             // With the editor created, each call here is again out of place: a repeat, a missing
             // parent, bad arguments.
             finding += claimed(gui->create(plugin.plugin, CLAP_WINDOW_API_X11, false), "a second create") +
                        claimed(gui->show(plugin.plugin), "show without a parent") +
                        claimed(gui->set_parent(plugin.plugin, &none), "set_parent(no window)") +
                        claimed(gui->set_parent(plugin.plugin, nullptr), "set_parent(null)") +
                        claimed(gui->set_scale(plugin.plugin, kNaN), "set_scale(NaN)") +
                        claimed(gui->set_size(plugin.plugin, 0, UINT32_MAX), "set_size(0, huge)");
             // A second destroy lands on an editor already gone, and show is then tried on it.
             gui->destroy(plugin.plugin);
             gui->destroy(plugin.plugin);
             return finding + claimed(gui->show(plugin.plugin), "show after destroy");
         }},
        {"DestroyedWithItsEditorOpen",
         [](const ClapModule& module, ClapHostApp& app)
         {
             const EditorParentWindow editorParent;
             // Without a display the row reports that and goes no further.
             if (!editorParent.isOpen())
                 return Finding{"no display to open the editor on"};
             const auto window = editorParent.id();
             Finding finding;
             {
                 ClapInstance plugin(module, app);
                 plugin.start(256);
                 const auto* gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
                 clap_window parent{CLAP_WINDOW_API_X11, {nullptr}};
                 parent.x11 = window;
                 if (!gui->create(plugin.plugin, CLAP_WINDOW_API_X11, false) ||
                     !gui->set_parent(plugin.plugin, &parent) || !gui->show(plugin.plugin))
                     finding = "the editor did not open";
                 // The editor stays up for 300 ms while the instance is started, and then the
                 // scope ends with neither gui destroy nor a stop called.
                 std::this_thread::sleep_for(std::chrono::milliseconds(300));
                 // The instance goes, processing and its editor open, without a word to either.
             }
             return finding;
         },
         nullptr, needsADisplay},
        {"EditorScalesInAnyOrder",
         [](const ClapModule& module, ClapHostApp& app)
         {
             const EditorParentWindow editorParent;
             if (!editorParent.isOpen())
                 return Finding{"no display to open the editor on"};
             ClapInstance plugin(module, app);
             const auto* gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
             clap_window parent{CLAP_WINDOW_API_X11, {nullptr}};
             parent.x11 = editorParent.id();
             if (!gui->create(plugin.plugin, CLAP_WINDOW_API_X11, false) ||
                 !gui->set_parent(plugin.plugin, &parent))
                 return Finding{"the editor did not open"};
             Finding finding;
             // Scales at which the editor cannot be drawn; each set_scale result goes through
             // claimed with the scale in its label.
             for (double scale : {1e-9, 0.01, 0.4, 1e6})
                 finding +=
                     claimed(gui->set_scale(plugin.plugin, scale),
                             "set_scale(" + std::to_string(scale) + "), where the editor cannot be drawn");
             // The scales go up and down and return to 1.0 twice, so a size left from an earlier
             // scale cannot stand in for a later one.
             for (double scale : {1.25, 1.5, 2.0, 1.75, 0.5, 1.0, 3.0, 1.0})
             {
                 uint32_t width = 0, height = 0;
                 if (!gui->set_scale(plugin.plugin, scale) || !gui->get_size(plugin.plugin, &width, &height))
                     return finding + "set_scale(" + std::to_string(scale) + ") or get_size failed";
                 // The expected side is the base side times the scale, rounded half away from
                 // zero: at 1.25 the editor should be 740x435, at 1.75 it should be 1036x609.
                 const auto wanted = [scale](int side)
                 { return static_cast<uint32_t>(std::lround(side * scale)); };
                 if (width != wanted(592) || height != wanted(348))
                     finding += "at scale " + std::to_string(scale) + " the editor is " +
                                std::to_string(width) + "x" + std::to_string(height) + "; ";
             }
             gui->destroy(plugin.plugin);
             return finding;
         },
         nullptr, needsADisplay},
        {"AKnobDragCutShort",
         [](const ClapModule& module, ClapHostApp&)
         {
             // Each way of cutting a drag, and the text edit, gets its own fresh host in place of
             // the one handed in, so timers and settings from one case never reach the next.
             Finding finding;
             for (const char* how : {"closed", "hidden", "destroyed", "rescaled"})
             {
                 ClapHostApp host;
                 finding += dragCutShort(module, host, how);
             }
             ClapHostApp host;
             return finding + textEditCutShort(module, host);
         },
         nullptr, needsAHand},
        {"EditorOpenedAndClosedAThousandTimes",
         [](const ClapModule& module, ClapHostApp& app)
         {
             const EditorParentWindow parent, otherParent;
             app.offersTimers = true;
             // The other instance shares the host and its timers, and it is made from the same
             // module.
             ClapInstance plugin(module, app), other(module, app);
             const auto* gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
             // Another instance's editor stays open, as in a session: the framework
             // reads its display's queue as that window's events arrive, and what a
             // closed window left there is read with them.
             if (!openEditor(other, otherParent.id()))
                 return Finding{"the other instance's editor did not open"};
             GestureLog log;
             // Counts the opens whose window had a colormap that is still on the server after the
             // destroy and a turn.
             int colormapsLeft = 0;
             const auto openAndClose = [&](int times)
             {
                 for (int i = 0; i < times; ++i)
                 {
                     if (!openEditor(plugin, parent.id()))
                         return false;
                     hostTurn(app, plugin, log);
                     // The colormap is read while the editor is still shown, before destroy takes
                     // the window away.
                     const auto colormap = embeddedWindowColormap(parent.id());
                     gui->destroy(plugin.plugin);
                     hostTurn(app, plugin, log);
                     colormapsLeft += colormap != 0 && colormapExists(colormap) ? 1 : 0;
                 }
                 return true;
             };
             int opens = 0;
             // Every open goes through counted, including the ones keptPerInstance drives, so
             // opens holds the total in the report.
             const auto counted = [&](int times)
             {
                 opens += times;
                 return openAndClose(times);
             };
             // 180 opens run before the heap is first read.
             if (!counted(180))
                 return Finding{"the editor did not open"};
             const auto before = heapInUse();
             const auto kept = keptPerInstance([&](int times) { counted(times); });
             Finding finding;
             if (colormapsLeft != 0)
                 finding += std::to_string(colormapsLeft) + " of " + std::to_string(opens) +
                            " editors' colormaps are still on the server; ";
             // Growth per open is allowed up to kBytesAnEditorOpenMayKeep bytes.
             if (kept > kBytesAnEditorOpenMayKeep)
                 finding += "each open and close keeps " + std::to_string(kept) + " bytes; ";
             std::fprintf(stderr, "%d opens: colormaps left %d, heap %zu -> %zu, kept per open %zu\n", opens,
                          colormapsLeft, before, heapInUse(), kept);
             // The other editor is destroyed only here, so it stays open through every open and
             // close of the first.
             other.extension<clap_plugin_gui>(CLAP_EXT_GUI)->destroy(other.plugin);
             return finding;
         },
         nullptr, needsADisplay},
        {"EditorOnABareServer",
         [](const ClapModule& module, ClapHostApp& app)
         {
             const BareXServer server;
             // Without a bare server the row reports that and goes no further.
             if (!server.isRunning())
                 return Finding{"no Xvfb to start a bare server with"};
             const EditorParentWindow parent;
             app.offersTimers = true;
             ClapInstance plugin(module, app);
             const auto* gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
             GestureLog log;
             // The tally is made before the twenty opens, and its count and seen text are read
             // only once they are done.
             const XErrorTally errors;
             constexpr int kOpens = 20;
             for (int i = 0; i < kOpens; ++i)
             {
                 if (!openEditor(plugin, parent.id()))
                     return Finding{"the editor did not open"};
                 hostTurn(app, plugin, log);
                 gui->destroy(plugin.plugin);
                 hostTurn(app, plugin, log);
             }
             std::fprintf(stderr, "%d X errors in %d opens: %s\n", errors.count(), kOpens,
                          errors.seen().c_str());
             // No X errors at all gives an empty finding; any error is reported with its count and
             // what the tally saw.
             return errors.count() == 0
                        ? Finding{}
                        : std::to_string(errors.count()) + " X protocol errors in " + std::to_string(kOpens) +
                              " opens (request/error: " + errors.seen() + ")";
         },
         nullptr, needsXvfb},
        {"AHostThatCannotBeAskedToResize",
         [](const ClapModule& module, ClapHostApp& app)
         {
             // The framework asks a host to resize through its gui extension, unchecked.
             app.offersGui = false;
             // The host's gui switch is set before the instance exists, so the plug-in is made for
             // a host without gui.
             ClapInstance plugin(module, app);
             plugin.start(256);
             const auto* gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
             // The gui extension may be absent here, so it is checked for null; an editor that
             // does get created is then rescaled and reported.
             if (gui != nullptr && gui->create(plugin.plugin, CLAP_WINDOW_API_X11, false))
             {
                 gui->set_scale(plugin.plugin, 2.0);
                 return Finding{"opened an editor for a host that cannot be asked to resize it"};
             }
             // Having refused the editor, the plug-in must still play.
             return stillPlays(plugin);
         }},
    };
}
