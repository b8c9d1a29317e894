/*
 * ClapModule loads the shared object and reaches its factory. ClapInstance uses that factory to
 * create the one plug-in against a ClapHostApp's host, then drives activate, start, process, stop
 * and destroy in order. ClapBlock holds the buffers and event lists for each process call, and
 * ClapMemoryStream carries saved state. The module must stay loaded while any instance made from
 * it lives, since the plug-in's functions are in the loaded library.
 */
#pragma once

// A raw CLAP host of the project's own: the module loaded with dlopen, one
// plug-in created through its factory, blocks built by hand. It answers the
// thread check truthfully (the audio thread is the one inside process, or the
// one a test names), so that the plug-in can tell the host's threads apart.

#include <clap/clap.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

// The CLAP under test: the build's own, or another named in LUMIVEX_CLAP_FILE.
inline std::string clapUnderTest()
{
    const char* other = std::getenv("LUMIVEX_CLAP_FILE");
    // An unset or empty variable falls back to the build's path.
    return other != nullptr && *other != 0 ? other : LUMIVEX_CLAP_FILE;
}

class ClapModule
{
public:
    explicit ClapModule(const std::string& path)
    {
        // RTLD_NOW resolves every symbol at load time, so an unresolved one makes dlopen fail here
        // and leaves all three pointers null.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        entry = static_cast<const clap_plugin_entry*>(dlsym(handle, "clap_entry"));
        // The factory is asked for only after init succeeds. Otherwise it stays null and
        // ClapInstance creates nothing.
        if (entry != nullptr && entry->init(path.c_str()))
            factory = static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    }
    ~ClapModule()
    {
        // deinit runs only when a factory was obtained, which implies init returned true.
        if (factory != nullptr)
            entry->deinit();
        if (handle != nullptr)
            dlclose(handle);
    }
    ClapModule(const ClapModule&) = delete;
    ClapModule& operator=(const ClapModule&) = delete;

    const clap_plugin_factory* factory = nullptr;

private:
    void* handle = nullptr;
    const clap_plugin_entry* entry = nullptr;
};

struct ClapHostApp
{
    ClapHostApp()
    {
        // The callbacks are capture-less lambdas that become plain function pointers. They reach
        // this object only through host_data, which is why copying is deleted: a copy's host_data
        // would still point at the original.
        host.host_data = this;
        host.get_extension = [](const clap_host* h, const char* id) -> const void*
        {
            const auto* self = static_cast<const ClapHostApp*>(h->host_data);
            // The thread check is always offered. Timers are offered only when offersTimers is
            // set, gui only when offersGui is set, and any other id gets null.
            if (std::string(id) == CLAP_EXT_THREAD_CHECK)
                return &self->threadCheck;
            if (std::string(id) == CLAP_EXT_TIMER_SUPPORT && self->offersTimers)
                return &self->timers;
            return std::string(id) == CLAP_EXT_GUI && self->offersGui ? &self->gui : nullptr;
        };
        // Restart, process and callback requests are accepted and ignored.
        host.request_restart = [](const clap_host*) {};
        host.request_process = [](const clap_host*) {};
        host.request_callback = [](const clap_host*) {};
    }
    ClapHostApp(const ClapHostApp&) = delete;
    ClapHostApp& operator=(const ClapHostApp&) = delete;

    static bool& onAudioThread()
    {
        // Each thread has its own flag, false by default, so any thread not marked by
        // AsAudioThread answers as the main thread.
        thread_local bool audio = false;
        return audio;
    }

    clap_host host{CLAP_VERSION, nullptr, "lumivex-tests", "Glimmerfold", "",
                   "1.0",        nullptr, nullptr,         nullptr,       nullptr};
    // The first function answers is_main_thread and the second is_audio_thread, so every thread is
    // exactly one of the two.
    clap_host_thread_check threadCheck{[](const clap_host*) { return !onAudioThread(); },
                                       [](const clap_host*) { return onAudioThread(); }};
    // The window the plug-in asked for last, through the host's gui extension.
    uint32_t requestedWidth = 0, requestedHeight = 0;
    bool offersGui = true;
    // The timers the plug-in asked for, when the host offers them: the editor's
    // events are handled only when the host calls them.
    bool offersTimers = false;
    std::vector<clap_id> timerIds;
    clap_host_timer_support timers{[](const clap_host* h, uint32_t, clap_id* id)
                                   {
                                       auto* self = static_cast<ClapHostApp*>(h->host_data);
                                       *id = static_cast<clap_id>(self->timerIds.size() + 1);
                                       self->timerIds.push_back(*id);
                                       return true;
                                   },
                                   [](const clap_host* h, clap_id id)
                                   {
                                       auto& ids = static_cast<ClapHostApp*>(h->host_data)->timerIds;
                                       // Removes every entry equal to id. An id never registered
                                       // still answers true.
                                       ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
                                       return true;
                                   }};
    // Only request_resize does anything: it records the size and grants it. Show and hide requests
    // are granted, and hint changes and closing are ignored.
    clap_host_gui gui{[](const clap_host*) {},
                      [](const clap_host* h, uint32_t width, uint32_t height)
                      {
                          auto* self = static_cast<ClapHostApp*>(h->host_data);
                          self->requestedWidth = width;
                          self->requestedHeight = height;
                          return true;
                      },
                      [](const clap_host*) { return true; }, [](const clap_host*) { return true; },
                      [](const clap_host*, bool) {}};
};

