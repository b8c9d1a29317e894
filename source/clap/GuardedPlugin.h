#pragma once

#include "EventSieve.h"

#include <clap/clap.h>

#include <atomic>

// The plug-in as a CLAP host sees it: a shell in front of the framework
// wrapper's plug-in that checks every call against the lifecycle and the
// shape of its arguments before the wrapper sees it, adds the bypass switch
// hosts expect, and exposes only the extensions it guards. A destroyed shell
// stays in place until the module is unloaded, so a late call finds it.
class GuardedPlugin
{
public:
    static const clap_plugin* create(const clap_plugin_factory* framework, const clap_host* host,
                                     const char* pluginId);
    // Called from the entry's deinit: frees every destroyed shell.
    static void releaseDestroyed();

    enum class Stage
    {
        created,
        initialised,
        active,
        processing,
        destroyed
    };

    static GuardedPlugin* of(const clap_plugin* plugin);
    bool hasStage(Stage least) const { return stage >= least && stage != Stage::destroyed; }
    // Main-thread calls refused from the audio thread: the thread inside
    // process, or the one the host's thread check names.
    bool onAudioThread() const;
    bool mainThreadCall(Stage least) const { return hasStage(least) && !onAudioThread(); }
    template <typename Extension> const Extension* framework(const char* id) const
    {
        return static_cast<const Extension*>(inner->get_extension(inner, id));
    }

    const clap_plugin* inner = nullptr;
    const clap_host* host = nullptr;
    Stage stage = Stage::created;
    uint32_t maxFrames = 0;
    EventSieve sieve;
    // The bypass switch, set by its parameter's events on the audio thread
    // and read by get_value on the main thread.
    std::atomic<bool> bypassed{false};
    // The editor's calls, in the order the gui extension allows them.
    bool guiCreated = false;
    bool guiParented = false;

private:
    GuardedPlugin() = default;
    uint32_t mark = 0;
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
