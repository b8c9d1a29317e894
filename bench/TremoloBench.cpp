// Cost per stereo frame at 48 kHz of Lumivex's engine and of two tremolos
// Linux users have today, measured in one run on the same signal and blocks.

#include "LumivexDSP.h"
#include "Peers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlocks[]{64, 512};
constexpr double kShapes[]{0.0, 0.5, 1.0, 1.5, 2.0};

struct Signal
{
    explicit Signal(int n) : left(static_cast<size_t>(n)), right(static_cast<size_t>(n))
    {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = noise(rng), right[i] = noise(rng);
    }
    // Keeps the level steady across iterations so no run drifts into denormals.
    void refill(const Signal& from) { left = from.left, right = from.right; }
    std::vector<float> left, right;
};

// Runs one tremolo over the same noise, block after block, and reports its
// cost per stereo frame.
template <typename Process> void measure(benchmark::State& state, int block, Process&& process)
{
    const Signal source(block);
    Signal signal(block);
    int count = 0;
    for (auto _ : state)
    {
        if (++count % 1024 == 0)
            signal.refill(source);
        process(signal.left.data(), signal.right.data());
        benchmark::DoNotOptimize(signal.left.data());
    }
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * block,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void lumivex(benchmark::State& state, int block, double shape, bool warps)
{
    LumivexDSP dsp;
    dsp.prepare(kSampleRate);
    dsp.setSync(0.0);
    dsp.setShape(shape);
    dsp.setSymmetry(warps ? 0.3 : 0.0);
    dsp.setSwing(warps ? 0.4 : 0.0);
    dsp.setPhaseOffset(0.25);
    measure(state, block, [&](float* left, float* right) { dsp.process(left, right, block, 120.0, true); });
}

void peer(benchmark::State& state, int block, std::unique_ptr<PeerTremolo> (*load)(double, int, std::string&))
{
    std::string whyNot;
    auto tremolo = load(kSampleRate, block, whyNot);
    if (tremolo == nullptr)
    {
        state.SkipWithError(whyNot.c_str());
        return;
    }
    measure(state, block, [&](float* left, float* right) { tremolo->process(left, right, block); });
}

// Prints the usual table and then every Lumivex figure as a ratio to each peer
// at the same block size.
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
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

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // Instances: how many stereo instances one core could run in real time at 48 kHz.
        std::printf("\n%-36s %10s %10s %10s %10s\n", "ns per stereo frame, 48 kHz", "ns", "/ TAP", "/ Calf",
                    "instances");
        for (int block : kBlocks)
        {
            const auto suffix = std::to_string(block);
            const double tap = figure("TapTremolo/block:" + suffix);
            const double calf = figure("CalfPulsator/block:" + suffix);
            for (const auto& [name, ns] : nsPerFrame)
                if (name.rfind("Lumivex/", 0) == 0 && name.find("block:" + suffix + "/") != std::string::npos)
                    row(name, ns, ratio(ns, tap), ratio(ns, calf));
            row("TapTremolo/block:" + suffix, tap, "", "");
            row("CalfPulsator/block:" + suffix, calf, "", "");
        }
    }

private:
    static void row(const std::string& name, double ns, const std::string& toTap, const std::string& toCalf)
    {
        const double instances = ns > 0.0 ? 1e9 / (kSampleRate * ns) : 0.0;
        std::printf("%-36s %10.2f %10s %10s %10.0f\n", name.c_str(), ns, toTap.c_str(), toCalf.c_str(),
                    instances);
    }

    double figure(const std::string& name) const
    {
        const auto found = nsPerFrame.find(name);
        return found == nsPerFrame.end() ? 0.0 : found->second;
    }
    static std::string ratio(double ns, double baseline)
    {
        if (baseline <= 0.0)
            return "-";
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
    bench->Repetitions(7)
        ->ComputeStatistics("min", [](const std::vector<double>& v)
                            { return *std::min_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true);
}
} // namespace

int main(int argc, char** argv)
{
    for (int block : kBlocks)
    {
        for (double shape : kShapes)
            for (bool warps : {false, true})
            {
                char name[96];
                std::snprintf(name, sizeof name, "Lumivex/block:%d/shape:%.1f/warps:%d", block, shape,
                              warps ? 1 : 0);
                repeated(benchmark::RegisterBenchmark(name, lumivex, block, shape, warps));
            }
        repeated(benchmark::RegisterBenchmark(("TapTremolo/block:" + std::to_string(block)).c_str(), peer,
                                              block, loadTapTremolo));
        repeated(benchmark::RegisterBenchmark(("CalfPulsator/block:" + std::to_string(block)).c_str(), peer,
                                              block, loadCalfPulsator));
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
