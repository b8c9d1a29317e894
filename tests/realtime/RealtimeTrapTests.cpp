// Every format's audio path under the trap, and the processor's own audio
// callback: the same blocks through each (automation, Bypass, tempo and
// transport changes, block sizes and sample rates that vary, and then the
// edges: every size up to the largest, the lowest and highest rates, values
// at the ends of their ranges, inputs holding NaN, infinities and
// denormals), with nothing on the audio thread allowed to allocate, free,
// call the system, or take a lock other than the framework's own that are
// named in the format's row. The trap takes the C library's allocator over,
// so these tests are built only where no sanitizer's runtime owns it.

#include "AudioPaths.h"
#include "ParameterTable.h"
#include "RawVst3Host.h"
#include "RealtimeTrap.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <random>

#include <sched.h>

// Found by the test's parameter printing, which looks beside Format.
void PrintTo(const Format& format, std::ostream* out)
{
    *out << format.name;
}

namespace
{
// Blocks, the sample rates they run at (each a share of the blocks, in
// order) and the largest block a host announces.
struct Session
{
    std::vector<BlockPlan> blocks;
    std::vector<double> rates;
    int largestBlock = 0;
    bool hostileInput = false;
};

// The song position moves on with every block, and jumps where a host
// relocates.
void placeInTheSong(std::vector<BlockPlan>& blocks, std::mt19937& random, double jumpShare)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double beats = 0.0;
    for (auto& block : blocks)
    {
        if (unit(random) < jumpShare)
            beats = 1000.0 * unit(random);
        block.beats = beats;
        beats += block.samples * block.bpm / (60.0 * 48000.0);
    }
}

// A session as hosts run one: a new sample rate every quarter, up to eight
// points on random parameters in most blocks and a few hundred in every
// hundredth, Bypass flipped every fiftieth, tempo and transport changing as
// a host's do.
Session everyday()
{
    constexpr int kBlocks = 1000, kLargestBlock = 1024;
    std::mt19937 random(20);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<BlockPlan> plans(kBlocks);
    for (int b = 0; b < kBlocks; ++b)
    {
        auto& plan = plans[static_cast<size_t>(b)];
        plan.samples = 1 + static_cast<int>(random() % kLargestBlock);
        plan.bpm = 40.0 + 200.0 * unit(random);
        plan.playing = b % 7 != 0;
        plan.bypassed = (b / 50) % 4 == 3;
        const int points = b % 100 == 99 ? 300 : static_cast<int>(random() % 9);
        for (int p = 0; p < points; ++p)
            plan.points.push_back({static_cast<int>(random() % kParameters.size()),
                                   static_cast<int>(random() % static_cast<unsigned>(plan.samples)),
                                   unit(random)});
        std::sort(plan.points.begin(), plan.points.end(),
                  [](const auto& first, const auto& second) { return first.offset < second.offset; });
    }
    placeInTheSong(plans, random, 0.01);
    return {plans, {44100.0, 48000.0, 96000.0, 22050.0}, kLargestBlock, false};
}

// The edges, at the lowest and the highest sample rate hosts run: each rate
// starts with the block sizes that break loops (none, one, odd, a vector's
// width and one off it, the largest), then sizes up to the largest; a point
// every 32 samples on one parameter after another, every fourth at an end
// of its range; tempos from 40 to 300 bpm and a relocation in one block of
// five.
Session atTheEdges()
{
    constexpr int kLargestBlock = 4096, kBlocksPerRate = 120;
    constexpr int kSizes[]{0, 1, 2, 3, 7, 31, 32, 33, 64, 127, 480, 512, 1000, kLargestBlock};
    std::mt19937 random(23);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<BlockPlan> plans;
    for (int rate = 0; rate < 2; ++rate)
        for (int b = 0; b < kBlocksPerRate; ++b)
        {
            auto& plan = plans.emplace_back();
            plan.samples = b < static_cast<int>(std::size(kSizes))
                               ? kSizes[b]
                               : 1 + static_cast<int>(random() % kLargestBlock);
            plan.bpm = 40.0 + 260.0 * unit(random);
            plan.playing = unit(random) < 0.8f;
            plan.bypassed = (b / 25) % 4 == 3;
            for (int offset = 0, p = 0; offset < plan.samples; offset += 32, ++p)
                plan.points.push_back({p % static_cast<int>(kParameters.size()), offset,
                                       p % 4 == 3 ? static_cast<float>(p / 4 % 2) : unit(random)});
        }
    placeInTheSong(plans, random, 0.2);
    return {plans, {8000.0, 384000.0}, kLargestBlock, true};
}

