// Arbitrary bytes as a .vstpreset. Whatever they hold, the reader refuses
// them with a reason, or hands over a component state that lies inside them
// and a value text for every one of the plug-in's parameters.

#include "ParameterTable.h"
#include "PresetFile.h"
#include "Require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    juce::String error;
    const auto preset = parseVst3Preset(data, size, error);
    if (!preset)
    {
        require(error.isNotEmpty(), "a refusal without a reason");
        return 0;
    }
    require(preset->componentState.getSize() <= size, "a component state larger than the preset");
    require(preset->classId.length() == 32, "a class ID that is not 32 digits");
    for (const char* id : ParameterIDs::all)
        require(preset->values.count(id) == 1, "a parameter without a value");
    return 0;
}
