/*
 * Loads the built VST3 bundle and drives its audio processor directly through the SDK interfaces,
 * with the host-side automation objects kept in fixed arrays so the test adds no allocations of
 * its own while a block runs. RawHost creates and initializes the component and gets its
 * processor. It must be prepared (arrangements, buses, setup, activation) before process() and
 * stopped before being prepared again. BlockChanges and PointQueue carry one block's automation
 * and are filled per block, then cleared. The tests check five things: allocations stay within a
 * framework allowance, NaN, infinite and subnormal input never reaches the output, NaN state or
 * automation never reaches it either, state trailers with false lengths are read within bounds,
 * and saved states from fixtures round-trip.
 */
#include "AllocationCounter.h"
#include "BuiltBundle.h"
#include "Vst3Module.h"

#include <juce_core/juce_core.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// Gives the host-side interfaces a do-nothing COM layer: queryInterface finds nothing, and addRef
// and release always return 1. Reference counts therefore never free these objects; each lives by
// its C++ scope and must outlive every block that points at it.
template <typename Interface> class NotCounted : public Interface
{
public:
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// One parameter's automation points within a block, in fixed storage.
class PointQueue final : public NotCounted<IParamValueQueue>
{
public:
    ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return count; }
    // Out-of-range indices leave sampleOffset and value untouched and answer kInvalidArgument.
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) override
    {
        if (index < 0 || index >= count)
            return kInvalidArgument;
        sampleOffset = points[static_cast<size_t>(index)].first;
        value = points[static_cast<size_t>(index)].second;
        return kResultOk;
    }
    // Points are stored in the order added, with no sorting or offset check; once 256 are stored,
    // further points are dropped with kResultFalse and index is left as it was.
    tresult PLUGIN_API addPoint(int32 sampleOffset, ParamValue value, int32& index) override
    {
        if (count == static_cast<int32>(points.size()))
            return kResultFalse;
        points[static_cast<size_t>(count)] = {sampleOffset, value};
        index = count++;
        return kResultOk;
    }

    // id and count are public so BlockChanges can rebind and empty a queue when it hands a slot
    // out again.
    ParamID id = 0;
    int32 count = 0;
    // 256 points per parameter: the 4096-sample block in the first test adds 128 points spread
    // over 8 IDs, 16 each.
    std::array<std::pair<int32, ParamValue>, 256> points{};
};

// The parameter changes handed to process(): up to 16 queues, one per parameter ID, reused from
// block to block without freeing anything.
class BlockChanges final : public NotCounted<IParameterChanges>
{
public:
    int32 PLUGIN_API getParameterCount() override { return used; }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
    {
        return index >= 0 && index < used ? &queues[static_cast<size_t>(index)] : nullptr;
    }
    // An ID already present returns its existing queue with its points kept and index set to its
    // position. A new ID takes the next free slot with its point count reset, and a 17th distinct
    // ID gets nullptr.
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) override
    {
        for (index = 0; index < used; ++index)
            if (queues[static_cast<size_t>(index)].id == id)
                return &queues[static_cast<size_t>(index)];
        if (used == static_cast<int32>(queues.size()))
            return nullptr;
        auto& queue = queues[static_cast<size_t>(used)];
        queue.id = id;
        queue.count = 0;
        index = used++;
        return &queue;
    }
    // Only forgets the queues in use; each queue's stale points are discarded when
    // addParameterData hands its slot out again.
    void clear() { used = 0; }

private:
    std::array<PointQueue, 16> queues;
    int32 used = 0;
};

// The built bundle's audio processor, driven through the plain VST3
// interfaces as a host's audio engine drives it: nothing else in the process
// allocates while it processes.
class RawHost
{
public:
    // EXPECT rather than ASSERT, since a constructor cannot return from the test; if no component
    // is created, processor stays null and ready() reports false.
    explicit RawHost(const Vst3Module& module)
    {
        TUID componentClass;
        EXPECT_TRUE(module.findClass(kVstAudioEffectClass, componentClass));
        void* object = nullptr;
        module.factory()->createInstance(componentClass, IComponent_iid, &object);
        component = static_cast<IComponent*>(object);
        if (component == nullptr)
            return;
        // Initialized with no host context; the processor obtained next holds its own reference,
        // released separately in the destructor.
        component->initialize(nullptr);
        component->queryInterface(IAudioProcessor_iid, reinterpret_cast<void**>(&processor));
    }

