/*
 * Loads two installed tremolos from other projects as benchmark peers, each behind PeerTremolo and
 * each processing a stereo block in place. TAP Tremolo comes through LADSPA by opening its shared
 * library and running one mono instance per channel. Calf Pulsator comes through lilv, with a URID
 * map as its only feature, from a world loaded once and kept for the program's life. Both are set
 * to 4 Hz and 80 % depth and write to scratch buffers that are then copied back over the input.
 * Without the matching header at build time, each loader only returns null with a reason.
 */
#include "Peers.h"

#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <vector>

#if LUMIVEX_BENCH_LADSPA
#include <ladspa.h>
#endif
#if LUMIVEX_BENCH_LILV
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>
#endif

#if LUMIVEX_BENCH_LADSPA
namespace
{
// TAP Tremolo is mono: one instance per channel, as a host runs it on a stereo track.
class TapTremolo final : public PeerTremolo
{
public:
    // Control ports are connected once here, to values kept in `controls`; audio ports wait for
    // process, since their buffers change with every call.
    TapTremolo(const LADSPA_Descriptor* d, double sampleRate, int maxBlock)
        : descriptor(d), scratch(static_cast<size_t>(maxBlock))
    {
        for (auto& handle : handles)
        {
            handle = descriptor->instantiate(descriptor, static_cast<unsigned long>(sampleRate));
            for (unsigned long port = 0; port < descriptor->PortCount; ++port)
            {
                const auto kind = descriptor->PortDescriptors[port];
                if (LADSPA_IS_PORT_CONTROL(kind))
                    descriptor->connect_port(handle, port, controlFor(descriptor->PortNames[port]));
            }
            if (descriptor->activate != nullptr)
                descriptor->activate(handle);
        }
    }

    ~TapTremolo() override
    {
        for (auto handle : handles)
        {
            if (descriptor->deactivate != nullptr)
                descriptor->deactivate(handle);
            descriptor->cleanup(handle);
        }
    }

    void process(float* left, float* right, int numSamples) override
    {
        float* channels[2]{left, right};
        // Each channel's instance gets the caller's channel as input and the shared scratch as
        // output, and the result is copied back before the next channel reuses the scratch.
        for (int c = 0; c < 2; ++c)
        {
            for (unsigned long port = 0; port < descriptor->PortCount; ++port)
            {
                const auto kind = descriptor->PortDescriptors[port];
                if (LADSPA_IS_PORT_AUDIO(kind))
                    descriptor->connect_port(handles[c], port,
                                             LADSPA_IS_PORT_INPUT(kind) ? channels[c] : scratch.data());
            }
            descriptor->run(handles[c], static_cast<unsigned long>(numSamples));
            std::memcpy(channels[c], scratch.data(), static_cast<size_t>(numSamples) * sizeof(float));
        }
    }

private:
    // std::map keeps each value at a fixed address while other names are added, which the
    // connected ports rely on. Both instances ask for the same names, so they share one value per
    // name.
    LADSPA_Data* controlFor(const char* name)
    {
        // 4 Hz, 80 % depth, unity gain: the same work Lumivex does by default.
        auto& value = controls[name];
        value = std::strstr(name, "Frequency") ? 4.0f : std::strstr(name, "Depth") ? 80.0f : 0.0f;
        return &value;
    }

    const LADSPA_Descriptor* descriptor;
    LADSPA_Handle handles[2]{};
    std::map<std::string, LADSPA_Data> controls;
    std::vector<float> scratch;
};
} // namespace

std::unique_ptr<PeerTremolo> loadTapTremolo(double sampleRate, int maxBlock, std::string& whyNot)
{
    void* library = dlopen("/usr/lib/ladspa/tap_tremolo.so", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        whyNot = "tap-plugins is not installed";
        return nullptr;
    }
    auto descriptorFn = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(library, "ladspa_descriptor"));
    // Asks for descriptors at index 0, 1, 2 and so on until the library returns null, and takes
    // the first one labelled tap_tremolo.
    for (unsigned long i = 0; descriptorFn != nullptr; ++i)
    {
        const auto* d = descriptorFn(i);
        if (d == nullptr)
            break;
        if (std::strcmp(d->Label, "tap_tremolo") == 0)
            return std::make_unique<TapTremolo>(d, sampleRate, maxBlock);
    }
    whyNot = "no tap_tremolo in tap_tremolo.so";
    return nullptr;
}
#else
std::unique_ptr<PeerTremolo> loadTapTremolo(double, int, std::string& whyNot)
{
    whyNot = "built without ladspa.h (ladspa-sdk)";
    return nullptr;
}
#endif

#if LUMIVEX_BENCH_LILV
namespace
{
class UridMap
{
public:
    // Its handle is this object's address, so the map must stay where it was built.
    LV2_URID_Map feature{this, &UridMap::map};

private:
    // Hands out ids from 1 in the order URIs are first asked for; emplace leaves an existing entry
    // alone, so asking again returns the same id (first URI 1, second 2, first again 1).
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UridMap*>(handle)->ids;
        return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
    }
    std::map<std::string, LV2_URID> ids;
};

