#pragma once

#include <cstddef>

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
