/*
 * Opens a VST3 bundle's class factory directly and records what it reports: the factory's own
 * details, every class whose extended info it gives, and the JSON a compatibility class returns.
 * scanVst3Bundle fills the class list before it calls askForCompatibility, which finds the
 * compatibility class only in that list. The factory is used only while module is in scope, so
 * every call on it is made within scanVst3Bundle.
 */
#include "FactoryScan.h"

#include "PluginCompatibility.h"
#include "Vst3Module.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <cstring>

using namespace Steinberg;

namespace
{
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

// Only the first class in the compatibility category is tried. If it cannot be created, the search
// stops rather than moving on. compatibilityAnswered is true only when the call succeeds, but
// whatever the stream holds is kept either way, and the object is released once read.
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
        Vst3MemoryStream stream;
        scan.compatibilityAnswered = compatibility->getCompatibilityJSON(&stream) == kResultOk;
        scan.compatibilityJson = stream.data;
        compatibility->release();
        return;
    }
}
} // namespace

Vst3FactoryScan scanVst3Bundle(const std::string& bundlePath)
{
    Vst3FactoryScan scan;
    const Vst3Module module(bundlePath);
    auto* factory = module.factory();
    if (factory == nullptr)
    {
        scan.error = module.error();
        return scan;
    }

    PFactoryInfo info;
    factory->getFactoryInfo(&info);
    scan.vendor = info.vendor;
    scan.url = info.url;
    scan.email = info.email;
    scan.flags = info.flags;

    IPluginFactory2* factory2 = nullptr;
    // Classes are recorded only through IPluginFactory2. A factory without it yields an empty
    // class list, and so no compatibility query is made either.
    factory->queryInterface(IPluginFactory2_iid, reinterpret_cast<void**>(&factory2));
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo2 info2;
        if (factory2 != nullptr && factory2->getClassInfo2(i, &info2) == kResultOk)
            scan.classes.push_back(toClassInfo(info2));
    }
    if (factory2 != nullptr)
        factory2->release();

    askForCompatibility(*factory, scan);
    return scan;
}
