/*
 * Loads a VST3 plug-in through JUCE's hosting, sets it up once, and then runs audio files through
 * it block by block. Renderer::create loads the instance and applies the optional preset, then
 * each --set value in order. render opens the reader and writer, installs a FixedPlayHead and
 * prepares the engine on the message thread. It then processes the file in place, finishes the
 * writer and releases the engine. With a trace, it records per-column peak ranges of the first
 * channel before and after processing, then calls traceGain, which prepares again and runs a
 * signal of ones through the same settings.
 */
#include "Render.h"

#include "FactoryScan.h"
#include "Interruption.h"
#include "OutputFile.h"
#include "ParameterTable.h"
#include "PluginHost.h"
#include "PresetFile.h"

namespace
{
// Runs a task on the VST3 side of the framework's hosting, where presets are
// read and written. The framework's client object lives only for the visit.
template <typename Task> bool withVst3Client(juce::AudioPluginInstance& plugin, Task task)
{
    // The visitor holds the task by reference; visited stays false unless visitVST3Client runs and
    // the task returns true, and the result is read as soon as getExtensions returns.
    struct Visitor final : juce::ExtensionsVisitor
    {
        explicit Visitor(Task& t) : task(t) {}
        void visitVST3Client(const VST3Client& client) override { visited = task(client); }
        Task& task;
        bool visited = false;
    } visitor{task};
    plugin.getExtensions(visitor);
    return visitor.visited;
}

// The framework's VST3 hosting sets buses up, prepares and releases on the
// message thread, which keeps dispatching while the workers render.
template <typename Task> void onMessageThread(Task task)
{
    // callFunctionOnMessageThread waits until the function has run, so passing the address of the
    // local task is sound; called on the message thread itself, it runs the function directly.
    juce::MessageManager::getInstance()->callFunctionOnMessageThread(
        [](void* context) -> void*
        {
            (*static_cast<Task*>(context))();
            return nullptr;
        },
        &task);
}

// A preset of this plug-in names its component class.
bool belongsTo(const Vst3Preset& preset, const juce::File& bundle)
{
    // Scans the bundle's factory again on each check; only the first class in the "Audio Module
    // Class" category decides, its cid written as hex with group size 0 (no spaces) and compared
    // to the preset's class ID ignoring case.
    const auto scan = scanVst3Bundle(bundle.getFullPathName().toStdString());
    for (const auto& c : scan.classes)
        if (c.category == "Audio Module Class")
            return preset.classId.equalsIgnoreCase(
                juce::String::toHexString(c.cid.data(), static_cast<int>(c.cid.size()), 0));
    // A bundle with no audio module class accepts no preset.
    return false;
}

// Applies a checked preset as a host does, then makes sure the plug-in took
// every value: a preset that only half arrived is an error, not a setting.
juce::Result applyPreset(juce::AudioPluginInstance& plugin, const juce::File& file, const juce::File& bundle)
{
    using juce::Result;
    juce::String error;
    const auto preset = readVst3Preset(file, error);
    if (!preset)
        return Result::fail(error);
    if (!belongsTo(*preset, bundle))
        return Result::fail(file.getFullPathName() + " is not a preset of this plug-in");

    // Every value is found and converted before anything reaches the plug-in, so a preset that
    // names an unknown parameter or holds an unreadable value leaves the plug-in untouched.
    std::vector<std::pair<juce::AudioProcessorParameter*, float>> expected;
    for (const auto& [id, text] : preset->values)
    {
        auto* parameter = findParameter(plugin, id);
        if (parameter == nullptr)
            return Result::fail("the plug-in has no parameter " + id + ", which " + file.getFullPathName() +
                                " sets");
        const auto value = normalisedValueForRaw(id, *parameter, text, error);
        if (!value)
            return Result::fail(file.getFullPathName() + " holds an unreadable " + id + ": " + error);
        // Each converted value is kept so it can be compared with what the plug-in reports once
        // the preset has loaded.
        expected.emplace_back(parameter, *value);
    }

    juce::MemoryBlock whole;
    // The whole file goes to the client rather than the parsed values, so the plug-in reads the
    // preset in its own state format.
    file.loadFileAsData(whole);
    const auto loaded = withVst3Client(plugin, [&](const juce::ExtensionsVisitor::VST3Client& client)
                                       { return client.setPreset(whole); });
    // A refusal from setPreset and an instance with no VST3 client both end here, since the task's
    // result becomes visited.
    if (!loaded)
        return Result::fail(file.getFullPathName() + " is not a preset of this plug-in");
    // The framework's hosting reads its parameter values afresh only on a
    // restore of its own state; a round trip brings them in line with the preset.
    juce::MemoryBlock state;
    plugin.getStateInformation(state);
    plugin.setStateInformation(state.getData(), static_cast<int>(state.getSize()));

    // Within half a step of the finest parameter, 0.01 in 19.9.
    constexpr float kTolerance = 3.0e-4f;
    // The first parameter whose normalised value differs from the expected one by more than
    // kTolerance fails the whole preset and is named in the error.
    for (const auto& [parameter, value] : expected)
        if (std::abs(parameter->getValue() - value) > kTolerance)
            return Result::fail("the plug-in did not take " + file.getFullPathName() + "'s value for " +
                                parameter->getName(64));
    return Result::ok();
}

// A fresh Range has low 1e9 and high -1e9, so the first sample sets both ends; a column that gets
// no sample keeps that inverted pair.
void widen(RenderTrace::Range& range, float value)
{
    range.low = std::min(range.low, value);
    range.high = std::max(range.high, value);
}
} // namespace

