#include "LumivexDSP.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kSmoothingSeconds = 0.02;
constexpr double kFallbackBpm = 120.0;
constexpr double kHeldRateFloor = 0.1;
constexpr double kTriangleSnap = 0.00001;

// One step of a lane's phase. A single subtraction keeps the phase in [0, 1)
// only while the increment stays below one cycle per sample; absurd tempos or
// sample rates take the slow path instead of leaving the range.
inline double wrapPhase(double p)
{
    if (p < 1.0)
        return p;
    p -= 1.0;
    if (p < 1.0)
        return p;
    p -= std::floor(p);
    return p < 1.0 ? p : 0.0;
}

double square(double x)
{
    return x < 0.5 ? 1.0 : 0.0;
}

// Each piece starts where the sine crosses mid-level (0.5 at x = 0 and x = 0.5)
// and ends where the square sits just before its edges (1, then 0). Sharing
// those points keeps both blends in phase with their neighbour and at full swing;
// a continuous 0-1-0 ramp would peak a quarter cycle late and flatten the
// triangle-to-sine blend.
double triangle(double x)
{
    return x < 0.5 ? 0.5 + x : 1.0 - x;
}

double sine(double x)
{
    return std::sin((x + x) * kPi) * 0.5 + 0.5;
}

// sin(pi * z) for z in [-0.5, 0.5]: a least-maximum-error odd polynomial, off
// by less than 4e-9, far under what a float sample can show, at a fraction of
// the library call's cost.
inline double sinPiFolded(double z)
{
    constexpr double c1 = 3.141592580029675, c3 = -5.167706878153109, c5 = 2.5500313665494807,
                     c7 = -0.5980451185412311, c9 = 0.07722003238369433;
    const double z2 = z * z;
    return z * (c1 + z2 * (c3 + z2 * (c5 + z2 * (c7 + z2 * c9))));
}

// The sine curve of the waveform. Both sides of every choice are computed and
// then selected, so the block loop vectorises without speculation.
inline double fastSine(double x)
{
    // sin(2 pi x) = sin(pi z) with z = 2x in [0, 2); fold into [-0.5, 0.5].
    double z = x + x;
    const double wrapped = z - 2.0;
    z = z > 1.5 ? wrapped : z;
    const double mirrored = 1.0 - z;
    z = z > 0.5 ? mirrored : z;
    return sinPiFolded(z) * 0.5 + 0.5;
}

enum class Blend
{
    square,
    squareTriangle,
    triangle,
    triangleSine,
    sine
};

Blend blendFor(const LumivexDSP::BlockConstants& k)
{
    if (k.shape <= 0.0)
        return Blend::square;
    if (k.shape >= 2.0)
        return Blend::sine;
    if (k.shape < 1.0)
        return Blend::squareTriangle;
    return k.distanceFromTriangle < kTriangleSnap ? Blend::triangle : Blend::triangleSine;
}

// Each warp as two straight lines, x * scale + offset, taken per block.
struct WarpLines
{
    explicit WarpLines(const LumivexDSP::BlockConstants& k)
        : swingEarly(k.firstHalfFactor), swingLate(k.secondHalfFactor),
          swingLateOffset(k.swingSplit - 0.5 * k.secondHalfFactor), symmetryEarly(0.5 / k.symmetrySplit),
          symmetryLate(0.5 / k.symmetryTail), symmetryLateOffset(0.5 - k.symmetrySplit * symmetryLate),
          symmetrySplit(k.symmetrySplit)
    {
    }

    double swingEarly, swingLate, swingLateOffset;
    double symmetryEarly, symmetryLate, symmetryLateOffset, symmetrySplit;
};

template <bool swingOn, bool symmetryOn, Blend blend>
inline double fastLevel(double x, const LumivexDSP::BlockConstants& k, const WarpLines& w)
{
    if constexpr (swingOn)
    {
        const double early = x * w.swingEarly;
        const double late = x * w.swingLate + w.swingLateOffset;
        x = x < 0.5 ? early : late;
    }
    if constexpr (symmetryOn)
    {
        const double early = x * w.symmetryEarly;
        const double late = x * w.symmetryLate + w.symmetryLateOffset;
        x = x < w.symmetrySplit ? early : late;
    }

    const bool firstHalf = x < 0.5;
    const double q = firstHalf ? 1.0 : 0.0;
    const double rising = 0.5 + x, falling = 1.0 - x;
    const double t = firstHalf ? rising : falling;
    if constexpr (blend == Blend::square)
        return q;
    if constexpr (blend == Blend::squareTriangle)
        return q * k.squareWeight + t * k.shape;
    if constexpr (blend == Blend::triangle)
        return t;
    if constexpr (blend == Blend::triangleSine)
        return t * k.triangleWeightUpper + fastSine(x) * k.sineWeight;
    return fastSine(x);
}

