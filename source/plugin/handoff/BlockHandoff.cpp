#include "BlockHandoff.h"

#include <atomic>
#include <thread>

namespace
{
struct Slot
{
    std::atomic<std::thread::id> thread;
    std::atomic<BlockHandoff*> handoff;
};

// Far more threads than any host runs inside one plug-in module at once.
// Zero-initialised with the module: the empty thread ID and no handoff.
constexpr int kSlots = 64;
Slot slots[kSlots];
} // namespace

HandedOver::HandedOver(BlockHandoff& handoff)
{
    const auto self = std::this_thread::get_id();
    for (int i = 0; i < kSlots && slot < 0; ++i)
    {
        std::thread::id free{};
        if (slots[i].thread.compare_exchange_strong(free, self, std::memory_order_acq_rel))
        {
            slot = i;
            slots[i].handoff.store(&handoff, std::memory_order_release);
        }
    }
}

HandedOver::~HandedOver()
{
    if (slot < 0)
        return;
    slots[slot].handoff.store(nullptr, std::memory_order_relaxed);
    slots[slot].thread.store(std::thread::id{}, std::memory_order_release);
}

BlockHandoff* HandedOver::now()
{
    const auto self = std::this_thread::get_id();
    for (const auto& slot : slots)
        if (slot.thread.load(std::memory_order_acquire) == self)
            return slot.handoff.load(std::memory_order_acquire);
    return nullptr;
}