// Loads at 48000 Hz with the settings' block size; each render prepares again at its file's own
// rate. The preset goes first and the values after it, so a --set value overrides the preset, and
// a repeated ID ends at its last value. Any failure returns null with error set.
std::unique_ptr<Renderer> Renderer::create(const juce::File& bundle, const RenderSettings& settings,
                                           juce::String& error)
{
    auto plugin = loadVst3(bundle, 48000.0, settings.blockSize, error);
    if (plugin == nullptr)
        return nullptr;

    if (settings.preset != juce::File())
        if (const auto applied = applyPreset(*plugin, settings.preset, bundle); applied.failed())
        {
            error = applied.getErrorMessage();
            return nullptr;
        }

    for (const auto& [id, text] : settings.values)
    {
        auto* parameter = findParameter(*plugin, id);
        if (parameter == nullptr)
        {
            error = "unknown parameter '" + id + "'; valid IDs: " + knownParameterIds(*plugin);
            return nullptr;
        }
        const auto value = normalisedValueFor(id, *parameter, text, error);
        if (!value)
        {
            error = "parameter " + id + ": " + error;
            return nullptr;
        }
        // Applied at once, in the order given, before any render prepares the engine.
        parameter->setValueNotifyingHost(*value);
    }
    return std::unique_ptr<Renderer>(new Renderer(std::move(plugin), settings));
}

Renderer::Renderer(std::unique_ptr<juce::AudioPluginInstance> instance, const RenderSettings& renderSettings)
    : plugin(std::move(instance)), settings(renderSettings)
{
}

// The plug-in is left with no play head before the instance is destroyed.
Renderer::~Renderer()
{
    plugin->setPlayHead(nullptr);
}

// Releasing first means the bus layout changes and preparation happen on a stopped engine, so each
// file starts from freshly prepared state. One channel gets mono buses; any other count gets
// stereo.
void Renderer::prepare(double sampleRate, int channels)
{
    onMessageThread(
        [&]
        {
            plugin->releaseResources();
            const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add(set);
            layout.outputBuses.add(set);
            plugin->setBusesLayout(layout);
            plugin->prepareToPlay(sampleRate, settings.blockSize);
        });
}

void Renderer::release()
{
    onMessageThread([&] { plugin->releaseResources(); });
}

