// Many instances: made and destroyed in any order, and the memory they give back.

#include "HostileClapHost.h"

std::vector<ClapRow> manyInstancesRows()
{
    return {
        {"InstancesGiveTheirMemoryBack",
         [](const ClapModule& module, ClapHostApp& app)
         {
             const auto createAndDestroy = [&](int times)
             {
                 for (int i = 0; i < times; ++i)
                 {
                     ClapInstance plugin(module, app);
                     plugin.start(256);
                 }
             };
             const auto kept = keptPerInstance(createAndDestroy);
             // A destroyed instance keeps its shell, a few dozen bytes, for late calls.
             return kept > 256 ? "each destroyed instance kept " + std::to_string(kept) + " bytes"
                               : Finding{};
         }},
        {"ManyInstancesReleasedInAnyOrder",
         [](const ClapModule& module, ClapHostApp& app)
         {
             std::vector<std::unique_ptr<ClapInstance>> instances;
             for (int i = 0; i < 200; ++i)
             {
                 instances.push_back(std::make_unique<ClapInstance>(module, app));
                 if (i % 3 == 0)
                     instances.back()->start(256);
             }
             std::shuffle(instances.begin(), instances.end(), std::mt19937(17));
             instances.clear();
             return Finding{};
         }},
    };
}
