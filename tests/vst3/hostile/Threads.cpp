// Calls from threads that may not make them: a host that, from inside a
// block, restores, saves, sets up or processes again.

#include "HostileVst3Host.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <functional>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// Changes that run a call of the row's own when the plug-in first reads
// them, that is from inside its process call, on its audio thread.
class ReenteringChanges final : public NotCounted<IParameterChanges>
{
public:
    explicit ReenteringChanges(std::function<void()> call) : onRead(std::move(call)) {}
    int32 PLUGIN_API getParameterCount() override
    {
        // std::exchange empties onRead before the call runs. The call therefore happens at most
        // once per object, even if the plug-in reads the count again or reads it from inside the
        // call itself.
        if (onRead)
            std::exchange(onRead, nullptr)();
        // Reporting no queues leaves the plug-in nothing to fetch; reading the count serves only
        // to trigger the call.
        return 0;
    }
    IParamValueQueue* PLUGIN_API getParameterData(int32) override { return nullptr; }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) override { return nullptr; }

private:
    std::function<void()> onRead;
};
} // namespace

// Each row pairs a name with a check run on the loaded module. The check's Finding collects the
// text of each problem it meets, joined by "; ".
std::vector<Row> threadsRows()
{
    return {
        {"MainThreadCallsFromTheAudioThread",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             plugin.start();
             // The state is taken before any block runs, to be handed to unchanged together with
             // the plug-in at the end.
             const auto before = savedState(plugin);
             Finding finding;
             // The lambda captures plugin and finding by reference and runs on the thread that
             // calls process, while the plug-in reads these changes. Its four calls each pass
             // through refused with a label naming the call.
             ReenteringChanges changes(
                 [&]
                 {
                     Vst3MemoryStream state(kDepthQuarter), saved;
                     ProcessSetup setup{kRealtime, kSample32, 64, 96000.0};
                     finding += refused(plugin.component->setState(&state), "setState from inside process") +
                                refused(plugin.component->getState(&saved), "getState from inside process") +
                                refused(plugin.processor->setupProcessing(setup),
                                        "setupProcessing from inside process") +
                                refused(plugin.component->setActive(false), "setActive from inside process");
                 });
             Block block(512);
             // Only this block carries the changes, so the calls are made during this process call
             // and no other.
             block.data.inputParameterChanges = &changes;
             if (plugin.processor->process(block.data) != kResultOk)
                 finding += "the block was refused; ";
             // A second, ordinary block shows whether the plug-in still processes after the nested
             // calls, and its output goes to heardRight.
             Block after(512);
             if (plugin.processor->process(after.data) != kResultOk)
                 finding += "a block afterwards was refused; ";
             return finding + after.heardRight() + unchanged(plugin, before);
         }},
        {"ABlockFromInsideABlock",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             plugin.start();
             Finding finding;
             ReenteringChanges changes(
                 [&]
                 {
                     // Even if the inner block reached these changes, onRead is already empty, so
                     // the nesting goes only one level deep.
                     Block inner(256);
                     finding += refused(plugin.processor->process(inner.data), "process from inside process");
                 });
             Block block(512);
             block.data.inputParameterChanges = &changes;
             if (plugin.processor->process(block.data) != kResultOk)
                 finding += "the outer block was refused; ";
             // Here heardRight judges the outer block, the one the nested process call
             // interrupted.
             return finding + block.heardRight();
         }},
    };
}
