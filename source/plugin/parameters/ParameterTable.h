#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>

// The parameters' IDs. Hosts derive their VST3 parameter IDs from these
// strings and saved projects name them, so they never change.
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
} // namespace ParameterIDs

// The note divisions of "rateSync", in index order: the choices hosts list,
// the cells of the editor's grid, and each one's cycle length in beats
// (quarter notes), which the engine holds as LumivexDSP::NOTE_DIV_VALUES.
struct NoteDivision
{
    const char* label;
    double beats;
};
inline constexpr std::array<NoteDivision, 10> kNoteDivisions{{{"1/16", 0.25},
                                                              {"1/8T", 1.0 / 3.0},
                                                              {"1/8", 0.5},
                                                              {"1/4T", 2.0 / 3.0},
                                                              {"1/4", 1.0},
                                                              {"1/2T", 4.0 / 3.0},
                                                              {"1/2", 2.0},
                                                              {"1/1", 4.0},
                                                              {"2/1", 8.0},
                                                              {"4/1", 16.0}}};

// A switch, the choice of a note division, or a number in its own units.
enum class ParameterKind
{
    toggle,
    noteDivision,
    number
};

// One parameter as hosts see it. Values are raw: a switch is 0 or 1, a note
// division its index. Every range is linear, and unit labels and value texts
// are the framework's own.
struct ParameterRow
{
    const char* id;
    const char* name;
    ParameterKind kind;
    float start, end, step, defaultValue;
};

// The eight parameters in the order hosts list them; a parameter added here
// is added to the host's list, the processor, the engine's inputs (whose
// setter the compiler then asks for) and every saved state.
inline constexpr std::array<ParameterRow, 8> kParameters{{
    {ParameterIDs::sync, "Tempo Sync", ParameterKind::toggle, 0.0f, 1.0f, 1.0f, 1.0f},
    {ParameterIDs::rateHz, "Rate (Hz)", ParameterKind::number, 0.1f, 20.0f, 0.01f, 4.0f},
    {ParameterIDs::rateSync, "Rate (Sync)", ParameterKind::noteDivision, 0.0f,
     static_cast<float>(kNoteDivisions.size() - 1), 1.0f, 3.0f},
    {ParameterIDs::depth, "Depth", ParameterKind::number, 0.0f, 1.0f, 0.01f, 0.8f},
    {ParameterIDs::shape, "Wave Shape", ParameterKind::number, 0.0f, 2.0f, 0.01f, 1.0f},
    {ParameterIDs::symmetry, "Symmetry", ParameterKind::number, -1.0f, 1.0f, 0.01f, 0.0f},
    {ParameterIDs::swing, "Swing", ParameterKind::number, 0.0f, 1.0f, 0.01f, 0.0f},
    {ParameterIDs::phase, "Stereo Phase", ParameterKind::number, 0.0f, 1.0f, 0.01f, 0.0f},
}};

namespace ParameterIDs
{
// Every ID, in layout order.
inline constexpr auto all = []
{
    std::array<const char*, kParameters.size()> ids{};
    for (std::size_t i = 0; i < kParameters.size(); ++i)
        ids[i] = kParameters[i].id;
    return ids;
}();
} // namespace ParameterIDs

// A number's value from a normalised one as its linear range on its steps
// gives it, in the framework's own arithmetic, so that each of a block's
// points converts bit for bit as the framework's parameter would, without a
// call through the parameter and its range.
inline float numberFromNormalised(const ParameterRow& row, float normalised)
{
    const float proportion = normalised < 0.0f ? 0.0f : (1.0f < normalised ? 1.0f : normalised);
    float value = row.start + (row.end - row.start) * proportion;
    if (row.step > 0.0f)
        value = row.start + row.step * std::floor((value - row.start) / row.step + 0.5f);
    return value <= row.start || row.end <= row.start ? row.start : (value >= row.end ? row.end : value);
}

// The row of an ID, or kParameters.size() for none.
constexpr std::size_t parameterIndex(std::string_view id)
{
    for (std::size_t i = 0; i < kParameters.size(); ++i)
        if (id == kParameters[i].id)
            return i;
    return kParameters.size();
}
