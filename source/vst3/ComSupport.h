#pragma once

#include "Shield.h"

#include <pluginterfaces/base/funknown.h>

#include <atomic>

// What every COM object of the module needs, in one place.

// A reference count that deletes its owner when the last reference goes.
class References
{
public:
    Steinberg::uint32 add() { return ++count; }
    template <typename Owner> Steinberg::uint32 drop(Owner* owner)
    {
        const auto left = --count;
        if (left == 0)
            delete owner;
        return left;
    }

private:
    std::atomic<Steinberg::uint32> count{1};
};

// A call from the host under the guard core's shield, answering the
// interface's own error for anything thrown inside.
template <typename Call> Steinberg::tresult shielded(Call&& call) noexcept
{
    return guard::shielded<Steinberg::tresult>(Steinberg::kInternalError, call);
}

// The same for a call whose answer is a value, with the value to give instead.
template <typename Value, typename Call> Value shieldedOr(Value fallback, Call&& call) noexcept
{
    return guard::shielded<Value>(fallback, call);
}

inline bool sameInterface(const Steinberg::TUID a, const Steinberg::TUID b)
{
    return Steinberg::FUnknownPrivate::iidEqual(a, b);
}

// Another interface of an object, counted, or null where it has none.
template <typename Interface>
Interface* queried(Steinberg::FUnknown* object, const Steinberg::TUID interfaceId)
{
    void* obj = nullptr;
    return object->queryInterface(interfaceId, &obj) == Steinberg::kResultOk ? static_cast<Interface*>(obj)
                                                                             : nullptr;
}

// Hands out one of an object's own interfaces, counted.
template <typename Interface, typename Object> Steinberg::tresult offer(Object* object, void** obj)
{
    object->addRef();
    *obj = static_cast<Interface*>(object);
    return Steinberg::kResultOk;
}

// Ours in front of one of the host's objects: it answers as Interface
// itself, passes every other query to the host's object, and holds that
// object counted for as long as it lives.
template <typename Interface> class HostProxy : public Interface
{
public:
    explicit HostProxy(Interface* hostObject) : host(hostObject) { host->addRef(); }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID interfaceId, void** obj) override
    {
        if (sameInterface(interfaceId, Steinberg::FUnknown::iid) ||
            sameInterface(interfaceId, Interface::iid))
            return offer<Interface>(this, obj);
        return host->queryInterface(interfaceId, obj);
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return references.add(); }
    Steinberg::uint32 PLUGIN_API release() override { return references.drop(this); }

protected:
    virtual ~HostProxy() { host->release(); }

    Interface* const host;

private:
    friend class ::References;
    References references;
};
