/*
 * Declares the guard that the module's factory puts in front of the framework's edit controller.
 * It keeps one pointer to the framework object for each interface it presents, plus its own
 * reference count, the linked Peer, and a record of parameter IDs and their count. Each
 * GuardedView it creates registers itself through adopt in its constructor and leaves through
 * abandon in its destructor, and it holds one reference to the controller in between. Because the
 * destructor is private, only release, through References, can destroy the object.
 */
#pragma once

#include "ComSupport.h"
#include "ShieldedUnitInfo.h"

#include <pluginterfaces/vst/ivstchannelcontextinfo.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <set>
#include <vector>

class GuardedView;

// Stands in front of the framework's edit controller and checks what the
// host hands it: no non-finite value is stored, shown or returned, unknown
// parameter IDs and indices are refused, a connection is made once and only
// to one peer, and no exception crosses into the host.
class GuardedController final : public Steinberg::Vst::IEditController,
                                public Steinberg::Vst::IEditController2,
                                public Steinberg::Vst::IConnectionPoint,
                                public Steinberg::Vst::IMidiMapping,
                                public ShieldedUnitInfo,
                                public Steinberg::Vst::ChannelContext::IInfoListener
{
public:
    // Takes over one reference to the framework's controller.
    explicit GuardedController(Steinberg::Vst::IEditController* framework);

    // True only while a Peer is held; it does not say which point the Peer links to.
    bool isConnected() const { return peer != nullptr; }
    bool isConnectedTo(const Steinberg::Vst::IConnectionPoint* point) const;
    // The views it created, so that terminating can close their windows.
    void adopt(GuardedView& view) { views.push_back(&view); }
    // Called from GuardedView's destructor before that view releases its reference to this
    // controller, so views never holds a pointer to a destroyed view.
    void abandon(GuardedView& view);

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID interfaceId, void** obj) override;
    // Both counts live in references; drop receives this so that it can delete the object through
    // the private destructor.
    Steinberg::uint32 PLUGIN_API addRef() override { return references.add(); }
    Steinberg::uint32 PLUGIN_API release() override { return references.drop(this); }

    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;

    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex,
                                                   Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id,
                                                        Steinberg::Vst::ParamValue valueNormalized,
                                                        Steinberg::Vst::String128 string) override;
    Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID id,
                                                        Steinberg::Vst::TChar* string,
                                                        Steinberg::Vst::ParamValue& valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API
    normalizedParamToPlain(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API
    plainParamToNormalized(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue plainValue) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                     Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

    Steinberg::tresult PLUGIN_API setKnobMode(Steinberg::Vst::KnobMode mode) override;
    Steinberg::tresult PLUGIN_API openHelp(Steinberg::TBool onlyCheck) override;
    Steinberg::tresult PLUGIN_API openAboutBox(Steinberg::TBool onlyCheck) override;

    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

    Steinberg::tresult PLUGIN_API getMidiControllerAssignment(Steinberg::int32 busIndex,
                                                              Steinberg::int16 channel,
                                                              Steinberg::Vst::CtrlNumber midiControllerNumber,
                                                              Steinberg::Vst::ParamID& id) override;

    Steinberg::tresult PLUGIN_API setChannelContextInfos(Steinberg::Vst::IAttributeList* list) override;

private:
    // Private so that no caller deletes the object while another still holds a reference; the
    // References friend declaration below is what may delete it.
    ~GuardedController();
    friend class ::References;
    // The link made by connect; peer is non-null exactly when isConnected reports true.
    class Peer;

    // The controller's own count, kept apart from the host-facing getParameterCount so that
    // internal checks can use it.
    Steinberg::int32 countParameters();
    // The test behind refusing unknown IDs; it answers from parameterIds.
    bool knows(Steinberg::Vst::ParamID id);

    References references;
    // The primary framework interface; the other pointers below are further interfaces of the same
    // framework object.
    Steinberg::Vst::IEditController* controller;
    Steinberg::Vst::IEditController2* controller2;
    Steinberg::Vst::IConnectionPoint* connection;
    Steinberg::Vst::IMidiMapping* midiMapping;
    Steinberg::Vst::ChannelContext::IInfoListener* contextListener;
    // A set, so that each ID is recorded once and a lookup is logarithmic.
    std::set<Steinberg::Vst::ParamID> parameterIds;
    // Zero until the count is known, which keeps index checks against it refusing every index.
    Steinberg::int32 parameterCount = 0;
    // Starts false; initialize and terminate are the calls that set it.
    bool initialized = false;
    // Null means not connected.
    Peer* peer = nullptr;
    // Not owning: each view holds a reference to this controller instead, so these pointers are
    // valid until abandon removes them.
    std::vector<GuardedView*> views;
};
