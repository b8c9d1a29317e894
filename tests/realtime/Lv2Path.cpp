/*
 * Drives the built LV2 plug-in through lilv as an AudioPath. The constructor loads the bundle,
 * finds the plug-in by URI and maps every URI it needs. prepare makes a fresh instance at each
 * sample rate and connects its ports to buffers this object owns. beforeBlock writes the block's
 * transport and parameter points as an atom sequence into the input buffer and resets the output
 * buffer; process connects the caller's audio and runs. The URID map hands out numbers from a
 * std::map, so within one object a URI always maps to the same number.
 */
#include "AudioPaths.h"
#include "ParameterTable.h"

#include <dlfcn.h>
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <array>
#include <map>

namespace
{
// The built LV2 bundle in Debian's LV2 host library, as Ardour or Carla run
// it: parameters as patch:Set events at their frames, the transport as a
// time:Position, Bypass on the lv2:enabled port. Every URI is mapped
// before the first block, as a host maps them outside its audio thread.
class Lv2Path final : public AudioPath
{
public:
    Lv2Path() : world(lilv_world_new())
    {
        // The bundle is loaded by its directory's file URI, which takes the trailing slash.
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, LUMIVEX_LV2_BUNDLE "/");
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
        LilvNode* uri = lilv_new_uri(world, LUMIVEX_LV2_URI);
        // Null when no loaded plug-in has the URI; whyNotReady reports it.
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        // Each parameter's property URI is the plug-in URI, a colon and the row's id;
        // properties[i] holds row i's URID for the patch:Set events.
        for (size_t i = 0; i < kParameters.size(); ++i)
            properties[i] = map(std::string(LUMIVEX_LV2_URI) + ":" + kParameters[i].id);
        // The forge takes its atom type URIDs through the same map, so the numbers it writes match
        // those mapped for the plug-in.
        lv2_atom_forge_init(&forge, &mapFeature);
    }

    ~Lv2Path() override
    {
        // The instance is freed before the world it came from, and the module's extra reference is
        // dropped last.
        release();
        lilv_world_free(world);
        if (module != nullptr)
            dlclose(module);
    }

    std::string whyNotReady() const override
    {
        return plugin == nullptr ? "the bundle holds no " LUMIVEX_LV2_URI : std::string();
    }

