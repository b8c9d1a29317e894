// Which of a host's calls each stage of an instance's life and each thread allows.

#include "Stages.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace
{
using guard::Call;
using guard::Stage;

TEST(Stages, EachCallComesOnlyInItsStagesAndOnItsThread)
{
    struct Case
    {
        Call call;
        Stage stage;
        bool onAudioThread;
        bool allowed;
    };
    const Case cases[]{
        {Call::init, Stage::created, false, true},
        {Call::init, Stage::initialised, false, false},
        {Call::activate, Stage::created, false, false},
        {Call::activate, Stage::initialised, false, true},
        {Call::activate, Stage::initialised, true, false},
        {Call::activate, Stage::active, false, false},
        {Call::startProcessing, Stage::active, true, true},
        {Call::startProcessing, Stage::initialised, true, false},
        {Call::process, Stage::active, true, false},
        {Call::process, Stage::processing, true, true},
        {Call::reset, Stage::initialised, true, false},
        {Call::reset, Stage::processing, true, true},
        {Call::mainThread, Stage::created, false, false},
        {Call::mainThread, Stage::processing, false, true},
        {Call::mainThread, Stage::processing, true, false},
        {Call::deactivate, Stage::processing, false, true},
        {Call::destroy, Stage::created, false, true},
        {Call::destroy, Stage::destroyed, false, false},
        {Call::destroy, Stage::active, true, false},
    };
    for (const auto& c : cases)
    {
        guard::Stages stages;
        stages.enter(c.stage);
        EXPECT_EQ(stages.allows(c.call, c.onAudioThread), c.allowed)
            << "call " << static_cast<int>(c.call) << " in stage " << static_cast<int>(c.stage)
            << (c.onAudioThread ? " on the audio thread" : "");
    }
}

TEST(Stages, AProcessCallMarksItsThreadAndRefusesAnotherInsideIt)
{
    guard::Stages stages;
    stages.enter(Stage::processing);
    EXPECT_FALSE(guard::InsideProcess::here());
    {
        const guard::InsideProcess marked;
        EXPECT_TRUE(guard::InsideProcess::here());
        EXPECT_FALSE(stages.allows(Call::process, true)) << "a process call inside another";
        bool otherThreadInside = true;
        std::thread([&] { otherThreadInside = guard::InsideProcess::here(); }).join();
        EXPECT_FALSE(otherThreadInside) << "the mark is the calling thread's alone";
    }
    EXPECT_FALSE(guard::InsideProcess::here());
}
} // namespace
