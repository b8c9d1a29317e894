/*
 * Stores the number of the last SIGINT or SIGTERM in a volatile sig_atomic_t flag for
 * interruption() to read, and ignores SIGXFSZ.
 */
#include "Interruption.h"

#include <csignal>
#include <initializer_list>

namespace
{
volatile std::sig_atomic_t caught = 0;

extern "C" void remember(int signal)
{
    caught = signal;
}
} // namespace

void catchInterruptions()
{
    struct sigaction action
    {
    };
    // sa_flags stays zero, so without SA_RESTART an interrupted blocking call returns EINTR.
    action.sa_handler = remember;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM})
        sigaction(signal, &action, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
}

int interruption()
{
    return caught;
}
