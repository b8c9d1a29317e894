// The VST3's column of the hostile table: every row run against the built
// bundle in a process of its own, or the reason the VST3 has no such call.
// A row the VST3 meets in several forms runs them one after the other.

#include "HostileVst3Host.h"

#include <juce_events/juce_events.h>

#include <map>

namespace
{
std::vector<Row> vst3Answers()
{
    std::vector<Row> answers{
        noSuchCall<const Vst3Module>(
            "LessRoomForWhatThePlugInTellsThanDeclared",
            "a VST3 tells its host through objects the host hands over and sizes itself"),
    };
    std::map<std::string, std::vector<Row>> forms;
    for (const auto& topic :
         {lifecycleRows(), blockShapesRows(), eventsRows(), parametersRows(), stateStreamsRows(),
          editorRows(), connectionsRows(), threadsRows(), manyInstancesRows()})
        for (const auto& row : topic)
            forms[row.mistake].push_back(row);
    for (auto& [mistake, rows] : forms)
    {
        if (rows.size() == 1)
        {
            answers.push_back(rows.front());
            continue;
        }
        std::string (*needs)() = nullptr;
        for (const auto& row : rows)
            needs = row.needs ? row.needs : needs;
        answers.push_back({rows.front().mistake,
                           [rows](const Vst3Module& module)
                           {
                               Finding finding;
                               for (const auto& row : rows)
                                   finding += row.run(module);
                               return finding;
                           },
                           nullptr, needs});
    }
    return answers;
}
} // namespace

int main(int argc, char** argv)
{
    // The tests beside the table host the bundle through JUCE's hosting,
    // which needs the framework's runtime alive while they run.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    return runHostileTable<const Vst3Module>(argc, argv, "Vst3", vst3Answers(),
                                             []
                                             {
                                                 auto module = std::make_unique<const Vst3Module>(
                                                     vst3BundleUnderTest(LUMIVEX_VST3_BUNDLE));
                                                 if (module->factory() == nullptr)
                                                     throw std::runtime_error(module->error());
                                                 return module;
                                             });
}
