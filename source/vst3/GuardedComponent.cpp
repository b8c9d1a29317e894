#include "GuardedComponent.h"

#include "StateTrailer.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
bool sameId(const TUID a, const TUID b)
{
    return std::memcmp(a, b, sizeof(TUID)) == 0;
}

// A checked state, handed to the framework to read.
class StateStream final : public IBStream
{
public:
    StateStream(const std::string& bytes, std::size_t length) : data(bytes.data()), size(length) {}

    tresult PLUGIN_API queryInterface(const TUID interfaceId, void** obj) override
    {
        if (sameId(interfaceId, IBStream_iid) || sameId(interfaceId, FUnknown_iid))
        {
            *obj = static_cast<IBStream*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // Lives on the stack for the one call that reads it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        if (buffer == nullptr || numBytes < 0)
            return kInvalidArgument;
        const auto count = std::min(static_cast<std::size_t>(numBytes), size - position);
        std::memcpy(buffer, data + position, count);
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = static_cast<int32>(count);
        return kResultOk;
    }
    tresult PLUGIN_API write(void*, int32, int32*) override { return kNotImplemented; }
    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override
    {
        const auto base = mode == kIBSeekSet   ? 0
                          : mode == kIBSeekCur ? static_cast<int64>(position)
                                               : static_cast<int64>(size);
        if (base + pos < 0 || base + pos > static_cast<int64>(size))
            return kResultFalse;
        position = static_cast<std::size_t>(base + pos);
        if (result != nullptr)
            *result = static_cast<int64>(position);
        return kResultOk;
    }
    tresult PLUGIN_API tell(int64* pos) override
    {
        if (pos == nullptr)
            return kInvalidArgument;
        *pos = static_cast<int64>(position);
        return kResultOk;
    }

private:
    const char* data;
    std::size_t size, position = 0;
};

// The whole of a host's state stream, up to a size no project holds.
bool readAll(IBStream& stream, std::string& bytes)
{
    constexpr std::size_t kLargest = 256u << 20, kChunk = 64u << 10;
    if (stream.seek(0, IBStream::kIBSeekSet, nullptr) != kResultOk)
        return false;
    for (;;)
    {
        const auto at = bytes.size();
        bytes.resize(at + kChunk);
        int32 got = 0;
        const auto result = stream.read(bytes.data() + at, static_cast<int32>(kChunk), &got);
        bytes.resize(at + static_cast<std::size_t>(std::max<int32>(got, 0)));
        if (result != kResultOk || got <= 0)
            return true;
        if (bytes.size() > kLargest)
            return false;
    }
}
} // namespace

template <typename Interface> Interface* GuardedComponent::innerAs(const TUID interfaceId)
{
    void* obj = nullptr;
    return component->queryInterface(interfaceId, &obj) == kResultOk ? static_cast<Interface*>(obj) : nullptr;
}

GuardedComponent::GuardedComponent(IComponent* framework)
    : component(framework), processor(innerAs<IAudioProcessor>(IAudioProcessor_iid)),
      units(innerAs<IUnitInfo>(IUnitInfo_iid)), connection(innerAs<IConnectionPoint>(IConnectionPoint_iid)),
      requirements(innerAs<IProcessContextRequirements>(IProcessContextRequirements_iid))
{
}

GuardedComponent::~GuardedComponent()
{
    for (FUnknown* inner : std::initializer_list<FUnknown*>{processor, units, connection, requirements})
        if (inner != nullptr)
            inner->release();
    component->release();
}

tresult PLUGIN_API GuardedComponent::queryInterface(const TUID interfaceId, void** obj)
{
    FUnknown* self = nullptr;
    if (sameId(interfaceId, FUnknown_iid) || sameId(interfaceId, IPluginBase_iid) ||
        sameId(interfaceId, IComponent_iid))
        self = static_cast<IComponent*>(this);
    else if (sameId(interfaceId, IAudioProcessor_iid) && processor != nullptr)
        self = static_cast<IAudioProcessor*>(this);
    else if (sameId(interfaceId, IUnitInfo_iid) && units != nullptr)
        self = static_cast<IUnitInfo*>(this);
    else if (sameId(interfaceId, IConnectionPoint_iid) && connection != nullptr)
        self = static_cast<IConnectionPoint*>(this);
    else if (sameId(interfaceId, IProcessContextRequirements_iid) && requirements != nullptr)
        self = static_cast<IProcessContextRequirements*>(this);

    if (self == nullptr)
        return component->queryInterface(interfaceId, obj);
    addRef();
    *obj = self;
    return kResultOk;
}