// The framework's locks that remain on the audio path, by the function that
// takes each and whose it is; each measured beside a busy message thread in
// the bench (busy_message_thread).
constexpr const char* kCallbackLock =
    "the processor's callback lock, which the message thread holds only while it prepares, suspends or "
    "releases the processor";
constexpr const char* kParameterListeners =
    "a parameter's listener list, taken as the framework hands the parameter a host's value; held on the "
    "message thread only while a listener (an editor's control) joins or leaves";
constexpr const char* kTreeListeners =
    "the parameter tree's listener list for that parameter, taken as the value reaches the tree; held "
    "elsewhere only while a listener joins or leaves";
const RemainingLock kListenerLocks[]{{"sendValueChangedMessageToListeners", kParameterListeners},
                                     {"ParameterAdapter::parameterValueChanged", kTreeListeners}};

const Format kFormats[]{
    {"Processor", openProcessor, {}},
    {"Vst3", openVst3, {{"JuceVST3Component::process", kCallbackLock}, kListenerLocks[0], kListenerLocks[1]}},
    {"Lv2", openLv2, {{"LV2PluginInstance::run", kCallbackLock}, kListenerLocks[0], kListenerLocks[1]}},
    {"Standalone",
     openStandalone,
     {{"AudioProcessorPlayer::audioDeviceIOCallback",
       "the processor player's own lock and the processor's callback lock; the message thread holds them "
       "only while it swaps, prepares or releases the processor"},
      {"MidiMessageCollector::removeNextBlockOfMessages",
       "the player's collector of incoming MIDI, held by a MIDI input's thread while it adds a message; the "
       "plug-in takes no MIDI, and the window opens a MIDI input only when the user picks one"}}},
#ifdef LUMIVEX_CLAP_FILE // built only where the CLAP extension's sources were found
    {"Clap", openClap, {kListenerLocks[0], kListenerLocks[1]}},
#endif
};

// A sample where hosts hand over what they were given: NaN, infinities
// and the smallest denormal, one sample in a thousand, the rest noise.
void fillHostile(std::vector<float>& channel, int samples, std::mt19937& random)
{
    const float specials[]{std::numeric_limits<float>::quiet_NaN(), INFINITY, -INFINITY,
                           std::numeric_limits<float>::denorm_min()};
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < samples; ++i)
        channel[static_cast<size_t>(i)] =
            unit(random) < 0.001f ? specials[random() % std::size(specials)] : unit(random) - 0.5f;
}

// Runs a session's blocks through a format's audio path under the trap and
// fails on every site but the framework's locks named in its row.
void trapTheAudioThread(const Format& format, const Session& session)
{
    auto path = format.open();
    ASSERT_EQ(path->whyNotReady(), "");
    std::vector<float> channels[4];
    for (auto& channel : channels)
        channel.assign(static_cast<size_t>(session.largestBlock), 0.25f);
    float* in[2]{channels[0].data(), channels[1].data()};
    float* out[2]{channels[2].data(), channels[3].data()};
    std::mt19937 random(24);
    const auto blocks = session.blocks.size();
    const auto rates = session.rates.size();

    RealtimeTrap::reset();
    for (size_t b = 0; b < blocks; ++b)
    {
        if (b % (blocks / rates) == 0)
            path->prepare(session.rates[b * rates / blocks], session.largestBlock);
        const auto& plan = session.blocks[b];
        if (session.hostileInput)
            for (int c = 0; c < 2; ++c)
                fillHostile(channels[c], plan.samples, random);
        path->beforeBlock(plan);
        const RealtimeTrap::Watch watch;
        path->process(plan, in, out);
    }
    const auto counts = RealtimeTrap::counts();
    const auto sites = RealtimeTrap::sites();

    std::printf("[ trap     ] %s, per %zu blocks:", format.name, blocks);
    for (size_t i = 0; i < counts.size(); ++i)
        std::printf(" %s %ld%s", RealtimeTrap::kCallNames[i], counts[i], i + 1 < counts.size() ? "," : "\n");
    for (const auto& site : sites)
    {
        const RemainingLock* remaining = nullptr;
        if (site.kind == RealtimeTrap::Call::lock)
            for (const auto& lock : format.remainingLocks)
                if (site.takenIn(lock.takenIn))
                    remaining = &lock;
        if (remaining != nullptr)
            std::printf("[ trap     ] %ld locks in %s: %s\n", site.times, remaining->takenIn,
                        remaining->whose);
        else
            ADD_FAILURE() << format.name << ": " << site.describe();
    }
}

