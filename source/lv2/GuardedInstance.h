#pragma once

#include "BlockHandoff.h"
#include "BlockPoints.h"
#include "FrameworkFormats.h"
#include "HeldValues.h"
#include "Messages.h"
#include "Stages.h"
#include "ValueSieve.h"

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>

#include <array>
#include <atomic>
#include <optional>
#include <vector>

// An instance as an LV2 host sees it: an adapter in front of the framework
// wrapper's instance that checks every call with the guard core before the
// wrapper sees it. The host's features and options are read once, within
// bounds; its ports are the guard's, so a port left unconnected or null is a
// buffer of silence; the control sequence is read within its own size, its
// patch:Set values sifted and the block cut where they lie, so each is heard
// from its frame; patch:Get is answered; activation starts the engine
// afresh, as LV2 asks; the state is read strictly before the wrapper sees
// it; nothing thrown inside reaches the host.
class GuardedInstance
{
public:
    static const LV2_Descriptor* descriptor();
    static const void* extensionData(const char* uri);
    // The wrapper's own instance behind a guarded one, for the wrapper's
    // editor, which a host hands the instance it holds; null for anything else.
    static LV2_Handle frameworkHandleOf(const void* handle);

private:
    GuardedInstance(const LV2_Descriptor& framework, const LV2_URID_Map& map, std::uint32_t longestBlock);
    GuardedInstance(const GuardedInstance&) = delete;
    GuardedInstance& operator=(const GuardedInstance&) = delete;

    static LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char* bundlePath,
                                  const LV2_Feature* const* features);
    static void connectPort(LV2_Handle handle, std::uint32_t port, void* data);
    static void activate(LV2_Handle handle);
    static void run(LV2_Handle handle, std::uint32_t frames);
    static void deactivate(LV2_Handle handle);
    static void cleanup(LV2_Handle handle);
    static LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                                 std::uint32_t flags, const LV2_Feature* const* features);
    static LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                                    LV2_State_Handle state, std::uint32_t flags,
                                    const LV2_Feature* const* features);

    static GuardedInstance* of(LV2_Handle handle);
    guard::Caller caller() const;
    void readControl(std::uint32_t frames);
    void runPiece(std::uint32_t start, std::uint32_t length, std::size_t first, std::size_t end,
                  BlockHandoff* handoff);
    void passOnNotifications(std::uint32_t start);
    void silenceOutputs(std::uint32_t frames);

    const LV2_Descriptor& framework;
    LV2_Handle inner = nullptr;
    const Urids urids;
    const std::uint32_t longestBlock;
    std::uint32_t mark;
    guard::Stages stages;
    guard::ProcessingThread processing;
    guard::ValueSieve sieve;
    guard::BlockPoints points;
    // What the points leave each parameter at, for the wrapper.
    guard::HeldValues held;

    // The host's ports as it connected them; null where it did not.
    std::array<void*, FrameworkFormats::portCount> hostPorts{};
    // What stands in for an audio port the host left null: silence in, a
    // scratch out, each as long as the longest block.
    std::vector<float> silence, scratch;
    // The wrapper's own control ports.
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    // The sequences the wrapper reads and writes for a piece.
    alignas(8) std::array<std::uint8_t, FrameworkFormats::kSequenceBytes> pieceControl{}, pieceNotify{};
    SequenceWriter hostNotify;

    // Each parameter's value as the plug-in holds it, from the host's and the
    // wrapper's own patch:Set messages: what a patch:Get is answered with.
    std::array<float, 16> values{};
    // The parameters a patch:Get of this block asked for, a bit each.
    std::uint32_t asked = 0;
    // The host's last time:Position, handed to every piece: the wrapper
    // forgets it after each block, where hosts send it only when it changes.
    alignas(8) std::array<std::uint8_t, 512> position{};
    bool hasPosition = false;
    // A reset waiting for the next block the wrapper processes.
    bool startAfresh = false;
    std::array<HandedPoint, guard::BlockPoints::kCapacity> handed{};
    // The options and features the wrapper was made with.
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;
    std::int32_t optionBlockLength = 0;
};
