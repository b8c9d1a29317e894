#pragma once

#include <cstddef>

// Address space held back, untouched (it costs no memory, only room under
// the process's limits), while a run makes as many renderers and threads as
// fit, and let go before the first file is rendered. libsndfile and the
// framework do not all survive an allocation that fails (a few write through
// the null pointer they were given), so a render must never be the one that
// finds memory gone: what the making takes runs out first, and the renders
// then find the room held for them.
class MemoryMargin
{
public:
    MemoryMargin() = default;
    ~MemoryMargin() { release(); }
    MemoryMargin(const MemoryMargin&) = delete;
    MemoryMargin& operator=(const MemoryMargin&) = delete;

    // Holds bytes more; false, holding no more than before, where the system refuses them.
    bool hold(std::size_t bytes) noexcept;
    // Whether bytes more could be had now, holding none of them.
    static bool roomFor(std::size_t bytes) noexcept;
    // Lets all of it go.
    void release() noexcept;

private:
    void* start = nullptr;
    std::size_t size = 0;
};
