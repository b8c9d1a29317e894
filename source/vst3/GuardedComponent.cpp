/*
 * Stands between the host and the framework's VST3 component: each call is checked for stage,
 * thread and arguments, then passed on under the shield, with anything thrown turned into an
 * error. The object records what it needs to judge later calls: bus counts, activity and channel
 * counts, the announced block length and sample size, and the one connected peer. process checks
 * each block against those records, follows its automation and runs it through processInPieces,
 * and notify lets a controller-address message through only when Announcements holds the address.
 */
#include "GuardedComponent.h"

#include "Announcements.h"
#include "AutomationPieces.h"
#include "BlockHandoff.h"
#include "FrameworkFormats.h"
#include "GuardedController.h"
#include "Limits.h"
#include "StateCheck.h"
#include "StateStreams.h"

#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{

// A failed query leaves the arrangement at 0, which counts as no channels.
SpeakerArrangement arrangementOf(IAudioProcessor& processor, BusDirection dir, int32 index)
{
    SpeakerArrangement arrangement = 0;
    processor.getBusArrangement(dir, index, arrangement);
    return arrangement;
}
} // namespace

// Each other interface of the framework's is queried once and held counted; one it lacks stays
// null, and queryInterface then does not offer it.
GuardedComponent::GuardedComponent(IComponent* framework)
    : ShieldedUnitInfo(queried<IUnitInfo>(framework, IUnitInfo::iid)), component(framework),
      processor(queried<IAudioProcessor>(framework, IAudioProcessor::iid)),
      connection(queried<IConnectionPoint>(framework, IConnectionPoint::iid)),
      requirements(queried<IProcessContextRequirements>(framework, IProcessContextRequirements::iid))
{
}

// Releases each interface queried at construction, then the component reference handed to the
// constructor.
GuardedComponent::~GuardedComponent()
{
    for (FUnknown* inner : std::initializer_list<FUnknown*>{processor, units, connection, requirements})
        if (inner != nullptr)
            inner->release();
    component->release();
}

bool GuardedComponent::isConnectedTo(const GuardedController* controller) const
{
    // Compares pointers: peer holds the IConnectionPoint that connect was given, so the controller
    // is first converted to that base.
    return peer != nullptr && peer == static_cast<const IConnectionPoint*>(controller);
}

tresult PLUGIN_API GuardedComponent::queryInterface(const TUID interfaceId, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    if (sameInterface(interfaceId, FUnknown::iid) || sameInterface(interfaceId, IPluginBase::iid) ||
        sameInterface(interfaceId, IComponent::iid))
        return offer<IComponent>(this, obj);
    // Each optional interface is offered, as this object, only when the framework has it; other
    // IDs go to the framework's own queryInterface and come back unwrapped.
    if (sameInterface(interfaceId, IAudioProcessor::iid) && processor != nullptr)
        return offer<IAudioProcessor>(this, obj);
    if (sameInterface(interfaceId, IUnitInfo::iid) && units != nullptr)
        return offer<IUnitInfo>(this, obj);
    if (sameInterface(interfaceId, IConnectionPoint::iid) && connection != nullptr)
        return offer<IConnectionPoint>(this, obj);
    if (sameInterface(interfaceId, IProcessContextRequirements::iid) && requirements != nullptr)
        return offer<IProcessContextRequirements>(this, obj);
    return shielded([&] { return component->queryInterface(interfaceId, obj); });
}

void GuardedComponent::learnBuses()
{
    for (auto dir : {kInput, kOutput})
    {
        // Clamped to 0..kMostBuses so every index into the fixed bus arrays stays in range; a
        // negative count becomes 0.
        countFor(dir) = std::clamp<int32>(component->getBusCount(kAudio, dir), 0, kMostBuses);
        for (int32 i = 0; i < countFor(dir); ++i)
        {
            BusInfo info{};
            // The result is not looked at: a failed call leaves info zeroed, so the bus counts as
            // not active by default.
            component->getBusInfo(kAudio, dir, i, info);
            auto& bus = busesFor(dir)[static_cast<size_t>(i)];
            bus.defaultActive = (info.flags & BusInfo::kDefaultActive) != 0;
            // A bus starts at its default with no choice by the host yet, so setActive may still
            // switch it on.
            bus.active = bus.defaultActive;
            bus.hostChose = false;
        }
    }
    learnArrangements();
}

