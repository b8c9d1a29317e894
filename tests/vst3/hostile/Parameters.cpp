// What a host asks of the edit controller about parameters: values that are no numbers, IDs and indices it
// does not have.

#include "HostileVst3Host.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

// The first two rows share a name, so the table runs them as one.
std::vector<Row> parametersRows()
{
    return {
        {"ParameterCallsWithNonsense",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             plugin.connect();
             auto* controller = plugin.controller;
             // NaN and infinity are each offered to the depth parameter, and both must be refused.
             for (double value : {kNaN, std::numeric_limits<double>::infinity()})
                 if (auto finding =
                         refused(controller->setParamNormalized(kDepth, value), "setParamNormalized(NaN)");
                     !finding.empty())
                     return finding;
             // After those attempts every parameter must still read back a finite value.
             for (ParamID id : everyParameterId())
                 if (!std::isfinite(controller->getParamNormalized(id)))
                     return "getParamNormalized(" + std::to_string(id) + ") is not finite";
             String128 text{};
             if (auto finding = refused(controller->getParamStringByValue(kDepth, kNaN, text),
                                        "getParamStringByValue(NaN)");
                 !finding.empty())
                 return finding;
             // The UTF-16 text "nan" is parsed, with parsed first set to 0.5. Refusing it is fine;
             // only a kResultOk that yields a number that is not finite is reported.
             String128 nan{'n', 'a', 'n', 0};
             ParamValue parsed = 0.5;
             if (controller->getParamValueByString(kDepth, nan, parsed) == kResultOk &&
                 !std::isfinite(parsed))
                 return Finding{"getParamValueByString(\"nan\") gave NaN"};
             // Converting NaN either way must give a finite number.
             if (!std::isfinite(controller->normalizedParamToPlain(kDepth, kNaN)) ||
                 !std::isfinite(controller->plainParamToNormalized(kDepth, kNaN)))
                 return Finding{"a NaN converted to a NaN"};
             return Finding{};
         }},
        {"ParameterCallsWithNonsense",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             auto* controller = plugin.controller;
             ParameterInfo info{};
             // The indices -1, 9, 10, 1073741824 and INT_MIN must each be answered with exactly
             // kInvalidArgument, which takes the plug-in's valid indices to lie below 9.
             for (int32 index : {-1, 9, 10, 1 << 30, INT_MIN})
                 if (const auto result = controller->getParameterInfo(index, info);
                     result != kInvalidArgument)
                     return "getParameterInfo(" + std::to_string(index) + ") answered " + describe(result);
             String128 text{};
             // Both calls with the unknown ID 12345 are made while the list is built, before the
             // loop looks at their answers.
             for (const auto& [what, result] :
                  {std::pair{"setParamNormalized", controller->setParamNormalized(12345, 0.5)},
                   std::pair{"getParamStringByValue", controller->getParamStringByValue(12345, 0.5, text)}})
                 if (result != kInvalidArgument)
                     return std::string(what) + " of an unknown ID answered " + describe(result);
             return Finding{};
         }},

        {"ValuesReadBackAsTheHostSetThem",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             plugin.connect();
             plugin.start();
             const ParamID depth = vst3ParameterId(ParameterIDs::depth);
             Finding finding;
             // The value 0.25 is exact in binary, so comparing for equality is sound.
             if (plugin.controller->setParamNormalized(depth, 0.25) != kResultOk ||
                 plugin.controller->getParamNormalized(depth) != 0.25)
                 finding += "the controller did not read back the value it was set to; ";
             // Automation reaches the processor, and a value that is no number leaves it as it was.
             for (const double value : {0.25, kNaN})
             {
                 // Depth is automated at sample 100: to 0.25 in the first block and to NaN in the
                 // second. The processor must ignore the NaN.
                 BlockChanges changes;
                 changes.add(depth, 100, value);
                 Block block(512);
                 block.data.inputParameterChanges = &changes;
                 plugin.processor->process(block.data);
             }
             // The saved state is searched as text for depth at 0.25. A NaN taken in would have
             // changed that entry.
             if (savedState(plugin).find("id=\"depth\" value=\"0.25\"") == std::string::npos)
                 finding += "the state does not hold the automated value; ";
             return finding;
         }},
    };
}
