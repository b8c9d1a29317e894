// Cost per stereo frame at 48 kHz of Lumivex's engine on each instruction
// set it is compiled for, of the whole built plug-in as a host runs it, and of
// two tremolos Linux users have today, measured in one run on the same signal
// and blocks.

#include "AutomatedPlugins.h"
#include "HostedClap.h"
#include "HostedPlugin.h"
#include "LumivexDSP.h"
#include "Peers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Set = LumivexDSP::InstructionSet;

constexpr double kSampleRate = 48000.0;
// Block sizes in frames; each benchmark family is registered and tabled once per size.
constexpr int kBlocks[]{32, 64, 512};
// The whole plug-in in each format, measured side by side.
const std::pair<const char*, decltype(&loadBuiltBundle)> kFormats[]{{"VST3", loadBuiltBundle},
                                                                    {"CLAP", loadBuiltClap}};
// Wave shapes measured for the engine; 0.0 is the row every other shape is compared against in the
// square column.
constexpr double kShapes[]{0.0, 0.5, 1.0, 1.5, 2.0};
// Instruction sets the engine can be told to use; registerAll skips those the machine does not
// support, and the table then leaves their rows out.
constexpr std::pair<Set, const char*> kSets[]{{Set::avx2, "avx2"}, {Set::baseline, "baseline"}};
// Automation through each format's raw host: none, and a point on depth
// every 64, 16 and 1 samples.
constexpr int kPointSpacings[]{0, 64, 16, 1};

// What each format's automation rows run: this build's plug-in, and, for
// the VST3, a baseline's bundle when one is named.
using LoadAutomated = std::function<std::unique_ptr<PeerTremolo>(double, int, int, std::string&)>;
// Called both when registering and when printing, so the names built from its labels match; the
// baseline row exists only while the variable is set.
std::vector<std::pair<std::string, LoadAutomated>> automatedBuilds()
{
    const auto vst3 = [](const std::string& bundle)
    {
        return [bundle](double rate, int block, int every, std::string& whyNot)
        { return loadRawBundle(bundle, rate, block, every, whyNot); };
    };
    // The VST3 loader captures the bundle path, so the same raw host can run either this build or
    // the baseline.
    std::vector<std::pair<std::string, LoadAutomated>> builds{
        {"VST3", vst3(thisBuildsBundle())}, {"CLAP", loadRawClap}, {"LV2", loadRawLv2}};
    if (const auto baseline = baselineBundle(); !baseline.empty())
        builds.emplace_back("VST3 baseline", vst3(baseline));
    return builds;
}

struct Signal
{
    explicit Signal(int n) : left(static_cast<size_t>(n)), right(static_cast<size_t>(n))
    {
        // A fixed seed gives every run and every tremolo the same noise.
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = noise(rng), right[i] = noise(rng);
    }
    // Brings the level back now and then, so no run spends its time on zeros.
    void refill(const Signal& from) { left = from.left, right = from.right; }
    std::vector<float> left, right;
};

