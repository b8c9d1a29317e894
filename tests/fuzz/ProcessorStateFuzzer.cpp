// Arbitrary bytes as the processor's saved state. Whatever they hold, every
// parameter stays a number within its range, and the state saved afterwards
// restores into a fresh instance and saves again to the same bytes.

#include "PluginProcessor.h"
#include "Require.h"

#include <climits>

namespace
{
juce::MemoryBlock saved(LumivexProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Kept for the whole run and never torn down: at exit the framework's own
    // statics may already be gone.
    static const auto* runtime = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused(runtime);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    LumivexProcessor restored;
    restored.setStateInformation(data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
    for (auto* parameter : restored.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        require(ranged != nullptr, "a parameter without a range");
        const auto& range = ranged->getNormalisableRange();
        const float raw = restored.apvts.getRawParameterValue(ranged->paramID)->load();
        require(std::isfinite(raw) && raw >= range.start && raw <= range.end,
                "a parameter outside its range");
    }

    const auto first = saved(restored);
    LumivexProcessor fresh;
    fresh.setStateInformation(first.getData(), static_cast<int>(first.getSize()));
    require(saved(fresh) == first, "a saved state did not restore to the same bytes");
    return 0;
}
