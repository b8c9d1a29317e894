#pragma once

#include <juce_core/juce_core.h>

// Every signal that would end the process by default (SIGHUP from a closed
// terminal, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
// SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT and the real-time
// signals), taken as a request to stop: long work polls
// interruption() and stops within a moment, removing what it had begun, and
// the process then ends with 128 + the signal's number, as a shell expects.
// SIGXFSZ is ignored, so that a file-size limit fails the write in progress,
// whose error then names the file, and that file is cleaned up like any other.
// Signals of a fault (SIGSEGV, SIGBUS ...) keep their default: after a real
// fault nothing can be trusted to clean up.
void catchInterruptions();

// The signal that asked to stop, or 0.
int interruption();

// "SIGHUP", "SIGINT" ...
juce::String signalName(int signal);
