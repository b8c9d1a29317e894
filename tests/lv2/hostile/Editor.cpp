// The editor: opened with features no host should give, scaled in any
// order, opened where the host cannot be asked to resize it, left open
// while the host cleans its instance up, a thousand opens, and a bare server.

#include "HostileLv2Host.h"

#include "EditorParentWindow.h"
#include "HeapInUse.h"
#include "XSession.h"

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// A host's editor of an instance, on a window of the test display.
class Editor
{
public:
    // The options, features and list live in the Editor because instantiate gets pointers into
    // them, and to the Editor itself as controller and resize handle, which must stay valid while
    // the editor is open.
    Editor(const Lv2Module& module, RawLv2& plugin, unsigned long window, bool hostResizes = true,
           float scale = 1.0f)
        : descriptor(module.editorEntry(0)), scaleFactor(scale)
    {
        // The option's value points at the scaleFactor member, so scaleTo changes the scale
        // through the same float; a zeroed entry ends the list.
        options = {{LV2_OPTIONS_INSTANCE, 0, plugin.map(LV2_UI__scaleFactor), sizeof(float),
                    plugin.map(LV2_ATOM__Float), &scaleFactor},
                   {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
        // The parent is the window id cast to a pointer; instance access hands the plug-in's own
        // handle.
        features = {{LV2_UI__parent, reinterpret_cast<void*>(window)},
                    {LV2_INSTANCE_ACCESS_URI, plugin.handle},
                    {LV2_URID__map, &plugin.urids.feature},
                    {LV2_OPTIONS__options, options.data()}};
        // Without this feature the editor has no way to ask the host for a size, which is the case
        // AHostThatCannotBeAskedToResize builds.
        if (hostResizes)
            features.push_back({LV2_UI__resize, &resize});
        // The list takes the features' addresses only once features has its final size, so no
        // later push_back can move them; the trailing null ends the list.
        for (const auto& feature : features)
            list.push_back(&feature);
        list.push_back(nullptr);
        // The controller is this Editor and the write function ignores every call; widget receives
        // whatever the editor gives back.
        handle =
            descriptor->instantiate(descriptor, LUMIVEX_LV2_URI, "", &written, this, &widget, list.data());
    }
    ~Editor() { close(); }

    // The host's turn, as hosts give it to an open editor many times a second.
    void idle() const
    {
        // The interface is asked for on each call; a closed editor or one without an idle
        // interface is skipped.
        const auto* idling =
            static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
        if (handle != nullptr && idling != nullptr)
            idling->idle(handle);
    }

    void close()
    {
        if (handle != nullptr)
            descriptor->cleanup(handle);
        // Clearing the handle makes a second close, or the destructor after close, skip cleanup.
        handle = nullptr;
    }

    // Sets the scale through the editor's options; false where it was refused.
    bool scaleTo(RawLv2& plugin, float scale)
    {
        const auto* optionsInterface =
            static_cast<const LV2_Options_Interface*>(descriptor->extension_data(LV2_OPTIONS__interface));
        // The member is updated before set is called so the option's value pointer reads the new
        // scale.
        scaleFactor = scale;
        const LV2_Options_Option change[]{{LV2_OPTIONS_INSTANCE, 0, plugin.map(LV2_UI__scaleFactor),
                                           sizeof(float), plugin.map(LV2_ATOM__Float), &scaleFactor},
                                          {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
        // Refused means there is no options interface, or set returned anything other than
        // success.
        return optionsInterface != nullptr && optionsInterface->set(handle, change) == LV2_OPTIONS_SUCCESS;
    }

    const LV2UI_Descriptor* descriptor;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    // The last size the editor asked for through resize; it stays 0 until a request is made.
    int width = 0, height = 0;

private:
    static void written(LV2UI_Controller, std::uint32_t, std::uint32_t, std::uint32_t, const void*) {}

    float scaleFactor;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> list;
    // The callback reaches the Editor through its feature handle, records the size and reports
    // success with 0.
    LV2UI_Resize resize{this, [](LV2UI_Feature_Handle self, int w, int h)
                        {
                            static_cast<Editor*>(self)->width = w;
                            static_cast<Editor*>(self)->height = h;
                            return 0;
                        }};
};
} // namespace

// Each editor row also names what it needs, a display or Xvfb, besides its lambda.
std::vector<Lv2Row> editorRows()
{
    return {
        {"EditorCallsOutOfOrder",
         [](Lv2Context& c)
         {
             const EditorParentWindow parent;
             const auto* descriptor = c.module.editorEntry(0);
             RawLv2 plugin(c.module);
             plugin.start();
             // A write function that ignores every value the editor sends.
             const auto write = [](LV2UI_Controller, std::uint32_t, std::uint32_t, std::uint32_t,
                                   const void*) {};
             LV2UI_Widget widget = nullptr;
             int foreign = 0;
             // forged points at an int rather than at an instance, and noUri has neither a URI nor
             // data.
             const LV2_Feature parentWindow{LV2_UI__parent, reinterpret_cast<void*>(parent.id())},
                 access{LV2_INSTANCE_ACCESS_URI, plugin.handle}, forged{LV2_INSTANCE_ACCESS_URI, &foreign},
                 map{LV2_URID__map, &plugin.urids.feature}, noUri{nullptr, nullptr};
             // Each list should make instantiate refuse; the last holds 200 URI-less features and
             // no null end. Any editor that opens anyway is reported and cleaned up at once.
             const struct
             {
                 const char* what;
                 std::vector<const LV2_Feature*> features;
             } mistakes[]{
                 {"no instance", {&parentWindow, &map, nullptr}},
                 {"an instance of no plug-in of this module", {&parentWindow, &forged, &map, nullptr}},
                 {"no map", {&parentWindow, &access, nullptr}},
                 {"a feature without a URI and no end", std::vector<const LV2_Feature*>(200, &noUri)},
             };
             Finding finding;
             for (const auto& mistake : mistakes)
                 if (auto* ui = descriptor->instantiate(descriptor, LUMIVEX_LV2_URI, "", write, nullptr,
                                                        &widget, mistake.features.data()))
                 {
                     finding += std::string("an editor opened with ") + mistake.what + "; ";
                     descriptor->cleanup(ui);
                 }
             const std::vector<const LV2_Feature*> good{&parentWindow, &access, &map, nullptr};
             finding += claimed(descriptor->instantiate(descriptor, LUMIVEX_LV2_URI, "", nullptr, nullptr,
                                                        &widget, good.data()) != nullptr,
                                "an editor without a write function");
             auto* ui = descriptor->instantiate(descriptor, LUMIVEX_LV2_URI, "", write, nullptr, &widget,
                                                good.data());
             if (ui == nullptr)
                 return finding + "a good editor did not open";
             // After one good open come the calls out of order: a port event with no buffer,
             // cleanup twice, and a port event after cleanup; the row then asks only whether the
             // plug-in still plays.
             descriptor->port_event(ui, 5, 0, 0, nullptr);
             descriptor->cleanup(ui);
             descriptor->cleanup(ui);
             descriptor->port_event(ui, 5, 0, 0, nullptr);
             return finding + stillPlays(plugin);
         },
         nullptr, needsADisplay},
        {"EditorScalesInAnyOrder",
         [](Lv2Context& c)
         {
             const EditorParentWindow parent;
             RawLv2 plugin(c.module);
             plugin.start();
             Editor editor(c.module, plugin, parent.id());
             if (editor.handle == nullptr)
                 return Finding{"the editor did not open"};
             Finding finding;
             // Scales at which nothing can be drawn: nearly zero, tiny, a million and not a
             // number; each that is accepted is reported.
             for (const float scale : {1e-9f, 0.01f, 0.4f, 1e6f, kNaNf})
                 finding += claimed(editor.scaleTo(plugin, scale), "a scale of " + std::to_string(scale) +
                                                                       ", where the editor cannot be drawn");
             // Ordinary scales in no steady order, returning to 1.0 twice; any refusal ends the
             // row.
             for (const float scale : {1.25f, 1.5f, 2.0f, 1.75f, 0.5f, 1.0f, 3.0f, 1.0f})
             {
                 if (!editor.scaleTo(plugin, scale))
                     return finding + "a scale of " + std::to_string(scale) + " was refused";
                 // Rounds a side times the scale: at 1.25, 592 becomes 740 and 348 becomes 435; at
                 // 1.75, 1036 by 609.
                 const auto wanted = [scale](int side)
                 { return static_cast<int>(std::lround(side * static_cast<double>(scale))); };
                 // The size last asked for through resize must be the 592 by 348 base times the
                 // scale just set.
                 if (editor.width != wanted(592) || editor.height != wanted(348))
                     finding += "at scale " + std::to_string(scale) + " the host was asked for " +
                                std::to_string(editor.width) + "x" + std::to_string(editor.height) + "; ";
             }
             return finding;
         },
         nullptr, needsADisplay},
        {"DestroyedWithItsEditorOpen",
         [](Lv2Context& c)
         {
             const EditorParentWindow parent;
             // Both are held in unique_ptr so that reset, not scope, decides which is destroyed
             // first.
             auto plugin = std::make_unique<RawLv2>(c.module);
             plugin->start();
             auto editor = std::make_unique<Editor>(c.module, *plugin, parent.id());
             if (editor->handle == nullptr)
                 return Finding{"the editor did not open"};
             // The instance goes first, its editor after, as no host should.
             plugin.reset();
             // The editor's cleanup runs after the instance it was given is gone; the row returns
             // no finding of its own, so what it checks is that both resets complete.
             editor.reset();
             return Finding{};
         },
         nullptr, needsADisplay},
        {"EditorOpenedAndClosedAThousandTimes",
         [](Lv2Context& c)
         {
             const EditorParentWindow parent, otherParent;
             RawLv2 plugin(c.module), other(c.module);
             // Another instance's editor stays open, as in a session: the host's idle
             // serves the framework, whose own thread would otherwise start and stop
             // with every open, its allocations falling anywhere in the count.
             const Editor otherEditor(c.module, other, otherParent.id());
             // colormapsLeft counts the opens whose embedded window's colormap still exists on the
             // server after close.
             int colormapsLeft = 0, opens = 0;
             bool opened = true;
             const auto openAndClose = [&](int times)
             {
                 for (int i = 0; i < times; ++i, ++opens)
                 {
                     Editor editor(c.module, plugin, parent.id());
                     // Once any open fails, opened stays false.
                     opened = opened && editor.handle != nullptr;
                     editor.idle();
                     // The colormap is read while the editor is open, so after close it can be
                     // looked up on the server.
                     const auto colormap = embeddedWindowColormap(parent.id());
                     editor.close();
                     colormapsLeft += colormap != 0 && colormapExists(colormap) ? 1 : 0;
                 }
             };
             // The first 180 opens run before the same lambda is handed to keptPerInstance; opens
             // keeps counting through both.
             openAndClose(180);
             const auto kept = keptPerInstance(openAndClose);
             Finding finding = opened ? Finding{} : "the editor did not open; ";
             if (colormapsLeft != 0)
                 finding += std::to_string(colormapsLeft) + " of " + std::to_string(opens) +
                            " editors' colormaps are still on the server; ";
             if (kept > kBytesAnEditorOpenMayKeep)
                 finding += "each open and close keeps " + std::to_string(kept) + " bytes; ";
             // The counts are printed whether or not the row finds anything.
             std::fprintf(stderr, "%d opens: colormaps left %d, kept per open %zu\n", opens, colormapsLeft,
                          kept);
             return finding;
         },
         nullptr, needsADisplay},
        {"EditorOnABareServer",
         [](Lv2Context& c)
         {
             // Without a running bare server the row stops with a finding that names Xvfb.
             const BareXServer server;
             if (!server.isRunning())
                 return Finding{"no Xvfb to start a bare server with"};
             const EditorParentWindow parent;
             RawLv2 plugin(c.module);
             // X errors are tallied for as long as this object lives, covering every open below.
             const XErrorTally errors;
             constexpr int kOpens = 20;
             for (int i = 0; i < kOpens; ++i)
             {
                 // Each editor is cleaned up by its destructor at the end of its iteration, so the
                 // opens never overlap.
                 const Editor editor(c.module, plugin, parent.id());
                 if (editor.handle == nullptr)
                     return Finding{"the editor did not open"};
                 editor.idle();
             }
             std::fprintf(stderr, "%d X errors in %d opens: %s\n", errors.count(), kOpens,
                          errors.seen().c_str());
             return errors.count() == 0
                        ? Finding{}
                        : std::to_string(errors.count()) + " X protocol errors in " + std::to_string(kOpens) +
                              " opens (request/error: " + errors.seen() + ")";
         },
         nullptr, needsXvfb},
        {"AHostThatCannotBeAskedToResize",
         [](Lv2Context& c)
         {
             const EditorParentWindow parent;
             RawLv2 plugin(c.module);
             plugin.start();
             // No resize feature and a starting scale of 2.0; whether the later scale to 1.5 is
             // accepted is ignored, and only stillPlays decides.
             Editor editor(c.module, plugin, parent.id(), false, 2.0f);
             if (editor.handle == nullptr)
                 return Finding{"the editor did not open"};
             editor.scaleTo(plugin, 1.5f);
             return stillPlays(plugin);
         },
         nullptr, needsADisplay},
    };
}
