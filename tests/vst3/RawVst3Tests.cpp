#include "BuiltBundle.h"
#include "ParameterTable.h"
#include "RawVst3Host.h"
#include "StateBlock.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
ParamID idOf(const char* parameter)
{
    return vst3ParameterId(parameter);
}

// What the audio thread may do under the same load is the trap's
// (tests/realtime, its edges); here, what it gives back.
TEST(RawVst3, ProcessingStaysFiniteUnderAutomationTempoAndHostileInput)
{
    const Vst3Module module(builtBundle().getFullPathName().toStdString());
    ASSERT_NE(module.factory(), nullptr) << module.error();
    RawHost host(module);
    ASSERT_TRUE(host.ready());

    std::mt19937 rng(23);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> inLeft(4096), inRight(4096), outLeft(4096), outRight(4096);
    float* in[2]{inLeft.data(), inRight.data()};
    float* out[2]{outLeft.data(), outRight.data()};
    BlockChanges changes;
    ProcessContext context{};
    const float specials[]{std::numeric_limits<float>::quiet_NaN(), INFINITY,
                           std::numeric_limits<float>::denorm_min()};

    for (double rate : {8000.0, 44100.0, 48000.0, 96000.0, 384000.0})
    {
        context.sampleRate = rate;
        host.prepare(rate, 4096);
        for (int round = 0; round < 80; ++round)
        {
            const int32 samples = round < 8 ? std::array<int32, 8>{0, 1, 7, 32, 64, 480, 512, 4096}[round]
                                            : static_cast<int32>(unit(rng) * 4096.0f);
            // Automation points every 32 samples, on one parameter after another.
            changes.clear();
            for (int32 offset = 0; offset < samples; offset += 32)
            {
                int32 index = 0;
                const auto id = idOf(kParameters[static_cast<size_t>(offset / 32) % kParameters.size()].id);
                changes.addParameterData(id, index)->addPoint(offset, unit(rng), index);
            }
            // Tempo changes and transport jumps while playing.
            context.tempo = 40.0 + 260.0 * unit(rng);
            context.projectTimeMusic = unit(rng) < 0.2f ? 1000.0 * unit(rng) : context.projectTimeMusic + 1.0;
            context.state = ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid |
                            (unit(rng) < 0.8f ? static_cast<uint32>(ProcessContext::kPlaying) : 0u);

            for (int c = 0; c < 2; ++c)
                for (int32 i = 0; i < samples; ++i)
                    in[c][i] = unit(rng) < 0.001f ? specials[i % 3] : unit(rng) - 0.5f;

            ASSERT_EQ(host.process(in, out, samples, changes, context), kResultOk);
            float loudest = 0.0f;
            for (int c = 0; c < 2; ++c)
                for (int32 i = 0; i < samples; ++i)
                    if (std::isfinite(in[c][i]))
                    {
                        ASSERT_TRUE(std::isfinite(out[c][i]) && std::fpclassify(out[c][i]) != FP_SUBNORMAL)
                            << rate << " Hz, block " << round << ", sample " << i;
                        loudest = std::max(loudest, std::abs(out[c][i]));
                    }
            ASSERT_TRUE(samples < 64 || loudest > 0.0f) << "the bundle processed nothing";
        }
        host.stop();
    }
}
// A processor block around a document, as the plug-in writes it.
std::string processorBlock(const std::string& document)
{
    return stateBlock("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters>" + document + "</Parameters>");
}

// Runs blocks of DC through the bundle; true when every sample stayed finite
// and the gain moved (the tremolo is alive, not stuck).
bool finiteAndModulating(RawHost& host, BlockChanges& changes, ProcessContext& context, int blocks = 40)
{
    std::vector<float> inLeft(512, 1.0f), inRight(512, 1.0f), outLeft(512), outRight(512);
    float* in[2]{inLeft.data(), inRight.data()};
    float* out[2]{outLeft.data(), outRight.data()};
    float lowest = 2.0f, highest = -1.0f;
    for (int block = 0; block < blocks; ++block)
    {
        host.process(in, out, 512, changes, context);
        changes.clear();
        for (float sample : outLeft)
        {
            if (!std::isfinite(sample))
                return false;
            lowest = std::min(lowest, sample);
            highest = std::max(highest, sample);
        }
    }
    return highest - lowest > 0.1f;
}

