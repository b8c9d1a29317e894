#pragma once

// Every signal that would end the process by default (SIGHUP from a closed
// terminal or an ssh logout, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
// SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT),
// taken as a request to quit as the close button quits: the settings saved.
// SIGPIPE is ignored: a closed terminal's pipe is no reason to stop playing.
// A second signal, where quitting itself hangs, ends the process at once
// with 128 + its number. Signals of a fault keep their default.
void catchEndingSignals();

// The signal that asked to quit, or 0.
int endingSignal();
