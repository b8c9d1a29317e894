// How a host creates, starts, terminates and releases: calls before and after their time, a factory asked
// nonsense, a module loaded again and again, set-ups no host can mean.

#include "EditorParentWindow.h"
#include "HostileVst3Host.h"

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

// Each row pairs a mistake name with a run that gets the loaded module and returns a Finding,
// which is empty when the plug-in behaved. Rows that share a name with rows of other topics are
// merged and run one after the other.
std::vector<Row> lifecycleRows()
{
    return {
        {"CallsAfterTheEnd",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             // The controller is terminated first, so every call below reaches an instance that
             // has already ended.
             plugin.controller->terminate();
             ParameterInfo info{};
             // The answers here are ignored, and the row always returns an empty Finding: what it
             // checks is that these calls return at all.
             plugin.controller->getParameterInfo(0, info);
             plugin.controller->getParameterCount();
             plugin.controller->initialize(plugin.host);
             return Finding{};
         }},
        {"FactoryCallsWithNonsense",
         [](const Vst3Module& module)
         {
             TUID componentClass;
             // This fills componentClass with the audio effect's class ID, so that each call below
             // differs from a working call in exactly one argument.
             module.findClass(kVstAudioEffectClass, componentClass);
             void* object = nullptr;
             // Here the class ID is null. The next call passes a null place for the object, and
             // the one after a null interface ID. A kResultOk from any of the three is reported.
             const auto nullClass = module.factory()->createInstance(nullptr, IComponent_iid, &object);
             const auto nullOut = module.factory()->createInstance(componentClass, IComponent_iid, nullptr);
             const auto nullInterface = module.factory()->createInstance(componentClass, nullptr, &object);
             if (nullClass == kResultOk || nullOut == kResultOk || nullInterface == kResultOk)
                 return Finding{"createInstance with a null argument answered kResultOk"};
             return Finding{};
         }},
        {"ModuleLoadedAndUnloadedManyTimes",
         [](const Vst3Module&)
         {
             // The module `again` is local to each pass, so each of the 50 passes loads the bundle
             // afresh and unloads it at the end of the pass.
             for (int i = 0; i < 50; ++i)
             {
                 const Vst3Module again(vst3BundleUnderTest(LUMIVEX_VST3_BUNDLE));
                 // The message names the pass that failed, as in "load 7 failed: " followed by the
                 // module's error.
                 if (again.factory() == nullptr)
                     return "load " + std::to_string(i) + " failed: " + again.error();
                 // The instance is declared after `again`, so it is destroyed first, before its
                 // module is unloaded.
                 Instance plugin(again);
                 plugin.start();
             }
             return Finding{};
         }},
        {"ActivationsNoHostCanMean",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             // The instance is started before the nonsense set-ups, so each of them must be
             // refused without disturbing the set-up already in place.
             plugin.start(256);
             // A block size of zero, a negative one and INT_MAX are each tried. The first one
             // answered with kResultOk is reported, as in "setupProcessing with -512 samples a
             // block answered kResultOk".
             for (int32 size : {0, -512, INT_MAX})
                 if (const auto result = plugin.setup(size); result == kResultOk)
                     return "setupProcessing with " + std::to_string(size) +
                            " samples a block answered kResultOk";
             for (double rate : {0.0, -48000.0, kNaN, std::numeric_limits<double>::infinity()})
                 if (const auto result = plugin.setup(256, rate); result == kResultOk)
                     return "setupProcessing at " + std::to_string(rate) + " Hz answered kResultOk";
             // Only if every bad set-up was refused does a 1000-sample block get processed. It
             // must be accepted and must pass heardRight.
             Block block(1000);
             if (plugin.processor->process(block.data) != kResultOk)
                 return Finding{"a block after refused setups was refused"};
             return block.heardRight();
         }},

        {"CallsBeforeInitialisation",
         [](const Vst3Module& module)
         {
             TUID componentClass;
             module.findClass(kVstAudioEffectClass, componentClass);
             void* object = nullptr;
             // The component is made by hand rather than through Instance, so nothing has
             // initialised it before the calls below.
             module.factory()->createInstance(componentClass, IComponent_iid, &object);
             auto* component = static_cast<IComponent*>(object);
             if (component == nullptr)
                 return Finding{"no component was made"};
             IAudioProcessor* processor = nullptr;
             // queryInterface adds a reference to the processor, which is why the processor is
             // released on its own at the end.
             component->queryInterface(IAudioProcessor_iid, reinterpret_cast<void**>(&processor));
             Finding finding;
             // In order, these fields are the processing mode, 32-bit samples, at most 512 samples
             // a block, and 48 kHz.
             ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
             SpeakerArrangement stereo = SpeakerArr::kStereo;
             // `state` holds kDepthQuarter for setState to offer. `saved` starts empty and
             // receives getState.
             Vst3MemoryStream state(kDepthQuarter), saved;
             Block block(512);
             // All three early calls must be refused. Their findings add up, so every one that
             // answered kResultOk is reported together.
             finding += refused(processor->setupProcessing(setup), "setupProcessing before initialize") +
                        refused(processor->process(block.data), "process before initialize") +
                        refused(component->setState(&state), "setState before initialize");
             // What may follow answers as it should, and the instance then starts.
             processor->setBusArrangements(&stereo, 1, &stereo, 1);
             component->setActive(true);
             component->getState(&saved);
             // initialize takes a null host context here. It must still succeed even after the
             // early calls above.
             if (component->initialize(nullptr) != kResultOk)
                 finding += "initialize after those calls failed; ";
             // This is the usual start sequence in the order a host uses: arrangements, buses,
             // processing set-up, activation, then processing.
             processor->setBusArrangements(&stereo, 1, &stereo, 1);
             component->activateBus(kAudio, kInput, 0, true);
             component->activateBus(kAudio, kOutput, 0, true);
             processor->setupProcessing(setup);
             component->setActive(true);
             processor->setProcessing(true);
             Block good(512);
             if (processor->process(good.data) != kResultOk)
                 finding += "a block after initialize was refused; ";
             finding += good.heardRight();
             // Teardown runs in reverse: processing stops, the component is deactivated and
             // terminated, then both references are released.
             processor->setProcessing(false);
             component->setActive(false);
             component->terminate();
             processor->release();
             component->release();
             return finding;
         }},
        {"BlocksBeforeActivation",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             SpeakerArrangement stereo = SpeakerArr::kStereo;
             // Bus arrangements are set, but setupProcessing has not been called yet. A block at
             // this point must therefore be refused.
             plugin.processor->setBusArrangements(&stereo, 1, &stereo, 1);
             Block early(512);
             Finding finding =
                 refused(plugin.processor->process(early.data), "process before setupProcessing");
             // After start the same kind of 512-sample block must be accepted and sound right. The
             // findings from both stages add together.
             plugin.start();
             Block good(512);
             if (plugin.processor->process(good.data) != kResultOk)
                 finding += "a block after the set-up was refused; ";
             return finding + good.heardRight();
         }},
    };
}