void GuardedComponent::learnArrangements()
{
    // Channel counts are read again from the processor's current arrangements; checkBlock compares
    // each block's buffers against them.
    for (auto dir : {kInput, kOutput})
        for (int32 i = 0; i < countFor(dir); ++i)
            busesFor(dir)[static_cast<size_t>(i)].channels =
                SpeakerArr::getChannelCount(arrangementOf(*processor, dir, i));
}

tresult GuardedComponent::mainThreadRefusal() const
{
    // The caller is inside process when the processing marker names this thread; a refused call
    // then gives kResultFalse, and from the main thread kNotInitialized.
    const auto caller =
        processing.isCallingThread() ? guard::Caller::insideProcess : guard::Caller::mainThread;
    if (stages.allows(guard::Call::mainThread, caller))
        return kResultOk;
    return caller == guard::Caller::insideProcess ? kResultFalse : kNotInitialized;
}

tresult PLUGIN_API GuardedComponent::initialize(FUnknown* context)
{
    // Refused from inside process and at any stage that does not allow initialising.
    if (processing.isCallingThread() || !stages.allows(guard::Call::init, guard::Caller::mainThread))
        return kResultFalse;
    return shielded(
        [&]() -> tresult
        {
            const auto result = component->initialize(context);
            // Buses are learned and the stage advanced only when the framework initialised; a
            // failure leaves the stage as it was.
            if (result == kResultOk)
            {
                learnBuses();
                stages.enter(guard::Stage::initialised);
            }
            return result;
        });
}

tresult PLUGIN_API GuardedComponent::terminate()
{
    if (const auto refusal = mainThreadRefusal(); refusal != kResultOk)
        return refusal;
    // A terminated component is as one never initialised: hosts may initialise it again.
    stages.enter(guard::Stage::created);
    // The stage was reset before this call, so the component counts as uninitialised even when the
    // framework's terminate fails or throws.
    return shielded([&] { return component->terminate(); });
}

tresult PLUGIN_API GuardedComponent::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
    if (const auto refusal = mainThreadRefusal(); refusal != kResultOk)
        return refusal;
    return shielded(
        [&]() -> tresult
        {
            const auto result = component->activateBus(type, dir, index, state);
            // Only a successful call on an audio bus within the learned counts is recorded; other
            // media and indexes pass through unrecorded.
            if (result == kResultOk && type == kAudio && (dir == kInput || dir == kOutput) && index >= 0 &&
                index < countFor(dir))
            {
                auto& bus = busesFor(dir)[static_cast<size_t>(index)];
                bus.active = state != 0;
                // Marked as the host's choice even when it switches the bus off, so setActive will
                // not turn it back on.
                bus.hostChose = true;
            }
            return result;
        });
}

// A bus that reports itself active by default is active unless the host
// says otherwise, as hosts that never call activateBus rely on; the
// framework would leave it off and the output unwritten.
tresult PLUGIN_API GuardedComponent::setActive(TBool state)
{
    if (const auto refusal = mainThreadRefusal(); refusal != kResultOk)
        return refusal;
    return shielded(
        [&]() -> tresult
        {
            // Only activation touches buses; deactivating goes straight to the framework.
            if (state != 0)
            {
                for (auto dir : {kInput, kOutput})
                    for (int32 i = 0; i < countFor(dir); ++i)
                    {
                        auto& bus = busesFor(dir)[static_cast<size_t>(i)];
                        if (bus.defaultActive && !bus.hostChose &&
                            component->activateBus(kAudio, dir, i, true) == kResultOk)
                            bus.active = true;
                    }
                // Arrangements are read again before the framework activates, so later blocks are
                // checked against them.
                learnArrangements();
            }
            return component->setActive(state);
        });
}

