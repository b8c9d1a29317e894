#pragma once

#include <array>
#include <string>
#include <vector>

// What the audio thread must never do, caught as it happens: a call that
// allocates or frees memory, waits on a lock or enters the kernel, made on a
// thread while it holds a RealtimeTrap::Watch, in any code of the process (a
// loaded bundle's included). The binary that links RealtimeTrap.cpp takes
// these calls over from the C library and exports them
// (realtime-trap.symbols), so a bundle it loads calls them too.
namespace RealtimeTrap
{
enum class Call
{
    allocation,
    free,
    lock,
    system,
};
inline constexpr std::array<const char*, 4> kCallNames{"allocation", "free", "lock", "system call"};

using Counts = std::array<long, kCallNames.size()>;

// While it lives, its thread is watched.
class Watch
{
public:
    Watch();
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
};

// One place in the code that made a forbidden call while watched: the call
// (the C library's name for it), how often, and the frames that made it the
// first time, innermost first, named.
struct Site
{
    Call kind;
    const char* function;
    long times;
    std::vector<std::string> frames;

    // The site with its frames, one a line.
    std::string describe() const;
    // Whether a frame names a function whose name holds `part`.
    bool cameThrough(const std::string& part) const;
    // Whether the innermost frame does: the function that made the call
    // (with what the compiler inlined into it).
    bool takenIn(const std::string& part) const;
};

// Counts and sites since the last reset; read when nothing is watched.
Counts counts();
std::vector<Site> sites();
void reset();
} // namespace RealtimeTrap
