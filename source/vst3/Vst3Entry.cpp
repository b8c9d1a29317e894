// The module's VST3 entry point. It wraps the framework's factory (whose entry
// point is compiled under another name): audio processor components come
// wrapped in GuardedComponent, and where the framework's factory lacks the
// plug-in compatibility class (JUCE 7), it is appended here.

#include "GuardedComponent.h"
#include "PluginCompatibility.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <atomic>
#include <cstring>

using namespace Steinberg;

extern "C" IPluginFactory* PLUGIN_API JuceGetPluginFactory();

namespace
{
#define LUMIVEX_FOURCC(code)                                                                                 \
    (static_cast<uint32>(((code)[0] << 24) | ((code)[1] << 16) | ((code)[2] << 8) | (code)[3]))
constexpr TUID kCompatibilityClassId =
    INLINE_UID(0xABCDEF01, 0xC0DEF00D, LUMIVEX_FOURCC("Gmfd"), LUMIVEX_FOURCC("Lmvx"));
#undef LUMIVEX_FOURCC

bool sameId(const void* a, const void* b)
{
    return std::memcmp(a, b, sizeof(TUID)) == 0;
}

template <typename Interface> class RefCounted : public Interface
{
public:
    virtual ~RefCounted() = default;
    uint32 PLUGIN_API addRef() override { return ++refCount; }
    uint32 PLUGIN_API release() override
    {
        const auto remaining = --refCount;
        if (remaining == 0)
            delete this;
        return remaining;
    }

private:
    std::atomic<uint32> refCount{1};
};

// Lumivex replaces no other plug-in, so its list is empty.
class Compatibility final : public RefCounted<lumivex::IPluginCompatibility>
{
public:
    tresult PLUGIN_API queryInterface(const TUID interfaceId, void** obj) override
    {
        if (sameId(interfaceId, FUnknown_iid) || sameId(interfaceId, lumivex::kPluginCompatibilityIid))
        {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    tresult PLUGIN_API getCompatibilityJSON(IBStream* stream) override
    {
        if (stream == nullptr)
            return kInvalidArgument;
        static constexpr char json[] = "[]";
        int32 written = 0;
        const auto result = stream->write(const_cast<char*>(json), int32(sizeof json - 1), &written);
        return result == kResultOk && written == int32(sizeof json - 1) ? kResultOk : kResultFalse;
    }
};

const PClassInfo2& compatibilityClassInfo()
{
    static const PClassInfo2 info(kCompatibilityClassId, PClassInfo::kManyInstances,
                                  "Plugin Compatibility Class", JucePlugin_Name, 0, "",
                                  JucePlugin_Manufacturer, JucePlugin_VersionString, kVstVersionString);
    return info;
}

class Factory;
std::atomic<Factory*> moduleFactory{nullptr};

class Factory final : public RefCounted<IPluginFactory3>
{
public:
    explicit Factory(IPluginFactory* framework) : inner(framework)
    {
        inner->queryInterface(IPluginFactory2_iid, reinterpret_cast<void**>(&inner2));
        inner->queryInterface(IPluginFactory3_iid, reinterpret_cast<void**>(&inner3));
        for (int32 i = 0; i < inner->countClasses(); ++i)
        {
            PClassInfo info;
            if (inner->getClassInfo(i, &info) != kResultOk)
                continue;
            if (std::strcmp(info.category, kVstAudioEffectClass) == 0)
                std::memcpy(componentClass, info.cid, sizeof(TUID));
            if (std::strcmp(info.category, "Plugin Compatibility Class") == 0)
                frameworkHasCompatibility = true;
        }
    }

    ~Factory() override
    {
        Factory* self = this;
        moduleFactory.compare_exchange_strong(self, nullptr);
        if (inner3 != nullptr)
            inner3->release();
        if (inner2 != nullptr)
            inner2->release();
        inner->release();
    }

    tresult PLUGIN_API queryInterface(const TUID interfaceId, void** obj) override
    {
        if (sameId(interfaceId, FUnknown_iid) || sameId(interfaceId, IPluginFactory_iid) ||
            sameId(interfaceId, IPluginFactory2_iid) || sameId(interfaceId, IPluginFactory3_iid))
        {
            addRef();
            *obj = static_cast<IPluginFactory3*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override { return inner->getFactoryInfo(info); }

    int32 PLUGIN_API countClasses() override { return frameworkClasses() + (appendsCompatibility() ? 1 : 0); }

    // Indices are checked here: the framework's factory indexes its table unchecked.
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override
    {
        if (info == nullptr || index < 0 || index >= countClasses())
            return kInvalidArgument;
        if (index < frameworkClasses())
            return inner->getClassInfo(index, info);
        const auto& full = compatibilityClassInfo();
        *info = PClassInfo(full.cid, full.cardinality, full.category, full.name);
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override
    {
        if (info == nullptr || inner2 == nullptr || index < 0 || index >= countClasses())
            return kInvalidArgument;
        if (index < frameworkClasses())
            return inner2->getClassInfo2(index, info);
        *info = compatibilityClassInfo();
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override
    {
        if (info == nullptr || inner3 == nullptr || index < 0 || index >= countClasses())
            return kInvalidArgument;
        if (index < frameworkClasses())
            return inner3->getClassInfoUnicode(index, info);
        info->fromAscii(compatibilityClassInfo());
        return kResultOk;
    }

    tresult PLUGIN_API createInstance(FIDString cid, FIDString interfaceId, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;
        if (cid == nullptr || interfaceId == nullptr)
            return inner->createInstance(cid, interfaceId, obj);

        FUnknown* created = nullptr;
        if (appendsCompatibility() && sameId(cid, kCompatibilityClassId))
        {
            created = static_cast<lumivex::IPluginCompatibility*>(new Compatibility());
        }
        else if (sameId(cid, componentClass))
        {
            void* framework = nullptr;
            const auto result = inner->createInstance(cid, Vst::IComponent_iid, &framework);
            if (result != kResultOk || framework == nullptr)
                return result;
            created =
                static_cast<Vst::IComponent*>(new GuardedComponent(static_cast<Vst::IComponent*>(framework)));
        }
        else
        {
            return inner->createInstance(cid, interfaceId, obj);
        }
        const auto result = created->queryInterface(interfaceId, obj);
        created->release();
        return result;
    }

    tresult PLUGIN_API setHostContext(FUnknown* context) override
    {
        return inner3 != nullptr ? inner3->setHostContext(context) : kNotImplemented;
    }

private:
    int32 frameworkClasses() { return inner->countClasses(); }
    bool appendsCompatibility() const { return !frameworkHasCompatibility; }

    IPluginFactory* inner;
    IPluginFactory2* inner2 = nullptr;
    IPluginFactory3* inner3 = nullptr;
    TUID componentClass{};
    bool frameworkHasCompatibility = false;
};
} // namespace

extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    // Hosts call this from one thread while loading the module; the factory
    // lives until the host releases its last reference.
    if (auto* existing = moduleFactory.load())
    {
        existing->addRef();
        return existing;
    }

    auto* created = new Factory(JuceGetPluginFactory());
    moduleFactory.store(created);
    return created;
}
