/*
 * Keeps two flags on the shared live state: `guiCreated`, set by `create`, and `guiParented`, set
 * by `setParent`. `closeGuardedGui` destroys the framework's editor if one exists and clears both
 * flags. Every call other than `isApiSupported`, `getPreferredApi` and `create` goes through
 * `withEditor`, which refuses it until an editor exists. `show` and `hide` also need a parent.
 * Sizes are bounded per side and the scale is kept within the guard's limits before anything
 * reaches the framework.
 */
#include "GuardedPlugin.h"
#include "Limits.h"
#include "Shield.h"

#include <cmath>

// The editor's calls in the order the gui extension allows them: create
// first, a parent before show, nothing after destroy; an editor still open
// when the host destroys the plug-in is closed first.
namespace
{
// The upper bound in pixels on each side of a size passed to the framework; a request of 20000 by
// 600, for example, is refused.
constexpr uint32_t kLargestSide = 16384;

// The plug-in with its editor created, and the framework's extension.
const clap_plugin_gui* withEditor(const clap_plugin* plugin, GuardedPlugin*& self)
{
    // `self` is written even when the result is null, so callers test only the returned extension.
    // Whenever that extension is non-null, `self` is non-null too.
    self = mainThreadPlugin(plugin);
    return self != nullptr && self->live->guiCreated ? self->framework<clap_plugin_gui>(CLAP_EXT_GUI)
                                                     : nullptr;
}

bool isApiSupported(const clap_plugin* plugin, const char* api, bool floating)
{
    auto* self = mainThreadPlugin(plugin);
    // A null api string is refused here before the framework sees it.
    return self != nullptr && api != nullptr &&
           self->framework<clap_plugin_gui>(CLAP_EXT_GUI)->is_api_supported(self->inner, api, floating);
}

bool getPreferredApi(const clap_plugin* plugin, const char** api, bool* floating)
{
    auto* self = mainThreadPlugin(plugin);
    if (self == nullptr || api == nullptr || floating == nullptr)
        return false;
    *api = CLAP_WINDOW_API_X11;
    *floating = false;
    return true;
}

bool create(const clap_plugin* plugin, const char* api, bool floating)
{
    auto* self = mainThreadPlugin(plugin);
    // Refused when the host lacks any of the five gui callbacks `init` checks, or when an editor
    // already exists, so a second `create` never makes a second editor. The api is tested through
    // `isApiSupported` first.
    if (self == nullptr || !self->hostHasGui || self->live->guiCreated ||
        !isApiSupported(plugin, api, floating) ||
        !self->framework<clap_plugin_gui>(CLAP_EXT_GUI)->create(self->inner, api, floating))
        return false;
    // The flag is set only after the framework's `create` succeeded, so a failed `create` can be
    // tried again.
    self->live->guiCreated = true;
    return true;
}

void destroy(const clap_plugin* plugin)
{
    // Going through `closeGuardedGui` also clears the parent flag, so a later `create` starts with
    // no parent.
    if (auto* self = mainThreadPlugin(plugin); self != nullptr)
        closeGuardedGui(*self);
}

bool setScale(const clap_plugin* plugin, double scale)
{
    GuardedPlugin* self = nullptr;
    const auto* gui = withEditor(plugin, self);
    // NaN and infinities fail `isfinite`, so only a finite scale within the guard's bounds is
    // passed on.
    return gui != nullptr && std::isfinite(scale) && scale >= guard::kSmallestEditorScale &&
           scale <= guard::kLargestEditorScale && gui->set_scale(self->inner, scale);
}

bool getSize(const clap_plugin* plugin, uint32_t* width, uint32_t* height)
{
    GuardedPlugin* self = nullptr;
    const auto* gui = withEditor(plugin, self);
    return gui != nullptr && width != nullptr && height != nullptr &&
           gui->get_size(self->inner, width, height);
}

bool canResize(const clap_plugin* plugin)
{
    GuardedPlugin* self = nullptr;
    const auto* gui = withEditor(plugin, self);
    return gui != nullptr && gui->can_resize(self->inner);
}

bool getResizeHints(const clap_plugin* plugin, clap_gui_resize_hints* hints)
{
    GuardedPlugin* self = nullptr;
    const auto* gui = withEditor(plugin, self);
    return gui != nullptr && hints != nullptr && gui->get_resize_hints(self->inner, hints);
}

bool adjustSize(const clap_plugin* plugin, uint32_t* width, uint32_t* height)
{
    GuardedPlugin* self = nullptr;
    const auto* gui = withEditor(plugin, self);
    // The host's proposal is bounded before the framework adjusts it in place through the same
    // pointers.
    return gui != nullptr && width != nullptr && height != nullptr && *width <= kLargestSide &&
           *height <= kLargestSide && gui->adjust_size(self->inner, width, height);
}

bool setSize(const clap_plugin* plugin, uint32_t width, uint32_t height)
{
    GuardedPlugin* self = nullptr;
    const auto* gui = withEditor(plugin, self);
    // A zero side is refused as well as an oversized one, so the framework is only asked for sizes
    // from 1 to `kLargestSide`.
    return gui != nullptr && width > 0 && height > 0 && width <= kLargestSide && height <= kLargestSide &&
           gui->set_size(self->inner, width, height);
}

bool setParent(const clap_plugin* plugin, const clap_window* window)
{
    GuardedPlugin* self = nullptr;
    const auto* gui = withEditor(plugin, self);
    // A zero X11 handle is refused, and so is a second parenting. Because the flag takes the
    // framework's result, a failed `set_parent` can be retried.
    if (gui == nullptr || window == nullptr || window->x11 == 0 || self->live->guiParented)
        return false;
    self->live->guiParented = gui->set_parent(self->inner, window);
    return self->live->guiParented;
}

// The editor is embedded only; a floating window has no transient owner.
bool setTransient(const clap_plugin*, const clap_window*)
{
    return false;
}

void suggestTitle(const clap_plugin* plugin, const char* title)
{
    GuardedPlugin* self = nullptr;
    if (const auto* gui = withEditor(plugin, self); gui != nullptr && title != nullptr)
        gui->suggest_title(self->inner, title);
}

bool show(const clap_plugin* plugin)
{
    GuardedPlugin* self = nullptr;
    const auto* gui = withEditor(plugin, self);
    // Without a successful `setParent`, `show` and `hide` answer false without calling the
    // framework.
    return gui != nullptr && self->live->guiParented && gui->show(self->inner);
}

bool hide(const clap_plugin* plugin)
{
    GuardedPlugin* self = nullptr;
    const auto* gui = withEditor(plugin, self);
    return gui != nullptr && self->live->guiParented && gui->hide(self->inner);
}
} // namespace

void closeGuardedGui(GuardedPlugin& plugin)
{
    // The framework's `destroy` runs only for an editor it created. Both flags are cleared either
    // way, leaving the plug-in as if `create` had never been called.
    if (plugin.live->guiCreated)
        plugin.framework<clap_plugin_gui>(CLAP_EXT_GUI)->destroy(plugin.inner);
    plugin.live->guiCreated = false;
    plugin.live->guiParented = false;
}

using guard::shieldedCallback;
// The callbacks are listed in the field order of `clap_plugin_gui`.
const clap_plugin_gui kGuardedGui{shieldedCallback<&isApiSupported>,
                                  shieldedCallback<&getPreferredApi>,
                                  shieldedCallback<&create>,
                                  shieldedCallback<&destroy>,
                                  shieldedCallback<&setScale>,
                                  shieldedCallback<&getSize>,
                                  shieldedCallback<&canResize>,
                                  shieldedCallback<&getResizeHints>,
                                  shieldedCallback<&adjustSize>,
                                  shieldedCallback<&setSize>,
                                  shieldedCallback<&setParent>,
                                  shieldedCallback<&setTransient>,
                                  shieldedCallback<&suggestTitle>,
                                  shieldedCallback<&show>,
                                  shieldedCallback<&hide>};
