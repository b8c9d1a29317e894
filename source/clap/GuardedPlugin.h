#pragma once

#include "BlockHandoff.h"
#include "BlockPoints.h"
#include "HeldValues.h"
#include "PieceEvents.h"
#include "Stages.h"
#include "ValueSieve.h"

#include <clap/clap.h>

#include <atomic>
#include <memory>

// The bypass switch's parameter ID, beside the framework's (hashes of the
// parameter IDs, checked against it when an instance starts).
constexpr clap_id kBypassParamId = 0x62797073;

// The plug-in as a CLAP host sees it: an adapter in front of the framework
// wrapper's plug-in that checks every call with the guard core (stages and
// threads, limits, the value sieve, a block's points) before the wrapper sees
// it, adds the bypass switch hosts expect, keeps it in the state, and exposes
// only the extensions it guards; nothing thrown inside reaches the host. A
// destroyed instance keeps its shell, a few bytes, until the module is
// unloaded, so that a late call finds it and is refused.
class GuardedPlugin
{
public:
    static const clap_plugin* create(const clap_plugin_factory* framework, const clap_host* host,
                                     const char* pluginId);
    // Called from the entry's deinit: frees every destroyed shell.
    static void releaseDestroyed();
    static GuardedPlugin* of(const clap_plugin* plugin);

    // Who calls: the thread inside this instance's process, the one the
    // host's thread check names the audio thread, or the main thread.
    guard::Caller caller() const;
    bool onAudioThread() const { return caller() != guard::Caller::mainThread; }
    bool allows(guard::Call call) const { return stages.allows(call, caller()); }
    template <typename Extension> const Extension* framework(const char* id) const
    {
        return static_cast<const Extension*>(inner->get_extension(inner, id));
    }

    // What only a live instance holds.
    struct Live
    {
        // The framework's parameters in their own ranges, then the bypass switch.
        guard::ValueSieve sieve;
        std::array<void*, guard::kMostParameters> cookies{};
        // Each row's parameter in the plug-in's table, or none (-1).
        std::array<int, guard::kMostParameters> tableRows{};
        std::uint32_t bypassRow = 0;
        guard::BlockPoints points;
        // What the block's points leave each parameter at, for the framework.
        guard::HeldValues held;
        PieceEvents piece;
        std::array<HandedPoint, guard::BlockPoints::kCapacity> handed{};
        // Set by its parameter's events on the audio thread, read by the
        // main thread's parameter and state calls.
        std::atomic<bool> bypassed{false};
        // A reset waiting for the next block the framework processes.
        std::atomic<bool> startAfresh{false};
        std::uint32_t maxFrames = 0;
        // The editor's calls, in the order the gui extension allows them.
        bool guiCreated = false;
        bool guiParented = false;
    };

    const clap_plugin* inner = nullptr;
    const clap_host* host = nullptr;
    guard::Stages stages;
    guard::ProcessingThread processing;
    // Whether the host can be asked to resize an editor, which the framework
    // does without looking: an editor opens only for such a host.
    bool hostHasGui = false;
    std::unique_ptr<Live> live;

    // A host's events for a block of `frames` samples (a flush is a block of
    // one), sifted into the live points.
    void readEvents(const clap_input_events* in, std::uint32_t frames);
    // A sifted point: the bypass switch's is the guard's own; any other goes
    // with a handoff to the processor at its frame and is held for the
    // framework, and without one to the framework as the piece's value of
    // its parameter (the last one wins).
    void takePoint(const guard::Point& point, std::uint32_t pieceStart, BlockHandoff* handoff);

private:
    GuardedPlugin() = default;
    std::uint32_t mark = 0;
    clap_plugin shell{};
    const clap_host_thread_check* threadCheck = nullptr;

    static bool init(const clap_plugin* plugin);
    static void destroy(const clap_plugin* plugin);
    static bool activate(const clap_plugin* plugin, double sampleRate, uint32_t minFrames,
                         uint32_t maxFrames);
    static void deactivate(const clap_plugin* plugin);
    static bool startProcessing(const clap_plugin* plugin);
    static void stopProcessing(const clap_plugin* plugin);
    static void reset(const clap_plugin* plugin);
    static clap_process_status process(const clap_plugin* plugin, const clap_process* data);
    static const void* getExtension(const clap_plugin* plugin, const char* id);
    static void onMainThread(const clap_plugin* plugin);

    bool learnParameters();
    clap_process_status processChecked(const clap_process& data);
    void runPiece(const clap_process& data, uint32_t start, uint32_t length);
    void windDown();
    void playFirstBlock();
    void retire();
};

// The guarded extensions, each in a unit of its own.
extern const clap_plugin_params kGuardedParams;
extern const clap_plugin_state kGuardedState;
extern const clap_plugin_gui kGuardedGui;
extern const clap_plugin_audio_ports kGuardedAudioPorts;
extern const clap_plugin_latency kGuardedLatency;
extern const clap_plugin_tail kGuardedTail;
extern const clap_plugin_render kGuardedRender;
extern const clap_plugin_timer_support kGuardedTimerSupport;
extern const clap_plugin_posix_fd_support kGuardedPosixFdSupport;
void closeGuardedGui(GuardedPlugin& plugin);
// A host's output list, or one that takes nothing where the host gave none.
const clap_output_events* orNoOutput(const clap_output_events* out);
// The instance, if a call of the main thread may reach it now.
GuardedPlugin* mainThreadPlugin(const clap_plugin* plugin);
