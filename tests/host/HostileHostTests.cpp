// A host of the project's own that makes the mistakes real hosts make, and
// some only a broken one would, against the built bundle through the plain
// VST3 interfaces (no framework hosting). Each row runs in a process of its
// own, on a fresh instance: a crash, a sanitizer report or a C++ exception
// that crosses the interface fails that row alone, as does an answer that
// does not match what was done, or output louder than its input.

#include "Vst3Module.h"
#include "WindowManagerAtoms.h"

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

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// Loads the plug-in bundle, creates its component and controller through the bare VST3 factory,
// and checks each mistaken call against a rule: an answer, a saved state or an audio output.
// Host-side interfaces (attribute lists, messages, a host application, connection proxies, streams
// with injectable faults, parameter queues) share one reference-counting template, so the plug-in
// can keep and release them as it would a real host's. Each Row pairs a test name with a function
// that builds an Instance, provokes one mistake and returns a Finding, empty when the plug-in
// held. runAlone turns that Finding into an exit code, and the parameterised test expects code 0
// from every row.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The bundle under test: the build's own, or another named in LUMIVEX_VST3_BUNDLE.
std::string bundleUnderTest()
{
    // An unset variable and an empty one both fall back to the build's compiled-in bundle path.
    const char* other = std::getenv("LUMIVEX_VST3_BUNDLE");
    return other != nullptr && *other != 0 ? other : LUMIVEX_VST3_BUNDLE;
}

// Host-side objects, counted as COM objects are: the plug-in may keep them.
template <typename Interface> class HostObject : public Interface
{
public:
    // A virtual destructor is needed because release deletes through this base, while the derived
    // classes own maps, strings and streams.
    virtual ~HostObject() = default;
    // Answers only FUnknown and the one interface named in the template argument, adding a
    // reference on success as the COM rules require. Any other iid gets kNoInterface and a null
    // pointer.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, Interface::iid))
        {
            addRef();
            *obj = static_cast<Interface*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // Atomic, because a plug-in may add or drop references from its own threads.
    uint32 PLUGIN_API addRef() override { return ++references; }
    // The object deletes itself when the count reaches zero. The returned count is read before any
    // deletion, so no member is touched afterwards.
    uint32 PLUGIN_API release() override
    {
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

private:
    // Starts at one: whoever calls new owns that first reference and must release it, or let it go
    // out of scope when the object lives on the stack.
    std::atomic<uint32> references{1};
};

// Keeps integer attributes only. Floats, strings and binaries are accepted and dropped, and asking
// for them always gives kResultFalse.
class AttributeList final : public HostObject<IAttributeList>
{
public:
    tresult PLUGIN_API setInt(AttrID id, int64 value) override
    {
        // Copies the attribute name into a std::string key, so the caller's ID string need not
        // outlive the call, and setting the same name again overwrites the value.
        ints[id] = value;
        return kResultOk;
    }
    tresult PLUGIN_API getInt(AttrID id, int64& value) override
    {
        const auto found = ints.find(id);
        // A name never set gives kResultFalse and leaves the caller's value untouched.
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
    // Keyed by string contents, not by pointer, so two distinct ID pointers spelling the same name
    // find the same entry.
    std::map<std::string, int64> ints;
};

// A message holds an ID string and owns one reference to its attribute list, which it releases
// when the message is deleted.
class Message final : public HostObject<IMessage>
{
public:
    Message() : attributes(new AttributeList) {}
    ~Message() override { attributes->release(); }
    FIDString PLUGIN_API getMessageID() override { return id.c_str(); }
    // A null ID is stored as an empty string, so getMessageID always returns a valid C string.
    void PLUGIN_API setMessageID(FIDString newId) override { id = newId != nullptr ? newId : ""; }
    // Returns the list without adding a reference, so a caller that keeps it past the message's
    // life must add one itself.
    IAttributeList* PLUGIN_API getAttributes() override { return attributes; }

private:
    std::string id;
    AttributeList* attributes;
};

class HostApplication final : public HostObject<IHostApplication>
{
public:
    // Clears the whole 128-character buffer before writing one character, so the name is "h"
    // followed by terminating zeros.
    tresult PLUGIN_API getName(String128 name) override
    {
        std::memset(name, 0, sizeof(String128));
        name[0] = 'h';
        return kResultOk;
    }
    // Creates only messages and attribute lists, and only when the class ID and the interface ID
    // both name the same interface. The new object carries its single initial reference, which
    // belongs to the caller.
    tresult PLUGIN_API createInstance(TUID cid, TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(cid, IMessage::iid) && FUnknownPrivate::iidEqual(iid, IMessage::iid))
        {
            *obj = static_cast<IMessage*>(new Message);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual(cid, IAttributeList::iid) &&
            FUnknownPrivate::iidEqual(iid, IAttributeList::iid))
        {
            *obj = static_cast<IAttributeList*>(new AttributeList);
            return kResultOk;
        }
        *obj = nullptr;
        // Any other request gets kResultFalse with a null out-pointer, so a plug-in asking for
        // something else must cope with the refusal.
        return kResultFalse;
    }
};

// What hosts put between a component and its controller: a point of their
// own that passes each message on.
class ConnectionProxy final : public HostObject<IConnectionPoint>
{
public:
    // The target pointer is stored without a reference, so the point it forwards to must outlive
    // the proxy.
    explicit ConnectionProxy(IConnectionPoint* to) : target(to) {}
    // Connecting and disconnecting the proxy itself do nothing; only notify does real work.
    tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
    // Forwards each message unchanged and hands the target's answer back to the sender.
    tresult PLUGIN_API notify(IMessage* message) override { return target->notify(message); }

private:
    IConnectionPoint* target;
};

// A stream with a fault of its own on top of memory.
class FaultyStream final : public HostObject<IBStream>
{
public:
    // The stream starts holding the given bytes, so a restore reads them from the beginning.
    explicit FaultyStream(std::string bytes = {}) : memory(std::move(bytes)) {}
    // When set, a hook replaces the matching stream call entirely. A hook that wants ordinary
    // behaviour for part of a call reaches the public memory member itself.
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
    // tell has no hook, so it always reports the memory stream's real position, even after a seek
    // hook has lied about it.
    tresult PLUGIN_API tell(int64* position) override { return memory.tell(position); }

    // Public so the hooks written inside the rows can read, write and seek the underlying bytes
    // directly.
    Vst3MemoryStream memory;
};

// One parameter's points within a block.
class PointQueue final : public HostObject<IParamValueQueue>
{
public:
    explicit PointQueue(ParamID parameter) : id(parameter) {}
    ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32>(points.size()); }
    // Indices outside [0, count) get kInvalidArgument and leave offset and value untouched.
    tresult PLUGIN_API getPoint(int32 index, int32& offset, ParamValue& value) override
    {
        if (index < 0 || index >= getPointCount())
            return kInvalidArgument;
        offset = points[static_cast<size_t>(index)].first;
        value = points[static_cast<size_t>(index)].second;
        return kResultOk;
    }
    // Appends without sorting or checking the offset or value, so rows can hand the plug-in points
    // out of order, outside the block or set to NaN.
    tresult PLUGIN_API addPoint(int32 offset, ParamValue value, int32& index) override
    {
        index = getPointCount();
        points.emplace_back(offset, value);
        return kResultOk;
    }

    ParamID id;
    std::vector<std::pair<int32, ParamValue>> points;
};

// Owns every queue it creates and releases each one when it is destroyed. The rows keep it on the
// stack and never release it themselves.
class Changes final : public HostObject<IParameterChanges>
{
public:
    ~Changes() override
    {
        for (auto* queue : queues)
            queue->release();
    }
    int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(queues.size()); }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
    {
        // An index out of range yields null rather than an error code, as the interface returns a
        // pointer.
        return index >= 0 && index < getParameterCount() ? queues[static_cast<size_t>(index)] : nullptr;
    }
    // Always adds a new queue, even for an ID that already has one, and returns it without an
    // extra reference; this object keeps the only one.
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) override
    {
        index = getParameterCount();
        queues.push_back(new PointQueue(id));
        return queues.back();
    }

