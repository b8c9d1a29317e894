/*
 * Wraps the framework's edit controller and checks or repairs what passes between it and the host.
 * The constructor queries each optional interface the framework may have, and queryInterface
 * offers only those that were found. Parameter calls are refused until initialize succeeds, and an
 * id is accepted only if it is in a cached set of the framework's ids, which is rebuilt whenever
 * the parameter count changes. Values going in and coming out are kept finite. On connect, the
 * host's point is wrapped in a Peer that records the controller's address announcements.
 */
#include "GuardedController.h"

#include "Announcements.h"
#include "FrameworkFormats.h"
#include "GuardedComponent.h"
#include "GuardedView.h"
#include "StateStreams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

// The controller's peer as the framework's controller sees it: everything
// passes to the host's point, and the controller's announcement of itself,
// on its way out, is remembered as one the module made.
class GuardedController::Peer final : public HostProxy<IConnectionPoint>
{
public:
    Peer(IConnectionPoint* hostPoint, const GuardedController& guarded) : HostProxy(hostPoint), owner(guarded)
    {
    }

    // Used by isConnectedTo and disconnect to compare the point the host passed with the one this
    // peer wraps, not with the peer itself.
    IConnectionPoint* hostPoint() const { return host; }

    tresult PLUGIN_API connect(IConnectionPoint* point) override { return host->connect(point); }
    tresult PLUGIN_API disconnect(IConnectionPoint* point) override { return host->disconnect(point); }
    tresult PLUGIN_API notify(IMessage* message) override
    {
        // The announcement is remembered only when the message carries the controller address
        // attribute; every message, null included, is then forwarded to the host's point
        // unchanged.
        int64 address = 0;
        if (message != nullptr && message->getAttributes() != nullptr &&
            message->getAttributes()->getInt(FrameworkFormats::kControllerAddress, address) == kResultTrue)
            Announcements::remember(address, &owner);
        return host->notify(message);
    }

private:
    const GuardedController& owner;
};

// An interface the framework lacks is stored as null, and queryInterface then refuses it.
GuardedController::GuardedController(IEditController* framework)
    : ShieldedUnitInfo(queried<IUnitInfo>(framework, IUnitInfo::iid)), controller(framework),
      controller2(queried<IEditController2>(framework, IEditController2::iid)),
      connection(queried<IConnectionPoint>(framework, IConnectionPoint::iid)),
      midiMapping(queried<IMidiMapping>(framework, IMidiMapping::iid)),
      contextListener(queried<ChannelContext::IInfoListener>(framework, ChannelContext::IInfoListener::iid))
{
}

GuardedController::~GuardedController()
{
    // Announcements holds pointers to this controller, so they are dropped before it goes away.
    Announcements::forgetAllOf(this);
    if (peer != nullptr)
        peer->release();
    for (FUnknown* inner :
         std::initializer_list<FUnknown*>{controller2, connection, midiMapping, units, contextListener})
        if (inner != nullptr)
            inner->release();
    // Released last: the constructor stored this pointer without adding a reference, so this
    // release gives back the one reference it owns.
    controller->release();
}

bool GuardedController::isConnectedTo(const IConnectionPoint* point) const
{
    return peer != nullptr && peer->hostPoint() == point;
}

void GuardedController::abandon(GuardedView& view)
{
    // Removes every entry for the view, so a view listed twice is still fully forgotten.
    views.erase(std::remove(views.begin(), views.end(), &view), views.end());
}

tresult PLUGIN_API GuardedController::queryInterface(const TUID interfaceId, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    // These three identities all map to the IEditController base. The optional interfaces below
    // are offered only when their pointer is non-null, and any other id is answered by the
    // framework's own object.
    if (sameInterface(interfaceId, FUnknown::iid) || sameInterface(interfaceId, IPluginBase::iid) ||
        sameInterface(interfaceId, IEditController::iid))
        return offer<IEditController>(this, obj);
    if (sameInterface(interfaceId, IEditController2::iid) && controller2 != nullptr)
        return offer<IEditController2>(this, obj);
    if (sameInterface(interfaceId, IConnectionPoint::iid) && connection != nullptr)
        return offer<IConnectionPoint>(this, obj);
    if (sameInterface(interfaceId, IMidiMapping::iid) && midiMapping != nullptr)
        return offer<IMidiMapping>(this, obj);
    if (sameInterface(interfaceId, IUnitInfo::iid) && units != nullptr)
        return offer<IUnitInfo>(this, obj);
    if (sameInterface(interfaceId, ChannelContext::IInfoListener::iid) && contextListener != nullptr)
        return offer<ChannelContext::IInfoListener>(this, obj);
    return shielded([&] { return controller->queryInterface(interfaceId, obj); });
}

