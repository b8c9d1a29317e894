/*
 * Wraps a plug-in made by the framework's factory in a shell `clap_plugin` whose callbacks check
 * the lifecycle stage and the calling thread before they forward to `inner`. `init` picks up the
 * host's thread-check and gui extensions and learns every parameter's range into the sieve, with
 * the bypass switch as the last row. `activate`, `startProcessing`, `stopProcessing` and
 * `deactivate` move `stages` along, and `windDown` walks it back. `process` checks the buffers,
 * reads parameter events into points and cuts the block into pieces. Each piece's values are
 * handed to the processor or sent as framework events before `runPiece` plays it. `destroy` gives
 * back `inner` and the live state but parks the shell in a graveyard until `releaseDestroyed`
 * deletes it.
 */
#include "GuardedPlugin.h"

#include "BlockHandoff.h"
#include "Limits.h"
#include "ParameterTable.h"
#include "Shield.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

using guard::Call;
using guard::Stage;

namespace
{
// Only stereo is handled: `usableBuffer` requires exactly this many channels, and `runPiece`
// offsets exactly this many pointers.
constexpr uint32_t kChannels = 2;
// Written by `create` and compared in `of`, so `plugin_data` that was not set up here is rejected.
constexpr uint32_t kGuardMark = 0x4c6d7678;
// A list that claims more events than this is read no further.
constexpr uint32_t kMostEventsRead = 4 * guard::BlockPoints::kCapacity;

// The wrapper writes itself a note, once per module, in its first block: that
// block is played on the main thread, in the first activation, so that no
// audio thread ever allocates for it.
std::atomic<bool> firstBlockPlayed{false};

// Guards the graveyard vector; `retire` and `releaseDestroyed` both take it before they touch the
// vector.
std::mutex graveyardLock;
std::vector<GuardedPlugin*>& graveyard()
{
    // A function-local static, so the vector is built on first use rather than at module load.
    static std::vector<GuardedPlugin*> shells;
    return shells;
}

bool usableBuffer(const clap_audio_buffer* buffers, uint32_t count)
{
    // Requires exactly one port with two channels and 32-bit data; a buffer carrying only 64-bit
    // data is refused.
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
    // Nothing is written when the block claims more frames than the guard allows. Only the first
    // port and at most two of its channels are cleared, skipping null channel pointers.
    if (data.audio_outputs == nullptr || data.frames_count > guard::kMostFramesPerBlock)
        return;
    for (uint32_t port = 0; port < std::min(data.audio_outputs_count, 1u); ++port)
        if (float** channels = data.audio_outputs[port].data32; channels != nullptr)
            for (uint32_t c = 0; c < std::min(data.audio_outputs[port].channel_count, kChannels); ++c)
                if (channels[c] != nullptr)
                    std::fill(channels[c], channels[c] + data.frames_count, 0.0f);
}

// Refuses every event, so anything the framework pushes to `kNoOutput` is dropped.
bool discard(const clap_output_events*, const clap_event_header*)
{
    return false;
}
const clap_output_events kNoOutput{nullptr, &discard};
} // namespace

const clap_output_events* orNoOutput(const clap_output_events* out)
{
    // The framework always gets an output queue it can push to: `kNoOutput` stands in when the
    // host gives none or gives one without `try_push`.
    return out != nullptr && out->try_push != nullptr ? out : &kNoOutput;
}

GuardedPlugin* mainThreadPlugin(const clap_plugin* plugin)
{
    auto* self = GuardedPlugin::of(plugin);
    // Main-thread callbacks need the stage to allow `Call::mainThread` as well as a valid wrapper.
    return self != nullptr && self->allows(Call::mainThread) ? self : nullptr;
}

GuardedPlugin* GuardedPlugin::of(const clap_plugin* plugin)
{
    if (plugin == nullptr || plugin->plugin_data == nullptr)
        return nullptr;
    auto* guarded = static_cast<GuardedPlugin*>(plugin->plugin_data);
    // Accepted only when the shell's `plugin_data` points back at the wrapper and the mark
    // matches.
    return guarded->shell.plugin_data == guarded && guarded->mark == kGuardMark ? guarded : nullptr;
}

