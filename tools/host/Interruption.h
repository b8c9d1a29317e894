#pragma once

// SIGINT and SIGTERM, taken as a request to stop: long work polls
// interruption() and stops within a moment, removing what it had begun, and
// the process then ends with 128 + the signal's number, as a shell expects.
// SIGXFSZ is ignored, so that a file-size limit fails a write (which is then
// cleaned up) instead of killing the process in the middle of it.
void catchInterruptions();

// The signal that asked to stop, or 0.
int interruption();