constexpr int kChunk = LumivexDSP::kChunk;

// The waveform's per-block constants as the block loop uses them.
struct WaveLoop
{
    WaveLoop(const LumivexDSP::BlockConstants& constants, double step)
        : k(constants), warps(constants), depthStep(constants.depth * step),
          floorStep(constants.oneMinusDepth * step)
    {
    }

    LumivexDSP::BlockConstants k;
    WarpLines warps;
    double depthStep, floorStep;
};

// Gain targets for a chunk of phases (both lanes, interleaved), premultiplied
// by the smoothing step: out = step * (level * depth + (1 - depth)).
template <bool swingOn, bool symmetryOn, Blend blend>
void smoothingInputs(const double* __restrict phases, double* __restrict out, int count, const WaveLoop& loop)
{
    // A local copy: the targets written below cannot alias it, so it stays in registers.
    const WaveLoop w = loop;
    for (int i = 0; i < count; ++i)
        out[i] = fastLevel<swingOn, symmetryOn, blend>(phases[i], w.k, w.warps) * w.depthStep + w.floorStep;
}

using InputsFn = void (*)(const double*, double*, int, const WaveLoop&);

template <bool swingOn, bool symmetryOn> InputsFn pickBlend(Blend blend)
{
    switch (blend)
    {
    case Blend::square:
        return smoothingInputs<swingOn, symmetryOn, Blend::square>;
    case Blend::squareTriangle:
        return smoothingInputs<swingOn, symmetryOn, Blend::squareTriangle>;
    case Blend::triangle:
        return smoothingInputs<swingOn, symmetryOn, Blend::triangle>;
    case Blend::triangleSine:
        return smoothingInputs<swingOn, symmetryOn, Blend::triangleSine>;
    case Blend::sine:
        break;
    }
    return smoothingInputs<swingOn, symmetryOn, Blend::sine>;
}

InputsFn pickInputs(const LumivexDSP::BlockConstants& k)
{
    const auto blend = blendFor(k);
    if (k.swingOn)
        return k.symmetryOn ? pickBlend<true, true>(blend) : pickBlend<true, false>(blend);
    return k.symmetryOn ? pickBlend<false, true>(blend) : pickBlend<false, false>(blend);
}

// Both lanes in one register: the compilers' vector extension gives two-wide
// doubles on SSE2 and NEON alike.
using LanePair = double __attribute__((vector_size(16)));