    // Releases the processor reference first, then terminates and releases the component, undoing
    // the constructor in reverse.
    ~RawHost()
    {
        if (processor != nullptr)
            processor->release();
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    bool ready() const { return processor != nullptr; }

    // Arrangements and bus activation come before setupProcessing, and setup comes before
    // setActive and setProcessing, since VST3 takes those changes only while the component is
    // inactive; process() needs this call first.
    void prepare(double sampleRate, int32 largestBlock)
    {
        SpeakerArrangement stereo = SpeakerArr::kStereo;
        processor->setBusArrangements(&stereo, 1, &stereo, 1);
        component->activateBus(kAudio, kInput, 0, true);
        component->activateBus(kAudio, kOutput, 0, true);
        // Realtime mode and 32-bit samples, matching what process() later declares in each
        // ProcessData.
        ProcessSetup setup{kRealtime, kSample32, largestBlock, sampleRate};
        processor->setupProcessing(setup);
        component->setActive(true);
        processor->setProcessing(true);
    }

    // Undoes prepare() so it can be called again at another sample rate.
    void stop()
    {
        processor->setProcessing(false);
        component->setActive(false);
    }

    // Wraps the caller's two channel pointers as one stereo input bus and one stereo output bus,
    // matching prepare(). The changes and context are passed by address and must stay alive for
    // the call; no output parameter changes are offered.
    tresult process(float** in, float** out, int32 samples, BlockChanges& changes, ProcessContext& context)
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
        data.inputParameterChanges = &changes;
        data.processContext = &context;
        return processor->process(data);
    }

    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
};

// JUCE 7.0.5's wrapper copies its input channel mapping, a small vector, on
// every block (JUCE 8 takes it by reference): an allocation of the
// framework's that the plug-in cannot avoid.
constexpr long kFrameworkAllocationsPerBlock = JUCE_MAJOR_VERSION < 8 ? 1 : 0;

// The parameters' VST3 IDs, in layout order.
constexpr ParamID kParameterIds[]{3545755,   1209376274, 422275995, 95472323,
                                  109399969, 1797853884, 109854462, 106629499};