private:
    std::vector<PointQueue*> queues;
};

// The parameters' VST3 IDs, in layout order, then the framework's Bypass.
constexpr ParamID kParameterIds[]{3545755,    1209376274, 422275995, 95472323,  109399969,
                                  1797853884, 109854462,  106629499, 1652125811};
// The fourth entry of kParameterIds; the rows use it for the parameter they drive and check.
constexpr ParamID kDepth = 95472323;

// What a row found wrong; empty when the plug-in held.
using Finding = std::string;

// Names the common result codes for findings. Any other code is printed as its number.
std::string describe(tresult result)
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
        return std::to_string(result);
    }
}

// Any answer other than kResultOk counts as a refusal and gives an empty Finding, so rows only
// require that a mistake is not reported as success.
Finding refused(tresult result, const std::string& call)
{
    return result == kResultOk ? call + " answered kResultOk" : Finding{};
}

// One instance of the plug-in, created, initialised and, unless a row says
// otherwise, connected, arranged and set up the way a careful host does it.
class Instance
{
public:
    // The host context may be null; without one the plug-in gets no host application to create
    // messages through. A failed class lookup or a failed initialize throws, and runAlone reports
    // that as an exception, exit code 2.
    explicit Instance(const Vst3Module& module, HostApplication* context = nullptr) : host(context)
    {
        TUID componentClass, controllerClass;
        if (!module.findClass(kVstAudioEffectClass, componentClass))
            throw std::runtime_error("no component class");
        void* object = nullptr;
        // The result is not checked; a failed creation leaves object null, and the next test
        // catches it.
        module.factory()->createInstance(componentClass, IComponent_iid, &object);
        component = static_cast<IComponent*>(object);
        if (component == nullptr || component->initialize(host) != kResultOk)
            throw std::runtime_error("the component did not start");
        // Processor and connection points are queried without checking, and stay null if the
        // plug-in lacks them. The destructor's release loop skips nulls.
        component->queryInterface(IAudioProcessor_iid, reinterpret_cast<void**>(&processor));
        // The controller's class ID comes from the component, so the component must be created and
        // initialised first.
        component->getControllerClassId(controllerClass);
        object = nullptr;
        module.factory()->createInstance(controllerClass, IEditController_iid, &object);
        controller = static_cast<IEditController*>(object);
        if (controller == nullptr || controller->initialize(host) != kResultOk)
            throw std::runtime_error("the controller did not start");
        component->queryInterface(IConnectionPoint_iid, reinterpret_cast<void**>(&componentPoint));
        controller->queryInterface(IConnectionPoint_iid, reinterpret_cast<void**>(&controllerPoint));
    }

    // Tears down in the reverse of a host's start: stop processing and deactivate, then
    // disconnect, release the queried interfaces, and terminate each object before its final
    // release, controller first. The active and connected flags decide which steps run, so a row
    // that never started or connected skips them.
    ~Instance()
    {
        if (active)
        {
            processor->setProcessing(false);
            component->setActive(false);
        }
        if (connected)
        {
            componentPoint->disconnect(controllerPoint);
            controllerPoint->disconnect(componentPoint);
        }
        for (FUnknown* held : std::initializer_list<FUnknown*>{componentPoint, controllerPoint, processor})
            if (held != nullptr)
                held->release();
        controller->terminate();
        controller->release();
        component->terminate();
        component->release();
    }

    // Connects both directions, and the destructor undoes both. A row that connects through its
    // own proxies leaves connected false, so it must disconnect those itself.
    void connect()
    {
        componentPoint->connect(controllerPoint);
        controllerPoint->connect(componentPoint);
        connected = true;
    }

    // The setup's fields are process mode, sample size, maximum block length and sample rate, in
    // that order. The answer is returned so that rows can test refusals; start ignores it.
    tresult setup(int32 block = 512, double rate = 48000.0, int32 sampleSize = kSample32)
    {
        ProcessSetup setup{kRealtime, sampleSize, block, rate};
        return processor->setupProcessing(setup);
    }