LanePair loadPair(const double* p)
{
    LanePair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// g[n+1] = a g[n] + b[n] for both lanes at once, four samples per step of the
// dependency chain: each sample's gain is formed from the chain's head, so the
// multiplies run side by side instead of one after another.
class Smoother
{
public:
    explicit Smoother(double coeff) : a(coeff), a2(a * a), a3(a2 * a), a4(a2 * a2) {}

    // b and the gains hold both lanes interleaved.
    void run(const double* b, int count, double& gainLeft, double& gainRight, double* gains) const
    {
        LanePair g{gainLeft, gainRight};
        int i = 0;
        for (; i + 4 <= count; i += 4)
        {
            const LanePair b0 = loadPair(b + 2 * i), b1 = loadPair(b + 2 * i + 2);
            const LanePair b2 = loadPair(b + 2 * i + 4), b3 = loadPair(b + 2 * i + 6);
            const LanePair c2 = a * b0 + b1;
            const LanePair c3 = a * c2 + b2;
            const LanePair c4 = a * c3 + b3;
            const LanePair out[4]{a * g + b0, a2 * g + c2, a3 * g + c3, a4 * g + c4};
            std::memcpy(gains + 2 * i, out, sizeof out);
            g = out[3];
        }
        for (; i < count; ++i)
        {
            g = a * g + loadPair(b + 2 * i);
            std::memcpy(gains + 2 * i, &g, sizeof g);
        }
        gainLeft = g[0];
        gainRight = g[1];
    }

private:
    double a, a2, a3, a4;
};

// Each gain is narrowed to float where it meets its sample.
void applyGains(float* __restrict left, float* __restrict right, const double* __restrict gains, int count)
{
    if (left != nullptr && right != nullptr)
    {
        for (int i = 0; i < count; ++i)
        {
            left[i] *= static_cast<float>(gains[2 * i]);
            right[i] *= static_cast<float>(gains[2 * i + 1]);
        }
        return;
    }
    if (left != nullptr)
        for (int i = 0; i < count; ++i)
            left[i] *= static_cast<float>(gains[2 * i]);
}

// Both lanes' phases for a chunk, interleaved. The rate glide is a geometric
// series, so each sample's phase follows in closed form from the chunk's start
// (rate_i = target + (rate_0 - target) a^i) instead of a chain of dependent
// steps, and the loop vectorises.
class ChunkClock
{
public:
    explicit ChunkClock(const LumivexDSP::GlideTables& tables) : powers(tables.powers), sums(tables.sums) {}

    // True when the phases may run in closed form: far from the rates at which
    // a phase passes a whole cycle per sample, where only the careful wrap holds.
    static bool fits(double rate, double target, double inverseSampleRate)
    {
        return rate >= 0.0 && target >= 0.0 && rate * inverseSampleRate < 1.0 &&
               target * inverseSampleRate < 1.0;
    }

    void run(double* __restrict phases, int count, double& rate, double target, double inverseSampleRate,
             double& p0, double& p1) const
    {
        const double distance = rate - target;
        for (int i = 0; i < count; ++i)
        {
            const double travelled =
                (static_cast<double>(i + 1) * target + distance * sums[static_cast<size_t>(i)]) *
                inverseSampleRate;
            const double l = p0 + travelled, r = p1 + travelled;
            phases[2 * i] = l - static_cast<double>(static_cast<int>(l));
            phases[2 * i + 1] = r - static_cast<double>(static_cast<int>(r));
        }
        rate = target + distance * powers[static_cast<size_t>(count - 1)];
        p0 = phases[2 * count - 2];
        p1 = phases[2 * count - 1];
    }

private:
    const std::array<double, kChunk>& powers;
    const std::array<double, kChunk>& sums;
};
} // namespace

LumivexDSP::BlockConstants::BlockConstants(const WaveSettings& w)
    : swingOn(w.swing > 0.0), symmetryOn(w.symmetry != 0.0), swingSplit(0.5 - 0.25 * w.swing),
      firstHalfFactor(2.0 * swingSplit), secondHalfFactor(2.0 * (1.0 - swingSplit)),
      symmetrySplit((w.symmetry + 1.0) * 0.5 * 0.9 + 0.05), symmetryTail(1.0 - symmetrySplit), shape(w.shape),
      squareWeight(1.0 - w.shape), sineWeight(w.shape - 1.0), triangleWeightUpper(2.0 - w.shape),
      distanceFromTriangle(std::abs(w.shape - 1.0)), depth(w.depth), oneMinusDepth(1.0 - w.depth)
{
}

void LumivexDSP::GlideTables::rebuild(double newCoeff)
{
    coeff = newCoeff;
    double power = 1.0, sum = 0.0;
    for (size_t i = 0; i < powers.size(); ++i)
    {
        power *= newCoeff;
        sum += power;
        powers[i] = power;
        sums[i] = sum;
    }
}

void LumivexDSP::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    phase[0] = phase[1] = 0.0;
    lastPhaseOffset = -1.0;
    smoothCoeff = std::exp(-1.0 / (sampleRate * kSmoothingSeconds));
    smoothStep = 1.0 - smoothCoeff;
    currentRate = targetRate = 4.0;
    gain[0] = gain[1] = 1.0;
    refresh();
}

void LumivexDSP::setSync(double value)
{
    settings.sync = value;
    refresh();
}

void LumivexDSP::setRateHz(double value)
{
    settings.rateHz = value;
    refresh();
}

void LumivexDSP::setDivisionIndex(double value)
{
    settings.divisionIndex = value;
    refresh();
}

void LumivexDSP::setDepth(double value)
{
    settings.depth = value;
    refresh();
}

void LumivexDSP::setShape(double value)
{
    settings.shape = value;
    refresh();
}

void LumivexDSP::setSymmetry(double value)
{
    settings.symmetry = value;
    refresh();
}

