#pragma once

// The LV2's hostile host's kit: a raw LV2 host that makes the mistakes LV2
// hosts make, against the built bundle, and what its rows share. The LV2's
// column of the hostile table lives by topic in tests/lv2/hostile.

#include "HostileTable.h"
#include "RawLv2Host.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

inline constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInfinityf = std::numeric_limits<float>::infinity();

// What an LV2 row runs against: the module, loaded.
struct Lv2Context
{
    Lv2Module module{lv2BundleUnderTest(LUMIVEX_LV2_BUNDLE)};
};

using Lv2Row = Answer<Lv2Context>;

// Stereo channels of a steady half scale, written in place by a block.
struct Lv2Block
{
    explicit Lv2Block(std::uint32_t frames) : left(frames, 0.5f), right(frames, 0.5f) {}

    // Empty when every sample is finite and no louder than the input.
    Finding heardRight() const
    {
        for (const auto* channel : {&left, &right})
            for (std::size_t i = 0; i < channel->size(); ++i)
                if (!std::isfinite((*channel)[i]) || std::abs((*channel)[i]) > 0.5f + 1e-6f)
                    return "sample " + std::to_string(i) + " is " + std::to_string((*channel)[i]) + "; ";
        return {};
    }

    std::vector<float> left, right;
};

// One more block after the mistakes: the instance still sounds right.
inline Finding stillPlays(RawLv2& plugin)
{
    Lv2Block block(256);
    plugin.run(block.left.data(), block.right.data(), 256);
    return block.heardRight();
}

inline Finding claimed(bool answer, const std::string& what)
{
    return answer ? what + " answered as if it had worked; " : Finding{};
}

// The plug-in's values, as a patch:Get for all answers them.
inline std::map<std::string, float> valuesOf(RawLv2& plugin)
{
    plugin.get(nullptr);
    Lv2Block block(1);
    plugin.run(block.left.data(), block.right.data(), 1);
    return plugin.told();
}

// Each topic's rows.
std::vector<Lv2Row> lifecycleRows();
std::vector<Lv2Row> blockShapesRows();
std::vector<Lv2Row> eventsRows();
std::vector<Lv2Row> parametersRows();
std::vector<Lv2Row> stateStreamsRows();
std::vector<Lv2Row> editorRows();
std::vector<Lv2Row> manyInstancesRows();