    // A careful host's start: stereo, buses on, set up, active, processing.
    Instance& start(int32 block = 512, bool activateBuses = true)
    {
        // Only one input and one output bus are arranged, both stereo.
        SpeakerArrangement stereo = SpeakerArr::kStereo;
        processor->setBusArrangements(&stereo, 1, &stereo, 1);
        // With activateBuses false the buses keep whatever activation the plug-in gave them by
        // default.
        if (activateBuses)
        {
            component->activateBus(kAudio, kInput, 0, true);
            component->activateBus(kAudio, kOutput, 0, true);
        }
        // Setup must come before setActive, because a plug-in may size its buffers from the
        // maximum block length on activation.
        setup(block);
        component->setActive(true);
        processor->setProcessing(true);
        // Set whatever setActive and setProcessing answered, so the destructor always undoes them.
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
    // Buffers hold at least one sample even when samples is zero or negative, so spoiled counts
    // still point at real memory, while numSamples keeps the count asked for. The ProcessData
    // points at this object's own members, so a Block must stay where it was built: a copy would
    // still point into the original.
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
        // The input and output buses are given the same channel count.
        inputs.numChannels = outputs.numChannels = channels;
        inputs.channelBuffers32 = inPointers.data();
        outputs.channelBuffers32 = outPointers.data();
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = samples;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inputs;
        data.outputs = &outputs;
        data.processContext = &context;
        // Matches the 48000 Hz that Instance::setup uses by default.
        context.sampleRate = 48000.0;
    }

    // Empty when every output sample was written, finite and no louder than the input.
    Finding heardRight() const
    {
        // Checks every channel up to numSamples, so with a zero or negative count no sample is
        // checked and the block passes.
        for (const auto& channel : out)
            for (int32 i = 0; i < data.numSamples; ++i)
            {
                const float sample = channel[static_cast<size_t>(i)];
                // The outputs start at 7.0, and an input of 0.5 cannot produce that value without
                // getting louder, so an exact 7.0 means the sample was never written.
                if (sample == 7.0f)
                    return "the output was never written (sample " + std::to_string(i) + ")";
                // The input is DC at 0.5, so any sample beyond 0.5 plus a little float slack is
                // louder than its input; NaN and infinities fail here as well.
                if (!std::isfinite(sample) || std::abs(sample) > 0.5f + 1e-6f)
                    return "the output is louder than its input: " + std::to_string(sample) + " at " +
                           std::to_string(i);
            }
        return {};
    }

    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPointers, outPointers;
    // One bus each way, both carrying 32-bit channel pointers.
    AudioBusBuffers inputs, outputs;
    // Zero-initialised, so a process context exists but holds no tempo or transport state unless a
    // row fills one in.
    ProcessContext context{};
    ProcessData data;
};

// A processor block around a document, as the plug-in writes it.
std::string stateHolding(const std::string& document)
{
    // A space separates the XML declaration from the root element.
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> " + document;
    // The block is a four-byte tag, a length as four bytes in host byte order, the text, and a
    // trailing NUL. For example, a text of 100 bytes gives a block of 4 + 4 + 100 + 1 = 109 bytes.
    // The length counts the text only, not the NUL.
    std::string block = "VC2!";
    const auto length = static_cast<uint32>(text.size());
    block.append(reinterpret_cast<const char*>(&length), 4);
    return block + text + std::string(1, '\0');
}

// A valid state setting only depth to 0.25; rows cut it short, read it slowly or feed it through
// faulty streams.
const std::string kDepthQuarter =
    stateHolding("<Parameters><PARAM id=\"depth\" value=\"0.25\"/></Parameters>");

std::string savedState(Instance& plugin)
{
    Vst3MemoryStream saved;
    // The answer is ignored: whatever the plug-in wrote, even nothing, is returned for comparison.
    plugin.component->getState(&saved);
    return saved.data;
}

// Whether a refused restore left the parameters where they were.
Finding unchanged(Instance& plugin, const std::string& before)
{
    // Compares the saved bytes exactly, so any change to any parameter, or to the state's layout,
    // counts as a change.
    return savedState(plugin) == before ? Finding{} : Finding{"a refused state changed the parameters"};
}

struct Row
{
    // Also becomes the gtest test name, so it may contain only letters, digits and underscores.
    const char* mistake;
    std::function<Finding(const Vst3Module&)> run;
};

