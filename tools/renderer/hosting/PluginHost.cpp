/*
 * Turns parameter values written as text into the normalised values a hosted VST3 plug-in takes,
 * and loads that plug-in. normalisedValueFor picks a parser by the parameter's kind: on/off words
 * for two-step parameters, labels or indexes for longer lists, and numbers with optional units, a
 * range check and step snapping for the rest. normalisedValueForRaw takes bare numbers and indexes
 * instead. Each parser leaves the reason for a refusal in the error string it is given.
 * findParameter matches a parameter by its plain ID or a hash of it, and a fixed play head and a
 * test chord supply a render's tempo and input.
 */
#include "PluginHost.h"

#include "ParameterTable.h"
#include "Paths.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <sys/resource.h>

// Refuses anything that is not wholly a decimal number. "1e" and "--1" pass the character check,
// but strtod stops before the end of each, so both give nullopt; "+.5" gives 0.5.
std::optional<double> parseNumber(const juce::String& text)
{
    const auto trimmed = text.trim();
    // Decimal only: strtod would also read hexadecimal and "0x1p4".
    if (trimmed.isEmpty() || !trimmed.containsOnly("0123456789+-.eE"))
        return std::nullopt;
    char* end = nullptr;
    const auto utf8 = trimmed.toStdString();
    const double value = std::strtod(utf8.c_str(), &end);
    if (end != utf8.c_str() + utf8.size())
        return std::nullopt;
    return value;
}

