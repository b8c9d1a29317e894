#pragma once

#include <array>

// The parameters' IDs in layout order. Hosts derive their VST3 parameter IDs
// from these strings and saved projects name them, so they never change.
namespace ParameterIDs
{
inline constexpr const char* sync = "sync";
inline constexpr const char* rateHz = "rateHz";
inline constexpr const char* rateSync = "rateSync";
inline constexpr const char* depth = "depth";
inline constexpr const char* shape = "shape";
inline constexpr const char* symmetry = "symmetry";
inline constexpr const char* swing = "swing";
inline constexpr const char* phase = "phase";

inline constexpr std::array<const char*, 8> all{sync, rateHz, rateSync, depth, shape, symmetry, swing, phase};

// The choices of "rateSync", in the order of LumivexDSP::NOTE_DIV_VALUES.
inline constexpr std::array<const char*, 10> noteDivisionLabels{"1/16", "1/8T", "1/8", "1/4T", "1/4",
                                                                "1/2T", "1/2",  "1/1", "2/1",  "4/1"};
} // namespace ParameterIDs
