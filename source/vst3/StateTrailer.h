#pragma once

#include <cstddef>

// How many bytes of a state block the wrapper may be given, its trailer being
// the one FrameworkFormats.h describes: all of them when the block carries no
// trailer or a well-formed one; otherwise the block without its final marker
// (and any marker that cut bares), so the wrapper leaves the trailer alone
// and the processor's own block still restores.
std::size_t safeStateLength(const char* data, std::size_t size);