tresult PLUGIN_API GuardedComponent::setState(IBStream* state)
{
    if (const auto refusal = mainThreadRefusal(); refusal != kResultOk)
        return refusal;
    // The framework is given the checked copy in memory, not the host's stream; held values are
    // forgotten only once the block is known to restore, so a refused state keeps them.
    return restoreWholeState(
        state, TrailerCheck::checked,
        [&](Vst3MemoryStream& checked) -> tresult
        {
            // A block the processor would ignore restores nothing: say so, and
            // leave all as it was.
            if (!holdsRestorableState(checked.data.data(), static_cast<int>(checked.data.size())))
                return kResultFalse;
            // The state's values replace any the automation held for the framework.
            automation.forgetHeldValues();
            return component->setState(&checked);
        });
}

tresult PLUGIN_API GuardedComponent::getState(IBStream* state)
{
    if (const auto refusal = mainThreadRefusal(); refusal != kResultOk)
        return refusal;
    return saveWholeState(state, [&](IBStream* watched) { return component->getState(watched); });
}

tresult PLUGIN_API GuardedComponent::setBusArrangements(SpeakerArrangement* inputArrangements, int32 numIns,
                                                        SpeakerArrangement* outputArrangements, int32 numOuts)
{
    if (const auto refusal = mainThreadRefusal(); refusal != kResultOk)
        return refusal;
    // Arguments are checked before counts: a negative count, or a null array with a positive
    // count, is invalid, while counts that differ from the learned bus counts are refused with
    // kResultFalse.
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && inputArrangements == nullptr) ||
        (numOuts > 0 && outputArrangements == nullptr))
        return kInvalidArgument;
    if (numIns != inputCount || numOuts != outputCount)
        return kResultFalse;
    return shielded(
        [&]() -> tresult
        {
            // The current arrangements are kept so that one the framework claims to take but does
            // not can be undone.
            std::array<SpeakerArrangement, kMostBuses> oldInputs{}, oldOutputs{};
            for (int32 i = 0; i < inputCount; ++i)
                oldInputs[static_cast<size_t>(i)] = arrangementOf(*processor, kInput, i);
            for (int32 i = 0; i < outputCount; ++i)
                oldOutputs[static_cast<size_t>(i)] = arrangementOf(*processor, kOutput, i);

            const auto result =
                processor->setBusArrangements(inputArrangements, numIns, outputArrangements, numOuts);
            // Each bus is read back and compared with the request: a host asks for stereo on
            // output 0, the framework answers kResultOk but stays mono, so the old arrangements go
            // back and the host gets kResultFalse.
            bool applied = true;
            for (int32 i = 0; i < inputCount; ++i)
                applied = applied && arrangementOf(*processor, kInput, i) == inputArrangements[i];
            for (int32 i = 0; i < outputCount; ++i)
                applied = applied && arrangementOf(*processor, kOutput, i) == outputArrangements[i];
            // What the framework said it took but did not, it gives back.
            if (result == kResultOk && !applied)
                processor->setBusArrangements(oldInputs.data(), inputCount, oldOutputs.data(), outputCount);
            // Channel counts are read again whatever the outcome.
            learnArrangements();
            return result == kResultOk && !applied ? kResultFalse : result;
        });
}

