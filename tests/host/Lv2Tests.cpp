/*
 * Checks that the LV2 build of the plug-in behaves as an LV2 host would find it, by loading the
 * built bundle through lilv and driving it one block at a time. Lv2Plugin instantiates the plug-in
 * with the URID map, options and bounded-block features and connects its atom and control ports.
 * Each call to run forges an atom sequence holding an optional time:Position and one patch:Set per
 * setting, then processes the two audio buffers in place. The tests read scale points and preset
 * labels from the bundle's metadata and measure the modulation rate on DC. They also compare a
 * loaded preset against the same values sent directly, and compare LV2 output with VST3 output
 * rendered through JUCE hosting. Each Lv2Plugin owns its own lilv world and instance, so a fresh
 * object starts from freshly instantiated state.
 */
#include "BuiltBundle.h"
#include "ParameterTable.h"
#include "PluginHost.h"
#include "PresetFile.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>

namespace
{
// Also the prefix of every parameter URI: choicesOf and run build a property as this URI, a colon,
// then the parameter id.
constexpr const char* kPluginUri = LUMIVEX_LV2_URI;
constexpr double kSampleRate = 48000.0;
// The renderers cut buffers into blocks of at most this many samples, which matches the
// maxBlockLength option given at instantiation.
constexpr int kBlock = 512;

using Settings = std::vector<std::pair<const char*, float>>;

// Hands out URIDs from 1 upward in first-seen order, so 0, which LV2 reserves as no URID, is never
// produced.
class UridMap
{
public:
    LV2_URID map(const char* uri)
    {
        // emplace does not overwrite an existing key. The first URI gets 1 and the second gets 2;
        // mapping the first again finds its entry and returns 1, and the size+1 candidate is
        // discarded.
        return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
    }
    // The handle is this, so the callback can reach the map; the object must stay at one address
    // while the plug-in holds this feature.
    LV2_URID_Map feature{this, [](LV2_URID_Map_Handle self, const char* uri)
                         { return static_cast<UridMap*>(self)->map(uri); }};

private:
    // Keys are std::string copies, so callers may pass temporaries such as the concatenated
    // property URIs built in run.
    std::map<std::string, LV2_URID> ids;
};

// The built LV2 bundle in Debian's LV2 host library, as Ardour or Carla load
// it: the features it asks for, its ports, parameters sent as patch:Set.
class Lv2Plugin
{
public:
    // On any failure the constructor returns early with instance still null, so ready() reports
    // false and the destructor skips deactivation.
    Lv2Plugin() : world(lilv_world_new())
    {
        // lilv takes a bundle as a file URI of its directory, and the trailing slash marks it as a
        // directory.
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
        // The array ends with an all-zero entry that marks its end. The value pointers refer to
        // the members maxBlock and minBlock, which live as long as this object.
        options = {{LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                    intType, &maxBlock},
                   {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t),
                    intType, &minBlock},
                   {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
        mapFeature = {LV2_URID__map, &urids.feature};
        optionsFeature = {LV2_OPTIONS__options, options.data()};
        boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        // The feature structs are members rather than locals, so they outlive this call; the array
        // itself is null-terminated.
        const LV2_Feature* features[]{&mapFeature, &optionsFeature, &boundedFeature, nullptr};
        instance = lilv_plugin_instantiate(plugin, kSampleRate, features);
        if (instance == nullptr)
            return;

        // Maps each port symbol to its index so ports can be connected by name; ports.at throws if
        // the bundle has no port with a given symbol.
        for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i)
            ports[lilv_node_as_string(
                lilv_port_get_symbol(plugin, lilv_plugin_get_port_by_index(plugin, i)))] = i;
        // The atom ports are bound to the input and output vectors once; run rewrites their
        // contents each block, and the vectors are not resized, so the pointers stay valid.
        lilv_instance_connect_port(instance, ports.at("in"), input.data());
        lilv_instance_connect_port(instance, ports.at("out"), output.data());
        // The control ports point at members: enabled is 1, freeWheeling is 0, and latency
        // receives whatever the plug-in writes.
        for (const auto& [symbol, value] : {std::pair<const char*, float*>{"enabled", &enabled},
                                            {"freeWheeling", &freeWheeling},
                                            {"latency", &latency}})
            lilv_instance_connect_port(instance, ports.at(symbol), value);
        // The forge uses the same map as the plug-in, so URIDs in forged messages agree with the
        // ones the plug-in mapped.
        lv2_atom_forge_init(&forge, &urids.feature);
        // Activation comes after the atom and control ports are connected; run connects the audio
        // ports before each block.
        lilv_instance_activate(instance);
    }

