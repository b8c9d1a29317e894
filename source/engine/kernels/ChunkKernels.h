#pragma once

// Between the engine and its block loop's vector kernels: one chunk of both
// lanes at a time, compiled once per instruction set. The kernels know the
// curve's constants and nothing of the engine.

#include "CurveConstants.h"

#include <array>

namespace tremolo
{
// The block loop works in chunks of this many samples, short enough that no
// lane passes a whole cycle within one at any usable rate.
inline constexpr int kChunk = 128;

// Where a lane's sine recurrence stands after a chunk that ended on a whole
// number of its groups, so that the next chunk goes on from it instead of
// seeding it again from the polynomial: short host blocks then pay that
// set-up once per kChunk samples rather than once per block.
struct SineCarry
{
    bool valid = false;
    // The phase of the next chunk's first sample, of the first sample since
    // the seeding, and the step per sample they were made with.
    double first = 0.0, from = 0.0, increment = 0.0;
    // The recurrence's angle per group and its constants.
    double turn = 0.0, twiceCos = 0.0, twiceCos2 = 0.0, twiceCos4 = 0.0;
    // Samples since the polynomial last seeded the recurrence.
    int run = 0;
    // The next chunk's first two groups, up to four samples each.
    double seeds[2][4]{};
};
} // namespace tremolo

// The clock over one chunk. Each lane's phase before the chunk's first
// sample; sample i lies (i + 1) * increment further on while the rate is
// steady, and ((i + 1) * target + distance * glideSums[i]) * inverseSampleRate
// while it glides. No lane travels a whole cycle within a chunk.
struct ChunkClock
{
    double phase[2]{};
    double increment = 0.0;
    const double* glideSums = nullptr;
    double target = 0.0, distance = 0.0, inverseSampleRate = 0.0;
};

// The gain smoother: g[n] = coeff * g[n - 1] + input[n], input from the
// curve; each lane's gain is carried from chunk to chunk.
struct ChunkSmoother
{
    double coeff = 0.0;
    double gain[2]{1.0, 1.0};
};

// A change of depth inside a chunk: from sample `from` on, each smoother
// input is input * ratio + (1 - ratio) * smoothStep, the input the new depth
// gives (it scales the curve's swing around full level). The curve itself
// does not depend on depth, so the chunk need not be cut there.
struct DepthStep
{
    int from = 0;
    double ratio = 1.0, addend = 0.0;
};

struct ChunkJob
{
    // Both lanes' samples; a scratch buffer stands in for a missing channel.
    float* samples[2]{};
    int count = 0; // 1 to tremolo::kChunk
    ChunkClock clock;
    ChunkSmoother smoother;
    // Each lane's sine recurrence, taken over from the chunk before and left for the next.
    tremolo::SineCarry* sineCarry = nullptr;
    // Depth changes inside the chunk, in order, each against the depth the
    // chunk began with.
    const DepthStep* depthSteps = nullptr;
    int depthStepCount = 0;
};

using ChunkKernel = void (*)(ChunkJob& job, const tremolo::BlockConstants& smootherInput);

// One kernel per waveform variant (see curve::variantIndex), for a steady
// and for a gliding rate.
struct ChunkKernels
{
    std::array<ChunkKernel, 20> steady, gliding;
};

const ChunkKernels& baselineChunkKernels();
// Null unless the build has them and this processor runs AVX2 with FMA.
const ChunkKernels* avx2ChunkKernels();