    // The framework's LV2 takes its sample rate at instantiation: a new rate is a new instance.
    void prepare(double sampleRate, int largestBlock) override
    {
        // Any old instance is deactivated and freed before the new one takes its place.
        release();
        // Held in a member because the options entry points at it.
        maxBlock = largestBlock;
        const LV2_URID intType = map(LV2_ATOM__Int);
        // Two buffer-size options and a zeroed closing entry; the array is a member, so its
        // storage outlives this call.
        options = {{{LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType,
                     &maxBlock},
                    {LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), intType,
                     &minBlock},
                    {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}}};
        // The URID map, the options and boundedBlockLength, which promises blocks within those
        // bounds; the list ends with nullptr.
        const LV2_Feature urid{LV2_URID__map, &mapFeature}, optionList{LV2_OPTIONS__options, options.data()},
            bounded{LV2_BUF_SIZE__boundedBlockLength, nullptr};
        const LV2_Feature* features[]{&urid, &optionList, &bounded, nullptr};
        instance = lilv_plugin_instantiate(plugin, sampleRate, features);
        if (instance == nullptr)
            return;
        // The module stays where it was loaded between instances, so that
        // what the trap saw in an earlier one is still named from it.
        if (module == nullptr)
            module = dlopen(LUMIVEX_LV2_BUNDLE "/libLumivex.so", RTLD_NOW | RTLD_NOLOAD);
        // Maps each port's symbol to its index so ports below are found by name; at() throws on a
        // missing symbol.
        for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i)
            ports[lilv_node_as_string(
                lilv_port_get_symbol(plugin, lilv_plugin_get_port_by_index(plugin, i)))] = i;
        // The atom buffers are vectors of uint64_t, so their data is 8-byte aligned, as LV2 atoms
        // need.
        lilv_instance_connect_port(instance, ports.at("in"), events.data());
        lilv_instance_connect_port(instance, ports.at("out"), replies.data());
        // Control ports are bound once to members, so beforeBlock switches Bypass just by writing
        // enabled: 0 bypasses, 1 runs.
        lilv_instance_connect_port(instance, ports.at("enabled"), &enabled);
        lilv_instance_connect_port(instance, ports.at("freeWheeling"), &freeWheeling);
        lilv_instance_connect_port(instance, ports.at("latency"), &latency);
        lilv_instance_activate(instance);
    }

    void beforeBlock(const BlockPlan& block) override
    {
        enabled = block.bypassed ? 0.0f : 1.0f;
        // The forge writes into events, whose capacity is 8 bytes per element, 65536 here.
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(events.data()), events.size() * 8);
        LV2_Atom_Forge_Frame sequence;
        // Time unit 0 leaves the sequence's event times in frames.
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        LV2_Atom_Forge_Frame position;
        // A time:Position at frame 0 carries the speed (1 playing, 0 stopped), the tempo, the
        // running frame count and the song position in beats.
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &position, 0, timePosition);
        lv2_atom_forge_key(&forge, timeSpeed);
        lv2_atom_forge_float(&forge, block.playing ? 1.0f : 0.0f);
        lv2_atom_forge_key(&forge, timeBpm);
        lv2_atom_forge_float(&forge, static_cast<float>(block.bpm));
        lv2_atom_forge_key(&forge, timeFrame);
        lv2_atom_forge_long(&forge, frame);
        lv2_atom_forge_key(&forge, timeBeat);
        lv2_atom_forge_double(&forge, block.beats);
        lv2_atom_forge_pop(&forge, &position);
        // frame counts samples over every block of this object, across prepare calls: blocks of
        // 512 then 256 give positions at frames 0, 512 and 768.
        frame += block.samples;
        for (const auto& point : block.points)
        {
            const auto& row = kParameters[static_cast<size_t>(point.parameter)];
            LV2_Atom_Forge_Frame object;
            // Each point becomes a patch:Set at its offset, naming the parameter's property and
            // its plain value start + normalised × (end − start), sent unrounded.
            lv2_atom_forge_frame_time(&forge, point.offset);
            lv2_atom_forge_object(&forge, &object, 0, patchSet);
            lv2_atom_forge_key(&forge, patchProperty);
            lv2_atom_forge_urid(&forge, properties[static_cast<size_t>(point.parameter)]);
            lv2_atom_forge_key(&forge, patchValue);
            lv2_atom_forge_float(&forge, row.start + point.normalised * (row.end - row.start));
            lv2_atom_forge_pop(&forge, &object);
        }
        // Closing the sequence writes its final size into the buffer's header.
        lv2_atom_forge_pop(&forge, &sequence);
        // The output header is reset every block to type Sequence, with its size set to the
        // buffer's capacity less the header: the room the plug-in may write into.
        auto* out = reinterpret_cast<LV2_Atom_Sequence*>(replies.data());
        out->atom.type = sequenceType;
        out->atom.size = static_cast<uint32_t>(replies.size() * 8 - sizeof(LV2_Atom));
    }

    void process(const BlockPlan& block, float** in, float** out) override
    {
        // Audio ports are connected to the caller's channels before each run, so whatever arrays a
        // block comes with are the ones used.
        lilv_instance_connect_port(instance, ports.at("audio_in_1"), in[0]);
        lilv_instance_connect_port(instance, ports.at("audio_in_2"), in[1]);
        lilv_instance_connect_port(instance, ports.at("audio_out_1"), out[0]);
        lilv_instance_connect_port(instance, ports.at("audio_out_2"), out[1]);
        lilv_instance_run(instance, static_cast<uint32_t>(block.samples));
    }

private:
    // emplace inserts only a URI not yet seen, numbering from 1: the first URI gets 1, the next
    // new one 2, and a repeated URI gets its first number back.
    LV2_URID map(const std::string& uri)
    {
        return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
    }

    void release()
    {
        // Does nothing without an instance, so prepare and the destructor may call it either way;
        // deactivation comes before freeing.
        if (instance == nullptr)
            return;
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
        instance = nullptr;
    }

    LilvWorld* world;
    void* module = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    // Declared before mapFeature and the URIDs below, whose initialisers call map and so need it
    // built first.
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map mapFeature{this, [](LV2_URID_Map_Handle self, const char* uri)
                            { return static_cast<Lv2Path*>(self)->map(uri); }};
    // Mapped as the object is built, before any block.
    LV2_URID timePosition = map(LV2_TIME__Position), timeSpeed = map(LV2_TIME__speed),
             timeBpm = map(LV2_TIME__beatsPerMinute), timeFrame = map(LV2_TIME__frame),
             timeBeat = map(LV2_TIME__beat), patchSet = map(LV2_PATCH__Set),
             patchProperty = map(LV2_PATCH__property), patchValue = map(LV2_PATCH__value),
             sequenceType = map(LV2_ATOM__Sequence);
    std::array<LV2_URID, kParameters.size()> properties{};
    // prepare overwrites maxBlock; the options point at both.
    int32_t maxBlock = 512, minBlock = 1;
    std::array<LV2_Options_Option, 3> options{};
    std::map<std::string, uint32_t> ports;
    // 8192 eight-byte words each: the input sequence, and the room handed to the plug-in for its
    // replies.
    std::vector<uint64_t> events = std::vector<uint64_t>(8192), replies = std::vector<uint64_t>(8192);
    LV2_Atom_Forge forge{};
    float enabled = 1.0f, freeWheeling = 0.0f, latency = 0.0f;
    // Running sample count for time:frame, advanced by beforeBlock.
    int64_t frame = 0;
};
} // namespace

std::unique_ptr<AudioPath> openLv2()
{
    return std::make_unique<Lv2Path>();
}