// Runs one tremolo over the same noise, block after block, and reports its
// cost per stereo frame.
template <typename Process> void measure(benchmark::State& state, int block, Process&& process)
{
    // The source stays untouched; signal is processed in place, so the tremolo keeps scaling it
    // down until refill restores it every 64 blocks.
    const Signal source(block);
    Signal signal(block);
    int count = 0;
    for (auto _ : state)
    {
        if (++count % 64 == 0)
            signal.refill(source);
        process(signal.left.data(), signal.right.data());
        // Keeps the compiler from dropping processing whose output is never read.
        benchmark::DoNotOptimize(signal.left.data());
    }
    // kIsRate divides the frame count by elapsed seconds and kInvert flips it into seconds per
    // frame: 1,000,000 blocks of 64 in 0.5 s give 1.28e8 frames per second, about 7.8e-9 s per
    // frame, which the reporter multiplies by 1e9 into 7.8 ns.
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * block,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Configures one engine outside the timed loop: free rate, the given shape, symmetry 0.3 and swing
// 0.4 when warps is set, and a quarter phase offset; each block runs at 120 bpm, playing.
void lumivex(benchmark::State& state, Set set, int block, double shape, bool warps)
{
    LumivexDSP dsp;
    dsp.useInstructionSet(set);
    dsp.prepare(kSampleRate);
    dsp.setSync(0.0);
    dsp.setShape(shape);
    dsp.setSymmetry(warps ? 0.3 : 0.0);
    dsp.setSwing(warps ? 0.4 : 0.0);
    dsp.setPhaseOffset(0.25);
    measure(state, block, [&](float* left, float* right) { dsp.process(left, right, block, 120.0, true); });
}

// A null tremolo marks the run as skipped with its reason; the reporter drops errored runs, so
// that row's figure stays absent.
void peer(benchmark::State& state, int block, std::unique_ptr<PeerTremolo> tremolo, const std::string& whyNot)
{
    if (tremolo == nullptr)
    {
        state.SkipWithError(whyNot.c_str());
        return;
    }
    measure(state, block, [&](float* left, float* right) { tremolo->process(left, right, block); });
}

// Prints the usual table and then every figure as a ratio to each peer at
// the same block size, and each Lumivex row to its square.
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    // Records the min aggregate in nanoseconds, keyed by benchmark name; other aggregates and
    // errored runs are ignored.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
        {
            const auto counter = run.counters.find("ns_per_frame");
            if (!run.error_occurred && counter != run.counters.end() && run.aggregate_name == "min")
                nsPerFrame[run.run_name.function_name] = counter->second.value * 1e9;
        }
    }

    // Builds both tables only from figures recorded by ReportRuns; a missing figure reads as 0,
    // which leaves its row out or its ratio blank.
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // Instances: how many stereo instances one core could run in real time at 48 kHz.
        std::printf("\n%-44s %8s %8s %8s %9s %10s\n", "ns per stereo frame, 48 kHz", "ns", "/ TAP", "/ Calf",
                    "/ square", "instances");
        for (int block : kBlocks)
        {
            const auto suffix = "block:" + std::to_string(block);
            const double tap = figure("TapTremolo/" + suffix);
            const double calf = figure("CalfPulsator/" + suffix);
            for (const auto& [set, setName] : kSets)
                for (bool warps : {false, true})
                    for (double shape : kShapes)
                    {
                        const auto name = lumivexName(setName, block, shape, warps);
                        // Each engine row's square column is the shape-0.0 row with the same set,
                        // block and warps.
                        if (const double ns = figure(name); ns > 0.0)
                            row(name, ns, tap, calf, figure(lumivexName(setName, block, 0.0, warps)));
                    }
            for (const auto& format : kFormats)
                for (double shape : {1.0, 2.0})
                {
                    const auto name = pluginName(format.first, block, shape);
                    // Plug-in rows have no square to compare with, so that column is left blank.
                    row(name, figure(name), tap, calf, 0.0);
                }
            row("TapTremolo/" + suffix, tap, 0.0, 0.0, 0.0);
            row("CalfPulsator/" + suffix, calf, 0.0, 0.0, 0.0);
        }

        // What automation at its samples costs, against the same blocks without.
        std::printf("\n%-36s %9s %9s %9s %9s %8s %8s %8s\n", "automation, ns per stereo frame", "none",
                    "every 64", "every 16", "every 1", "64/none", "16/none", "1/none");
        for (int block : kBlocks)
            for (const auto& build : automatedBuilds())
            {
                // One figure per spacing, in kPointSpacings order, so ns[0] is the run with no
                // automation.
                double ns[std::size(kPointSpacings)]{};
                for (std::size_t i = 0; i < std::size(kPointSpacings); ++i)
                    ns[i] = figure(automatedName(build.first, block, kPointSpacings[i]));
                // Builds with no unautomated figure, such as a format that failed to load, print
                // no line.
                if (ns[0] <= 0.0)
                    continue;
                std::printf("%-36s %9.2f %9.2f %9.2f %9.2f %8s %8s %8s\n",
                            (build.first + " block:" + std::to_string(block)).c_str(), ns[0], ns[1], ns[2],
                            ns[3], ratio(ns[1], ns[0]).c_str(), ratio(ns[2], ns[0]).c_str(),
                            ratio(ns[3], ns[0]).c_str());
            }
    }

    static std::string automatedName(const std::string& build, int block, int pointEvery)
    {
        std::string name = "Automation/" + build + "/block:" + std::to_string(block) + "/points:" +
                           (pointEvery > 0 ? "every" + std::to_string(pointEvery) : std::string("none"));
        // Spaces become dashes, so "VST3 baseline" at block 64 with a point every 16 becomes
        // Automation/VST3-baseline/block:64/points:every16.
        std::replace(name.begin(), name.end(), ' ', '-');
        return name;
    }

    static std::string lumivexName(const char* set, int block, double shape, bool warps)
    {
        char name[96];
        // The shape with one decimal and warps as 0 or 1 keep registration and lookup on identical
        // strings.
        std::snprintf(name, sizeof name, "Lumivex/%s/block:%d/shape:%.1f/warps:%d", set, block, shape,
                      warps ? 1 : 0);
        return name;
    }

    static std::string pluginName(const char* format, int block, double shape)
    {
        char name[96];
        std::snprintf(name, sizeof name, "Plugin/%s/block:%d/shape:%.1f", format, block, shape);
        return name;
    }

