// The block loop compiled for AVX2 with FMA, in an x86-64 slice of the build;
// any other slice compiles this file to nothing. Everything in it has
// internal linkage, so none of this code can replace a baseline copy at link
// time.

#include "KernelsAvx2.h"

#if LUMIVEX_AVX2_KERNELS

#if !defined(__AVX2__) || !defined(__FMA__)
#error "the x86-64 slice compiles this file with -mavx2 -mfma (source/engine/CMakeLists.txt)"
#endif

namespace
{
namespace kernel
{
// Doubles per register: AVX2.
constexpr int kWidth = 4;
} // namespace kernel
} // namespace

#include "ChunkKernelBody.h"

const ChunkKernels& avx2ChunkKernelTable()
{
    return kernel::chunkKernels();
}

#endif