const clap_plugin* GuardedPlugin::create(const clap_plugin_factory* framework, const clap_host* host,
                                         const char* pluginId)
{
    if (framework == nullptr || host == nullptr || pluginId == nullptr)
        return nullptr;
    // Held by `unique_ptr`, so the wrapper is freed if the framework's `create_plugin` returns
    // null.
    std::unique_ptr<GuardedPlugin> guarded(new GuardedPlugin);
    guarded->live = std::make_unique<Live>();
    const clap_plugin* inner = framework->create_plugin(framework, host, pluginId);
    if (inner == nullptr)
        return nullptr;
    guarded->inner = inner;
    guarded->host = host;
    guarded->mark = kGuardMark;
    using guard::shieldedCallback;
    // The shell copies the framework's descriptor and carries the wrapper as `plugin_data`, which
    // is how `of` finds the wrapper from any callback.
    guarded->shell = clap_plugin{inner->desc,
                                 guarded.get(),
                                 shieldedCallback<&init>,
                                 shieldedCallback<&destroy>,
                                 shieldedCallback<&activate>,
                                 shieldedCallback<&deactivate>,
                                 shieldedCallback<&startProcessing>,
                                 shieldedCallback<&stopProcessing>,
                                 shieldedCallback<&reset>,
                                 shieldedCallback<&process>,
                                 shieldedCallback<&getExtension>,
                                 shieldedCallback<&onMainThread>};
    // Ownership passes to the host through the shell pointer; the wrapper is freed only after
    // `destroy` retires it and `releaseDestroyed` runs.
    return &guarded.release()->shell;
}

void GuardedPlugin::releaseDestroyed()
{
    // Every shell retired so far is deleted here, so a pointer the host kept to one of them must
    // not be used after this runs.
    const std::lock_guard<std::mutex> hold(graveyardLock);
    for (GuardedPlugin* shell : graveyard())
        delete shell;
    graveyard().clear();
}

guard::Caller GuardedPlugin::caller() const
{
    // A thread marked inside `process` counts as `insideProcess` whatever the host says. Without a
    // thread check, every other caller is taken to be the main thread.
    if (processing.isCallingThread())
        return guard::Caller::insideProcess;
    return threadCheck != nullptr && threadCheck->is_audio_thread(host) ? guard::Caller::audioThread
                                                                        : guard::Caller::mainThread;
}

// The framework's parameters in their own ranges, a stepped one on its whole
// numbers, then the bypass switch.
bool GuardedPlugin::learnParameters()
{
    const auto* params = framework<clap_plugin_params>(CLAP_EXT_PARAMS);
    if (params == nullptr)
        return false;
    // The count must stay below `kMostParameters` so the array keeps a slot for the bypass row. A
    // count of `kMostParameters - 1`, for example, puts bypass in the last slot.
    const uint32_t count = params->count(inner);
    if (count >= guard::kMostParameters)
        return false;
    std::array<guard::ParameterRange, guard::kMostParameters> ranges{};
    for (uint32_t index = 0; index < count; ++index)
    {
        clap_param_info info{};
        // One parameter that fails `get_info`, reuses the bypass id or has an infinite bound makes
        // learning fail, and with it `init`.
        if (!params->get_info(inner, index, &info) || info.id == kBypassParamId ||
            !std::isfinite(info.min_value) || !std::isfinite(info.max_value))
            return false;
        const bool stepped = (info.flags & CLAP_PARAM_IS_STEPPED) != 0;
        // A stepped parameter gets `max - min` steps, truncated and never below 0; for example,
        // min 0 and max 3 gives 3 steps. A continuous parameter gets 0.
        ranges[index] = {info.id, info.min_value, info.max_value,
                         stepped ? static_cast<uint32_t>(std::max(0.0, info.max_value - info.min_value))
                                 : 0u};
        // The cookie is kept so `piece.set` can send it back with each value.
        live->cookies[index] = info.cookie;
        // The table row stays -1 unless the name matches a `kParameters` entry; if several entries
        // match, the last one wins.
        live->tableRows[index] = -1;
        for (std::size_t row = 0; row < kParameters.size(); ++row)
            if (std::strcmp(kParameters[row].name, info.name) == 0)
                live->tableRows[index] = static_cast<int>(row);
    }
    // Bypass takes the row after the framework's parameters, ranging from 0 to 1 in one step, and
    // `bypassRow` remembers where it is.
    ranges[count] = {kBypassParamId, 0.0, 1.0, 1};
    live->bypassRow = count;
    return live->sieve.learn(ranges.data(), count + 1);
}

