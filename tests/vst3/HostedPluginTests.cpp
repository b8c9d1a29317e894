/*
 * Loads the built bundle through JUCE's VST3 hosting and checks what a host sees. That covers nine
 * parameters in order with their names, VST3 ids and normalised defaults, the text shown for
 * normalised values, no program list and a zero tail. It also checks that state saved from one
 * instance restores the settings into another. load reports a failed load as a non-fatal
 * expectation and returns null, so each test still asserts the pointer before use.
 */
#include "BuiltBundle.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

namespace
{
// Uses EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a function that returns
// a value; callers must check for null.
std::unique_ptr<juce::AudioPluginInstance> load()
{
    juce::String error;
    auto plugin = loadVst3(builtBundle(), 48000.0, 512, error);
    EXPECT_NE(plugin, nullptr) << error;
    return plugin;
}

// Runs one silent 256-sample stereo block between prepare and release, so the instance has
// processed once before its state is read.
void runOneBlock(juce::AudioPluginInstance& plugin)
{
    plugin.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock(buffer, midi);
    plugin.releaseResources();
}

TEST(HostedPlugin, HostSeesNineParametersWithStableIds)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    struct Expected
    {
        const char* name;
        const char* vst3Id;
        float defaultValue;
    };
    // Entry i is compared with parameter i, so order matters; defaults are the normalised values
    // the host sees.
    const Expected expected[]{{"Tempo Sync", "3545755", 1.0f},
                              {"Rate (Hz)", "1209376274", 3.9f / 19.9f},
                              {"Rate (Sync)", "422275995", 3.0f / 9.0f},
                              {"Depth", "95472323", 0.8f},
                              {"Wave Shape", "109399969", 0.5f},
                              {"Symmetry", "1797853884", 0.5f},
                              {"Swing", "109854462", 0.0f},
                              {"Stereo Phase", "106629499", 0.0f},
                              {"Bypass", "1652125811", 0.0f}};
    const auto& params = plugin->getParameters();
    ASSERT_EQ(params.size(), 9);
    for (int i = 0; i < 9; ++i)
    {
        // The cast fails for a parameter not exposed as a hosted parameter, and the test stops
        // there, since getParameterID needs the cast.
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(params[i]);
        ASSERT_NE(hosted, nullptr);
        EXPECT_EQ(hosted->getName(64), expected[i].name);
        EXPECT_EQ(hosted->getParameterID(), expected[i].vst3Id);
        EXPECT_NEAR(hosted->getDefaultValue(), expected[i].defaultValue, 1e-6f) << expected[i].name;
    }
}

TEST(HostedPlugin, NormalisedValuesConvertToTheParametersOwnUnits)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(findParameter(*plugin, "rateHz")->getText(0.5f, 16), "10.05");
    EXPECT_EQ(findParameter(*plugin, "rateSync")->getText(1.0f, 16), "4/1");
    EXPECT_EQ(findParameter(*plugin, "rateSync")->getText(0.0f, 16), "1/16");
    // The id is computed from the string id alone, without a loaded instance, and equals the
    // Symmetry id the host reports above.
    EXPECT_EQ(vst3ParameterId("symmetry"), 1797853884u);
}

// One program means no program list and no program parameter towards the host.
TEST(HostedPlugin, HostSeesNoProgramListForTheSingleProgram)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getName(), "Lumivex");
    EXPECT_EQ(plugin->getNumPrograms(), 0);
    // No parameter may be a meta parameter or have "program" anywhere in its name, in any case.
    for (auto* parameter : plugin->getParameters())
        EXPECT_FALSE(parameter->isMetaParameter() || parameter->getName(64).containsIgnoreCase("program"))
            << parameter->getName(64);
    EXPECT_EQ(plugin->getTailLengthSeconds(), 0.0);
}

TEST(HostedPlugin, StateSavedByTheHostRestoresIntoAnotherInstance)
{
    auto first = load();
    ASSERT_NE(first, nullptr);
    // Values are text in each parameter's own units: a word for sync, numbers for the rest.
    const std::pair<const char*, const char*> settings[]{
        {"sync", "off"},  {"rateHz", "13.37"},  {"rateSync", "2/1"}, {"depth", "0.42"},
        {"shape", "1.8"}, {"symmetry", "-0.3"}, {"swing", "0.55"},   {"phase", "0.75"}};
    for (const auto& [id, value] : settings)
    {
        juce::String error;
        auto* parameter = findParameter(*first, id);
        ASSERT_NE(parameter, nullptr) << id;
        // normalisedValueFor turns the text into the normalised value, which is set as a host-side
        // edit would set it.
        parameter->setValueNotifyingHost(normalisedValueFor(id, *parameter, value, error).value());
    }
    runOneBlock(*first);
    juce::MemoryBlock state;
    first->getStateInformation(state);

    auto second = load();
    ASSERT_NE(second, nullptr);
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    for (const auto& [id, value] : settings)
    {
        auto* parameter = findParameter(*second, id);
        const auto text = parameter->getText(parameter->getValue(), 32);
        // A value ending in a digit is compared numerically within 1e-6, so "13.37" matches 13.37
        // read back; "off" is compared as text, ignoring case.
        if (std::isdigit(static_cast<unsigned char>(value[std::strlen(value) - 1])))
            EXPECT_NEAR(text.getDoubleValue(), juce::String(value).getDoubleValue(), 1e-6) << id;
        else
            EXPECT_TRUE(text.equalsIgnoreCase(value)) << id << ": " << text;
    }
}
} // namespace