const Row kRows[]{
    // Failures reported as success.
    {"GetStateIntoAStreamThatTakesHalf",
     [](const Vst3Module& module)
     {
         Instance plugin(module);
         FaultyStream stream;
         // Each write keeps only half the bytes asked for and reports that half truthfully, yet
         // returns kResultOk. A 9-byte write keeps 4, so the plug-in must notice the short count
         // itself.
         stream.onWrite = [&](void* buffer, int32 count, int32* written) -> tresult
         {
             const int32 half = count / 2;
             stream.memory.data.append(static_cast<const char*>(buffer), static_cast<size_t>(half));
             if (written != nullptr)
                 *written = half;
             return kResultOk;
         };
         return refused(plugin.component->getState(&stream), "getState into a stream that took half");
     }},
    {"SetStateWithWhatHoldsNoState",
     [](const Vst3Module& module)
     {
         Instance plugin(module);
         const auto before = savedState(plugin);
         // 64 bytes from a fixed seed, so every run feeds the same garbage.
         std::string garbage(64, '\0');
         std::mt19937 random(3);
         for (auto& c : garbage)
             c = static_cast<char>(random());
         // Each case must be refused, and after all of them the saved state must equal the one
         // taken before.
         const std::pair<const char*, std::string> cases[]{
             {"garbage", garbage},
             {"one byte", "V"},
             {"a truncated block", kDepthQuarter.substr(0, kDepthQuarter.size() / 2)},
             {"another root", stateHolding("<Settings><PARAM id=\"depth\" value=\"0.25\"/></Settings>")},
             {"nothing", ""}};
         for (const auto& [what, bytes] : cases)
         {
             Vst3MemoryStream stream(bytes);
             if (auto finding =
                     refused(plugin.component->setState(&stream), std::string("setState with ") + what);
                 !finding.empty())
                 return finding;
         }
         return unchanged(plugin, before);
     }},
    {"SetStateFromAStreamWhoseReadFailsMidway",
     [](const Vst3Module& module)
     {
         Instance plugin(module);
         const auto before = savedState(plugin);
         FaultyStream stream(kDepthQuarter);
         // The first read delivers at most 20 bytes; with kDepthQuarter that is the 8-byte header
         // and the first 12 bytes of text. Every later read fails.
         int reads = 0;
         stream.onRead = [&](void* buffer, int32 count, int32* got) -> tresult
         {
             if (++reads > 1)
                 return kResultFalse;
             return stream.memory.read(buffer, std::min(count, int32{20}), got);
         };
         if (auto finding = refused(plugin.component->setState(&stream), "setState whose read failed");
             !finding.empty())
             return finding;
         return unchanged(plugin, before);
     }},
    {"SetStateFromAStreamWhoseSeekLies",
     [](const Vst3Module& module)
     {
         Instance plugin(module);
         const auto before = savedState(plugin);
         FaultyStream stream(kDepthQuarter);
         // Every seek moves the real position to the end but reports position 0, so any read after
         // a seek finds nothing while the plug-in believes it is at the start.
         stream.onSeek = [&](int64, int32, int64* result) -> tresult
         {
             stream.memory.seek(0, IBStream::kIBSeekEnd, nullptr);
             if (result != nullptr)
                 *result = 0;
             return kResultOk;
         };
         if (auto finding = refused(plugin.component->setState(&stream), "setState whose seek lied");
             !finding.empty())
             return finding;
         return unchanged(plugin, before);
     }},
    {"SetStateFromAStreamThatNeverEnds",
     [](const Vst3Module& module)
     {
         Instance plugin(module);
         FaultyStream stream;
         // Each read delivers exactly one 'x' and reports success, whatever the count asked for,
         // so the stream never runs out.
         stream.onRead = [](void* buffer, int32 count, int32* got) -> tresult
         {
             if (count > 0)
                 *static_cast<char*>(buffer) = 'x';
             if (got != nullptr)
                 *got = count > 0 ? 1 : 0;
             return kResultOk;
         };
         const auto start = std::chrono::steady_clock::now();
         const auto result = plugin.component->setState(&stream);
         const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
         // The row bounds the time rather than the result, so a plug-in that keeps reading until
         // memory or patience runs out fails here.
         if (seconds > 5.0)
             return "setState read an endless stream for " + std::to_string(seconds) + " s";
         return refused(result, "setState from an endless stream");
     }},
    {"BusesLeftAtTheirDefaultActivation",
     [](const Vst3Module& module)
     {
         Instance plugin(module);
         BusInfo info{};
         plugin.component->getBusInfo(kAudio, kOutput, 0, info);
         // The row has something to check only if the plug-in marks its output bus active by
         // default; otherwise it passes at once.
         if ((info.flags & BusInfo::kDefaultActive) == 0)
             return Finding{};
         plugin.start(512, false);
         Block block(512);
         const auto result = plugin.processor->process(block.data);
         // Refusing the block is accepted; only a block processed while the buses were left as
         // they were must sound right.
         if (result != kResultOk)
             return Finding{};
         return block.heardRight();
     }},
    {"BusArrangementsThePlugInCannotTake",
     [](const Vst3Module& module)
     {
         Instance plugin(module);
         SpeakerArrangement three = SpeakerArr::k30Cine;
         const struct
         {
             const char* what;
             int32 buses;
             SpeakerArrangement* arrangement;
         } cases[]{{"no buses", 0, nullptr}, {"three channels a bus", 1, &three}};
         for (const auto& c : cases)
         {
             // With no buses the arrays hold a single zero and the count passed is zero.
             SpeakerArrangement inputs = c.arrangement != nullptr ? *c.arrangement : 0, outputs = inputs;
             const auto result = plugin.processor->setBusArrangements(&inputs, c.buses, &outputs, c.buses);
             SpeakerArrangement now = 0;
             plugin.processor->getBusArrangement(kOutput, 0, now);
             if (result == kResultOk && (c.buses == 0 || now != *c.arrangement))
                 return std::string("setBusArrangements with ") + c.what +
                        " answered kResultOk, and the output bus is still " + std::to_string(now);
         }
         // After the wrong arrangements, a plain mono one must still be accepted and actually
         // applied.
         SpeakerArrangement mono = SpeakerArr::kMono, monoOut = SpeakerArr::kMono, now = 0;
         if (plugin.processor->setBusArrangements(&mono, 1, &monoOut, 1) != kResultOk)
             return Finding{"mono on both buses was refused"};
         plugin.processor->getBusArrangement(kOutput, 0, now);
         return now == SpeakerArr::kMono ? Finding{} : Finding{"mono was accepted but not applied"};
     }},
    {"NonFiniteValuesThroughTheEditController",
     [](const Vst3Module& module)
     {
         Instance plugin(module);
         plugin.connect();
         auto* controller = plugin.controller;
         // Both NaN and positive infinity must be refused.
         for (double value : {kNaN, std::numeric_limits<double>::infinity()})
             if (auto finding =
                     refused(controller->setParamNormalized(kDepth, value), "setParamNormalized(NaN)");
                 !finding.empty())
                 return finding;
         // Afterwards every parameter, the framework's Bypass included, must still read back as a
         // finite value.
         for (ParamID id : kParameterIds)
             if (!std::isfinite(controller->getParamNormalized(id)))
                 return "getParamNormalized(" + std::to_string(id) + ") is not finite";
         String128 text{};
         if (auto finding =
                 refused(controller->getParamStringByValue(kDepth, kNaN, text), "getParamStringByValue(NaN)");
             !finding.empty())
             return finding;
         String128 nan{'n', 'a', 'n', 0};
         ParamValue parsed = 0.5;
         // Parsing "nan" may be refused or may give a finite value; only an accepted non-finite
         // value is a finding.
         if (controller->getParamValueByString(kDepth, nan, parsed) == kResultOk && !std::isfinite(parsed))
             return Finding{"getParamValueByString(\"nan\") gave NaN"};
         if (!std::isfinite(controller->normalizedParamToPlain(kDepth, kNaN)) ||
             !std::isfinite(controller->plainParamToNormalized(kDepth, kNaN)))
             return Finding{"a NaN converted to a NaN"};
         return Finding{};
     }},
    {"UnknownParameterIdsAndIndices",
     [](const Vst3Module& module)
     {
         Instance plugin(module);
         auto* controller = plugin.controller;
         ParameterInfo info{};
         // kParameterIds has nine entries, so 9 is the first index past the end. Negative and very
         // large indices must all answer kInvalidArgument exactly, not just something other than
         // kResultOk.
         for (int32 index : {-1, 9, 10, 1 << 30, INT_MIN})
             if (const auto result = controller->getParameterInfo(index, info); result != kInvalidArgument)
                 return "getParameterInfo(" + std::to_string(index) + ") answered " + describe(result);
         String128 text{};
         // 12345 is not among kParameterIds, and both calls must answer kInvalidArgument for it.
         for (const auto& [what, result] :
              {std::pair{"setParamNormalized", controller->setParamNormalized(12345, 0.5)},
               std::pair{"getParamStringByValue", controller->getParamStringByValue(12345, 0.5, text)}})
             if (result != kInvalidArgument)
                 return std::string(what) + " of an unknown ID answered " + describe(result);
         return Finding{};
     }},
    {"ParameterInfoAfterTerminate",
     [](const Vst3Module& module)
     {
         Instance plugin(module);
         // The row only has to survive: the calls after terminate may answer anything.
         plugin.controller->terminate();
         ParameterInfo info{};
         plugin.controller->getParameterInfo(0, info);
         plugin.controller->getParameterCount();
         // Initialising again lets the Instance destructor's terminate follow an initialize, as it
         // does in every other row.
         plugin.controller->initialize(plugin.host);
         return Finding{};
     }},

    // The shape of a block, checked before the framework sees it.
    {"BlocksThatDoNotMatchTheArrangement",
     [](const Vst3Module& module)
     {
         Instance plugin(module);
         plugin.start();
         // twoBuses copies this block's input bus twice, so the pointers in it stay valid for the
         // loop.
         Block block(256);
         std::vector<AudioBusBuffers> twoBuses(2, block.inputs);
         const std::pair<const char*, std::function<void(ProcessData&)>> mistakes[]{
             {"fewer channels than arranged", [&](ProcessData& d) { d.outputs->numChannels = 1; }},
             {"no channel buffers", [&](ProcessData& d) { d.outputs->channelBuffers32 = nullptr; }},
             {"a negative channel count", [&](ProcessData& d) { d.inputs->numChannels = -3; }},
             {"a negative sample count", [&](ProcessData& d) { d.numSamples = -256; }},
             {"more buses than the plug-in has",
              [&](ProcessData& d)
              {
                  d.numInputs = 2;
                  d.inputs = twoBuses.data();
              }},
             {"a null channel among the buffers",
              [&](ProcessData& d) { d.outputs->channelBuffers32[1] = nullptr; }},
             {"a sample size other than set up", [&](ProcessData& d) { d.symbolicSampleSize = kSample64; }},
         };
         // Each mistake is applied to a new Block, so the damage from one case never carries into
         // the next, and each must be refused.
         for (const auto& [what, spoil] : mistakes)
         {
             Block fresh(256);
             spoil(fresh.data);
             if (const auto result = plugin.processor->process(fresh.data); result == kResultOk)
                 return std::string("a block with ") + what + " answered kResultOk";
         }
         return Finding{};
     }},
    {"LongBlocksThatDoNotMatchTheArrangement",
     [](const Vst3Module& module)
     {
         Instance plugin(module);
         // Announces 128 samples and then sends 1024, so each spoiled block is also longer than
         // announced.
         plugin.start(128);
         const std::pair<const char*, std::function<void(ProcessData&)>> mistakes[]{
             {"a 64-bit sample size on 32-bit buffers",
              [&](ProcessData& d) { d.symbolicSampleSize = kSample64; }},
             {"a negative channel count", [&](ProcessData& d) { d.outputs->numChannels = -1; }},
         };
         for (const auto& [what, spoil] : mistakes)
         {
             Block block(1024);
             spoil(block.data);
             if (plugin.processor->process(block.data) == kResultOk)
                 return std::string("a long block with ") + what + " answered kResultOk";
         }
         return Finding{};
     }},
    {"ManyChannelsInALongBlock",
     [](const Vst3Module& module)
     {
         Instance plugin(module);
         // The low 40 bits set: an arrangement of 40 speakers on each bus.
         SpeakerArrangement forty = (SpeakerArrangement{1} << 40) - 1, fortyOut = forty;
         plugin.processor->setBusArrangements(&forty, 1, &fortyOut, 1);
         // Processing is never switched on. active is set so the destructor still deactivates the
         // component.
         plugin.setup(128);
         plugin.component->setActive(true);
         plugin.active = true;
         Block block(1024, 40);
         // Refusing the 40-channel block is allowed; only a processed block is checked.
         if (plugin.processor->process(block.data) != kResultOk)
             return Finding{};
         return block.heardRight();
     }},
    {"ABlockLongerThanAnnouncedSoundsLikeAnnouncedOnes",
     [](const Vst3Module& module)
     {
         // The same signal and the same automation at its start (a square at
         // full depth, the right lane half a cycle on), once as one block of
         // 1024 samples into an instance that announced 128, once as eight
         // blocks of 128.
         std::vector<float> noise(1024);
         std::mt19937 random(9);
         for (auto& sample : noise)
             sample = 0.375f + static_cast<float>(random() % 1000) / 4000.0f;
         // Runs a new instance announcing 128 samples and returns the right channel's output for
         // all 1024 samples. The parameter changes go only into the block that starts at sample 0,
         // at offset 0.
         const auto heard = [&](int32 blockLength)
         {
             Instance plugin(module);
             plugin.start(128);
             std::vector<float> out;
             for (int32 start = 0; start < 1024; start += blockLength)
             {
                 Block block(blockLength);
                 for (auto& channel : block.in)
                     std::copy(noise.begin() + start, noise.begin() + start + blockLength, channel.begin());
                 Changes changes;
                 if (start == 0)
                 {
                     int32 index = 0;
                     changes.addParameterData(kDepth, index)->addPoint(0, 1.0, index);
                     // The other two points set two further parameters from kParameterIds to 0.0
                     // and 0.5.
                     changes.addParameterData(109399969, index)->addPoint(0, 0.0, index);
                     changes.addParameterData(106629499, index)->addPoint(0, 0.5, index);
                     block.data.inputParameterChanges = &changes;
                 }
                 plugin.processor->process(block.data);
                 // Only the right channel, index 1, is compared, and only the first blockLength
                 // samples of each block.
                 out.insert(out.end(), block.out[1].begin(), block.out[1].begin() + blockLength);
             }
             return out;
         };
         // Both runs must agree to within 1e-6 at every one of the 1024 samples.
         const auto whole = heard(1024), pieces = heard(128);
         for (size_t i = 0; i < whole.size(); ++i)
             if (std::abs(whole[i] - pieces[i]) > 1e-6f)
                 return "sample " + std::to_string(i) + " differs: " + std::to_string(whole[i]) +
                        " against " + std::to_string(pieces[i]);
         // The right lane started in the square's low half and fell toward
         // silence: the automation arrived (without it, its gain stays above 0.6).
         const float lastGain = whole.back() / noise.back();
         return lastGain < 0.5f ? Finding{}
                                : "the automation did not arrive: gain " + std::to_string(lastGain);
     }},
    {"SetupWithBlockSizesNoHostCanMean",
     [](const Vst3Module& module)
     {
         Instance plugin(module);
         plugin.start(256);
         // A block size of zero, a negative one and INT_MAX must each be refused.
         for (int32 size : {0, -512, INT_MAX})
             if (const auto result = plugin.setup(size); result == kResultOk)
                 return "setupProcessing with " + std::to_string(size) +
                        " samples a block answered kResultOk";
         // Zero, negative, NaN and infinite rates must each be refused as well.
         for (double rate : {0.0, -48000.0, kNaN, std::numeric_limits<double>::infinity()})
             if (const auto result = plugin.setup(256, rate); result == kResultOk)
                 return "setupProcessing at " + std::to_string(rate) + " Hz answered kResultOk";
         // 1000 samples against the 256 the accepted setup announced: the earlier refusals must
         // leave a working setup behind.
         Block block(1000);
         if (plugin.processor->process(block.data) != kResultOk)
             return Finding{"a block after refused setups was refused"};
         return block.heardRight();
     }},
    {"ARefused64BitSetupThenALongerBlock",
     [](const Vst3Module& module)
     {
         Instance plugin(module);
         plugin.start(64);
         // The answer is ignored; after this 64-bit setup a 2048-sample block of 32-bit buffers
         // must still be processed and sound right.
         plugin.setup(4096, 48000.0, kSample64);
         Block block(2048);
         if (plugin.processor->process(block.data) != kResultOk)
             return Finding{"the long block was refused"};
         return block.heardRight();
     }},

    // Factory and connections.
    {"CreateInstanceWithNullArguments",
     [](const Vst3Module& module)
     {
         TUID componentClass;
         module.findClass(kVstAudioEffectClass, componentClass);
         void* object = nullptr;
         // Each call passes exactly one null argument, and none of the three may answer kResultOk.
         const auto nullClass = module.factory()->createInstance(nullptr, IComponent_iid, &object);
         const auto nullOut = module.factory()->createInstance(componentClass, IComponent_iid, nullptr);
         const auto nullInterface = module.factory()->createInstance(componentClass, nullptr, &object);
         if (nullClass == kResultOk || nullOut == kResultOk || nullInterface == kResultOk)
             return Finding{"createInstance with a null argument answered kResultOk"};
         return Finding{};
     }},
    {"ConnectionsNoHostShouldMake",
     [](const Vst3Module& module)
     {
         HostApplication host;
         // Both instances share the host's application object, which must outlive them; it is
         // declared first, so it is destroyed last.
         Instance first(module, &host), second(module, &host);
         if (auto finding =
                 refused(first.componentPoint->connect(nullptr), "the component's connect(nullptr)");
             !finding.empty())
             return finding;
         if (auto finding =
                 refused(first.controllerPoint->connect(nullptr), "the controller's connect(nullptr)");
             !finding.empty())
             return finding;
         if (auto finding = refused(first.componentPoint->connect(first.componentPoint),
                                    "the component's connect to itself");
             !finding.empty())
             return finding;
         if (auto finding = refused(first.controllerPoint->connect(first.controllerPoint),
                                    "the controller's connect to itself");
             !finding.empty())
             return finding;
         // A proper connection is made first, so that connecting the same pair again is a second
         // connect.
         first.connect();
         if (auto finding = refused(first.controllerPoint->connect(first.componentPoint), "a second connect");
             !finding.empty())
             return finding;
         // The second instance's controller must not attach to a component that already belongs to
         // the first.
         if (auto finding = refused(second.controllerPoint->connect(first.componentPoint),
                                    "a connect to another instance's component");
             !finding.empty())
             return finding;
         // The second instance must still connect to its own component afterwards.
         second.connect();
         return Finding{};
     }},
    {"AForgedMessageToTheComponent",
     [](const Vst3Module& module)
     {
         HostApplication host;
         Instance plugin(module, &host);
         // A message created by the row holds one reference; releasing it after notify deletes it
         // unless the plug-in kept one of its own.
         auto* forged = new Message;
         forged->setMessageID("JuceVST3EditController");
         forged->getAttributes()->setInt("JuceVST3EditController", 0x0DEADBEEF0);
         const auto result = plugin.componentPoint->notify(forged);
         forged->release();
         if (result == kResultOk)
             return Finding{"a forged message answered kResultOk"};
         // Connected through a host's proxies, the real message still arrives.
         auto* toController = new ConnectionProxy(plugin.controllerPoint);
         auto* toComponent = new ConnectionProxy(plugin.componentPoint);
         // Each plug-in point connects to a proxy that forwards to the other, as hosts do.
         // connected stays false, so the explicit disconnects below replace the destructor's.
         plugin.componentPoint->connect(toController);
         plugin.controllerPoint->connect(toComponent);
         plugin.start();
         Block block(512);
         const auto processed = plugin.processor->process(block.data);
         plugin.componentPoint->disconnect(toController);
         plugin.controllerPoint->disconnect(toComponent);
         // The proxies are released only after the plug-in has disconnected from them.
         toController->release();
         toComponent->release();
         return processed == kResultOk ? block.heardRight() : Finding{"processing behind proxies failed"};
     }},

    {"AnEditorLeftAttachedAfterTheHostReleasedThePlugIn",
     [](const Vst3Module& module)
     {
         // Without a display the row passes, unless the environment demands one, in which case the
         // missing display is the finding.
         Display* display = XOpenDisplay(nullptr);
         if (display == nullptr)
             return std::getenv("LUMIVEX_REQUIRE_DISPLAY") != nullptr
                        ? Finding{"no display to open the editor on"}
                        : Finding{};
         defineWindowManagerAtoms();
         const auto window =
             XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 400, 0, 0, 0);
         XMapWindow(display, window);
         XFlush(display);
         IPlugView* view = nullptr;
         {
             Instance plugin(module);
             plugin.connect();
             plugin.start();
             // The view is created inside the Instance's scope but kept after it, so the editor
             // outlives the plug-in's termination and release.
             view = plugin.controller->createView(ViewType::kEditor);
             if (view == nullptr ||
                 view->attached(reinterpret_cast<void*>(window), kPlatformTypeX11EmbedWindowID) != kResultOk)
                 return Finding{"the editor did not open"};
             // Leaves time for the attached editor to run while the plug-in is still alive.
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
         }
         // The host has terminated and released the plug-in; its editor's refresh would run now.
         std::this_thread::sleep_for(std::chrono::milliseconds(500));
         // Removed and released only now; the row passes if the process survives that far.
         view->removed();
         view->release();
         XDestroyWindow(display, window);
         XCloseDisplay(display);
         return Finding{};
     }},

    {"ViewSizesNoWindowHas",
     [](const Vst3Module& module)
     {
         Display* display = XOpenDisplay(nullptr);
         if (display == nullptr)
             return std::getenv("LUMIVEX_REQUIRE_DISPLAY") != nullptr
                        ? Finding{"no display to open the editor on"}
                        : Finding{};
         defineWindowManagerAtoms();
         const auto window =
             XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 400, 0, 0, 0);
         XMapWindow(display, window);
         XFlush(display);
         Finding finding;
         {
             Instance plugin(module);
             plugin.connect();
             IPlugView* view = plugin.controller->createView(ViewType::kEditor);
             ViewRect fixed{};
             // A missing view, a failed attach or a failed size query is a finding. It also stops
             // the loop before its first call, so a null view is never used.
             if (view == nullptr ||
                 view->attached(reinterpret_cast<void*>(window), kPlatformTypeX11EmbedWindowID) !=
                     kResultOk ||
                 view->getSize(&fixed) != kResultOk)
                 finding = "the editor did not open";
             // Oversized, extreme, inverted, empty, negative and negative-width rectangles: each
             // must be refused and leave the view's size unchanged.
             const ViewRect rectangles[]{{0, 0, INT_MAX, INT_MAX}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
                                         {500, 400, 0, 0},         {0, 0, 0, 0},
                                         {-300, -200, -100, -50},  {0, 0, -592, -348}};
             for (const auto& rectangle : rectangles)
             {
                 if (!finding.empty())
                     break;
                 ViewRect asked = rectangle, now{};
                 if (view->onSize(&asked) == kResultOk)
                     finding = "onSize(" + std::to_string(rectangle.left) + ", " +
                               std::to_string(rectangle.top) + ", " + std::to_string(rectangle.right) + ", " +
                               std::to_string(rectangle.bottom) + ") answered kResultOk";
                 else if (view->getSize(&now) != kResultOk || now.getWidth() != fixed.getWidth() ||
                          now.getHeight() != fixed.getHeight())
                     finding = "the view's size changed";
             }
             // The view's own reported size must still be accepted after the refusals.
             ViewRect same = fixed;
             if (finding.empty() && view->onSize(&same) != kResultOk)
                 finding = "onSize with the view's own size was refused";
             // The view may be null here when creation failed; only a real view is removed and
             // released.
             if (view != nullptr)
             {
                 view->removed();
                 view->release();
             }
         }
         XDestroyWindow(display, window);
         XCloseDisplay(display);
         return finding;
     }},

    // What held before any guard, kept as rows.
    {"TemposNoHostShouldSend",
     [](const Vst3Module& module)
     {
         Instance plugin(module);
         plugin.start();
         Changes changes;
         int32 index = 0;
         // One change drives the first parameter to 1.0, and the same changes go with every block.
         changes.addParameterData(kParameterIds[0], index)->addPoint(0, 1.0, index);
         // Each block carries a tempo marked valid with the transport playing; every one must be
         // processed and still sound right.
         for (double tempo : {kNaN, 0.0, -120.0, 1e300, std::numeric_limits<double>::infinity()})
         {
             Block block(512);
             block.context.tempo = tempo;
             block.context.state = ProcessContext::kTempoValid | ProcessContext::kPlaying;
             block.data.inputParameterChanges = &changes;
             if (plugin.processor->process(block.data) != kResultOk)
                 return "a block at " + std::to_string(tempo) + " bpm was refused";
             if (auto finding = block.heardRight(); !finding.empty())
                 return "at " + std::to_string(tempo) + " bpm " + finding;
         }
         return Finding{};
     }},
    {"GarbageProcessContexts",
     [](const Vst3Module& module)
     {
         Instance plugin(module);
         plugin.start();
         std::mt19937 random(11);
         for (int round = 0; round < 50; ++round)
         {
             Block block(512);
             // Every byte of the process context is random, so flags, tempo, positions and sample
             // rate are all nonsense together.
             auto* bytes = reinterpret_cast<unsigned char*>(&block.context);
             for (size_t i = 0; i < sizeof(ProcessContext); ++i)
                 bytes[i] = static_cast<unsigned char>(random());
             // The answer is ignored, but a refused block leaves the outputs at their sentinel, so
             // heardRight fails it anyway.
             plugin.processor->process(block.data);
             if (auto finding = block.heardRight(); !finding.empty())
                 return finding;
         }
         return Finding{};
     }},
    {"AutomationNoHostShouldSend",
     [](const Vst3Module& module)
     {
         Instance plugin(module);
         plugin.start();
         Changes changes;
         std::mt19937 random(5);
         int32 index = 0;
         for (ParamID id : kParameterIds)
         {
             auto* queue = changes.addParameterData(id, index);
             // 300 points per parameter at offsets from -700 to 1299 around a 512-sample block, in
             // random order, with every seventh point NaN.
             for (int point = 0; point < 300; ++point)
                 queue->addPoint(static_cast<int32>(random() % 2000) - 700,
                                 point % 7 == 0 ? kNaN : static_cast<double>(random() % 1000) / 999.0, index);
         }
         // One more queue for an ID the plug-in does not have.
         changes.addParameterData(12345, index)->addPoint(0, 0.5, index);
         Block block(512);
         block.data.inputParameterChanges = &changes;
         if (plugin.processor->process(block.data) != kResultOk)
             return Finding{"the block was refused"};
         return block.heardRight();
     }},
    {"StatesThatReadShortButWhole",
     [](const Vst3Module& module)
     {
         Instance plugin(module);
         FaultyStream stream(kDepthQuarter);
         // Every read delivers at most one byte, all successfully, so the whole state arrives in
         // many short reads.
         stream.onRead = [&](void* buffer, int32 count, int32* got) -> tresult
         { return stream.memory.read(buffer, std::min(count, int32{1}), got); };
         if (plugin.component->setState(&stream) != kResultOk)
             return Finding{"a whole state read a byte at a time was refused"};
         Vst3MemoryStream saved;
         plugin.component->getState(&saved);
         // Restoring must have taken effect: the saved state must now contain depth at 0.25.
         return saved.data.find("id=\"depth\" value=\"0.25\"") == std::string::npos
                    ? Finding{"it did not restore"}
                    : Finding{};
     }},
    {"TwoHundredInstancesReleasedInAnyOrder",
     [](const Vst3Module& module)
     {
         std::vector<std::unique_ptr<Instance>> instances;
         for (int i = 0; i < 200; ++i)
         {
             instances.push_back(std::make_unique<Instance>(module));
             // Every third instance, from the first one on, is also started, so started and idle
             // instances are destroyed together.
             if (i % 3 == 0)
                 instances.back()->start();
         }
         // A fixed seed shuffles the destruction order the same way on every run; clear then
         // destroys them in that order.
         std::shuffle(instances.begin(), instances.end(), std::mt19937(17));
         instances.clear();
         return Finding{};
     }},
    {"ModuleLoadedAndUnloadedFiftyTimes",
     [](const Vst3Module&)
     {
         for (int i = 0; i < 50; ++i)
         {
             // A module loaded afresh each time, independent of the one runAlone passes in.
             const Vst3Module again(bundleUnderTest());
             if (again.factory() == nullptr)
                 return "load " + std::to_string(i) + " failed: " + again.error();
             // Declared after the module, so the instance is destroyed before its module is
             // unloaded at the end of each iteration.
             Instance plugin(again);
             plugin.start();
         }
         return Finding{};
     }},
};

