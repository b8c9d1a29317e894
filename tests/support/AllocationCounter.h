#pragma once

// Counts heap allocations made through operator new on the thread that holds
// a CountingAllocations, while it lives, in any code of the process (a loaded
// plug-in bundle's included).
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
