/*
 * Drives one LV2 plug-in through lilv for tests. The constructor loads the bundle, instantiates
 * the plug-in with a URID map, options and the bounded-block feature, connects its atom and
 * control ports to members, and activates it. Each run writes a fresh atom sequence into the input
 * buffer, resets the output sequence's capacity, and runs a block in place on two channel buffers.
 * Preset and scale-point lookups read the lilv world loaded from the bundle, and the destructor
 * frees the instance before the world.
 */
#include "Lv2Host.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/time/time.h>

#include <cstdlib>

LV2_URID Lv2UridMap::map(const char* uri)
{
    // The new number is taken before insertion, so new URIs get 1, 2, 3 in order and never 0; a
    // URI already mapped keeps its number, since emplace leaves the existing entry.
    return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
}

Lv2Plugin::Lv2Plugin(const std::string& bundlePath, std::string pluginUri, double sampleRate,
                     int maxBlockLength)
    : uri(std::move(pluginUri)), world(lilv_world_new()), maxBlock(maxBlockLength)
{
    // Falls back to the path as given when realpath fails; the trailing slash marks the URI as a
    // directory.
    char* canonical = realpath(bundlePath.c_str(), nullptr);
    const auto bundle = "file://" + std::string(canonical != nullptr ? canonical : bundlePath.c_str()) + "/";
    std::free(canonical);
    LilvNode* bundleNode = lilv_new_uri(world, bundle.c_str());
    lilv_world_load_bundle(world, bundleNode);
    lilv_node_free(bundleNode);
    LilvNode* uriNode = lilv_new_uri(world, uri.c_str());
    plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uriNode);
    lilv_node_free(uriNode);
    // Returns before instantiating when the bundle holds no plug-in with this URI, and likewise
    // after a failed instantiation, leaving the destructor nothing to deactivate.
    if (plugin == nullptr)
        return;

    const LV2_URID intType = urids.map(LV2_ATOM__Int);
    // The options point at the maxBlock and minBlock members, so those must outlive the instance.
    // The all-zero entry ends the list.
    options = {{LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType,
                &maxBlock},
               {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), intType,
                &minBlock},
               {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    mapFeature = {LV2_URID__map, &urids.feature};
    optionsFeature = {LV2_OPTIONS__options, options.data()};
    boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* features[]{&mapFeature, &optionsFeature, &boundedFeature, nullptr};
    instance = lilv_plugin_instantiate(plugin, sampleRate, features);
    if (instance == nullptr)
        return;

    // Maps every port symbol to its index; ports.at then throws if the plug-in lacks a symbol used
    // below.
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i)
        ports[lilv_node_as_string(lilv_port_get_symbol(plugin, lilv_plugin_get_port_by_index(plugin, i)))] =
            i;
    lilv_instance_connect_port(instance, ports.at("in"), input.data());
    lilv_instance_connect_port(instance, ports.at("out"), output.data());
    for (const auto& [symbol, value] : {std::pair<const char*, float*>{"enabled", &enabled},
                                        {"freeWheeling", &freeWheeling},
                                        {"latency", &latency}})
        lilv_instance_connect_port(instance, ports.at(symbol), value);
    lv2_atom_forge_init(&forge, &urids.feature);
    // Activation comes last, after every port the plug-in reads is connected.
    lilv_instance_activate(instance);
}