void LumivexDSP::setSwing(double value)
{
    settings.swing = value;
    refresh();
}

void LumivexDSP::setPhaseOffset(double value)
{
    settings.phaseOffset = value;
    refresh();
}

void LumivexDSP::refresh()
{
    wave = {settings.depth, settings.shape, settings.symmetry, settings.swing};

    if (settings.phaseOffset != lastPhaseOffset)
    {
        phase[1] = phase[0] + settings.phaseOffset;
        if (phase[1] >= 1.0)
            phase[1] -= 1.0;
        lastPhaseOffset = settings.phaseOffset;
    }

    if (settings.sync != 0.0)
    {
        const double index = std::clamp(std::trunc(settings.divisionIndex), 0.0, 9.0);
        beatsPerCycle = NOTE_DIV_VALUES[static_cast<size_t>(index)];
    }
}

void LumivexDSP::resolveTargetRate(double hostBpm, bool hostPlaying)
{
    // A tempo that is not a finite number >= 0 would poison the rate glide for
    // good; treat it as a host that gives no tempo.
    if (!(hostBpm >= 0.0 && std::isfinite(hostBpm)))
        hostBpm = kFallbackBpm;

    if (settings.sync != 0.0 && hostPlaying)
        targetRate = hostBpm / 60.0 / beatsPerCycle;
    else if (settings.sync == 0.0)
        targetRate = settings.rateHz;
    else
        targetRate = std::isnan(targetRate) ? kHeldRateFloor : std::max(targetRate, kHeldRateFloor);
}

void LumivexDSP::advance()
{
    currentRate += (targetRate - currentRate) * smoothStep;
    const double increment = currentRate / sampleRate;
    phase[0] = wrapPhase(phase[0] + increment);
    phase[1] = wrapPhase(phase[1] + increment);
}

double LumivexDSP::levelAt(double x, const BlockConstants& k)
{
    if (k.swingOn)
        x = x < 0.5 ? x * k.firstHalfFactor : (x - 0.5) * k.secondHalfFactor + k.swingSplit;
    if (k.symmetryOn)
        x = x < k.symmetrySplit ? (x / k.symmetrySplit) * 0.5
                                : ((x - k.symmetrySplit) / k.symmetryTail) * 0.5 + 0.5;

    if (k.shape <= 0.0)
        return square(x);
    if (k.shape >= 2.0)
        return sine(x);
    if (k.shape < 1.0)
        return square(x) * k.squareWeight + triangle(x) * k.shape;
    if (k.distanceFromTriangle < kTriangleSnap)
        return triangle(x);
    return triangle(x) * k.triangleWeightUpper + sine(x) * k.sineWeight;
}

void LumivexDSP::process(float* left, float* right, int numSamples, double hostBpm, bool hostPlaying)
{
    resolveTargetRate(hostBpm, hostPlaying);
    if (numSamples <= 0)
        return;

    const BlockConstants k(wave);
    const WaveLoop loop(k, smoothStep);
    const InputsFn inputs = pickInputs(k);
    const Smoother smoother(smoothCoeff);
    const double inverseSampleRate = 1.0 / sampleRate;
    const bool closedForm = ChunkClock::fits(currentRate, targetRate, inverseSampleRate);
    if (closedForm && glide.coeff != smoothCoeff)
        glide.rebuild(smoothCoeff);
    const ChunkClock clock(glide);

    // Depth 0 with both gains at unity: every target is exactly 1 and so is
    // every gain, so only the clock has work to do.
    const bool unity = k.depth == 0.0 && gain[0] == 1.0 && gain[1] == 1.0;

    alignas(16) double phases[2 * kChunk];
    alignas(16) double smoothIn[2 * kChunk];
    alignas(16) double gains[2 * kChunk];

    for (int start = 0; start < numSamples; start += kChunk)
    {
        const int n = std::min(kChunk, numSamples - start);
        if (closedForm)
        {
            clock.run(phases, n, currentRate, targetRate, inverseSampleRate, phase[0], phase[1]);
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                advance();
                phases[2 * i] = phase[0];
                phases[2 * i + 1] = phase[1];
            }
        }

        if (unity)
            continue;
        inputs(phases, smoothIn, 2 * n, loop);
        smoother.run(smoothIn, n, gain[0], gain[1], gains);
        applyGains(left != nullptr ? left + start : nullptr, right != nullptr ? right + start : nullptr,
                   gains, n);
    }
}
