#pragma once

#include <cstdint>

// What the guard relies on of the framework's VST3 wrapper that the framework
// does not publish, beside the state trailer (StateTrailer.h). Checked against
// JUCE 7.0.5, 8.0.4 and 8.0.12; a framework that changes it is caught by the
// hostile host's forged announcement.
namespace FrameworkFormats
{
// The message ID, and its one integer attribute, under which the wrapper's
// controller sends its own address to its component, which then calls it.
inline constexpr const char* kControllerAddress = "JuceVST3EditController";

// A parameter's VST3 ID: the framework's String::hashCode of its ID, kept to
// 31 bits for hosts that take IDs as signed numbers.
constexpr std::uint32_t vst3ParameterId(const char* id)
{
    std::uint32_t hash = 0;
    for (const char* c = id; *c != 0; ++c)
        hash = 31 * hash + static_cast<unsigned char>(*c);
    return hash & 0x7fffffff;
}

// The ID of the Bypass parameter the wrapper adds for a processor without one.
inline constexpr std::uint32_t kBypassId = 0x62797073;
} // namespace FrameworkFormats
