#pragma once

// What the guard relies on of the framework's VST3 wrapper that the framework
// does not publish, in one place. Checked against JUCE 7.0.5, 8.0.4 and
// 8.0.12; a framework that changes either is caught by the hostile host's
// forged announcement and by the trailer's tests.
namespace FrameworkFormats
{
// The message ID, and its one integer attribute, under which the wrapper's
// controller sends its own address to its component, which then calls it.
inline constexpr const char* kControllerAddress = "JuceVST3EditController";

// The wrapper appends a trailer of its own to the processor's state: an
// 8-byte zero, a small binary value tree holding the bypass switch and typed
// with this marker, the tree's size as 8 bytes, and the marker's 15 bytes.
// When it reads a state back, it trusts that size field and that tree.
inline constexpr char kStateTrailerMarker[] = "JUCEPrivateData";
} // namespace FrameworkFormats
