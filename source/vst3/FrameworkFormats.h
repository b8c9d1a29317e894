#pragma once

// What the guard relies on of the framework's VST3 wrapper that the framework
// does not publish, beside the state trailer (StateTrailer.h). Checked against
// JUCE 7.0.5, 8.0.4 and 8.0.12; a framework that changes it is caught by the
// hostile host's forged announcement.
namespace FrameworkFormats
{
// The message ID, and its one integer attribute, under which the wrapper's
// controller sends its own address to its component, which then calls it.
inline constexpr const char* kControllerAddress = "JuceVST3EditController";
} // namespace FrameworkFormats