// Five sample rates with 80 blocks each, 400 blocks in all. Blocks range from 0 samples to the
// announced 4096 and carry dense automation, changing tempo and transport, and input sprinkled
// with NaN, infinity and subnormals. Only the process() calls are counted for allocations.
TEST(RawVst3, ProcessingAllocatesNothingUnderAutomationTempoAndHostileInput)
{
    const Vst3Module module(builtBundle().getFullPathName().toStdString());
    ASSERT_NE(module.factory(), nullptr) << module.error();
    RawHost host(module);
    ASSERT_TRUE(host.ready());

    // Fixed seed 23, so each run sends the same blocks.
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // All buffers are allocated here, before any counting, at the largest block announced to
    // prepare().
    std::vector<float> inLeft(4096), inRight(4096), outLeft(4096), outRight(4096);
    float* in[2]{inLeft.data(), inRight.data()};
    float* out[2]{outLeft.data(), outRight.data()};
    BlockChanges changes;
    ProcessContext context{};
    const float specials[]{std::numeric_limits<float>::quiet_NaN(), INFINITY,
                           std::numeric_limits<float>::denorm_min()};
    long allocations = 0, blocks = 0;

    // The processor is prepared afresh at each rate and stopped at the end of it, with the
    // context's rate kept equal to the setup's.
    for (double rate : {8000.0, 44100.0, 48000.0, 96000.0, 384000.0})
    {
        context.sampleRate = rate;
        host.prepare(rate, 4096);
        for (int round = 0; round < 80; ++round)
        {
            // The first eight rounds take fixed edge sizes, including an empty block, a single
            // sample and the full 4096; later rounds draw a random size up to 4096.
            const int32 samples = round < 8 ? std::array<int32, 8>{0, 1, 7, 32, 64, 480, 512, 4096}[round]
                                            : static_cast<int32>(unit(rng) * 4096.0f);
            // Automation points every 32 samples, on one parameter after another.
            changes.clear();
            // One point every 32 samples, cycling through the 8 IDs. For 480 samples, offsets 0 to
            // 448 give 15 points on the IDs at positions 0 to 7, then 0 to 6, so each queue holds
            // one or two points.
            for (int32 offset = 0; offset < samples; offset += 32)
            {
                int32 index = 0;
                const auto id = kParameterIds[static_cast<size_t>(offset / 32) % 8];
                // At most 8 distinct IDs, within the 16 queues, so addParameterData never returns
                // null here.
                changes.addParameterData(id, index)->addPoint(offset, unit(rng), index);
            }
            // Tempo changes and transport jumps while playing.
            context.tempo = 40.0 + 260.0 * unit(rng);
            // About one block in five jumps to a random position in [0, 1000); the others move on
            // by 1.0.
            context.projectTimeMusic = unit(rng) < 0.2f ? 1000.0 * unit(rng) : context.projectTimeMusic + 1.0;
            // Tempo and position are always flagged valid; playing is set in about 80% of blocks.
            context.state = ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid |
                            (unit(rng) < 0.8f ? ProcessContext::kPlaying : 0u);

            // Each sample has a 0.1% chance of being NaN, infinity or the smallest subnormal,
            // picked by i % 3; otherwise it is uniform noise in [-0.5, 0.5).
            for (int c = 0; c < 2; ++c)
                for (int32 i = 0; i < samples; ++i)
                    in[c][i] = unit(rng) < 0.001f ? specials[i % 3] : unit(rng) - 0.5f;

            {
                // The total is read before the counting scope opens, so the difference covers the
                // process() call and nothing set up outside it.
                const auto before = CountingAllocations::total();
                const CountingAllocations counting;
                ASSERT_EQ(host.process(in, out, samples, changes, context), kResultOk);
                allocations += CountingAllocations::total() - before;
                ++blocks;
            }
            // Only the first samples of each output are checked, and only where the input was
            // finite: there the output must be finite and not subnormal.
            float loudest = 0.0f;
            for (int c = 0; c < 2; ++c)
                for (int32 i = 0; i < samples; ++i)
                    if (std::isfinite(in[c][i]))
                    {
                        ASSERT_TRUE(std::isfinite(out[c][i]) && std::fpclassify(out[c][i]) != FP_SUBNORMAL)
                            << rate << " Hz, block " << round << ", sample " << i;
                        loudest = std::max(loudest, std::abs(out[c][i]));
                    }
            // Blocks of 64 samples or more must produce some non-zero output, so a processor that
            // writes silence cannot pass.
            ASSERT_TRUE(samples < 64 || loudest > 0.0f) << "the bundle processed nothing";
        }
        host.stop();
    }
    // Allowance: under JUCE 7 the 400 blocks permit 400 allocations in total; under JUCE 8 any
    // allocation fails the test.
    EXPECT_LE(allocations, blocks * kFrameworkAllocationsPerBlock);
}

