// save-preset and preset: the plug-in's settings to a .vstpreset and back to text.

#include "Commands.h"
#include "Interruption.h"
#include "Settings.h"
#include "Writes.h"

#include <iostream>

namespace
{
// Where hosts and the package put the bundle, for reading presets without naming it.
std::string installedBundle()
{
    // An unset or empty HOME skips the per-user folder.
    const auto home = juce::SystemStats::getEnvironmentVariable("HOME", {}).toStdString();
    // The per-user ~/.vst3 is tried first, then /usr/local/lib/vst3, then /usr/lib/vst3. The first
    // that holds a Lumivex.vst3 directory wins, and none gives an empty string.
    for (const auto& folder : {home.empty() ? std::string() : home + "/.vst3",
                               std::string("/usr/local/lib/vst3"), std::string("/usr/lib/vst3")})
        if (!folder.empty())
            if (const auto bundle = folder + "/Lumivex.vst3"; juce::File(bundle).isDirectory())
                return bundle;
    return {};
}
} // namespace

int savePresetCommand(const std::vector<std::string>& words)
{
    const Arguments arguments("save-preset", words, {"--set", "--settings", "--preset"});
    const auto& files = arguments.files();
    if (files.size() != 2)
        return usage("save-preset needs BUNDLE and OUT.vstpreset");
    const auto settings = settingsFrom(arguments);
    juce::String error;
    // An output path that cannot be a target is a Refusal, not a usage error.
    const auto target = outputTarget(files[1], error);
    if (!target)
        throw Refusal{error};
    if (const auto why = target->whyOnlyAnExtension("the preset"); why.isNotEmpty())
        return usage(why);
    if (target->extension() != "vstpreset")
        return usage("the preset must be a .vstpreset file: " + target->shown());
    // whyNotWrite is given the target and the files read as settings, the preset and the
    // --settings file. Either is an empty string when not given.
    if (const auto why = whyNotWrite({{*target, "the preset"}},
                                     {settings.preset, arguments.value("--settings").value_or("")});
        why.isNotEmpty())
        return fail(why);
    juce::StringArray notes;
    // The preset is saved from a two-channel instance.
    const auto renderer = Renderer::create(files[0], settings, 2, error, notes);
    if (renderer == nullptr)
        return fail(error);
    for (const auto& line : notes)
        note(line);
    // Nothing is written before every check has passed and the plug-in has loaded.
    beginWriting();
    if (const auto saved = renderer->savePreset(*target); saved.failed())
        return fail(saved.getErrorMessage());
    std::cout << "saved " << target->shown() << "\n";
    return 0;
}

int presetCommand(const std::vector<std::string>& words)
{
    const Arguments arguments("preset", words, {"--bundle"});
    const auto& files = arguments.files();
    if (files.size() != 1)
        return usage("preset needs one FILE");
    RenderSettings settings;
    // The file is read as a preset directly, without --preset; readPreset throws a Refusal for one
    // that cannot be read or parsed.
    settings.preset = files[0];
    readPreset(settings);
    // installedBundle() runs even when --bundle is given, since value_or takes its argument
    // evaluated.
    const auto bundle = arguments.value("--bundle").value_or(installedBundle());
    if (bundle.empty())
        return usage("no installed Lumivex.vst3 found; name one with --bundle");
    juce::String error;
    juce::StringArray notes;
    const auto renderer = Renderer::create(bundle, settings, 2, error, notes);
    if (renderer == nullptr)
        return fail(error);
    // Each value is printed as ID = VALUE, the form a settings file and --set take.
    for (const auto& [id, value] : renderer->values())
        std::cout << id << " = " << value << "\n";
    if (renderer->presetWasBypassed())
        std::cout << "bypass = on (saved from a bypassed instance; a render applies the settings above)\n";
    return 0;
}
