#include "ParameterIDs.h"
#include "ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* countedAllocation(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size)
{
    return countedAllocation(size);
}
void* operator new[](std::size_t size)
{
    return countedAllocation(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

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
        juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), 2, size);
        for (int round = 0; round < 8; ++round)
        {
            setRaw(p, ParameterIDs::shape, 0.25f * static_cast<float>(round));
            setRaw(p, ParameterIDs::symmetry, round % 2 ? 0.5f : 0.0f);
            setRaw(p, ParameterIDs::sync, round % 3 ? 1.0f : 0.0f);
            counting = true;
            p.processBlock(block, midi);
            counting = false;
        }
    }
    EXPECT_EQ(allocations.load(), 0);
}
} // namespace
