#include "WindowManagerAtoms.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // First, so that no probe's connection closes before it: a server
    // that resets when its last client leaves would forget the atoms.
    defineWindowManagerAtoms();
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
