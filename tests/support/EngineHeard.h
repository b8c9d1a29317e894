#pragma once

// What the engine alone makes of a steady input, for holding a built
// plug-in to it sample by sample whatever format carries it.

#include "LumivexDSP.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// The right channel of a steady 0.5 through the engine at 48 kHz, given in
// the same pieces as the plug-in, with a change at one sample.
inline std::vector<float> heardThroughEngine(const std::vector<std::uint32_t>& pieces,
                                             std::uint32_t changeAt = UINT32_MAX,
                                             void (LumivexDSP::*set)(double) = nullptr, double value = 0.0)
{
    LumivexDSP engine;
    engine.prepare(48000.0);
    std::vector<float> heard;
    std::uint32_t start = 0;
    for (std::uint32_t length : pieces)
    {
        for (std::uint32_t done = 0; done < length;)
        {
            const std::uint32_t until =
                start + done < changeAt && changeAt < start + length ? changeAt - start : length;
            if (start + done == changeAt)
                (engine.*set)(value);
            std::vector<float> left(until - done, 0.5f), right(until - done, 0.5f);
            engine.process(left.data(), right.data(), static_cast<int>(until - done),
                           LumivexDSP::kFallbackBpm, false);
            heard.insert(heard.end(), right.begin(), right.end());
            done = until;
        }
        start += length;
    }
    return heard;
}

inline void expectSameSamples(const std::vector<float>& heard, const std::vector<float>& expected)
{
    ASSERT_EQ(heard.size(), expected.size());
    for (size_t i = 0; i < heard.size(); ++i)
        ASSERT_NEAR(heard[i], expected[i], 1e-6f) << "sample " << i;
}
