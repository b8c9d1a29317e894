// The editor: calls out of order, scales, a host that cannot resize it, an instance destroyed with it open.

#include "HostileClapHost.h"

std::vector<ClapRow> editorRows()
{
    return {
        {"EditorCallsOutOfOrder",
         [](const ClapModule& module, ClapHostApp& app)
         {
             ClapInstance plugin(module, app);
             const auto* gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
             const clap_window none{CLAP_WINDOW_API_X11, {nullptr}};
             uint32_t width = 0, height = 0;
             Finding finding =
                 claimed(gui->show(plugin.plugin), "show before create") +
                 claimed(gui->get_size(plugin.plugin, &width, &height), "get_size before create") +
                 claimed(gui->set_parent(plugin.plugin, &none), "set_parent before create") +
                 claimed(gui->set_scale(plugin.plugin, 2.0), "set_scale before create") +
                 claimed(gui->create(plugin.plugin, nullptr, false), "create(null api)") +
                 claimed(gui->create(plugin.plugin, "cocoa-on-linux", false), "create(unknown api)") +
                 claimed(gui->create(plugin.plugin, CLAP_WINDOW_API_X11, true), "create(floating)");
             gui->destroy(plugin.plugin);
             if (!gui->create(plugin.plugin, CLAP_WINDOW_API_X11, false))
                 return finding + "create failed";
             finding += claimed(gui->create(plugin.plugin, CLAP_WINDOW_API_X11, false), "a second create") +
                        claimed(gui->show(plugin.plugin), "show without a parent") +
                        claimed(gui->set_parent(plugin.plugin, &none), "set_parent(no window)") +
                        claimed(gui->set_parent(plugin.plugin, nullptr), "set_parent(null)") +
                        claimed(gui->set_scale(plugin.plugin, kNaN), "set_scale(NaN)") +
                        claimed(gui->set_size(plugin.plugin, 0, UINT32_MAX), "set_size(0, huge)");
             gui->destroy(plugin.plugin);
             gui->destroy(plugin.plugin);
             return finding + claimed(gui->show(plugin.plugin), "show after destroy");
         }},
        {"DestroyedWithItsEditorOpen",
         [](const ClapModule& module, ClapHostApp& app)
         {
             const EditorParentWindow editorParent;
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
             for (double scale : {1e-9, 0.01, 0.4, 1e6})
                 finding +=
                     claimed(gui->set_scale(plugin.plugin, scale),
                             "set_scale(" + std::to_string(scale) + "), where the editor cannot be drawn");
             for (double scale : {1.25, 1.5, 2.0, 1.75, 0.5, 1.0, 3.0, 1.0})
             {
                 uint32_t width = 0, height = 0;
                 if (!gui->set_scale(plugin.plugin, scale) || !gui->get_size(plugin.plugin, &width, &height))
                     return finding + "set_scale(" + std::to_string(scale) + ") or get_size failed";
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
        {"AHostThatCannotBeAskedToResize",
         [](const ClapModule& module, ClapHostApp& app)
         {
             // The framework asks a host to resize through its gui extension, unchecked.
             app.offersGui = false;
             ClapInstance plugin(module, app);
             plugin.start(256);
             const auto* gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
             if (gui != nullptr && gui->create(plugin.plugin, CLAP_WINDOW_API_X11, false))
             {
                 gui->set_scale(plugin.plugin, 2.0);
                 return Finding{"opened an editor for a host that cannot be asked to resize it"};
             }
             return stillPlays(plugin);
         }},
    };
}
