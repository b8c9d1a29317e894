/*
 * Puts checks in front of the framework's audio ports, latency, tail, render, timer and POSIX fd
 * extensions. Each callback resolves the guarded plug-in, asks for the framework's own extension
 * by id and checks its arguments. It then forwards the call to `inner`, or answers 0 or false, or
 * does nothing. The tables at the end wrap each callback with `shieldedCallback`, and
 * `GuardedPlugin::getExtension` hands these tables to the host.
 */
#include "GuardedPlugin.h"
#include "Shield.h"

// The framework's small extensions, each call checked against the lifecycle
// and its arguments before it is passed on.
namespace
{
// A null plug-in gives a null extension, so callers test only the extension pointer before they
// use `self->inner`.
template <typename Extension> const Extension* frameworkOf(GuardedPlugin* self, const char* id)
{
    return self != nullptr ? self->framework<Extension>(id) : nullptr;
}

uint32_t portCount(const clap_plugin* plugin, bool isInput)
{
    auto* self = mainThreadPlugin(plugin);
    const auto* ports = frameworkOf<clap_plugin_audio_ports>(self, CLAP_EXT_AUDIO_PORTS);
    return ports != nullptr ? ports->count(self->inner, isInput) : 0;
}

bool portInfo(const clap_plugin* plugin, uint32_t index, bool isInput, clap_audio_port_info* info)
{
    auto* self = mainThreadPlugin(plugin);
    const auto* ports = frameworkOf<clap_plugin_audio_ports>(self, CLAP_EXT_AUDIO_PORTS);
    // The index is checked against the framework's own count before `get` runs, so an index past
    // the last port never reaches the framework.
    if (ports == nullptr || info == nullptr || index >= ports->count(self->inner, isInput) ||
        !ports->get(self->inner, index, isInput, info))
        return false;
    // Terminating the last byte means a name that fills the whole buffer still reads as a string
    // of at most `CLAP_NAME_SIZE - 1` characters.
    info->name[CLAP_NAME_SIZE - 1] = 0;
    return true;
}

uint32_t latency(const clap_plugin* plugin)
{
    auto* self = mainThreadPlugin(plugin);
    const auto* ext = frameworkOf<clap_plugin_latency>(self, CLAP_EXT_LATENCY);
    return ext != nullptr ? ext->get(self->inner) : 0;
}

// The framework asks for a sample rate, which only an active plug-in has.
uint32_t tail(const clap_plugin* plugin)
{
    auto* self = GuardedPlugin::of(plugin);
    const auto* ext = frameworkOf<clap_plugin_tail>(self, CLAP_EXT_TAIL);
    // This callback uses `of` rather than `mainThreadPlugin`, so no thread is checked here, only
    // the stage. In the initialised stage, for example, the answer is 0 without calling the
    // framework.
    const bool active = self != nullptr && (self->stages.now() == guard::Stage::active ||
                                            self->stages.now() == guard::Stage::processing);
    return ext != nullptr && active ? ext->get(self->inner) : 0;
}

bool hardRealtime(const clap_plugin* plugin)
{
    auto* self = mainThreadPlugin(plugin);
    const auto* ext = frameworkOf<clap_plugin_render>(self, CLAP_EXT_RENDER);
    return ext != nullptr && ext->has_hard_realtime_requirement(self->inner);
}

bool setRenderMode(const clap_plugin* plugin, clap_plugin_render_mode mode)
{
    auto* self = mainThreadPlugin(plugin);
    const auto* ext = frameworkOf<clap_plugin_render>(self, CLAP_EXT_RENDER);
    // Only the two known render modes are passed on; any other value gives false without reaching
    // the framework.
    return ext != nullptr && (mode == CLAP_RENDER_REALTIME || mode == CLAP_RENDER_OFFLINE) &&
           ext->set(self->inner, mode);
}

void onTimer(const clap_plugin* plugin, clap_id timer)
{
    auto* self = mainThreadPlugin(plugin);
    if (const auto* ext = frameworkOf<clap_plugin_timer_support>(self, CLAP_EXT_TIMER_SUPPORT))
        ext->on_timer(self->inner, timer);
}

void onFd(const clap_plugin* plugin, int fd, clap_posix_fd_flags_t flags)
{
    auto* self = mainThreadPlugin(plugin);
    // A negative descriptor is dropped and the framework is never called for it.
    if (const auto* ext = frameworkOf<clap_plugin_posix_fd_support>(self, CLAP_EXT_POSIX_FD_SUPPORT);
        ext != nullptr && fd >= 0)
        ext->on_fd(self->inner, fd, flags);
}
} // namespace

using guard::shieldedCallback;
// Each table lists its callbacks in the order of the CLAP struct's fields, and each callback is
// wrapped by `shieldedCallback`.
const clap_plugin_audio_ports kGuardedAudioPorts{shieldedCallback<&portCount>, shieldedCallback<&portInfo>};
const clap_plugin_latency kGuardedLatency{shieldedCallback<&latency>};
const clap_plugin_tail kGuardedTail{shieldedCallback<&tail>};
const clap_plugin_render kGuardedRender{shieldedCallback<&hardRealtime>, shieldedCallback<&setRenderMode>};
const clap_plugin_timer_support kGuardedTimerSupport{shieldedCallback<&onTimer>};
const clap_plugin_posix_fd_support kGuardedPosixFdSupport{shieldedCallback<&onFd>};