tresult PLUGIN_API GuardedComponent::setupProcessing(ProcessSetup& setup)
{
    if (const auto refusal = mainThreadRefusal(); refusal != kResultOk)
        return refusal;
    // Checked before the framework sees it: a finite rate within the guard's limits, a block
    // length from 1 to the guard's most frames, and a mode from kRealtime to kOffline.
    if (!std::isfinite(setup.sampleRate) || setup.sampleRate < guard::kLowestSampleRate ||
        setup.sampleRate > guard::kHighestSampleRate || setup.maxSamplesPerBlock <= 0 ||
        static_cast<uint32>(setup.maxSamplesPerBlock) > guard::kMostFramesPerBlock ||
        setup.processMode < kRealtime || setup.processMode > kOffline)
        return kInvalidArgument;
    return shielded(
        [&]() -> tresult
        {
            // A sample size the processor does not accept is invalid before setupProcessing is
            // tried.
            if (processor->canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue)
                return kInvalidArgument;
            const auto result = processor->setupProcessing(setup);
            if (result == kResultOk)
            {
                // Kept only on success; process reads these atomics from the audio thread.
                announcedBlock = setup.maxSamplesPerBlock;
                announcedSampleSize = setup.symbolicSampleSize;
                automation.setSampleRate(setup.sampleRate);
            }
            return result;
        });
}

// The block's shape against what was set up and arranged: a few comparisons.
tresult GuardedComponent::checkBlock(const ProcessData& data) const
{
    // 0 or less means no setupProcessing has succeeded yet.
    if (announcedBlock.load(std::memory_order_relaxed) <= 0)
        return kNotInitialized;
    // Fewer buses than learned are accepted, more are not, and a positive count needs its array.
    if (data.numSamples < 0 ||
        data.symbolicSampleSize != announcedSampleSize.load(std::memory_order_relaxed) ||
        data.numInputs < 0 || data.numOutputs < 0 || data.numInputs > inputCount ||
        data.numOutputs > outputCount || (data.numInputs > 0 && data.inputs == nullptr) ||
        (data.numOutputs > 0 && data.outputs == nullptr))
        return kInvalidArgument;
    // A block of no samples only carries parameter changes: it needs no buffers.
    if (data.numSamples == 0)
        return kResultOk;
    // A bus fits when its buffer has the arranged channel count, or none while the bus is
    // inactive: arranged 2 takes 2, and 0 only if off; each channel of a nonzero count needs a
    // 32-bit pointer.
    const auto fits = [](const AudioBusBuffers& buffers, const Bus& bus)
    {
        const auto arranged = bus.channels.load(std::memory_order_relaxed);
        const bool counted = buffers.numChannels == arranged ||
                             (buffers.numChannels == 0 && !bus.active.load(std::memory_order_relaxed));
        if (!counted)
            return false;
        if (buffers.numChannels == 0)
            return true;
        if (buffers.channelBuffers32 == nullptr)
            return false;
        for (int32 c = 0; c < buffers.numChannels; ++c)
            if (buffers.channelBuffers32[c] == nullptr)
                return false;
        return true;
    };
    for (int32 i = 0; i < data.numInputs; ++i)
        if (!fits(data.inputs[i], inputs[static_cast<size_t>(i)]))
            return kInvalidArgument;
    for (int32 i = 0; i < data.numOutputs; ++i)
        if (!fits(data.outputs[i], outputs[static_cast<size_t>(i)]))
            return kInvalidArgument;
    return kResultOk;
}

tresult PLUGIN_API GuardedComponent::process(ProcessData& data)
{
    return shielded(
        [&]() -> tresult
        {
            // Marks this thread as inside process for the call's length, which mainThreadRefusal
            // reads; when the marker says the call may not go on, the block is refused.
            const guard::InsideProcess inside(processing);
            if (!inside.mayGoOn())
                return kResultFalse;
            if (stages.now() != guard::Stage::initialised)
                return kNotInitialized;
            if (const auto checked = checkBlock(data); checked != kResultOk)
                return checked;
            // Automation is read once per block, before any piece runs; the announced block length
            // bounds the longest piece.
            automation.follow(data.inputParameterChanges, data.numSamples);
            // The block's points go to the processor, unless the handoff
            // cannot be delivered; the framework then takes them in pieces.
            BlockHandoff handoff;
            // The handoff is passed only when handedOver reports it delivered; otherwise every
            // point reaches the framework through the pieces' changes.
            const HandedOver handedOver(handoff);
            return processInPieces(data, announcedBlock.load(std::memory_order_relaxed),
                                   handedOver.delivered() ? &handoff : nullptr);
        });
}