// Lets gtest print a row by its name, since Row holds a std::function it could not print.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.mistake;
}

class HostileHost : public testing::TestWithParam<Row>
{
};

// The row in a process of its own: exit 0 when the plug-in held.
[[noreturn]] void runAlone(const Row& row)
{
    // Exit codes: 0 when the plug-in held, 1 for a finding, 2 for a standard exception that
    // reached here.
    int status = 3;
    try
    {
        // A factory that fails to load is reported as an exception, with the module's own error
        // text.
        const Vst3Module module(bundleUnderTest());
        if (module.factory() == nullptr)
            throw std::runtime_error(module.error());
        const auto finding = row.run(module);
        // Findings go to stderr, where the test's output shows them next to the failure.
        if (!finding.empty())
            std::fprintf(stderr, "FINDING: %s\n", finding.c_str());
        status = finding.empty() ? 0 : 1;
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "FINDING: an exception crossed the interface: %s\n", error.what());
        status = 2;
    }
    std::fflush(stderr);
    // std::_Exit ends the process without running static destructors or atexit handlers, so
    // nothing after the row can change its exit code.
    std::_Exit(status);
}

TEST_P(HostileHost, ThePlugInHoldsAndAnswersTruthfully)
{
    // The empty pattern matches any stderr output; only the exit code, which must be 0, decides
    // the row.
    EXPECT_EXIT(runAlone(GetParam()), testing::ExitedWithCode(0), "") << GetParam().mistake;
}

// Each row becomes its own test, named by its mistake.
INSTANTIATE_TEST_SUITE_P(Mistakes, HostileHost, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info)
                         { return std::string(info.param.mistake); });
} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Each row in a freshly started process, never a fork of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Every EXPECT_EXIT reruns this binary for one row, so the parent process never loads the
    // plug-in itself.
    return RUN_ALL_TESTS();
}
