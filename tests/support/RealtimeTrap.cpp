/*
 * Replaces the C library's allocation, locking, sleeping, file and memory-mapping calls for the
 * whole process, and counts and locates every one made on a thread while a Watch lives there.
 * record keeps a total per kind and up to 64 distinct call sites, each told apart by kind,
 * function name and its first eight stack frames; frames are turned into names only when sites()
 * is asked. Allocation calls go straight to the C library's own allocator entry points, the others
 * to the next definition found with dlsym and cached. reset clears totals and sites between tests.
 */
#include "RealtimeTrap.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

namespace RealtimeTrap
{
namespace
{
// Plain thread-local integers: reading them allocates nothing, even in the
// first call a thread makes.
thread_local int watched = 0;
// While a thread is recording, any trapped call it makes, from backtrace or otherwise, is ignored,
// so record never counts or recurses into itself.
thread_local int recording = 0;

// One running total per kind, indexed by the Call value.
std::array<std::atomic<long>, kCallNames.size()> totals{};

constexpr int kFramesKept = 24;
// Frames the trap adds itself: the recorder and the C library's name.
constexpr int kOwnFrames = 2;
// Frames that tell one site from another.
constexpr int kFramesCompared = 8;

// A site holds raw return addresses only; function is the forwarder's string literal, so it is
// compared by address.
struct RawSite
{
    Call kind;
    const char* function;
    std::atomic<long> times;
    void* frames[kFramesKept];
    int depth;
};
// Once 64 sites are held, new ones are only counted in sitesLost.
constexpr int kMostSites = 64;
RawSite rawSites[kMostSites];
std::atomic<int> siteCount{0};
std::atomic<long> sitesLost{0};

bool sameSite(const RawSite& site, Call kind, const char* function, void* const* frames, int depth)
{
    if (site.kind != kind || site.function != function)
        return false;
    // Stacks match on their first eight frames, or on all frames when shorter: depths 10 and 12
    // compare 8 frames, depth 5 matches only depth 5, and depths 5 and 10 never match.
    const int compared = std::min({depth, site.depth, kFramesCompared});
    return compared == std::min(depth, kFramesCompared) &&
           compared == std::min(site.depth, kFramesCompared) &&
           std::equal(frames, frames + compared, site.frames);
}

// Only a watched thread records, one at a time in the tests.
__attribute__((noinline)) void record(Call kind, const char* function)
{
    if (watched == 0 || recording != 0)
        return;
    ++recording;
    totals[static_cast<size_t>(kind)].fetch_add(1, std::memory_order_relaxed);
    void* frames[kFramesKept + kOwnFrames];
    // backtrace fills up to 26 slots and the first two are the trap's own, so at most 24 frames
    // are kept; fewer than two gives depth 0.
    const int depth = std::max(backtrace(frames, kFramesKept + kOwnFrames) - kOwnFrames, 0);
    void* const* own = frames + kOwnFrames;
    // The acquire pairs with the release store below, so every site counted in known is fully
    // written.
    const int known = siteCount.load(std::memory_order_acquire);
    bool found = false;
    for (int i = 0; i < known && !found; ++i)
        if (sameSite(rawSites[i], kind, function, own, depth))
        {
            rawSites[i].times.fetch_add(1, std::memory_order_relaxed);
            found = true;
        }
    // A new site is written first and only then published by raising siteCount.
    if (!found && known < kMostSites)
    {
        auto& site = rawSites[known];
        site.kind = kind;
        site.function = function;
        site.times = 1;
        site.depth = depth;
        std::copy(own, own + depth, site.frames);
        siteCount.store(known + 1, std::memory_order_release);
    }
    else if (!found)
        sitesLost.fetch_add(1, std::memory_order_relaxed);
    --recording;
}

// The next definition of a C library function, found once.
template <typename Function> Function next(std::atomic<void*>& cache, const char* name)
{
    // The first call to each function pays for dlsym; a race only repeats the same lookup and
    // stores the same address.
    void* found = cache.load(std::memory_order_acquire);
    if (found == nullptr)
    {
        // RTLD_NEXT finds the definition that follows this binary's, the C library's own.
        found = dlsym(RTLD_NEXT, name);
        cache.store(found, std::memory_order_release);
    }
    return reinterpret_cast<Function>(found);
}

std::string demangled(const char* name)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    // A name that does not demangle, such as a plain C name, is kept as it is; free of a null
    // result does nothing.
    std::string text = status == 0 && readable != nullptr ? readable : name;
    std::free(readable);
    return text;
}

// Each frame's function, from the dynamic symbols where they name it and
// from the object's own symbol table (addr2line) where they do not: a
// bundle exports almost nothing.
std::vector<std::string> named(void* const* frames, int depth)
{
    std::vector<std::string> names(static_cast<size_t>(depth));
    std::map<std::string, std::vector<std::pair<int, std::uintptr_t>>> unnamed;
    for (int i = 0; i < depth; ++i)
    {
        Dl_info info{};
        // A return address points after its call; one byte back is inside it.
        void* inside = static_cast<char*>(frames[i]) - 1;
        if (dladdr(inside, &info) == 0 || info.dli_fname == nullptr)
        {
            names[static_cast<size_t>(i)] = "?";
            continue;
        }
        // Only the object's file name, after its last slash, goes into the text.
        const std::string object = std::strrchr(info.dli_fname, '/') != nullptr
                                       ? std::strrchr(info.dli_fname, '/') + 1
                                       : info.dli_fname;
        if (info.dli_sname != nullptr)
            names[static_cast<size_t>(i)] = demangled(info.dli_sname) + " (" + object + ")";
        else
        {
            names[static_cast<size_t>(i)] = "? (" + object + ")";
            // The address is kept as an offset from the object's load base, since addr2line reads
            // the file, not the running process.
            unnamed[info.dli_fname].emplace_back(i, reinterpret_cast<std::uintptr_t>(inside) -
                                                        reinterpret_cast<std::uintptr_t>(info.dli_fbase));
        }
    }
    for (const auto& [object, wanted] : unnamed)
    {
        // One addr2line run per object with all its addresses; -f prints two lines per address,
        // the function and then its file and line, and -C demangles.
        std::string command = "addr2line -f -C -e '" + object + "'";
        for (const auto& [index, offset] : wanted)
        {
            char hex[32];
            std::snprintf(hex, sizeof hex, " 0x%zx", static_cast<size_t>(offset));
            command += hex;
        }
        FILE* answer = popen(command.c_str(), "r");
        if (answer == nullptr)
            continue;
        char line[4096];
        for (const auto& [index, offset] : wanted)
        {
            if (std::fgets(line, sizeof line, answer) == nullptr)
                break;
            std::string function(line);
            function.erase(function.find_last_not_of('\n') + 1);
            if (function != "??")
                names[static_cast<size_t>(index)] =
                    function + " (" + object.substr(object.find_last_of('/') + 1) + ")";
            // The file-and-line line is read and dropped to reach the next address's function.
            if (std::fgets(line, sizeof line, answer) == nullptr)
                break;
        }
        pclose(answer);
    }
    return names;
}
} // namespace

