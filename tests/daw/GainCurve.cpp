// Holds a host's recording of the plug-in to the engine, sample by sample:
// the gain each channel applied (the output over the input) against the
// gain the engine applies with the same settings, from the phase the
// recording shows. A recording is audio a host rendered offline (a DAW's
// export, a JACK server freewheeling), so no verdict depends on the
// machine's speed.
//     gain-curve FILE [--dc LEVEL] [--bpm BPM] [--skip SECONDS] [--levels LOW HIGH] [ID=VALUE ...]
// FILE holds the two outputs of a steady DC input of LEVEL (--dc), or else
// four channels: the two inputs, then the two outputs. ID=VALUE are the
// settings in the parameters' own units (the rest keep their defaults);
// --bpm is the tempo of a playing transport (without it nothing plays).
// The first SECONDS (default 1) are the host's to settle, not judged.
// --levels also holds each channel's lowest and highest gain to LOW and
// HIGH, for settings whose curve rests there.

#include "EngineProbe.h"
#include "ParameterTable.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// A gain further than this from the engine's is a fault. Fitted between
// samples, a host's recording comes within the float rounding of its samples
// (1e-7), a few 1e-6 on the steepest curves.
constexpr double kTolerance = 1e-4;
// Where the input is quieter than this share of its peak, out / in says
// too little to judge.
constexpr double kAudibleShare = 0.25;

// Each parameter's place in the engine's settings, row for row with kParameters.
constexpr double LumivexDSP::Settings::*kSettingOf[]{
    &LumivexDSP::Settings::sync,  &LumivexDSP::Settings::rateHz,     &LumivexDSP::Settings::divisionIndex,
    &LumivexDSP::Settings::depth, &LumivexDSP::Settings::shape,      &LumivexDSP::Settings::symmetry,
    &LumivexDSP::Settings::swing, &LumivexDSP::Settings::phaseOffset};
static_assert(std::size(kSettingOf) == kParameters.size());

struct Request
{
    const char* file = nullptr;
    double dc = 0.0;
    double bpm = 0.0;
    double skipSeconds = 1.0;
    bool checkLevels = false;
    double lowest = 0.0, highest = 0.0;
    LumivexDSP::Settings settings;
};

bool readNumber(const char* text, double& into)
{
    char* end = nullptr;
    into = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(into);
}

bool parse(int argc, char** argv, Request& request)
{
    if (argc < 2)
        return false;
    request.file = argv[1];
    for (int i = 2; i < argc; ++i)
    {
        const std::string word = argv[i];
        const auto next = [&](double& into) { return ++i < argc && readNumber(argv[i], into); };
        if (word == "--dc" || word == "--bpm" || word == "--skip")
        {
            if (!next(word == "--dc" ? request.dc : word == "--bpm" ? request.bpm : request.skipSeconds))
                return false;
            continue;
        }
        if (word == "--levels")
        {
            if (!next(request.lowest) || !next(request.highest))
                return false;
            request.checkLevels = true;
            continue;
        }
        const auto equals = word.find('=');
        const auto row = parameterIndex(word.substr(0, equals));
        double value = 0.0;
        if (equals == std::string::npos || row == kParameters.size() ||
            !readNumber(word.c_str() + equals + 1, value))
            return false;
        request.settings.*kSettingOf[row] = value;
    }
    return true;
}

// One channel's gain per sample; NaN where it cannot be told.
using Gains = std::vector<double>;

