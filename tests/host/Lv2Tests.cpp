#include "BuiltBundle.h"
#include "PluginHost.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>

namespace
{
constexpr const char* kPluginUri = LUMIVEX_LV2_URI;
constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 512;

using Settings = std::vector<std::pair<const char*, float>>;

class UridMap
{
public:
    LV2_URID map(const char* uri)
    {
        return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
    }
    LV2_URID_Map feature{this, [](LV2_URID_Map_Handle self, const char* uri)
                         { return static_cast<UridMap*>(self)->map(uri); }};

private:
    std::map<std::string, LV2_URID> ids;
};

// The built LV2 bundle in Debian's LV2 host library, as Ardour or Carla load
// it: the features it asks for, its ports, parameters sent as patch:Set.
class Lv2Plugin
{
public:
    Lv2Plugin() : world(lilv_world_new())
    {
        const auto bundle = "file://" + juce::File(LUMIVEX_LV2_BUNDLE).getFullPathName().toStdString() + "/";
        LilvNode* bundleNode = lilv_new_uri(world, bundle.c_str());
        lilv_world_load_bundle(world, bundleNode);
        lilv_node_free(bundleNode);
        LilvNode* uri = lilv_new_uri(world, kPluginUri);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        if (plugin == nullptr)
            return;

        const LV2_URID intType = urids.map(LV2_ATOM__Int);
        options = {{LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                    intType, &maxBlock},
                   {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t),
                    intType, &minBlock},
                   {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
        mapFeature = {LV2_URID__map, &urids.feature};
        optionsFeature = {LV2_OPTIONS__options, options.data()};
        boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        const LV2_Feature* features[]{&mapFeature, &optionsFeature, &boundedFeature, nullptr};
        instance = lilv_plugin_instantiate(plugin, kSampleRate, features);
        if (instance == nullptr)
            return;

        for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i)
            ports[lilv_node_as_string(
                lilv_port_get_symbol(plugin, lilv_plugin_get_port_by_index(plugin, i)))] = i;
        lilv_instance_connect_port(instance, ports.at("in"), input.data());
        lilv_instance_connect_port(instance, ports.at("out"), output.data());
        for (const auto& [symbol, value] : {std::pair<const char*, float*>{"enabled", &enabled},
                                            {"freeWheeling", &freeWheeling},
                                            {"latency", &latency}})
            lilv_instance_connect_port(instance, ports.at(symbol), value);
        lv2_atom_forge_init(&forge, &urids.feature);
        lilv_instance_activate(instance);
    }

    ~Lv2Plugin()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
        lilv_world_free(world);
    }

    bool ready() const { return instance != nullptr; }

    // One block; the settings go in with it as patch:Set messages.
    void run(float* left, float* right, int samples, const Settings& settings)
    {
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(input.data()), input.size() * 8);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        for (const auto& [id, value] : settings)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time(&forge, 0);
            lv2_atom_forge_object(&forge, &object, 0, urids.map(LV2_PATCH__Set));
            lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__property));
            lv2_atom_forge_urid(&forge, urids.map((std::string(kPluginUri) + ":" + id).c_str()));
            lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__value));
            lv2_atom_forge_float(&forge, value);
            lv2_atom_forge_pop(&forge, &object);
        }
        lv2_atom_forge_pop(&forge, &sequence);
        auto* out = reinterpret_cast<LV2_Atom_Sequence*>(output.data());
        out->atom.type = urids.map(LV2_ATOM__Sequence);
        out->atom.size = static_cast<uint32_t>(output.size() * 8 - sizeof(LV2_Atom));

        lilv_instance_connect_port(instance, ports.at("audio_in_1"), left);
        lilv_instance_connect_port(instance, ports.at("audio_in_2"), right);
        lilv_instance_connect_port(instance, ports.at("audio_out_1"), left);
        lilv_instance_connect_port(instance, ports.at("audio_out_2"), right);
        lilv_instance_run(instance, static_cast<uint32_t>(samples));
    }

private:
    LilvWorld* world;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    UridMap urids;
    int32_t maxBlock = kBlock, minBlock = 1;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{}, optionsFeature{}, boundedFeature{};
    std::map<std::string, uint32_t> ports;
    std::vector<uint64_t> input = std::vector<uint64_t>(4096), output = std::vector<uint64_t>(4096);
    LV2_Atom_Forge forge{};
    float enabled = 1.0f, freeWheeling = 0.0f, latency = 0.0f;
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
    Lv2Plugin plugin;
    EXPECT_TRUE(plugin.ready()) << "the LV2 bundle did not load";
    auto output = input;
    if (!plugin.ready())
        return output;
    for (int start = 0; start < output.getNumSamples(); start += kBlock)
        plugin.run(output.getWritePointer(0, start), output.getWritePointer(1, start),
                   std::min(kBlock, output.getNumSamples() - start), start == 0 ? settings : Settings{});
    return output;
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