private:
    static void row(const std::string& name, double ns, double tap, double calf, double square)
    {
        if (ns <= 0.0)
            return;
        // How many stereo instances fit on one core in real time: at 10 ns per frame, 1e9 / (48000
        // × 10) is about 2083.
        const double instances = 1e9 / (kSampleRate * ns);
        std::printf("%-44s %8.2f %8s %8s %9s %10.0f\n", name.c_str(), ns, ratio(ns, tap).c_str(),
                    ratio(ns, calf).c_str(), ratio(ns, square).c_str(), instances);
    }

    double figure(const std::string& name) const
    {
        const auto found = nsPerFrame.find(name);
        return found == nsPerFrame.end() ? 0.0 : found->second;
    }

    // Returns empty when there is nothing to divide by, so a missing peer leaves its column blank.
    static std::string ratio(double ns, double baseline)
    {
        if (baseline <= 0.0)
            return "";
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", ns / baseline);
        return text;
    }

    std::map<std::string, double> nsPerFrame;
};

// The machine is shared: each figure is the fastest of several repetitions,
// the one least disturbed by other work.
void repeated(benchmark::internal::Benchmark* bench)
{
    // Seven repetitions of at least 0.1 s each; only aggregates are reported, with min added to
    // the library's usual ones.
    bench->Repetitions(7)
        ->MinTime(0.1)
        ->ComputeStatistics("min", [](const std::vector<double>& v)
                            { return *std::min_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true);
}

// Registers every row the tables read. Loaders are called inside the benchmark functions, before
// the timed loop, so loading is left out of the figures and runs each time a benchmark function
// does.
void registerAll()
{
    for (int block : kBlocks)
    {
        for (const auto& [set, setName] : kSets)
        {
            if (!LumivexDSP::supports(set))
                continue;
            for (double shape : kShapes)
                for (bool warps : {false, true})
                    repeated(benchmark::RegisterBenchmark(
                        RatioReporter::lumivexName(setName, block, shape, warps).c_str(), lumivex, set, block,
                        shape, warps));
        }
        for (const auto& [format, load] : kFormats)
            for (double shape : {1.0, 2.0})
                repeated(benchmark::RegisterBenchmark(RatioReporter::pluginName(format, block, shape).c_str(),
                                                      [block, shape, load = load](benchmark::State& state)
                                                      {
                                                          std::string whyNot;
                                                          // Each run loads a fresh instance with the row's
                                                          // shape, and a failure reaches peer as a skip.
                                                          auto plugin =
                                                              load(kSampleRate, block, shape, whyNot);
                                                          peer(state, block, std::move(plugin), whyNot);
                                                      }));
        for (const auto& [build, load] : automatedBuilds())
            for (int every : kPointSpacings)
                repeated(
                    benchmark::RegisterBenchmark(RatioReporter::automatedName(build, block, every).c_str(),
                                                 [block, every, load = load](benchmark::State& state)
                                                 {
                                                     std::string whyNot;
                                                     // Here the third argument is the point spacing
                                                     // rather than a shape.
                                                     auto plugin = load(kSampleRate, block, every, whyNot);
                                                     peer(state, block, std::move(plugin), whyNot);
                                                 }));
        // The peers take no shape or spacing, so they use a plain function pointer type.
        const std::pair<const char*, std::unique_ptr<PeerTremolo> (*)(double, int, std::string&)> peers[]{
            {"TapTremolo", loadTapTremolo}, {"CalfPulsator", loadCalfPulsator}};
        for (const auto& [name, load] : peers)
            repeated(
                benchmark::RegisterBenchmark((std::string(name) + "/block:" + std::to_string(block)).c_str(),
                                             [block, load = load](benchmark::State& state)
                                             {
                                                 std::string whyNot;
                                                 auto tremolo = load(kSampleRate, block, whyNot);
                                                 peer(state, block, std::move(tremolo), whyNot);
                                             }));
    }
}
} // namespace

int main(int argc, char** argv)
{
    // Created before any benchmark runs, so JUCE is initialised and denormals are off on this
    // thread for every loader and run.
    const BenchRuntime runtime;
    registerAll();
    // Repetitions of every row run in a shuffled order, so that a burst of
    // other work on the machine spoils single repetitions, not whole rows.
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    // Inserted right after the program name; the string must outlive Initialize, which reads
    // through the pointer.
    arguments.insert(arguments.begin() + 1, interleaving.data());
    int count = static_cast<int>(arguments.size());
    // Initialize may take recognised flags out of the array, updating count.
    benchmark::Initialize(&count, arguments.data());
    RatioReporter reporter;
    // The reporter prints the usual output and then, in Finalize, the ratio and automation tables.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
