#pragma once

// Counts heap allocations made through operator new, anywhere in the process
// (a loaded plug-in bundle's included), while a CountingAllocations lives.
// The test binary that includes this links AllocationCounter.cpp, which
// replaces the global allocation functions.
class CountingAllocations
{
public:
    CountingAllocations();
    ~CountingAllocations();
    CountingAllocations(const CountingAllocations&) = delete;
    CountingAllocations& operator=(const CountingAllocations&) = delete;

    static long total();
};