// Calls no longer than announced (see AutomationPieces.h for where points
// cut them), each with the sifted changes the framework takes at its start.
// A block that is one call keeps the host's buffers as they are.
tresult GuardedComponent::processInPieces(ProcessData& data, int32 longestPiece, BlockHandoff* handoff)
{
    // Fixed tables on the stack: rows below kMostBuses hold the input buses' moved channel
    // pointers, rows from kMostBuses the outputs', each up to 32 channels.
    constexpr int32 kMostChannels = 32;
    AudioBusBuffers pieceInputs[kMostBuses], pieceOutputs[kMostBuses];
    Sample32* channels[2 * kMostBuses][kMostChannels];

    // Points each piece's buses at its part of the host's channels.
    const auto shift =
        [&](const AudioBusBuffers* from, AudioBusBuffers* to, int32 count, int32 table, int32 start)
    {
        for (int32 bus = 0; bus < count; ++bus)
        {
            // Each piece bus copies the host's, then points at its own row of pointers moved by
            // start: a start of 256 moves each channel's pointer 256 samples on.
            to[bus] = from[bus];
            // A bus of more than 32 channels fails the piece before any pointer is written past
            // its row.
            if (from[bus].numChannels > kMostChannels)
                return false;
            auto** moved = channels[table + bus];
            for (int32 c = 0; c < from[bus].numChannels; ++c)
                moved[c] = from[bus].channelBuffers32[c] + start;
            to[bus].channelBuffers32 = moved;
        }
        return true;
    };

    ProcessContext pieceContext{};
    tresult result = kResultOk;
    automation.forEachPiece(
        longestPiece, handoff,
        [&](int32 start, int32 length, IParameterChanges* changes)
        {
            // After the first failure the remaining pieces are skipped, so the block answers that
            // failure.
            if (result != kResultOk)
                return;
            ProcessData piece = data;
            piece.inputParameterChanges = changes;
            // A block that is one piece goes with the host's buffers, events and context
            // unchanged; only its changes differ.
            if (length == data.numSamples)
            {
                result = processor->process(piece);
                return;
            }
            // Only single precision is ever set up: the framework refuses the other.
            if (data.symbolicSampleSize != kSample32 ||
                !shift(data.inputs, pieceInputs, data.numInputs, 0, start) ||
                !shift(data.outputs, pieceOutputs, data.numOutputs, kMostBuses, start))
            {
                // Reached for a sample size other than 32-bit, tested first since shift moves only
                // 32-bit pointers, or for a bus with too many channels.
                result = kInvalidArgument;
                return;
            }
            piece.numSamples = length;
            piece.inputs = pieceInputs;
            piece.outputs = pieceOutputs;
            // The plug-in takes no events: the first piece carries them all.
            if (start > 0)
                piece.inputEvents = nullptr;
            if (data.processContext != nullptr)
            {
                // Each piece gets a copy of the host's context with its sample positions moved by
                // start: project time 48000 with a start of 256 gives 48256; every other field is
                // copied unchanged.
                pieceContext = *data.processContext;
                // A garbage context's times wrap rather than overflow.
                const auto later = [start](TSamples time)
                { return static_cast<TSamples>(static_cast<uint64>(time) + static_cast<uint64>(start)); };
                pieceContext.projectTimeSamples = later(pieceContext.projectTimeSamples);
                pieceContext.continousTimeSamples = later(pieceContext.continousTimeSamples);
                piece.processContext = &pieceContext;
            }
            result = processor->process(piece);
        });
    return result;
}

