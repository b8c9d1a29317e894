// Many instances: made and cleaned up in any order, and the memory they give back.

#include "HeapInUse.h"
#include "HostileLv2Host.h"

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

std::vector<Lv2Row> manyInstancesRows()
{
    return {
        {"ManyInstancesReleasedInAnyOrder",
         [](Lv2Context& c)
         {
             // Two hundred instances are made and every third is started (i = 0, 3, …, 198: 67 of
             // them), so started and unstarted ones are freed together.
             std::vector<std::unique_ptr<RawLv2>> instances;
             for (int i = 0; i < 200; ++i)
             {
                 instances.push_back(std::make_unique<RawLv2>(c.module));
                 if (i % 3 == 0)
                     instances.back()->start();
             }
             // The fixed seed keeps the shuffled release order the same on every run, and clear
             // destroys the instances in that order.
             std::shuffle(instances.begin(), instances.end(), std::mt19937(17));
             instances.clear();
             // The row checks nothing itself: finishing without a crash is its whole test.
             return Finding{};
         }},
        {"InstancesGiveTheirMemoryBack",
         [](Lv2Context& c)
         {
             const auto makeAndCleanUp = [&](int times)
             {
                 for (int i = 0; i < times; ++i)
                 {
                     RawLv2 plugin(c.module);
                     plugin.start();
                     stillPlays(plugin);
                 }
             };
             // keptPerInstance runs makeAndCleanUp. Each instance made there is started, plays and
             // is destroyed; more than 256 bytes kept per instance is a finding.
             const auto kept = keptPerInstance(makeAndCleanUp);
             return kept > 256 ? "each cleaned-up instance kept " + std::to_string(kept) + " bytes"
                               : Finding{};
         }},
    };
}
