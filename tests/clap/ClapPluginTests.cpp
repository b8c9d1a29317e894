// The built CLAP loaded as CLAP hosts load it: what a host lists, what it
// saves, and what it hears, sample by sample, against the engine itself.

#include "ClapHost.h"
#include "EngineHeard.h"
#include "LumivexDSP.h"
#include "ParameterTable.h"
#include "StateTrailer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>

namespace
{
constexpr double kSampleRate = 48000.0;

// Members start in declaration order, so the module is loaded before the host and instance that
// use it, and each test gets a fresh instance of its own.
class ClapPlugin : public testing::Test
{
protected:
    ClapModule module{clapUnderTest()};
    ClapHostApp app;
    ClapInstance plugin{module, app};

    // Blocks of the given lengths of a steady input through an instance.
    static std::vector<float> heardThrough(ClapInstance& instance, const std::vector<uint32_t>& lengths,
                                           const std::function<void(ClapBlock&, uint32_t start)>& events = {})
    {
        // Only the right channel (out[1]) is kept, block after block, so the result lines up
        // sample for sample with a run of the same lengths through the engine; the callback gets
        // each block's first sample in the whole run, to place events by.
        std::vector<float> heard;
        uint32_t start = 0;
        for (uint32_t length : lengths)
        {
            ClapBlock block(length);
            if (events)
                events(block, start);
            // EXPECT rather than ASSERT, since this function returns a value; a refused block
            // still adds its samples.
            EXPECT_EQ(instance.process(block), CLAP_PROCESS_CONTINUE);
            heard.insert(heard.end(), block.out[1].begin(), block.out[1].end());
            start += length;
        }
        return heard;
    }
};

std::string fixtureBytes(const char* name)
{
    // A missing fixture reads as an empty string, so it fails the comparisons rather than the
    // read.
    std::ifstream file(std::string(LUMIVEX_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

TEST_F(ClapPlugin, HostsListTheParametersInTheirOwnRangesAndABypass)
{
    ASSERT_NE(plugin.params, nullptr);
    // The table's parameters come first, in its order, and the bypass is one more at the end, at
    // index kParameters.size().
    ASSERT_EQ(plugin.params->count(plugin.plugin), kParameters.size() + 1);
    for (uint32_t i = 0; i < kParameters.size(); ++i)
    {
        clap_param_info info{};
        ASSERT_TRUE(plugin.params->get_info(plugin.plugin, i, &info));
        const auto& row = kParameters[i];
        EXPECT_STREQ(info.name, row.name);
        EXPECT_NEAR(info.min_value, row.start, 1e-6) << row.id;
        EXPECT_NEAR(info.max_value, row.end, 1e-6) << row.id;
        EXPECT_NEAR(info.default_value, row.defaultValue, 1e-6) << row.id;
        // The instance's live value starts at the default too, not only the reported one.
        EXPECT_NEAR(plugin.value(info.id), row.defaultValue, 1e-6) << row.id;
        EXPECT_TRUE(info.flags & CLAP_PARAM_IS_AUTOMATABLE) << row.id;
    }
    clap_param_info bypass{};
    ASSERT_TRUE(plugin.params->get_info(plugin.plugin, kParameters.size(), &bypass));
    // The bypass must carry both the bypass and the stepped flags; the mask leaves its other flags
    // free.
    EXPECT_EQ(bypass.flags & (CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED),
              CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED);
}

TEST_F(ClapPlugin, ValueTextsReadBackAsTheirValues)
{
    const struct
    {
        const char* name;
        double value;
        const char* text;
    } rows[]{{"Rate (Hz)", 10.05, "10.05"},
             {"Rate (Sync)", 3.0, "1/4T"},
             {"Rate (Sync)", 9.0, "4/1"},
             {"Tempo Sync", 1.0, "On"},
             {"Bypass", 0.0, "Off"}};
    // Each value is shown as text that contains the expected words (units may follow, hence
    // strstr), and that very text must parse back to the value within 1e-6.
    for (const auto& row : rows)
    {
        const clap_id id = plugin.idOf(row.name);
        char text[64]{};
        ASSERT_TRUE(plugin.params->value_to_text(plugin.plugin, id, row.value, text, sizeof text))
            << row.name;
        EXPECT_NE(std::strstr(text, row.text), nullptr) << row.name << " showed " << text;
        double back = -1.0;
        ASSERT_TRUE(plugin.params->text_to_value(plugin.plugin, id, text, &back)) << text;
        EXPECT_NEAR(back, row.value, 1e-6) << text;
    }
}

// The state is the processor's block with the trailer the VST3 keeps the
// host's bypass in: a project moves between the two formats whole.
TEST_F(ClapPlugin, TheStateIsTheProcessorsBlockWithTheBypassAndFixturesRestore)
{
    ClapMemoryStream saved;
    ASSERT_TRUE(plugin.state->save(plugin.plugin, &saved.out));
    // splitState separates the processor's block from the trailer after it; blockLength is where
    // the trailer starts.
    const auto split = splitState(saved.data.data(), saved.data.size());
    // The block byte for byte as a fresh processor of release 1.0.0 wrote it.
    EXPECT_EQ(saved.data.substr(0, split.blockLength), fixtureBytes("defaults.state"));
    EXPECT_EQ(split.bypassed, std::optional<bool>(false));
    // The whole save, trailer included, must also match its own fixture byte for byte.
    EXPECT_EQ(saved.data, fixtureBytes("defaults.clapstate"));

    // A plain processor block and a state a VST3 host saved must both load, and each carries depth
    // at 0.42.
    for (const char* fixture : {"every-parameter-edited.state", "saved-by-a-host-bypassed.vst3state"})
    {
        ClapInstance fresh(module, app);
        ClapMemoryStream edited;
        edited.data = fixtureBytes(fixture);
        ASSERT_TRUE(fresh.state->load(fresh.plugin, &edited.in)) << fixture;
        EXPECT_NEAR(fresh.value(fresh.idOf("Depth")), 0.42, 1e-6) << fixture;
    }

    // Rewinds the read cursor of the stream that was saved into, so the load starts at its first
    // byte and every parameter must return to its default.
    saved.readAt = 0;
    ASSERT_TRUE(plugin.state->load(plugin.plugin, &saved.in));
    for (const auto& row : kParameters)
        EXPECT_NEAR(plugin.value(plugin.idOf(row.name)), row.defaultValue, 1e-6) << row.id;
}

// Hosts keep nothing of an instance but its state.
TEST_F(ClapPlugin, ASavedBypassReopensBypassedAndALoadedStateSetsIt)
{
    ASSERT_TRUE(plugin.start(512, kSampleRate));
    ClapBlock block(64);
    // The bypass is switched by an event in a processed block, as automation would switch it,
    // before the save.
    block.addParam(plugin.idOf("Bypass"), 1.0, 0);
    ASSERT_EQ(plugin.process(block), CLAP_PROCESS_CONTINUE);
    ClapMemoryStream bypassedState;
    ASSERT_TRUE(plugin.state->save(plugin.plugin, &bypassedState.out));

    ClapInstance reopened(module, app);
    ASSERT_TRUE(reopened.state->load(reopened.plugin, &bypassedState.in));
    // An exact comparison: the bypass is stepped, so it reads 0.0 or 1.0.
    EXPECT_EQ(reopened.value(reopened.idOf("Bypass")), 1.0) << "saved bypassed, reopened active";

    ClapMemoryStream vst3State;
    vst3State.data = fixtureBytes("saved-by-a-host-bypassed.vst3state");
    ClapInstance fromVst3(module, app);
    ASSERT_TRUE(fromVst3.state->load(fromVst3.plugin, &vst3State.in));
    EXPECT_EQ(fromVst3.value(fromVst3.idOf("Bypass")), 1.0) << "the VST3's bypassed state";

    ClapMemoryStream plain;
    plain.data = fixtureBytes("every-parameter-edited.state");
    ASSERT_TRUE(plugin.state->load(plugin.plugin, &plain.in));
    // This instance is still bypassed from above; a state with no trailer must turn the bypass off
    // rather than leave it as it was.
    EXPECT_EQ(plugin.value(plugin.idOf("Bypass")), 0.0) << "a state without the switch left it on";
}

// Points reach the framework a few times a second, yet what the automation
// left reads back at once, is what a state saved at once holds, and gives
// way to a state loaded after it.
TEST_F(ClapPlugin, WhatTheAutomationLeftReadsBackAndSavesAtOnce)
{
    ASSERT_TRUE(plugin.start(512, kSampleRate));
    const clap_id depth = plugin.idOf("Depth");
    for (const double value : {0.37, 0.61, 0.05})
    {
        ClapBlock block(64);
        // Two points fall in one block; the one at sample 40 comes later, and it is what must read
        // back right after process and land in the save.
        block.addParam(depth, 0.9, 3);
        block.addParam(depth, value, 40);
        ASSERT_EQ(plugin.process(block), CLAP_PROCESS_CONTINUE);
        EXPECT_NEAR(plugin.value(depth), value, 1e-6);

        ClapMemoryStream saved;
        ASSERT_TRUE(plugin.state->save(plugin.plugin, &saved.out));
        ClapInstance reopened(module, app);
        ASSERT_TRUE(reopened.state->load(reopened.plugin, &saved.in));
        EXPECT_NEAR(reopened.value(reopened.idOf("Depth")), value, 1e-6);
    }
    ClapMemoryStream edited;
    edited.data = fixtureBytes("every-parameter-edited.state");
    ASSERT_TRUE(plugin.state->load(plugin.plugin, &edited.in));
    EXPECT_NEAR(plugin.value(depth), 0.42, 1e-6);
    ClapBlock quiet(64);
    // A block with no events after the load must not bring back any automation value queued before
    // it.
    ASSERT_EQ(plugin.process(quiet), CLAP_PROCESS_CONTINUE);
    EXPECT_NEAR(plugin.value(depth), 0.42, 1e-6) << "a value held from before the state came back";
}

// A reset starts the oscillator afresh, as activation does: the output
// after it is a fresh instance's, with sync off and on.
TEST_F(ClapPlugin, AResetSoundsAsAFreshInstance)
{
    for (const double sync : {0.0, 1.0})
    {
        ClapInstance played(module, app), fresh(module, app);
        for (auto* instance : {&played, &fresh})
        {
            ASSERT_TRUE(instance->start(512, kSampleRate));
            ClapBlock settings(1);
            settings.addParam(instance->idOf("Tempo Sync"), sync, 0);
            settings.addParam(instance->idOf("Rate (Hz)"), 7.0, 0);
            ASSERT_EQ(instance->process(settings), CLAP_PROCESS_CONTINUE);
        }
        // 94 blocks of 512, 48128 samples, a little over a second at this rate, move the
        // oscillator well away from where it starts.
        heardThrough(played, std::vector<uint32_t>(94, 512));
        {
            // reset is an audio-thread call, so it is made inside the scope of an AsAudioThread.
            const AsAudioThread audio;
            played.plugin->reset(played.plugin);
        }
        ClapInstance* both[]{&played, &fresh};
        std::vector<float> heard[2];
        for (int i = 0; i < 2; ++i)
        {
            // The fresh instance has heard its one-sample settings block too.
            ClapBlock one(1);
            // After the reset, played's one-sample block stands for fresh's one-sample settings
            // block, so both have the same count of samples ahead of the compared blocks.
            if (i == 0)
            {
                ASSERT_EQ(both[i]->process(one), CLAP_PROCESS_CONTINUE);
            }
            heard[i] = heardThrough(*both[i], std::vector<uint32_t>(20, 512));
        }
        expectSameSamples(heard[0], heard[1]);
    }
}

TEST_F(ClapPlugin, WithoutAutomationItSoundsAsTheEngineInBlocksOfAnyLength)
{
    ASSERT_TRUE(plugin.start(512, kSampleRate));
    // Odd lengths, among them a single sample and one short of the maximum, so block edges fall in
    // many places.
    const std::vector<uint32_t> lengths{512, 1, 37, 64, 500, 3, 256, 511};
    expectSameSamples(heardThrough(plugin, lengths), heardThroughEngine(lengths));
}

TEST_F(ClapPlugin, AParameterEventIsHeardFromItsOwnSample)
{
    const std::vector<uint32_t> lengths(3, 512);
    for (uint32_t offset : {0u, 1u, 37u, 300u, 511u})
    {
        ClapInstance fresh(module, app);
        ASSERT_TRUE(fresh.start(512, kSampleRate));
        const clap_id depth = fresh.idOf("Depth");
        const auto heard = heardThrough(fresh, lengths,
                                        [&](ClapBlock& block, uint32_t start)
                                        {
                                            // The event goes into the second block at offset, so
                                            // it lands at run sample 512 + offset; offset 511 puts
                                            // it on that block's last sample.
                                            if (start == 512)
                                                block.addParam(depth, 0.25, offset);
                                        });
        const uint32_t changeAt = 512 + offset;
        const auto expected = heardThroughEngine(lengths, changeAt, &LumivexDSP::setDepth, 0.25);
        expectSameSamples(heard, expected);
        // A sample later would have sounded otherwise from this sample on.
        const auto late = heardThroughEngine(lengths, changeAt + 1, &LumivexDSP::setDepth, 0.25);
        EXPECT_NE(expected[changeAt], late[changeAt]) << "at " << offset;
    }
}

TEST_F(ClapPlugin, BypassPassesTheInputThroughFromItsSampleUntilItEnds)
{
    ASSERT_TRUE(plugin.start(512, kSampleRate));
    const clap_id bypass = plugin.idOf("Bypass");
    ClapBlock block(512);
    for (size_t i = 0; i < 512; ++i)
        block.in[0][i] = block.in[1][i] = 0.25f + static_cast<float>(i % 50) / 100.0f;
    block.addParam(bypass, 1.0, 100);
    block.addParam(bypass, 0.0, 400);
    ASSERT_EQ(plugin.process(block), CLAP_PROCESS_CONTINUE);
    // Samples 100 to 399 must pass through exactly; everywhere else the output must be strictly
    // below the input.
    for (size_t i = 0; i < 512; ++i)
        if (i >= 100 && i < 400)
            ASSERT_EQ(block.out[1][i], block.in[1][i]) << "sample " << i;
        else
            ASSERT_LT(block.out[1][i], block.in[1][i]) << "sample " << i;
    // The event at 400 leaves the bypass off when the block ends.
    EXPECT_EQ(plugin.value(bypass), 0.0);
}

// What the audio thread may do under such blocks is the trap's
// (tests/realtime); here, what it gives back.
TEST_F(ClapPlugin, WhatItHearsStaysFiniteAndNoLouderUnderAutomationBypassTempoAndAnyBlockLength)
{
    // 1024 frames at most, the longest block drawn below.
    ASSERT_TRUE(plugin.start(1024, kSampleRate));
    std::vector<clap_param_info> params(plugin.params->count(plugin.plugin));
    for (uint32_t i = 0; i < params.size(); ++i)
        plugin.params->get_info(plugin.plugin, i, &params[i]);
    // A fixed seed, so every run draws the same blocks.
    std::mt19937 random(21);
    // All blocks are built before any is processed; each sits behind a unique_ptr, so its address
    // holds while the vector grows.
    std::vector<std::unique_ptr<ClapBlock>> blocks;
    for (int b = 0; b < 400; ++b)
    {
        const uint32_t length = 1 + random() % 1024;
        auto& block = *blocks.emplace_back(std::make_unique<ClapBlock>(length));
        // Tempos run from 40 to 299; the flag is false for every third block, starting with the
        // first.
        block.setTempo(40.0 + static_cast<double>(random() % 260), b % 3 != 0);
        for (int e = 0; e < 24; ++e)
        {
            const auto& info = params[random() % params.size()];
            const double at = static_cast<double>(random() % 1001) / 1000.0;
            // 24 events per block, each setting a value inside the chosen parameter's own range in
            // steps of a thousandth, the bypass among them; all are stamped at sample 0 for now.
            block.addParam(info.id, info.min_value + at * (info.max_value - info.min_value), 0, info.cookie);
        }
        // Times are then drawn within the block and sorted, since CLAP delivers a block's events
        // in time order.
        for (auto& event : block.events)
            event.header.time = static_cast<uint32_t>(random() % length);
        std::sort(block.events.begin(), block.events.end(),
                  [](const auto& x, const auto& y) { return x.header.time < y.header.time; });
    }
    for (auto& block : blocks)
    {
        // The process status is not checked here; what is checked is that heardRight reports
        // nothing for the block's output.
        plugin.process(*block);
        ASSERT_EQ(block->heardRight(), "");
    }
}
} // namespace