// A NaN from a corrupt project or from a buggy host never reaches the sound,
// and what comes after it sounds as it should.
TEST(RawVst3, NaNFromAProjectOrTheHostNeverReachesTheSound)
{
    const Vst3Module module(builtBundle().getFullPathName().toStdString());
    ASSERT_NE(module.factory(), nullptr) << module.error();
    RawHost host(module);
    ASSERT_TRUE(host.ready());
    host.prepare(48000.0, 512);
    BlockChanges changes;
    ProcessContext context{};
    context.sampleRate = 48000.0;

    const std::string sane = "<PARAM id=\"sync\" value=\"0\"/><PARAM id=\"rateHz\" value=\"8\"/>"
                             "<PARAM id=\"depth\" value=\"1\"/>";
    for (const char* poisoned : {"<PARAM id=\"shape\" value=\"nan\"/>", "<PARAM id=\"depth\" value=\"nan\"/>",
                                 "<PARAM id=\"symmetry\" value=\"nan\"/>"})
    {
        Vst3MemoryStream state(processorBlock(sane + poisoned));
        ASSERT_EQ(host.component->setState(&state), kResultOk);
        EXPECT_TRUE(finiteAndModulating(host, changes, context)) << poisoned;
        Vst3MemoryStream again(processorBlock(sane));
        host.component->setState(&again);
        EXPECT_TRUE(finiteAndModulating(host, changes, context)) << "after " << poisoned;
    }

    for (ParamID id : {idOf(ParameterIDs::depth), idOf(ParameterIDs::shape), idOf(ParameterIDs::symmetry)})
    {
        int32 index = 0;
        changes.addParameterData(id, index)->addPoint(0, std::numeric_limits<double>::quiet_NaN(), index);
        EXPECT_TRUE(finiteAndModulating(host, changes, context)) << "NaN to parameter " << id;
        changes.addParameterData(id, index)->addPoint(0, 0.7, index);
        EXPECT_TRUE(finiteAndModulating(host, changes, context)) << "after NaN to parameter " << id;
    }
    host.stop();
}

// A state whose framework trailer lies about its length: nothing reads
// outside it, and the processor's own settings still restore.
TEST(RawVst3, StateWhoseTrailerLiesAboutItsLengthStillRestoresItsSettings)
{
    const Vst3Module module(builtBundle().getFullPathName().toStdString());
    ASSERT_NE(module.factory(), nullptr) << module.error();
    RawHost host(module);
    ASSERT_TRUE(host.ready());
    for (uint64 lie : {uint64{1} << 40, uint64{4096}, ~uint64{0}})
    {
        std::string state = processorBlock("<PARAM id=\"depth\" value=\"0.25\"/>") + std::string(8, '\0') +
                            "tree" + std::string(reinterpret_cast<const char*>(&lie), 8) + "JUCEPrivateData";
        Vst3MemoryStream in(state);
        ASSERT_EQ(host.component->setState(&in), kResultOk);
        Vst3MemoryStream out;
        ASSERT_EQ(host.component->getState(&out), kResultOk);
        EXPECT_NE(out.data.find("<PARAM id=\"depth\" value=\"0.25\"/>"), std::string::npos) << lie;
    }
}
// What hosts stored with 1.0.0 comes back byte for byte through the bundle:
// the processor's blocks gain the framework's trailer, a host's state with
// its trailer (Bypass on) is written again as it was.
TEST(RawVst3, SavedStatesOfEarlierReleasesRestoreAndSaveUnchanged)
{
    const Vst3Module module(builtBundle().getFullPathName().toStdString());
    ASSERT_NE(module.factory(), nullptr) << module.error();
    for (const auto& file :
         juce::File(LUMIVEX_FIXTURES).findChildFiles(juce::File::findFiles, false, "*state"))
    {
        RawHost host(module);
        ASSERT_TRUE(host.ready());
        juce::MemoryBlock block;
        ASSERT_TRUE(file.loadFileAsData(block));
        const std::string bytes(static_cast<const char*>(block.getData()), block.getSize());
        Vst3MemoryStream in(bytes);
        ASSERT_EQ(host.component->setState(&in), kResultOk) << file.getFileName();
        Vst3MemoryStream out;
        ASSERT_EQ(host.component->getState(&out), kResultOk);
        if (file.hasFileExtension("vst3state"))
            EXPECT_EQ(out.data, bytes) << file.getFileName();
        else
            EXPECT_EQ(out.data.substr(0, bytes.size()), bytes) << file.getFileName();
    }
}
} // namespace

namespace
{
// A point as a host puts it in a block's queue.
struct Point
{
    const char* parameter;
    int32 offset;
    ParamValue value;
};
struct HostBlock
{
    int32 length;
    std::vector<Point> points;
};

// Half-scale DC through a fresh instance at 48 kHz, block by block; the
// left channel as it came out.
std::vector<float> heard(const Vst3Module& module, const std::vector<HostBlock>& blocks)
{
    constexpr int32 kLongest = 8192;
    RawHost host(module);
    EXPECT_TRUE(host.ready());
    host.prepare(48000.0, kLongest);
    ProcessContext context{};
    context.sampleRate = 48000.0;
    BlockChanges changes;
    std::vector<float> channels[4];
    for (auto& channel : channels)
        channel.assign(kLongest, 0.5f);
    float* in[2]{channels[0].data(), channels[1].data()};
    float* out[2]{channels[2].data(), channels[3].data()};
    std::vector<float> left;
    for (const auto& block : blocks)
    {
        changes.clear();
        for (const auto& point : block.points)
            changes.add(idOf(point.parameter), point.offset, point.value);
        EXPECT_EQ(host.process(in, out, block.length, changes, context), kResultOk);
        left.insert(left.end(), channels[2].begin(), channels[2].begin() + block.length);
    }
    return left;
}

size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    return static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
}

