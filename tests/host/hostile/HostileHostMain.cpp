// The hostile host: each row in a process of its own, on a fresh instance.
// A crash, a sanitizer report or a C++ exception that crosses the interface
// fails that row alone, as does an answer that does not match what was done,
// or output louder than its input.

#include "HostileVst3Host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.mistake;
}

namespace
{
class HostileHost : public testing::TestWithParam<Row>
{
};

// The row in a process of its own: exit 0 when the plug-in held.
[[noreturn]] void runAlone(const Row& row)
{
    int status = 3;
    try
    {
        const Vst3Module module(vst3BundleUnderTest(LUMIVEX_VST3_BUNDLE));
        if (module.factory() == nullptr)
            throw std::runtime_error(module.error());
        const auto finding = row.run(module);
        if (!finding.empty())
            std::fprintf(stderr, "FINDING: %s\n", finding.c_str());
        status = finding.empty() ? 0 : 1;
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "FINDING: an exception crossed the interface: %s\n", error.what());
        status = 2;
    }
    std::fflush(stderr);
    std::_Exit(status);
}

TEST_P(HostileHost, ThePlugInHoldsAndAnswersTruthfully)
{
    EXPECT_EXIT(runAlone(GetParam()), testing::ExitedWithCode(0), "") << GetParam().mistake;
}

std::string rowName(const testing::TestParamInfo<Row>& info)
{
    return info.param.mistake;
}

INSTANTIATE_TEST_SUITE_P(StateStreams, HostileHost, testing::ValuesIn(stateStreamsRows()), rowName);
INSTANTIATE_TEST_SUITE_P(BlockShapes, HostileHost, testing::ValuesIn(blockShapesRows()), rowName);
INSTANTIATE_TEST_SUITE_P(Parameters, HostileHost, testing::ValuesIn(parametersRows()), rowName);
INSTANTIATE_TEST_SUITE_P(ConnectionsAndViews, HostileHost, testing::ValuesIn(connectionsAndViewsRows()),
                         rowName);
INSTANTIATE_TEST_SUITE_P(Lifetime, HostileHost, testing::ValuesIn(lifetimeRows()), rowName);
} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Each row in a freshly started process, never a fork of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