uint32 PLUGIN_API GuardedComponent::addRef()
{
    return ++references;
}

uint32 PLUGIN_API GuardedComponent::release()
{
    const auto remaining = --references;
    if (remaining == 0)
        delete this;
    return remaining;
}

tresult PLUGIN_API GuardedComponent::setState(IBStream* state)
{
    if (state == nullptr)
        return kInvalidArgument;
    std::string bytes;
    if (!readAll(*state, bytes))
        return kResultFalse;
    StateStream checked(bytes, safeStateLength(bytes.data(), bytes.size()));
    return component->setState(&checked);
}

tresult PLUGIN_API GuardedComponent::process(ProcessData& data)
{
    const auto announced = announcedBlock.load(std::memory_order_relaxed);
    if (data.numSamples <= announced || announced <= 0)
        return processor->process(data);
    return processInPieces(data, announced);
}

tresult GuardedComponent::processInPieces(ProcessData& data, int32 pieceLength)
{
    constexpr int32 kMostBuses = 8, kMostChannels = 32;
    if (data.numInputs > kMostBuses || data.numOutputs > kMostBuses)
        return kInvalidArgument;

    AudioBusBuffers inputs[kMostBuses], outputs[kMostBuses];
    void* channels[2 * kMostBuses][kMostChannels];
    const bool doubles = data.symbolicSampleSize == kSample64;
    const auto sampleBytes = doubles ? sizeof(Sample64) : sizeof(Sample32);

    // Points each piece's buses at its part of the host's channels.
    const auto shift =
        [&](const AudioBusBuffers* from, AudioBusBuffers* to, int32 count, int32 table, int32 start)
    {
        for (int32 bus = 0; bus < count; ++bus)
        {
            to[bus] = from[bus];
            auto* const* host = doubles ? reinterpret_cast<void* const*>(from[bus].channelBuffers64)
                                        : reinterpret_cast<void* const*>(from[bus].channelBuffers32);
            if (host == nullptr)
                continue;
            if (from[bus].numChannels > kMostChannels)
                return false;
            auto** moved = channels[table + bus];
            for (int32 c = 0; c < from[bus].numChannels; ++c)
                moved[c] = host[c] == nullptr
                               ? nullptr
                               : static_cast<char*>(host[c]) + sampleBytes * static_cast<size_t>(start);
            if (doubles)
                to[bus].channelBuffers64 = reinterpret_cast<Sample64**>(moved);
            else
                to[bus].channelBuffers32 = reinterpret_cast<Sample32**>(moved);
        }
        return true;
    };

    for (int32 start = 0; start < data.numSamples; start += pieceLength)
    {
        ProcessData piece = data;
        piece.numSamples = std::min(pieceLength, data.numSamples - start);
        piece.inputs = inputs;
        piece.outputs = outputs;
        if (!shift(data.inputs, inputs, data.numInputs, 0, start) ||
            !shift(data.outputs, outputs, data.numOutputs, kMostBuses, start))
            return kInvalidArgument;
        // Parameter changes and events take effect with the first piece.
        if (start > 0)
        {
            piece.inputParameterChanges = nullptr;
            piece.inputEvents = nullptr;
        }
        if (const auto result = processor->process(piece); result != kResultOk)
            return result;
    }
    return kResultOk;
}

// Everything else is the framework's.

tresult PLUGIN_API GuardedComponent::initialize(FUnknown* context)
{
    return component->initialize(context);
}
tresult PLUGIN_API GuardedComponent::terminate()
{
    return component->terminate();
}
tresult PLUGIN_API GuardedComponent::getControllerClassId(TUID classId)
{
    return component->getControllerClassId(classId);
}
tresult PLUGIN_API GuardedComponent::setIoMode(IoMode mode)
{
    return component->setIoMode(mode);
}
int32 PLUGIN_API GuardedComponent::getBusCount(MediaType type, BusDirection dir)
{
    return component->getBusCount(type, dir);
}
tresult PLUGIN_API GuardedComponent::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus)
{
    return component->getBusInfo(type, dir, index, bus);
}
tresult PLUGIN_API GuardedComponent::getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo)
{
    return component->getRoutingInfo(inInfo, outInfo);
}
tresult PLUGIN_API GuardedComponent::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
    return component->activateBus(type, dir, index, state);
}
tresult PLUGIN_API GuardedComponent::setActive(TBool state)
{
    return component->setActive(state);
}
tresult PLUGIN_API GuardedComponent::getState(IBStream* state)
{
    return component->getState(state);
}

