#pragma once

// The block loop's work on one chunk, written once over vectors of kWidth
// doubles, the width of the instruction set's registers. Each translation unit
// that includes it sets kernel::kWidth first, compiles it for its own
// instruction set and hands out the table from chunkKernels().
//
// Two passes per chunk. The first evaluates the curve for kWidth consecutive
// samples of a lane at a time, giving each sample's smoother input. The
// second runs the smoother g[n] = a g[n-1] + b[n] kWidth samples per step:
// g[n..n+w-1] = a^w g[n-w..n-1] + c[n..n+w-1] with
// c[n] = b[n] + a b[n-1] + ... + a^(w-1) b[n-w+1], read from the stored
// inputs, so the only chain from step to step is one multiply-add.

#include "ChunkKernels.h"
#include "TremoloCurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
namespace kernel
{
using Blend = tremolo::Blend;

template <int width> struct Simd;
template <> struct Simd<2>
{
    using Vec = double __attribute__((vector_size(16)));
    using FloatVec = float __attribute__((vector_size(8)));
};
template <> struct Simd<4>
{
    using Vec = double __attribute__((vector_size(32)));
    using FloatVec = float __attribute__((vector_size(16)));
};
using Vec = Simd<kWidth>::Vec;
using FloatVec = Simd<kWidth>::FloatVec;

// 0, 1, ..., kWidth - 1.
Vec firstIndices()
{
    Vec v{};
    for (int i = 0; i < kWidth; ++i)
        v[i] = i;
    return v;
}

// Zeros before each lane's inputs, so the first step reads no earlier chunk.
constexpr int kLead = kWidth;

static_assert(curve::kVariants == std::tuple_size<decltype(ChunkKernels::steady)>::value);
static_assert(tremolo::kChunk % (8 * kWidth) == 0);

Vec load(const double* p)
{
    Vec v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store(double* p, Vec v)
{
    std::memcpy(p, &v, sizeof v);
}

// How far a lane must stay from a point where the curve bends or jumps to
// count as clear of it: far above rounding, far below a sample's step.
constexpr double kClearance = 1e-9;

// The angle by which the sine turns over a group, per unit of warped phase
// step per sample.
constexpr double kTurnPerGroup = 2.0 * 3.14159265358979323846 * kWidth;

// How far a carried recurrence may stand from where the clock puts the lane
// and still go on: rounding in adding up the phase, nothing more.
constexpr double kCarryDrift = 1e-12;

// cos(t) for 0 <= t <= 0.5 by its series, within 1e-12.
double cosineOfSmallAngle(double t)
{
    const double t2 = t * t;
    constexpr double c2 = 1.0 / 2, c4 = 1.0 / 24, c6 = 1.0 / 720, c8 = 1.0 / 40320, c10 = 1.0 / 3628800;
    return 1.0 - t2 * (c2 - t2 * (c4 - t2 * (c6 - t2 * (c8 - t2 * c10))));
}

// Whether a lane's phase from `from` to `last` neither wraps nor passes a
// point where a warp bends or the straight pieces jump.
template <Blend blend, bool swingOn, bool symmetryOn>
bool clearOfBends(double from, double last, const tremolo::BlockConstants& k)
{
    const auto clearOf = [&](double point) { return last < point - kClearance || from > point + kClearance; };
    if (last >= 1.0 - kClearance)
        return false;
    if constexpr (swingOn)
        if (!clearOf(0.5))
            return false;
    if constexpr (blend != Blend::sine || symmetryOn)
        if (!clearOf(k.squareEdge))
            return false;
    return true;
}

// The sine, and the straight pieces it blends with, over a straight stretch.
// While the sine turns slowly enough, the first two groups come from the
// polynomial and the rest from s[g] = 2 cos(t) s[g - 1] - s[g - 2] for the
// next two, s[g] = 2 cos(2t) s[g - 2] - s[g - 4] for the four after, then
// s[g] = 2 cos(4t) s[g - 4] - s[g - 8], t the angle it turns by per group:
// four chains, one multiply-add per group, so that the recurrence never waits
// on its own latency. A chunk that goes on where the last one stopped, on the
// same stretch at the same step, takes the recurrence over instead of seeding
// it, until it has run a chunk's length from its seeds; the sine alone then
// needs no warp at all.
template <Blend blend, bool swingOn, bool symmetryOn>
void sineStretchInputs(double first, double last, double increment, int count,
                       const tremolo::BlockConstants& k, tremolo::SineCarry& carry, double* out)
{
    const bool carried = carry.valid && count > 4 * kWidth && carry.increment == increment &&
                         std::abs(carry.first - first) <= kCarryDrift &&
                         carry.run + count <= tremolo::kChunk &&
                         clearOfBends<blend, swingOn, symmetryOn>(carry.from, last, k);
    curve::Tangent w{};
    if (!carried || blend == Blend::triangleSine)
        w = curve::warped<swingOn, symmetryOn>(curve::Tangent{first, 1.0}, k);
    const double y0 = 2.0 * w.value - 1.0, yStep = 2.0 * w.slope * increment;
    curve::Tangent pieces{k.sineMidLevel, 0.0};
    if constexpr (blend == Blend::triangleSine)
        pieces = curve::straightPieces(w, k);
    const double piecesStep = pieces.slope * increment;
    const auto piecesAt = [&](Vec i)
    {
        if constexpr (blend == Blend::sine)
            return Vec{} + pieces.value;
        else
            return i * piecesStep + pieces.value;
    };

    Vec index = firstIndices();
    int i = 0;
    const double turn = carried ? carry.turn : kTurnPerGroup * w.slope * increment;
    if (turn <= 0.5 && count > 4 * kWidth)
    {
        constexpr double width = kWidth;
        Vec s[8];
        if (carried)
        {
            s[0] = load(carry.seeds[0]);
            s[1] = load(carry.seeds[1]);
        }
        else
        {
            carry.from = first;
            carry.increment = increment;
            carry.turn = turn;
            carry.twiceCos = 2.0 * cosineOfSmallAngle(turn);
            carry.twiceCos2 = carry.twiceCos * carry.twiceCos - 2.0;
            carry.twiceCos4 = carry.twiceCos2 * carry.twiceCos2 - 2.0;
            carry.run = 0;
            s[0] = curve::sinePartOfY<Vec>(index * yStep + y0, k);
            s[1] = curve::sinePartOfY<Vec>((index + width) * yStep + y0, k);
        }
        const double twiceCos = carry.twiceCos, twiceCos2 = carry.twiceCos2, twiceCos4 = carry.twiceCos4;
        s[2] = s[1] * twiceCos - s[0];
        s[3] = s[2] * twiceCos - s[1];
        for (int g = 4; g < 8; ++g)
            s[g] = s[g - 2] * twiceCos2 - s[g - 4];
        // Whole groups of four: the inputs have room up to kChunk.
        for (int g = 0; g < 8; ++g, index += width)
            store(out + g * kWidth, s[g] + piecesAt(index));
        for (i = 8 * kWidth; i < count; i += 4 * kWidth)
            for (int g = 0; g < 4; ++g, index += width)
            {
                const Vec next = s[g + 4] * twiceCos4 - s[g];
                store(out + i + g * kWidth, next + piecesAt(index));
                s[g] = s[g + 4];
                s[g + 4] = next;
            }

        // Ending on a whole round of groups, s[6] and s[7] are the last two.
        carry.valid = count % (4 * kWidth) == 0;
        if (carry.valid)
        {
            const Vec next = s[7] * twiceCos - s[6];
            store(carry.seeds[0], next);
            store(carry.seeds[1], next * twiceCos - s[7]);
            carry.first = first + count * increment;
            carry.run += count;
        }
        return;
    }
    carry.valid = false;
    for (; i < count; i += kWidth, index += kWidth)
        store(out + i, curve::sinePartOfY<Vec>(index * yStep + y0, k) + piecesAt(index));
}

// Pass one for a lane whose phase, through the whole chunk, neither wraps nor
// passes a point where a warp bends or the straight pieces jump: its warped
// phase, and with it every straight piece, is then one line in the sample
// index, and only the sine is left to evaluate. False if the lane is not clear.
template <Blend blend, bool swingOn, bool symmetryOn>
bool straightStretchInputs(double phase, double increment, int count, const tremolo::BlockConstants& k,
                           tremolo::SineCarry& carry, double* out)
{
    const double first = phase + increment, last = phase + count * increment;
    if (!clearOfBends<blend, swingOn, symmetryOn>(first, last, k))
        return false;
    if constexpr (blend == Blend::sine || blend == Blend::triangleSine)
        sineStretchInputs<blend, swingOn, symmetryOn>(first, last, increment, count, k, carry, out);
    else
    {
        const auto line = curve::output<blend, swingOn, symmetryOn>(curve::Tangent{first, 1.0}, k);
        const double step = line.slope * increment;
        Vec index = firstIndices();
        for (int i = 0; i < count; i += kWidth, index += kWidth)
            store(out + i, index * step + line.value);
    }
    return true;
}

// Pass one for a lane in general: each sample's phase from the clock, as the
// curve reads it, then the curve. Writes every group the chunk touches; the last may run past count.
template <Blend blend, bool swingOn, bool symmetryOn, bool gliding>
void generalInputs(const ChunkJob& job, int lane, const tremolo::BlockConstants& k, double* out)
{
    const Vec start = Vec{} + job.clock.phase[lane];
    Vec sample = firstIndices() + 1.0;
    for (int i = 0; i < job.count; i += kWidth, sample += kWidth)
    {
        Vec travelled;
        if constexpr (gliding)
            travelled = (sample * job.clock.target + load(job.clock.glideSums + i) * job.clock.distance) *
                        job.clock.inverseSampleRate;
        else
            travelled = sample * job.clock.increment;
        store(out + i,
              curve::output<blend, swingOn, symmetryOn>(curve::phaseAsRead<Vec>(start + travelled), k));
    }
}

template <Blend blend, bool swingOn, bool symmetryOn, bool gliding>
void laneInputs(const ChunkJob& job, int lane, const tremolo::BlockConstants& k, double* out)
{
    if constexpr (!gliding)
        if (straightStretchInputs<blend, swingOn, symmetryOn>(job.clock.phase[lane], job.clock.increment,
                                                              job.count, k, job.sineCarry[lane], out))
            return;
    job.sineCarry[lane].valid = false;
    generalInputs<blend, swingOn, symmetryOn, gliding>(job, lane, k, out);
}

// c[n..n+w-1] from a lane's inputs (kLead zeros stand before inputs[0]).
Vec smootherSteps(const double* b, double a)
{
    Vec c = load(b - (kWidth - 1));
    for (int lag = kWidth - 2; lag >= 0; --lag)
        c = c * a + load(b - lag);
    return c;
}

void scale(float* samples, Vec gains)
{
    FloatVec s;
    std::memcpy(&s, samples, sizeof s);
    s *= __builtin_convertvector(gains, FloatVec);
    std::memcpy(samples, &s, sizeof s);
}

// Smooths both lanes' inputs and scales their samples by the gains, each
// narrowed to float where it meets its sample. The lanes go side by side so
// that their two chains overlap.
void smoothAndApply(ChunkJob& job, const double* left, const double* right)
{
    const double a = job.smoother.coeff;
    Vec firstPowers{};
    double power = 1.0;
    for (int i = 0; i < kWidth; ++i)
        firstPowers[i] = power *= a;
    const double stepPower = power;

    const int whole = job.count / kWidth * kWidth;
    double gl = job.smoother.gain[0], gr = job.smoother.gain[1];
    if (whole > 0)
    {
        Vec l = firstPowers * gl + smootherSteps(left, a);
        Vec r = firstPowers * gr + smootherSteps(right, a);
        scale(job.samples[0], l);
        scale(job.samples[1], r);
        for (int i = kWidth; i < whole; i += kWidth)
        {
            l = l * stepPower + smootherSteps(left + i, a);
            r = r * stepPower + smootherSteps(right + i, a);
            scale(job.samples[0] + i, l);
            scale(job.samples[1] + i, r);
        }
        gl = l[kWidth - 1];
        gr = r[kWidth - 1];
    }
    for (int i = whole; i < job.count; ++i)
    {
        gl = a * gl + left[i];
        gr = a * gr + right[i];
        job.samples[0][i] *= static_cast<float>(gl);
        job.samples[1][i] *= static_cast<float>(gr);
    }
    job.smoother.gain[0] = gl;
    job.smoother.gain[1] = gr;
}

// Each depth change's new inputs from the ones the chunk's depth gave.
void applyDepthSteps(const ChunkJob& job, double* left, double* right)
{
    for (int s = 0; s < job.depthStepCount; ++s)
    {
        const auto& step = job.depthSteps[s];
        const int to = s + 1 < job.depthStepCount ? job.depthSteps[s + 1].from : job.count;
        for (int i = step.from; i < to; ++i)
        {
            left[i] = left[i] * step.ratio + step.addend;
            right[i] = right[i] * step.ratio + step.addend;
        }
    }
}

template <Blend blend, bool swingOn, bool symmetryOn, bool gliding>
void runChunk(ChunkJob& job, const tremolo::BlockConstants& k)
{
    alignas(32) double inputs[2][kLead + tremolo::kChunk];
    for (auto& lane : inputs)
        for (int i = 0; i < kLead; ++i)
            lane[i] = 0.0;
    for (int lane = 0; lane < 2; ++lane)
        laneInputs<blend, swingOn, symmetryOn, gliding>(job, lane, k, inputs[lane] + kLead);
    applyDepthSteps(job, inputs[0] + kLead, inputs[1] + kLead);
    smoothAndApply(job, inputs[0] + kLead, inputs[1] + kLead);
}

template <Blend blend, bool swingOn, bool symmetryOn> struct Steady
{
    static constexpr ChunkKernel function = runChunk<blend, swingOn, symmetryOn, false>;
};

template <Blend blend, bool swingOn, bool symmetryOn> struct Gliding
{
    static constexpr ChunkKernel function = runChunk<blend, swingOn, symmetryOn, true>;
};

const ChunkKernels& chunkKernels()
{
    static constexpr ChunkKernels table{curve::variantTable<Steady>(), curve::variantTable<Gliding>()};
    return table;
}
} // namespace kernel
} // namespace
