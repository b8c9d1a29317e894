// The host-level state of the built bundle, through the VST3 interfaces only:
// arbitrary bytes into a component's setState, then getState. The block it
// saves restores into a second component and saves again to the same bytes.
// Both components live for the whole run, as in a host that keeps an instance
// and loads one project after another into it.

#include "Require.h"
#include "Vst3Module.h"

#include <pluginterfaces/vst/ivstcomponent.h>

using namespace Steinberg;

namespace
{
Vst3Module* module = nullptr;
TUID componentClass;
struct Component;
Component* restored = nullptr;
Component* roundTrip = nullptr;

struct Component
{
    Component()
    {
        void* object = nullptr;
        require(module->factory()->createInstance(componentClass, Vst::IComponent_iid, &object) ==
                        kResultOk &&
                    object != nullptr,
                "the component could not be created");
        component = static_cast<Vst::IComponent*>(object);
        require(component->initialize(nullptr) == kResultOk, "the component did not initialise");
    }
    ~Component()
    {
        component->terminate();
        component->release();
    }

    std::string save()
    {
        Vst3MemoryStream out;
        require(component->getState(&out) == kResultOk, "getState failed");
        return out.data;
    }

    Vst::IComponent* component = nullptr;
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    module = new Vst3Module(LUMIVEX_VST3_BUNDLE);
    require(module->factory() != nullptr, module->error().c_str());
    require(module->findClass("Audio Module Class", componentClass), "no component class");
    restored = new Component();
    roundTrip = new Component();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Vst3MemoryStream in(std::string(reinterpret_cast<const char*>(data), size));
    restored->component->setState(&in);
    const auto saved = restored->save();
    Vst3MemoryStream again(saved);
    require(roundTrip->component->setState(&again) == kResultOk, "a saved state was refused");
    require(roundTrip->save() == saved, "a saved state did not restore to the same bytes");
    return 0;
}
