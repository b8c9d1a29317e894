#pragma once

#include <juce_core/juce_core.h>

// The bundle the build produced: Lumivex.vst3/Contents/<machine>-linux/Lumivex.so.
inline juce::File builtBundle()
{
    return juce::File(LUMIVEX_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}
