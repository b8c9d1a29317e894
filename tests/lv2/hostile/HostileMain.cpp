// The LV2's column of the hostile table: every row run against the built
// bundle in a process of its own, or the reason the LV2 has no such call.

#include "HostileLv2Host.h"

#include <juce_events/juce_events.h>

namespace
{
// Rows with no LV2 call come first, each pairing a row name with the reason passed to noSuchCall.
// The rows of the seven topic lists follow, appended in the order listed, so the answers keep that
// order.
std::vector<Lv2Row> lv2Answers()
{
    // Each reason says what the LV2 format or this bundle has in place of the call the row makes
    // elsewhere. Some point to the row that covers the nearest case, such as
    // BlocksThatDoNotMatchThePorts or EditorCallsOutOfOrder.
    std::vector<Lv2Row> answers{
        noSuchCall<Lv2Context>(
            "AKnobDragCutShort",
            "the framework's LV2 tells a host of no gesture: its editor asks for no touch feature "
            "(LV2_UI__touch) and its plug-in writes nothing for a gesture's begin or end; the editor's knobs "
            "end their drags as in every format (the VST3's and the CLAP's rows)"),
        noSuchCall<Lv2Context>(
            "CallsBeforeInitialisation",
            "an LV2 instance is made and initialised in one call: nothing comes before it"),
        noSuchCall<Lv2Context>("CallsAfterTheEnd",
                               "cleanup frees the instance: a later call hands over freed "
                               "memory, which no plug-in can tell from a live instance"),
        noSuchCall<Lv2Context>("ManyChannelsInALongBlock",
                               "the LV2's ports are fixed by its bundle's description: two in, two out"),
        noSuchCall<Lv2Context>("BusesLeftAtTheirDefaultActivation",
                               "LV2 has no buses: a port is connected or not (BlocksThatDoNotMatchThePorts)"),
        noSuchCall<Lv2Context>(
            "BusArrangementsThePlugInCannotTake",
            "the LV2's ports are fixed by its bundle's description: no call arranges them"),
        noSuchCall<Lv2Context>("StatesThatReadShortButWhole",
                               "an LV2 state is handed over as whole values, not read from a stream"),
        noSuchCall<Lv2Context>(
            "TheBypassTravelsWithTheState",
            "the LV2's bypass is the host's lv2:enabled port, which the host keeps itself"),
        noSuchCall<Lv2Context>("ConnectionsNoHostShouldMake",
                               "an LV2 instance is one object: nothing to connect"),
        noSuchCall<Lv2Context>("AForgedMessage",
                               "no messages cross between parts of an LV2 instance; a forged "
                               "instance handed to its editor is EditorCallsOutOfOrder's"),
        noSuchCall<Lv2Context>(
            "MainThreadCallsFromTheAudioThread",
            "an LV2 instance calls nothing of the host's while it runs, so no call can come "
            "from inside a block"),
        noSuchCall<Lv2Context>(
            "ABlockFromInsideABlock",
            "an LV2 instance calls nothing of the host's while it runs, so no block can come "
            "from inside one"),
    };
    // Each topic function is called once to build the braced list. Every row of each resulting
    // vector is then copied onto the end of answers, in the order lifecycle, block shapes, events,
    // parameters, state streams, editor, many instances.
    for (const auto& topic : {lifecycleRows(), blockShapesRows(), eventsRows(), parametersRows(),
                              stateStreamsRows(), editorRows(), manyInstancesRows()})
        answers.insert(answers.end(), topic.begin(), topic.end());
    return answers;
}
} // namespace

int main(int argc, char** argv)
{
    // The tests beside the table host the bundle through JUCE's hosting,
    // which needs the framework's runtime alive while they run.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    // runHostileTable receives the command line, the column name "Lv2", the finished answers and a
    // factory that makes a context on demand.
    return runHostileTable<Lv2Context>(argc, argv, "Lv2", lv2Answers(),
                                       []
                                       {
                                           // Every call of the factory makes a new Lv2Context.
                                           auto context = std::make_unique<Lv2Context>();
                                           // A module whose descriptor is null makes the factory
                                           // throw, rather than return a context whose rows would
                                           // call through a null descriptor.
                                           if (context->module.descriptor == nullptr)
                                               throw std::runtime_error("the module did not load");
                                           return context;
                                       });
}
