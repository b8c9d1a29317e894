// The CLAP's column of the hostile table: every row run against the built
// CLAP in a process of its own, or the reason the CLAP has no such call.

#include "HostileClapHost.h"

namespace
{
// Gathers the CLAP's answers for the hostile table. First come the mistakes that have no CLAP
// call, each with its reason. Then every row of the eight topic lists follows, wrapped so that it
// takes a ClapContext and runs on its module and app. main hands these to runHostileTable with a
// factory that makes each ClapContext.
std::vector<Answer<ClapContext>> clapAnswers()
{
    std::vector<Answer<ClapContext>> answers{
        noSuchCall<ClapContext>(
            "ManyChannelsInALongBlock",
            "the CLAP's one port pair is stereo: a block of other channels is refused whole "
            "(BlocksThatDoNotMatchThePorts)"),
        noSuchCall<ClapContext>("BusesLeftAtTheirDefaultActivation",
                                "CLAP has no buses to activate: its ports are always there"),
        noSuchCall<ClapContext>("BusArrangementsThePlugInCannotTake",
                                "CLAP's audio ports are fixed: no call arranges them"),
        noSuchCall<ClapContext>("ConnectionsNoHostShouldMake", "a CLAP is one object: nothing to connect"),
        noSuchCall<ClapContext>("AForgedMessage", "a CLAP is one object: no messages cross between parts"),
    };
    for (const auto& topic : {lifecycleRows(), blockShapesRows(), eventsRows(), parametersRows(),
                              stateStreamsRows(), editorRows(), threadsRows(), manyInstancesRows()})
        for (const auto& row : topic)
        {
            // run is copied out of the row because topic belongs to the loop's initializer list,
            // which is gone once the loop ends, while the stored lambda lives on in answers.
            auto run = row.run;
            answers.push_back({row.mistake, [run](ClapContext& c) { return run(c.module, c.app); },
                               row.noSuchCall, row.needs});
        }
    return answers;
}
} // namespace

int main(int argc, char** argv)
{
    return runHostileTable<ClapContext>(argc, argv, "Clap", clapAnswers(),
                                        []
                                        {
                                            auto context = std::make_unique<ClapContext>();
                                            // A null factory counts as a failed load. The factory
                                            // throws rather than hand rows a context whose factory
                                            // they would dereference.
                                            if (context->module.factory == nullptr)
                                                throw std::runtime_error("the module did not load");
                                            return context;
                                        });
}
