#include "Interruption.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
volatile std::sig_atomic_t caught = 0;
std::atomic<bool> writing{false};
const char* programName = "";

struct NamedSignal
{
    int number;
    const char* name;
};
constexpr NamedSignal kStopSignals[]{{SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},      {SIGQUIT, "SIGQUIT"},
                                     {SIGPIPE, "SIGPIPE"},     {SIGTERM, "SIGTERM"},    {SIGUSR1, "SIGUSR1"},
                                     {SIGUSR2, "SIGUSR2"},     {SIGALRM, "SIGALRM"},    {SIGXCPU, "SIGXCPU"},
                                     {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},    {SIGIO, "SIGIO"},
                                     {SIGPWR, "SIGPWR"},       {SIGSTKFLT, "SIGSTKFLT"}};

// What a stop at once removes, in slots a signal handler can read without
// a lock: a slot is live only once its name and folder are written.
struct Slot
{
    enum : int
    {
        free,
        filling,
        live
    };
    std::atomic<int> state{free};
    int folder = -1;
    bool isFolder = false;
    char name[NAME_MAX + 1]{};
};
// More than the most renderers at once and the deepest folders made for them.
Slot slots[1024];

// Only what a signal handler may call: write(2), unlinkat(2), _exit(2).
void say(const char* text)
{
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    while (length > 0)
    {
        const auto n = ::write(STDERR_FILENO, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void sayName(int signal)
{
    for (const auto& named : kStopSignals)
        if (named.number == signal)
            return say(named.name);
    char digits[12]{};
    int at = 10;
    for (int n = signal >= SIGRTMIN ? signal - SIGRTMIN : signal; at > 0; n /= 10)
    {
        digits[at--] = static_cast<char>('0' + n % 10);
        if (n < 10)
            break;
    }
    say(signal >= SIGRTMIN ? "SIGRTMIN+" : "signal ");
    say(digits + at + 1);
}

// Files first, then folders, each only while empty: a folder within a made
// folder goes before it, in as many rounds as folders were made.
void undoAll()
{
    for (auto& slot : slots)
        if (slot.state.load() == Slot::live && !slot.isFolder)
            ::unlinkat(slot.folder, slot.name, 0);
    for (bool removedAny = true; removedAny;)
    {
        removedAny = false;
        for (auto& slot : slots)
            if (slot.state.load() == Slot::live && slot.isFolder &&
                ::unlinkat(slot.folder, slot.name, AT_REMOVEDIR) == 0)
            {
                slot.state.store(Slot::free);
                removedAny = true;
            }
    }
}

extern "C" void stop(int signal)
{
    const int before = caught;
    if (before == 0)
        caught = signal;
    if (before == 0 && writing.load())
        return;
    undoAll();
    say(programName);
    say(": stopped by ");
    sayName(signal);
    say(before == 0 ? ": nothing was written\n"
                    : " again, at once: the files in progress were removed, those finished are in place\n");
    ::_exit(128 + signal);
}
} // namespace

void catchInterruptions(const char* program)
{
    programName = program;
    struct sigaction action
    {
    };
    action.sa_handler = stop;
    sigemptyset(&action.sa_mask);
    for (const auto& signal : kStopSignals)
        sigaction(signal.number, &action, nullptr);
    // The real-time signals end a program by default too.
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        sigaction(signal, &action, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
}

void beginWriting()
{
    writing.store(true);
}

int interruption()
{
    return caught;
}

juce::String signalName(int signal)
{
    for (const auto& named : kStopSignals)
        if (named.number == signal)
            return named.name;
    if (signal >= SIGRTMIN && signal <= SIGRTMAX)
        return "SIGRTMIN+" + juce::String(signal - SIGRTMIN);
    return "signal " + juce::String(signal);
}

Undoable::Undoable(int folder, const std::string& name, bool isFolder) : slot(-1)
{
    if (name.size() > NAME_MAX)
        return;
    for (int i = 0; i < static_cast<int>(std::size(slots)) && slot < 0; ++i)
    {
        auto& candidate = slots[i];
        int expected = Slot::free;
        if (!candidate.state.compare_exchange_strong(expected, Slot::filling))
            continue;
        candidate.folder = folder;
        candidate.isFolder = isFolder;
        std::memcpy(candidate.name, name.c_str(), name.size() + 1);
        candidate.state.store(Slot::live);
        slot = i;
    }
}

Undoable::~Undoable()
{
    forget();
}

void Undoable::forget()
{
    if (slot >= 0)
        slots[slot].state.store(Slot::free);
    slot = -1;
}
