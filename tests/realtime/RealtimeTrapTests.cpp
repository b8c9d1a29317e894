// Every format's audio path under the trap: the same blocks (automation,
// Bypass, tempo and transport changes, block sizes and sample rates that
// vary) through each, with nothing on the audio thread allowed to allocate,
// free, call the system, or take a lock other than the framework's own that
// are named in the format's row.

#include "AudioPaths.h"
#include "ParameterTable.h"
#include "RealtimeTrap.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>

#include <sched.h>

// Found by the test's parameter printing, which looks beside Format.
void PrintTo(const Format& format, std::ostream* out)
{
    *out << format.name;
}

namespace
{
constexpr int kBlocks = 1000;
constexpr int kLargestBlock = 1024;
constexpr double kRates[]{44100.0, 48000.0, 96000.0, 22050.0};

// The blocks every format gets: a new sample rate every quarter, up to
// eight points on random parameters in most blocks and a few hundred in
// every hundredth, Bypass flipped every fiftieth, tempo and transport
// changing as a host's do.
std::vector<BlockPlan> planBlocks()
{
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
    return plans;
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

class AudioThread : public testing::TestWithParam<Format>
{
};

TEST_P(AudioThread, NeverAllocatesFreesCallsTheSystemOrTakesALockOfOurs)
{
    const auto& format = GetParam();
    auto path = format.open();
    ASSERT_EQ(path->whyNotReady(), "");
    const auto plans = planBlocks();
    std::vector<float> channels[4];
    for (auto& channel : channels)
        channel.assign(kLargestBlock, 0.25f);
    float* in[2]{channels[0].data(), channels[1].data()};
    float* out[2]{channels[2].data(), channels[3].data()};

    RealtimeTrap::reset();
    for (int b = 0; b < kBlocks; ++b)
    {
        if (b % (kBlocks / static_cast<int>(std::size(kRates))) == 0)
            path->prepare(kRates[static_cast<size_t>(b) * std::size(kRates) / kBlocks], kLargestBlock);
        const auto& plan = plans[static_cast<size_t>(b)];
        path->beforeBlock(plan);
        const RealtimeTrap::Watch watch;
        path->process(plan, in, out);
    }
    const auto counts = RealtimeTrap::counts();
    const auto sites = RealtimeTrap::sites();

    std::printf("[ trap     ] %s, per %d blocks:", format.name, kBlocks);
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

INSTANTIATE_TEST_SUITE_P(EveryFormat, AudioThread, testing::ValuesIn(kFormats),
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

TEST(RealtimeTrap, CatchesWhatIsPlantedOnAWatchedThreadAndNamesWhereItCameFrom)
{
    const struct
    {
        void (*plant)();
        const char* name;
        RealtimeTrap::Call kind;
    } plantings[]{{plantedAllocation, "plantedAllocation", RealtimeTrap::Call::allocation},
                  {plantedAllocation, "plantedAllocation", RealtimeTrap::Call::free},
                  {plantedLock, "plantedLock", RealtimeTrap::Call::lock},
                  {plantedSystemCall, "plantedSystemCall", RealtimeTrap::Call::system}};
    for (const auto& planting : plantings)
    {
        RealtimeTrap::reset();
        planting.plant(); // unwatched: not counted
        EXPECT_EQ(RealtimeTrap::counts()[static_cast<size_t>(planting.kind)], 0) << planting.name;
        {
            const RealtimeTrap::Watch watch;
            planting.plant();
        }
        EXPECT_GE(RealtimeTrap::counts()[static_cast<size_t>(planting.kind)], 1) << planting.name;
        bool named = false;
        for (const auto& site : RealtimeTrap::sites())
            named = named || (site.kind == planting.kind && site.cameThrough(planting.name));
        if (!named)
            for (const auto& site : RealtimeTrap::sites())
                ADD_FAILURE() << planting.name << " was not named; the trap saw " << site.describe();
    }
}
} // namespace

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
