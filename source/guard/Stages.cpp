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

constexpr std::uint8_t in(Stage stage)
{
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(stage));
}
constexpr std::uint8_t kLive = in(Stage::initialised) | in(Stage::active) | in(Stage::processing);

constexpr Rule kRules[]{
    {Call::init, in(Stage::created), Thread::main},
    {Call::activate, in(Stage::initialised), Thread::main},
    {Call::deactivate, in(Stage::active) | in(Stage::processing), Thread::main},
    {Call::startProcessing, in(Stage::active), Thread::any},
    {Call::stopProcessing, in(Stage::processing), Thread::any},
    {Call::process, in(Stage::processing), Thread::any},
    {Call::reset, in(Stage::active) | in(Stage::processing), Thread::any},
    {Call::mainThread, kLive, Thread::main},
    {Call::destroy, in(Stage::created) | kLive, Thread::main},
};

thread_local bool insideProcess = false;
} // namespace

bool Stages::allows(Call call, bool onAudioThread) const
{
    for (const auto& rule : kRules)
        if (rule.call == call)
            return (rule.stages & in(stage)) != 0 && !(rule.thread == Thread::main && onAudioThread) &&
                   !(call == Call::process && insideProcess);
    return false;
}

InsideProcess::InsideProcess()
{
    insideProcess = true;
}

InsideProcess::~InsideProcess()
{
    insideProcess = false;
}

bool InsideProcess::here()
{
    return insideProcess;
}
} // namespace guard
