#pragma once

// A raw LV2 host of the project's own: the module loaded with dlopen, its
// descriptor called directly, features, options, ports and sequences built
// by hand, so that a test can make any mistake an LV2 host makes. Values are
// sent as patch:Set at their frames, the transport as a time:Position, and
// what the plug-in says comes back from its notify port.

#include "Lv2Host.h"

#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class Lv2Module
{
public:
    explicit Lv2Module(const std::string& bundle);
    ~Lv2Module();
    Lv2Module(const Lv2Module&) = delete;
    Lv2Module& operator=(const Lv2Module&) = delete;

    const LV2_Descriptor* descriptor = nullptr;
    std::string bundlePath;
    // What the module exports, for the rows that call it with nonsense.
    const LV2_Descriptor* (*entry)(std::uint32_t) = nullptr;
    const LV2UI_Descriptor* (*editorEntry)(std::uint32_t) = nullptr;

private:
    void* handle = nullptr;
};

// The bundle under test: the build's own, or another named in LUMIVEX_LV2_BUNDLE.
std::string lv2BundleUnderTest(const char* builtBundle);

struct Lv2Setup
{
    double sampleRate = 48000.0;
    // The longest block, as an Int option, or a Long one.
    std::int64_t maxBlock = 512;
    bool maxBlockAsLong = false;
    bool withMaxBlock = true;
};

// A value the plug-in stored, as a host keeps it.
struct Lv2Stored
{
    std::string value;
    std::uint32_t type = 0;
};

class RawLv2
{
public:
    RawLv2(const Lv2Module& module, const Lv2Setup& setup = {});
    ~RawLv2();
    RawLv2(const RawLv2&) = delete;
    RawLv2& operator=(const RawLv2&) = delete;

    bool ready() const { return handle != nullptr; }
    LV2_URID map(const std::string& uri) { return urids.map(uri.c_str()); }
    LV2_URID parameter(const char* id);

    // Every port connected to the host's own buffers, the instance activated.
    void start();

    // The next run's control sequence: a value of one parameter at a frame
    // (a float atom, or the atom the row builds), a question for one
    // parameter or for all (nullptr), the transport.
    void set(const char* id, float value, std::int64_t frame = 0);
    // The same for a parameter's URID, mapped once, as hosts automate.
    void set(LV2_URID parameterUrid, float value, std::int64_t frame);
    void setAtom(std::int64_t frame, const std::function<void(LV2_Atom_Forge&)>& write);
    void get(const char* id, std::int64_t frame = 0);
    void transport(float bpm, bool playing);

    // Runs the block on the given channels, in place; a null channel is
    // connected as null.
    void run(float* left, float* right, std::uint32_t frames);
    // The values the plug-in told of in its last block, by parameter ID.
    std::map<std::string, float> told();
    std::uint32_t notifiedBytes() const;

    // The plug-in's state, stored as a host stores it, and restored.
    LV2_State_Status save(std::map<std::uint32_t, Lv2Stored>& stored);
    LV2_State_Status restore(const std::map<std::uint32_t, Lv2Stored>& stored);
    const LV2_State_Interface* stateInterface() const;

    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    Lv2UridMap urids;
    // The notify port's buffer and the capacity the host declares for it.
    std::vector<std::uint64_t> notifyBuffer = std::vector<std::uint64_t>(8768 / 8);
    std::uint32_t notifyCapacity = 8768;
    std::vector<std::uint64_t> controlBuffer = std::vector<std::uint64_t>(8192);
    // What a row does to the next block's control sequence once it is laid out.
    std::function<void(LV2_Atom_Sequence&)> spoil;
    float enabled = 1.0f, freeWheeling = 0.0f, latency = 0.0f;

private:
    void beginSequence();

    const LV2_URID patchSet = map(LV2_PATCH__Set), patchProperty = map(LV2_PATCH__property),
                   patchValue = map(LV2_PATCH__value);

    std::int32_t maxBlockInt = 0;
    std::int64_t maxBlockLong = 0;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{}, optionsFeature{}, boundedFeature{};
    LV2_Atom_Forge forge{};
    LV2_Atom_Forge_Frame sequence{};
    bool sequenceOpen = false;
    std::optional<std::pair<float, bool>> position;
};