tresult PLUGIN_API GuardedController::initialize(FUnknown* context)
{
    return shielded(
        [&]() -> tresult
        {
            const auto result = controller->initialize(context);
            // Only kResultOk counts as initialized; this flag gates the parameter calls and
            // createView.
            initialized = result == kResultOk;
            return result;
        });
}

tresult PLUGIN_API GuardedController::terminate()
{
    return shielded(
        [&]() -> tresult
        {
            // The windows go first: the processor they show may not outlive this.
            for (auto* view : std::vector<GuardedView*>(views))
                view->orphan();
            initialized = false;
            // Clearing the cache forces the next initialize to rebuild it from scratch.
            parameterCount = 0;
            parameterIds.clear();
            return controller->terminate();
        });
}

tresult PLUGIN_API GuardedController::setComponentState(IBStream* state)
{
    // The component's state reaches the framework only after the trailer check passes; the
    // controller's own state below is handed over whole, with no trailer check.
    return restoreWholeState(state, TrailerCheck::checked,
                             [&](Vst3MemoryStream& checked)
                             { return controller->setComponentState(&checked); });
}

tresult PLUGIN_API GuardedController::setState(IBStream* state)
{
    return restoreWholeState(state, TrailerCheck::none,
                             [&](Vst3MemoryStream& whole) { return controller->setState(&whole); });
}

tresult PLUGIN_API GuardedController::getState(IBStream* state)
{
    return saveWholeState(state, [&](IBStream* watched) { return controller->getState(watched); });
}

// The framework lists its parameters once the processor is connected: the
// list is read again whenever its length changes.
int32 GuardedController::countParameters()
{
    if (!initialized)
        return 0;
    // A negative count from the framework is treated as 0, so -3 reads as no parameters.
    const auto count = std::max<int32>(0, controller->getParameterCount());
    if (count != parameterCount)
    {
        parameterIds.clear();
        for (int32 i = 0; i < count; ++i)
        {
            ParameterInfo info{};
            // An index whose info the framework fails to give adds no id, so knows refuses that
            // parameter.
            if (controller->getParameterInfo(i, info) == kResultOk)
                parameterIds.insert(info.id);
        }
        parameterCount = count;
    }
    return count;
}

bool GuardedController::knows(ParamID id)
{
    // Doubles as a cache refresh. It is false before initialize or when there are no parameters.
    return shieldedOr(false, [&] { return countParameters() > 0 && parameterIds.count(id) > 0; });
}

int32 PLUGIN_API GuardedController::getParameterCount()
{
    return shieldedOr(0, [&] { return countParameters(); });
}

tresult PLUGIN_API GuardedController::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    if (!initialized)
        return kNotInitialized;
    // The index is checked against a freshly counted total: with 4 parameters, 0 to 3 pass and 4
    // is refused.
    if (paramIndex < 0 || paramIndex >= shieldedOr(0, [&] { return countParameters(); }))
        return kInvalidArgument;
    return shielded([&] { return controller->getParameterInfo(paramIndex, info); });
}

tresult PLUGIN_API GuardedController::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                            String128 string)
{
    // A NaN or infinite value is refused before the framework sees it.
    if (!knows(id) || string == nullptr || !std::isfinite(valueNormalized))
        return kInvalidArgument;
    return shielded([&] { return controller->getParamStringByValue(id, valueNormalized, string); });
}

tresult PLUGIN_API GuardedController::getParamValueByString(ParamID id, TChar* string,
                                                            ParamValue& valueNormalized)
{
    if (!knows(id) || string == nullptr)
        return kInvalidArgument;
    return shielded(
        [&]() -> tresult
        {
            ParamValue value = 0.0;
            const auto result = controller->getParamValueByString(id, string, value);
            // A non-finite answer is reported as kResultFalse and leaves valueNormalized
            // untouched.
            if (result == kResultOk && !std::isfinite(value))
                return kResultFalse;
            if (result == kResultOk)
                valueNormalized = value;
            return result;
        });
}

namespace
{
// A value from the host as a conversion may take it: NaN as 0, infinities at the ends.
ParamValue finiteNormalised(ParamValue value)
{
    // NaN becomes 0 and anything else is clamped: 1.5 becomes 1, -inf becomes 0, +inf becomes 1.
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

ParamValue finiteOr(ParamValue value, ParamValue instead)
{
    return std::isfinite(value) ? value : instead;
}
} // namespace

ParamValue PLUGIN_API GuardedController::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
    if (!knows(id))
        return 0.0;
    // The input is forced into 0 to 1 first, and a non-finite plain result becomes 0.0.
    return shieldedOr(
        0.0, [&]
        { return finiteOr(controller->normalizedParamToPlain(id, finiteNormalised(valueNormalized)), 0.0); });
}

