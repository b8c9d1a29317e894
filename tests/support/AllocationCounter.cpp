/*
 * Replaces the global operator new and delete with malloc and free. Each new counts toward one
 * process-wide atomic total while its thread has a CountingAllocations alive. The per-thread depth
 * lets these scopes nest, and total() reads the sum.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Per thread: the framework's timer and message threads allocate as they
// please while the audio thread processes.
thread_local int counting = 0;
std::atomic<long> allocations{0};

void* countedAllocation(std::size_t size)
{
    if (counting > 0)
        allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request still asks malloc for one byte, so the result is a real pointer that can
    // be told apart from others.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

CountingAllocations::CountingAllocations()
{
    ++counting;
}

CountingAllocations::~CountingAllocations()
{
    --counting;
}

long CountingAllocations::total()
{
    return allocations.load();
}

void* operator new(std::size_t size)
{
    return countedAllocation(size);
}
void* operator new[](std::size_t size)
{
    return countedAllocation(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
