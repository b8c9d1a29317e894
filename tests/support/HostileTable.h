#pragma once

// The mistakes hosts make, one table for every format: rows by topic, and a
// column per format. Each format's hostile binary answers every row, with a
// run of the mistake against the built plug-in in a process of its own, or
// with the reason the format has no such call. A crash, a sanitizer report,
// an exception that crosses the interface or an answer that does not match
// what was done fails that row alone.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// What a row found wrong; empty when the plug-in held.
using Finding = std::string;

struct Mistake
{
    const char* topic;
    const char* name;
};

// The rows, by topic, in the order the table lists them.
inline const std::vector<Mistake>& hostileMistakes()
{
    static const std::vector<Mistake> rows{
        {"Lifecycle", "CallsBeforeInitialisation"},
        {"Lifecycle", "CallsAfterTheEnd"},
        {"Lifecycle", "FactoryCallsWithNonsense"},
        {"Lifecycle", "ModuleLoadedAndUnloadedManyTimes"},
        {"Lifecycle", "BlocksBeforeActivation"},
        {"ActivationLimits", "ActivationsNoHostCanMean"},
        {"BlockShapesAndBuffers", "BlocksThatDoNotMatchThePorts"},
        {"BlockShapesAndBuffers", "ABlockLongerThanAnnouncedSoundsAsAnnouncedOnes"},
        {"BlockShapesAndBuffers", "ManyChannelsInALongBlock"},
        {"BlockShapesAndBuffers", "BusesLeftAtTheirDefaultActivation"},
        {"BlockShapesAndBuffers", "BusArrangementsThePlugInCannotTake"},
        {"BlockShapesAndBuffers", "LessRoomForWhatThePlugInTellsThanDeclared"},
        {"EventsAndAutomation", "EventsNoHostShouldSend"},
        {"EventsAndAutomation", "EventListsThatLie"},
        {"EventsAndAutomation", "TemposAndTransportsNoHostShouldSend"},
        {"EventsAndAutomation", "OutputDoesNotDependOnTheBlocksLengths"},
        {"EventsAndAutomation", "ParameterFuzzingWithSampleAccurateEvents"},
        {"Parameters", "ParameterCallsWithNonsense"},
        {"Parameters", "ValuesReadBackAsTheHostSetThem"},
        {"StateStreams", "StateStreamsThatFail"},
        {"StateStreams", "StatesThatHoldNoState"},
        {"StateStreams", "AStateThatNeverEnds"},
        {"StateStreams", "StatesThatReadShortButWhole"},
        {"StateStreams", "StatesThatDeclareADocumentType"},
        {"StateStreams", "AStateSavedAndLoadedGivesTheSameBytesAndSound"},
        {"StateStreams", "TheBypassTravelsWithTheState"},
        {"Editor", "EditorCallsOutOfOrder"},
        {"Editor", "EditorScalesInAnyOrder"},
        {"Editor", "DestroyedWithItsEditorOpen"},
        {"Editor", "AHostThatCannotBeAskedToResize"},
        {"Editor", "AKnobDragCutShort"},
        {"Editor", "EditorOpenedAndClosedAThousandTimes"},
        {"Editor", "EditorOnABareServer"},
        {"Connections", "ConnectionsNoHostShouldMake"},
        {"Connections", "AForgedMessage"},
        {"Threads", "MainThreadCallsFromTheAudioThread"},
        {"Threads", "ABlockFromInsideABlock"},
        {"ManyInstances", "ManyInstancesReleasedInAnyOrder"},
        {"ManyInstances", "InstancesGiveTheirMemoryBack"},
    };
    return rows;
}

// A format's answer to one row: a run, or why the format has no such call.
// A run that needs what a machine may lack says so: `needs` answers why it
// cannot run here, or nothing.
template <typename Context> struct Answer
{
    const char* mistake;
    std::function<Finding(Context&)> run;
    const char* noSuchCall = nullptr;
    std::string (*needs)() = nullptr;
};

template <typename Context> Answer<Context> noSuchCall(const char* mistake, const char* why)
{
    return {mistake, {}, why};
}

