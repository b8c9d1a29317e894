#include "MemoryMargin.h"

#include <sys/mman.h>

namespace
{
// Writable and private, so that it counts where an allocation would: against
// the address-space limit and, under strict overcommit, the commit charge.
void* mapped(std::size_t bytes) noexcept
{
    void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return at == MAP_FAILED ? nullptr : at;
}
} // namespace

bool MemoryMargin::hold(std::size_t bytes) noexcept
{
    if (bytes == 0)
        return true;
    void* grown = size == 0 ? mapped(bytes) : ::mremap(start, size, size + bytes, MREMAP_MAYMOVE);
    if (grown == nullptr || grown == MAP_FAILED)
        return false;
    start = grown;
    size += bytes;
    return true;
}

bool MemoryMargin::roomFor(std::size_t bytes) noexcept
{
    void* probe = mapped(bytes);
    if (probe == nullptr)
        return false;
    ::munmap(probe, bytes);
    return true;
}

void MemoryMargin::release() noexcept
{
    if (size > 0)
        ::munmap(start, size);
    start = nullptr;
    size = 0;
}
