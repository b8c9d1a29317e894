#include "GuardedPlugin.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
// What an activation may ask for: past these, no host means it.
constexpr double kHighestSampleRate = 3.0e6;
constexpr uint32_t kMostFramesPerBlock = 1u << 20;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kGuardMark = 0x4c6d7678;

thread_local bool insideProcess = false;
// The wrapper writes itself a note, once per module, in its first block: that
// block is played on the main thread, in the first activation, so that no
// audio thread ever allocates for it.
std::atomic<bool> firstBlockPlayed{false};

struct InsideProcess
{
    InsideProcess() { insideProcess = true; }
    ~InsideProcess() { insideProcess = false; }
};

std::mutex graveyardLock;
std::vector<GuardedPlugin*>& graveyard()
{
    static std::vector<GuardedPlugin*> shells;
    return shells;
}

bool usableBuffer(const clap_audio_buffer* buffers, uint32_t count)
{
    if (buffers == nullptr || count != 1 || buffers[0].channel_count != kChannels ||
        buffers[0].data32 == nullptr)
        return false;
    return std::all_of(buffers[0].data32, buffers[0].data32 + kChannels,
                       [](float* c) { return c != nullptr; });
}

// Output channels that can be written, silenced: a refused block is heard as
// nothing rather than as whatever the buffers held.
void silence(const clap_process& data)
{
    if (data.audio_outputs == nullptr || data.frames_count > kMostFramesPerBlock)
        return;
    for (uint32_t port = 0; port < std::min(data.audio_outputs_count, 1u); ++port)
        if (float** channels = data.audio_outputs[port].data32; channels != nullptr)
            for (uint32_t c = 0; c < std::min(data.audio_outputs[port].channel_count, kChannels); ++c)
                if (channels[c] != nullptr)
                    std::fill(channels[c], channels[c] + data.frames_count, 0.0f);
}

bool discard(const clap_output_events*, const clap_event_header*)
{
    return false;
}
const clap_output_events kNoOutput{nullptr, &discard};
} // namespace

const clap_output_events* orNoOutput(const clap_output_events* out)
{
    return out != nullptr && out->try_push != nullptr ? out : &kNoOutput;
}

GuardedPlugin* GuardedPlugin::of(const clap_plugin* plugin)
{
    if (plugin == nullptr || plugin->plugin_data == nullptr)
        return nullptr;
    auto* guarded = static_cast<GuardedPlugin*>(plugin->plugin_data);
    return guarded->shell.plugin_data == guarded && guarded->mark == kGuardMark ? guarded : nullptr;
}

const clap_plugin* GuardedPlugin::create(const clap_plugin_factory* framework, const clap_host* host,
                                         const char* pluginId)
{
    if (framework == nullptr || host == nullptr || pluginId == nullptr)
        return nullptr;
    const clap_plugin* inner = framework->create_plugin(framework, host, pluginId);
    if (inner == nullptr)
        return nullptr;
    std::unique_ptr<GuardedPlugin> guarded(new GuardedPlugin);
    guarded->inner = inner;
    guarded->host = host;
    guarded->mark = kGuardMark;
    guarded->shell =
        clap_plugin{inner->desc,      guarded.get(),   &init,  &destroy, &activate,     &deactivate,
                    &startProcessing, &stopProcessing, &reset, &process, &getExtension, &onMainThread};
    return &guarded.release()->shell;
}

void GuardedPlugin::releaseDestroyed()
{
    const std::lock_guard<std::mutex> hold(graveyardLock);
    for (GuardedPlugin* shell : graveyard())
        delete shell;
    graveyard().clear();
}

bool GuardedPlugin::onAudioThread() const
{
    return insideProcess || (threadCheck != nullptr && threadCheck->is_audio_thread(host));
}

bool GuardedPlugin::init(const clap_plugin* plugin)
{
    auto* self = of(plugin);
    if (self == nullptr || self->stage != Stage::created || insideProcess)
        return false;
    if (self->host->get_extension != nullptr)
    {
        self->threadCheck = static_cast<const clap_host_thread_check*>(
            self->host->get_extension(self->host, CLAP_EXT_THREAD_CHECK));
        if (self->threadCheck != nullptr &&
            (self->threadCheck->is_audio_thread == nullptr || self->threadCheck->is_main_thread == nullptr))
            self->threadCheck = nullptr;
    }
    if (!self->inner->init(self->inner) ||
        !self->sieve.learn(self->inner, self->framework<clap_plugin_params>(CLAP_EXT_PARAMS)))
        return false;
    self->stage = Stage::initialised;
    return true;
}

