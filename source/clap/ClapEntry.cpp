/*
 * Exports the module's CLAP entry, which passes init straight to the framework's entry and, on
 * deinit, releases destroyed guarded plug-ins before the framework's own deinit runs. Its factory
 * reports exactly one plug-in, described by the framework's first descriptor, and creates it only
 * through GuardedPlugin. Every entry and factory callback is passed through
 * guard::shieldedCallback.
 */
#include "GuardedPlugin.h"
#include "Shield.h"

#include <cstring>

// The module's entry, in front of the framework wrapper's (compiled under the
// name below): every plug-in it creates comes wrapped in the guard, and the
// factory answers only for the one plug-in it has.
extern "C" const clap_plugin_entry lumivex_framework_clap_entry;

namespace
{
const clap_plugin_factory* frameworkFactory()
{
    return static_cast<const clap_plugin_factory*>(
        lumivex_framework_clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
}

uint32_t pluginCount(const clap_plugin_factory*)
{
    return 1;
}

const clap_plugin_descriptor* descriptor(const clap_plugin_factory*, uint32_t index)
{
    return index == 0 ? frameworkFactory()->get_plugin_descriptor(frameworkFactory(), 0) : nullptr;
}

const clap_plugin* createPlugin(const clap_plugin_factory*, const clap_host* host, const char* pluginId)
{
    const auto* ours = descriptor(nullptr, 0);
    // Refuses a missing host or ID, any ID other than the framework's first descriptor's, and
    // hosts with an incompatible CLAP version.
    if (host == nullptr || pluginId == nullptr || std::strcmp(pluginId, ours->id) != 0 ||
        !clap_version_is_compatible(host->clap_version))
        return nullptr;
    return GuardedPlugin::create(frameworkFactory(), host, pluginId);
}

const clap_plugin_factory kFactory{guard::shieldedCallback<&pluginCount>,
                                   guard::shieldedCallback<&descriptor>,
                                   guard::shieldedCallback<&createPlugin>};

bool init(const char* path)
{
    return lumivex_framework_clap_entry.init(path);
}

void deinit()
{
    GuardedPlugin::releaseDestroyed();
    lumivex_framework_clap_entry.deinit();
}

const void* getFactory(const char* id)
{
    // Any other factory ID, null included, gets null, so the framework's other factories are never
    // offered to the host.
    return id != nullptr && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
}
} // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry clap_entry{CLAP_VERSION, guard::shieldedCallback<&init>,
                                                          guard::shieldedCallback<&deinit>,
                                                          guard::shieldedCallback<&getFactory>};
