#include "GuardedInstance.h"

#include "StateCheck.h"

#include <climits>
#include <string>
#include <vector>

// The state through the guard: a save is the wrapper's, stored by the host
// value by value, and fails when the host did not take one; a restore reads
// the host's values strictly and hands the wrapper only a state block the
// parameters take, so that it never reads a length it would allocate
// gigabytes for, and the host hears of every state that restored nothing.
namespace
{
struct Stored
{
    std::uint32_t key, type, flags;
    std::string value;
};

// What the wrapper stores, kept by the guard until it reaches the host.
LV2_State_Status keep(LV2_State_Handle handle, std::uint32_t key, const void* value, std::size_t size,
                      std::uint32_t type, std::uint32_t flags)
{
    if (value == nullptr)
        return LV2_STATE_ERR_UNKNOWN;
    static_cast<std::vector<Stored>*>(handle)->push_back(
        {key, type, flags, std::string(static_cast<const char*>(value), size)});
    return LV2_STATE_SUCCESS;
}

// One value the guard has checked, handed to the wrapper as the host would.
struct Checked
{
    std::uint32_t key, type;
    std::string value;
};

const void* handOver(LV2_State_Handle handle, std::uint32_t key, std::size_t* size, std::uint32_t* type,
                     std::uint32_t* flags)
{
    const auto* checked = static_cast<const Checked*>(handle);
    if (key != checked->key)
        return nullptr;
    if (size != nullptr)
        *size = checked->value.size();
    if (type != nullptr)
        *type = checked->type;
    if (flags != nullptr)
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return checked->value.data();
}
} // namespace

LV2_State_Status GuardedInstance::save(LV2_Handle handle, LV2_State_Store_Function store,
                                       LV2_State_Handle state, std::uint32_t flags, const LV2_Feature* const*)
{
    auto* self = of(handle);
    if (self == nullptr || store == nullptr || !self->stages.allows(guard::Call::mainThread, self->caller()))
        return LV2_STATE_ERR_UNKNOWN;
    const auto* frameworkState =
        static_cast<const LV2_State_Interface*>(self->framework.extension_data(LV2_STATE__interface));
    std::vector<Stored> kept;
    const auto saved = frameworkState->save(self->inner, &keep, &kept, flags, nullptr);
    if (saved != LV2_STATE_SUCCESS || kept.empty())
        return saved != LV2_STATE_SUCCESS ? saved : LV2_STATE_ERR_UNKNOWN;
    for (const auto& value : kept)
        if (const auto status =
                store(state, value.key, value.value.data(), value.value.size(), value.type, value.flags);
            status != LV2_STATE_SUCCESS)
            return status;
    return LV2_STATE_SUCCESS;
}

LV2_State_Status GuardedInstance::restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                                          LV2_State_Handle state, std::uint32_t flags,
                                          const LV2_Feature* const*)
{
    auto* self = of(handle);
    if (self == nullptr || retrieve == nullptr ||
        !self->stages.allows(guard::Call::mainThread, self->caller()))
        return LV2_STATE_ERR_UNKNOWN;
    std::size_t size = 0;
    std::uint32_t type = 0, valueFlags = 0;
    // A program's index: this plug-in has one program, the 0th, and keeps no
    // other state in it.
    if (const void* program = retrieve(state, self->urids.programKey, &size, &type, &valueFlags))
    {
        if (type != self->urids.intType || size != sizeof(std::int32_t))
            return LV2_STATE_ERR_BAD_TYPE;
        return *static_cast<const std::int32_t*>(program) == 0 ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN;
    }
    const void* text = retrieve(state, self->urids.stateKey, &size, &type, &valueFlags);
    if (text == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;
    if (type != self->urids.stringType)
        return LV2_STATE_ERR_BAD_TYPE;
    const auto block = FrameworkFormats::stateBlockOf(static_cast<const char*>(text), size);
    if (!block || block->size() > INT_MAX ||
        !holdsRestorableState(block->data(), static_cast<int>(block->size())))
        return LV2_STATE_ERR_UNKNOWN;
    const auto* frameworkState =
        static_cast<const LV2_State_Interface*>(self->framework.extension_data(LV2_STATE__interface));
    Checked checked{self->urids.stateKey, self->urids.stringType, FrameworkFormats::stateTextOf(*block)};
    checked.value.push_back('\0');
    // The state's values replace any the automation held for the wrapper.
    self->held.forget();
    return frameworkState->restore(self->inner, &handOver, &checked, flags, nullptr);
}
