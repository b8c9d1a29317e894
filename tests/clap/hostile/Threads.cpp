// Calls from threads that may not make them.

#include "HostileClapHost.h"

// Each row names a case and a check. The check builds its own started instance from the module and
// host, and returns the findings of its wrong-thread calls added together.
std::vector<ClapRow> threadsRows()
{
    return {
        {"MainThreadCallsFromTheAudioThread",
         [](const ClapModule& module, ClapHostApp& app)
         {
             ClapInstance plugin(module, app);
             plugin.start(256);
             Finding finding;
             {
                 // For as long as audio lives, the calls below are made as if from the audio
                 // thread: deactivate, state save, params info, gui create and destroy, all
                 // main-thread calls.
                 const AsAudioThread audio;
                 ClapMemoryStream stream;
                 clap_param_info info{};
                 plugin.plugin->deactivate(plugin.plugin);
                 finding = claimed(plugin.state->save(plugin.plugin, &stream.out), "state.save") +
                           claimed(plugin.params->get_info(plugin.plugin, 0, &info), "params.get_info") +
                           claimed(plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI)
                                       ->create(plugin.plugin, CLAP_WINDOW_API_X11, false),
                                   "gui.create");
                 plugin.plugin->destroy(plugin.plugin);
             }
             // stillPlays runs after the scope closes, so its own calls are no longer made as the
             // audio thread.
             return finding + stillPlays(plugin);
         }},

        {"ABlockFromInsideABlock",
         [](const ClapModule& module, ClapHostApp& app)
         {
             ClapInstance plugin(module, app);
             plugin.start(256);
             // A list whose size, read by the plug-in inside process, processes again.
             struct Reentry
             {
                 ClapInstance* plugin;
                 // Left at CONTINUE if the plug-in never reads the list's size, which the verdict
                 // below also reports as an inner block that ran.
                 clap_process_status inner = CLAP_PROCESS_CONTINUE;
                 bool done = false;
             } reentry{&plugin};
             const double depthBefore = plugin.value(plugin.idOf("Depth"));
             ClapBlock block(256);
             // The callbacks capture nothing, so they convert to plain function pointers, and they
             // reach the test's state through ctx.
             block.inEvents.ctx = &reentry;
             block.inEvents.size = [](const clap_input_events* list) -> uint32_t
             {
                 auto* self = static_cast<Reentry*>(list->ctx);
                 // std::exchange marks done and returns its old value, so only the first read of
                 // the size nests a block and a flush; later reads just answer 0.
                 if (!std::exchange(self->done, true))
                 {
                     ClapBlock inner(128);
                     self->inner = self->plugin->plugin->process(self->plugin->plugin, &inner.data);
                     // A flush from inside a block, with its own events.
                     ClapBlock flushed(1);
                     flushed.addParam(self->plugin->idOf("Depth"), 0.125, 0);
                     self->plugin->params->flush(self->plugin->plugin, &flushed.inEvents, &flushed.outEvents);
                 }
                 return 0;
             };
             block.inEvents.get = [](const clap_input_events*, uint32_t) -> const clap_event_header*
             { return nullptr; };
             const auto outer = plugin.process(block);
             const bool flushTook = plugin.value(plugin.idOf("Depth")) != depthBefore;
             // The case passes only if the inner block was refused with an error, Depth kept its
             // value through the flush, and the outer block continued and was heard right.
             return (reentry.inner == CLAP_PROCESS_ERROR ? Finding{}
                                                         : Finding{"a block from inside a block ran; "}) +
                    (flushTook ? Finding{"a flush from inside a block took; "} : Finding{}) +
                    (outer == CLAP_PROCESS_CONTINUE ? block.heardRight()
                                                    : Finding{"the outer block was refused"});
         }},
    };
}
