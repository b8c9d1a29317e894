#pragma once

#include <juce_core/juce_core.h>

#include <string>

// Every signal that would end the process by default (SIGHUP from a closed
// terminal, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
// SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT and the real-time
// signals), taken as a request to stop.
// Until the program begins writing (beginWriting), a signal ends it at once,
// whatever it is doing (reading a preset, loading plug-ins, opening inputs):
// nothing is there to undo but the folders it has made, which go with it.
// Once it writes, long work polls interruption() and stops within a moment,
// removing what it had begun; a second signal ends it at once, removing the
// part files and folders it was told of (Undoable). Either way the process
// ends with 128 + the signal's number, as a shell expects.
// SIGXFSZ is ignored, so that a file-size limit fails the write in progress,
// whose error then names the file, and that file is cleaned up like any other.
// Signals of a fault (SIGSEGV, SIGBUS ...) keep their default: after a real
// fault nothing can be trusted to clean up.
// The program's name begins the line said when it ends at once.
void catchInterruptions(const char* program);

// From here on a signal asks the run to stop at its next check.
void beginWriting();

// The signal that asked to stop, or 0.
int interruption();

// "SIGHUP", "SIGINT" ...
juce::String signalName(int signal);

// A part file or a made folder, by name in an open folder, that a signal
// ending the program at once removes (a folder only while it is empty).
// Forget it once it is in place or gone.
class Undoable
{
public:
    Undoable(int folder, const std::string& name, bool isFolder);
    ~Undoable();
    Undoable(const Undoable&) = delete;
    Undoable& operator=(const Undoable&) = delete;

    void forget();

private:
    int slot;
};
