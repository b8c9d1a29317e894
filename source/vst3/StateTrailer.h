#pragma once

#include <cstddef>

// The VST3 wrapper appends a trailer of its own to the processor's state: an
// 8-byte zero, a small binary value tree holding the bypass switch, its size
// as 8 bytes and the 15 bytes "JUCEPrivateData". When it reads a state back,
// it trusts that size field and that value tree.

// How many bytes of a state block the wrapper may be given: all of them when
// the block carries no trailer or a well-formed one; otherwise the block
// without its final marker (and any marker that cut bares), so the wrapper
// leaves the trailer alone and the processor's own block still restores.
std::size_t safeStateLength(const char* data, std::size_t size);