bool readGains(const Request& request, std::vector<Gains>& gains, int& sampleRate)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(request.file, SFM_READ, &info);
    if (file == nullptr)
    {
        std::printf("FAILED: cannot read %s: %s\n", request.file, sf_strerror(nullptr));
        return false;
    }
    const int wanted = request.dc != 0.0 ? 2 : 4;
    std::vector<float> samples(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t read = sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    if (info.channels != wanted || read != info.frames)
    {
        std::printf("FAILED: %s holds %d channels and %lld of %lld frames; %d channels expected\n",
                    request.file, info.channels, static_cast<long long>(read),
                    static_cast<long long>(info.frames), wanted);
        return false;
    }
    sampleRate = info.samplerate;
    const auto frames = static_cast<size_t>(info.frames);
    const auto channels = static_cast<size_t>(info.channels);
    const auto at = [&](size_t frame, size_t channel)
    { return static_cast<double>(samples[frame * channels + channel]); };
    gains.assign(2, Gains(frames));
    for (size_t lane = 0; lane < 2; ++lane)
    {
        if (request.dc != 0.0)
        {
            for (size_t i = 0; i < frames; ++i)
                gains[lane][i] = at(i, lane) / request.dc;
            continue;
        }
        double peak = 0.0;
        for (size_t i = 0; i < frames; ++i)
            peak = std::max(peak, std::abs(at(i, lane)));
        for (size_t i = 0; i < frames; ++i)
            gains[lane][i] = std::abs(at(i, lane)) > kAudibleShare * peak && peak > 0.0
                                 ? at(i, lane + 2) / at(i, lane)
                                 : std::nan("");
    }
    return true;
}

// The engine with the recording's settings, its rate glide and smoothing
// settled; it then gives its gains for a DC input of 1. Its cycle starts
// `advance` of a cycle later than a prepared engine's.
class SettledEngine
{
public:
    SettledEngine(const Request& request, int sampleRate, double advance = 0.0)
        : playing(request.bpm > 0.0), bpm(playing ? request.bpm : LumivexDSP::kFallbackBpm)
    {
        engine.prepare(sampleRate);
        auto running = probe(engine);
        running.settings = request.settings;
        engine.refresh();
        for (double& lane : running.phase)
            lane = lane + advance - std::floor(lane + advance);
        for (int settled = 0; settled < 2 * sampleRate; settled += kBlock)
            nextBlock();
    }

    double rate() { return probe(engine).currentRate; }

    std::vector<Gains> gains(size_t length)
    {
        std::vector<Gains> lanes(2);
        while (lanes[0].size() < length)
        {
            nextBlock();
            lanes[0].insert(lanes[0].end(), left.begin(), left.end());
            lanes[1].insert(lanes[1].end(), right.begin(), right.end());
        }
        return lanes;
    }

private:
    static constexpr int kBlock = 512;

    void nextBlock()
    {
        std::fill(left.begin(), left.end(), 1.0f);
        std::fill(right.begin(), right.end(), 1.0f);
        engine.process(left.data(), right.data(), kBlock, bpm, playing);
    }

    LumivexDSP engine;
    bool playing;
    double bpm;
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
};

// The squared distance between the recording's samples [first, first + count)
// (every stride-th) and the engine's from shift on.
double distance(const Gains& heard, const Gains& engine, size_t first, size_t count, size_t stride,
                size_t shift)
{
    double sum = 0.0;
    for (size_t i = first; i < first + count; i += stride)
        if (!std::isnan(heard[i]))
            sum += (heard[i] - engine[shift + i - first]) * (heard[i] - engine[shift + i - first]);
    return sum;
}