// A step of one parameter at a sample of a block is heard from that sample:
// the block sounds, sample for sample, as the same block cut there by the
// host itself, and until that sample as the block without the step. A block
// with automation of its own goes first, so that each block's points are
// seen to be its own.
TEST(RawVst3, AutomationIsHeardFromTheSampleTheHostPutItAt)
{
    const Vst3Module module(builtBundle().getFullPathName().toStdString());
    ASSERT_NE(module.factory(), nullptr) << module.error();
    const HostBlock first{
        512,
        {{ParameterIDs::depth, 100, 0.2}, {ParameterIDs::rateHz, 200, 0.3}, {ParameterIDs::depth, 300, 0.6}}};
    // Free rate; the stepped parameter's value before and after the step.
    const struct
    {
        const char* parameter;
        ParamValue before, after;
        std::vector<Point> rest;
    } steps[]{
        {ParameterIDs::depth, 0.0, 1.0, {{ParameterIDs::sync, 0, 0.0}}},
        {ParameterIDs::rateHz, 0.0, 1.0, {{ParameterIDs::sync, 0, 0.0}, {ParameterIDs::depth, 0, 1.0}}},
    };
    const std::pair<int32, int32> places[]{{0, 512}, {1, 512}, {300, 512}, {511, 512}, {4000, 8192}};
    for (const auto& step : steps)
        for (const auto& [offset, length] : places)
        {
            auto settled = step.rest;
            settled.push_back({step.parameter, 0, step.before});
            auto stepped = settled;
            stepped.push_back({step.parameter, offset, step.after});
            const auto inOneBlock = heard(module, {first, {length, stepped}});
            const auto withoutStep = heard(module, {first, {length, settled}});
            const auto cutByTheHost =
                offset == 0
                    ? heard(module, {first, {length, stepped}})
                    : heard(module,
                            {first, {offset, settled}, {length - offset, {{step.parameter, 0, step.after}}}});
            const auto where = std::string(step.parameter) + " at " + std::to_string(offset) + " of " +
                               std::to_string(length);
            EXPECT_EQ(firstDifference(inOneBlock, cutByTheHost), inOneBlock.size()) << where;
            const auto stepAt = static_cast<size_t>(first.length + offset);
            const auto heardFrom = firstDifference(inOneBlock, withoutStep);
            EXPECT_GE(heardFrom, stepAt) << where;
            // Depth moves the gain from its first sample on; a rate only
            // bends the phase, heard within a few samples.
            if (step.parameter == ParameterIDs::depth)
            {
                EXPECT_EQ(heardFrom, stepAt) << where;
            }
            else if (length - offset > 64)
            {
                EXPECT_LT(heardFrom, stepAt + 64) << where;
            }
        }
}

// Hundreds of points in one block, on two parameters at once, sound as the
// host's own cuts at each point.
TEST(RawVst3, HundredsOfPointsInOneBlockSoundAsTheHostsOwnCuts)
{
    const Vst3Module module(builtBundle().getFullPathName().toStdString());
    ASSERT_NE(module.factory(), nullptr) << module.error();
    HostBlock whole{512, {{ParameterIDs::sync, 0, 0.0}}};
    std::vector<HostBlock> cut{{0, {{ParameterIDs::sync, 0, 0.0}}}};
    for (int32 offset = 0; offset < 512; offset += 2)
    {
        const ParamValue depth = (offset / 2) % 2, rate = static_cast<ParamValue>(offset) / 512.0;
        const Point points[]{{ParameterIDs::depth, offset, depth}, {ParameterIDs::rateHz, offset, rate}};
        if (offset > 0)
            cut.push_back({0, {}});
        for (const auto& point : points)
        {
            whole.points.push_back(point);
            cut.back().points.push_back({point.parameter, 0, point.value});
        }
        cut.back().length = 2;
    }
    const auto inOneBlock = heard(module, {whole});
    EXPECT_EQ(firstDifference(inOneBlock, heard(module, cut)), inOneBlock.size());
    // The depth flips every two samples: the gain moves every sample.
    EXPECT_NE(inOneBlock[300], inOneBlock[301]);
}
} // namespace

namespace
{
// A point before the block is heard from its first sample and one past it
// from its last: nothing a host sends is lost, and nothing is heard early.
TEST(RawVst3, PointsOutsideTheBlockAreHeardAtItsEdges)
{
    const Vst3Module module(builtBundle().getFullPathName().toStdString());
    ASSERT_NE(module.factory(), nullptr) << module.error();
    const auto stepAt = [&](int32 offset)
    {
        return heard(module, {{512,
                               {{ParameterIDs::sync, 0, 0.0},
                                {ParameterIDs::depth, 0, 0.0},
                                {ParameterIDs::depth, offset, 1.0}}}});
    };
    const std::pair<int32, int32> edges[]{{-5, 0}, {INT32_MIN, 0}, {900, 511}, {INT32_MAX, 511}};
    for (const auto& [outside, edge] : edges)
    {
        const auto fromOutside = stepAt(outside), fromEdge = stepAt(edge);
        EXPECT_EQ(firstDifference(fromOutside, fromEdge), fromOutside.size()) << outside;
    }
}
} // namespace