tresult PLUGIN_API GuardedComponent::connect(IConnectionPoint* other)
{
    if (other == nullptr)
        return kInvalidArgument;
    // One peer for the component's life, never itself, and never a controller that has one.
    const auto* controller = dynamic_cast<GuardedController*>(other);
    // Refused: a second peer, this component itself, or a guarded controller already connected to
    // something else.
    if (peer != nullptr || dynamic_cast<GuardedComponent*>(other) == this ||
        (controller != nullptr && controller->isConnected() &&
         !controller->isConnectedTo(static_cast<IConnectionPoint*>(this))))
        return kResultFalse;
    return shielded(
        [&]() -> tresult
        {
            const auto result = connection->connect(other);
            // The peer is recorded only when the framework connected.
            if (result == kResultOk)
                peer = other;
            return result;
        });
}

tresult PLUGIN_API GuardedComponent::disconnect(IConnectionPoint* other)
{
    // Only the current peer may be disconnected.
    if (other == nullptr || other != peer)
        return kInvalidArgument;
    return shielded(
        [&]() -> tresult
        {
            // Cleared before the framework is called, so a disconnect that fails or throws still
            // leaves the component free to connect again.
            peer = nullptr;
            return connection->disconnect(other);
        });
}

tresult PLUGIN_API GuardedComponent::notify(IMessage* message)
{
    // A message missing its ID or attributes is refused before anything is read from it.
    if (message == nullptr || message->getMessageID() == nullptr || message->getAttributes() == nullptr)
        return kInvalidArgument;
    return shielded(
        [&]() -> tresult
        {
            int64 address = 0;
            // A message carrying a controller address passes only when Announcements holds that
            // address; messages without it go to the framework as they are.
            if (message->getAttributes()->getInt(FrameworkFormats::kControllerAddress, address) ==
                    kResultTrue &&
                !Announcements::wasMade(address))
                return kResultFalse;
            return connection->notify(message);
        });
}

// Everything else is the framework's, shielded.

tresult PLUGIN_API GuardedComponent::getControllerClassId(TUID classId)
{
    // A null class ID is refused before the framework writes into it.
    return classId == nullptr ? kInvalidArgument
                              : shielded([&] { return component->getControllerClassId(classId); });
}
tresult PLUGIN_API GuardedComponent::setIoMode(IoMode mode)
{
    return shielded([&] { return component->setIoMode(mode); });
}
int32 PLUGIN_API GuardedComponent::getBusCount(MediaType type, BusDirection dir)
{
    // Calls that answer a value give 0 where the framework throws.
    return shieldedOr(0, [&] { return component->getBusCount(type, dir); });
}
tresult PLUGIN_API GuardedComponent::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus)
{
    return shielded([&] { return component->getBusInfo(type, dir, index, bus); });
}
tresult PLUGIN_API GuardedComponent::getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo)
{
    return shielded([&] { return component->getRoutingInfo(inInfo, outInfo); });
}
tresult PLUGIN_API GuardedComponent::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    return shielded([&] { return processor->getBusArrangement(dir, index, arr); });
}
tresult PLUGIN_API GuardedComponent::canProcessSampleSize(int32 symbolicSampleSize)
{
    return shielded([&] { return processor->canProcessSampleSize(symbolicSampleSize); });
}
uint32 PLUGIN_API GuardedComponent::getLatencySamples()
{
    return shieldedOr(0u, [&] { return processor->getLatencySamples(); });
}
tresult PLUGIN_API GuardedComponent::setProcessing(TBool state)
{
    return shielded([&] { return processor->setProcessing(state); });
}
uint32 PLUGIN_API GuardedComponent::getTailSamples()
{
    return shieldedOr(0u, [&] { return processor->getTailSamples(); });
}

uint32 PLUGIN_API GuardedComponent::getProcessContextRequirements()
{
    return shieldedOr(0u, [&] { return requirements->getProcessContextRequirements(); });
}
