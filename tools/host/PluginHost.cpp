/*
 * Hosts a VST3 plug-in offline through JUCE: loadVst3 instantiates the first plug-in type found in
 * a bundle, findParameter and normalisedValueFor turn text settings into normalised parameter
 * values, and renderFile streams an input audio file through the plug-in block by block into a
 * 32-bit WAV. Each WAV is written through a temporary file that replaces the output only after the
 * whole write succeeded. FixedPlayHead gives the plug-in one constant tempo and play state for the
 * whole render, and writeDemoSignal makes a short test chord through the same WAV path.
 */
#include "PluginHost.h"

#include "ParameterIDs.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <functional>

std::optional<double> parseNumber(const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;
    char* end = nullptr;
    const auto utf8 = trimmed.toStdString();
    const double value = std::strtod(utf8.c_str(), &end);
    // The whole trimmed text must be consumed, so "12dB" is refused, and isfinite refuses "inf"
    // and "nan".
    if (end != utf8.c_str() + utf8.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

namespace
{
std::optional<float> booleanValue(const juce::String& text, juce::String& error)
{
    // Lowercasing first makes "ON", "True" and "yes" all match.
    const auto word = text.trim().toLowerCase();
    if (word == "on" || word == "true" || word == "yes" || word == "1")
        return 1.0f;
    if (word == "off" || word == "false" || word == "no" || word == "0")
        return 0.0f;
    error = "expects on or off, not '" + text + "'";
    return std::nullopt;
}

std::optional<float> choiceValue(const juce::AudioProcessorParameter& parameter, const juce::String& text,
                                 juce::String& error)
{
    const int count = parameter.getNumSteps();
    juce::StringArray labels;
    // Labels come from the plug-in's own text at each step's normalised value; the caller ensures
    // more than two steps, so count - 1 is never zero. With three steps they are read at 0, 0.5
    // and 1.
    for (int i = 0; i < count; ++i)
        labels.add(parameter.getText(static_cast<float>(i) / static_cast<float>(count - 1), 64));

    // An exact label wins first, then a case-insensitive one, then a whole-number index.
    int index = labels.indexOf(text.trim());
    if (index < 0)
        index = labels.indexOf(text.trim(), true);
    if (index < 0)
        if (const auto number = parseNumber(text); number && *number == std::floor(*number))
            index = *number >= 0 && *number < count ? static_cast<int>(*number) : -2;

    if (index >= 0)
        return static_cast<float>(index) / static_cast<float>(count - 1);
    error = "'" + text + "' is not one of " + labels.joinIntoString(", ") + " (or an index 0 to " +
            juce::String(count - 1) + ")";
    return std::nullopt;
}

std::optional<float> continuousValue(const juce::AudioProcessorParameter& parameter, const juce::String& text,
                                     juce::String& error)
{
    const auto number = parseNumber(text);
    if (!number)
    {
        error = "'" + text + "' is not a number";
        return std::nullopt;
    }
    // The range is read from the texts at both ends, so a plug-in whose texts carry units or words
    // is not range-checked here.
    const auto lowest = parseNumber(parameter.getText(0.0f, 64));
    const auto highest = parseNumber(parameter.getText(1.0f, 64));
    if (lowest && highest && (*number < *lowest || *number > *highest))
    {
        error = text + " is out of range (" + juce::String(*lowest) + " to " + juce::String(*highest) + ")";
        return std::nullopt;
    }
    // The number is rendered back into text and the plug-in's own parser turns it into a
    // normalised value.
    return parameter.getValueForText(juce::String(*number));
}

juce::String knownParameterIds(juce::AudioPluginInstance& plugin)
{
    juce::StringArray ids;
    // Only IDs that this plug-in actually exposes are listed.
    for (const char* id : ParameterIDs::all)
        if (findParameter(plugin, id) != nullptr)
            ids.add(id);
    return ids.joinIntoString(", ");
}

// Creates a float WAV beside the target, lets write fill it, and moves it into
// place only when everything succeeded, so a failure never leaves half a file.
juce::Result writeWavThroughTemporary(const juce::File& output, double sampleRate, int channels,
                                      const std::function<juce::Result(juce::AudioFormatWriter&)>& write)
{
    juce::TemporaryFile temporary(output);
    {
        auto stream = std::make_unique<juce::FileOutputStream>(temporary.getFile());
        if (!stream->openedOk())
            return juce::Result::fail("cannot write " + temporary.getFile().getFullPathName());
        std::unique_ptr<juce::AudioFormatWriter> writer(juce::WavAudioFormat().createWriterFor(
            stream.get(), sampleRate, static_cast<unsigned int>(channels), 32, {}, 0));
        if (writer == nullptr)
            return juce::Result::fail("cannot write a WAV file with " + juce::String(channels) + " channels");
        // The writer now owns the stream; if writer creation had failed, stream would still own
        // and delete it.
        stream.release();
        // An early return leaves the temporary to be deleted by its destructor, and the output is
        // not touched.
        if (const auto result = write(*writer); result.failed())
            return result;
    }
    if (!temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail("cannot move the result into place at " + output.getFullPathName());
    return juce::Result::ok();
}

juce::File resolved(const juce::File& file)
{
    // Links are followed only for an existing file, so two paths reaching one file compare equal.
    return file.exists() ? file.getLinkedTarget() : file;
}
} // namespace

std::unique_ptr<juce::AudioPluginInstance> loadVst3(const juce::File& bundle, double sampleRate,
                                                    int blockSize, juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    if (bundle.exists())
        format.findAllTypesForFile(types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        error = "no VST3 plug-in could be loaded from " + bundle.getFullPathName();
        return nullptr;
    }
    // Only the first type found in the bundle is used; createInstanceFromDescription may fill
    // error itself.
    auto instance = format.createInstanceFromDescription(*types.getFirst(), sampleRate, blockSize, error);
    if (instance == nullptr && error.isEmpty())
        error = "the plug-in in " + bundle.getFullPathName() + " could not be instantiated";
    return instance;
}

juce::uint32 vst3ParameterId(const juce::String& parameterId)
{
    // A base-31 hash over the characters, masked to 31 bits. Example: "ab" gives 97 * 31 + 98 =
    // 3105.
    juce::uint32 hash = 0;
    for (auto c : parameterId)
        hash = hash * 31 + static_cast<juce::uint32>(c);
    return hash & 0x7fffffffu;
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin,
                                             const juce::String& parameterId)
{
    const auto byHash = juce::String(vst3ParameterId(parameterId));
    for (auto* parameter : plugin.getParameters())
    {
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
        {
            const auto id = hosted->getParameterID();
            // A parameter matches either by the decimal form of the hash or by the plain ID text.
            if (id == byHash || id == parameterId)
                return parameter;
        }
    }
    return nullptr;
}

std::optional<float> normalisedValueFor(const juce::AudioProcessorParameter& parameter,
                                        const juce::String& text, juce::String& error)
{
    // Two steps are treated as on/off, more as a choice list, and anything else, including
    // continuous parameters, as a number.
    if (parameter.isDiscrete() && parameter.getNumSteps() == 2)
        return booleanValue(text, error);
    if (parameter.isDiscrete() && parameter.getNumSteps() > 2)
        return choiceValue(parameter, text, error);
    return continuousValue(parameter, text, error);
}

FixedPlayHead::FixedPlayHead(std::optional<double> tempo, bool isPlaying) : bpm(tempo), playing(isPlaying) {}

juce::Optional<juce::AudioPlayHead::PositionInfo> FixedPlayHead::getPosition() const
{
    PositionInfo info;
    // Tempo is reported only when one was given; the play state always is.
    if (bpm)
        info.setBpm(*bpm);
    info.setIsPlaying(playing);
    return info;
}

juce::Result renderFile(const juce::File& bundle, const juce::File& input, const juce::File& output,
                        const RenderOptions& options)
{
    using juce::Result;
    if (!input.existsAsFile())
        return Result::fail("cannot read input file " + input.getFullPathName());
    // Comparing resolved paths also catches an output that reaches the input through a link.
    if (resolved(input) == resolved(output))
        return Result::fail("the output path is the input file; choose another output");
    if (!output.hasFileExtension("wav"))
        return Result::fail("the output must be a .wav file: " + output.getFullPathName());
    if (!output.getParentDirectory().isDirectory())
        return Result::fail("the output folder does not exist: " +
                            output.getParentDirectory().getFullPathName());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(input));
    if (reader == nullptr)
        return Result::fail("cannot read input file " + input.getFullPathName() + " as audio");

    const double sampleRate = options.sampleRate.value_or(reader->sampleRate);
    const int channels = static_cast<int>(reader->numChannels);
    const int blockSize = options.blockSize;

    juce::String error;
    auto plugin = loadVst3(bundle, sampleRate, blockSize, error);
    if (plugin == nullptr)
        return Result::fail(error);

    // Settings are applied before the layout is set and the plug-in prepared, and the first
    // unknown ID or bad value stops the render.
    for (const auto& id : options.settings.getAllKeys())
    {
        auto* parameter = findParameter(*plugin, id);
        if (parameter == nullptr)
            return Result::fail("unknown parameter '" + id + "'; valid IDs: " + knownParameterIds(*plugin));
        const auto value = normalisedValueFor(*parameter, options.settings[id], error);
        if (!value)
            return Result::fail("parameter " + id + ": " + error);
        parameter->setValue(*value);
    }

    // One input channel gives a mono layout; every other count gives stereo.
    const int pluginChannels = juce::jmin(channels, 2);
    const auto set = pluginChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    if (!plugin->setBusesLayout(layout))
        return Result::fail("the plug-in refuses a " + set.getDescription() + " layout");

    FixedPlayHead playHead(options.bpm, options.playing);
    // playHead lives on this stack frame, so it is detached again before the function returns.
    plugin->setPlayHead(&playHead);
    plugin->prepareToPlay(sampleRate, blockSize);

    const auto result = writeWavThroughTemporary(
        output, sampleRate, channels,
        [&](juce::AudioFormatWriter& writer)
        {
            // At least two channels, so that a mono file still gives a stereo plug-in room for
            // both of its channels.
            juce::AudioBuffer<float> block(juce::jmax(channels, 2), blockSize);
            juce::MidiBuffer midi;
            for (juce::int64 position = 0; position < reader->lengthInSamples; position += blockSize)
            {
                // The last block takes the remainder: 1000 samples at a block size of 512 give
                // 512, then 488.
                const int count =
                    static_cast<int>(juce::jmin<juce::int64>(blockSize, reader->lengthInSamples - position));
                block.setSize(block.getNumChannels(), count, false, false, true);
                // Cleared before reading, so any channel the reader does not fill stays silent
                // instead of holding the previous block.
                block.clear();
                reader->read(&block, 0, count, position, true, true);

                // The plug-in sees its own channels; any further ones pass untouched.
                juce::AudioBuffer<float> pluginView(block.getArrayOfWritePointers(),
                                                    plugin->getTotalNumOutputChannels(), count);
                plugin->processBlock(pluginView, midi);
                // Whatever MIDI the plug-in produced is dropped, so none is fed back into the next
                // block.
                midi.clear();

                // The writer takes only as many channels as the input file had, so a mono input
                // keeps channel 0 of the processed block.
                if (!writer.writeFromAudioSampleBuffer(block, 0, count))
                    return Result::fail("writing " + output.getFullPathName() + " failed");
            }
            return Result::ok();
        });

    // Runs whether the write succeeded or not, before the play head goes out of scope.
    plugin->releaseResources();
    plugin->setPlayHead(nullptr);
    return result;
}

juce::Result writeWav(const juce::File& output, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    return writeWavThroughTemporary(
        output, sampleRate, audio.getNumChannels(),
        [&](juce::AudioFormatWriter& writer)
        {
            return writer.writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples())
                       ? juce::Result::ok()
                       : juce::Result::fail("writing " + output.getFullPathName() + " failed");
        });
}

juce::Result writeDemoSignal(const juce::File& output, double sampleRate, double seconds)
{
    // The sample count is truncated: 1.5 seconds at 44100 Hz gives 66150 samples.
    const auto length = static_cast<int>(sampleRate * seconds);
    juce::AudioBuffer<float> signal(2, length);
    // A major chord, A3, C#4, E4 and A4, in equal temperament.
    const double chord[]{220.0, 277.18, 329.63, 440.0};
    const double fade = 0.01 * sampleRate;
    for (int i = 0; i < length; ++i)
    {
        double sample = 0.0;
        for (double hz : chord)
            sample += std::sin(2.0 * juce::MathConstants<double>::pi * hz * i / sampleRate);
        // A linear fade of 10 ms at each end: at 48 kHz the fade is 480 samples, so sample 240 is
        // at half level. Scaled by 0.2, the four summed sines peak at no more than 0.8.
        const double envelope = juce::jmin(1.0, i / fade, (length - 1 - i) / fade);
        signal.setSample(0, i, static_cast<float>(0.2 * sample * envelope));
        // Both channels get the same sample, so the signal is centred.
        signal.setSample(1, i, static_cast<float>(0.2 * sample * envelope));
    }

    return writeWav(output, signal, sampleRate);
}
