#pragma once

// The framework's event loop on Linux, whose callbacks for a connection can be
// called by hand: its header moved between JUCE 7 and JUCE 8, and this file is
// the only one that knows where.
#include <juce_events/juce_events.h>

#if __has_include(<juce_events/native/juce_EventLoopInternal_linux.h>)
#include <juce_events/native/juce_EventLoopInternal_linux.h>
#else
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif
