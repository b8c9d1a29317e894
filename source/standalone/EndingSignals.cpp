/*
 * The handler only records the signal in a sig_atomic_t for endingSignal to poll. Nothing resets
 * it, so any later signal calls _exit, which may be called from a handler.
 */
#include "EndingSignals.h"

#include <csignal>
#include <unistd.h>

namespace
{
volatile std::sig_atomic_t requested = 0;

constexpr int kEndingSignals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGSTKFLT};

extern "C" void requestQuit(int signal)
{
    if (requested != 0)
        _exit(128 + signal);
    requested = signal;
}
} // namespace

void catchEndingSignals()
{
    struct sigaction action
    {
    };
    action.sa_handler = requestQuit;
    sigemptyset(&action.sa_mask);
    for (const int signal : kEndingSignals)
        sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

int endingSignal()
{
    return requested;
}