// Calf Pulsator, a stereo LV2 tremolo, run through lilv as Linux hosts run it.
class CalfPulsator final : public PeerTremolo
{
public:
    CalfPulsator(LilvWorld* w, const LilvPlugin* plugin, double sampleRate, int maxBlock)
        : world(w), scratch(2, std::vector<float>(static_cast<size_t>(maxBlock)))
    {
        // lilv expects a null-terminated feature list; the map is the only feature offered.
        mapFeature = {LV2_URID__map, &urids.feature};
        const LV2_Feature* features[]{&mapFeature, nullptr};
        instance = lilv_plugin_instantiate(plugin, sampleRate, features);
        // A failed instantiation leaves instance null, which ready reports.
        if (instance == nullptr)
            return;

        const auto ports = lilv_plugin_get_num_ports(plugin);
        // Sized before any port is connected and never resized afterwards, so the addresses given
        // to the plug-in stay valid.
        controls.resize(ports);
        std::vector<float> defaults(ports);
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
        LilvNode* audio = lilv_new_uri(world, LILV_URI_AUDIO_PORT);
        LilvNode* control = lilv_new_uri(world, LILV_URI_CONTROL_PORT);
        LilvNode* input = lilv_new_uri(world, LILV_URI_INPUT_PORT);
        LilvNode* atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
        for (uint32_t i = 0; i < ports; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index(plugin, i);
            const bool isInput = lilv_port_is_a(plugin, port, input);
            const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
            if (lilv_port_is_a(plugin, port, audio))
            {
                (isInput ? audioIn : audioOut).push_back(i);
            }
            else if (lilv_port_is_a(plugin, port, control))
            {
                // A port without a default comes back as NaN and is set to 0; then hz, amount and
                // bypass are set to 4, 0.8 and 0 to match the work asked of the other tremolos.
                controls[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
                if (symbol == "hz")
                    controls[i] = 4.0f;
                if (symbol == "amount")
                    controls[i] = 0.8f;
                if (symbol == "bypass")
                    controls[i] = 0.0f;
                lilv_instance_connect_port(instance, i, &controls[i]);
            }
            else if (lilv_port_is_a(plugin, port, atom))
            {
                // 8192 bytes held as 64-bit words keep the sequence 8-byte aligned; a moved inner
                // vector keeps its storage, so earlier buffers stay at their addresses when the
                // outer vector grows.
                auto& buffer = atomBuffers.emplace_back(8192 / sizeof(std::uint64_t));
                auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(buffer.data());
                sequence->atom.type = urids.feature.map(urids.feature.handle, LV2_ATOM__Sequence);
                // An input sequence holds only its body header, meaning no events; an output's
                // size offers the whole buffer less the atom header as room to write.
                sequence->atom.size = isInput ? sizeof(LV2_Atom_Sequence_Body) : 8192 - sizeof(LV2_Atom);
                lilv_instance_connect_port(instance, i, buffer.data());
            }
        }
        for (auto* node : {audio, control, input, atom})
            lilv_node_free(node);
        lilv_instance_activate(instance);
    }

    ~CalfPulsator() override
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
    }

    // Needs exactly two audio inputs and two outputs, since process indexes both channels.
    bool ready() const { return instance != nullptr && audioIn.size() == 2 && audioOut.size() == 2; }

    void process(float* left, float* right, int numSamples) override
    {
        float* in[2]{left, right};
        // Audio ports are reconnected on every call because the caller's buffers may differ
        // between calls.
        for (int c = 0; c < 2; ++c)
        {
            lilv_instance_connect_port(instance, audioIn[static_cast<size_t>(c)], in[c]);
            lilv_instance_connect_port(instance, audioOut[static_cast<size_t>(c)],
                                       scratch[static_cast<size_t>(c)].data());
        }
        lilv_instance_run(instance, static_cast<uint32_t>(numSamples));
        for (int c = 0; c < 2; ++c)
            std::memcpy(in[c], scratch[static_cast<size_t>(c)].data(),
                        static_cast<size_t>(numSamples) * sizeof(float));
    }

private:
    LilvWorld* world;
    UridMap urids;
    LV2_Feature mapFeature{};
    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    std::vector<uint32_t> audioIn, audioOut;
    std::vector<std::vector<std::uint64_t>> atomBuffers;
    std::vector<std::vector<float>> scratch;
};

struct World
{
    World() : world(lilv_world_new()) { lilv_world_load_all(world); }
    ~World() { lilv_world_free(world); }
    LilvWorld* world;
};
} // namespace

std::unique_ptr<PeerTremolo> loadCalfPulsator(double sampleRate, int maxBlock, std::string& whyNot)
{
    // Loaded on the first call and reused by later ones; it scans the installed LV2 bundles once.
    static World shared;
    LilvNode* uri = lilv_new_uri(shared.world, "http://calf.sourceforge.net/plugins/Pulsator");
    const auto* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(shared.world), uri);
    lilv_node_free(uri);
    if (plugin == nullptr)
    {
        whyNot = "calf-plugins is not installed";
        return nullptr;
    }
    auto pulsator = std::make_unique<CalfPulsator>(shared.world, plugin, sampleRate, maxBlock);
    if (!pulsator->ready())
    {
        whyNot = "Calf Pulsator did not instantiate";
        return nullptr;
    }
    return pulsator;
}
#else
std::unique_ptr<PeerTremolo> loadCalfPulsator(double, int, std::string& whyNot)
{
    whyNot = "built without lilv (liblilv-dev)";
    return nullptr;
}
#endif