bool GuardedPlugin::init(const clap_plugin* plugin)
{
    auto* self = of(plugin);
    if (self == nullptr || !self->allows(Call::init))
        return false;
    if (self->host->get_extension != nullptr)
    {
        // The host's thread check is kept only when both of its functions are present; otherwise
        // `caller` falls back to treating non-process callers as the main thread.
        self->threadCheck = static_cast<const clap_host_thread_check*>(
            self->host->get_extension(self->host, CLAP_EXT_THREAD_CHECK));
        if (self->threadCheck != nullptr &&
            (self->threadCheck->is_audio_thread == nullptr || self->threadCheck->is_main_thread == nullptr))
            self->threadCheck = nullptr;
        const auto* gui =
            static_cast<const clap_host_gui*>(self->host->get_extension(self->host, CLAP_EXT_GUI));
        // The editor is offered only when the host supplies all five gui callbacks checked here.
        self->hostHasGui = gui != nullptr && gui->resize_hints_changed != nullptr &&
                           gui->request_resize != nullptr && gui->request_show != nullptr &&
                           gui->request_hide != nullptr && gui->closed != nullptr;
    }
    // The framework is initialised before its parameters are read. On either failure the stage
    // stays where it was.
    if (!self->inner->init(self->inner) || !self->learnParameters())
        return false;
    self->stages.enter(Stage::initialised);
    return true;
}

// Back to an initialised plug-in, whatever the host left running.
void GuardedPlugin::windDown()
{
    // Processing is stopped before deactivating, so the framework sees the calls in CLAP's order
    // whichever stage the host left.
    if (stages.now() == Stage::processing)
    {
        inner->stop_processing(inner);
        stages.enter(Stage::active);
    }
    if (stages.now() == Stage::active)
    {
        inner->deactivate(inner);
        stages.enter(Stage::initialised);
    }
}

// What a destroyed instance keeps is its shell: the rest is given back now.
void GuardedPlugin::destroy(const clap_plugin* plugin)
{
    auto* self = of(plugin);
    if (self == nullptr || !self->allows(Call::destroy))
        return;
    // An instance still in the `created` stage never passed `init`, so there is no editor to close
    // and nothing to wind down.
    if (self->stages.now() != Stage::created)
    {
        closeGuardedGui(*self);
        self->windDown();
    }
    // After `inner` and `live` are released, the shell stays behind, and `getExtension` refuses it
    // once the stage is `destroyed`.
    self->inner->destroy(self->inner);
    self->inner = nullptr;
    self->live.reset();
    self->stages.enter(Stage::destroyed);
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
    if (self == nullptr || !self->allows(Call::activate))
        return false;
    // Activation is refused for a non-finite or out-of-range sample rate, a `maxFrames` of 0 or
    // above the guard's limit, or a `minFrames` larger than `maxFrames`.
    if (!std::isfinite(sampleRate) || sampleRate < guard::kLowestSampleRate ||
        sampleRate > guard::kHighestSampleRate || maxFrames == 0 || maxFrames > guard::kMostFramesPerBlock ||
        minFrames > maxFrames)
        return false;
    // A minimum of 0 is raised to 1 before it reaches the framework: (0, 512), for example, is
    // passed on as (1, 512).
    const uint32_t leastFrames = std::max(minFrames, 1u);
    if (!self->inner->activate(self->inner, sampleRate, leastFrames, maxFrames))
        return false;
    // `exchange` lets only the first activation in the module play the first block. The framework
    // is then deactivated and activated again, so the host's activation starts from a fresh one.
    if (!firstBlockPlayed.exchange(true))
    {
        self->playFirstBlock();
        self->inner->deactivate(self->inner);
        if (!self->inner->activate(self->inner, sampleRate, leastFrames, maxFrames))
            return false;
    }
    // `maxFrames` later bounds the pieces in `processChecked`, `held` is given the sample rate,
    // and any earlier reset request is dropped with the new activation.
    self->live->maxFrames = maxFrames;
    self->live->held.setSampleRate(sampleRate);
    self->live->startAfresh = false;
    self->stages.enter(Stage::active);
    return true;
}

void GuardedPlugin::playFirstBlock()
{
    if (!inner->start_processing(inner))
        return;
    // One frame of silence; the output buffer is a copy of the input buffer, so both use the same
    // channel pointers.
    std::array<float, kChannels> samples{};
    std::array<float*, kChannels> channels{&samples[0], &samples[1]};
    clap_audio_buffer input{channels.data(), nullptr, kChannels, 0, 0}, output = input;
    live->piece.clear();
    // Steady time -1 and a null transport, one frame, an empty event list and an output queue that
    // drops everything.
    const clap_process block{-1, 1, nullptr, &input, &output, 1, 1, live->piece.list(), &kNoOutput};
    inner->process(inner, &block);
    inner->stop_processing(inner);
}

void GuardedPlugin::deactivate(const clap_plugin* plugin)
{
    if (auto* self = of(plugin); self != nullptr && self->allows(Call::deactivate))
        self->windDown();
}

