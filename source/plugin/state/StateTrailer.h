#pragma once

#include <cstddef>
#include <optional>
#include <string>

// A saved state as every format keeps it: the processor's block, then the
// trailer that the framework's VST3 wrapper appends (an 8-byte zero, a small
// binary value tree named by the marker below and holding the host's bypass
// switch, the tree's size as 8 bytes, the marker's 15 bytes). The CLAP writes
// and reads the same trailer, so that a state moves between the two with its
// bypass. Plain C++: the formats' guards use it without the framework.

inline constexpr char kStateTrailerMarker[] = "JUCEPrivateData";

// How many bytes of a state the wrapper may be given: all of them when the
// state carries no trailer or a well-formed one; otherwise the state without
// its final marker (and any marker that cut bares), so the wrapper leaves the
// trailer alone and the processor's own block still restores.
std::size_t safeStateLength(const char* data, std::size_t size);

// A state taken apart: the length of the processor's block, and the bypass
// switch its well-formed trailer holds (nothing without one, or for a
// trailer that does not name it).
struct TrailedState
{
    std::size_t blockLength;
    std::optional<bool> bypassed;
};
TrailedState splitState(const char* data, std::size_t size);

// The trailer the wrapper writes, holding `bypassed`.
std::string trailerHolding(bool bypassed);