    // Deactivation comes before the instance is freed, and the world goes last because the plug-in
    // description belongs to it.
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

    // A parameter's labelled choices as a host reads them: each label and its value.
    std::vector<std::pair<std::string, float>> choicesOf(const char* id) const
    {
        std::vector<std::pair<std::string, float>> choices;
        // For the id "rateSync" the subject is kPluginUri followed by ":rateSync".
        LilvNode* parameter = lilv_new_uri(world, (std::string(kPluginUri) + ":" + id).c_str());
        LilvNode* scalePoint = lilv_new_uri(world, LILV_NS_LV2 "scalePoint");
        LilvNode* label = lilv_new_uri(world, LILV_NS_RDFS "label");
        LilvNode* value = lilv_new_uri(world, LILV_NS_RDF "value");
        LilvNodes* points = lilv_world_find_nodes(world, parameter, scalePoint, nullptr);
        LILV_FOREACH(nodes, i, points)
        {
            const LilvNode* point = lilv_nodes_get(points, i);
            LilvNode* text = lilv_world_get(world, point, label, nullptr);
            LilvNode* number = lilv_world_get(world, point, value, nullptr);
            // Scale points that lack a label or a value are left out of the result.
            if (text != nullptr && number != nullptr)
                choices.emplace_back(lilv_node_as_string(text), lilv_node_as_float(number));
            lilv_node_free(text);
            lilv_node_free(number);
        }
        lilv_nodes_free(points);
        for (auto* node : {parameter, scalePoint, label, value})
            lilv_node_free(node);
        return choices;
    }

    // Loads a preset of the bundle by its label, as a host's preset menu does.
    bool loadPreset(const std::string& wanted)
    {
        LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
        LilvNode* label = lilv_new_uri(world, LILV_NS_RDFS "label");
        // Every preset the bundle relates to this plug-in; each is matched by its rdfs:label
        // below.
        LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
        bool loaded = false;
        LILV_FOREACH(nodes, i, presets)
        {
            const LilvNode* preset = lilv_nodes_get(presets, i);
            // Loads the preset's own description so its label and values can be queried from the
            // world.
            lilv_world_load_resource(world, preset);
            LilvNode* name = lilv_world_get(world, preset, label, nullptr);
            // Every preset with the wanted label is restored in turn, and the result is true if at
            // least one state was built.
            if (name != nullptr && wanted == lilv_node_as_string(name))
                if (LilvState* state = lilv_state_new_from_world(world, &urids.feature, preset))
                {
                    const LV2_Feature* features[]{&mapFeature, nullptr};
                    // Restores into the live instance, passing only the URID map feature.
                    lilv_state_restore(state, instance, nullptr, nullptr, 0, features);
                    lilv_state_free(state);
                    loaded = true;
                }
            lilv_node_free(name);
        }
        lilv_nodes_free(presets);
        lilv_node_free(label);
        lilv_node_free(presetClass);
        return loaded;
    }

    // Every preset's label, as a host lists them.
    std::vector<std::string> presetLabels()
    {
        // Presets without a label are skipped, so the list can be shorter than the number of
        // presets.
        std::vector<std::string> labels;
        LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
        LilvNode* label = lilv_new_uri(world, LILV_NS_RDFS "label");
        LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
        LILV_FOREACH(nodes, i, presets)
        {
            lilv_world_load_resource(world, lilv_nodes_get(presets, i));
            if (LilvNode* name = lilv_world_get(world, lilv_nodes_get(presets, i), label, nullptr))
            {
                labels.emplace_back(lilv_node_as_string(name));
                lilv_node_free(name);
            }
        }
        lilv_nodes_free(presets);
        lilv_node_free(label);
        lilv_node_free(presetClass);
        return labels;
    }

    // What the host's transport says with every block: rolling at this tempo.
    void setTransport(float beatsPerMinute) { bpm = beatsPerMinute; }

