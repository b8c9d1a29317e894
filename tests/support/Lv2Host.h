#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Parameter values a host sends with a block, by parameter ID.
using Lv2Settings = std::vector<std::pair<const char*, float>>;

class Lv2UridMap
{
public:
    LV2_URID map(const char* uri);
    LV2_URID_Map feature{this, [](LV2_URID_Map_Handle self, const char* uri)
                         { return static_cast<Lv2UridMap*>(self)->map(uri); }};

private:
    std::map<std::string, LV2_URID> ids;
};

// An LV2 bundle in Debian's LV2 host library, as Ardour or Carla load it:
// the features it asks for, its ports, parameters sent as patch:Set.
class Lv2Plugin
{
public:
    Lv2Plugin(const std::string& bundlePath, std::string pluginUri, double sampleRate, int maxBlockLength);
    ~Lv2Plugin();
    Lv2Plugin(const Lv2Plugin&) = delete;
    Lv2Plugin& operator=(const Lv2Plugin&) = delete;

    bool ready() const { return instance != nullptr; }

    // A parameter's labelled choices as a host reads them: each label and its value.
    std::vector<std::pair<std::string, float>> choicesOf(const char* id) const;

    // Loads a preset of the bundle by its label, as a host's preset menu does.
    bool loadPreset(const std::string& wanted);

    // Every preset's label, as a host lists them.
    std::vector<std::string> presetLabels();

    // What the host's transport says with every block: rolling at this tempo.
    void setTransport(float beatsPerMinute) { bpm = beatsPerMinute; }

    // One block; the settings go in with it as patch:Set messages.
    void run(float* left, float* right, int samples, const Lv2Settings& settings);

private:
    std::string parameterUri(const char* id) const { return uri + ":" + id; }

    std::string uri;
    LilvWorld* world;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    Lv2UridMap urids;
    int32_t maxBlock, minBlock = 1;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{}, optionsFeature{}, boundedFeature{};
    std::map<std::string, uint32_t> ports;
    std::vector<uint64_t> input = std::vector<uint64_t>(4096), output = std::vector<uint64_t>(4096);
    LV2_Atom_Forge forge{};
    float enabled = 1.0f, freeWheeling = 0.0f, latency = 0.0f;
    float bpm = 0.0f;
    int64_t frame = 0;
};
