#pragma once

#include <cstdio>
#include <cstdlib>

// Stops the fuzzer, with what failed, when an invariant does not hold: the
// input is then kept as one that found a fault.
inline void require(bool holds, const char* what)
{
    if (!holds)
    {
        std::fprintf(stderr, "fault: %s\n", what);
        std::abort();
    }
}
