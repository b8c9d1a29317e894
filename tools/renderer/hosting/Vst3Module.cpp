/*
 * Opens a Linux VST3 bundle's shared object directly with dlopen, runs its ModuleEntry if it has
 * one, and takes its factory from GetPluginFactory. Any failure leaves the factory null and a
 * reason in whyNot, which the header's accessors pass on. The destructor releases the factory
 * first and calls ModuleExit after it; the library handle is not closed, so the module stays
 * loaded. findClass scans the factory's classes in order and returns the first class whose
 * category matches.
 */
#include "Vst3Module.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/utsname.h>

using namespace Steinberg;

std::string vst3ModuleBinary(const std::string& bundlePath)
{
    utsname machine{};
    uname(&machine);
    char canonical[PATH_MAX];
    // realpath resolves symbolic links, so the .so name comes from the real bundle's name; if
    // realpath fails, the path is used as typed.
    std::string stem = realpath(bundlePath.c_str(), canonical) != nullptr ? canonical : bundlePath;
    while (!stem.empty() && stem.back() == '/')
        stem.pop_back();
    const auto slash = stem.find_last_of('/');
    auto name = slash == std::string::npos ? stem : stem.substr(slash + 1);
    // Example: "/x/Gain.vst3/" on x86_64 becomes stem "/x/Gain.vst3" and name "Gain", giving
    // "/x/Gain.vst3/Contents/x86_64-linux/Gain.so".
    if (const auto dot = name.rfind(".vst3"); dot != std::string::npos)
        name.erase(dot);
    return stem + "/Contents/" + machine.machine + "-linux/" + name + ".so";
}

Vst3Module::Vst3Module(const std::string& bundlePath)
{
    const auto binary = vst3ModuleBinary(bundlePath);
    void* library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        whyNot = "cannot load " + binary + ": " + dlerror();
        return;
    }

    using EntryFn = bool (*)(void*);
    using FactoryFn = IPluginFactory*(PLUGIN_API*)();
    auto entry = reinterpret_cast<EntryFn>(dlsym(library, "ModuleEntry"));
    moduleExit = reinterpret_cast<bool (*)()>(dlsym(library, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFn>(dlsym(library, "GetPluginFactory"));
    // ModuleEntry is optional, but if it exists and returns false the module is refused.
    if (getFactory == nullptr || (entry != nullptr && !entry(library)))
    {
        whyNot = "no VST3 entry point in " + binary;
        // Cleared so that the destructor does not call ModuleExit on a module whose entry never
        // succeeded.
        moduleExit = nullptr;
        return;
    }
    pluginFactory = getFactory();
    if (pluginFactory == nullptr)
        whyNot = "GetPluginFactory returned no factory";
}

Vst3Module::~Vst3Module()
{
    if (pluginFactory != nullptr)
        pluginFactory->release();
    if (moduleExit != nullptr)
        moduleExit();
}

bool Vst3Module::findClass(const char* category, TUID classId) const
{
    if (pluginFactory == nullptr)
        return false;
    for (int32 i = 0; i < pluginFactory->countClasses(); ++i)
    {
        PClassInfo info;
        if (pluginFactory->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, category) == 0)
        {
            std::memcpy(classId, info.cid, sizeof(TUID));
            return true;
        }
    }
    return false;
}