bool GuardedPlugin::startProcessing(const clap_plugin* plugin)
{
    auto* self = of(plugin);
    if (self == nullptr || !self->allows(Call::startProcessing) ||
        !self->inner->start_processing(self->inner))
        return false;
    self->stages.enter(Stage::processing);
    return true;
}

void GuardedPlugin::stopProcessing(const clap_plugin* plugin)
{
    auto* self = of(plugin);
    if (self == nullptr || !self->allows(Call::stopProcessing))
        return;
    self->inner->stop_processing(self->inner);
    self->stages.enter(Stage::active);
}

// Oscillators start afresh, as CLAP asks of a reset: with the next block the
// framework processes, on whichever thread it comes.
void GuardedPlugin::reset(const clap_plugin* plugin)
{
    if (auto* self = of(plugin); self != nullptr && self->allows(Call::reset))
    {
        self->inner->reset(self->inner);
        // The flag is consumed by `processChecked`, which passes it on with the next block it
        // processes.
        self->live->startAfresh = true;
    }
}

clap_process_status GuardedPlugin::process(const clap_plugin* plugin, const clap_process* data)
{
    auto* self = of(plugin);
    // With no `clap_process` there are no buffers to silence, so only the error is returned.
    if (data == nullptr)
        return CLAP_PROCESS_ERROR;
    if (self == nullptr || !self->allows(Call::process))
    {
        silence(*data);
        return CLAP_PROCESS_ERROR;
    }
    // The guard marks this thread as inside `process` for `caller`. When `mayGoOn` refuses, the
    // block is silenced rather than processed.
    const guard::InsideProcess inside(self->processing);
    if (!inside.mayGoOn())
    {
        silence(*data);
        return CLAP_PROCESS_ERROR;
    }
    return self->processChecked(*data);
}

void GuardedPlugin::readEvents(const clap_input_events* in, uint32_t frames)
{
    // `points` is framed by `begin` and `finish` even when there is no event list, so every block
    // gets a finished set of points.
    live->points.begin(frames);
    if (in != nullptr && in->size != nullptr && in->get != nullptr)
    {
        // The host's claimed size is capped at `kMostEventsRead`, so a huge size never drives the
        // loop further.
        const uint32_t claimed = std::min(in->size(in), kMostEventsRead);
        // Hosts send a parameter's points one after another: its row is looked up once.
        clap_id lastId = CLAP_INVALID_ID;
        std::optional<std::uint32_t> row;
        for (uint32_t index = 0; index < claimed; ++index)
        {
            const clap_event_header* header = in->get(in, index);
            // Only core parameter-value events of at least full size are read; every other event
            // is skipped.
            if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID ||
                header->type != CLAP_EVENT_PARAM_VALUE || header->size < sizeof(clap_event_param_value))
                continue;
            const auto& event = *reinterpret_cast<const clap_event_param_value*>(header);
            // The row lookup is cached by id: events for ids 5, 5, 5, 7, for example, take two
            // lookups.
            if (event.param_id != lastId)
                row = live->sieve.indexOf(lastId = event.param_id);
            // An unknown id, or a value the sieve will not give for its row, adds no point.
            if (const auto value = row ? live->sieve.valueAt(*row, event.value) : std::nullopt)
                live->points.add(header->time, *row, *value);
        }
    }
    live->points.finish();
}

void GuardedPlugin::takePoint(const guard::Point& point, uint32_t pieceStart, BlockHandoff* handoff)
{
    // The bypass switch only sets the flag that `runPiece` reads; it never reaches the framework
    // as an event.
    if (point.index == live->bypassRow)
    {
        live->bypassed.store(point.value >= 0.5, std::memory_order_relaxed);
        return;
    }
    const auto& range = live->sieve[point.index];
    const int row = live->tableRows[point.index];
    // Without a handoff, or for a parameter with no table row, the value goes to the framework as
    // an event in this piece's list.
    if (handoff == nullptr || row < 0)
    {
        live->piece.set(range.id, live->cookies[point.index], point.value);
        return;
    }
    // The value is normalised to its range: -12 to 12 with value 0 gives 0.5, and a zero span
    // gives 0.
    const double span = range.highest - range.lowest;
    // Held so that `getValue` reports this value until the framework has been given it.
    live->held.hold(point.index, point.value);
    // Marks the table row as touched and records the point at the next free slot of `handed`, with
    // its frame counted from the start of the piece.
    handoff->touched |= 1u << row;
    live->handed[handoff->count++] = {
        point.frame - pieceStart, static_cast<std::uint16_t>(row),
        static_cast<float>(span > 0.0 ? (point.value - range.lowest) / span : 0.0)};
}

