// Which of a host's calls each stage of an instance's life and each thread allows.

#include "Stages.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace
{
using guard::Call;
using guard::Caller;
using guard::Stage;

// Each row is checked on its own fresh Stages object, entered straight into the row's stage. The
// verdict therefore depends only on that stage and the caller, not on the path that led to it.
// Rows come in pairs that differ in one field, such as activate from the main thread against the
// audio thread, so each rule is pinned from both sides.
TEST(Stages, EachCallComesOnlyInItsStagesAndFromItsThread)
{
    // One expected verdict for a single combination of call, stage and caller.
    struct Case
    {
        Call call;
        Stage stage;
        Caller caller;
        bool allowed;
    };
    // Every row with the insideProcess caller expects a refusal. That holds even where the same
    // call from the audio thread is allowed, as with process or flush in the processing stage.
    // Flush is allowed in two different stages from two different callers: initialised from the
    // main thread, and processing from the audio thread.
    const Case cases[]{
        {Call::init, Stage::created, Caller::mainThread, true},
        {Call::init, Stage::initialised, Caller::mainThread, false},
        {Call::activate, Stage::created, Caller::mainThread, false},
        {Call::activate, Stage::initialised, Caller::mainThread, true},
        {Call::activate, Stage::initialised, Caller::audioThread, false},
        {Call::activate, Stage::initialised, Caller::insideProcess, false},
        {Call::activate, Stage::active, Caller::mainThread, false},
        {Call::startProcessing, Stage::active, Caller::audioThread, true},
        {Call::startProcessing, Stage::initialised, Caller::audioThread, false},
        {Call::process, Stage::active, Caller::audioThread, false},
        {Call::process, Stage::processing, Caller::audioThread, true},
        {Call::process, Stage::processing, Caller::insideProcess, false},
        {Call::reset, Stage::initialised, Caller::audioThread, false},
        {Call::reset, Stage::processing, Caller::audioThread, true},
        {Call::flush, Stage::created, Caller::mainThread, false},
        {Call::flush, Stage::initialised, Caller::mainThread, true},
        {Call::flush, Stage::processing, Caller::audioThread, true},
        {Call::flush, Stage::processing, Caller::insideProcess, false},
        {Call::mainThread, Stage::created, Caller::mainThread, false},
        {Call::mainThread, Stage::processing, Caller::mainThread, true},
        {Call::mainThread, Stage::processing, Caller::audioThread, false},
        {Call::mainThread, Stage::processing, Caller::insideProcess, false},
        {Call::deactivate, Stage::processing, Caller::mainThread, true},
        {Call::destroy, Stage::created, Caller::mainThread, true},
        {Call::destroy, Stage::destroyed, Caller::mainThread, false},
        {Call::destroy, Stage::active, Caller::audioThread, false},
    };
    for (const auto& c : cases)
    {
        guard::Stages stages;
        stages.enter(c.stage);
        // The message prints the enums as plain numbers, so a failing row can be found in the
        // table.
        EXPECT_EQ(stages.allows(c.call, c.caller), c.allowed)
            << "call " << static_cast<int>(c.call) << " in stage " << static_cast<int>(c.stage)
            << " from caller " << static_cast<int>(c.caller);
    }
}

// ProcessingThread gives the process slot to one thread at a time. A second enter is refused from
// the same thread (a nested block) and from another thread, and leave frees the slot for a later
// enter.
TEST(Stages, OneThreadAtATimeIsInsideAnInstancesProcessCall)
{
    guard::ProcessingThread processing;
    EXPECT_FALSE(processing.isCallingThread());
    ASSERT_TRUE(processing.enter());
    EXPECT_TRUE(processing.isCallingThread());
    EXPECT_FALSE(processing.enter()) << "a block from inside a block";
    // Both flags start true, so the checks below pass only if the other thread really ran and
    // wrote false.
    bool otherEntered = true, otherInside = true;
    // The thread is joined at once, so its writes to the captured flags are visible before they
    // are checked.
    std::thread(
        [&]
        {
            otherEntered = processing.enter();
            otherInside = processing.isCallingThread();
        })
        .join();
    EXPECT_FALSE(otherEntered) << "a second block at once, from another thread";
    EXPECT_FALSE(otherInside);
    // After leave the slot is free again: the thread no longer counts as inside, and a new enter
    // succeeds.
    processing.leave();
    EXPECT_FALSE(processing.isCallingThread());
    EXPECT_TRUE(processing.enter());
}
} // namespace
