#pragma once

#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

// The editors open on each instance: the wrapper's editor shows the
// instance it was given, so an instance a host cleans up first closes its
// editors, and a later call for one of them finds it gone and does nothing.
namespace OpenEditors
{
// What an editor's scale is set through: the host's URIDs of ui:scaleFactor
// and atom:Float, as it mapped them for that editor.
struct ScaleKeys
{
    LV2_URID scaleFactor = 0, floatType = 0;
};

void opened(void* editor, LV2_Handle instance, ScaleKeys keys);
// The editor's scale keys, if it is open.
bool scaleKeysOf(void* editor, ScaleKeys& keys);
// Whether the editor is still open; if so, it is forgotten, for its closing.
bool forget(void* editor);
bool isOpen(void* editor);
// Closes every editor open on the instance, with `close`.
void closeAllOn(LV2_Handle instance, void (*close)(void* editor));
} // namespace OpenEditors
