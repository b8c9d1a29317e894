#pragma once

#include <cstddef>
#include <cstdint>

// What a host may ask of any format, one value each: past these no host
// means it, and each format refuses the request the same way.
namespace guard
{
// Sample rates from a few hertz (an offline render of control signals) to
// sixteen times 192 kHz.
inline constexpr double kLowestSampleRate = 1.0;
inline constexpr double kHighestSampleRate = 3.072e6;

// The longest block a host may announce: some seconds of samples, which the
// framework allocates for at once.
inline constexpr std::uint32_t kMostFramesPerBlock = 1u << 20;

// The largest state read from a host: a state of this plug-in is a few
// hundred bytes, so a longer stream never ends as far as it is concerned.
inline constexpr std::size_t kMostStateBytes = 1u << 20;

// The scales the editor can be drawn at: from half its size, where its
// smallest text is still a few pixels high, to eight times.
inline constexpr double kSmallestEditorScale = 0.5;
inline constexpr double kLargestEditorScale = 8.0;

// Parameters a format may list (the plug-in's and the host's bypass).
inline constexpr std::size_t kMostParameters = 16;
} // namespace guard
