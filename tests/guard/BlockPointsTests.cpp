// A block's points as the guard holds them for every format: in order,
// inside the block, read no further than the storage allows, in pieces.

#include "BlockPoints.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace
{
// What a piece walk saw, as text: "start+length:index@frame=value,...".
// Points of the index `cutting` cut the block, or every point with -1.
std::string pieces(const guard::BlockPoints& points, std::uint32_t longest, int cutting = -1)
{
    // forEachPiece takes the longest piece allowed, a test saying which points cut the block, and
    // a callback. The callback gets each piece's start and length and the range first..end of the
    // points that lie in it.
    std::string seen;
    points.forEachPiece(
        longest,
        [cutting](const guard::Point& point)
        { return cutting < 0 || point.index == static_cast<std::uint32_t>(cutting); },
        [&](std::uint32_t start, std::uint32_t length, std::size_t first, std::size_t end)
        {
            seen += std::to_string(start) + "+" + std::to_string(length) + ":";
            for (std::size_t i = first; i < end; ++i)
                seen += std::to_string(points[i].index) + "@" + std::to_string(points[i].frame) + "=" +
                        std::to_string(static_cast<int>(points[i].value)) + ",";
            seen += " ";
        });
    return seen;
}

TEST(BlockPoints, PointsComeInFrameOrderAndCutTheBlockWhereTheyLie)
{
    struct Added
    {
        std::int64_t frame;
        std::uint32_t index;
        double value;
    };
    struct Case
    {
        const char* what;
        std::uint32_t frames, longest;
        std::vector<Added> added;
        const char* expected;
        int cutting = -1;
    };
    // Points before the block move to frame 0, and points at or past its end move to its last
    // frame, giving 0+99 then 99+1. With longest 40, a 100-frame block cut at 50 becomes pieces of
    // 40, 10, 40 and 10. Two points on one frame keep the order they were added.
    const Case cases[]{
        {"no points", 100, 512, {}, "0+100: "},
        {"a point at the start", 100, 512, {{0, 1, 5}}, "0+100:1@0=5, "},
        {"two parameters, given one after the other",
         100,
         512,
         {{10, 0, 1}, {60, 0, 2}, {30, 1, 3}},
         "0+10: 10+20:0@10=1, 30+30:1@30=3, 60+40:0@60=2, "},
        {"two points on one frame keep the host's order",
         100,
         512,
         {{50, 2, 1}, {50, 2, 2}},
         "0+50: 50+50:2@50=1,2@50=2, "},
        {"before the block and past it, at its first and last sample",
         100,
         512,
         {{-7, 0, 1}, {100, 0, 2}, {INT_MAX, 1, 3}},
         "0+99:0@0=1, 99+1:0@99=2,1@99=3, "},
        {"pieces no longer than the longest", 100, 40, {{50, 0, 1}}, "0+40: 40+10: 50+40:0@50=1, 90+10: "},
        {"a block of no frames is one piece with every point",
         0,
         512,
         {{5, 0, 1}, {0, 1, 2}},
         "0+0:0@0=1,1@0=2, "},
        {"only the points that cut begin pieces; the rest ride in them",
         100,
         512,
         {{10, 0, 1}, {40, 2, 7}, {60, 0, 2}, {70, 2, 8}},
         "0+40:0@10=1, 40+30:2@40=7,0@60=2, 70+30:2@70=8, ",
         2},
        {"and pieces still no longer than the longest",
         100,
         30,
         {{10, 0, 1}, {50, 0, 2}},
         "0+30:0@10=1, 30+30:0@50=2, 60+30: 90+10: ",
         2},
    };
    // One object serves every case: each block runs begin, then add, then finish. The expected
    // strings show that begin leaves none of the previous case's points.
    auto points = std::make_unique<guard::BlockPoints>();
    for (const auto& c : cases)
    {
        points->begin(c.frames);
        for (const auto& a : c.added)
            points->add(a.frame, a.index, a.value);
        points->finish();
        EXPECT_EQ(pieces(*points, c.longest, c.cutting), c.expected) << c.what;
    }
}

TEST(BlockPoints, AListIsReadNoFurtherThanTheStorageWhateverItClaims)
{
    auto points = std::make_unique<guard::BlockPoints>();
    points->begin(512);
    long long reads = 0;
    // Index 3 with a claimed count of INT_MAX. The reader gives frame 0 and value 1 for each entry
    // except the last, which gets frame 511 and value 7.
    points->addList(3, INT_MAX,
                    [&](std::int64_t i, std::int64_t& frame, double& value)
                    {
                        ++reads;
                        frame = i == INT_MAX - 1 ? 511 : 0;
                        value = i == INT_MAX - 1 ? 7.0 : 1.0;
                        return true;
                    });
    points->finish();
    // However many entries the list claims, no more than kCapacity + 1 are read.
    EXPECT_LE(reads, static_cast<long long>(guard::BlockPoints::kCapacity) + 1);
    ASSERT_GT(points->size(), 0u);
    // The last point in order is the one at frame 511, the latest in the block.
    const auto& last = (*points)[points->size() - 1];
    EXPECT_EQ(last.frame, 511u) << "the list's last point is read";
    EXPECT_EQ(last.value, 7.0);
}

TEST(BlockPoints, ABlockWithMorePointsThanFitStillEndsEachParameterWhereTheHostLeftIt)
{
    auto points = std::make_unique<guard::BlockPoints>();
    // 65536 frames of three parameters each, 196608 points in all, each with value frame + index.
    points->begin(1 << 16);
    for (std::uint32_t frame = 0; frame < (1 << 16); ++frame)
        for (std::uint32_t index = 0; index < 3; ++index)
            points->add(frame, index, frame + index);
    points->finish();
    ASSERT_LE(points->size(), guard::BlockPoints::kCapacity);
    // What is kept fits the storage, yet for every parameter the last point kept holds the host's
    // final value, 65535 + index.
    for (std::uint32_t index = 0; index < 3; ++index)
    {
        double lastValue = -1.0;
        for (std::size_t i = 0; i < points->size(); ++i)
            if ((*points)[i].index == index)
                lastValue = (*points)[i].value;
        EXPECT_EQ(lastValue, (1 << 16) - 1 + index) << "parameter " << index;
    }
}
} // namespace