juce::Result Renderer::render(const juce::File& input, const juce::File& output, RenderTrace* trace)
{
    using juce::Result;
    // Refuses when identityOf gives the same value for both files, before the output is created.
    if (const auto in = identityOf(input); in && in == identityOf(output))
        return Result::fail("the output " + output.getFullPathName() +
                            " is the input file; choose another output");

    juce::String error;
    auto reader = AudioReader::open(input, error);
    if (reader == nullptr)
        return Result::fail(error);

    // --rate relabels the input: the plug-in and the writer both run at that rate instead of the
    // reader's.
    const double sampleRate = settings.sampleRate.value_or(reader->sampleRate());
    if (sampleRate < kLowestRate || sampleRate > kHighestRate)
        return Result::fail(input.getFullPathName() + " is at " + juce::String(sampleRate) +
                            " Hz; the renderer runs at " + juce::String(kLowestRate) + " to " +
                            juce::String(kHighestRate) + " Hz (see --rate)");
    const int channels = reader->channels();
    const auto length = reader->length();
    // The sample format comes from settings.bits, else from the input. The writer is told the
    // length in advance.
    auto writer = AudioWriter::create(output, sampleRate, channels,
                                      settings.bits.value_or(reader->sampleFormat()), length, error);
    if (writer == nullptr)
        return Result::fail(error);
    if (trace != nullptr)
    {
        trace->sampleRate = sampleRate;
        trace->length = length;
    }

    // The play head lives on this stack frame, which is why it is cleared before render returns.
    FixedPlayHead playHead(settings.bpm, settings.playing);
    plugin->setPlayHead(&playHead);
    prepare(sampleRate, channels);

    const int blockSize = settings.blockSize;
    // At least two channels, so the buffer still has two channel pointers when a plug-in reports
    // two outputs over a mono file.
    juce::AudioBuffer<float> block(juce::jmax(channels, 2), blockSize), dry;
    juce::MidiBuffer midi;
    auto result = Result::ok();
    // Steps by blockSize until length or the first failure: with length 1000 and blockSize 512,
    // the blocks are 512 and 488 samples.
    for (std::int64_t position = 0; position < length && result.wasOk(); position += blockSize)
    {
        if (interruption() != 0)
        {
            result = Result::fail("interrupted");
            break;
        }
        const int count = static_cast<int>(std::min<std::int64_t>(blockSize, length - position));
        // avoidReallocating keeps the memory across blocks; the clear leaves zeros in any channel
        // the reader does not fill.
        block.setSize(block.getNumChannels(), count, false, false, true);
        block.clear();
        if (result = reader->read(block, count); result.failed())
            break;
        // The dry copy must come before processBlock, which works in place.
        if (trace != nullptr)
            dry.makeCopyOf(block, true);

        // The plug-in sees its own channels; any further ones pass untouched.
        juce::AudioBuffer<float> pluginView(block.getArrayOfWritePointers(),
                                            plugin->getTotalNumOutputChannels(), count);
        // pluginView aliases the first channels of block, so the plug-in's output lands in block
        // and goes to the writer along with any untouched extra channels. The MIDI buffer is
        // emptied after each block so nothing carries into the next one.
        plugin->processBlock(pluginView, midi);
        midi.clear();

        if (trace != nullptr)
            for (int i = 0; i < count; ++i)
            {
                // The column is (position + i) * columns / length in 64-bit integers; with length
                // 48000 and 400 columns, sample 47999 maps to 399, never past the last column.
                // Only channel 0 is traced.
                const auto column = static_cast<size_t>(
                    (position + i) * static_cast<std::int64_t>(trace->input.size()) / length);
                widen(trace->input[column], dry.getSample(0, i));
                widen(trace->output[column], block.getSample(0, i));
            }
        // On a failed write, finish() supplies the result; a failure from it ends the loop through
        // the loop condition.
        if (!writer->write(block, count))
            result = writer->finish();
    }
    if (result.wasOk())
        result = writer->finish();
    // The writer is finished or dropped before the engine is released.
    writer.reset();
    release();

    // The gain trace runs only after a fully successful render.
    if (result.wasOk() && trace != nullptr)
        traceGain(*trace, channels);
    plugin->setPlayHead(nullptr);
    return result;
}

// The gain itself: the same settings on a signal of ones, from a fresh start.
void Renderer::traceGain(RenderTrace& trace, int channels)
{
    // Preparing again means the gain does not depend on what the file left in the plug-in's state.
    // The ones go to every output channel, and channel 0 of the result is traced.
    prepare(trace.sampleRate, channels);
    juce::AudioBuffer<float> ones(juce::jmax(plugin->getTotalNumOutputChannels(), 1), settings.blockSize);
    juce::MidiBuffer midi;
    for (juce::int64 position = 0; position < trace.length; position += settings.blockSize)
    {
        const int count =
            static_cast<int>(juce::jmin<juce::int64>(settings.blockSize, trace.length - position));
        // The block aliases ones' memory and is refilled every time, because processBlock
        // overwrites it in place.
        juce::AudioBuffer<float> block(ones.getArrayOfWritePointers(), ones.getNumChannels(), count);
        for (int c = 0; c < block.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill(block.getWritePointer(c), 1.0f, count);
        plugin->processBlock(block, midi);
        for (int i = 0; i < count; ++i)
            widen(trace.gain[static_cast<size_t>((position + i) *
                                                 static_cast<juce::int64>(trace.gain.size()) / trace.length)],
                  block.getSample(0, i));
    }
    release();
}

// Walks ParameterIDs::all and skips any ID the plug-in lacks. Each value is the parameter's own
// text at up to 64 characters, lower-cased for a two-step discrete parameter (for example "On"
// becomes "on").
std::vector<std::pair<juce::String, juce::String>> Renderer::values() const
{
    std::vector<std::pair<juce::String, juce::String>> result;
    for (const char* id : ParameterIDs::all)
        if (auto* parameter = findParameter(*plugin, id))
        {
            const auto text = parameter->getText(parameter->getValue(), 64);
            const bool isSwitch = parameter->isDiscrete() && parameter->getNumSteps() == 2;
            result.emplace_back(id, isSwitch ? text.toLowerCase() : text);
        }
    return result;
}

juce::Result Renderer::savePreset(const juce::File& target) const
{
    juce::MemoryBlock preset;
    // The task always returns true, so offered is false only when the instance has no VST3 client;
    // an empty preset is a separate error.
    const auto offered = withVst3Client(*plugin,
                                        [&](const juce::ExtensionsVisitor::VST3Client& client)
                                        {
                                            preset = client.getPreset();
                                            return true;
                                        });
    if (!offered)
        return juce::Result::fail("the plug-in offers no VST3 preset");
    if (preset.isEmpty())
        return juce::Result::fail("the plug-in wrote no preset");
    return writeWholeFile(target, preset.getData(), preset.getSize());
}
