// The block loop for every processor the plug-in runs on (SSE2 on x86-64,
// NEON on ARM), and the run-time choice of a faster one.

namespace
{
namespace kernel
{
// Doubles per register: SSE2 and NEON.
constexpr int kWidth = 2;
} // namespace kernel
} // namespace

#include "ChunkKernelBody.h"
#include "KernelsAvx2.h"

const ChunkKernels& baselineChunkKernels()
{
    return kernel::chunkKernels();
}

const ChunkKernels* avx2ChunkKernels()
{
#if LUMIVEX_AVX2_KERNELS
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return &avx2ChunkKernelTable();
#endif
    return nullptr;
}
