#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// What the guard relies on of the framework's LV2 wrapper that the framework
// does not publish, in one place. Checked against JUCE 7.0.5, 8.0.4 and
// 8.0.12; the LV2 tests hold the ports against the bundle's own description
// and the state against the wrapper's.
namespace FrameworkFormats
{
// The wrapper's ports for a stereo effect, as its Turtle numbers them.
enum Port : std::uint32_t
{
    audioInLeft,
    audioInRight,
    audioOutLeft,
    audioOutRight,
    control,
    notify,
    latency,
    freeWheeling,
    enabled,
    portCount
};

// The size the wrapper declares for its sequence ports (rsz:minimumSize).
inline constexpr std::uint32_t kSequenceBytes = 8768;

// Its state's keys, after the plug-in's URI: the state block as text, or a
// program's index (which a state of this plug-in never holds).
inline constexpr const char* kStateKey = ":StateString";
inline constexpr const char* kProgramKey = ":Program";
// Its parameters' URIs: the plug-in's URI, a colon, the parameter's ID.
inline constexpr const char* kParameterSeparator = ":";

// The extension its own tool asks for to write the bundle's Turtle.
inline constexpr const char* kTurtleRecallUri = "https://lv2-extensions.juce.com/turtle_recall";

// The block a state text stands for, as the wrapper writes it: the block's
// length in decimal digits, a dot, then six bits a character little end
// first, from its own alphabet. Nothing for a text that does not say
// exactly that (a length that is not a plain number, longer than any state,
// or not the characters' length), which the wrapper would read past its
// block or take for gigabytes.
std::optional<std::string> stateBlockOf(const char* text, std::size_t size);

// A block as the wrapper writes it as text, for the tests.
std::string stateTextOf(const std::string& block);
} // namespace FrameworkFormats
