#pragma once

#include "ComSupport.h"
#include "StateTrailer.h"
#include "Vst3MemoryStream.h"

#include <string>

// The host's state streams, read and written only through the guard core's
// one policy: read whole from the start or refused, written whole or failed.

// Every byte of the stream from its start. False when the seek or a read
// fails, or when the stream holds more than any state (one that never ends).
bool readWholeState(Steinberg::IBStream& stream, std::string& bytes);

// All of the bytes into the host's stream, a write that takes part of them
// followed by one for the rest. False when a write fails or takes nothing.
bool writeWholeState(Steinberg::IBStream& stream, const std::string& bytes);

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

// Every state handler's save: save() writes into the guard's memory, which
// then goes to the host's stream whole, shielded; a save the host did not
// take whole fails, whatever the framework answered.
template <typename Save> Steinberg::tresult saveWholeState(Steinberg::IBStream* host, Save&& save) noexcept
{
    if (host == nullptr)
        return Steinberg::kInvalidArgument;
    return shielded(
        [&]() -> Steinberg::tresult
        {
            Vst3MemoryStream own;
            const auto result = save(&own);
            if (result != Steinberg::kResultOk)
                return result;
            return writeWholeState(*host, own.data) ? Steinberg::kResultOk : Steinberg::kResultFalse;
        });
}
