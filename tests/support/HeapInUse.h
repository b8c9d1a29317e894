#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>

#if defined(__SANITIZE_ADDRESS__)
#define LUMIVEX_HEAP_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMIVEX_HEAP_FROM_SANITIZER 1
#endif
#endif

#ifdef LUMIVEX_HEAP_FROM_SANITIZER
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

// The bytes the process holds allocated now, as its allocator counts them:
// a count, not a measure of time, so a busy machine does not change it.
inline std::size_t heapInUse()
{
#ifdef LUMIVEX_HEAP_FROM_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// What an editor's open and close may seem to leave behind: the chunks the
// allocator keeps in its threads' caches count as in use, and move by up to
// some hundred bytes an open (none with those caches off), where what an
// editor's window left (its colormap's records, the events of its going) came
// to more than three hundred.
inline constexpr std::size_t kBytesAnEditorOpenMayKeep = 200;

// The bytes the process keeps for each instance that makeAndCleanUp(n) makes
// and cleans up n times in turn, once a few have let the framework's and the
// allocator's own first needs settle. The smaller of two rounds: an instance
// that keeps memory keeps it in every round, where another thread's passing
// allocation (the framework's message thread) falls in one.
template <typename MakeAndCleanUp> std::size_t keptPerInstance(MakeAndCleanUp&& makeAndCleanUp)
{
    constexpr int kInstances = 400;
    makeAndCleanUp(20);
    auto least = std::numeric_limits<std::size_t>::max();
    for (int round = 0; round < 2; ++round)
    {
        const auto before = heapInUse();
        makeAndCleanUp(kInstances);
        const auto after = heapInUse();
        least = std::min<std::size_t>(least, after > before ? (after - before) / kInstances : 0);
    }
    return least;
}