// The test that the format answers every row of the table once.
template <typename Context> class EveryRowAnswered : public testing::Test
{
public:
    explicit EveryRowAnswered(std::vector<Answer<Context>> given) : answers(std::move(given)) {}
    void TestBody() override
    {
        for (const auto& row : hostileMistakes())
        {
            int count = 0;
            for (const auto& answer : answers)
                count += std::strcmp(answer.mistake, row.name) == 0 ? 1 : 0;
            EXPECT_EQ(count, 1) << row.name << " is answered " << count << " times";
        }
        for (const auto& answer : answers)
        {
            bool known = false;
            for (const auto& row : hostileMistakes())
                known = known || std::strcmp(answer.mistake, row.name) == 0;
            EXPECT_TRUE(known) << answer.mistake << " is no row of the table";
            EXPECT_TRUE(answer.run || (answer.noSuchCall != nullptr && *answer.noSuchCall != 0))
                << answer.mistake << " neither runs nor says why not";
        }
    }

private:
    std::vector<Answer<Context>> answers;
};

// One row, run in a process of its own with a context of its own.
template <typename Context> class HostileRow : public testing::Test
{
public:
    HostileRow(Answer<Context> given, std::function<std::unique_ptr<Context>()> loader)
        : answer(std::move(given)), load(std::move(loader))
    {
    }

    void TestBody() override
    {
        if (const auto missing = answer.needs ? answer.needs() : std::string(); !missing.empty())
        {
            const char* ci = std::getenv("CI");
            if ((ci != nullptr && std::strcmp(ci, "true") == 0) ||
                std::getenv("LUMIVEX_REQUIRE_DISPLAY") != nullptr)
                FAIL() << missing << ", and this run requires it";
            GTEST_SKIP() << missing;
        }
        EXPECT_EXIT(runAlone(), testing::ExitedWithCode(0), "") << answer.mistake;
    }

private:
    [[noreturn]] void runAlone()
    {
        int status = 3;
        try
        {
            auto context = load();
            const auto finding = answer.run(*context);
            if (!finding.empty())
                std::fprintf(stderr, "FINDING: %s\n", finding.c_str());
            status = finding.empty() ? 0 : 1;
        }
        catch (const std::exception& error)
        {
            std::fprintf(stderr, "FINDING: %s\n", error.what());
            status = 2;
        }
        std::fflush(stderr);
        std::_Exit(status);
    }

    Answer<Context> answer;
    std::function<std::unique_ptr<Context>()> load;
};

// Registers the format's column: a test per row it runs, and one that every
// row of the table is answered once; then runs every test of the binary.
// With --hostile-column, prints the column instead.
template <typename Context>
int runHostileTable(int argc, char** argv, const char* format, const std::vector<Answer<Context>>& answers,
                    std::function<std::unique_ptr<Context>()> load)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--hostile-column") == 0)
        {
            for (const auto& row : hostileMistakes())
                for (const auto& answer : answers)
                    if (std::strcmp(answer.mistake, row.name) == 0)
                        std::printf("%s\t%s\t%s\n", row.topic, row.name,
                                    answer.run ? "runs" : answer.noSuchCall);
            return 0;
        }
    testing::InitGoogleTest(&argc, argv);
    // Each row in a freshly started process, never a fork of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");

    const std::string suite = std::string("Hostile") + format;
    testing::RegisterTest(suite.c_str(), "EveryRowOfTheTableIsAnswered", nullptr, nullptr, __FILE__, __LINE__,
                          [answers]() -> testing::Test* { return new EveryRowAnswered<Context>(answers); });
    for (const auto& row : hostileMistakes())
        for (const auto& answer : answers)
            if (answer.run && std::strcmp(answer.mistake, row.name) == 0)
                testing::RegisterTest(
                    (suite + "/" + row.topic).c_str(), row.name, nullptr, nullptr, __FILE__, __LINE__,
                    [answer, load]() -> testing::Test* { return new HostileRow<Context>(answer, load); });
    return RUN_ALL_TESTS();
}