// What a test's thread is while it lives: the host's audio thread.
struct AsAudioThread
{
    // The destructor sets false rather than restoring the earlier value.
    AsAudioThread() { ClapHostApp::onAudioThread() = true; }
    ~AsAudioThread() { ClapHostApp::onAudioThread() = false; }
};

// One block of stereo audio with its events, built the way hosts build them.
struct ClapBlock
{
    explicit ClapBlock(uint32_t frames, float level = 0.5f)
        : in{std::vector<float>(frames, level), std::vector<float>(frames, level)},
          out{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)}
    {
        inputPorts.channel_count = outputPorts.channel_count = 2;
        data.frames_count = frames;
        // -1 tells the plug-in no steady time is available.
        data.steady_time = -1;
        data.audio_inputs = &inputPorts;
        data.audio_outputs = &outputPorts;
        data.audio_inputs_count = data.audio_outputs_count = 1;
        data.in_events = &inEvents;
        data.out_events = &outEvents;
        refresh();
    }
    ClapBlock(const ClapBlock&) = delete;
    ClapBlock& operator=(const ClapBlock&) = delete;

    // Points the ports at the channel vectors again (after they were resized).
    void refresh()
    {
        // Must run again after any channel vector is resized, because data() may move. The ports,
        // the event lists and data all point into this object, so it cannot be copied.
        for (size_t c = 0; c < 2; ++c)
        {
            inPointers[c] = in[c].data();
            outPointers[c] = out[c].data();
        }
        inputPorts.data32 = inPointers.data();
        outputPorts.data32 = outPointers.data();
    }

    void addParam(clap_id id, double value, uint32_t time, void* cookie = nullptr)
    {
        clap_event_param_value event{};
        // time is the sample offset within the block. Events reach the plug-in in the order added,
        // and nothing sorts them by time.
        event.header = {sizeof(clap_event_param_value), time, CLAP_CORE_EVENT_SPACE_ID,
                        CLAP_EVENT_PARAM_VALUE, 0};
        event.param_id = id;
        event.cookie = cookie;
        event.note_id = -1;
        // -1 leaves note, port, channel and key open, so the value applies to all of them.
        event.port_index = event.channel = event.key = -1;
        event.value = value;
        events.push_back(event);
    }

    void setTempo(double bpm, bool playing)
    {
        // Resetting first drops any flags from an earlier call. Only tempo and playing are set,
        // and every other transport field is zero.
        transport = clap_event_transport{};
        transport.header = {sizeof(clap_event_transport), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT,
                            0};
        transport.flags = CLAP_TRANSPORT_HAS_TEMPO | (playing ? CLAP_TRANSPORT_IS_PLAYING : 0);
        transport.tempo = bpm;
        // Once set, data.transport keeps pointing at this member for every later process call.
        data.transport = &transport;
    }

    // Empty when every output sample is finite and no louder than its input.
    std::string heardRight() const
    {
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < out[c].size(); ++i)
                if (!std::isfinite(out[c][i]) || std::abs(out[c][i]) > std::abs(in[c][i]) + 1e-6f)
                    return "channel " + std::to_string(c) + " sample " + std::to_string(i) + " is " +
                           std::to_string(out[c][i]) + " for an input of " + std::to_string(in[c][i]);
        return {};
    }

    std::array<std::vector<float>, 2> in, out;
    std::array<float*, 2> inPointers{}, outPointers{};
    clap_audio_buffer inputPorts{}, outputPorts{};
    std::vector<clap_event_param_value> events;
    clap_event_transport transport{};
    clap_input_events inEvents{
        this,
        [](const clap_input_events* list)
        { return static_cast<uint32_t>(static_cast<ClapBlock*>(list->ctx)->events.size()); },
        [](const clap_input_events* list, uint32_t index) -> const clap_event_header*
        {
            auto& listed = static_cast<ClapBlock*>(list->ctx)->events;
            // An index past the end gives null instead of reading out of range.
            return index < listed.size() ? &listed[index].header : nullptr;
        }};
    clap_output_events outEvents{nullptr,
                                 [](const clap_output_events*, const clap_event_header*) { return true; }};
    clap_process data{};
};

