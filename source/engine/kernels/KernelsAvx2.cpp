// The block loop compiled for AVX2 with FMA. Everything in it has internal
// linkage, so none of this code can replace a baseline copy at link time.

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