// Back to an initialised plug-in, whatever the host left running.
void GuardedPlugin::windDown()
{
    if (stage == Stage::processing)
    {
        inner->stop_processing(inner);
        stage = Stage::active;
    }
    if (stage == Stage::active)
    {
        inner->deactivate(inner);
        stage = Stage::initialised;
    }
}

void GuardedPlugin::destroy(const clap_plugin* plugin)
{
    auto* self = of(plugin);
    if (self == nullptr || self->stage == Stage::destroyed || self->onAudioThread())
        return;
    closeGuardedGui(*self);
    self->windDown();
    self->inner->destroy(self->inner);
    self->inner = nullptr;
    self->stage = Stage::destroyed;
    self->retire();
}

void GuardedPlugin::retire()
{
    const std::lock_guard<std::mutex> hold(graveyardLock);
    graveyard().push_back(this);
}

bool GuardedPlugin::activate(const clap_plugin* plugin, double sampleRate, uint32_t minFrames,
                             uint32_t maxFrames)
{
    auto* self = of(plugin);
    if (self == nullptr || self->stage != Stage::initialised || self->onAudioThread())
        return false;
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0 || sampleRate > kHighestSampleRate ||
        maxFrames == 0 || maxFrames > kMostFramesPerBlock || minFrames > maxFrames)
        return false;
    const uint32_t leastFrames = std::max(minFrames, 1u);
    if (!self->inner->activate(self->inner, sampleRate, leastFrames, maxFrames))
        return false;
    if (!firstBlockPlayed.exchange(true))
    {
        self->playFirstBlock();
        self->inner->deactivate(self->inner);
        if (!self->inner->activate(self->inner, sampleRate, leastFrames, maxFrames))
            return false;
    }
    self->maxFrames = maxFrames;
    self->stage = Stage::active;
    return true;
}

void GuardedPlugin::playFirstBlock()
{
    if (!inner->start_processing(inner))
        return;
    std::array<float, kChannels> samples{};
    std::array<float*, kChannels> channels{&samples[0], &samples[1]};
    clap_audio_buffer input{channels.data(), nullptr, kChannels, 0, 0}, output = input;
    sieve.beginPiece();
    const clap_process block{-1, 1, nullptr, &input, &output, 1, 1, sieve.piece(), &kNoOutput};
    inner->process(inner, &block);
    inner->stop_processing(inner);
}

void GuardedPlugin::deactivate(const clap_plugin* plugin)
{
    auto* self = of(plugin);
    if (self != nullptr && self->hasStage(Stage::active) && !self->onAudioThread())
        self->windDown();
}

bool GuardedPlugin::startProcessing(const clap_plugin* plugin)
{
    auto* self = of(plugin);
    if (self == nullptr || self->stage != Stage::active || !self->inner->start_processing(self->inner))
        return false;
    self->stage = Stage::processing;
    return true;
}

void GuardedPlugin::stopProcessing(const clap_plugin* plugin)
{
    auto* self = of(plugin);
    if (self == nullptr || self->stage != Stage::processing)
        return;
    self->inner->stop_processing(self->inner);
    self->stage = Stage::active;
}

void GuardedPlugin::reset(const clap_plugin* plugin)
{
    if (auto* self = of(plugin); self != nullptr && self->hasStage(Stage::active))
        self->inner->reset(self->inner);
}

clap_process_status GuardedPlugin::process(const clap_plugin* plugin, const clap_process* data)
{
    auto* self = of(plugin);
    if (data == nullptr)
        return CLAP_PROCESS_ERROR;
    if (self == nullptr || self->stage != Stage::processing || insideProcess)
    {
        silence(*data);
        return CLAP_PROCESS_ERROR;
    }
    const InsideProcess marked;
    return self->processChecked(*data);
}

