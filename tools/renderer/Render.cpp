#include "Render.h"

#include "FactoryScan.h"
#include "Interruption.h"
#include "OutputFile.h"
#include "ParameterTable.h"
#include "PluginHost.h"
#include "PresetFile.h"

#include <exception>
#include <stdexcept>

namespace
{
// Runs a task on the VST3 side of the framework's hosting, where presets are
// read and written. The framework's client object lives only for the visit.
template <typename Task> bool withVst3Client(juce::AudioPluginInstance& plugin, Task task)
{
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
// message thread, which keeps dispatching while the workers render. What the
// task throws there is thrown here, in the render that asked for it, not out
// of the message thread's loop; a call the framework could not post (it
// answers that with a null result, the task never run) fails the render too,
// which would otherwise go on with engines never prepared.
template <typename Task> void onMessageThread(Task task)
{
    struct Call
    {
        Task& task;
        std::exception_ptr thrown;
    } call{task, nullptr};
    const auto* answered = juce::MessageManager::getInstance()->callFunctionOnMessageThread(
        [](void* context) -> void*
        {
            auto& called = *static_cast<Call*>(context);
            try
            {
                called.task();
            }
            catch (...)
            {
                called.thrown = std::current_exception();
            }
            return context;
        },
        &call);
    if (answered != &call)
        throw std::runtime_error("the message thread took no call");
    if (call.thrown)
        std::rethrow_exception(call.thrown);
}

// The instances hear the render's play head only while it lasts, however it ends.
class PlayHeadFor
{
public:
    PlayHeadFor(std::vector<std::unique_ptr<juce::AudioPluginInstance>>& instances, juce::AudioPlayHead& head)
        : lanes(instances)
    {
        for (auto& plugin : lanes)
            plugin->setPlayHead(&head);
    }
    ~PlayHeadFor()
    {
        for (auto& plugin : lanes)
            plugin->setPlayHead(nullptr);
    }
    PlayHeadFor(const PlayHeadFor&) = delete;
    PlayHeadFor& operator=(const PlayHeadFor&) = delete;

private:
    std::vector<std::unique_ptr<juce::AudioPluginInstance>>& lanes;
};

// A preset of this plug-in names its component class.
bool belongsTo(const Vst3Preset& preset, const juce::File& bundle)
{
    const auto scan = scanVst3Bundle(bundle.getFullPathName().toStdString());
    for (const auto& c : scan.classes)
        if (c.category == "Audio Module Class")
            return preset.classId.equalsIgnoreCase(
                juce::String::toHexString(c.cid.data(), static_cast<int>(c.cid.size()), 0));
    return false;
}

// Applies a checked preset as a host does, then makes sure the plug-in took
// every value: a preset that only half arrived is an error, not a setting.
juce::Result applyPreset(juce::AudioPluginInstance& plugin, const std::string& path, const Vst3Preset& preset,
                         const juce::MemoryBlock& whole)
{
    using juce::Result;
    const auto shown = shownPath(path);
    juce::String error;
    std::vector<std::pair<juce::AudioProcessorParameter*, float>> expected;
    for (const auto& [id, text] : preset.values)
    {
        auto* parameter = findParameter(plugin, id);
        if (parameter == nullptr)
            return Result::fail("the plug-in has no parameter " + id + ", which " + shown + " sets");
        const auto value = normalisedValueForRaw(id, *parameter, text, error);
        if (!value)
            return Result::fail(shown + " holds an unreadable " + id + ": " + error);
        expected.emplace_back(parameter, *value);
    }

    const auto loaded = withVst3Client(plugin, [&](const juce::ExtensionsVisitor::VST3Client& client)
                                       { return client.setPreset(whole); });
    if (!loaded)
        return Result::fail(shown + " is not a preset of this plug-in");
    // The framework's hosting reads its parameter values afresh only on a
    // restore of its own state; a round trip brings them in line with the preset.
    juce::MemoryBlock state;
    plugin.getStateInformation(state);
    plugin.setStateInformation(state.getData(), static_cast<int>(state.getSize()));

    // Within half a step of the finest parameter, 0.01 in 19.9.
    constexpr float kTolerance = 3.0e-4f;
    for (const auto& [parameter, value] : expected)
        if (std::abs(parameter->getValue() - value) > kTolerance)
            return Result::fail("the plug-in did not take " + shown + "'s value for " +
                                parameter->getName(64));
    return Result::ok();
}

// A render applies the settings: bypass, the wrapper's own switch, is not a sound.
constexpr const char* kBypassId = "bypass";

// The settings, in order, on one instance; notes and whether the preset was
// saved bypassed come from the first.
juce::Result applySettings(juce::AudioPluginInstance& plugin, const juce::File& bundle,
                           const RenderSettings& settings, juce::StringArray* notes, bool& bypassed)
{
    using juce::Result;
    juce::String error;
    if (!settings.preset.empty())
    {
        const auto& whole = settings.presetBytes;
        const auto preset = parseVst3Preset(whole.getData(), whole.getSize(), error);
        if (!preset)
            return Result::fail(shownPath(settings.preset) + " " + error);
        if (!belongsTo(*preset, bundle))
            return Result::fail(shownPath(settings.preset) + " is not a preset of this plug-in");
        if (const auto applied = applyPreset(plugin, settings.preset, *preset, whole); applied.failed())
            return applied;
    }
    auto* bypass = plugin.getBypassParameter();
    bypassed = bypass != nullptr && bypass->getValue() >= 0.5f;
    if (bypassed)
        bypass->setValueNotifyingHost(0.0f);
    if (bypassed && notes != nullptr)
        notes->add(shownPath(settings.preset) +
                   " was saved from a bypassed instance; the render applies its settings");

    for (const auto& [id, text] : settings.values)
    {
        if (id == kBypassId)
        {
            const auto word = text.trim().toLowerCase();
            const auto number = parseNumber(word);
            if (word == "off" || word == "false" || word == "no" || (number && *number == 0.0))
                continue;
            return Result::fail("--set bypass=" + text +
                                (word.isEmpty() ? juce::String(" gives bypass no value")
                                                : juce::String(" would render the input unchanged")) +
                                "; a render always applies the settings, so bypass takes only off");
        }
        auto* parameter = findParameter(plugin, id);
        if (parameter == nullptr)
            return Result::fail("unknown parameter '" + id + "'; valid IDs: " + knownParameterIds(plugin));
        juce::String snapped;
        const auto value = normalisedValueFor(id, *parameter, text, error, &snapped);
        if (!value)
            return Result::fail("parameter " + id + ": " + error);
        if (snapped.isNotEmpty() && notes != nullptr)
            notes->add(snapped);
        parameter->setValueNotifyingHost(*value);
    }
    return Result::ok();
}

void widen(RenderTrace::Range& range, float value)
{
    range.low = std::min(range.low, value);
    range.high = std::max(range.high, value);
}
} // namespace

std::unique_ptr<Renderer> Renderer::create(const std::string& bundlePath, const RenderSettings& settings,
                                           int mostChannels, juce::String& error, juce::StringArray& notes)
{
    const auto found = bundleAt(bundlePath, error);
    if (!found)
        return nullptr;
    const auto& bundle = *found;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> lanes;
    bool bypassed = false;
    for (int lane = 0; lane < std::max(1, (mostChannels + 1) / 2); ++lane)
    {
        auto plugin = loadVst3(bundle, 48000.0, settings.blockSize, error);
        if (plugin == nullptr)
            return nullptr;
        if (const auto applied =
                applySettings(*plugin, bundle, settings, lane == 0 ? &notes : nullptr, bypassed);
            applied.failed())
        {
            error = applied.getErrorMessage();
            return nullptr;
        }
        lanes.push_back(std::move(plugin));
    }
    return std::unique_ptr<Renderer>(new Renderer(std::move(lanes), settings, bypassed));
}

Renderer::Renderer(std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances,
                   const RenderSettings& renderSettings, bool bypassed)
    : lanes(std::move(instances)), settings(renderSettings), bypassedPreset(bypassed)
{
}

Renderer::~Renderer()
{
    for (auto& plugin : lanes)
        plugin->setPlayHead(nullptr);
}

// Lane k takes channels 2k and 2k + 1, or channel 2k alone where it is the last.
void Renderer::prepare(double sampleRate, int channels)
{
    onMessageThread(
        [&]
        {
            for (int lane = 0; lane < (channels + 1) / 2; ++lane)
            {
                auto& plugin = *lanes[static_cast<size_t>(lane)];
                plugin.releaseResources();
                const auto set = channels - 2 * lane == 1 ? juce::AudioChannelSet::mono()
                                                          : juce::AudioChannelSet::stereo();
                juce::AudioProcessor::BusesLayout layout;
                layout.inputBuses.add(set);
                layout.outputBuses.add(set);
                plugin.setBusesLayout(layout);
                plugin.prepareToPlay(sampleRate, settings.blockSize);
            }
        });
}

void Renderer::release()
{
    onMessageThread(
        [&]
        {
            for (auto& plugin : lanes)
                plugin->releaseResources();
        });
}

juce::Result Renderer::render(const InputFile& input, const OutputTarget& output, juce::StringArray& notes,
                              RenderTrace* trace)
{
    using juce::Result;
    juce::String error;
    auto reader = AudioReader::open(input, error);
    if (reader == nullptr)
        return Result::fail(error);

    const double sampleRate = settings.sampleRate.value_or(reader->sampleRate());
    if (sampleRate < kLowestRate || sampleRate > kHighestRate)
        return Result::fail(input.shown() + " is at " + juce::String(sampleRate) +
                            " Hz; the renderer runs at " + juce::String(kLowestRate) + " to " +
                            juce::String(kHighestRate) + " Hz (see --rate)");
    const int channels = reader->channels();
    if ((channels + 1) / 2 > static_cast<int>(lanes.size()))
        return Result::fail(input.shown() + " has more channels than this run prepared for");
    const auto length = reader->length();
    const auto format = settings.bits.value_or(reader->sampleFormat());
    auto writer = AudioWriter::create(output, {sampleRate, channels, format, settings.dither}, length,
                                      &reader->metadata(), error);
    if (writer == nullptr)
        return Result::fail(error);
    if (const auto note = reader->precisionNote(); note.isNotEmpty())
        notes.add(input.shown() + " " + note + "; " + output.shown() + " holds " + format.describe() +
                  " samples");
    if (const auto& others = reader->metadata().otherChunks; !others.empty())
    {
        juce::StringArray names;
        for (const auto& name : others)
            names.addIfNotAlreadyThere(shownPath(name));
        notes.add(input.shown() +
                  " holds chunks the renderer does not carry over: " + names.joinIntoString(", "));
    }
    if (settings.dither && format.floating)
        notes.add("--dither does nothing to " + output.shown() + ", whose " + format.describe() +
                  " samples need no rounding");
    if (!writer->unkept().isEmpty())
        notes.add(output.shown() + " has no place for the input's " + writer->unkept().joinIntoString(", ") +
                  ", so they are left out");
    if (trace != nullptr)
    {
        trace->sampleRate = sampleRate;
        trace->length = length;
    }

    FixedPlayHead playHead(settings.bpm, true);
    const PlayHeadFor heard(lanes, playHead);
    prepare(sampleRate, channels);

    const int blockSize = settings.blockSize;
    juce::AudioBuffer<float> block(juce::jmax(channels, 2), blockSize), dry;
    juce::MidiBuffer midi;
    auto result = Result::ok();
    for (std::int64_t position = 0; position < length && result.wasOk(); position += blockSize)
    {
        if (interruption() != 0)
        {
            result = Result::fail("interrupted");
            break;
        }
        const int count = static_cast<int>(std::min<std::int64_t>(blockSize, length - position));
        block.setSize(block.getNumChannels(), count, false, false, true);
        block.clear();
        if (result = reader->read(block, count); result.failed())
            break;
        if (trace != nullptr)
            dry.makeCopyOf(block, true);

        for (int lane = 0; lane < (channels + 1) / 2; ++lane)
        {
            auto& plugin = *lanes[static_cast<size_t>(lane)];
            juce::AudioBuffer<float> pair(block.getArrayOfWritePointers() + 2 * lane,
                                          plugin.getTotalNumOutputChannels(), count);
            plugin.processBlock(pair, midi);
            midi.clear();
        }

        if (trace != nullptr)
            for (int i = 0; i < count; ++i)
            {
                const auto column = static_cast<size_t>(
                    (position + i) * static_cast<std::int64_t>(trace->input.size()) / length);
                widen(trace->input[column], dry.getSample(0, i));
                widen(trace->output[column], block.getSample(0, i));
            }
        if (!writer->write(block, count))
            result = writer->finish();
    }
    // Everything that may still fail comes before the output is put in place:
    // once it is, the render has succeeded, and nothing says otherwise.
    release();
    if (result.wasOk() && trace != nullptr)
        traceGain(*trace, channels);
    if (result.wasOk() && writer->clipped() > 0)
        notes.add(juce::String(writer->clipped()) + " samples of " + output.shown() +
                  " were beyond full scale and are held at it");
    if (result.wasOk())
        result = writer->finish();
    return result;
}

std::size_t Renderer::roomToRender(const RenderSettings& renderSettings, int channels)
{
    // A stereo render in blocks of 512 takes under 1 MiB at its height (the
    // reading window, the part file's buffer, libsndfile's state, the
    // framework's messages); each channel adds an encoder's buffers, and each
    // sample of a block its copies (read, processed, converted, the framework's own).
    constexpr std::size_t kFixed = 2u << 20, kPerChannel = 256u << 10, kPerBlockSample = 64;
    const auto laneChannels = static_cast<std::size_t>(std::max(2, channels + channels % 2));
    return kFixed + laneChannels *
                        (kPerChannel + kPerBlockSample * static_cast<std::size_t>(renderSettings.blockSize));
}

// The gain itself: the same settings on a signal of ones, from a fresh start.
void Renderer::traceGain(RenderTrace& trace, int channels)
{
    prepare(trace.sampleRate, channels);
    auto& plugin = *lanes.front();
    juce::AudioBuffer<float> ones(juce::jmax(plugin.getTotalNumOutputChannels(), 1), settings.blockSize);
    juce::MidiBuffer midi;
    for (juce::int64 position = 0; position < trace.length; position += settings.blockSize)
    {
        const int count =
            static_cast<int>(juce::jmin<juce::int64>(settings.blockSize, trace.length - position));
        juce::AudioBuffer<float> block(ones.getArrayOfWritePointers(), ones.getNumChannels(), count);
        for (int c = 0; c < block.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill(block.getWritePointer(c), 1.0f, count);
        plugin.processBlock(block, midi);
        for (int i = 0; i < count; ++i)
            widen(trace.gain[static_cast<size_t>((position + i) *
                                                 static_cast<juce::int64>(trace.gain.size()) / trace.length)],
                  block.getSample(0, i));
    }
    release();
}

std::vector<std::pair<juce::String, juce::String>> Renderer::values() const
{
    std::vector<std::pair<juce::String, juce::String>> result;
    for (const char* id : ParameterIDs::all)
        if (auto* parameter = findParameter(*lanes.front(), id))
        {
            const auto text = parameter->getText(parameter->getValue(), 64);
            const bool isSwitch = parameter->isDiscrete() && parameter->getNumSteps() == 2;
            result.emplace_back(id, isSwitch ? text.toLowerCase() : text);
        }
    return result;
}

juce::Result Renderer::savePreset(const OutputTarget& target) const
{
    juce::MemoryBlock preset;
    const auto offered = withVst3Client(*lanes.front(),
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