    // One block; the settings go in with it as patch:Set messages.
    void run(float* left, float* right, int samples, const Settings& settings)
    {
        // The forge writes into the input port's buffer: 4096 64-bit words, or 32768 bytes.
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(input.data()), input.size() * 8);
        LV2_Atom_Forge_Frame sequence;
        // Every event below is stamped at frame 0 of the block.
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        if (bpm > 0.0f)
        {
            LV2_Atom_Forge_Frame position;
            lv2_atom_forge_frame_time(&forge, 0);
            lv2_atom_forge_object(&forge, &position, 0, urids.map(LV2_TIME__Position));
            lv2_atom_forge_key(&forge, urids.map(LV2_TIME__speed));
            lv2_atom_forge_float(&forge, 1.0f);
            lv2_atom_forge_key(&forge, urids.map(LV2_TIME__beatsPerMinute));
            lv2_atom_forge_float(&forge, bpm);
            lv2_atom_forge_key(&forge, urids.map(LV2_TIME__frame));
            // frame holds the sample count before this block: blocks of 512 report 0, then 512,
            // then 1024.
            lv2_atom_forge_long(&forge, frame);
            lv2_atom_forge_pop(&forge, &position);
        }
        frame += samples;
        for (const auto& [id, value] : settings)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time(&forge, 0);
            lv2_atom_forge_object(&forge, &object, 0, urids.map(LV2_PATCH__Set));
            lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__property));
            // The property is the plug-in URI plus the id, and the value is always a float,
            // including switch and choice values.
            lv2_atom_forge_urid(&forge, urids.map((std::string(kPluginUri) + ":" + id).c_str()));
            lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__value));
            lv2_atom_forge_float(&forge, value);
            lv2_atom_forge_pop(&forge, &object);
        }
        lv2_atom_forge_pop(&forge, &sequence);
        // The output sequence header tells the plug-in how much room it may fill: 32768 bytes
        // minus the 8-byte atom header, so 32760.
        auto* out = reinterpret_cast<LV2_Atom_Sequence*>(output.data());
        out->atom.type = urids.map(LV2_ATOM__Sequence);
        out->atom.size = static_cast<uint32_t>(output.size() * 8 - sizeof(LV2_Atom));

        // Inputs and outputs share buffers, so the block is processed in place. The ports are
        // reconnected each call because callers pass a different position in their buffers each
        // time.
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
    // The options array points at these two values.
    int32_t maxBlock = kBlock, minBlock = 1;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{}, optionsFeature{}, boundedFeature{};
    std::map<std::string, uint32_t> ports;
    // 64-bit words give the 8-byte alignment that LV2 atoms need.
    std::vector<uint64_t> input = std::vector<uint64_t>(4096), output = std::vector<uint64_t>(4096);
    LV2_Atom_Forge forge{};
    float enabled = 1.0f, freeWheeling = 0.0f, latency = 0.0f;
    float bpm = 0.0f;
    // Running sample position reported in time:Position and advanced by run.
    int64_t frame = 0;
};

// A few seconds of noise through the VST3 bundle through JUCE's hosting.
juce::AudioBuffer<float> renderVst3(const juce::AudioBuffer<float>& input, const Settings& settings)
{
    // A load failure is recorded as a failed expectation, and the input comes back unchanged.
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
    // Each block is a view into output's memory, so processing writes straight into output. With
    // 72000 samples this makes 140 blocks of 512 and a last one of 320.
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
    // A fresh instance per render. As in renderVst3, the settings apply from the start, because
    // they travel with the first block only.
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

// Cycles per second of the gain the plug-in applies to DC: the mean spacing of
// the upward crossings of its middle, after a second of glide.
double measuredRate(Lv2Plugin& plugin, const Settings& settings, double seconds)
{
    // The input is DC of 1, so the output traces the gain itself, and 0.5 is its midpoint.
    const int length = static_cast<int>(kSampleRate * seconds);
    std::vector<float> left(static_cast<size_t>(length), 1.0f), right(left);
    for (int start = 0; start < length; start += kBlock)
        plugin.run(left.data() + start, right.data() + start, std::min(kBlock, length - start),
                   start == 0 ? settings : Settings{});
    std::vector<double> crossings;
    // Crossings in the first second are ignored while the settings glide.
    for (int i = static_cast<int>(kSampleRate); i < length; ++i)
        if (left[static_cast<size_t>(i - 1)] < 0.5f && left[static_cast<size_t>(i)] >= 0.5f)
            crossings.push_back(i / kSampleRate);
    if (crossings.size() < 2)
        return 0.0;
    // The mean spacing of n crossings is the span divided by n-1. For example, crossings at 1.0,
    // 1.125 and 1.25 s give 2 / 0.25 = 8 Hz.
    return static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front());
}

