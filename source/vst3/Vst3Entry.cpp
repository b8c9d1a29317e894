// The module's VST3 entry point. It wraps the framework's factory (whose entry
// point is compiled under another name): components and controllers come
// wrapped in their guards, and where the framework's factory lacks the
// plug-in compatibility class (JUCE 7), it is appended here.

#include "ComSupport.h"
#include "GuardedComponent.h"
#include "GuardedController.h"
#include "PluginCompatibility.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <atomic>
#include <cstring>

using namespace Steinberg;

// The framework's own factory, compiled under this name so that GetPluginFactory below is the
// module's export.
extern "C" IPluginFactory* PLUGIN_API JuceGetPluginFactory();

namespace
{
// The class IDs' first two words are the framework's fixed prefix and a word
// per class; the last two are the manufacturer and plug-in codes.
constexpr TUID kCompatibilityClassId =
    INLINE_UID(0xABCDEF01, 0xC0DEF00D, JucePlugin_ManufacturerCode, JucePlugin_PluginCode);

// Lumivex replaces no other plug-in, so its list is empty.
class Compatibility final : public lumivex::IPluginCompatibility
{
public:
    // Answers only FUnknown and the compatibility interface; every other query clears obj and
    // fails.
    tresult PLUGIN_API queryInterface(const TUID interfaceId, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        if (sameInterface(interfaceId, FUnknown::iid) ||
            sameInterface(interfaceId, lumivex::kPluginCompatibilityIid))
            return offer<lumivex::IPluginCompatibility>(this, obj);
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return references.add(); }
    uint32 PLUGIN_API release() override { return references.drop(this); }

    tresult PLUGIN_API getCompatibilityJSON(IBStream* stream) override
    {
        if (stream == nullptr)
            return kInvalidArgument;
        static constexpr char json[] = "[]";
        int32 written = 0;
        const auto result = shielded(
            [&] { return stream->write(const_cast<char*>(json), int32(sizeof json - 1), &written); });
        // A write counts only if the stream took all of the JSON array's bytes, so a partial write
        // gives kResultFalse.
        return result == kResultOk && written == int32(sizeof json - 1) ? kResultOk : kResultFalse;
    }

private:
    friend class ::References;
    ~Compatibility() = default;
    References references;
};

const PClassInfo2& compatibilityClassInfo()
{
    // Built once on first use; its category is the same string the Factory constructor looks for
    // in the framework's classes.
    static const PClassInfo2 info(kCompatibilityClassId, PClassInfo::kManyInstances,
                                  "Plugin Compatibility Class", JucePlugin_Name, 0, "",
                                  JucePlugin_Manufacturer, JucePlugin_VersionString, kVstVersionString);
    return info;
}

class Factory;
// Atomic because it is read in GetPluginFactory and cleared by whichever thread releases the
// factory last.
std::atomic<Factory*> moduleFactory{nullptr};

class Factory final : public IPluginFactory3
{
public:
    explicit Factory(IPluginFactory* framework) : inner(framework)
    {
        // Each pointer stays null when the framework lacks that factory version; getClassInfo2 and
        // getClassInfoUnicode then answer kInvalidArgument.
        inner->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&inner2));
        inner->queryInterface(IPluginFactory3::iid, reinterpret_cast<void**>(&inner3));
        // Records the class ID of the framework's audio effect and of its controller, so that
        // create knows which instances to wrap. If a category appears twice, the later class wins.
        for (int32 i = 0; i < inner->countClasses(); ++i)
        {
            PClassInfo info;
            if (inner->getClassInfo(i, &info) != kResultOk)
                continue;
            if (std::strcmp(info.category, kVstAudioEffectClass) == 0)
                std::memcpy(componentClass, info.cid, sizeof(TUID));
            if (std::strcmp(info.category, kVstComponentControllerClass) == 0)
                std::memcpy(controllerClass, info.cid, sizeof(TUID));
            if (std::strcmp(info.category, "Plugin Compatibility Class") == 0)
                frameworkHasCompatibility = true;
        }
    }

    tresult PLUGIN_API queryInterface(const TUID interfaceId, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        if (sameInterface(interfaceId, FUnknown::iid) || sameInterface(interfaceId, IPluginFactory::iid) ||
            sameInterface(interfaceId, IPluginFactory2::iid) ||
            sameInterface(interfaceId, IPluginFactory3::iid))
            return offer<IPluginFactory3>(this, obj);
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return references.add(); }
    uint32 PLUGIN_API release() override { return references.drop(this); }

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override
    {
        return info == nullptr ? kInvalidArgument : shielded([&] { return inner->getFactoryInfo(info); });
    }

    int32 PLUGIN_API countClasses() override
    {
        // For example, a framework with a component and a controller gives 3 classes, and index 2
        // is then the appended compatibility class.
        return shieldedOr(0, [&] { return frameworkClasses() + (appendsCompatibility() ? 1 : 0); });
    }

    // Indices are checked here: the framework's factory indexes its table unchecked.
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override
    {
        // Checked against countClasses, so the appended index passes while a negative or too-large
        // index never reaches the framework.
        if (info == nullptr || index < 0 || index >= countClasses())
            return kInvalidArgument;
        return shielded(
            [&]() -> tresult
            {
                if (index < frameworkClasses())
                    return inner->getClassInfo(index, info);
                const auto& full = compatibilityClassInfo();
                *info = PClassInfo(full.cid, full.cardinality, full.category, full.name);
                return kResultOk;
            });
    }

    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override
    {
        if (info == nullptr || inner2 == nullptr || index < 0 || index >= countClasses())
            return kInvalidArgument;
        return shielded(
            [&]() -> tresult
            {
                if (index < frameworkClasses())
                    return inner2->getClassInfo2(index, info);
                *info = compatibilityClassInfo();
                return kResultOk;
            });
    }

    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override
    {
        if (info == nullptr || inner3 == nullptr || index < 0 || index >= countClasses())
            return kInvalidArgument;
        return shielded(
            [&]() -> tresult
            {
                if (index < frameworkClasses())
                    return inner3->getClassInfoUnicode(index, info);
                info->fromAscii(compatibilityClassInfo());
                return kResultOk;
            });
    }

    tresult PLUGIN_API createInstance(FIDString cid, FIDString interfaceId, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;
        if (cid == nullptr || interfaceId == nullptr)
            return kInvalidArgument;
        return shielded([&] { return create(cid, interfaceId, obj); });
    }

    tresult PLUGIN_API setHostContext(FUnknown* context) override
    {
        // Forwarded only when the framework provides IPluginFactory3.
        return inner3 != nullptr ? shielded([&] { return inner3->setHostContext(context); })
                                 : kNotImplemented;
    }