// The engine sample that matches the recording's sample first: a coarse
// search over one cycle, then every sample around the best.
size_t fit(const Gains& heard, const Gains& engine, size_t first, size_t count, size_t cycle)
{
    const size_t coarse = std::max<size_t>(1, cycle / 2048);
    const size_t stride = std::max<size_t>(1, count / 4096);
    size_t best = 2 * coarse;
    double bestDistance = INFINITY;
    for (size_t shift = 2 * coarse; shift <= cycle + 2 * coarse; shift += coarse)
        if (const double d = distance(heard, engine, first, count, stride, shift); d < bestDistance)
            bestDistance = d, best = shift;
    const size_t around = best;
    for (size_t shift = around - 2 * coarse; shift <= around + 2 * coarse; ++shift)
        if (const double d = distance(heard, engine, first, count, 1, shift); d < bestDistance)
            bestDistance = d, best = shift;
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    Request request;
    if (!parse(argc, argv, request))
    {
        std::fprintf(stderr, "usage: gain-curve FILE [--dc LEVEL] [--bpm BPM] [--skip SECONDS] "
                             "[--levels LOW HIGH] [ID=VALUE ...]\n");
        return 2;
    }
    std::vector<Gains> heard;
    int sampleRate = 0;
    if (!readGains(request, heard, sampleRate))
        return 1;
    const auto skip = static_cast<size_t>(request.skipSeconds * sampleRate);
    const size_t frames = heard[0].size();

    SettledEngine settled(request, sampleRate);
    const double rate = settled.rate();
    if (!(rate > 0.0) || skip >= frames)
    {
        std::printf("FAILED: nothing to judge (%zu frames, %zu skipped, the engine at %g Hz)\n", frames, skip,
                    rate);
        return 1;
    }
    const double period = sampleRate / rate;
    const auto cycle = static_cast<size_t>(std::ceil(period));
    const size_t judged = frames - skip;
    if (judged < cycle)
    {
        std::printf("FAILED: the %zu frames judged hold less than a cycle of %zu\n", judged, cycle);
        return 1;
    }
    // Past the recording's end by a cycle and the search's margin.
    const size_t length = judged + cycle + 4 * (cycle / 2048 + 1);
    auto engine = settled.gains(length);

    // Fitted to the nearest sample, then between samples: the engine run
    // again from phases a step apart, the step narrowed tenfold each round.
    // A square's edges fall on the sample its phase passes them in, so only
    // the recording's own phase gives the recording's curve.
    const size_t window = std::min(judged, 2 * cycle);
    const size_t shift = fit(heard[0], engine[0], skip, window, cycle);
    double between = 0.0, nearest = distance(heard[0], engine[0], skip, window, 1, shift);
    for (double step = 0.1; step > 5e-5; step /= 10.0)
    {
        const double around = between;
        for (int k = -10; k <= 10; ++k)
        {
            const double fraction = around + k * step;
            const auto candidate =
                SettledEngine(request, sampleRate, fraction * rate / sampleRate).gains(length);
            if (const double d = distance(heard[0], candidate[0], skip, window, 1, shift); d < nearest)
                nearest = d, between = fraction, engine = candidate;
        }
    }

    // The right channel, fitted to the left's curve, shows their phase relation.
    const size_t rightShift = fit(heard[1], engine[0], skip, window, cycle);
    double lead = std::fmod(static_cast<double>(rightShift) - static_cast<double>(shift) + period, period);
    if (lead > period - 0.5)
        lead = 0.0;

    bool holds = true;
    for (size_t lane = 0; lane < 2; ++lane)
    {
        double lowest = INFINITY, highest = -INFINITY, worst = 0.0;
        size_t worstAt = 0, counted = 0;
        for (size_t i = skip; i < frames; ++i)
        {
            if (std::isnan(heard[lane][i]))
                continue;
            ++counted;
            lowest = std::min(lowest, heard[lane][i]);
            highest = std::max(highest, heard[lane][i]);
            const double difference = std::abs(heard[lane][i] - engine[lane][shift + i - skip]);
            if (!(difference <= worst))
                worst = difference, worstAt = i;
        }
        const char* name = lane == 0 ? "left" : "right";
        std::printf("%s: gain %.4f to %.4f, at most %.1e from the engine's in %zu samples\n", name, lowest,
                    highest, worst, counted);
        if (!(worst <= kTolerance) || counted < judged / 2)
        {
            std::printf("FAILED: the %s channel is not the engine's curve: at %.4f s the gain is %.6f, "
                        "the engine's %.6f\n",
                        name, static_cast<double>(worstAt) / sampleRate, heard[lane][worstAt],
                        engine[lane][shift + worstAt - skip]);
            holds = false;
        }
        if (request.checkLevels && !(std::abs(lowest - request.lowest) <= kTolerance &&
                                     std::abs(highest - request.highest) <= kTolerance))
        {
            std::printf("FAILED: the %s channel's gain runs from %.4f to %.4f, not from %.4f to %.4f\n", name,
                        lowest, highest, request.lowest, request.highest);
            holds = false;
        }
    }
    std::printf("%.4f Hz over %.2f s judged; the right channel %.3f of a cycle ahead of the left\n", rate,
                static_cast<double>(judged) / sampleRate, lead / period);
    return holds ? 0 : 1;
}