// Every labelled choice a host offers for the note division, sent as the host
// sends a property, plays the division its label names; both labels of the
// switch do what they say.
TEST(Lv2, EveryLabelledChoicePlaysWhatItsLabelSays)
{
    // 480 bpm is 8 beats per second, so a division of d beats is expected to cycle at 8/d Hz.
    constexpr float kBpm = 480.0f; // a whole cycle of even "4/1" within two seconds
    Lv2Plugin reader;
    ASSERT_TRUE(reader.ready());
    // reader only reads metadata; each choice is measured on a fresh instance so no earlier
    // setting carries over.
    const auto divisions = reader.choicesOf(ParameterIDs::rateSync);
    ASSERT_EQ(divisions.size(), kNoteDivisions.size());
    for (const auto& [label, value] : divisions)
    {
        const auto division = std::find_if(kNoteDivisions.begin(), kNoteDivisions.end(),
                                           [&](const NoteDivision& d) { return label == d.label; });
        ASSERT_NE(division, kNoteDivisions.end()) << label;
        Lv2Plugin plugin;
        plugin.setTransport(kBpm);
        const double expected = kBpm / 60.0 / division->beats;
        const double rate =
            measuredRate(plugin, {{"sync", 1.0f}, {"rateSync", value}, {"shape", 2.0f}, {"depth", 1.0f}},
                         2.0 + 4.0 / expected);
        EXPECT_NEAR(rate, expected, expected * 0.01) << label << " sent as " << value;
    }

    // The sync parameter must offer exactly two labelled values; "On" must give the synced rate,
    // and the other label the free rate.
    const auto switches = reader.choicesOf(ParameterIDs::sync);
    ASSERT_EQ(switches.size(), 2u);
    for (const auto& [label, value] : switches)
    {
        Lv2Plugin plugin;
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
    // One second of noise from a fixed seed, so every call feeds identical input.
    std::vector<float> left(48000), right(48000);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = unit(rng);
    // 48000 samples make 93 blocks of 512 and a final block of 384.
    for (int start = 0; start < 48000; start += kBlock)
        plugin.run(left.data() + start, right.data() + start, std::min(kBlock, 48000 - start),
                   start == 0 ? settings : Settings{});
    // Returns left followed by right, 96000 samples in all.
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// Every factory preset reaches an LV2 host, and loading one sets all eight
// parameters as its settings say, whatever they held before: it sounds like
// an instance given those eight values. "Default" sets every one to its default.
TEST(Lv2, PresetsSetEveryParameterAsTheirSettingsSay)
{
    // Numbers are moved seven steps above their start and choices to end minus default, so that a
    // preset load has values to overwrite.
    Settings elsewhere;
    for (const auto& row : kParameters)
        elsewhere.emplace_back(row.id, row.kind == ParameterKind::number ? row.start + row.step * 7.0f
                                                                         : row.end - row.defaultValue);

    std::vector<std::pair<std::string, Settings>> expected;
    Settings defaults;
    for (const auto& row : kParameters)
        defaults.emplace_back(row.id, row.defaultValue);
    // "Default" is expected alongside one preset per factory .vstpreset file, named by its file
    // name without the extension.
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

    Lv2Plugin lister;
    ASSERT_TRUE(lister.ready());
    auto listed = lister.presetLabels();
    // Both lists are sorted, so only the sets of labels are compared, not their order.
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> names;
    for (const auto& [name, values] : expected)
        names.push_back(name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(listed, names);

    for (const auto& [name, values] : expected)
    {
        // Both instances get the same tempo and the same priming run, so their transport frames
        // and internal states stay in step, and exact equality can be expected.
        Lv2Plugin loaded, given;
        loaded.setTransport(120.0f);
        given.setTransport(120.0f);
        // Priming with the other values first checks that the preset overwrites every parameter.
        heard(loaded, elsewhere);
        ASSERT_TRUE(loaded.loadPreset(name)) << name;
        heard(given, elsewhere);
        // The compared run sends values with its first block on one side and nothing on the other,
        // and the samples must match exactly.
        EXPECT_EQ(heard(loaded), heard(given, values)) << name;
    }
}

// The LV2 build sounds like the VST3 build: same engine, same settings, same
// samples within 1e-6.
TEST(Lv2, RendersAsTheVst3BundleDoes)
{
    // 1.5 seconds of stereo noise, 72000 samples per channel, from a fixed seed.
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
        // Index 3 is shape in each of the three cases.
        EXPECT_LE(largest, 1e-6f) << "shape " << settings[3].second;
        // Without this check, two renders that both returned their input unchanged would still
        // pass the comparison above.
        EXPECT_GT(std::abs(vst3.getSample(0, 30000) - noise.getSample(0, 30000)), 0.0f)
            << "the tremolo works";
    }
}
} // namespace