// The count reaches into the loaded bundle: what the bundle alone allocates,
// creating a component, is seen.
TEST(RawVst3, AllocationCountSeesTheBundlesOwnAllocations)
{
    // A zero count in the first test means something only if the counter sees inside the bundle;
    // here, creating a component inside the counting scope must raise the total.
    const Vst3Module module(builtBundle().getFullPathName().toStdString());
    ASSERT_NE(module.factory(), nullptr) << module.error();
    TUID componentClass;
    ASSERT_TRUE(module.findClass(kVstAudioEffectClass, componentClass));
    void* object = nullptr;
    const auto before = CountingAllocations::total();
    {
        const CountingAllocations counting;
        module.factory()->createInstance(componentClass, IComponent_iid, &object);
    }
    ASSERT_NE(object, nullptr);
    EXPECT_GT(CountingAllocations::total(), before);
    // The component was never initialized, so it is only released.
    static_cast<IComponent*>(object)->release();
}
// A processor block around a document, as the plug-in writes it.
std::string processorBlock(const std::string& document)
{
    // Example: an empty document gives the declaration, a space and an empty Parameters element.
    // The block is then the four characters VC2!, the text's byte length as a 4-byte integer in
    // host byte order, the text, and one NUL, 9 bytes more than the text.
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters>" + document + "</Parameters>";
    std::string block = "VC2!";
    const auto length = static_cast<uint32>(text.size());
    block.append(reinterpret_cast<const char*>(&length), 4);
    return block + text + std::string(1, '\0');
}

// Runs blocks of DC through the bundle; true when every sample stayed finite
// and the gain moved (the tremolo is alive, not stuck).
bool finiteAndModulating(RawHost& host, BlockChanges& changes, ProcessContext& context, int blocks = 40)
{
    // Constant input of 1.0 on both channels, so the left output follows the processor's gain
    // directly.
    std::vector<float> inLeft(512, 1.0f), inRight(512, 1.0f), outLeft(512), outRight(512);
    float* in[2]{inLeft.data(), inRight.data()};
    float* out[2]{outLeft.data(), outRight.data()};
    // Starting values that any sample in [-1, 2] replaces. The span must exceed 0.1; for example,
    // outputs swinging between 0.2 and 0.9 give 0.7.
    float lowest = 2.0f, highest = -1.0f;
    for (int block = 0; block < blocks; ++block)
    {
        // process() results are not checked; only the output is judged.
        host.process(in, out, 512, changes, context);
        // Cleared after every block, so points queued by the caller reach only the first block.
        changes.clear();
        for (float sample : outLeft)
        {
            // A single non-finite left sample ends the run with false; the right channel is not
            // inspected.
            if (!std::isfinite(sample))
                return false;
            lowest = std::min(lowest, sample);
            highest = std::max(highest, sample);
        }
    }
    return highest - lowest > 0.1f;
}

// A NaN from a corrupt project or from a buggy host never reaches the sound,
// and what comes after it sounds as it should.
TEST(RawVst3, NaNFromAProjectOrTheHostNeverReachesTheSound)
{
    const Vst3Module module(builtBundle().getFullPathName().toStdString());
    ASSERT_NE(module.factory(), nullptr) << module.error();
    RawHost host(module);
    ASSERT_TRUE(host.ready());
    host.prepare(48000.0, 512);
    BlockChanges changes;
    ProcessContext context{};
    context.sampleRate = 48000.0;

    // Settings under which the check must see modulation. Each poisoned entry is appended after
    // them, so it arrives with the other values already set.
    const std::string sane = "<PARAM id=\"sync\" value=\"0\"/><PARAM id=\"rateHz\" value=\"8\"/>"
                             "<PARAM id=\"depth\" value=\"1\"/>";
    for (const char* poisoned : {"<PARAM id=\"shape\" value=\"nan\"/>", "<PARAM id=\"depth\" value=\"nan\"/>",
                                 "<PARAM id=\"symmetry\" value=\"nan\"/>"})
    {
        // Each document is wrapped as a processor block and given to setState, which must accept
        // it.
        Vst3MemoryStream state(processorBlock(sane + poisoned));
        ASSERT_EQ(host.component->setState(&state), kResultOk);
        EXPECT_TRUE(finiteAndModulating(host, changes, context)) << poisoned;
        // Restoring the sane document alone must bring back normal modulation; this setState's
        // answer is not checked.
        Vst3MemoryStream again(processorBlock(sane));
        host.component->setState(&again);
        EXPECT_TRUE(finiteAndModulating(host, changes, context)) << "after " << poisoned;
    }

    // The parameters at positions 3, 4 and 5 get a NaN normalized value at the start of a block,
    // then 0.7. finiteAndModulating clears the changes after its first block, so each point is
    // sent once and the second addParameterData starts a fresh queue.
    for (ParamID id : {kParameterIds[3], kParameterIds[4], kParameterIds[5]})
    {
        int32 index = 0;
        changes.addParameterData(id, index)->addPoint(0, std::numeric_limits<double>::quiet_NaN(), index);
        EXPECT_TRUE(finiteAndModulating(host, changes, context)) << "NaN to parameter " << id;
        changes.addParameterData(id, index)->addPoint(0, 0.7, index);
        EXPECT_TRUE(finiteAndModulating(host, changes, context)) << "after NaN to parameter " << id;
    }
    host.stop();
}