clap_process_status GuardedPlugin::processChecked(const clap_process& data)
{
    // An unusable input or output, or too many frames, silences what can be written and returns an
    // error.
    if (!usableBuffer(data.audio_inputs, data.audio_inputs_count) ||
        !usableBuffer(data.audio_outputs, data.audio_outputs_count) ||
        data.frames_count > guard::kMostFramesPerBlock)
    {
        silence(data);
        return CLAP_PROCESS_ERROR;
    }
    readEvents(data.in_events, data.frames_count);
    // The reset flag is taken for this block with `exchange`, so a reset arriving during the block
    // is kept for the next one.
    BlockHandoff handoff{live->startAfresh.exchange(false)};
    // Whether `delivered` holds decides whether points go to the processor through the handoff or
    // to the framework as events.
    const HandedOver handedOver(handoff);
    // The points go to the processor, each heard from its frame, and only
    // the bypass switch cuts the block; where nothing can be handed over,
    // every point cuts it, and the framework takes each piece's values.
    auto* handing = handedOver.delivered() ? &handoff : nullptr;
    const auto cuts = [this, handing](const guard::Point& point)
    { return handing == nullptr || point.index == live->bypassRow; };
    live->points.forEachPiece(
        live->maxFrames, cuts,
        [&](uint32_t start, uint32_t length, std::size_t first, std::size_t end)
        {
            live->piece.clear();
            // The handoff is rebuilt for each piece, keeping the reset flag and writing into
            // `handed` from its start.
            handoff = BlockHandoff{handoff.startAfresh, live->handed.data()};
            for (std::size_t k = first; k < end; ++k)
                takePoint(live->points[k], start, handing);
            // Held values due within this piece's length are sent to the framework as events with
            // their ids and cookies.
            if (handing != nullptr)
                live->held.handOverIfDue(
                    length, [this](std::uint32_t index, double value)
                    { live->piece.set(live->sieve[index].id, live->cookies[index], value); });
            runPiece(data, start, length);
        });
    // A block passed through whole leaves the reset for the next it processes.
    if (handoff.startAfresh)
        live->startAfresh = true;
    return CLAP_PROCESS_CONTINUE;
}

void GuardedPlugin::runPiece(const clap_process& data, uint32_t start, uint32_t length)
{
    const clap_output_events* out = orNoOutput(data.out_events);
    std::array<float*, kChannels> ins{}, outs{};
    for (uint32_t c = 0; c < kChannels; ++c)
    {
        // Each channel pointer is offset by the piece's start, so the framework sees the piece as
        // a whole buffer.
        ins[c] = data.audio_inputs[0].data32[c] + start;
        outs[c] = data.audio_outputs[0].data32[c] + start;
    }
    // For an empty piece, or while bypassed, any pending events are still flushed to the framework
    // and the input is copied to the output. `memmove` handles in-place buffers, and identical
    // pointers are not copied.
    if (length == 0 || live->bypassed.load(std::memory_order_relaxed))
    {
        if (live->piece.size() > 0)
            if (const auto* params = framework<clap_plugin_params>(CLAP_EXT_PARAMS))
                params->flush(inner, live->piece.list(), out);
        for (uint32_t c = 0; c < kChannels; ++c)
            if (ins[c] != outs[c])
                std::memmove(outs[c], ins[c], length * sizeof(float));
        return;
    }
    clap_audio_buffer input{ins.data(), nullptr, kChannels, data.audio_inputs[0].latency, 0};
    clap_audio_buffer output{outs.data(), nullptr, kChannels, data.audio_outputs[0].latency, 0};
    // Steady time moves forward by the piece's start; an unknown steady time stays -1.
    const clap_process piece{data.steady_time >= 0 ? data.steady_time + start : -1,
                             length,
                             data.transport,
                             &input,
                             &output,
                             1,
                             1,
                             live->piece.list(),
                             out};
    inner->process(inner, &piece);
}

const void* GuardedPlugin::getExtension(const clap_plugin* plugin, const char* id)
{
    auto* self = of(plugin);
    if (self == nullptr || id == nullptr || self->stages.now() == Stage::destroyed)
        return nullptr;
    // The extensions the wrapper offers, each paired with its guarded table.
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
    // Forwarded only when the stage allows a main-thread call.
    if (auto* self = mainThreadPlugin(plugin))
        self->inner->on_main_thread(self->inner);
}