namespace
{
std::optional<float> booleanValue(const juce::String& text, juce::String& error)
{
    const auto word = text.trim().toLowerCase();
    if (word == "on" || word == "true" || word == "yes" || word == "1")
        return 1.0f;
    if (word == "off" || word == "false" || word == "no" || word == "0")
        return 0.0f;
    error = "expects on or off, not '" + text + "'";
    return std::nullopt;
}

// Labels are read at evenly spaced normalised values i/(count-1), so three steps give 0, 0.5 and
// 1. Text matches a label exactly, then ignoring case, then as a whole-number index. An index
// outside 0 to count-1 is set to -2 so that it falls through to the error.
std::optional<float> choiceValue(const juce::AudioProcessorParameter& parameter, const juce::String& text,
                                 juce::String& error)
{
    const int count = parameter.getNumSteps();
    juce::StringArray labels;
    for (int i = 0; i < count; ++i)
        labels.add(parameter.getText(static_cast<float>(i) / static_cast<float>(count - 1), 64));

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

// The units and names a value may be written in, per parameter.
struct Unit
{
    const char* parameter;
    const char* suffix;
    double scale;
};
// scale turns a number in the suffix's unit into the parameter's own: "50%" for depth gives 0.5,
// and "90deg" for phase gives 0.25.
constexpr Unit kUnits[]{
    {ParameterIDs::rateHz, "hz", 1.0},         {ParameterIDs::depth, "%", 0.01},
    {ParameterIDs::symmetry, "%", 0.01},       {ParameterIDs::swing, "%", 0.01},
    {ParameterIDs::phase, "deg", 1.0 / 360.0}, {ParameterIDs::phase, "\xc2\xb0", 1.0 / 360.0}};
constexpr std::pair<const char*, double> kShapeNames[]{{"square", 0.0}, {"triangle", 1.0}, {"sine", 2.0}};

// Text is lower-cased first, so "HZ" counts as "hz". Shape names are tried only for the shape
// parameter, and each suffix only for the parameters listed with it; anything else is read as a
// plain number.
std::optional<double> numberInUnits(const juce::String& parameterId, const juce::String& text)
{
    const auto lower = text.trim().toLowerCase();
    if (parameterId == ParameterIDs::shape)
        for (const auto& [name, value] : kShapeNames)
            if (lower == name)
                return value;
    for (const auto& unit : kUnits)
        if (parameterId == unit.parameter && lower.endsWith(unit.suffix))
            if (const auto number = parseNumber(
                    lower.dropLastCharacters(static_cast<int>(juce::CharPointer_UTF8(unit.suffix).length()))))
                return *number * unit.scale;
    return parseNumber(text);
}

std::optional<float> continuousValue(const juce::String& parameterId,
                                     const juce::AudioProcessorParameter& parameter, const juce::String& text,
                                     juce::String& error, juce::String* snapped)
{
    const auto number = numberInUnits(parameterId, text);
    if (!number)
    {
        juce::StringArray names;
        if (parameterId == ParameterIDs::shape)
            for (const auto& [name, value] : kShapeNames)
                names.add(name);
        error = "'" + text + "' is not a number" +
                (names.isEmpty() ? juce::String() : " or one of " + names.joinIntoString(", "));
        return std::nullopt;
    }
    // The range comes from the plug-in's own text for its two ends, and is checked only when both
    // ends read as plain numbers; end text that carries a unit skips the check.
    const auto lowest = parseNumber(parameter.getText(0.0f, 64));
    const auto highest = parseNumber(parameter.getText(1.0f, 64));
    if (lowest && highest && (*number < *lowest || *number > *highest))
    {
        error = text + " is out of range (" + juce::String(*lowest) + " to " + juce::String(*highest) + ")";
        return std::nullopt;
    }
    // The number goes back to the plug-in as text with six decimals, so the plug-in's own text
    // parsing decides the normalised value.
    const auto value = parameter.getValueForText(juce::String(*number, 6));
    // The plug-in holds each number on its row's steps: say where a value between two lands.
    if (const auto row = parameterIndex(parameterId.toStdString());
        row < kParameters.size() && snapped != nullptr)
    {
        const auto& p = kParameters[row];
        // Rounds to the nearest step counted from the row's start. With start 0, step 0.5 and 1.3,
        // (1.3 - 0) / 0.5 = 2.6 rounds to 3, giving 1.5. That is off by more than a thousandth of
        // a step, so snapped reports it.
        const double onStep = p.start + std::round((*number - p.start) / p.step) * p.step;
        if (std::abs(onStep - *number) > 1.0e-3 * p.step)
            *snapped = parameterId + "=" + text.trim() + " is set as " + parameter.getText(value, 64) +
                       ", the nearest of its steps of " + juce::String(p.step);
    }
    return value;
}
} // namespace

// realpath gives an absolute path with links resolved, and on failure errno names the reason. An
// empty path is never passed to realpath and gets its own message.
std::optional<juce::File> bundleAt(const std::string& path, juce::String& error)
{
    char resolved[PATH_MAX];
    if (path.empty() || ::realpath(path.c_str(), resolved) == nullptr)
    {
        error = "no VST3 plug-in could be loaded from " + shownPath(path) + ": " +
                (path.empty() ? juce::String("an empty name was given") : juce::String(std::strerror(errno)));
        return std::nullopt;
    }
    return juce::File(juce::String::fromUTF8(resolved));
}

// Returns a reason only when the open descriptors plus wanted would pass the soft limit: with a
// limit of 256, 250 open and 8 wanted, 258 > 256. An unlimited or unreadable limit gives empty, as
// does a listing that fails for any reason other than too many open files.
juce::String whyTooFewFiles(const juce::String& what, int wanted)
{
    struct rlimit limit
    {
    };
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return {};
    // Listing the open files takes one more: where even that fails, all are taken.
    rlim_t open = limit.rlim_cur;
    if (auto* listing = ::opendir("/proc/self/fd"))
    {
        open = 0;
        // Entries beginning with a dot are the directory's own links. Every other entry is one
        // open descriptor, the listing's own among them.
        while (const auto* entry = ::readdir(listing))
            open += entry->d_name[0] != '.';
        ::closedir(listing);
    }
    else if (errno != EMFILE)
        return {};
    if (open + static_cast<rlim_t>(wanted) <= limit.rlim_cur)
        return {};
    return "cannot " + what + " with so few files left to open: the process may hold " +
           juce::String(static_cast<juce::int64>(limit.rlim_cur)) + " at once (see ulimit -n)";
}

std::unique_ptr<juce::AudioPluginInstance> loadVst3(const juce::File& bundle, double sampleRate,
                                                    int blockSize, juce::String& error)
{
    // The files a plug-in's framework opens as it loads (its module, the sockets of its message
    // thread), with room to spare: where it cannot open them it does not say so, and may wait for
    // ever on a message loop that never began.
    constexpr int kFilesAPlugInOpens = 8;
    // The descriptor check runs before anything is loaded, so a shortage is reported instead of a
    // silent hang.
    if (error = whyTooFewFiles("load a plug-in from " + bundle.getFullPathName(), kFilesAPlugInOpens);
        error.isNotEmpty())
        return nullptr;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    if (bundle.exists())
        format.findAllTypesForFile(types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        error = "no VST3 plug-in could be loaded from " + bundle.getFullPathName();
        return nullptr;
    }
    // Only the first plug-in type found in the bundle is instantiated. If creation fails without a
    // message, one is supplied, so a null result always comes with an error.
    auto instance = format.createInstanceFromDescription(*types.getFirst(), sampleRate, blockSize, error);
    if (instance == nullptr && error.isEmpty())
        error = "the plug-in in " + bundle.getFullPathName() + " could not be instantiated";
    return instance;
}

// A 31-bit hash of the ID in which each character's code is added to 31 times the sum so far: "ab"
// gives 97 * 31 + 98 = 3105.
juce::uint32 vst3ParameterId(const juce::String& parameterId)
{
    juce::uint32 hash = 0;
    for (auto c : parameterId)
        hash = hash * 31 + static_cast<juce::uint32>(c);
    return hash & 0x7fffffffu;
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin,
                                             const juce::String& parameterId)
{
    // A hosted parameter is found when its ID is either the decimal form of that hash or the ID as
    // written. Parameters that are not HostedAudioProcessorParameter are never matched.
    const auto byHash = juce::String(vst3ParameterId(parameterId));
    for (auto* parameter : plugin.getParameters())
    {
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
        {
            const auto id = hosted->getParameterID();
            if (id == byHash || id == parameterId)
                return parameter;
        }
    }
    return nullptr;
}

juce::String knownParameterIds(juce::AudioPluginInstance& plugin)
{
    juce::StringArray ids;
    for (const char* id : ParameterIDs::all)
        if (findParameter(plugin, id) != nullptr)
            ids.add(id);
    return ids.joinIntoString(", ");
}

std::optional<float> normalisedValueFor(const juce::String& parameterId,
                                        const juce::AudioProcessorParameter& parameter,
                                        const juce::String& text, juce::String& error, juce::String* snapped)
{
    // Two-step discrete parameters take on/off words, and longer ones take labels or indexes.
    // Discrete parameters with fewer steps, and every continuous one, are read as numbers.
    if (parameter.isDiscrete() && parameter.getNumSteps() == 2)
        return booleanValue(text, error);
    if (parameter.isDiscrete() && parameter.getNumSteps() > 2)
        return choiceValue(parameter, text, error);
    return continuousValue(parameterId, parameter, text, error, snapped);
}

// Accepts only a bare number. A continuous parameter reads it without any snapping report. A
// discrete one takes it only as a whole index below its step count, then rewrites it as an integer
// string for normalisedValueFor; for a two-step parameter, "0" or "1" means off or on.
std::optional<float> normalisedValueForRaw(const juce::String& parameterId,
                                           const juce::AudioProcessorParameter& parameter,
                                           const juce::String& text, juce::String& error)
{
    const auto number = parseNumber(text);
    if (!number)
    {
        error = "'" + text + "' is not a number";
        return std::nullopt;
    }
    if (!parameter.isDiscrete())
        return continuousValue(parameterId, parameter, text, error, nullptr);
    if (*number != std::floor(*number) || *number < 0 || *number >= parameter.getNumSteps())
    {
        error = "'" + text + "' is not an index from 0 to " + juce::String(parameter.getNumSteps() - 1);
        return std::nullopt;
    }
    return normalisedValueFor(parameterId, parameter, juce::String(static_cast<int>(*number)), error);
}

FixedPlayHead::FixedPlayHead(std::optional<double> tempo, bool isPlaying) : bpm(tempo), playing(isPlaying) {}

// Reports a fixed state: the tempo only when one was given, playing as set, and the position
// always at sample zero.
juce::Optional<juce::AudioPlayHead::PositionInfo> FixedPlayHead::getPosition() const
{
    PositionInfo info;
    if (bpm)
        info.setBpm(*bpm);
    info.setIsPlaying(playing);
    info.setTimeInSamples(0);
    return info;
}

// Four sine tones are summed and scaled by 0.2, so the peak stays at most 0.8, with a 10 ms fade
// at each end of the whole length. Frames are counted from start, so consecutive blocks join
// without a jump. At 48 kHz the fade is 480 frames, and frame 240 plays at half level.
void demoSignal(juce::AudioBuffer<float>& block, std::int64_t start, std::int64_t length, double sampleRate)
{
    const double chord[]{220.0, 277.18, 329.63, 440.0};
    const double fade = 0.01 * sampleRate;
    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        const auto frame = static_cast<double>(start + i);
        double sample = 0.0;
        for (double hz : chord)
            sample += std::sin(2.0 * juce::MathConstants<double>::pi * hz * frame / sampleRate);
        const double envelope =
            juce::jmin(1.0, frame / fade, (static_cast<double>(length) - 1.0 - frame) / fade);
        for (int c = 0; c < block.getNumChannels(); ++c)
            block.setSample(c, i, static_cast<float>(0.2 * sample * envelope));
    }
}
