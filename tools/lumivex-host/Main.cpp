// A command-line VST3 host: lists what a bundle offers and renders audio
// files through it with JUCE's own hosting, so the real bundle is what runs.

#include "FactoryScan.h"
#include "PluginHost.h"

#include <iostream>

namespace
{
constexpr const char* kUsage =
    "usage:\n"
    "  lumivex-host info BUNDLE\n"
    "  lumivex-host render BUNDLE IN OUT [--set ID=VALUE ...] [--bpm N] [--playing] [--block N] [--rate HZ]\n"
    "  lumivex-host demo-signal OUT [--seconds N] [--rate HZ]\n";

int fail(const juce::String& message)
{
    std::cerr << "lumivex-host: " << message << "\n";
    return 1;
}

std::string hexId(const std::array<std::uint8_t, 16>& cid)
{
    return juce::String::toHexString(cid.data(), static_cast<int>(cid.size()), 0).toUpperCase().toStdString();
}

int info(const juce::File& bundle)
{
    const auto scan = scanVst3Bundle(bundle.getFullPathName().toStdString());
    if (!scan.error.empty())
        return fail(scan.error);

    std::cout << "factory: vendor \"" << scan.vendor << "\", url \"" << scan.url << "\", e-mail \""
              << scan.email << "\", flags " << scan.flags << "\n";
    for (size_t i = 0; i < scan.classes.size(); ++i)
    {
        const auto& c = scan.classes[i];
        std::cout << "class " << i << ": " << c.category << " | " << c.name << " | sub-categories \""
                  << c.subCategories << "\" | " << c.vendor << " " << c.version << " | " << c.sdkVersion
                  << " | " << hexId(c.cid) << "\n";
    }
    if (scan.compatibilityAnswered)
        std::cout << "compatibility: " << scan.compatibilityJson << "\n";

    juce::String error;
    auto plugin = loadVst3(bundle, 48000.0, 512, error);
    if (plugin == nullptr)
        return fail(error);
    std::cout << "parameters:\n";
    int index = 0;
    for (auto* parameter : plugin->getParameters())
    {
        const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter);
        std::cout << "  " << index++ << "  id "
                  << (hosted != nullptr ? hosted->getParameterID() : juce::String()) << "  \""
                  << parameter->getName(64) << "\"  default " << parameter->getDefaultValue() << "  \""
                  << parameter->getText(parameter->getDefaultValue(), 64) << "\"\n";
    }
    return 0;
}

int render(const juce::StringArray& args)
{
    if (args.size() < 4)
        return fail(juce::String("render needs BUNDLE IN OUT\n") + kUsage);
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto bundle = cwd.getChildFile(args[1]);
    const auto input = cwd.getChildFile(args[2]);
    const auto output = cwd.getChildFile(args[3]);

    RenderOptions options;
    for (int i = 4; i < args.size(); ++i)
    {
        const auto& option = args[i];
        const bool hasValue = i + 1 < args.size();
        if (option == "--playing")
        {
            options.playing = true;
        }
        else if (option == "--set" && hasValue)
        {
            const auto pair = args[++i];
            if (!pair.containsChar('='))
                return fail("--set expects ID=VALUE, not '" + pair + "'");
            const auto id = pair.upToFirstOccurrenceOf("=", false, false);
            options.settings.set(id, pair.fromFirstOccurrenceOf("=", false, false));
        }
        else if (option == "--bpm" && hasValue)
        {
            const auto bpm = parseNumber(args[++i]);
            if (!bpm || *bpm < 0.0)
                return fail("--bpm expects a tempo of 0 or more, not '" + args[i] + "'");
            options.bpm = *bpm;
        }
        else if (option == "--block" && hasValue)
        {
            const auto block = parseNumber(args[++i]);
            if (!block || *block < 1 || *block > 65536 || *block != std::floor(*block))
                return fail("--block expects a whole number from 1 to 65536, not '" + args[i] + "'");
            options.blockSize = static_cast<int>(*block);
        }
        else if (option == "--rate" && hasValue)
        {
            const auto rate = parseNumber(args[++i]);
            if (!rate || *rate < 1000.0 || *rate > 768000.0)
                return fail("--rate expects a sample rate from 1000 to 768000 Hz, not '" + args[i] + "'");
            options.sampleRate = *rate;
        }
        else
        {
            return fail("unknown or incomplete option '" + option + "'\n" + kUsage);
        }
    }

    const auto result = renderFile(bundle, input, output, options);
    if (result.failed())
        return fail(result.getErrorMessage());
    std::cout << "rendered " << output.getFullPathName() << "\n";
    return 0;
}

int demoSignal(const juce::StringArray& args)
{
    if (args.size() < 2)
        return fail(juce::String("demo-signal needs OUT\n") + kUsage);
    double seconds = 4.0, rate = 48000.0;
    for (int i = 2; i < args.size(); ++i)
    {
        const double value = i + 1 < args.size() ? parseNumber(args[i + 1]).value_or(-1.0) : -1.0;
        if (args[i] == "--seconds" && value > 0.0 && value <= 600.0)
            seconds = value;
        else if (args[i] == "--rate" && value >= 1000.0 && value <= 768000.0)
            rate = value;
        else
            return fail("bad option '" + args[i] + "'\n" + kUsage);
        ++i;
    }
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile(args[1]);
    if (!output.hasFileExtension("wav"))
        return fail("the output must be a .wav file");
    const auto result = writeDemoSignal(output, rate, seconds);
    if (result.failed())
        return fail(result.getErrorMessage());
    std::cout << "wrote " << output.getFullPathName() << "\n";
    return 0;
}
} // namespace

int main(int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    if (args.isEmpty())
        return fail(juce::String("no command\n") + kUsage);

    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto command = args[0];
    if (command == "info" && args.size() == 2)
        return info(juce::File::getCurrentWorkingDirectory().getChildFile(args[1]));
    if (command == "render")
        return render(args);
    if (command == "demo-signal")
        return demoSignal(args);
    return fail("unknown command '" + command + "'\n" + kUsage);
}