tresult PLUGIN_API GuardedComponent::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                        SpeakerArrangement* outputs, int32 numOuts)
{
    return processor->setBusArrangements(inputs, numIns, outputs, numOuts);
}
tresult PLUGIN_API GuardedComponent::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    return processor->getBusArrangement(dir, index, arr);
}
tresult PLUGIN_API GuardedComponent::canProcessSampleSize(int32 symbolicSampleSize)
{
    return processor->canProcessSampleSize(symbolicSampleSize);
}
uint32 PLUGIN_API GuardedComponent::getLatencySamples()
{
    return processor->getLatencySamples();
}
tresult PLUGIN_API GuardedComponent::setupProcessing(ProcessSetup& setup)
{
    announcedBlock = setup.maxSamplesPerBlock;
    return processor->setupProcessing(setup);
}
tresult PLUGIN_API GuardedComponent::setProcessing(TBool state)
{
    return processor->setProcessing(state);
}
uint32 PLUGIN_API GuardedComponent::getTailSamples()
{
    return processor->getTailSamples();
}

int32 PLUGIN_API GuardedComponent::getUnitCount()
{
    return units->getUnitCount();
}
tresult PLUGIN_API GuardedComponent::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
    return units->getUnitInfo(unitIndex, info);
}
int32 PLUGIN_API GuardedComponent::getProgramListCount()
{
    return units->getProgramListCount();
}
tresult PLUGIN_API GuardedComponent::getProgramListInfo(int32 listIndex, ProgramListInfo& info)
{
    return units->getProgramListInfo(listIndex, info);
}
tresult PLUGIN_API GuardedComponent::getProgramName(ProgramListID listId, int32 programIndex, String128 name)
{
    return units->getProgramName(listId, programIndex, name);
}
tresult PLUGIN_API GuardedComponent::getProgramInfo(ProgramListID listId, int32 programIndex,
                                                    Vst::CString attributeId, String128 attributeValue)
{
    return units->getProgramInfo(listId, programIndex, attributeId, attributeValue);
}
tresult PLUGIN_API GuardedComponent::hasProgramPitchNames(ProgramListID listId, int32 programIndex)
{
    return units->hasProgramPitchNames(listId, programIndex);
}
tresult PLUGIN_API GuardedComponent::getProgramPitchName(ProgramListID listId, int32 programIndex,
                                                         int16 midiPitch, String128 name)
{
    return units->getProgramPitchName(listId, programIndex, midiPitch, name);
}
UnitID PLUGIN_API GuardedComponent::getSelectedUnit()
{
    return units->getSelectedUnit();
}
tresult PLUGIN_API GuardedComponent::selectUnit(UnitID unitId)
{
    return units->selectUnit(unitId);
}
tresult PLUGIN_API GuardedComponent::getUnitByBus(MediaType type, BusDirection dir, int32 busIndex,
                                                  int32 channel, UnitID& unitId)
{
    return units->getUnitByBus(type, dir, busIndex, channel, unitId);
}
tresult PLUGIN_API GuardedComponent::setUnitProgramData(int32 listOrUnitId, int32 programIndex,
                                                        IBStream* data)
{
    return units->setUnitProgramData(listOrUnitId, programIndex, data);
}

tresult PLUGIN_API GuardedComponent::connect(IConnectionPoint* other)
{
    return connection->connect(other);
}
tresult PLUGIN_API GuardedComponent::disconnect(IConnectionPoint* other)
{
    return connection->disconnect(other);
}
tresult PLUGIN_API GuardedComponent::notify(IMessage* message)
{
    return connection->notify(message);
}

uint32 PLUGIN_API GuardedComponent::getProcessContextRequirements()
{
    return requirements->getProcessContextRequirements();
}
