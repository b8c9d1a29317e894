// The module's LV2 editor entry, in front of the framework wrapper's: the
// wrapper's editor takes the plug-in instance a host hands it as its own, so
// the guarded instance a host holds is handed on as the wrapper's behind it;
// a host's features and options are read within bounds, empty entries left
// out; scales the editor cannot be drawn at are refused, as in every format.

#include "GuardedEditor.h"

#include "GuardedInstance.h"
#include "Limits.h"
#include "OpenEditors.h"
#include "Shield.h"

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>
#include <vector>

// The framework wrapper's editor descriptor, which every call here forwards to after its checks.
extern "C" const LV2UI_Descriptor* lumivex_framework_lv2ui_descriptor(std::uint32_t index);

namespace
{
// A host's feature or option list without its end is read no further.
constexpr std::size_t kMostListed = 64;

// Index 0 is the only wrapper editor this module hands on.
const LV2UI_Descriptor& frameworkEditor()
{
    return *lumivex_framework_lv2ui_descriptor(0);
}

// True for any option other than the scale factor, so only a scale is ever filtered. A scale must
// be a non-null float of the mapped float type within the editor's limits, so 0.25 or NaN is
// refused.
bool drawableScale(const LV2_Options_Option& option, const OpenEditors::ScaleKeys& keys)
{
    if (option.key != keys.scaleFactor)
        return true;
    if (option.type != keys.floatType || option.size != sizeof(float) || option.value == nullptr)
        return false;
    const float scale = *static_cast<const float*>(option.value);
    return std::isfinite(scale) && scale >= guard::kSmallestEditorScale &&
           scale <= guard::kLargestEditorScale;
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features)
{
    // A host that gives no write function, widget slot or feature list gets no editor.
    if (write == nullptr || widget == nullptr || features == nullptr)
        return nullptr;
    std::vector<LV2_Feature> handedOn;
    LV2_Handle instance = nullptr;
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* hostOptions = nullptr;
    // At most kMostListed features are read, even if the host's list has no null end. Entries
    // without a URI are skipped rather than handed on.
    for (std::size_t i = 0; i < kMostListed && features[i] != nullptr; ++i)
    {
        if (features[i]->URI == nullptr)
            continue;
        LV2_Feature feature = *features[i];
        // Instance access is rewritten to the wrapper's instance behind the guarded one. That
        // instance is also remembered, to tie the editor to it.
        if (std::strcmp(feature.URI, LV2_INSTANCE_ACCESS_URI) == 0)
            feature.data = instance = GuardedInstance::frameworkHandleOf(feature.data);
        else if (std::strcmp(feature.URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*>(feature.data);
        else if (std::strcmp(feature.URI, LV2_OPTIONS__options) == 0)
        {
            // The host's options are held back here and handed on below, filtered, as a new
            // options feature.
            hostOptions = static_cast<const LV2_Options_Option*>(feature.data);
            continue;
        }
        handedOn.push_back(feature);
    }
    // Without the instance or a usable URID map no editor is made, since the scale keys need the
    // map.
    if (instance == nullptr || map == nullptr || map->map == nullptr)
        return nullptr;
    // These are the URIDs a scale option is recognised by. They are kept with the editor so
    // setOptions can check later changes.
    const OpenEditors::ScaleKeys keys{map->map(map->handle, LV2_UI__scaleFactor),
                                      map->map(map->handle, LV2_ATOM__Float)};
    // The host's options, but a scale the editor cannot be drawn at.
    std::vector<LV2_Options_Option> options;
    // Read up to the zero key and null value that end an options list, or up to kMostListed
    // entries. Refused scales are dropped and the rest keep their order.
    for (std::size_t i = 0; hostOptions != nullptr && i < kMostListed &&
                            !(hostOptions[i].key == 0 && hostOptions[i].value == nullptr);
         ++i)
        if (drawableScale(hostOptions[i], keys))
            options.push_back(hostOptions[i]);
    // A fresh terminator, so a list cut at kMostListed still ends.
    options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    // Points into options, which is not resized after this, so the pointer stays valid through
    // instantiate.
    handedOn.push_back({LV2_OPTIONS__options, options.data()});

    // Built only after handedOn stops growing, because pointers into a vector are invalidated when
    // it reallocates. A null ends the list.
    std::vector<const LV2_Feature*> list;
    for (const auto& feature : handedOn)
        list.push_back(&feature);
    list.push_back(nullptr);
    auto* editor = frameworkEditor().instantiate(&frameworkEditor(), pluginUri, bundlePath, write, controller,
                                                 widget, list.data());
    // Recorded with its instance and scale keys, so cleanup, the option calls and closeEditorsOf
    // can tell whether it is still open.
    if (editor != nullptr)
        OpenEditors::opened(editor, instance, keys);
    return editor;
}

// An editor the host closes after its instance closed it is gone already.
void cleanup(LV2UI_Handle editor)
{
    // Only an editor still recorded reaches the wrapper's cleanup, so no editor is cleaned up
    // twice.
    if (OpenEditors::forget(editor))
        frameworkEditor().cleanup(editor);
}

void portEvent(LV2UI_Handle editor, std::uint32_t port, std::uint32_t size, std::uint32_t format,
               const void* buffer)
{
    // Events with no buffer, or for an editor already closed, are dropped.
    if (buffer != nullptr && OpenEditors::isOpen(editor))
        frameworkEditor().port_event(editor, port, size, format, buffer);
}

// The wrapper editor's options interface, or null if it has none.
const LV2_Options_Interface* frameworkOptions()
{
    return static_cast<const LV2_Options_Interface*>(
        frameworkEditor().extension_data(LV2_OPTIONS__interface));
}

std::uint32_t getOptions(LV2_Handle editor, LV2_Options_Option* options)
{
    // A closed or unknown editor, or no list, answers the generic error without reaching the
    // wrapper.
    if (options == nullptr || !OpenEditors::isOpen(editor))
        return LV2_OPTIONS_ERR_UNKNOWN;
    return frameworkOptions()->get(editor, options);
}

std::uint32_t setOptions(LV2_Handle editor, const LV2_Options_Option* options)
{
    // The scale keys come from the record that opened made, so an editor not opened here is
    // refused.
    OpenEditors::ScaleKeys keys;
    if (options == nullptr || !OpenEditors::scaleKeysOf(editor, keys))
        return LV2_OPTIONS_ERR_UNKNOWN;
    std::size_t count = 0;
    // Every option is checked before any is handed on. One undrawable scale refuses the whole list
    // with LV2_OPTIONS_ERR_BAD_VALUE.
    for (; count < kMostListed && !(options[count].key == 0 && options[count].value == nullptr); ++count)
        if (!drawableScale(options[count], keys))
            return LV2_OPTIONS_ERR_BAD_VALUE;
    // A list whose end was not found within kMostListed entries is not handed on.
    if (count == kMostListed)
        return LV2_OPTIONS_ERR_UNKNOWN;
    return frameworkOptions()->set(editor, options);
}

const void* extensionData(const char* uri)
{
    using guard::shieldedCallback;
    // Built once. Each entry answers LV2_OPTIONS_ERR_UNKNOWN if anything is thrown inside it.
    static const LV2_Options_Interface options{shieldedCallback<&getOptions, LV2_OPTIONS_ERR_UNKNOWN>,
                                               shieldedCallback<&setOptions, LV2_OPTIONS_ERR_UNKNOWN>};
    if (uri == nullptr)
        return nullptr;
    if (std::strcmp(uri, LV2_OPTIONS__interface) == 0)
        return frameworkOptions() != nullptr ? &options : nullptr;
    return frameworkEditor().extension_data(uri);
}
} // namespace

void closeEditorsOf(LV2_Handle frameworkInstance)
{
    // The wrapper cleans up each editor recorded on that instance, so none outlives what it shows.
    OpenEditors::closeAllOn(frameworkInstance, [](void* editor) { frameworkEditor().cleanup(editor); });
}

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index)
{
    using guard::shieldedCallback;
    // It carries the wrapper's URI, so a host sees a single editor. Each callback answers null, or
    // nothing, when anything is thrown inside.
    static const LV2UI_Descriptor guarded{frameworkEditor().URI, shieldedCallback<&instantiate>,
                                          shieldedCallback<&cleanup>, shieldedCallback<&portEvent>,
                                          shieldedCallback<&extensionData>};
    // Only index 0 exists, matching the single wrapper descriptor used.
    return index == 0 ? &guarded : nullptr;
}