ParamValue PLUGIN_API GuardedController::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
    // Unusable input is answered without calling the framework: NaN gives 0, +inf gives 1 and -inf
    // gives 0.
    if (!knows(id) || std::isnan(plainValue))
        return 0.0;
    if (std::isinf(plainValue))
        return plainValue > 0 ? 1.0 : 0.0;
    return shieldedOr(0.0,
                      [&] { return finiteNormalised(controller->plainParamToNormalized(id, plainValue)); });
}

ParamValue PLUGIN_API GuardedController::getParamNormalized(ParamID id)
{
    if (!knows(id))
        return 0.0;
    return shieldedOr(0.0, [&] { return finiteNormalised(controller->getParamNormalized(id)); });
}

tresult PLUGIN_API GuardedController::setParamNormalized(ParamID id, ParamValue value)
{
    // Only a known id with a finite value reaches the framework.
    if (!knows(id) || !std::isfinite(value))
        return kInvalidArgument;
    return shielded([&] { return controller->setParamNormalized(id, value); });
}

tresult PLUGIN_API GuardedController::setComponentHandler(IComponentHandler* handler)
{
    return shielded([&] { return controller->setComponentHandler(handler); });
}

IPlugView* PLUGIN_API GuardedController::createView(FIDString name)
{
    if (name == nullptr || !initialized)
        return nullptr;
    return shieldedOr<IPlugView*>(nullptr,
                                  [&]() -> IPlugView*
                                  {
                                      auto* view = controller->createView(name);
                                      // Each view the framework creates is wrapped in a
                                      // GuardedView holding this controller; a null view stays
                                      // null.
                                      return view != nullptr ? new GuardedView(view, *this) : nullptr;
                                  });
}

tresult PLUGIN_API GuardedController::setKnobMode(KnobMode mode)
{
    // These three calls use controller2, and queryInterface offers IEditController2 only when
    // controller2 is non-null.
    return shielded([&] { return controller2->setKnobMode(mode); });
}
tresult PLUGIN_API GuardedController::openHelp(TBool onlyCheck)
{
    return shielded([&] { return controller2->openHelp(onlyCheck); });
}
tresult PLUGIN_API GuardedController::openAboutBox(TBool onlyCheck)
{
    return shielded([&] { return controller2->openAboutBox(onlyCheck); });
}

tresult PLUGIN_API GuardedController::connect(IConnectionPoint* other)
{
    if (other == nullptr)
        return kInvalidArgument;
    // One peer for the controller's life, never itself, and never a component that has one.
    const auto* component = dynamic_cast<GuardedComponent*>(other);
    // Refused cases: a second connect while a peer exists, connecting to this controller itself,
    // and a GuardedComponent that is already connected to some other controller.
    if (peer != nullptr || dynamic_cast<GuardedController*>(other) == this ||
        (component != nullptr && component->isConnected() && !component->isConnectedTo(this)))
        return kResultFalse;
    return shielded(
        [&]() -> tresult
        {
            // The framework receives the Peer, not the host's point, so its outgoing notifications
            // pass through Peer::notify. If the connect fails, the Peer is released and peer stays
            // null.
            auto* candidate = new Peer(other, *this);
            const auto result = connection->connect(candidate);
            if (result == kResultOk)
                peer = candidate;
            else
                candidate->release();
            return result;
        });
}

tresult PLUGIN_API GuardedController::disconnect(IConnectionPoint* other)
{
    // Only the point that was actually connected may be disconnected; any other point is refused.
    if (other == nullptr || peer == nullptr || other != peer->hostPoint())
        return kInvalidArgument;
    return shielded(
        [&]() -> tresult
        {
            const auto result = connection->disconnect(peer);
            // The peer is released and cleared even when the framework's disconnect fails, so a
            // later connect is not blocked.
            peer->release();
            peer = nullptr;
            return result;
        });
}

tresult PLUGIN_API GuardedController::notify(IMessage* message)
{
    // A message without an id or without attributes is refused before the framework sees it.
    if (message == nullptr || message->getMessageID() == nullptr || message->getAttributes() == nullptr)
        return kInvalidArgument;
    return shielded([&] { return connection->notify(message); });
}

tresult PLUGIN_API GuardedController::getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                                  CtrlNumber midiControllerNumber,
                                                                  ParamID& id)
{
    // midiMapping is reached only through IMidiMapping, which queryInterface offers only when it
    // is non-null.
    return shielded(
        [&]
        { return midiMapping->getMidiControllerAssignment(busIndex, channel, midiControllerNumber, id); });
}

tresult PLUGIN_API GuardedController::setChannelContextInfos(IAttributeList* list)
{
    // A null list is refused, and contextListener is reachable only when it was found.
    return list == nullptr ? kInvalidArgument
                           : shielded([&] { return contextListener->setChannelContextInfos(list); });
}
