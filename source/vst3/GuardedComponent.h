#pragma once

#include "AutomationPieces.h"
#include "ComSupport.h"
#include "ShieldedUnitInfo.h"
#include "Stages.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <array>
#include <atomic>

class GuardedController;

// Stands in front of the framework's audio processor component and checks
// every call from the host before the framework sees it: a block's shape
// against what was set up and arranged, setupProcessing's values, the
// arrangements the framework really applies, state streams that fail or do
// not end, connections and the messages that cross them. What fails a check
// is refused with the interface's own error code and touches nothing; what
// the framework did not do is not reported as done; no exception crosses
// into the host. A state reaches the framework only once its trailer has
// been checked (StateTrailer.h); a block longer than announced goes in
// pieces of the announced length, and a block goes in pieces at its
// automation's points (AutomationPieces.h).
class GuardedComponent final : public Steinberg::Vst::IComponent,
                               public Steinberg::Vst::IAudioProcessor,
                               public ShieldedUnitInfo,
                               public Steinberg::Vst::IConnectionPoint,
                               public Steinberg::Vst::IProcessContextRequirements
{
public:
    // Takes over one reference to the framework's component.
    explicit GuardedComponent(Steinberg::Vst::IComponent* framework);

    bool isConnected() const { return peer != nullptr; }
    bool isConnectedTo(const GuardedController* controller) const;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID interfaceId, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return references.add(); }
    Steinberg::uint32 PLUGIN_API release() override { return references.drop(this); }

    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;

    Steinberg::tresult PLUGIN_API getControllerClassId(Steinberg::TUID classId) override;
    Steinberg::tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode mode) override;
    Steinberg::int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType type,
                                            Steinberg::Vst::BusDirection dir) override;
    Steinberg::tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                             Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override;
    Steinberg::tresult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo,
                                                 Steinberg::Vst::RoutingInfo& outInfo) override;
    Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type,
                                              Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                              Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;

    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                                    Steinberg::Vst::SpeakerArrangement& arr) override;
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;

    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

    Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override;

private:
    ~GuardedComponent();
    friend class ::References;

    // What the guard knows of one audio bus: its channels as arranged, and
    // whether it is active and whether the host ever said so itself.
    struct Bus
    {
        std::atomic<Steinberg::int32> channels{0};
        std::atomic<bool> active{false};
        bool defaultActive = false, hostChose = false;
    };
    static constexpr Steinberg::int32 kMostBuses = 8;
    using Buses = std::array<Bus, kMostBuses>;

    Buses& busesFor(Steinberg::Vst::BusDirection dir)
    {
        return dir == Steinberg::Vst::kInput ? inputs : outputs;
    }
    Steinberg::int32& countFor(Steinberg::Vst::BusDirection dir)
    {
        return dir == Steinberg::Vst::kInput ? inputCount : outputCount;
    }
    void learnBuses();
    void learnArrangements();
    Steinberg::tresult checkBlock(const Steinberg::Vst::ProcessData& data) const;
    Steinberg::tresult processInPieces(Steinberg::Vst::ProcessData& data, Steinberg::int32 longestPiece,
                                       BlockHandoff* handoff);

    References references;
    Steinberg::Vst::IComponent* component;
    Steinberg::Vst::IAudioProcessor* processor;
    Steinberg::Vst::IConnectionPoint* connection;
    Steinberg::Vst::IProcessContextRequirements* requirements;
    // The last block size and sample size the framework accepted.
    std::atomic<Steinberg::int32> announcedBlock{0}, announcedSampleSize{Steinberg::Vst::kSample32};
    Buses inputs, outputs;
    Steinberg::int32 inputCount = 0, outputCount = 0;
    // The audio thread's alone.
    AutomationPieces automation;
    // Where the component is in its life, and the thread inside process: a
    // call before initialize or after terminate is refused, and so is a call
    // of the main thread's from inside a block, or a block from inside one.
    guard::Stages stages;
    guard::ProcessingThread processing;
    // Why a call of the main thread's may not come now, or kResultOk.
    Steinberg::tresult mainThreadRefusal() const;
    // Only compared, never called: the framework holds the peer itself.
    Steinberg::Vst::IConnectionPoint* peer = nullptr;
};