// A state whose framework trailer lies about its length: nothing reads
// outside it, and the processor's own settings still restore.
TEST(RawVst3, StateWhoseTrailerLiesAboutItsLengthStillRestoresItsSettings)
{
    const Vst3Module module(builtBundle().getFullPathName().toStdString());
    ASSERT_NE(module.factory(), nullptr) << module.error();
    RawHost host(module);
    ASSERT_TRUE(host.ready());
    // Three lengths, each beyond the 15 bytes that follow: 2^40, a moderate 4096, and the largest
    // 64-bit value, which wraps if added to a position.
    for (uint64 lie : {uint64{1} << 40, uint64{4096}, ~uint64{0}})
    {
        // Processor block, eight zero bytes, the four characters tree, the 8-byte length in host
        // byte order, then the JUCEPrivateData text.
        std::string state = processorBlock("<PARAM id=\"depth\" value=\"0.25\"/>") + std::string(8, '\0') +
                            "tree" + std::string(reinterpret_cast<const char*>(&lie), 8) + "JUCEPrivateData";
        Vst3MemoryStream in(state);
        // The state must be accepted despite the trailer, and the state saved afterwards must
        // still carry depth at 0.25.
        ASSERT_EQ(host.component->setState(&in), kResultOk);
        Vst3MemoryStream out;
        ASSERT_EQ(host.component->getState(&out), kResultOk);
        EXPECT_NE(out.data.find("<PARAM id=\"depth\" value=\"0.25\"/>"), std::string::npos) << lie;
    }
}
// What hosts stored with 1.0.0 comes back byte for byte through the bundle:
// the processor's blocks gain the framework's trailer, a host's state with
// its trailer (Bypass on) is written again as it was.
TEST(RawVst3, SavedStatesOfEarlierReleasesRestoreAndSaveUnchanged)
{
    // Every file directly in the fixture directory whose name ends in state is loaded into a
    // fresh, never-prepared instance and saved again.
    const Vst3Module module(builtBundle().getFullPathName().toStdString());
    ASSERT_NE(module.factory(), nullptr) << module.error();
    for (const auto& file :
         juce::File(LUMIVEX_FIXTURES).findChildFiles(juce::File::findFiles, false, "*state"))
    {
        RawHost host(module);
        ASSERT_TRUE(host.ready());
        juce::MemoryBlock block;
        ASSERT_TRUE(file.loadFileAsData(block));
        const std::string bytes(static_cast<const char*>(block.getData()), block.getSize());
        Vst3MemoryStream in(bytes);
        ASSERT_EQ(host.component->setState(&in), kResultOk) << file.getFileName();
        Vst3MemoryStream out;
        ASSERT_EQ(host.component->getState(&out), kResultOk);
        // Files with the vst3state extension must come back exactly; for the others the saved
        // state must begin with the file's bytes, with the trailer allowed after them.
        if (file.hasFileExtension("vst3state"))
            EXPECT_EQ(out.data, bytes) << file.getFileName();
        else
            EXPECT_EQ(out.data.substr(0, bytes.size()), bytes) << file.getFileName();
    }
}
} // namespace
