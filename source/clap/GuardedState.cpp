#include "GuardedPlugin.h"
#include "StateCheck.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

// The state travels through the guard's own memory: a host's stream is read
// to its end or to the most a state could be, and written until all of it is
// taken, with every answer checked; the framework sees only whole blocks, and
// a load reports success only for a block the parameters take.
namespace
{
// Far beyond a real state (some hundred bytes); a stream longer than this
// never ends as far as the plug-in is concerned.
constexpr size_t kLargestState = 1 << 20;
constexpr int kStubbornWrites = 64;

struct Bytes
{
    std::vector<char> data;
    size_t readAt = 0;
};

int64_t writeToBytes(const clap_ostream* stream, const void* buffer, uint64_t size)
{
    auto* bytes = static_cast<Bytes*>(stream->ctx);
    if (size > kLargestState - std::min(kLargestState, bytes->data.size()))
        return -1;
    const auto* begin = static_cast<const char*>(buffer);
    bytes->data.insert(bytes->data.end(), begin, begin + size);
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

GuardedPlugin* mainThreadPlugin(const clap_plugin* plugin)
{
    auto* self = GuardedPlugin::of(plugin);
    return self != nullptr && self->mainThreadCall(GuardedPlugin::Stage::initialised) ? self : nullptr;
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
    size_t written = 0;
    // A stream that keeps taking nothing has failed.
    for (int idle = 0; written < state.data.size() && idle < kStubbornWrites;)
    {
        const int64_t took = stream->write(stream, state.data.data() + written, state.data.size() - written);
        if (took < 0 || static_cast<uint64_t>(took) > state.data.size() - written)
            return false;
        idle = took == 0 ? idle + 1 : 0;
        written += static_cast<size_t>(took);
    }
    return written == state.data.size();
}

bool load(const clap_plugin* plugin, const clap_istream* stream)
{
    auto* self = mainThreadPlugin(plugin);
    if (self == nullptr || stream == nullptr || stream->read == nullptr)
        return false;
    Bytes state;
    std::vector<char> chunk(4096);
    for (;;)
    {
        const int64_t got = stream->read(stream, chunk.data(), chunk.size());
        if (got == 0)
            break;
        if (got < 0 || static_cast<uint64_t>(got) > chunk.size() ||
            state.data.size() + static_cast<size_t>(got) > kLargestState)
            return false;
        state.data.insert(state.data.end(), chunk.begin(), chunk.begin() + got);
    }
    if (state.data.size() > INT_MAX ||
        !holdsRestorableState(state.data.data(), static_cast<int>(state.data.size())))
        return false;
    const clap_istream own{&state, &readFromBytes};
    return self->framework<clap_plugin_state>(CLAP_EXT_STATE)->load(self->inner, &own);
}
} // namespace

const clap_plugin_state kGuardedState{&save, &load};
