#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// What the command line asks of the standalone application, as a user of a
// JACK program expects to ask it.
struct Options
{
    juce::String clientName; // the JACK client's name; empty for the default
    juce::String server;     // the JACK server's name; empty for the default
    juce::String settings;   // the settings file; empty for the default
    bool help = false;
    bool version = false;
};

// The options the arguments give, or nullopt with the reason in error.
std::optional<Options> parseOptions(const juce::StringArray& arguments, juce::String& error);

// The text --help prints.
juce::String usage();
