#include "BuiltBundle.h"
#include "Lv2Host.h"
#include "ParameterTable.h"
#include "PluginHost.h"
#include "PresetFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace
{
constexpr const char* kPluginUri = LUMIVEX_LV2_URI;
constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 512;

using Settings = Lv2Settings;

// The built bundle, at the tests' rate and longest block.
struct BuiltLv2 final : Lv2Plugin
{
    BuiltLv2() : Lv2Plugin(LUMIVEX_LV2_BUNDLE, kPluginUri, kSampleRate, kBlock) {}
};

// A few seconds of noise through the VST3 bundle through JUCE's hosting.
juce::AudioBuffer<float> renderVst3(const juce::AudioBuffer<float>& input, const Settings& settings)
{
    juce::String error;
    auto plugin = loadVst3(builtBundle(), kSampleRate, kBlock, error);
    EXPECT_NE(plugin, nullptr) << error;
    auto output = input;
    if (plugin == nullptr)
        return output;
    for (const auto& [id, value] : settings)
        if (auto* parameter = findParameter(*plugin, id))
            parameter->setValueNotifyingHost(parameter->getValueForText(juce::String(value)));
    plugin->prepareToPlay(kSampleRate, kBlock);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += kBlock)
    {
        juce::AudioBuffer<float> block(output.getArrayOfWritePointers(), 2, start,
                                       std::min(kBlock, output.getNumSamples() - start));
        plugin->processBlock(block, midi);
    }
    plugin->releaseResources();
    return output;
}

juce::AudioBuffer<float> renderLv2(const juce::AudioBuffer<float>& input, const Settings& settings)
{
    BuiltLv2 plugin;
    EXPECT_TRUE(plugin.ready()) << "the LV2 bundle did not load";
    auto output = input;
    if (!plugin.ready())
        return output;
    for (int start = 0; start < output.getNumSamples(); start += kBlock)
        plugin.run(output.getWritePointer(0, start), output.getWritePointer(1, start),
                   std::min(kBlock, output.getNumSamples() - start), start == 0 ? settings : Settings{});
    return output;
}

// Cycles per second of the gain the plug-in applies to DC: the mean spacing of
// the upward crossings of its middle, after a second of glide.
double measuredRate(Lv2Plugin& plugin, const Settings& settings, double seconds)
{
    const int length = static_cast<int>(kSampleRate * seconds);
    std::vector<float> left(static_cast<size_t>(length), 1.0f), right(left);
    for (int start = 0; start < length; start += kBlock)
        plugin.run(left.data() + start, right.data() + start, std::min(kBlock, length - start),
                   start == 0 ? settings : Settings{});
    std::vector<double> crossings;
    for (int i = static_cast<int>(kSampleRate); i < length; ++i)
        if (left[static_cast<size_t>(i - 1)] < 0.5f && left[static_cast<size_t>(i)] >= 0.5f)
            crossings.push_back(i / kSampleRate);
    if (crossings.size() < 2)
        return 0.0;
    return static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front());
}

// Every labelled choice a host offers for the note division, sent as the host
// sends a property, plays the division its label names; both labels of the
// switch do what they say.
TEST(Lv2, EveryLabelledChoicePlaysWhatItsLabelSays)
{
    constexpr float kBpm = 480.0f; // a whole cycle of even "4/1" within two seconds
    BuiltLv2 reader;
    ASSERT_TRUE(reader.ready());
    const auto divisions = reader.choicesOf(ParameterIDs::rateSync);
    ASSERT_EQ(divisions.size(), kNoteDivisions.size());
    for (const auto& [label, value] : divisions)
    {
        const auto division = std::find_if(kNoteDivisions.begin(), kNoteDivisions.end(),
                                           [&](const NoteDivision& d) { return label == d.label; });
        ASSERT_NE(division, kNoteDivisions.end()) << label;
        BuiltLv2 plugin;
        plugin.setTransport(kBpm);
        const double expected = kBpm / 60.0 / division->beats;
        const double rate =
            measuredRate(plugin, {{"sync", 1.0f}, {"rateSync", value}, {"shape", 2.0f}, {"depth", 1.0f}},
                         2.0 + 4.0 / expected);
        EXPECT_NEAR(rate, expected, expected * 0.01) << label << " sent as " << value;
    }

    const auto switches = reader.choicesOf(ParameterIDs::sync);
    ASSERT_EQ(switches.size(), 2u);
    for (const auto& [label, value] : switches)
    {
        BuiltLv2 plugin;
        plugin.setTransport(kBpm);
        // Free, 3 Hz; synced, a quarter note at 480 bpm: 8 Hz.
        const double rate = measuredRate(
            plugin, {{"sync", value}, {"rateHz", 3.0f}, {"rateSync", 4.0f}, {"shape", 2.0f}, {"depth", 1.0f}},
            4.0);
        EXPECT_NEAR(rate, label == "On" ? 8.0 : 3.0, 0.05) << label << " sent as " << value;
    }
}

