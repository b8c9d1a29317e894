/*
 * Checks that processBlock makes no heap allocation. Blocks of 1 to 4096 samples run under a
 * playing 128 BPM play head, while shape, symmetry and sync change between rounds.
 */
#include "AllocationCounter.h"
#include "ParameterTable.h"
#include "ProcessorHelpers.h"

#include <gtest/gtest.h>

namespace
{
TEST(RealTime, ProcessBlockNeverAllocates)
{
    LumivexProcessor p;
    TestPlayHead head;
    head.bpm = 128.0;
    head.playing = true;
    p.setPlayHead(&head);
    p.prepareToPlay(48000.0, 4096);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer(2, 4096);

    for (int size : {1, 2, 3, 31, 64, 127, 512, 1000, 4096})
    {
        // Each block wraps the first size samples of buffer's two channels without a copy.
        juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), 2, size);
        for (int round = 0; round < 8; ++round)
        {
            setRaw(p, ParameterIDs::shape, 0.25f * static_cast<float>(round));
            setRaw(p, ParameterIDs::symmetry, round % 2 ? 0.5f : 0.0f);
            setRaw(p, ParameterIDs::sync, round % 3 ? 1.0f : 0.0f);
            // Counting covers only processBlock; the setRaw calls before it are outside.
            const CountingAllocations counting;
            p.processBlock(block, midi);
        }
    }
    EXPECT_EQ(CountingAllocations::total(), 0);
}
} // namespace