private:
    friend class ::References;
    ~Factory()
    {
        Factory* self = this;
        // Clears moduleFactory only if it still points at this factory, so a newer factory stored
        // there is not lost.
        moduleFactory.compare_exchange_strong(self, nullptr);
        if (inner3 != nullptr)
            inner3->release();
        if (inner2 != nullptr)
            inner2->release();
        inner->release();
    }

    // The framework's object of a class, as the interface the guard takes over.
    template <typename Interface>
    Interface* frameworkInstance(FIDString cid, const TUID interfaceIid, tresult& result)
    {
        void* framework = nullptr;
        // createInstance takes the interface ID as an FIDString, hence the cast of the TUID.
        result = inner->createInstance(cid, reinterpret_cast<FIDString>(interfaceIid), &framework);
        return result == kResultOk ? static_cast<Interface*>(framework) : nullptr;
    }

    tresult create(FIDString cid, FIDString interfaceId, void** obj)
    {
        FUnknown* created = nullptr;
        tresult result = kResultOk;
        // The ID is matched only while the class is appended; otherwise the request falls to the
        // framework's own compatibility class in the last branch.
        if (appendsCompatibility() && sameInterface(cid, kCompatibilityClassId))
            created = static_cast<lumivex::IPluginCompatibility*>(new Compatibility());
        else if (sameInterface(cid, componentClass))
        {
            if (auto* framework = frameworkInstance<Vst::IComponent>(cid, Vst::IComponent::iid, result))
                created = static_cast<Vst::IComponent*>(new GuardedComponent(framework));
        }
        else if (sameInterface(cid, controllerClass))
        {
            if (auto* framework =
                    frameworkInstance<Vst::IEditController>(cid, Vst::IEditController::iid, result))
                created = static_cast<Vst::IEditController*>(new GuardedController(framework));
        }
        else
            return inner->createInstance(cid, interfaceId, obj);
        if (created == nullptr)
            return result != kResultOk ? result : kResultFalse;
        result = created->queryInterface(interfaceId, obj);
        // The host's reference comes from queryInterface, so the reference from creation is
        // dropped here.
        created->release();
        return result;
    }

    // Asked of the framework on each call rather than cached.
    int32 frameworkClasses() { return inner->countClasses(); }
    bool appendsCompatibility() const { return !frameworkHasCompatibility; }

    References references;
    IPluginFactory* inner;
    IPluginFactory2* inner2 = nullptr;
    IPluginFactory3* inner3 = nullptr;
    // Zeroed, so a framework without one of these classes leaves an all-zero ID here.
    TUID componentClass{}, controllerClass{};
    bool frameworkHasCompatibility = false;
};
} // namespace

extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    // Hosts call this from one thread while loading the module; the factory
    // lives until the host releases its last reference.
    if (auto* existing = moduleFactory.load())
    {
        // Each call returns its own reference, so every call is balanced by one host release.
        existing->addRef();
        return existing;
    }
    return shieldedOr<IPluginFactory*>(nullptr,
                                       []
                                       {
                                           // The Factory takes over the framework factory's
                                           // reference and releases it in its destructor.
                                           auto* created = new Factory(JuceGetPluginFactory());
                                           // Stored so that later calls return this factory
                                           // instead of creating another.
                                           moduleFactory.store(created);
                                           return created;
                                       });
}
