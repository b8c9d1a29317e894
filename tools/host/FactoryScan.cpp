/*
 * Loads a VST3 bundle's Linux shared object with dlopen, looks up its ModuleEntry, ModuleExit and
 * GetPluginFactory symbols, and records the factory's vendor data and each class reported through
 * IPluginFactory2 into a Vst3FactoryScan. After the classes are gathered, the first class in the
 * "Plugin Compatibility Class" category, if there is one, is instantiated and asked for
 * compatibility JSON, which it writes into an in-memory stream. Failures are reported through the
 * scan's error text, not by throwing.
 */
#include "FactoryScan.h"

#include "PluginCompatibility.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <cstring>
#include <dlfcn.h>
#include <sys/utsname.h>

using namespace Steinberg;

namespace
{
// Collects what the plug-in writes.
class MemoryStream final : public IBStream
{
public:
    // Answers only for IBStream and FUnknown, handing out this same object; any other interface
    // gets a null pointer and kNoInterface.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (std::memcmp(iid, IBStream_iid, sizeof(TUID)) == 0 ||
            std::memcmp(iid, FUnknown_iid, sizeof(TUID)) == 0)
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // Reference counting does nothing: the stream lives on the caller's stack and release never
    // deletes it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // The stream is write-only: a read reports zero bytes and kResultFalse.
    tresult PLUGIN_API read(void*, int32, int32* numBytesRead) override
    {
        if (numBytesRead != nullptr)
            *numBytesRead = 0;
        return kResultFalse;
    }
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (buffer == nullptr || numBytes < 0)
            return kInvalidArgument;
        // Appends, so repeated writes build up the plug-in's output in the order it was written.
        data.append(static_cast<const char*>(buffer), static_cast<size_t>(numBytes));
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult PLUGIN_API seek(int64, int32, int64*) override { return kNotImplemented; }
    // Writes only append and seek is refused, so the position is always the end of the collected
    // bytes.
    tresult PLUGIN_API tell(int64* pos) override
    {
        if (pos != nullptr)
            *pos = static_cast<int64>(data.size());
        return kResultOk;
    }

    // Every byte written so far, which askForCompatibility copies into the scan.
    std::string data;
};

// Copies out.cid.size() bytes of the class ID as raw bytes and takes every other field from
// PClassInfo2 as it stands.
Vst3ClassInfo toClassInfo(const PClassInfo2& info)
{
    Vst3ClassInfo out;
    std::memcpy(out.cid.data(), info.cid, out.cid.size());
    out.cardinality = info.cardinality;
    out.category = info.category;
    out.name = info.name;
    out.subCategories = info.subCategories;
    out.vendor = info.vendor;
    out.version = info.version;
    out.sdkVersion = info.sdkVersion;
    out.classFlags = info.classFlags;
    return out;
}

// Only the first class in the compatibility category is tried: if it cannot be created with the
// compatibility interface, the function returns with nothing recorded and no later class is tried.
void askForCompatibility(IPluginFactory& factory, Vst3FactoryScan& scan)
{
    for (const auto& info : scan.classes)
    {
        if (info.category != "Plugin Compatibility Class")
            continue;
        void* object = nullptr;
        if (factory.createInstance(reinterpret_cast<FIDString>(info.cid.data()),
                                   reinterpret_cast<FIDString>(lumivex::kPluginCompatibilityIid),
                                   &object) != kResultOk ||
            object == nullptr)
            return;
        auto* compatibility = static_cast<lumivex::IPluginCompatibility*>(object);
        MemoryStream stream;
        // The JSON is kept even when the call fails, so compatibilityJson holds whatever the
        // plug-in wrote before failing.
        scan.compatibilityAnswered = compatibility->getCompatibilityJSON(&stream) == kResultOk;
        scan.compatibilityJson = stream.data;
        // Gives back the reference createInstance handed out; the stream needs no release.
        compatibility->release();
        return;
    }
}
} // namespace

// Builds the path of the shared object inside the bundle from the running machine's architecture.
// Example: "/lib/vst3/Foo.vst3/" on an x86_64 machine gives
// "/lib/vst3/Foo.vst3/Contents/x86_64-linux/Foo.so".
std::string vst3ModuleBinary(const std::string& bundlePath)
{
    utsname machine{};
    uname(&machine);
    auto stem = bundlePath;
    // Trailing slashes are stripped so that the last path component is the bundle's own name.
    while (!stem.empty() && stem.back() == '/')
        stem.pop_back();
    const auto slash = stem.find_last_of('/');
    auto name = slash == std::string::npos ? stem : stem.substr(slash + 1);
    // rfind takes the last ".vst3" and erases from it to the end of the name.
    if (const auto dot = name.rfind(".vst3"); dot != std::string::npos)
        name.erase(dot);
    return stem + "/Contents/" + machine.machine + "-linux/" + name + ".so";
}

Vst3FactoryScan scanVst3Bundle(const std::string& bundlePath)
{
    Vst3FactoryScan scan;
    const auto binary = vst3ModuleBinary(bundlePath);
    // The module stays loaded: a JUCE module keeps threads that outlive its factory.
    void* module = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        scan.error = "cannot load " + binary + ": " + dlerror();
        return scan;
    }

    using EntryFn = bool (*)(void*);
    using ExitFn = bool (*)();
    using FactoryFn = IPluginFactory*(PLUGIN_API*)();
    auto entry = reinterpret_cast<EntryFn>(dlsym(module, "ModuleEntry"));
    auto exit = reinterpret_cast<ExitFn>(dlsym(module, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFn>(dlsym(module, "GetPluginFactory"));
    // ModuleEntry is optional and, when present, is called with the module handle; if it returns
    // false the scan fails just as if there were no factory function.
    if (getFactory == nullptr || (entry != nullptr && !entry(module)))
    {
        scan.error = "no VST3 entry point in " + binary;
        return scan;
    }

    if (auto* factory = getFactory())
    {
        PFactoryInfo info;
        factory->getFactoryInfo(&info);
        scan.vendor = info.vendor;
        scan.url = info.url;
        scan.email = info.email;
        scan.flags = info.flags;

        IPluginFactory2* factory2 = nullptr;
        // IPluginFactory2 is optional; without it the loop records no class, so scan.classes stays
        // empty even when countClasses is nonzero.
        factory->queryInterface(IPluginFactory2_iid, reinterpret_cast<void**>(&factory2));
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo2 info2;
            if (factory2 != nullptr && factory2->getClassInfo2(i, &info2) == kResultOk)
                scan.classes.push_back(toClassInfo(info2));
        }
        if (factory2 != nullptr)
            factory2->release();

        // Must follow the class loop, since it searches scan.classes for the compatibility
        // category.
        askForCompatibility(*factory, scan);
        factory->release();
    }
    else
    {
        scan.error = "GetPluginFactory returned no factory";
    }

    // Runs after the factory has been released, or after it failed to appear.
    if (exit != nullptr)
        exit();
    return scan;
}
