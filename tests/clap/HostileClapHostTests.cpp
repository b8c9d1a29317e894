// A raw CLAP host that makes the mistakes hosts make, against the built CLAP.
// Each row runs in a process of its own, on a fresh instance: a crash, a hang
// (the test's timeout), a sanitizer report, or an answer that does not match
// what was done, fails that row alone, as does output that is not finite or
// louder than its input.

#include "ClapHost.h"
#include "EditorParentWindow.h"
#include "HeapInUse.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>

namespace
{
using Finding = std::string;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// One hostile scenario: mistake names it and its test, and run returns an empty Finding when the
// plug-in held, or text saying what went wrong.
struct Row
{
    const char* mistake;
    std::function<Finding(const ClapModule&, ClapHostApp&)> run;
};

// Findings are texts joined together: a call that should have refused adds what it was, and a
// refusal adds nothing.
Finding claimed(bool answer, const std::string& what)
{
    return answer ? what + " answered true; " : Finding{};
}

// Plays one block after the mistakes: the instance still sounds right.
Finding stillPlays(ClapInstance& plugin)
{
    ClapBlock block(256);
    // Fails on a refused block, or else returns heardRight's report on the output, which is empty
    // when it sounds right.
    if (plugin.process(block) != CLAP_PROCESS_CONTINUE)
        return "a good block afterwards was refused";
    return block.heardRight();
}

// An input stream that reads a memory block through a rule of the row's own.
struct RuledInput
{
    std::string data;
    size_t at = 0;
    std::function<int64_t(RuledInput&, void*, uint64_t)> rule;
    clap_istream stream{this,
                        [](const clap_istream* s, void* buffer, uint64_t size) -> int64_t
                        {
                            // The callback recovers the RuledInput from ctx and lets the row's
                            // rule answer.
                            auto* self = static_cast<RuledInput*>(s->ctx);
                            return self->rule(*self, buffer, size);
                        }};
    int64_t honest(void* buffer, uint64_t size)
    {
        // Hands out up to size of the bytes left; at never passes data.size(), since only honest
        // moves it, and at the end it returns 0.
        const size_t count = std::min<uint64_t>(size, data.size() - at);
        std::memcpy(buffer, data.data() + at, count);
        at += count;
        return static_cast<int64_t>(count);
    }
};

std::string savedState(ClapInstance& plugin)
{
    ClapMemoryStream saved;
    // The save's own answer is not checked; whatever was written is returned.
    plugin.state->save(plugin.plugin, &saved.out);
    return saved.data;
}

const Row kRows[]{
    {"CallsBeforeInit",
     [](const ClapModule& module, ClapHostApp& app)
     {
         // Descriptor 0 is the module's one plug-in, and the instance is made without init.
         const auto* descriptor = module.factory->get_plugin_descriptor(module.factory, 0);
         const clap_plugin* plugin = module.factory->create_plugin(module.factory, &app.host, descriptor->id);
         if (plugin == nullptr)
             return Finding{"create_plugin failed"};
         // Each call here must answer false before init; any true answer is added to the finding.
         Finding finding = claimed(plugin->activate(plugin, 48000.0, 1, 512), "activate before init") +
                           claimed(plugin->start_processing(plugin), "start_processing before init");
         ClapBlock block(64);
         if (plugin->process(plugin, &block.data) != CLAP_PROCESS_ERROR)
             finding += "process before init was not refused";
         // The extensions themselves may be handed out, but their calls must refuse until init.
         if (const auto* params =
                 static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS)))
         {
             clap_param_info info{};
             finding += claimed(params->count(plugin) != 0, "params.count before init") +
                        claimed(params->get_info(plugin, 0, &info), "params.get_info before init");
         }
         if (const auto* state =
                 static_cast<const clap_plugin_state*>(plugin->get_extension(plugin, CLAP_EXT_STATE)))
         {
             ClapMemoryStream stream;
             finding += claimed(state->save(plugin, &stream.out), "state.save before init");
         }
         // The refused calls must leave the instance able to init normally.
         if (!plugin->init(plugin))
             finding += "init after those calls failed";
         plugin->destroy(plugin);
         return finding;
     }},
    {"CallsAfterDestroy",
     [](const ClapModule& module, ClapHostApp& app)
     {
         const auto* descriptor = module.factory->get_plugin_descriptor(module.factory, 0);
         const clap_plugin* plugin = module.factory->create_plugin(module.factory, &app.host, descriptor->id);
         // Init and activate, then destroy without deactivate, keeping the params pointer taken
         // before the destroy.
         plugin->init(plugin);
         const auto* params =
             static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
         plugin->activate(plugin, 48000.0, 1, 512);
         plugin->destroy(plugin);
         // Every call on the destroyed instance must refuse; the row counts on the shell a
         // destroyed instance keeps.
         Finding finding = claimed(plugin->init(plugin), "init after destroy") +
                           claimed(plugin->activate(plugin, 48000.0, 1, 512), "activate after destroy") +
                           claimed(plugin->get_extension(plugin, CLAP_EXT_PARAMS) != nullptr,
                                   "get_extension after destroy");
         double value = 0.0;
         finding += claimed(params->get_value(plugin, 0, &value), "params.get_value after destroy");
         ClapBlock block(64);
         if (plugin->process(plugin, &block.data) != CLAP_PROCESS_ERROR)
             finding += "process after destroy was not refused";
         // A deactivate and a second destroy follow; the row passes only if the process survives
         // them and nothing above answered true.
         plugin->deactivate(plugin);
         plugin->destroy(plugin);
         return finding;
     }},
    {"FactoryCallsWithNonsense",
     [](const ClapModule& module, ClapHostApp& app)
     {
         const auto* f = module.factory;
         // The module has one descriptor, and a null or unknown id or a null host must each yield
         // no instance.
         return claimed(f->get_plugin_descriptor(f, 1) != nullptr, "a second descriptor") +
                claimed(f->create_plugin(f, &app.host, nullptr) != nullptr, "create_plugin(null id)") +
                claimed(f->create_plugin(f, &app.host, "com.glimmerfold.other") != nullptr,
                        "create_plugin(another id)") +
                claimed(f->create_plugin(f, nullptr, f->get_plugin_descriptor(f, 0)->id) != nullptr,
                        "create_plugin(null host)");
     }},
    {"ActivationsNoHostCanMean",
     [](const ClapModule& module, ClapHostApp& app)
     {
         ClapInstance plugin(module, app);
         const struct
         {
             double rate;
             uint32_t least, most;
         } mistakes[]{{48000.0, 1, 0},          {48000.0, 0, 0},     {48000.0, 1, 0xFFFFFF00u},
                      {48000.0, 1, UINT32_MAX}, {48000.0, 600, 512}, {0.0, 1, 512},
                      {kNaN, 1, 512},           {kInfinity, 1, 512}, {-48000.0, 1, 512}};
         Finding finding;
         for (const auto& m : mistakes)
             if (plugin.plugin->activate(plugin.plugin, m.rate, m.least, m.most))
             {
                 finding += "activate(" + std::to_string(m.rate) + ", " + std::to_string(m.least) + ", " +
                            std::to_string(m.most) + ") answered true; ";
                 plugin.plugin->deactivate(plugin.plugin);
             }
         // After all those refusals a proper start must still succeed, and the instance must play.
         if (!plugin.start(256))
             return finding + "a good activation afterwards failed";
         return finding + stillPlays(plugin);
     }},
    {"ProcessBeforeStartProcessing",
     [](const ClapModule& module, ClapHostApp& app)
     {
         ClapInstance plugin(module, app);
         // Activated, but start_processing is never called before process.
         plugin.plugin->activate(plugin.plugin, 48000.0, 1, 256);
         ClapBlock block(256);
         const AsAudioThread audio;
         const auto status = plugin.plugin->process(plugin.plugin, &block.data);
         plugin.plugin->deactivate(plugin.plugin);
         // The block must be refused, and its output must still pass heardRight.
         return (status == CLAP_PROCESS_ERROR ? Finding{} : Finding{"it was not refused; "}) +
                block.heardRight();
     }},
    {"BlocksThatDoNotMatchThePorts",
     [](const ClapModule& module, ClapHostApp& app)
     {
         ClapInstance plugin(module, app);
         plugin.start(256);
         // Declared before the mistakes, since the last lambda captures it by reference and points
         // the block at it.
         clap_audio_buffer twoPorts[2]{};
         const std::pair<const char*, std::function<void(ClapBlock&)>> mistakes[]{
             {"one channel", [](ClapBlock& b) { b.outputPorts.channel_count = 1; }},
             {"no channel array", [](ClapBlock& b) { b.inputPorts.data32 = nullptr; }},
             {"a null channel", [](ClapBlock& b) { b.outPointers[1] = nullptr; }},
             {"no input port", [](ClapBlock& b) { b.data.audio_inputs_count = 0; }},
             {"a null port array", [](ClapBlock& b) { b.data.audio_outputs = nullptr; }},
             {"two output ports",
              [&](ClapBlock& b)
              {
                  // Both ports copy the one real output port, so the count is wrong while the
                  // buffers are valid.
                  twoPorts[0] = twoPorts[1] = b.outputPorts;
                  b.data.audio_outputs = twoPorts;
                  b.data.audio_outputs_count = 2;
              }},
         };
         Finding finding;
         for (const auto& [what, spoil] : mistakes)
         {
             ClapBlock block(256);
             spoil(block);
             // Every spoiled block must be refused and leave output that heardRight accepts, and
             // the instance must then play a good block.
             if (plugin.process(block) != CLAP_PROCESS_ERROR)
                 finding += std::string("a block with ") + what + " was not refused; ";
             if (auto heard = block.heardRight(); !heard.empty())
                 finding += std::string("with ") + what + ": " + heard + "; ";
         }
         return finding + stillPlays(plugin);
     }},
    {"ABlockLongerThanActivatedSoundsAsActivatedOnes",
     [](const ClapModule& module, ClapHostApp& app)
     {
         const auto heard = [&](uint32_t length)
         {
             ClapInstance plugin(module, app);
             // Activated for 128 frames at most, then fed blocks of 2048 samples as well as blocks
             // of 128.
             plugin.start(128);
             std::vector<float> out;
             for (uint32_t start = 0; start < 2048; start += length)
             {
                 // A steady input of 0.75, with depth set to 1 at the first sample of the first
                 // block; the left channel is kept.
                 ClapBlock block(length, 0.75f);
                 if (start == 0)
                     block.addParam(plugin.idOf("Depth"), 1.0, 0);
                 plugin.process(block);
                 out.insert(out.end(), block.out[0].begin(), block.out[0].end());
             }
             return out;
         };
         // One 2048-sample block against sixteen of 128: each sample must agree within 1e-6.
         const auto whole = heard(2048), pieces = heard(128);
         for (size_t i = 0; i < whole.size(); ++i)
             if (std::abs(whole[i] - pieces[i]) > 1e-6f)
                 return "sample " + std::to_string(i) + " differs: " + std::to_string(whole[i]) +
                        " against " + std::to_string(pieces[i]);
         return Finding{};
     }},
    {"EventsNoHostShouldSend",
     [](const ClapModule& module, ClapHostApp& app)
     {
         ClapInstance plugin(module, app);
         plugin.start(512);
         std::vector<clap_param_info> params(plugin.params->count(plugin.plugin));
         for (uint32_t i = 0; i < params.size(); ++i)
             plugin.params->get_info(plugin.plugin, i, &params[i]);
         Finding finding;
         for (int round = 0; round < 20; ++round)
         {
             ClapBlock block(512);
             // Times start at 2000, far past the 512-sample block, fall by 37 per event and jump
             // to 3000 once at or below 37: 2000, 1963, 1926 and so on, out of order and mostly
             // outside the block.
             uint32_t time = 2000;
             for (const auto& info : params)
                 for (double value : {kNaN, kInfinity, -kInfinity, 1e300, -1e300, info.max_value + 5.0,
                                      info.min_value - 5.0, (info.min_value + info.max_value) / 2})
                 {
                     // Out of order, past the block, with cookies of other parameters.
                     block.addParam(info.id, value, time, params[(time + 1) % params.size()].cookie);
                     time = time > 37 ? time - 37 : 3000;
                 }
             // An id no parameter has, then the invalid id, each at sample 0.
             block.addParam(12345, 0.5, 0);
             block.addParam(CLAP_INVALID_ID, 0.5, 0);
             // A note-on header at sample 5, sized as a note event, with the rest of the event
             // left zeroed.
             clap_event_header noteOn{sizeof(clap_event_note), 5, CLAP_CORE_EVENT_SPACE_ID,
                                      CLAP_EVENT_NOTE_ON, 0};
             block.events.push_back({});
             block.events.back().header = noteOn;
             if (plugin.process(block) != CLAP_PROCESS_CONTINUE)
                 return Finding{"the block was refused"};
             if (auto heard = block.heardRight(); !heard.empty())
                 return heard;
         }
         // The negated test also catches NaN: after all the rounds, every parameter must read
         // inside its own range.
         for (const auto& info : params)
         {
             const double now = plugin.value(info.id);
             if (!(now >= info.min_value && now <= info.max_value))
                 finding += std::string(info.name) + " is now " + std::to_string(now) + "; ";
         }
         return finding + stillPlays(plugin);
     }},
    {"EventListsThatLie",
     [](const ClapModule& module, ClapHostApp& app)
     {
         ClapInstance plugin(module, app);
         plugin.start(512);
         ClapBlock block(512);
         // A list that claims four billion events and has none.
         block.inEvents.size = [](const clap_input_events*) { return UINT32_MAX; };
         block.inEvents.get = [](const clap_input_events*, uint32_t) -> const clap_event_header*
         { return nullptr; };
         // The block also has no output list.
         block.data.out_events = nullptr;
         const auto start = std::chrono::steady_clock::now();
         plugin.process(block);
         if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5))
             return Finding{"a lying list took the plug-in seconds"};
         // Then a block with no input list at all; both blocks must leave output that heardRight
         // accepts.
         block.data.in_events = nullptr;
         plugin.process(block);
         return block.heardRight() + stillPlays(plugin);
     }},
    {"ParameterCallsWithNonsense",
     [](const ClapModule& module, ClapHostApp& app)
     {
         ClapInstance plugin(module, app);
         const auto* p = plugin.params;
         const clap_id depth = plugin.idOf("Depth"), rate = plugin.idOf("Rate (Hz)");
         clap_param_info info{};
         double value = 0.0;
         char text[64]{};
         // A megabyte of 'x', terminated in its last byte, as text to parse; hugeOut is a buffer
         // of the same size to write into.
         std::vector<char> huge(1 << 20, 'x');
         huge.back() = 0;
         std::vector<char> hugeOut(1 << 20);
         // Each of these must answer false: a bad index, null pointers, unknown ids, values that
         // are not finite, a zero size and text that does not parse.
         Finding finding =
             claimed(p->get_info(plugin.plugin, 9, &info), "get_info(9)") +
             claimed(p->get_info(plugin.plugin, UINT32_MAX, &info), "get_info(UINT32_MAX)") +
             claimed(p->get_info(plugin.plugin, 0, nullptr), "get_info(0, null)") +
             claimed(p->get_value(plugin.plugin, 12345, &value), "get_value(unknown)") +
             claimed(p->get_value(plugin.plugin, depth, nullptr), "get_value(null)") +
             claimed(p->value_to_text(plugin.plugin, 12345, 0.5, text, 64), "value_to_text(unknown)") +
             claimed(p->value_to_text(plugin.plugin, depth, kNaN, text, 64), "value_to_text(NaN)") +
             claimed(p->value_to_text(plugin.plugin, depth, kInfinity, text, 64), "value_to_text(infinity)") +
             claimed(p->value_to_text(plugin.plugin, depth, 0.5, nullptr, 64), "value_to_text(null buffer)") +
             claimed(p->value_to_text(plugin.plugin, depth, 0.5, text, 0), "value_to_text(size 0)") +
             claimed(p->text_to_value(plugin.plugin, depth, "nan", &value), "text_to_value(\"nan\")") +
             claimed(p->text_to_value(plugin.plugin, depth, "garbage", &value),
                     "text_to_value(\"garbage\")") +
             claimed(p->text_to_value(plugin.plugin, depth, huge.data(), &value),
                     "text_to_value(a megabyte)") +
             claimed(p->text_to_value(plugin.plugin, depth, nullptr, &value), "text_to_value(null)") +
             claimed(p->text_to_value(plugin.plugin, 12345, "0.5", &value), "text_to_value(unknown)");
         char one[1]{'z'};
         // A one-byte buffer may be refused, but if accepted it may hold only the terminator.
         if (p->value_to_text(plugin.plugin, rate, 1e9, one, 1) && one[0] != 0)
             finding += "a one-byte buffer was left unterminated; ";
         // A megabyte buffer must be accepted and get text of at most 64 characters.
         if (!p->value_to_text(plugin.plugin, rate, 5.0, hugeOut.data(),
                               static_cast<uint32_t>(hugeOut.size())) ||
             std::strlen(hugeOut.data()) > 64)
             finding += "value_to_text into a megabyte failed; ";
         // "1e9" may be refused, but if accepted, the rate it gives must not exceed 20.
         if (p->text_to_value(plugin.plugin, rate, "1e9", &value) && value > 20.0)
             finding += "text_to_value(\"1e9\") gave " + std::to_string(value) + "; ";
         return finding;
     }},
    {"StateStreamsThatFail",
     [](const ClapModule& module, ClapHostApp& app)
     {
         ClapInstance plugin(module, app);
         // A state saved from a fresh instance, with depth at its default.
         const std::string good = savedState(plugin);
         const clap_id depth = plugin.idOf("Depth");
         // Each rule feeds the edited state, and loads says whether the load must succeed and
         // change depth; "an error half way" reads 10 bytes at positions 0, 10 and 20, then
         // answers -1 at 30.
         const struct
         {
             const char* what;
             bool loads;
             std::function<int64_t(RuledInput&, void*, uint64_t)> rule;
         } rows[]{
             {"an error at once", false, [](RuledInput&, void*, uint64_t) { return int64_t{-1}; }},
             {"an error half way", false,
              [](RuledInput& s, void* b, uint64_t) { return s.at > 20 ? int64_t{-1} : s.honest(b, 10); }},
             {"a byte at a time", true, [](RuledInput& s, void* b, uint64_t) { return s.honest(b, 1); }},
             {"more than asked for", false,
              [](RuledInput& s, void* b, uint64_t n) { return s.honest(b, n) > 0 ? int64_t(n + 100) : 0; }},
             {"nothing at all", false, [](RuledInput&, void*, uint64_t) { return int64_t{0}; }},
             {"no end", false,
              [](RuledInput&, void* b, uint64_t n)
              {
                  std::memset(b, 'x', n);
                  return static_cast<int64_t>(n);
              }},
             {"garbage", false,
              [](RuledInput&, void* b, uint64_t n)
              {
                  // The static flag flips on every call: the first call fills the buffer with 'x'
                  // and returns n, the second returns 0 as an end, so the whole stream is 'x'.
                  static bool once = false;
                  std::memset(b, 'x', n);
                  once = !once;
                  return once ? static_cast<int64_t>(n) : 0;
              }},
         };
         Finding finding;
         for (const auto& row : rows)
         {
             // A fresh instance per row, so one row's load cannot affect the next.
             ClapInstance fresh(module, app);
             double before = 0.0;
             fresh.params->get_value(fresh.plugin, depth, &before);
             // The good state with depth at 0.25: a load that took it changes depth.
             std::string edited = good;
             // The pattern is 18 characters long, so the replace overwrites the value's first
             // three characters with "0.2"; if the pattern is absent, the state goes unedited and
             // no load can change depth.
             if (const auto at = edited.find("id=\"depth\" value=\""); at != std::string::npos)
                 edited.replace(at + 18, 3, "0.2");
             RuledInput input{edited, 0, row.rule};
             const bool loaded = fresh.state->load(fresh.plugin, &input.stream);
             const bool changed = fresh.value(depth) != before;
             // A load must both answer and act as expected: a refused load must leave depth as it
             // was, and an accepted one must change it.
             if (loaded != row.loads || changed != row.loads)
                 finding += std::string("a stream with ") + row.what + " answered " +
                            (loaded ? "true" : "false") +
                            (changed ? " and changed depth; " : " and left depth; ");
         }
         // Saving into streams that fail, take nothing, or take a byte at a time.
         const struct
         {
             const char* what;
             bool saves;
             int64_t (*write)(const clap_ostream*, const void*, uint64_t);
         } sinks[]{
             {"an error", false, [](const clap_ostream*, const void*, uint64_t) { return int64_t{-1}; }},
             {"nothing taken", false, [](const clap_ostream*, const void*, uint64_t) { return int64_t{0}; }},
             {"more taken than given", false,
              [](const clap_ostream*, const void*, uint64_t n) { return static_cast<int64_t>(n + 1); }},
             {"a byte at a time", true,
              [](const clap_ostream*, const void*, uint64_t) { return int64_t{1}; }}};
         for (const auto& sink : sinks)
         {
             // No context is given, since each sink's write ignores it.
             const clap_ostream stream{nullptr, sink.write};
             // Saving must succeed into a sink that takes one byte per call, so the plug-in must
             // keep writing the rest; an error, nothing taken or more taken than given must make
             // it answer false.
             if (plugin.state->save(plugin.plugin, &stream) != sink.saves)
                 finding += std::string("saving into a stream with ") + sink.what + " answered " +
                            (sink.saves ? "false; " : "true; ");
         }
         // Null streams must be refused too.
         return finding + claimed(plugin.state->load(plugin.plugin, nullptr), "load(null)") +
                claimed(plugin.state->save(plugin.plugin, nullptr), "save(null)");
     }},
    {"EditorCallsOutOfOrder",
     [](const ClapModule& module, ClapHostApp& app)
     {
         ClapInstance plugin(module, app);
         const auto* gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
         // An X11 window whose handle is null.
         const clap_window none{CLAP_WINDOW_API_X11, {nullptr}};
         uint32_t width = 0, height = 0;
         // Before create, every call must refuse, and create must refuse a null API, an unknown
         // API and a floating window.
         Finding finding =
             claimed(gui->show(plugin.plugin), "show before create") +
             claimed(gui->get_size(plugin.plugin, &width, &height), "get_size before create") +
             claimed(gui->set_parent(plugin.plugin, &none), "set_parent before create") +
             claimed(gui->set_scale(plugin.plugin, 2.0), "set_scale before create") +
             claimed(gui->create(plugin.plugin, nullptr, false), "create(null api)") +
             claimed(gui->create(plugin.plugin, "cocoa-on-linux", false), "create(unknown api)") +
             claimed(gui->create(plugin.plugin, CLAP_WINDOW_API_X11, true), "create(floating)");
         // Destroying an editor that was never made must be survived.
         gui->destroy(plugin.plugin);
         // The one proper create.
         if (!gui->create(plugin.plugin, CLAP_WINDOW_API_X11, false))
             return finding + "create failed";
         // Then a second create, show with no parent, parents that are no window, a NaN scale and
         // a size of 0 by UINT32_MAX must each refuse.
         finding += claimed(gui->create(plugin.plugin, CLAP_WINDOW_API_X11, false), "a second create") +
                    claimed(gui->show(plugin.plugin), "show without a parent") +
                    claimed(gui->set_parent(plugin.plugin, &none), "set_parent(no window)") +
                    claimed(gui->set_parent(plugin.plugin, nullptr), "set_parent(null)") +
                    claimed(gui->set_scale(plugin.plugin, kNaN), "set_scale(NaN)") +
                    claimed(gui->set_size(plugin.plugin, 0, UINT32_MAX), "set_size(0, huge)");
         // The editor is destroyed twice, and show on the destroyed editor must then refuse.
         gui->destroy(plugin.plugin);
         gui->destroy(plugin.plugin);
         return finding + claimed(gui->show(plugin.plugin), "show after destroy");
     }},
    {"DestroyedWithItsEditorOpen",
     [](const ClapModule& module, ClapHostApp& app)
     {
         const EditorParentWindow editorParent;
         // Without a display the row passes, unless the environment requires one.
         if (!editorParent.isOpen())
             return EditorParentWindow::required() ? Finding{"no display to open the editor on"} : Finding{};
         const auto window = editorParent.id();
         Finding finding;
         {
             ClapInstance plugin(module, app);
             plugin.start(256);
             const auto* gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
             clap_window parent{CLAP_WINDOW_API_X11, {nullptr}};
             parent.x11 = window;
             if (!gui->create(plugin.plugin, CLAP_WINDOW_API_X11, false) ||
                 !gui->set_parent(plugin.plugin, &parent) || !gui->show(plugin.plugin))
                 finding = "the editor did not open";
             // Gives the open editor 300 ms to run before the instance goes.
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             // The instance goes, processing and its editor open, without a word to either.
         }
         return finding;
     }},
    {"MainThreadCallsFromTheAudioThread",
     [](const ClapModule& module, ClapHostApp& app)
     {
         ClapInstance plugin(module, app);
         plugin.start(256);
         Finding finding;
         {
             const AsAudioThread audio;
             ClapMemoryStream stream;
             clap_param_info info{};
             // deactivate and destroy are main-thread calls; made from the audio thread, they must
             // be ignored, since stillPlays later processes on this instance and its own teardown
             // follows.
             plugin.plugin->deactivate(plugin.plugin);
             // These are main-thread calls too, and each must answer false here.
             finding = claimed(plugin.state->save(plugin.plugin, &stream.out), "state.save") +
                       claimed(plugin.params->get_info(plugin.plugin, 0, &info), "params.get_info") +
                       claimed(plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI)
                                   ->create(plugin.plugin, CLAP_WINDOW_API_X11, false),
                               "gui.create");
             plugin.plugin->destroy(plugin.plugin);
         }
         return finding + stillPlays(plugin);
     }},
    {"TemposAndTransportsNoHostShouldSend",
     [](const ClapModule& module, ClapHostApp& app)
     {
         ClapInstance plugin(module, app);
         plugin.start(512);
         // Tempos that are not a number, zero, negative, huge and infinite, each with tempo sync
         // switched on; each block must be taken and must sound right.
         for (double tempo : {kNaN, 0.0, -120.0, 1e300, kInfinity})
         {
             ClapBlock block(512);
             block.setTempo(tempo, true);
             block.addParam(plugin.idOf("Tempo Sync"), 1.0, 0);
             if (plugin.process(block) != CLAP_PROCESS_CONTINUE)
                 return "a block at " + std::to_string(tempo) + " bpm was refused";
             if (auto heard = block.heardRight(); !heard.empty())
                 return "at " + std::to_string(tempo) + " bpm " + heard;
         }
         return Finding{};
     }},
    {"EditorScalesInAnyOrder",
     [](const ClapModule& module, ClapHostApp& app)
     {
         const EditorParentWindow editorParent;
         if (!editorParent.isOpen())
             return EditorParentWindow::required() ? Finding{"no display to open the editor on"} : Finding{};
         ClapInstance plugin(module, app);
         const auto* gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
         clap_window parent{CLAP_WINDOW_API_X11, {nullptr}};
         parent.x11 = editorParent.id();
         if (!gui->create(plugin.plugin, CLAP_WINDOW_API_X11, false) ||
             !gui->set_parent(plugin.plugin, &parent))
             return Finding{"the editor did not open"};
         Finding finding;
         // Scales at which the editor cannot be drawn must be refused.
         for (double scale : {1e-9, 0.01, 0.4, 1e6})
             finding += claimed(gui->set_scale(plugin.plugin, scale),
                                "set_scale(" + std::to_string(scale) + "), where the editor cannot be drawn");
         // Then ordinary scales in any order, repeats included; each must give an editor of 592 by
         // 348 scaled and rounded, such as 740 by 435 at 1.25.
         for (double scale : {1.25, 1.5, 2.0, 1.75, 0.5, 1.0, 3.0, 1.0})
         {
             uint32_t width = 0, height = 0;
             if (!gui->set_scale(plugin.plugin, scale) || !gui->get_size(plugin.plugin, &width, &height))
                 return finding + "set_scale(" + std::to_string(scale) + ") or get_size failed";
             const auto wanted = [scale](int side)
             { return static_cast<uint32_t>(std::lround(side * scale)); };
             if (width != wanted(592) || height != wanted(348))
                 finding += "at scale " + std::to_string(scale) + " the editor is " + std::to_string(width) +
                            "x" + std::to_string(height) + "; ";
         }
         gui->destroy(plugin.plugin);
         return finding;
     }},
    {"AHostWithoutAWindowExtensionOfItsOwn",
     [](const ClapModule& module, ClapHostApp& app)
     {
         // The framework asks a host to resize through its gui extension, unchecked.
         app.offersGui = false;
         ClapInstance plugin(module, app);
         plugin.start(256);
         const auto* gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
         // Without the host's gui extension, create must refuse; if it does not, set_scale runs
         // the resize path on the wrongly opened editor before the row reports it.
         if (gui != nullptr && gui->create(plugin.plugin, CLAP_WINDOW_API_X11, false))
         {
             gui->set_scale(plugin.plugin, 2.0);
             return Finding{"opened an editor for a host that cannot be asked to resize it"};
         }
         return stillPlays(plugin);
     }},
    {"InstancesCreatedAndDestroyedInTurnGiveTheirMemoryBack",
     [](const ClapModule& module, ClapHostApp& app)
     {
         const auto createAndDestroy = [&](int times)
         {
             for (int i = 0; i < times; ++i)
             {
                 ClapInstance plugin(module, app);
                 plugin.start(256);
             }
         };
         // The framework's and the allocator's own first needs settle first.
         createAndDestroy(20);
         const auto before = heapInUse();
         constexpr int kInstances = 400;
         createAndDestroy(kInstances);
         // Growth per instance in whole bytes, or zero if the heap shrank: 40,000 bytes over 400
         // instances is 100 bytes, within the limit.
         const auto kept = heapInUse() > before ? (heapInUse() - before) / kInstances : 0;
         // A destroyed instance keeps its shell, a few dozen bytes, for late calls.
         return kept > 256 ? "each destroyed instance kept " + std::to_string(kept) + " bytes" : Finding{};
     }},
    {"TwoHundredInstancesDestroyedInAnyOrder",
     [](const ClapModule& module, ClapHostApp& app)
     {
         std::vector<std::unique_ptr<ClapInstance>> instances;
         for (int i = 0; i < 200; ++i)
         {
             instances.push_back(std::make_unique<ClapInstance>(module, app));
             // Every third instance is started, and the rest are only created.
             if (i % 3 == 0)
                 instances.back()->start(256);
         }
         // A fixed seed, so the order repeats from run to run; clear then destroys the instances
         // in that order, started or not.
         std::shuffle(instances.begin(), instances.end(), std::mt19937(17));
         instances.clear();
         // The row fails only by a crash, a hang or a sanitizer report.
         return Finding{};
     }},
};