class AudioThread : public testing::TestWithParam<Format>
{
};

TEST_P(AudioThread, NeverAllocatesFreesCallsTheSystemOrTakesALockOfOurs)
{
    trapTheAudioThread(GetParam(), everyday());
}

TEST_P(AudioThread, NorAtTheEdgesOfSizesRatesAndValuesWithHostileInput)
{
    trapTheAudioThread(GetParam(), atTheEdges());
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, AudioThread, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<Format>& row)
                         { return std::string(row.param.name); });

// Locks by the points: the same seconds of 512-sample blocks with no
// point, with a point on each of three parameters per block, and with one on
// every fourth sample of them (as many as a host's LV2 control buffer takes),
// each block ending on the same values. The framework meets the points'
// values a few times a second, whatever their number, so a point costs no
// lock.
class PointsOnTheAudioThread : public testing::TestWithParam<Format>
{
};

TEST_P(PointsOnTheAudioThread, TakeNoLockPerPoint)
{
    constexpr int kBlocks = 480, kSamples = 512;
    constexpr int kAutomated[]{3, 4, 5}; // depth, shape, symmetry
    const auto lockedWith = [&](int pointEvery, long& points)
    {
        auto path = GetParam().open();
        EXPECT_EQ(path->whyNotReady(), "");
        path->prepare(48000.0, kSamples);
        std::vector<float> channels[4];
        for (auto& channel : channels)
            channel.assign(kSamples, 0.25f);
        float* in[2]{channels[0].data(), channels[1].data()};
        float* out[2]{channels[2].data(), channels[3].data()};
        points = 0;
        RealtimeTrap::reset();
        for (int b = 0; b < kBlocks; ++b)
        {
            BlockPlan plan;
            plan.samples = kSamples;
            plan.playing = true;
            // Points every `pointEvery` samples up to the block's last, which
            // carries the block's own values.
            for (int offset = pointEvery > 0 ? (kSamples - 1) % pointEvery : kSamples; offset < kSamples;
                 offset += pointEvery)
                for (const int parameter : kAutomated)
                    plan.points.push_back({parameter, offset,
                                           offset == kSamples - 1
                                               ? static_cast<float>((b * 7 + parameter) % 10) / 10.0f
                                               : static_cast<float>(offset % 3) / 3.0f});
            points += static_cast<long>(plan.points.size());
            path->beforeBlock(plan);
            const RealtimeTrap::Watch watch;
            path->process(plan, in, out);
        }
        return RealtimeTrap::counts()[static_cast<size_t>(RealtimeTrap::Call::lock)];
    };
    long none = 0, fewPoints = 0, manyPoints = 0;
    const long withoutPoints = lockedWith(0, none), perBlock = lockedWith(kSamples, fewPoints),
               perSample = lockedWith(4, manyPoints);
    std::printf("[ trap     ] %s, locks per block: %.3f without points, %.3f with %ld points, %.3f with %ld; "
                "per point beyond the first of each block: %.6f\n",
                GetParam().name, static_cast<double>(withoutPoints) / kBlocks,
                static_cast<double>(perBlock) / kBlocks, fewPoints, static_cast<double>(perSample) / kBlocks,
                manyPoints,
                static_cast<double>(perSample - perBlock) / static_cast<double>(manyPoints - fewPoints));
    EXPECT_LE(perSample, perBlock) << "locks grow with the points";
    // A few handings a second, not one a block: each hands the three values,
    // and a value takes the parameter's listener list and the tree's.
    constexpr double kSeconds = kBlocks * kSamples / 48000.0, kMostHandings = 30.0 * kSeconds + 1.0;
    EXPECT_LE(static_cast<double>(perBlock - withoutPoints), kMostHandings * 3 * 2)
        << "the points' values reach the framework more often than a few times a second";
    EXPECT_GT(perBlock, withoutPoints) << "the framework never learns the points' values";
}

