// info: what a bundle offers, as a host scanning it and then loading it sees it.

#include "CommandLine.h"
#include "Commands.h"
#include "FactoryScan.h"
#include "PluginHost.h"

#include <iostream>

int infoCommand(const std::vector<std::string>& words)
{
    // The empty list means no option is named for info; only the bundle path is expected.
    const Arguments arguments("info", words, {});
    if (arguments.files().size() != 1)
        return usage("info needs one BUNDLE");
    juce::String error;
    const auto bundle = bundleAt(arguments.files().front(), error);
    if (!bundle)
        return fail(error);
    // The factory is read as a scanning host reads it, before any instance exists; a scan error
    // ends the command before loading.
    const auto scan = scanVst3Bundle(bundle->getFullPathName().toStdString());
    if (!scan.error.empty())
        return fail(scan.error);

    std::cout << "factory: vendor \"" << scan.vendor << "\", url \"" << scan.url << "\", e-mail \""
              << scan.email << "\", flags " << scan.flags << "\n";
    for (size_t i = 0; i < scan.classes.size(); ++i)
    {
        const auto& c = scan.classes[i];
        std::cout << "class " << i << ": " << c.category << " | " << c.name << " | sub-categories \""
                  << c.subCategories << "\" | " << c.vendor << " " << c.version << " | " << c.sdkVersion
                  << " | "
                  << juce::String::toHexString(c.cid.data(), static_cast<int>(c.cid.size()), 0).toUpperCase()
                  << "\n";
    }
    if (scan.compatibilityAnswered)
        std::cout << "compatibility: " << scan.compatibilityJson << "\n";

    // 48000 Hz and 512-sample blocks only serve to make an instance to list.
    auto plugin = loadVst3(*bundle, 48000.0, 512, error);
    if (plugin == nullptr)
        return fail(error);
    std::cout << "parameters:\n";
    int index = 0;
    for (auto* parameter : plugin->getParameters())
    {
        // Only hosted parameters carry an ID; others print an empty one.
        const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter);
        // The index counts from 0 in getParameters order.
        std::cout << "  " << index++ << "  id "
                  << (hosted != nullptr ? hosted->getParameterID() : juce::String()) << "  \""
                  << parameter->getName(64) << "\"  default " << parameter->getDefaultValue() << "  \""
                  << parameter->getText(parameter->getDefaultValue(), 64) << "\"\n";
    }
    return 0;
}
