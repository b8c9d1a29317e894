/*
 * Drives the built CLAP plug-in through the raw host as an AudioPath. The constructor loads it,
 * looks up each parameter's id by name and wires one reusable clap_process to event, transport and
 * stereo buffer storage held in the object. beforeBlock refills that storage from a BlockPlan,
 * turning points into parameter events and the plan's tempo and position into the transport.
 * process only points the buffers at the caller's channels and calls the plug-in. prepare is the
 * only place the instance is started, so it comes before the first block.
 */
#include "AudioPaths.h"
#include "ClapHost.h"
#include "ParameterTable.h"

#include <array>
#include <cmath>

namespace
{
// The built CLAP through the tests' raw CLAP host, as Bitwig or REAPER run
// it: parameters as events at their sample in their own ranges, Bypass as
// the parameter flagged so, the transport with every block. Events are built
// before the block, in storage reserved once.
class ClapPath final : public AudioPath
{
public:
    ClapPath() : module(clapUnderTest()), instance(module, app)
    {
        // beforeBlock clears and refills this vector, so a block of up to 1024 events never
        // regrows its storage.
        events.reserve(1024);
        // On a failed load nothing below is wired; whyNotReady reports the load before it looks at
        // the ids, which stay at zero.
        if (instance.plugin == nullptr)
            return;
        // ids[i] holds the id of kParameters row i, so a point's parameter index picks its id
        // directly.
        for (size_t i = 0; i < kParameters.size(); ++i)
            ids[i] = instance.idOf(kParameters[i].name);
        bypass = instance.idOf("Bypass");
        // The list's callbacks are captureless lambdas that reach this object through ctx and read
        // events when the plug-in asks, so the list shows what the latest beforeBlock built.
        list.ctx = this;
        list.size = [](const clap_input_events* l)
        { return static_cast<uint32_t>(static_cast<ClapPath*>(l->ctx)->events.size()); };
        list.get = [](const clap_input_events* l, uint32_t index) -> const clap_event_header*
        { return &static_cast<ClapPath*>(l->ctx)->events[index].header; };
        // One stereo bus each way; only the data32 pointers change, set in process for each block.
        data.audio_inputs = &inputs;
        data.audio_outputs = &outputs;
        data.audio_inputs_count = data.audio_outputs_count = 1;
        inputs.channel_count = outputs.channel_count = 2;
        data.in_events = &list;
        // The plug-in's output events are accepted and dropped.
        data.out_events = &ignored;
        data.transport = &transport;
        // -1 tells the plug-in that no steady time is given.
        data.steady_time = -1;
    }

    std::string whyNotReady() const override
    {
        if (instance.plugin == nullptr)
            return "the CLAP did not load: " + clapUnderTest();
        for (const auto id : ids)
            if (id == CLAP_INVALID_ID)
                return "the CLAP lacks a parameter";
        return bypass == CLAP_INVALID_ID ? "the CLAP has no Bypass" : "";
    }

    // As on a host restart, the instance is stopped and started again with the new rate and
    // largestBlock as its most frames.
    void prepare(double sampleRate, int largestBlock) override
    {
        instance.stop();
        instance.start(static_cast<uint32_t>(largestBlock), sampleRate);
    }

    void beforeBlock(const BlockPlan& plan) override
    {
        events.clear();
        // Bypass is sent only when it changes, at time 0; bypassed starts false, so a first block
        // that is not bypassed sends nothing.
        if (plan.bypassed != bypassed)
            add(bypass, plan.bypassed ? 1.0 : 0.0, 0);
        bypassed = plan.bypassed;
        for (const auto& point : plan.points)
        {
            const auto& row = kParameters[static_cast<size_t>(point.parameter)];
            // Maps the normalised value into the row's own range: for a row from 0 to 10 and 0.25
            // this gives 2.5, sent as is for a number and as 3 for any other kind, since
            // std::round takes halves away from zero.
            const double value = row.start + (row.end - row.start) * static_cast<double>(point.normalised);
            add(ids[static_cast<size_t>(point.parameter)],
                row.kind == ParameterKind::number ? value : std::round(value),
                static_cast<uint32_t>(point.offset));
        }
        // The transport is rebuilt whole each block, so no flag or field carries over from the
        // last one.
        transport = {};
        transport.header = {sizeof transport, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
        transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
                          (plan.playing ? CLAP_TRANSPORT_IS_PLAYING : 0);
        transport.tempo = plan.bpm;
        // The plan's quarter notes become CLAP's fixed-point beat time, rounded to the nearest
        // step.
        transport.song_pos_beats =
            static_cast<clap_beattime>(std::llround(plan.beats * CLAP_BEATTIME_FACTOR));
    }

    void process(const BlockPlan& plan, float** in, float** out) override
    {
        inputs.data32 = in;
        outputs.data32 = out;
        // Only the per-block fields are set here; the events and transport must already have been
        // filled by beforeBlock.
        data.frames_count = static_cast<uint32_t>(plan.samples);
        const AsAudioThread audio;
        instance.plugin->process(instance.plugin, &data);
    }

private:
    // Appends a value event for one parameter at the given sample; the -1 fields leave it unbound
    // to any note, port, channel or key.
    void add(clap_id id, double value, uint32_t time)
    {
        clap_event_param_value event{};
        event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        event.param_id = id;
        event.note_id = event.port_index = event.channel = event.key = -1;
        event.value = value;
        events.push_back(event);
    }

    ClapModule module;
    ClapHostApp app;
    ClapInstance instance;
    std::array<clap_id, kParameters.size()> ids{};
    clap_id bypass = CLAP_INVALID_ID;
    // The Bypass state last sent, compared in beforeBlock.
    bool bypassed = false;
    std::vector<clap_event_param_value> events;
    clap_event_transport transport{};
    clap_input_events list{};
    // Answers true to every push without keeping the event.
    clap_output_events ignored{nullptr,
                               [](const clap_output_events*, const clap_event_header*) { return true; }};
    clap_audio_buffer inputs{}, outputs{};
    clap_process data{};
};
} // namespace

std::unique_ptr<AudioPath> openClap()
{
    return std::make_unique<ClapPath>();
}
