/*
 * Builds RenderSettings from the command line in a fixed order. The --preset file is read first
 * and kept as bytes once it parses as a VST3 preset. Settings-file lines come next, then each
 * --set, all appended to values in that order. Malformed settings throw UsageError, and a preset
 * that cannot be read or parsed throws Refusal.
 */
#include "Settings.h"

#include "OutputFile.h"
#include "PresetFile.h"

#include <cstring>

namespace
{
std::pair<juce::String, juce::String> settingOrThrow(const juce::String& text, const juce::String& where)
{
    const auto pair = setting(text);
    if (!pair)
        throw UsageError{where + " expects ID=VALUE, not '" + text + "'"};
    return *pair;
}

// A settings file: one ID = VALUE a line, as --set takes them; # starts a
// comment. A byte-order mark, as some editors write one, is no setting.
void readSettingsFile(const std::string& path, RenderSettings& settings)
{
    // A settings file over 65536 bytes is refused.
    constexpr std::int64_t kMostSettingsBytes = 1 << 16;
    juce::String error;
    const auto bytes = readSmallFile(path, kMostSettingsBytes, "settings file", error);
    if (!bytes)
        throw UsageError{error};
    auto* text = static_cast<const char*>(bytes->getData());
    auto size = static_cast<int>(bytes->getSize());
    // The mark is skipped before the UTF-8 check, so a file with it still passes.
    if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0)
    {
        text += 3;
        size -= 3;
    }
    if (!juce::CharPointer_UTF8::isValidString(text, size))
        throw UsageError{shownPath(path) + " is not UTF-8 text"};
    juce::StringArray lines;
    lines.addLines(juce::String::fromUTF8(text, size));
    for (int i = 0; i < lines.size(); ++i)
    {
        // "gain = 3 # loud" becomes "gain = 3"; comment-only and blank lines are skipped but still
        // count toward the line number shown, which starts at 1.
        const auto line = lines[i].upToFirstOccurrenceOf("#", false, false).trim();
        if (line.isNotEmpty())
            settings.values.push_back(
                settingOrThrow(line, shownPath(lastNameOf(path)) + ", line " + juce::String(i + 1) + ","));
    }
}
} // namespace

void readPreset(RenderSettings& settings)
{
    juce::String error;
    auto bytes = readSmallFile(settings.preset, kMostPresetBytes, "preset", error);
    if (!bytes)
        throw Refusal{error};
    if (!parseVst3Preset(bytes->getData(), bytes->getSize(), error))
        throw Refusal{shownPath(settings.preset) + " " + error};
    // The bytes are kept only once they parse.
    settings.presetBytes = std::move(*bytes);
}

RenderSettings settingsFrom(const Arguments& arguments)
{
    RenderSettings settings;
    if (const auto preset = arguments.value("--preset"))
    {
        // An empty name, as from an unset variable, is refused rather than read.
        if (preset->empty())
            throw UsageError{"--preset is given an empty name"};
        settings.preset = *preset;
        readPreset(settings);
    }
    if (const auto file = arguments.value("--settings"))
        readSettingsFile(*file, settings);
    for (const auto& text : arguments.values("--set"))
        settings.values.push_back(settingOrThrow(textOf(text), "--set"));
    return settings;
}