// One plug-in, created and initialised; released in the order hosts use.
class ClapInstance
{
public:
    explicit ClapInstance(const ClapModule& module, ClapHostApp& app)
    {
        // Only a factory offering exactly one plug-in is used. Otherwise plugin stays null and the
        // destructor does nothing.
        if (module.factory == nullptr || module.factory->get_plugin_count(module.factory) != 1)
            return;
        const auto* descriptor = module.factory->get_plugin_descriptor(module.factory, 0);
        plugin = module.factory->create_plugin(module.factory, &app.host, descriptor->id);
        // If init fails, plugin stays set but params and state stay null. The destructor still
        // destroys it.
        if (plugin == nullptr || !plugin->init(plugin))
            return;
        params = extension<clap_plugin_params>(CLAP_EXT_PARAMS);
        state = extension<clap_plugin_state>(CLAP_EXT_STATE);
    }
    ~ClapInstance()
    {
        if (plugin == nullptr)
            return;
        // Processing stops and deactivation happens before destroy, in the order stop_processing,
        // deactivate, destroy.
        stop();
        plugin->destroy(plugin);
    }
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    template <typename Extension> const Extension* extension(const char* id) const
    {
        return static_cast<const Extension*>(plugin->get_extension(plugin, id));
    }

    bool start(uint32_t maxFrames = 512, double sampleRate = 48000.0)
    {
        // Activation runs on the calling thread as the main thread, with a minimum of 1 frame and
        // a maximum of maxFrames. start_processing then runs marked as the audio thread.
        active = plugin->activate(plugin, sampleRate, 1, maxFrames);
        const AsAudioThread audio;
        processing = active && plugin->start_processing(plugin);
        return processing;
    }
    void stop()
    {
        // stop_processing runs as the audio thread and deactivate as the main thread, matching
        // start.
        if (processing)
        {
            const AsAudioThread audio;
            plugin->stop_processing(plugin);
        }
        if (active)
            plugin->deactivate(plugin);
        // Clearing both flags makes a second stop, or the destructor after a stop, do nothing
        // more.
        processing = active = false;
    }
    clap_process_status process(ClapBlock& block)
    {
        const AsAudioThread audio;
        return plugin->process(plugin, &block.data);
    }

    // The parameter's CLAP ID by its name, or CLAP_INVALID_ID.
    clap_id idOf(const std::string& name) const
    {
        // The search goes by display name and returns the first match. Without a params extension
        // it returns CLAP_INVALID_ID at once.
        for (uint32_t i = 0; params != nullptr && i < params->count(plugin); ++i)
        {
            clap_param_info info{};
            if (params->get_info(plugin, i, &info) && name == info.name)
                return info.id;
        }
        return CLAP_INVALID_ID;
    }
    double value(clap_id id) const
    {
        // Starts as NaN, so a value the plug-in does not write reads as NaN.
        double v = std::nan("");
        params->get_value(plugin, id, &v);
        return v;
    }

    const clap_plugin* plugin = nullptr;
    const clap_plugin_params* params = nullptr;
    const clap_plugin_state* state = nullptr;

private:
    bool active = false, processing = false;
};

// State streams over memory, with the failures a host's stream may show.
struct ClapMemoryStream
{
    std::string data;
    size_t readAt = 0;
    clap_ostream out{this,
                     [](const clap_ostream* s, const void* buffer, uint64_t size) -> int64_t
                     {
                         auto* self = static_cast<ClapMemoryStream*>(s->ctx);
                         // Appends every byte and always reports the full size as written.
                         self->data.append(static_cast<const char*>(buffer), size);
                         return static_cast<int64_t>(size);
                     }};
    clap_istream in{this,
                    [](const clap_istream* s, void* buffer, uint64_t size) -> int64_t
                    {
                        auto* self = static_cast<ClapMemoryStream*>(s->ctx);
                        // Reads whatever remains, up to the request. With 10 bytes stored, readAt
                        // at 8 and a request of 4, it copies 2. At the end it returns 0.
                        const size_t count = std::min<uint64_t>(size, self->data.size() - self->readAt);
                        std::copy_n(self->data.data() + self->readAt, count, static_cast<char*>(buffer));
                        self->readAt += count;
                        return static_cast<int64_t>(count);
                    }};
};