// The formats whose hosts give points with sample times, on the audio thread.
std::vector<Format> formatsWithPoints()
{
    std::vector<Format> formats;
    for (const auto& format : kFormats)
        if (std::string(format.name) != "Processor" && std::string(format.name) != "Standalone")
            formats.push_back(format);
    return formats;
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, PointsOnTheAudioThread, testing::ValuesIn(formatsWithPoints()),
                         [](const testing::TestParamInfo<Format>& row)
                         { return std::string(row.param.name); });

// The trap fires: what it must catch, planted on a watched thread, is
// counted and named with the function that did it. Each stores something
// after its call, so that the call keeps its caller's frame.
void* volatile planted = nullptr;
volatile int plantedResult = 0;
__attribute__((noinline)) void plantedAllocation()
{
    planted = std::malloc(64);
    std::free(planted);
    planted = nullptr;
}
// The forms of the C++ allocation that a replaced operator new alone misses.
__attribute__((noinline)) void plantedNothrowAllocation()
{
    planted = new (std::nothrow) char[64];
    delete[] static_cast<char*>(planted);
    planted = nullptr;
}
__attribute__((noinline)) void plantedAlignedAllocation()
{
    planted = ::operator new (64, std::align_val_t{64});
    ::operator delete (planted, std::align_val_t{64});
    planted = nullptr;
}
std::mutex plantedMutex;
__attribute__((noinline)) void plantedLock()
{
    const std::lock_guard<std::mutex> held(plantedMutex);
    plantedResult = 1;
}
__attribute__((noinline)) void plantedSystemCall()
{
    plantedResult = sched_yield();
}
// What a loaded bundle's own code does is seen too: a component created
// through the built VST3's factory allocates and locks in the bundle.
__attribute__((noinline)) void plantedInTheBundle()
{
    static const Vst3Module module(vst3BundleUnderTest(LUMIVEX_VST3_BUNDLE));
    static Steinberg::TUID component{};
    static const bool found = module.findClass(kVstAudioEffectClass, component);
    void* object = nullptr;
    if (found)
        module.factory()->createInstance(component, Steinberg::Vst::IComponent_iid, &object);
    if (object != nullptr)
        static_cast<Steinberg::Vst::IComponent*>(object)->release();
    planted = object;
}

TEST(RealtimeTrap, CatchesWhatIsPlantedOnAWatchedThreadAndNamesWhereItCameFrom)
{
    const struct
    {
        void (*plant)();
        const char* frame;
        RealtimeTrap::Call kind;
    } plantings[]{{plantedAllocation, "plantedAllocation", RealtimeTrap::Call::allocation},
                  {plantedAllocation, "plantedAllocation", RealtimeTrap::Call::free},
                  {plantedNothrowAllocation, "plantedNothrowAllocation", RealtimeTrap::Call::allocation},
                  {plantedAlignedAllocation, "plantedAlignedAllocation", RealtimeTrap::Call::allocation},
                  {plantedLock, "plantedLock", RealtimeTrap::Call::lock},
                  {plantedSystemCall, "plantedSystemCall", RealtimeTrap::Call::system},
                  // A frame of the bundle's own, named from its symbols.
                  {plantedInTheBundle, "(Lumivex.so)", RealtimeTrap::Call::allocation},
                  {plantedInTheBundle, "(Lumivex.so)", RealtimeTrap::Call::lock}};
    for (const auto& planting : plantings)
    {
        RealtimeTrap::reset();
        planting.plant(); // unwatched: not counted
        EXPECT_EQ(RealtimeTrap::counts()[static_cast<size_t>(planting.kind)], 0) << planting.frame;
        {
            const RealtimeTrap::Watch watch;
            planting.plant();
        }
        EXPECT_GE(RealtimeTrap::counts()[static_cast<size_t>(planting.kind)], 1) << planting.frame;
        bool named = false;
        for (const auto& site : RealtimeTrap::sites())
            named = named || (site.kind == planting.kind && site.cameThrough(planting.frame));
        if (!named)
            for (const auto& site : RealtimeTrap::sites())
                ADD_FAILURE() << planting.frame << " was not named; the trap saw " << site.describe();
    }
}
} // namespace

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
