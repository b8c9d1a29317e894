#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>

// A VST3 preset (.vstpreset), checked whole before the framework or the SDK
// reads any of it: a header with the plug-in's class ID, chunks that lie
// inside the file and clear of each other's bookkeeping, and a component
// state that holds a readable value for every parameter.
struct Vst3Preset
{
    juce::String classId; // the component's class ID as 32 hexadecimal digits
    juce::MemoryBlock componentState;
    // Each parameter's value text, as the component state holds it.
    std::map<juce::String, juce::String> values;
};

// The largest .vstpreset read: a preset of this plug-in is under a kilobyte.
inline constexpr std::int64_t kMostPresetBytes = 1 << 20;

std::optional<Vst3Preset> parseVst3Preset(const void* data, size_t size, juce::String& error);

// A regular file of at most kMostPresetBytes, parsed; the error names it.
std::optional<Vst3Preset> readVst3Preset(const std::string& path, juce::String& error);
inline std::optional<Vst3Preset> readVst3Preset(const juce::File& file, juce::String& error)
{
    return readVst3Preset(file.getFullPathName().toStdString(), error);
}
