// The module's LV2 entry, in front of the framework wrapper's (compiled under
// the name below): every instance comes wrapped in the guard, and the
// extensions are the guard's, but for the one the framework's own Turtle
// writer asks for.

#include "GuardedInstance.h"
#include "Shield.h"

#include <lv2/state/state.h>

#include <cstring>

extern "C" const LV2_Descriptor* lumivex_framework_lv2_descriptor(std::uint32_t index);

const LV2_Descriptor* GuardedInstance::descriptor()
{
    using guard::shieldedCallback;
    static const LV2_Descriptor guarded{lumivex_framework_lv2_descriptor(0)->URI,
                                        shieldedCallback<&instantiate>,
                                        shieldedCallback<&connectPort>,
                                        shieldedCallback<&activate>,
                                        shieldedCallback<&run>,
                                        shieldedCallback<&deactivate>,
                                        shieldedCallback<&cleanup>,
                                        shieldedCallback<&extensionData>};
    return &guarded;
}

const void* GuardedInstance::extensionData(const char* uri)
{
    static const LV2_State_Interface state{guard::shieldedCallback<&save, LV2_STATE_ERR_UNKNOWN>,
                                           guard::shieldedCallback<&restore, LV2_STATE_ERR_UNKNOWN>};
    if (uri == nullptr)
        return nullptr;
    if (std::strcmp(uri, LV2_STATE__interface) == 0)
        return &state;
    if (std::strcmp(uri, FrameworkFormats::kTurtleRecallUri) == 0)
        return lumivex_framework_lv2_descriptor(0)->extension_data(uri);
    return nullptr;
}

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index)
{
    return index == 0
               ? guard::shielded<const LV2_Descriptor*>(nullptr, [] { return GuardedInstance::descriptor(); })
               : nullptr;
}
