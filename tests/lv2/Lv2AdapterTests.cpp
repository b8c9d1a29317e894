// The built LV2 loaded through a raw LV2 host of the project's own: what a
// host hears of its automation and transport, what it is told, and what its
// state holds, sample by sample against the engine itself.

#include "EngineHeard.h"
#include "FrameworkFormats.h"
#include "ParameterTable.h"
#include "RawLv2Host.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

namespace
{
// A parameter change to send: the parameter id, its value, and the frame counted from the start of
// the first block.
struct Point
{
    const char* id;
    float value;
    std::uint32_t frame;
};

class Lv2Adapter : public testing::Test
{
protected:
    // Loaded once per test from the bundle under test; each RawLv2 made from it is a separate
    // instance.
    Lv2Module module{lv2BundleUnderTest(LUMIVEX_LV2_BUNDLE)};

    // Blocks of the given lengths of a steady input through a fresh
    // instance, with points at frames counted from the first block's start.
    std::vector<float> heardThrough(const std::vector<std::uint32_t>& lengths,
                                    const std::vector<Point>& points = {},
                                    const std::function<void(RawLv2&)>& first = {})
    {
        RawLv2 plugin(module);
        EXPECT_TRUE(plugin.ready());
        // EXPECT rather than ASSERT, since the function returns a value; an instance that is not
        // ready yields no samples.
        if (!plugin.ready())
            return {};
        plugin.start();
        // first runs after start and before any block, for setup a test needs in place before the
        // first frame.
        if (first)
            first(plugin);
        std::vector<float> heard;
        std::uint32_t start = 0;
        for (const std::uint32_t length : lengths)
        {
            // Each point goes into the block whose frames contain it, at its offset within that
            // block; with 512-frame blocks, a point at frame 700 is sent in the second block at
            // offset 188. A point at or past the total length is never sent.
            for (const auto& point : points)
                if (point.frame >= start && point.frame < start + length)
                    plugin.set(point.id, point.value, point.frame - start);
            // Both channels carry a steady 0.5, and only the right channel's output is kept.
            std::vector<float> left(length, 0.5f), right(length, 0.5f);
            plugin.run(left.data(), right.data(), length);
            heard.insert(heard.end(), right.begin(), right.end());
            start += length;
        }
        return heard;
    }
};

std::string fixtureBytes(const char* name)
{
    std::ifstream file(std::string(LUMIVEX_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

TEST_F(Lv2Adapter, AValueIsHeardFromItsOwnFrame)
{
    const std::vector<std::uint32_t> lengths(3, 512);
    for (std::uint32_t offset : {0u, 1u, 37u, 300u, 511u})
    {
        // changeAt lies in the second of the three 512-frame blocks, from its first frame (512) to
        // its last (1023).
        const std::uint32_t changeAt = 512 + offset;
        const auto heard = heardThrough(lengths, {{ParameterIDs::depth, 0.25f, changeAt}});
        // The reference is the engine's own output with depth set to 0.25 at the same frame,
        // compared sample by sample.
        expectSameSamples(heard, heardThroughEngine(lengths, changeAt, &LumivexDSP::setDepth, 0.25));
    }
}

// The same input, points and transport in blocks of any length: the same output.
TEST_F(Lv2Adapter, OutputDoesNotDependOnTheBlocksLengths)
{
    // Each split adds up to 8192 frames: 16 × 512, 128 × 64, 8192 × 1, and the uneven 512 + 1 + 37
    // + 64 + 500 + 3 + 256 + 511 + 6308.
    const std::vector<std::vector<std::uint32_t>> splits{std::vector<std::uint32_t>(16, 512),
                                                         std::vector<std::uint32_t>(128, 64),
                                                         std::vector<std::uint32_t>(8192, 1),
                                                         {512, 1, 37, 64, 500, 3, 256, 511, 6308}};
    // The points sit off block boundaries, so each split cuts them at different offsets.
    const std::vector<Point> automation{{ParameterIDs::depth, 0.3f, 700},
                                        {ParameterIDs::shape, 0.0f, 2000},
                                        {ParameterIDs::rateSync, 1.0f, 5001},
                                        {ParameterIDs::depth, 1.0f, 6000}};
    for (const bool sync : {false, true})
        for (const bool automated : {false, true})
        {
            // sync is set at frame 0 in every case, so each run is in the chosen mode before any
            // audio.
            std::vector<Point> points{{ParameterIDs::sync, sync ? 1.0f : 0.0f, 0}};
            if (automated)
                points.insert(points.end(), automation.begin(), automation.end());
            // The output for the 512-frame split is the reference that the other three splits must
            // match.
            const auto reference = heardThrough(splits[0], points);
            for (std::size_t i = 1; i < splits.size(); ++i)
            {
                SCOPED_TRACE(testing::Message()
                             << "sync " << sync << ", automation " << automated << ", split " << i);
                expectSameSamples(heardThrough(splits[i], points), reference);
            }
        }
}

TEST_F(Lv2Adapter, AnActivationStartsTheOscillatorAfresh)
{
    for (const float sync : {0.0f, 1.0f})
    {
        // Both instances are set up alike and run one frame; played then runs on, is deactivated
        // and activated again, and must then sound like fresh.
        RawLv2 played(module), fresh(module);
        ASSERT_TRUE(played.ready() && fresh.ready());
        std::vector<float> heard[2];
        RawLv2* both[]{&played, &fresh};
        for (auto* plugin : both)
        {
            plugin->start();
            plugin->set(ParameterIDs::sync, sync);
            plugin->set(ParameterIDs::rateHz, 7.0f);
            std::vector<float> left(1, 0.5f), right(1, 0.5f);
            plugin->run(left.data(), right.data(), 1);
        }
        // 94 blocks of 512 frames (48,128 frames in all) take played's oscillator away from where
        // fresh's stands.
        for (int block = 0; block < 94; ++block)
        {
            std::vector<float> left(512, 0.5f), right(512, 0.5f);
            played.run(left.data(), right.data(), 512);
        }
        // Deactivate followed by activate is the restart under test, called on the descriptor
        // directly, as a host would call it.
        played.descriptor->deactivate(played.handle);
        played.descriptor->activate(played.handle);
        std::vector<float> one(1, 0.5f), other(1, 0.5f);
        // This one frame after activation matches the single frame fresh has already run, so both
        // have run the same number of frames since their start when collection begins.
        played.run(one.data(), other.data(), 1);
        for (int i = 0; i < 2; ++i)
            for (int block = 0; block < 20; ++block)
            {
                std::vector<float> left(512, 0.5f), right(512, 0.5f);
                both[i]->run(left.data(), right.data(), 512);
                heard[i].insert(heard[i].end(), right.begin(), right.end());
            }
        SCOPED_TRACE(testing::Message() << "sync " << sync);
        expectSameSamples(heard[0], heard[1]);
    }
}

// A host reads the values back with patch:Get, as it can for every
// property the plug-in lists as readable.
TEST_F(Lv2Adapter, AQuestionIsAnsweredWithTheValuesThePlugInHolds)
{
    RawLv2 plugin(module);
    ASSERT_TRUE(plugin.ready());
    plugin.start();
    std::vector<float> left(64, 0.5f), right(64, 0.5f);
    // Both sets and the question at frame 20 go with the same 64-frame run, so the answer must
    // already hold the depth set at frame 10.
    plugin.set(ParameterIDs::depth, 0.3f, 10);
    plugin.set(ParameterIDs::rateSync, 5.0f, 11);
    plugin.get(ParameterIDs::depth, 20);
    plugin.run(left.data(), right.data(), 64);
    EXPECT_EQ(plugin.told()[ParameterIDs::depth], 0.3f);

    // Not a number leaves a value as it was.
    plugin.set(ParameterIDs::rateSync, std::numeric_limits<float>::quiet_NaN());
    // A null property asks for every parameter, so the answer must hold one value for each row of
    // kParameters.
    plugin.get(nullptr);
    plugin.run(left.data(), right.data(), 64);
    const auto told = plugin.told();
    ASSERT_EQ(told.size(), kParameters.size()) << "a question for all was not answered for all";
    EXPECT_EQ(told.at(ParameterIDs::rateSync), 5.0f);
    EXPECT_EQ(told.at(ParameterIDs::depth), 0.3f);
    // swing is never set in this test, and is expected to answer 0.
    EXPECT_EQ(told.at(ParameterIDs::swing), 0.0f);
}

TEST_F(Lv2Adapter, AStateRestoresAndTheBlocksOfEveryFormatRestoreInIt)
{
    RawLv2 plugin(module);
    ASSERT_TRUE(plugin.ready());
    plugin.start();
    std::map<std::uint32_t, Lv2Stored> saved;
    // A fresh instance saves exactly one key, and that key holds the whole state.
    ASSERT_EQ(plugin.save(saved), LV2_STATE_SUCCESS);
    ASSERT_EQ(saved.size(), 1u);

    // The state key is the plug-in's URI followed by the framework's state-key suffix.
    const auto stateKey = plugin.map(std::string(LUMIVEX_LV2_URI) + FrameworkFormats::kStateKey);
    for (const char* fixture : {"every-parameter-edited.state", "saved-by-a-host-bypassed.vst3state"})
    {
        // Each fixture's bytes are turned into the wrapper's text, given a terminating zero, typed
        // as an atom String and placed under the state key, as a host would hand them back.
        std::map<std::uint32_t, Lv2Stored> edited{
            {stateKey,
             {FrameworkFormats::stateTextOf(fixtureBytes(fixture)) + '\0', plugin.map(LV2_ATOM__String)}}};
        EXPECT_EQ(plugin.restore(edited), LV2_STATE_SUCCESS) << fixture;
        std::vector<float> left(64, 0.5f), right(64, 0.5f);
        plugin.get(ParameterIDs::depth);
        plugin.run(left.data(), right.data(), 64);
        // The test expects depth 0.42 from both fixtures, so reading it back shows the block was
        // restored, whichever format it came in.
        EXPECT_NEAR(plugin.told()[ParameterIDs::depth], 0.42f, 1e-6f) << fixture;
    }
    EXPECT_EQ(plugin.restore(saved), LV2_STATE_SUCCESS);
    std::map<std::uint32_t, Lv2Stored> again;
    ASSERT_EQ(plugin.save(again), LV2_STATE_SUCCESS);
    // Restoring the first save and saving again must give the same value, so a restore followed by
    // a save loses nothing.
    EXPECT_EQ(again.begin()->second.value, saved.begin()->second.value) << "saved, restored and saved again";
}

// The wrapper's text of a state block, read as strictly as it is written.
TEST(Lv2FrameworkState, TheTextOfABlockIsReadOnlyAsTheWrapperWritesIt)
{
    const std::string block = "VC2!\x05\0\0\0<a/>\0";
    // stateTextOf turns the block into text, and stateBlockOf must give back exactly the same
    // block, whether or not a trailing zero is counted in the size.
    const auto text = FrameworkFormats::stateTextOf(block);
    ASSERT_EQ(FrameworkFormats::stateBlockOf(text.data(), text.size()), block);
    ASSERT_EQ(FrameworkFormats::stateBlockOf((text + '\0').data(), text.size() + 1), block)
        << "with its zero";
    struct Case
    {
        const char* what;
        std::string text;
    };
    // Each case breaks one part of the text's shape (a length, a dot, then the encoded
    // characters), and stateBlockOf must answer false for every one of them.
    const Case refused[]{
        {"a negative length, which the wrapper takes for gigabytes", "-5." + text.substr(text.find('.') + 1)},
        {"a length beyond any state", "99999999999." + text.substr(text.find('.') + 1)},
        {"more characters than the length holds", text + "AAAA"},
        {"fewer", text.substr(0, text.size() - 2)},
        {"a character of no alphabet", text.substr(0, text.size() - 1) + "#"},
        {"no dot", "12"},
        {"nothing", ""},
        {"no length", "." + text.substr(text.find('.') + 1)},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(FrameworkFormats::stateBlockOf(c.text.data(), c.text.size())) << c.what;
}
} // namespace
