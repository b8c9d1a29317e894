#pragma once

#include "ComSupport.h"
#include "StateTrailer.h"
#include "Vst3MemoryStream.h"

#include <string>

// The host's state streams, read and written only in ways that can be checked.

// The largest state read from a host: a state of this plug-in is a few hundred bytes.
inline constexpr std::size_t kMostStateBytes = 1u << 20;

// Every byte of the stream from its start, up to kMostStateBytes. False when
// a read or the seek fails, or when the stream holds more (one that never ends).
bool readWholeState(Steinberg::IBStream& stream, std::string& bytes);

// How much of a host's state the framework may read: all of it, or as much as
// the check of the framework's trailer lets through (StateTrailer.h).
enum class TrailerCheck
{
    none,
    checked
};

// Every state handler's restore: the host's state, read whole, handed to
// restore() as a memory stream of the part the framework may read, shielded.
// A stream that cannot be read whole restores nothing and says so.
template <typename Restore>
Steinberg::tresult restoreWholeState(Steinberg::IBStream* host, TrailerCheck check,
                                     Restore&& restore) noexcept
{
    if (host == nullptr)
        return Steinberg::kInvalidArgument;
    return shielded(
        [&]() -> Steinberg::tresult
        {
            Vst3MemoryStream whole;
            if (!readWholeState(*host, whole.data))
                return Steinberg::kResultFalse;
            if (check == TrailerCheck::checked)
                whole.data.resize(safeStateLength(whole.data.data(), whole.data.size()));
            return restore(whole);
        });
}

// The host's stream as the framework writes a state into it, noting any
// write that the host did not take whole.
class WatchedWrites final : public StreamForOneCall
{
public:
    explicit WatchedWrites(Steinberg::IBStream& hostStream) : host(hostStream) {}

    bool tookEverything() const { return !shortWrite; }

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) override
    {
        return host.read(buffer, numBytes, numBytesRead);
    }
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode,
                                       Steinberg::int64* result) override
    {
        return host.seek(pos, mode, result);
    }
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override { return host.tell(pos); }

private:
    Steinberg::IBStream& host;
    bool shortWrite = false;
};

// Every state handler's save: save() writes into the host's stream through a
// watch, shielded; a save the host did not take whole fails, whatever the
// framework answered.
template <typename Save> Steinberg::tresult saveWatched(Steinberg::IBStream* host, Save&& save) noexcept
{
    if (host == nullptr)
        return Steinberg::kInvalidArgument;
    return shielded(
        [&]
        {
            WatchedWrites watched(*host);
            const auto result = save(&watched);
            return result == Steinberg::kResultOk && !watched.tookEverything() ? Steinberg::kResultFalse
                                                                               : result;
        });
}
