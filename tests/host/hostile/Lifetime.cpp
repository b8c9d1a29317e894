// The order in which a host creates, terminates and releases: null arguments, calls after
// terminate, an editor outliving its plug-in, many instances, a module loaded again and again.

#include "EditorParentWindow.h"
#include "HostileVst3Host.h"

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

// Each row returns an empty Finding when the plug-in held, and a non-empty one naming what went
// wrong; the runner turns that into a nonzero exit of the row's own process.
std::vector<Row> lifetimeRows()
{
    return {
        {"CreateInstanceWithNullArguments",
         [](const Vst3Module& module)
         {
             TUID componentClass;
             // componentClass is filled here, so the second and third calls differ from a valid
             // request only in their one null argument.
             module.findClass(kVstAudioEffectClass, componentClass);
             void* object = nullptr;
             // Each call passes null in one place only; the row fails if any of the three answers
             // kResultOk, and passes on any other answer.
             const auto nullClass = module.factory()->createInstance(nullptr, IComponent_iid, &object);
             const auto nullOut = module.factory()->createInstance(componentClass, IComponent_iid, nullptr);
             const auto nullInterface = module.factory()->createInstance(componentClass, nullptr, &object);
             if (nullClass == kResultOk || nullOut == kResultOk || nullInterface == kResultOk)
                 return Finding{"createInstance with a null argument answered kResultOk"};
             return Finding{};
         }},
        {"ParameterInfoAfterTerminate",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             // The controller is terminated and then queried, as a host still holding its pointer
             // would do.
             plugin.controller->terminate();
             ParameterInfo info{};
             // The answers are ignored: this row fails only on a crash, a sanitizer report or an
             // exception.
             plugin.controller->getParameterInfo(0, info);
             plugin.controller->getParameterCount();
             // Initializing again after terminate must not crash either; its result is not
             // examined.
             plugin.controller->initialize(plugin.host);
             return Finding{};
         }},
        {"AnEditorLeftAttachedAfterTheHostReleasedThePlugIn",
         [](const Vst3Module& module)
         {
             const EditorParentWindow editorParent;
             // Without a display the row passes, unless EditorParentWindow::required() says the
             // editor must be exercised.
             if (!editorParent.isOpen())
                 return EditorParentWindow::required() ? Finding{"no display to open the editor on"}
                                                       : Finding{};
             const auto window = editorParent.id();
             IPlugView* view = nullptr;
             {
                 Instance plugin(module);
                 plugin.connect();
                 plugin.start();
                 view = plugin.controller->createView(ViewType::kEditor);
                 // The X11 window id is passed in the parent pointer, as
                 // kPlatformTypeX11EmbedWindowID expects.
                 if (view == nullptr || view->attached(reinterpret_cast<void*>(window),
                                                       kPlatformTypeX11EmbedWindowID) != kResultOk)
                     return Finding{"the editor did not open"};
                 // Gives the editor time to run while its plug-in is still alive, before the scope
                 // ends and the Instance is destroyed.
                 std::this_thread::sleep_for(std::chrono::milliseconds(300));
             }
             // The host has terminated and released the plug-in; its editor's refresh would run now.
             std::this_thread::sleep_for(std::chrono::milliseconds(500));
             // The view is removed and released only after its plug-in is gone, so its teardown
             // runs with no live controller behind it.
             view->removed();
             view->release();
             return Finding{};
         }},
        {"TwoHundredInstancesReleasedInAnyOrder",
         [](const Vst3Module& module)
         {
             std::vector<std::unique_ptr<Instance>> instances;
             for (int i = 0; i < 200; ++i)
             {
                 instances.push_back(std::make_unique<Instance>(module));
                 // Every third instance (i = 0, 3, 6 … 198) is started, so 67 of the 200 are
                 // released while started and 133 while only created.
                 if (i % 3 == 0)
                     instances.back()->start();
             }
             // The fixed seed of 17 gives the same release order on every run, so an order that
             // fails can be reproduced.
             std::shuffle(instances.begin(), instances.end(), std::mt19937(17));
             instances.clear();
             return Finding{};
         }},
        {"ModuleLoadedAndUnloadedFiftyTimes",
         [](const Vst3Module&)
         {
             // The module passed in is not used; each pass loads its own from the same bundle, and
             // unloads it when again leaves scope.
             for (int i = 0; i < 50; ++i)
             {
                 const Vst3Module again(vst3BundleUnderTest(LUMIVEX_VST3_BUNDLE));
                 if (again.factory() == nullptr)
                     return "load " + std::to_string(i) + " failed: " + again.error();
                 // plugin is declared after again, so it is destroyed first and each instance is
                 // gone before its module unloads.
                 Instance plugin(again);
                 plugin.start();
             }
             return Finding{};
         }},
    };
}
