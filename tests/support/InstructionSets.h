/*
 * Lists the instruction sets this machine can run, which is always the baseline and also AVX2
 * where supported. Each set gets a name for parameterised tests and is mapped to its table of
 * block kernels.
 */
#pragma once

#include "LumivexDSP.h"
#include "kernels/ChunkKernels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Every instruction set this processor runs, so each compiled block loop
// faces the same tests.
inline std::vector<LumivexDSP::InstructionSet> instructionSetsHere()
{
    std::vector<LumivexDSP::InstructionSet> sets{LumivexDSP::InstructionSet::baseline};
    if (LumivexDSP::supports(LumivexDSP::InstructionSet::avx2))
        sets.push_back(LumivexDSP::InstructionSet::avx2);
    return sets;
}

inline std::string nameOf(const testing::TestParamInfo<LumivexDSP::InstructionSet>& info)
{
    // Any set other than AVX2 is named Baseline.
    return info.param == LumivexDSP::InstructionSet::avx2 ? "Avx2" : "Baseline";
}

inline const ChunkKernels& kernelsFor(LumivexDSP::InstructionSet set)
{
    // The AVX2 table is dereferenced without a check, so pass avx2 only where instructionSetsHere
    // listed it.
    return set == LumivexDSP::InstructionSet::avx2 ? *avx2ChunkKernels() : baselineChunkKernels();
}
