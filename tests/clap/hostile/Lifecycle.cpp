// How an instance is made, started and ended: calls out of order, a factory asked nonsense, activations no
// host can mean.

#include "HostileClapHost.h"

// Builds the rows that make, start and end instances in the wrong order, ask the factory for what
// it does not have, activate with impossible settings, and load the module over and over. The
// first two rows work on a raw clap_plugin from create_plugin, so that init, activate and destroy
// happen only when the row calls them. The others use ClapInstance and judge the instance
// afterwards with stillPlays or heardRight. claimed receives each answer with a label and adds to
// the Finding.
std::vector<ClapRow> lifecycleRows()
{
    return {
        {"CallsBeforeInitialisation",
         [](const ClapModule& module, ClapHostApp& app)
         {
             // The plug-in is made straight from the factory, with descriptor 0, so init has not
             // run yet.
             const auto* descriptor = module.factory->get_plugin_descriptor(module.factory, 0);
             const clap_plugin* plugin =
                 module.factory->create_plugin(module.factory, &app.host, descriptor->id);
             if (plugin == nullptr)
                 return Finding{"create_plugin failed"};
             Finding finding = claimed(plugin->activate(plugin, 48000.0, 1, 512), "activate before init") +
                               claimed(plugin->start_processing(plugin), "start_processing before init");
             ClapBlock block(64);
             // Only CLAP_PROCESS_ERROR counts as a refusal.
             if (plugin->process(plugin, &block.data) != CLAP_PROCESS_ERROR)
                 finding += "process before init was not refused";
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
             // After those calls, init must still succeed; the instance is then destroyed
             // directly.
             if (!plugin->init(plugin))
                 finding += "init after those calls failed";
             plugin->destroy(plugin);
             return finding;
         }},
        {"CallsAfterTheEnd",
         [](const ClapModule& module, ClapHostApp& app)
         {
             const auto* descriptor = module.factory->get_plugin_descriptor(module.factory, 0);
             const clap_plugin* plugin =
                 module.factory->create_plugin(module.factory, &app.host, descriptor->id);
             // The params extension is fetched while the instance lives, so that get_value can be
             // called through it after destroy. activate is not undone before destroy.
             plugin->init(plugin);
             const auto* params =
                 static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
             plugin->activate(plugin, 48000.0, 1, 512);
             plugin->destroy(plugin);
             // Every call from here on uses the pointer that destroy was given. The row ends with
             // deactivate and a second destroy.
             Finding finding = claimed(plugin->init(plugin), "init after destroy") +
                               claimed(plugin->activate(plugin, 48000.0, 1, 512), "activate after destroy") +
                               claimed(plugin->get_extension(plugin, CLAP_EXT_PARAMS) != nullptr,
                                       "get_extension after destroy");
             double value = 0.0;
             finding += claimed(params->get_value(plugin, 0, &value), "params.get_value after destroy");
             ClapBlock block(64);
             if (plugin->process(plugin, &block.data) != CLAP_PROCESS_ERROR)
                 finding += "process after destroy was not refused";
             plugin->deactivate(plugin);
             plugin->destroy(plugin);
             return finding;
         }},
        {"FactoryCallsWithNonsense",
         [](const ClapModule& module, ClapHostApp& app)
         {
             const auto* f = module.factory;
             // Four requests: descriptor index 1, a null id, an id other than descriptor 0's, and
             // a null host with the real id. Any non-null answer is reported.
             return claimed(f->get_plugin_descriptor(f, 1) != nullptr, "a second descriptor") +
                    claimed(f->create_plugin(f, &app.host, nullptr) != nullptr, "create_plugin(null id)") +
                    claimed(f->create_plugin(f, &app.host, "com.glimmerfold.other") != nullptr,
                            "create_plugin(another id)") +
                    claimed(f->create_plugin(f, nullptr, f->get_plugin_descriptor(f, 0)->id) != nullptr,
                            "create_plugin(null host)");
         }},
        {"BlocksBeforeActivation",
         [](const ClapModule& module, ClapHostApp& app)
         {
             ClapInstance plugin(module, app);
             // The instance is activated but start_processing is never called, so process arrives
             // between activate and start. The call is made while an AsAudioThread object lives.
             plugin.plugin->activate(plugin.plugin, 48000.0, 1, 256);
             ClapBlock block(256);
             const AsAudioThread audio;
             const auto status = plugin.plugin->process(plugin.plugin, &block.data);
             plugin.plugin->deactivate(plugin.plugin);
             return (status == CLAP_PROCESS_ERROR ? Finding{} : Finding{"it was not refused; "}) +
                    block.heardRight();
         }},
        {"ActivationsNoHostCanMean",
         [](const ClapModule& module, ClapHostApp& app)
         {
             ClapInstance plugin(module, app);
             // Nine triples of rate, least and most: a most of 0, a least and most of 0, two
             // enormous maxima, a least of 600 above a most of 512, and rates of 0, NaN, infinity
             // and −48000.
             const struct
             {
                 double rate;
                 uint32_t least, most;
             } mistakes[]{{48000.0, 1, 0},          {48000.0, 0, 0},     {48000.0, 1, 0xFFFFFF00u},
                          {48000.0, 1, UINT32_MAX}, {48000.0, 600, 512}, {0.0, 1, 512},
                          {kNaN, 1, 512},           {kInfinity, 1, 512}, {-48000.0, 1, 512}};
             Finding finding;
             // Any triple that activates is reported and deactivated, so the next one starts from
             // an inactive instance.
             for (const auto& m : mistakes)
                 if (plugin.plugin->activate(plugin.plugin, m.rate, m.least, m.most))
                 {
                     finding += "activate(" + std::to_string(m.rate) + ", " + std::to_string(m.least) + ", " +
                                std::to_string(m.most) + ") answered true; ";
                     plugin.plugin->deactivate(plugin.plugin);
                 }
             // After all nine, a plain start at 256 frames must still succeed and play.
             if (!plugin.start(256))
                 return finding + "a good activation afterwards failed";
             return finding + stillPlays(plugin);
         }},

        {"ModuleLoadedAndUnloadedManyTimes",
         [](const ClapModule&, ClapHostApp& app)
         {
             // Each round loads the module again through clapUnderTest. The instance is declared
             // after the module, so at the end of the round it is destroyed before the module
             // goes.
             for (int round = 0; round < 50; ++round)
             {
                 const ClapModule again(clapUnderTest());
                 if (again.factory == nullptr)
                     return "load " + std::to_string(round) + " failed";
                 ClapInstance plugin(again, app);
                 plugin.start(256);
                 if (auto heard = stillPlays(plugin); !heard.empty())
                     return "after load " + std::to_string(round) + ": " + heard;
             }
             return Finding{};
         }},
    };
}
