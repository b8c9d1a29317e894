#include "GuardedPlugin.h"
#include "Shield.h"
#include "StateBytes.h"
#include "StateCheck.h"
#include "StateTrailer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

// The state travels through the guard's own memory: a host's stream is read
// whole or refused, and written whole or the save fails; the framework sees
// only the processor's block. The host's bypass travels in the trailer the
// VST3 keeps it in, so a state moves between the two formats with it, and a
// load reports success only for a block the parameters take.
namespace
{
struct Bytes
{
    std::string data;
    size_t readAt = 0;
};

int64_t writeToBytes(const clap_ostream* stream, const void* buffer, uint64_t size)
{
    auto* bytes = static_cast<Bytes*>(stream->ctx);
    if (size > guard::kMostStateBytes - std::min(guard::kMostStateBytes, bytes->data.size()))
        return -1;
    bytes->data.append(static_cast<const char*>(buffer), size);
    return static_cast<int64_t>(size);
}

int64_t readFromBytes(const clap_istream* stream, void* buffer, uint64_t size)
{
    auto* bytes = static_cast<Bytes*>(stream->ctx);
    const size_t count = std::min<uint64_t>(size, bytes->data.size() - bytes->readAt);
    std::memcpy(buffer, bytes->data.data() + bytes->readAt, count);
    bytes->readAt += count;
    return static_cast<int64_t>(count);
}

int64_t hostWrite(void* context, const char* data, size_t size)
{
    const auto* stream = static_cast<const clap_ostream*>(context);
    return stream->write(stream, data, size);
}

int64_t hostRead(void* context, char* buffer, size_t size)
{
    const auto* stream = static_cast<const clap_istream*>(context);
    return stream->read(stream, buffer, size);
}

bool save(const clap_plugin* plugin, const clap_ostream* stream)
{
    auto* self = mainThreadPlugin(plugin);
    if (self == nullptr || stream == nullptr || stream->write == nullptr)
        return false;
    Bytes state;
    const clap_ostream own{&state, &writeToBytes};
    if (!self->framework<clap_plugin_state>(CLAP_EXT_STATE)->save(self->inner, &own) || state.data.empty())
        return false;
    state.data += trailerHolding(self->live->bypassed.load());
    return guard::writeWhole(&hostWrite, const_cast<clap_ostream*>(stream), state.data);
}

bool load(const clap_plugin* plugin, const clap_istream* stream)
{
    auto* self = mainThreadPlugin(plugin);
    if (self == nullptr || stream == nullptr || stream->read == nullptr)
        return false;
    Bytes state;
    if (!guard::readWhole(&hostRead, const_cast<clap_istream*>(stream), state.data))
        return false;
    const auto split = splitState(state.data.data(), state.data.size());
    state.data.resize(split.blockLength);
    if (state.data.size() > INT_MAX ||
        !holdsRestorableState(state.data.data(), static_cast<int>(state.data.size())))
        return false;
    // The state's values replace any the automation held for the framework.
    self->live->held.forget();
    const clap_istream own{&state, &readFromBytes};
    if (!self->framework<clap_plugin_state>(CLAP_EXT_STATE)->load(self->inner, &own))
        return false;
    // A state that says nothing of the switch was saved without it.
    self->live->bypassed = split.bypassed.value_or(false);
    return true;
}
} // namespace

const clap_plugin_state kGuardedState{guard::shieldedCallback<&save>, guard::shieldedCallback<&load>};