Watch::Watch()
{
    // The unwinder loads itself on its first use; not while watched.
    static void* warm[1];
    // The static is set on the first Watch only, before watched is raised, so the unwinder's own
    // loading is never recorded.
    static const int warmed = backtrace(warm, 1);
    (void)warmed;
    // A counter rather than a flag: nested Watches keep the thread watched until the outermost one
    // ends.
    ++watched;
}

Watch::~Watch()
{
    --watched;
}

Counts counts()
{
    Counts now{};
    // Each total is read on its own, so counts from other threads may land between reads.
    for (size_t i = 0; i < now.size(); ++i)
        now[i] = totals[i].load();
    return now;
}

std::vector<Site> sites()
{
    std::vector<Site> found;
    // Naming happens here, outside any watched section, because it allocates and starts addr2line.
    for (int i = 0; i < siteCount.load(); ++i)
    {
        const auto& raw = rawSites[i];
        found.push_back({raw.kind, raw.function, raw.times.load(), named(raw.frames, raw.depth)});
    }
    if (const long lost = sitesLost.load(); lost > 0)
        found.push_back({Call::system, "(more sites than the trap keeps)", lost, {}});
    return found;
}

void reset()
{
    for (auto& total : totals)
        total = 0;
    // Sites are dropped by their count alone; old slots are overwritten as new sites arrive.
    siteCount = 0;
    sitesLost = 0;
}

std::string Site::describe() const
{
    std::string text = std::string(kCallNames[static_cast<size_t>(kind)]) + " " + function + ", " +
                       std::to_string(times) + " times, from:";
    for (const auto& frame : frames)
        text += "\n    " + frame;
    return text;
}

bool Site::takenIn(const std::string& part) const
{
    // takenIn looks only at the innermost frame, the function that made the call; cameThrough
    // searches every frame.
    return !frames.empty() && frames.front().find(part) != std::string::npos;
}

bool Site::cameThrough(const std::string& part) const
{
    for (const auto& frame : frames)
        if (frame.find(part) != std::string::npos)
            return true;
    return false;
}
} // namespace RealtimeTrap

using RealtimeTrap::Call;
using RealtimeTrap::record;

// What follows stands in for the C library's calls in every module the
// binary loads: visible to them whatever the build hides.
#pragma GCC visibility push(default)

// The C library's own allocator, under the names it exports for those who
// take the public ones over.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
extern "C" void* __libc_memalign(size_t, size_t);