Lv2Plugin::~Lv2Plugin()
{
    if (instance != nullptr)
    {
        // Deactivates before freeing, the reverse of the constructor, and frees the world last
        // because the plug-in description belongs to it.
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
    lilv_world_free(world);
}

std::vector<std::pair<std::string, float>> Lv2Plugin::choicesOf(const char* id) const
{
    std::vector<std::pair<std::string, float>> choices;
    LilvNode* parameter = lilv_new_uri(world, parameterUri(id).c_str());
    LilvNode* scalePoint = lilv_new_uri(world, LILV_NS_LV2 "scalePoint");
    LilvNode* label = lilv_new_uri(world, LILV_NS_RDFS "label");
    LilvNode* value = lilv_new_uri(world, LILV_NS_RDF "value");
    LilvNodes* points = lilv_world_find_nodes(world, parameter, scalePoint, nullptr);
    LILV_FOREACH(nodes, i, points)
    {
        const LilvNode* point = lilv_nodes_get(points, i);
        LilvNode* text = lilv_world_get(world, point, label, nullptr);
        LilvNode* number = lilv_world_get(world, point, value, nullptr);
        // A scale point missing either its label or its value is skipped.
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

bool Lv2Plugin::loadPreset(const std::string& wanted)
{
    LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
    LilvNode* label = lilv_new_uri(world, LILV_NS_RDFS "label");
    LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
    bool loaded = false;
    LILV_FOREACH(nodes, i, presets)
    {
        const LilvNode* preset = lilv_nodes_get(presets, i);
        // Each preset's resource is loaded before its label can be read. Every preset whose label
        // matches is restored in turn, so with duplicate labels the last one wins, and the result
        // is true if any was restored.
        lilv_world_load_resource(world, preset);
        LilvNode* name = lilv_world_get(world, preset, label, nullptr);
        if (name != nullptr && wanted == lilv_node_as_string(name))
            if (LilvState* state = lilv_state_new_from_world(world, &urids.feature, preset))
            {
                const LV2_Feature* features[]{&mapFeature, nullptr};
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

std::vector<std::string> Lv2Plugin::presetLabels()
{
    std::vector<std::string> labels;
    LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
    LilvNode* label = lilv_new_uri(world, LILV_NS_RDFS "label");
    LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
    LILV_FOREACH(nodes, i, presets)
    {
        lilv_world_load_resource(world, lilv_nodes_get(presets, i));
        // Presets without a label are left out of the list.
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

void Lv2Plugin::run(float* left, float* right, int samples, const Lv2Settings& settings)
{
    // The forge writes into the input buffer, taking its byte size as eight per element, and each
    // call starts the sequence over.
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(input.data()), input.size() * 8);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    // A positive bpm adds a transport position at time zero, playing at speed 1 from the running
    // frame count.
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
        lv2_atom_forge_long(&forge, frame);
        lv2_atom_forge_pop(&forge, &position);
    }
    // The frame count advances by each block's length whether or not a position was sent. For
    // example, two runs of 512 samples put the second position at frame 512.
    frame += samples;
    // Each setting becomes a patch:Set of its parameter URI to a float, all stamped at time zero.
    for (const auto& [id, value] : settings)
    {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &object, 0, urids.map(LV2_PATCH__Set));
        lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, urids.map(parameterUri(id).c_str()));
        lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__value));
        lv2_atom_forge_float(&forge, value);
        lv2_atom_forge_pop(&forge, &object);
    }
    lv2_atom_forge_pop(&forge, &sequence);
    auto* out = reinterpret_cast<LV2_Atom_Sequence*>(output.data());
    out->atom.type = urids.map(LV2_ATOM__Sequence);
    // The output sequence's size is set to the whole buffer minus the atom header, which tells the
    // plug-in how much room it has; this is reset each run.
    out->atom.size = static_cast<uint32_t>(output.size() * 8 - sizeof(LV2_Atom));

    // Each channel buffer serves as both input and output, so the plug-in processes in place and
    // the caller reads the result from left and right.
    lilv_instance_connect_port(instance, ports.at("audio_in_1"), left);
    lilv_instance_connect_port(instance, ports.at("audio_in_2"), right);
    lilv_instance_connect_port(instance, ports.at("audio_out_1"), left);
    lilv_instance_connect_port(instance, ports.at("audio_out_2"), right);
    lilv_instance_run(instance, static_cast<uint32_t>(samples));
}
