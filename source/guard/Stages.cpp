/*
 * Answers from one table which calls each life stage and each caller allows. It also marks which
 * thread is inside a process call.
 */
#include "Stages.h"

namespace guard
{
namespace
{
// The stages a call may come in, as bits of Stage, and whether it belongs
// to the main thread.
enum class Thread : std::uint8_t
{
    main,
    any
};

struct Rule
{
    Call call;
    std::uint8_t stages;
    Thread thread;
};

// A stage as a single bit, so a rule's stages form one mask. For example, processing (3) becomes
// 0x08.
constexpr std::uint8_t in(Stage stage)
{
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(stage));
}
constexpr std::uint8_t kLive = in(Stage::initialised) | in(Stage::active) | in(Stage::processing);

// Each call has exactly one rule. No rule lists the destroyed stage, so once there every call is
// refused.
constexpr Rule kRules[]{
    {Call::init, in(Stage::created), Thread::main},
    {Call::activate, in(Stage::initialised), Thread::main},
    {Call::deactivate, in(Stage::active) | in(Stage::processing), Thread::main},
    {Call::startProcessing, in(Stage::active), Thread::any},
    {Call::stopProcessing, in(Stage::processing), Thread::any},
    {Call::process, in(Stage::processing), Thread::any},
    {Call::reset, in(Stage::active) | in(Stage::processing), Thread::any},
    {Call::flush, kLive, Thread::any},
    {Call::mainThread, kLive, Thread::main},
    {Call::destroy, in(Stage::created) | kLive, Thread::main},
};
} // namespace

bool Stages::allows(Call call, Caller caller) const
{
    const bool fromInside = caller == Caller::insideProcess;
    // The call's rule decides. A call with no rule is refused.
    for (const auto& rule : kRules)
        if (rule.call == call)
            return (rule.stages & in(stage)) != 0 &&
                   !(rule.thread == Thread::main && caller != Caller::mainThread) &&
                   !((call == Call::process || call == Call::flush) && fromInside);
    return false;
}

bool ProcessingThread::enter()
{
    std::thread::id none{};
    // The mark is taken only when no thread holds it. A second entry, whether from the same thread
    // or another, fails and leaves the first mark in place.
    return inside.compare_exchange_strong(none, std::this_thread::get_id(), std::memory_order_acq_rel);
}
} // namespace guard
