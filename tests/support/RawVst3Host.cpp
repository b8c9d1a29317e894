/*
 * Implements a minimal VST3 host: parameter IDs hashed as the framework hashes them, fixed-size
 * parameter queues the plug-in reads, and RawHost, which creates the audio-effect component from
 * the module's factory, sets it up for stereo 32-bit real-time processing and forwards each block.
 * The expected order is construction, prepare, any number of process calls, then stop or
 * destruction.
 */
#include "RawVst3Host.h"

#include <cstdlib>

using namespace Steinberg;
using namespace Steinberg::Vst;

ParamID vst3ParameterId(const char* id)
{
    // The framework's String::hashCode, kept to 31 bits for hosts that take
    // IDs as signed numbers.
    uint32 hash = 0;
    // For "ab": 97, then 31 × 97 + 98 = 3105; unsigned arithmetic wraps on long IDs.
    for (const char* c = id; *c != 0; ++c)
        hash = 31 * hash + static_cast<unsigned char>(*c);
    // Clearing the top bit keeps the ID within 0 to 2147483647.
    return hash & 0x7fffffff;
}

std::string vst3BundleUnderTest(const char* builtBundle)
{
    const char* other = std::getenv("LUMIVEX_VST3_BUNDLE");
    // An empty variable counts as unset, so the built bundle is used.
    return other != nullptr && *other != 0 ? other : builtBundle;
}

tresult PLUGIN_API PointQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
    if (index < 0 || index >= count)
        return kInvalidArgument;
    sampleOffset = points[static_cast<size_t>(index)].first;
    value = points[static_cast<size_t>(index)].second;
    return kResultOk;
}

tresult PLUGIN_API PointQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
{
    // A queue holds at most 1024 points; further points are refused with kResultFalse and index
    // left as it was.
    if (count == static_cast<int32>(points.size()))
        return kResultFalse;
    points[static_cast<size_t>(count)] = {sampleOffset, value};
    index = count++;
    return kResultOk;
}

IParamValueQueue* PLUGIN_API BlockChanges::getParameterData(int32 index)
{
    return index >= 0 && index < used ? &queues[static_cast<size_t>(index)] : nullptr;
}

IParamValueQueue* PLUGIN_API BlockChanges::addParameterData(const ParamID& id, int32& index)
{
    // A parameter already present this block reuses its queue, so no ID gets two queues.
    for (index = 0; index < used; ++index)
        if (queues[static_cast<size_t>(index)].id == id)
            return &queues[static_cast<size_t>(index)];
    // With all 16 queues used, a new parameter gets null.
    if (used == static_cast<int32>(queues.size()))
        return nullptr;
    auto& queue = queues[static_cast<size_t>(used)];
    queue.id = id;
    // A slot reused after clear starts with no points, dropping what it held before.
    queue.count = 0;
    index = used++;
    return &queue;
}

void BlockChanges::add(ParamID id, int32 offset, ParamValue value)
{
    int32 index = 0;
    // A refused parameter or a full queue drops the point silently.
    if (auto* queue = addParameterData(id, index))
        queue->addPoint(offset, value, index);
}

RawHost::RawHost(const Vst3Module& module)
{
    TUID componentClass;
    // Without a factory or an audio-effect class, component and processor stay null and ready() is
    // false.
    if (module.factory() == nullptr || !module.findClass(kVstAudioEffectClass, componentClass))
        return;
    void* object = nullptr;
    module.factory()->createInstance(componentClass, IComponent_iid, &object);
    component = static_cast<IComponent*>(object);
    if (component == nullptr)
        return;
    // The component is initialised with no host context.
    component->initialize(nullptr);
    // If the component has no audio processor interface, processor stays null and ready() reports
    // false.
    component->queryInterface(IAudioProcessor_iid, reinterpret_cast<void**>(&processor));
}

RawHost::~RawHost()
{
    if (active)
        stop();
    if (processor != nullptr)
        processor->release();
    if (component != nullptr)
    {
        component->terminate();
        component->release();
    }
}

void RawHost::prepare(double sampleRate, int32 largestBlock)
{
    // Calling prepare again deactivates first, since processing setup is only changed while the
    // component is inactive.
    if (active)
        stop();
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    // One stereo bus each way, both activated before setup.
    processor->setBusArrangements(&stereo, 1, &stereo, 1);
    component->activateBus(kAudio, kInput, 0, true);
    component->activateBus(kAudio, kOutput, 0, true);
    ProcessSetup setup{kRealtime, kSample32, largestBlock, sampleRate};
    processor->setupProcessing(setup);
    // Setup, then activation, then processing on; stop undoes the last two in reverse order.
    component->setActive(true);
    processor->setProcessing(true);
    active = true;
}

void RawHost::stop()
{
    processor->setProcessing(false);
    component->setActive(false);
    active = false;
}

tresult RawHost::process(float** in, float** out, int32 samples, BlockChanges& changes,
                         ProcessContext& context)
{
    AudioBusBuffers inputs, outputs;
    inputs.numChannels = outputs.numChannels = 2;
    inputs.channelBuffers32 = in;
    outputs.channelBuffers32 = out;
    ProcessData data;
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = samples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputs;
    data.outputs = &outputs;
    // Fields not set keep the ProcessData defaults, so no events or output parameter changes are
    // offered.
    data.inputParameterChanges = &changes;
    data.processContext = &context;
    return processor->process(data);
}