// gtest prints a row by its name, not by its bytes.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.mistake;
}

class HostileClapHost : public testing::TestWithParam<Row>
{
};

// The row in a process of its own: exit 0 when the plug-in held.
[[noreturn]] void runAlone(const Row& row)
{
    // 3 stays only when the module did not load; 1 means a finding, and 0 that the plug-in held.
    int status = 3;
    {
        const ClapModule module(clapUnderTest());
        ClapHostApp app;
        // A module without a factory is a finding of its own and exits with 3.
        if (module.factory == nullptr)
            std::fprintf(stderr, "FINDING: the module did not load\n");
        else
        {
            const auto finding = row.run(module, app);
            if (!finding.empty())
                std::fprintf(stderr, "FINDING: %s\n", finding.c_str());
            status = finding.empty() ? 0 : 1;
        }
    }
    std::fflush(stderr);
    // _Exit skips destructors and atexit handlers, so nothing the row left behind can alter the
    // status; stderr is flushed first so the FINDING line reaches the parent.
    std::_Exit(status);
}

TEST_P(HostileClapHost, ThePlugInHoldsAndAnswersTruthfully)
{
    // The empty pattern accepts any stderr, so only the exit code decides; the row's FINDING text
    // still shows in the failure output.
    EXPECT_EXIT(runAlone(GetParam()), testing::ExitedWithCode(0), "") << GetParam().mistake;
}

// Each row becomes a test named after its mistake.
INSTANTIATE_TEST_SUITE_P(Mistakes, HostileClapHost, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& row)
                         { return std::string(row.param.mistake); });
} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Each row in a freshly started process, never a fork of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
