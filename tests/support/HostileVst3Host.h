/*
 * Gives the VST3 column of the hostile table a host of its own, driven through the plain VST3
 * interfaces. It provides reference-counted host objects: attribute lists, messages, a host
 * application, a forwarding connection point, and a memory stream whose read, write and seek can
 * be replaced. An Instance creates the component and controller from a Vst3Module, and a Block
 * holds audio buffers whose outputs are prefilled so that unwritten samples show. Instance's
 * constructor only initialises both halves; each row calls connect and start as it needs, and the
 * destructor undoes just what the connected and active flags record.
 */
#pragma once

// The hostile host's kit: a host of the project's own that makes the
// mistakes real hosts make, and some only a broken one would, against the
// built bundle through the plain VST3 interfaces (no framework hosting).
// Host objects counted as COM objects are, an instance created, initialised
// and set up as a careful host does it, blocks whose untouched output shows.
// The VST3's column of the hostile table lives by topic in tests/vst3/hostile.

#include "HostileTable.h"
#include "ParameterTable.h"
#include "RawVst3Host.h"
#include "StateBlock.h"
#include "Vst3Module.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Host-side objects, counted as COM objects are: the plug-in may keep them.
template <typename Interface> class HostObject : public Interface
{
public:
    virtual ~HostObject() = default;
    // Answers only FUnknown and the one interface this object implements, adding a reference for
    // the caller as COM requires; any other IID gets a null pointer and kNoInterface.
    tresult PLUGIN_API queryInterface(const TUID wanted, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(wanted, FUnknown::iid) ||
            FUnknownPrivate::iidEqual(wanted, Interface::iid))
        {
            addRef();
            *obj = static_cast<Interface*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The count is atomic, so a plug-in may add and drop references from its own threads.
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override
    {
        // Uses the value the decrement returned, not a second read of the count, so two threads
        // releasing together cannot both see zero and delete twice.
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

private:
    // Starts at one, the reference held by whoever called new, so a fresh object is released once
    // to be deleted.
    std::atomic<uint32> references{1};
};

class AttributeList final : public HostObject<IAttributeList>
{
public:
    // Only integers are kept, keyed by attribute ID. Floats, strings and binaries are accepted and
    // dropped, so their getters always answer kResultFalse.
    tresult PLUGIN_API setInt(AttrID id, int64 value) override
    {
        ints[id] = value;
        return kResultOk;
    }
    tresult PLUGIN_API getInt(AttrID id, int64& value) override
    {
        const auto found = ints.find(id);
        // An ID never set answers kResultFalse and leaves the caller's value untouched.
        if (found == ints.end())
            return kResultFalse;
        value = found->second;
        return kResultOk;
    }
    tresult PLUGIN_API setFloat(AttrID, double) override { return kResultOk; }
    tresult PLUGIN_API getFloat(AttrID, double&) override { return kResultFalse; }
    tresult PLUGIN_API setString(AttrID, const TChar*) override { return kResultOk; }
    tresult PLUGIN_API getString(AttrID, TChar*, uint32) override { return kResultFalse; }
    tresult PLUGIN_API setBinary(AttrID, const void*, uint32) override { return kResultOk; }
    tresult PLUGIN_API getBinary(AttrID, const void*&, uint32&) override { return kResultFalse; }

private:
    std::map<std::string, int64> ints;
};

class Message final : public HostObject<IMessage>
{
public:
    // The message owns one reference to its attribute list and drops it in the destructor.
    Message() : attributes(new AttributeList) {}
    ~Message() override { attributes->release(); }
    FIDString PLUGIN_API getMessageID() override { return id.c_str(); }
    // A null ID is stored as an empty string, so getMessageID never returns a pointer into
    // nothing.
    void PLUGIN_API setMessageID(FIDString newId) override { id = newId != nullptr ? newId : ""; }
    // Hands out the list without adding a reference, so the caller borrows it for as long as it
    // holds the message.
    IAttributeList* PLUGIN_API getAttributes() override { return attributes; }

private:
    std::string id;
    AttributeList* attributes;
};

class HostApplication final : public HostObject<IHostApplication>
{
public:
    tresult PLUGIN_API getName(String128 name) override
    {
        // Zeroes all 128 characters before writing one, so the name "h" is terminated wherever the
        // plug-in stops reading.
        std::memset(name, 0, sizeof(String128));
        name[0] = 'h';
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(TUID cid, TUID wanted, void** obj) override
    {
        // Creates only messages and attribute lists, and only when the requested interface is the
        // class itself. The new object carries the single reference that the caller now owns.
        if (FUnknownPrivate::iidEqual(cid, IMessage::iid) && FUnknownPrivate::iidEqual(wanted, IMessage::iid))
        {
            *obj = static_cast<IMessage*>(new Message);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual(cid, IAttributeList::iid) &&
            FUnknownPrivate::iidEqual(wanted, IAttributeList::iid))
        {
            *obj = static_cast<IAttributeList*>(new AttributeList);
            return kResultOk;
        }
        *obj = nullptr;
        return kResultFalse;
    }
};

// What hosts put between a component and its controller: a point of their
// own that passes each message on.
class ConnectionProxy final : public HostObject<IConnectionPoint>
{
public:
    // The target is borrowed, not counted, so it must outlive the proxy.
    explicit ConnectionProxy(IConnectionPoint* to) : target(to) {}
    // Connecting and disconnecting are accepted and ignored, because the proxy forwards only to
    // the point it was built with.
    tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API notify(IMessage* message) override { return target->notify(message); }

private:
    IConnectionPoint* target;
};

// A stream with a fault of its own on top of memory.
class FaultyStream final : public HostObject<IBStream>
{
public:
    explicit FaultyStream(std::string bytes = {}) : memory(std::move(bytes)) {}
    // Each hook, when set, replaces the memory stream for that call alone, so a row can fail just
    // reads, just writes or just seeks. tell always answers from memory.
    std::function<tresult(void*, int32, int32*)> onRead, onWrite;
    std::function<tresult(int64, int32, int64*)> onSeek;

    tresult PLUGIN_API read(void* buffer, int32 count, int32* got) override
    {
        return onRead ? onRead(buffer, count, got) : memory.read(buffer, count, got);
    }
    tresult PLUGIN_API write(void* buffer, int32 count, int32* written) override
    {
        return onWrite ? onWrite(buffer, count, written) : memory.write(buffer, count, written);
    }
    tresult PLUGIN_API seek(int64 position, int32 mode, int64* result) override
    {
        return onSeek ? onSeek(position, mode, result) : memory.seek(position, mode, result);
    }
    tresult PLUGIN_API tell(int64* position) override { return memory.tell(position); }

    Vst3MemoryStream memory;
};

// The parameters' VST3 IDs, in layout order, then the framework's Bypass.
inline std::vector<ParamID> everyParameterId()
{
    // For example, with two table rows this yields their two VST3 IDs and then kVst3BypassId,
    // three in all.
    std::vector<ParamID> ids;
    for (const auto& row : kParameters)
        ids.push_back(vst3ParameterId(row.id));
    ids.push_back(kVst3BypassId);
    return ids;
}
inline const ParamID kDepth = vst3ParameterId(ParameterIDs::depth);

inline std::string describe(tresult result)
{
    switch (result)
    {
    case kResultOk:
        return "kResultOk";
    case kResultFalse:
        return "kResultFalse";
    case kInvalidArgument:
        return "kInvalidArgument";
    case kNotImplemented:
        return "kNotImplemented";
    case kInternalError:
        return "kInternalError";
    case kNotInitialized:
        return "kNotInitialized";
    case kNoInterface:
        return "kNoInterface";
    default:
        // Any result not named above is shown as its number.
        return std::to_string(result);
    }
}

inline Finding refused(tresult result, const std::string& call)
{
    // Any answer other than kResultOk counts as a refusal, so a finding appears only when the
    // plug-in accepted what it should have turned down.
    return result == kResultOk ? call + " answered kResultOk" : Finding{};
}

// One instance of the plug-in, created, initialised and, unless a row says
// otherwise, connected, arranged and set up the way a careful host does it.
class Instance
{
public:
    explicit Instance(const Vst3Module& module, HostApplication* context = nullptr) : host(context)
    {
        TUID componentClass, controllerClass;
        // Throws instead of returning a half-built instance; HostileRow reports the message as a
        // finding with exit status 2.
        if (!module.findClass(kVstAudioEffectClass, componentClass))
            throw std::runtime_error("no component class");
        void* object = nullptr;
        module.factory()->createInstance(componentClass, IComponent_iid, &object);
        component = static_cast<IComponent*>(object);
        // The component is initialised before its controller class ID is asked for, which is the
        // order the VST3 interfaces expect.
        if (component == nullptr || component->initialize(host) != kResultOk)
            throw std::runtime_error("the component did not start");
        component->queryInterface(IAudioProcessor_iid, reinterpret_cast<void**>(&processor));
        component->getControllerClassId(controllerClass);
        object = nullptr;
        module.factory()->createInstance(controllerClass, IEditController_iid, &object);
        controller = static_cast<IEditController*>(object);
        if (controller == nullptr || controller->initialize(host) != kResultOk)
            throw std::runtime_error("the controller did not start");
        component->queryInterface(IConnectionPoint_iid, reinterpret_cast<void**>(&componentPoint));
        controller->queryInterface(IConnectionPoint_iid, reinterpret_cast<void**>(&controllerPoint));
    }

    ~Instance()
    {
        // Stops processing before deactivating, the reverse of start, and only when start ran.
        if (active)
        {
            processor->setProcessing(false);
            component->setActive(false);
        }
        if (connected)
        {
            // Disconnects both directions, because connect joined both.
            componentPoint->disconnect(controllerPoint);
            controllerPoint->disconnect(componentPoint);
        }
        // Releases the interfaces queried from the two halves before terminating and releasing the
        // halves themselves.
        for (FUnknown* held : std::initializer_list<FUnknown*>{componentPoint, controllerPoint, processor})
            if (held != nullptr)
                held->release();
        controller->terminate();
        controller->release();
        component->terminate();
        component->release();
    }

    void connect()
    {
        // Joins the two points directly, each to the other, without a ConnectionProxy between
        // them.
        componentPoint->connect(controllerPoint);
        controllerPoint->connect(componentPoint);
        connected = true;
    }

    tresult setup(int32 block = 512, double rate = 48000.0, int32 sampleSize = kSample32)
    {
        // The fields are, in order, process mode, sample size, largest block and sample rate; a
        // row can call this alone to offer other values.
        ProcessSetup setup{kRealtime, sampleSize, block, rate};
        return processor->setupProcessing(setup);
    }

    // A careful host's start: stereo, buses on, set up, active, processing.
    Instance& start(int32 block = 512, bool activateBuses = true)
    {
        SpeakerArrangement stereo = SpeakerArr::kStereo;
        // Stereo in and stereo out. The result is not checked here, because the rows about unusual
        // arrangements make their own calls.
        processor->setBusArrangements(&stereo, 1, &stereo, 1);
        // Passing false leaves the buses at whatever activation the plug-in chose itself, for the
        // row about default bus activation.
        if (activateBuses)
        {
            component->activateBus(kAudio, kInput, 0, true);
            component->activateBus(kAudio, kOutput, 0, true);
        }
        setup(block);
        component->setActive(true);
        processor->setProcessing(true);
        // Records that the destructor must stop processing and deactivate.
        active = true;
        return *this;
    }

    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    IConnectionPoint* componentPoint = nullptr;
    IConnectionPoint* controllerPoint = nullptr;
    HostApplication* host;
    bool connected = false, active = false;
};

// Stereo buffers of DC at half scale in, and outputs filled with a value no
// processing of that input can give, so that an untouched output shows.
struct Block
{
    // Each buffer has at least one sample, so its pointer is valid even for a block of zero or
    // negative length, while numSamples keeps the count as given.
    explicit Block(int32 samples, int32 channels = 2)
        : in(static_cast<size_t>(channels),
             std::vector<float>(static_cast<size_t>(std::max(samples, 1)), 0.5f)),
          out(static_cast<size_t>(channels),
              std::vector<float>(static_cast<size_t>(std::max(samples, 1)), 7.0f))
    {
        for (auto& channel : in)
            inPointers.push_back(channel.data());
        for (auto& channel : out)
            outPointers.push_back(channel.data());
        inputs.numChannels = outputs.numChannels = channels;
        inputs.channelBuffers32 = inPointers.data();
        outputs.channelBuffers32 = outPointers.data();
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = samples;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inputs;
        data.outputs = &outputs;
        // Only the sample rate of the context is set; the value-initialised remainder reads as
        // zeros.
        data.processContext = &context;
        context.sampleRate = 48000.0;
    }

    // Empty when every output sample was written, finite and no louder than the input.
    Finding heardRight() const
    {
        // Checks only the first numSamples of each channel, so the padding of a zero-length block
        // is never judged.
        for (const auto& channel : out)
            for (int32 i = 0; i < data.numSamples; ++i)
            {
                const float sample = channel[static_cast<size_t>(i)];
                // 7.0 is the prefill. A gain of at most one on a 0.5 input never reaches it, so it
                // can only mean the sample was never written.
                if (sample == 7.0f)
                    return "the output was never written (sample " + std::to_string(i) + ")";
                // Allows 1e-6 of rounding: 0.5000005 passes and 0.501 fails. NaN and infinity fail
                // through isfinite.
                if (!std::isfinite(sample) || std::abs(sample) > 0.5f + 1e-6f)
                    return "the output is louder than its input: " + std::to_string(sample) + " at " +
                           std::to_string(i);
            }
        return {};
    }

    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPointers, outPointers;
    AudioBusBuffers inputs, outputs;
    ProcessContext context{};
    ProcessData data;
};

// A processor block around a document, as the plug-in writes it.
inline std::string stateHolding(const std::string& document)
{
    // Prepends the XML declaration and one space to the document before stateBlock wraps it.
    return stateBlock("<?xml version=\"1.0\" encoding=\"UTF-8\"?> " + document);
}

inline const std::string kDepthQuarter =
    stateHolding("<Parameters><PARAM id=\"depth\" value=\"0.25\"/></Parameters>");

inline std::string savedState(Instance& plugin)
{
    Vst3MemoryStream saved;
    // The getState result is ignored; a failed save yields whatever bytes the stream received,
    // possibly none.
    plugin.component->getState(&saved);
    return saved.data;
}

// Whether a refused restore left the parameters where they were.
inline Finding unchanged(Instance& plugin, const std::string& before)
{
    // Compares the saved bytes exactly, so any change in the order or formatting of the state also
    // counts as a change.
    return savedState(plugin) == before ? Finding{} : Finding{"a refused state changed the parameters"};
}

// A row of the hostile table, as the VST3 answers it.
using Row = Answer<const Vst3Module>;

// Each topic's rows.
std::vector<Row> lifecycleRows();
std::vector<Row> blockShapesRows();
std::vector<Row> eventsRows();
std::vector<Row> parametersRows();
std::vector<Row> stateStreamsRows();
std::vector<Row> editorRows();
std::vector<Row> connectionsRows();
std::vector<Row> threadsRows();
std::vector<Row> manyInstancesRows();
