/*
 * Installs one handler on every stop signal and on each real-time signal, and ignores SIGXFSZ. The
 * handler only stores the signal's number, which interruption() reports to polling code.
 * signalName looks numbers up in the same table the handler was installed from.
 */
#include "Interruption.h"

#include <csignal>

namespace
{
volatile std::sig_atomic_t caught = 0;

extern "C" void remember(int signal)
{
    // Storing into a volatile sig_atomic_t is all a handler may do here; a later signal overwrites
    // an earlier one.
    caught = signal;
}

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
} // namespace

void catchInterruptions()
{
    struct sigaction action
    {
    };
    // sa_flags stays zero, so SA_RESTART is off and a blocking system call that a signal
    // interrupts fails with EINTR instead of resuming.
    action.sa_handler = remember;
    sigemptyset(&action.sa_mask);
    for (const auto& signal : kStopSignals)
        sigaction(signal.number, &action, nullptr);
    // The real-time signals end a program by default too.
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        sigaction(signal, &action, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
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
    // Example: SIGRTMIN + 3 is shown as "SIGRTMIN+3".
    if (signal >= SIGRTMIN && signal <= SIGRTMAX)
        return "SIGRTMIN+" + juce::String(signal - SIGRTMIN);
    return "signal " + juce::String(signal);
}
