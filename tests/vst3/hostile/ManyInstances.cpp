// Many instances, created and released in any order.

#include "EditorParentWindow.h"
#include "HeapInUse.h"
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

// These rows stress creating and releasing instances in bulk, where a fault in shared state or
// teardown would show.
std::vector<Row> manyInstancesRows()
{
    return {
        {"ManyInstancesReleasedInAnyOrder",
         [](const Vst3Module& module)
         {
             std::vector<std::unique_ptr<Instance>> instances;
             // Of the 200 instances, every third one (i = 0, 3, …, 198), 67 in all, is started.
             // The other 133 are only created.
             for (int i = 0; i < 200; ++i)
             {
                 instances.push_back(std::make_unique<Instance>(module));
                 if (i % 3 == 0)
                     instances.back()->start();
             }
             // The fixed seed 17 gives the same release order on every run, so a failure can be
             // repeated.
             std::shuffle(instances.begin(), instances.end(), std::mt19937(17));
             // clear destroys the instances in the shuffled order, mixing started and unstarted
             // ones.
             instances.clear();
             return Finding{};
         }},

        {"InstancesGiveTheirMemoryBack",
         [](const Vst3Module& module)
         {
             const auto createAndRelease = [&](int times)
             {
                 for (int i = 0; i < times; ++i)
                 {
                     Instance plugin(module);
                     plugin.connect();
                     plugin.start(256);
                     Block block(256);
                     plugin.processor->process(block.data);
                 }
             };
             // Each pass connects, starts and processes one block before the instance is released.
             // More than 256 bytes kept per instance is reported.
             const auto kept = keptPerInstance(createAndRelease);
             return kept > 256 ? "each released instance kept " + std::to_string(kept) + " bytes" : Finding{};
         }},
    };
}