clap_process_status GuardedPlugin::processChecked(const clap_process& data)
{
    if (!usableBuffer(data.audio_inputs, data.audio_inputs_count) ||
        !usableBuffer(data.audio_outputs, data.audio_outputs_count) ||
        data.frames_count > kMostFramesPerBlock)
    {
        silence(data);
        return CLAP_PROCESS_ERROR;
    }
    const uint32_t frames = data.frames_count;
    const uint32_t events = sieve.sift(data.in_events, std::max(frames, 1u));
    uint32_t next = 0;
    // Pieces no longer than the activation allows, cut where the bypass
    // switches, so that each piece is either processed or passed through.
    for (uint32_t start = 0; start < frames || (frames == 0 && next < events);)
    {
        uint32_t end = std::min(frames, start + maxFrames);
        for (uint32_t k = next; k < events && sieve.sifted(k).header.time < end; ++k)
            if (sieve.sifted(k).param_id == kBypassParamId && sieve.sifted(k).header.time > start)
            {
                end = sieve.sifted(k).header.time;
                break;
            }
        sieve.beginPiece();
        for (; next < events && (sieve.sifted(next).header.time < end || frames == 0); ++next)
        {
            const auto& event = sieve.sifted(next);
            if (event.param_id == kBypassParamId)
                bypassed.store(event.value >= 0.5, std::memory_order_relaxed);
            else
                sieve.addToPiece(event, start);
        }
        runPiece(data, start, end - start);
        start = end;
    }
    return CLAP_PROCESS_CONTINUE;
}

void GuardedPlugin::runPiece(const clap_process& data, uint32_t start, uint32_t length)
{
    const clap_output_events* out = orNoOutput(data.out_events);
    std::array<float*, kChannels> ins{}, outs{};
    for (uint32_t c = 0; c < kChannels; ++c)
    {
        ins[c] = data.audio_inputs[0].data32[c] + start;
        outs[c] = data.audio_outputs[0].data32[c] + start;
    }
    if (length == 0 || bypassed.load(std::memory_order_relaxed))
    {
        if (sieve.piece()->size(sieve.piece()) > 0)
            if (const auto* params = framework<clap_plugin_params>(CLAP_EXT_PARAMS))
                params->flush(inner, sieve.piece(), out);
        for (uint32_t c = 0; c < kChannels; ++c)
            if (ins[c] != outs[c])
                std::memmove(outs[c], ins[c], length * sizeof(float));
        return;
    }
    clap_audio_buffer input{ins.data(), nullptr, kChannels, data.audio_inputs[0].latency, 0};
    clap_audio_buffer output{outs.data(), nullptr, kChannels, data.audio_outputs[0].latency, 0};
    const clap_process piece{data.steady_time >= 0 ? data.steady_time + start : -1,
                             length,
                             data.transport,
                             &input,
                             &output,
                             1,
                             1,
                             sieve.piece(),
                             out};
    inner->process(inner, &piece);
}

const void* GuardedPlugin::getExtension(const clap_plugin* plugin, const char* id)
{
    auto* self = of(plugin);
    if (self == nullptr || id == nullptr || self->stage == Stage::destroyed)
        return nullptr;
    const std::pair<const char*, const void*> guarded[]{
        {CLAP_EXT_PARAMS, &kGuardedParams},
        {CLAP_EXT_STATE, &kGuardedState},
        {CLAP_EXT_GUI, &kGuardedGui},
        {CLAP_EXT_AUDIO_PORTS, &kGuardedAudioPorts},
        {CLAP_EXT_LATENCY, &kGuardedLatency},
        {CLAP_EXT_TAIL, &kGuardedTail},
        {CLAP_EXT_RENDER, &kGuardedRender},
        {CLAP_EXT_TIMER_SUPPORT, &kGuardedTimerSupport},
        {CLAP_EXT_POSIX_FD_SUPPORT, &kGuardedPosixFdSupport},
    };
    for (const auto& [name, extension] : guarded)
        if (std::strcmp(name, id) == 0)
            return self->inner->get_extension(self->inner, id) != nullptr ? extension : nullptr;
    return nullptr;
}

void GuardedPlugin::onMainThread(const clap_plugin* plugin)
{
    if (auto* self = of(plugin); self != nullptr && self->mainThreadCall(Stage::initialised))
        self->inner->on_main_thread(self->inner);
}