// One forwarding definition per call: record it, then call the next one.
#define LUMIVEX_TRAP_FORWARD(kind, result, name, parameters, arguments, ...)                                 \
    extern "C" result name parameters __VA_ARGS__                                                            \
    {                                                                                                        \
        record(Call::kind, #name);                                                                           \
        static std::atomic<void*> found{nullptr};                                                            \
        return RealtimeTrap::next<result(*) parameters>(found, #name) arguments;                             \
    }

// Allocation goes straight to the C library's own entry points, so it never depends on the dlsym
// lookup the other forwarders use.
extern "C" void* malloc(size_t size) noexcept
{
    record(Call::allocation, "malloc");
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) noexcept
{
    record(Call::allocation, "calloc");
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* memory, size_t size) noexcept
{
    record(Call::allocation, "realloc");
    return __libc_realloc(memory, size);
}
extern "C" void* memalign(size_t alignment, size_t size) noexcept
{
    record(Call::allocation, "memalign");
    return __libc_memalign(alignment, size);
}
extern "C" void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    record(Call::allocation, "aligned_alloc");
    // aligned_alloc is served by memalign with the same alignment and size.
    return __libc_memalign(alignment, size);
}
extern "C" int posix_memalign(void** memory, size_t alignment, size_t size) noexcept
{
    record(Call::allocation, "posix_memalign");
    // POSIX asks for a power of two that is a multiple of the pointer size: with 8-byte pointers
    // 24 gives EINVAL and 32 is allowed; on any failure *memory is left untouched.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* made = __libc_memalign(alignment, size);
    if (made == nullptr)
        return ENOMEM;
    *memory = made;
    return 0;
}
extern "C" void free(void* memory) noexcept
{
    // Freeing null is passed on but not counted.
    if (memory != nullptr)
        record(Call::free, "free");
    __libc_free(memory);
}

// Each forwarder gets its own cached address from the static inside the macro; noexcept is given
// only where the C headers declare the function that way.
LUMIVEX_TRAP_FORWARD(lock, int, pthread_mutex_lock, (pthread_mutex_t * mutex), (mutex), noexcept)
LUMIVEX_TRAP_FORWARD(lock, int, pthread_mutex_timedlock, (pthread_mutex_t * mutex, const timespec* until),
                     (mutex, until), noexcept)
LUMIVEX_TRAP_FORWARD(lock, int, pthread_rwlock_rdlock, (pthread_rwlock_t * lock), (lock), noexcept)
LUMIVEX_TRAP_FORWARD(lock, int, pthread_rwlock_wrlock, (pthread_rwlock_t * lock), (lock), noexcept)
LUMIVEX_TRAP_FORWARD(lock, int, pthread_spin_lock, (pthread_spinlock_t * lock), (lock), noexcept)
LUMIVEX_TRAP_FORWARD(lock, int, sem_wait, (sem_t * semaphore), (semaphore))

LUMIVEX_TRAP_FORWARD(system, ssize_t, read, (int fd, void* buffer, size_t size), (fd, buffer, size))
LUMIVEX_TRAP_FORWARD(system, ssize_t, write, (int fd, const void* buffer, size_t size), (fd, buffer, size))
LUMIVEX_TRAP_FORWARD(system, int, close, (int fd), (fd))
LUMIVEX_TRAP_FORWARD(system, int, nanosleep, (const timespec* wanted, timespec* left), (wanted, left))
LUMIVEX_TRAP_FORWARD(system, int, clock_nanosleep,
                     (clockid_t clock, int flags, const timespec* wanted, timespec* left),
                     (clock, flags, wanted, left))
LUMIVEX_TRAP_FORWARD(system, int, usleep, (useconds_t microseconds), (microseconds))
LUMIVEX_TRAP_FORWARD(system, int, sched_yield, (), (), noexcept)
LUMIVEX_TRAP_FORWARD(system, int, poll, (pollfd * fds, nfds_t count, int timeout), (fds, count, timeout))
LUMIVEX_TRAP_FORWARD(system, int, select,
                     (int count, fd_set* in, fd_set* out, fd_set* error, timeval* timeout),
                     (count, in, out, error, timeout))
LUMIVEX_TRAP_FORWARD(system, void*, mmap,
                     (void* at, size_t size, int protection, int flags, int fd, off_t offset),
                     (at, size, protection, flags, fd, offset), noexcept)
LUMIVEX_TRAP_FORWARD(system, int, munmap, (void* at, size_t size), (at, size), noexcept)

// Opening takes a mode only where it creates.
#define LUMIVEX_TRAP_OPEN(name, parameters, arguments)                                                       \
    extern "C" int name parameters                                                                           \
    {                                                                                                        \
        record(Call::system, #name);                                                                         \
        mode_t mode = 0;                                                                                     \
        if ((flags & (O_CREAT | O_TMPFILE)) != 0)                                                            \
        {                                                                                                    \
            va_list rest;                                                                                    \
            va_start(rest, flags);                                                                           \
            mode = static_cast<mode_t>(va_arg(rest, int));                                                   \
            va_end(rest);                                                                                    \
        }                                                                                                    \
        static std::atomic<void*> found{nullptr};                                                            \
        return RealtimeTrap::next<int(*) parameters>(found, #name) arguments;                                \
    }
LUMIVEX_TRAP_OPEN(open, (const char* path, int flags, ...), (path, flags, mode))
LUMIVEX_TRAP_OPEN(open64, (const char* path, int flags, ...), (path, flags, mode))
LUMIVEX_TRAP_OPEN(openat, (int folder, const char* path, int flags, ...), (folder, path, flags, mode))

#pragma GCC visibility pop
