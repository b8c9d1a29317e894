#pragma once

// Between the engine and its block loop's vector kernels: one chunk of both
// lanes at a time, compiled once per instruction set.

#include "LumivexDSP.h"

#include <array>

struct ChunkJob
{
    // Both lanes' samples; a scratch buffer stands in for a missing channel.
    float* samples[2];
    int count; // 1 to LumivexDSP::kChunk

    // The clock. Each lane's phase before the chunk's first sample; sample i
    // lies (i + 1) * increment further on while the rate is steady, and
    // ((i + 1) * target + distance * glideSums[i]) * inverseSampleRate while
    // it glides. No lane travels a whole cycle within a chunk.
    double phase[2];
    double increment;
    const double* glideSums;
    double target, distance, inverseSampleRate;

    // The gain smoother: g[n] = coeff * g[n - 1] + input[n], input from the
    // curve; each lane's gain is carried from chunk to chunk.
    double smoothCoeff;
    double gain[2];

    // Each lane's sine recurrence, taken over from the chunk before and left
    // for the next.
    LumivexDSP::SineCarry* sineCarry;
};

using ChunkKernel = void (*)(ChunkJob& job, const LumivexDSP::BlockConstants& smootherInput);

// One kernel per waveform variant (see curve::variantIndex), for a steady
// and for a gliding rate.
struct ChunkKernels
{
    std::array<ChunkKernel, 20> steady, gliding;
};

const ChunkKernels& baselineChunkKernels();
// Null unless the build has them and this processor runs AVX2 with FMA.
const ChunkKernels* avx2ChunkKernels();