// Noise through an LV2 instance: the settings go in with the first block.
std::vector<float> heard(Lv2Plugin& plugin, const Settings& settings = {})
{
    std::vector<float> left(48000), right(48000);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = unit(rng);
    for (int start = 0; start < 48000; start += kBlock)
        plugin.run(left.data() + start, right.data() + start, std::min(kBlock, 48000 - start),
                   start == 0 ? settings : Settings{});
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// Every factory preset reaches an LV2 host, and loading one sets all eight
// parameters as its settings say, whatever they held before: it sounds like
// an instance given those eight values. "Default" sets every one to its default.
TEST(Lv2, PresetsSetEveryParameterAsTheirSettingsSay)
{
    Settings elsewhere;
    for (const auto& row : kParameters)
        elsewhere.emplace_back(row.id, row.kind == ParameterKind::number ? row.start + row.step * 7.0f
                                                                         : row.end - row.defaultValue);

    std::vector<std::pair<std::string, Settings>> expected;
    Settings defaults;
    for (const auto& row : kParameters)
        defaults.emplace_back(row.id, row.defaultValue);
    expected.emplace_back("Default", defaults);
    for (const auto& file :
         juce::File(LUMIVEX_FACTORY_PRESETS).findChildFiles(juce::File::findFiles, false, "*.vstpreset"))
    {
        juce::String error;
        const auto preset = readVst3Preset(file, error);
        ASSERT_TRUE(preset.has_value()) << error;
        Settings values;
        for (const auto& row : kParameters)
            values.emplace_back(row.id, preset->values.at(row.id).getFloatValue());
        expected.emplace_back(file.getFileNameWithoutExtension().toStdString(), values);
    }

    BuiltLv2 lister;
    ASSERT_TRUE(lister.ready());
    auto listed = lister.presetLabels();
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> names;
    for (const auto& [name, values] : expected)
        names.push_back(name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(listed, names);

    for (const auto& [name, values] : expected)
    {
        BuiltLv2 loaded, given;
        loaded.setTransport(120.0f);
        given.setTransport(120.0f);
        heard(loaded, elsewhere);
        ASSERT_TRUE(loaded.loadPreset(name)) << name;
        heard(given, elsewhere);
        EXPECT_EQ(heard(loaded), heard(given, values)) << name;
    }
}

// The LV2 build sounds like the VST3 build: same engine, same settings, same
// samples within 1e-6.
TEST(Lv2, RendersAsTheVst3BundleDoes)
{
    juce::AudioBuffer<float> noise(2, static_cast<int>(kSampleRate * 1.5));
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample(c, i, unit(rng));

    const Settings cases[]{
        {{"sync", 0.0f}, {"rateHz", 5.0f}, {"depth", 0.9f}, {"shape", 0.0f}},
        {{"sync", 0.0f}, {"rateHz", 7.5f}, {"depth", 1.0f}, {"shape", 2.0f}, {"phase", 0.25f}},
        {{"sync", 0.0f},
         {"rateHz", 3.0f},
         {"depth", 0.6f},
         {"shape", 1.5f},
         {"symmetry", 0.4f},
         {"swing", 0.5f}},
    };
    for (const auto& settings : cases)
    {
        const auto vst3 = renderVst3(noise, settings), lv2 = renderLv2(noise, settings);
        float largest = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                largest = std::max(largest, std::abs(vst3.getSample(c, i) - lv2.getSample(c, i)));
        EXPECT_LE(largest, 1e-6f) << "shape " << settings[3].second;
        EXPECT_GT(std::abs(vst3.getSample(0, 30000) - noise.getSample(0, 30000)), 0.0f)
            << "the tremolo works";
    }
}
} // namespace
