#pragma once

#include "ChunkKernels.h"

// The AVX2 kernels exist in the x86-64 slices of a build, whatever machine
// builds it: a universal binary's arm64 slice has none.
#if defined(__x86_64__)
#define LUMIVEX_AVX2_KERNELS 1
// KernelsAvx2.cpp, compiled for AVX2 and FMA: call only after checking the processor.
const ChunkKernels& avx2ChunkKernelTable();
#else
#define LUMIVEX_AVX2_KERNELS 0
#endif
