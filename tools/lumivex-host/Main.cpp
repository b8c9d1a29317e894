// A command-line VST3 host: lists what a bundle offers, renders audio files
// through it with JUCE's own hosting, so the real bundle is what runs, and
// reads and writes its presets.

#include "FactoryScan.h"
#include "Interruption.h"
#include "OutputFile.h"
#include "Plot.h"
#include "PluginHost.h"
#include "Render.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <map>
#include <optional>
#include <thread>
#include <unistd.h>
#include <utility>

namespace
{
constexpr const char* kHelp = R"(usage:
  lumivex-host render BUNDLE IN OUT [options]
  lumivex-host render BUNDLE IN... --out-dir DIR [--format wav|aiff|flac] [-j N] [options]
  lumivex-host save-preset BUNDLE OUT.vstpreset [--preset FILE] [--settings FILE] [--set ID=VALUE ...]
  lumivex-host preset FILE.vstpreset [--bundle BUNDLE]
  lumivex-host info BUNDLE
  lumivex-host demo-signal OUT [--seconds N] [--rate HZ]

render reads WAV (and RF64), AIFF, FLAC, Ogg Vorbis and Opus, and writes WAV,
AIFF or FLAC as the output's extension says, keeping the input's sample rate,
channels (up to 256) and sample format (Ogg gives 16-bit). The output has
exactly the input's length: the plug-in adds no latency and no tail.

A file is written whole or not at all: under a hidden temporary name in its
folder, synced, then renamed into place. An existing output is replaced once
its render has succeeded; a folder or anything but a regular file there is
refused, and so is an output that is one of the inputs under any name. An
input that ends before its header says, or that its decoder finds damaged,
is an error and gives no output. Ctrl-C (SIGINT) or SIGTERM stops the run:
the file in progress is removed, the finished ones are listed, and the exit
status is 130 or 143.

options:
  --set ID=VALUE      a parameter in its own units or labels, applied in order:
                      sync=on, rateHz=5, rateSync=1/8T, depth=80%, shape=sine,
                      symmetry=-0.2, swing=30%, phase=90deg (or 0.25)
  --preset FILE       start from a .vstpreset; --set values apply after it
  --save-preset FILE  also write the settings as a .vstpreset
  --settings FILE     (save-preset) ID = VALUE lines, as --set takes them
  --bpm N             the host's tempo (none if left out)
  --playing           the host's transport is playing
  --block N           samples per block, 1 to 65536 (default 512)
  --rate HZ           treat the input as recorded at this rate, 1000 to 768000
  --bits FORMAT       the output's samples: 8, 16 or 24 (integer), 32 (float),
                      32int (integer) or 64 (float); WAV and AIFF hold all of
                      them, FLAC 8, 16 and 24 (default: the input's)
  --plot FILE.png     draw the input, the output and the applied gain (one input)
  --out-dir DIR       render every input into DIR (made if missing), under its own name
  --format EXT        the outputs' kind in DIR (default: the input's, WAV for Ogg)
  -j N                renders at once (default: one per core)
  --                  what follows is a file, even if it starts with -
)";

struct UsageError
{
    juce::String message;
};

int fail(const juce::String& message)
{
    std::cerr << "lumivex-host: " << message << "\n";
    return 1;
}

int usage(const juce::String& message)
{
    return fail(message + " (see lumivex-host --help)");
}

juce::File fileArgument(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

// "ID=VALUE", as --set and settings files give a parameter; nullopt without '='.
std::optional<std::pair<juce::String, juce::String>> setting(const juce::String& text)
{
    if (!text.containsChar('='))
        return std::nullopt;
    return std::pair{text.upToFirstOccurrenceOf("=", false, false).trim(),
                     text.fromFirstOccurrenceOf("=", false, false).trim()};
}

// Reads options in any order; unknown ones are errors.
class Options
{
public:
    Options(const juce::StringArray& args, int first) : arguments(args), at(first) {}

    bool done() const { return at >= arguments.size(); }
    juce::String next() { return arguments[at++]; }
    // The first "--" ends the options: it is skipped, and whatever follows is a file.
    bool endsOptions(const juce::String& argument)
    {
        const bool ends = !optionsEnded && argument == "--";
        optionsEnded = optionsEnded || ends;
        return ends;
    }
    bool isOption(const juce::String& argument) const { return !optionsEnded && argument.startsWith("-"); }
    juce::String valueFor(const juce::String& option)
    {
        if (done())
            throw UsageError{option + " expects a value"};
        return next();
    }
    std::pair<juce::String, juce::String> settingFor(const juce::String& option)
    {
        const auto text = valueFor(option);
        const auto pair = setting(text);
        if (!pair)
            throw UsageError{option + " expects ID=VALUE, not '" + text + "'"};
        return *pair;
    }
    double numberFor(const juce::String& option, double lowest, double highest, bool whole = false)
    {
        const auto text = valueFor(option);
        const auto number = parseNumber(text);
        if (!number || *number < lowest || *number > highest || (whole && *number != std::floor(*number)))
            throw UsageError{option + " expects " + (whole ? "a whole number" : "a number") + " from " +
                             juce::String(lowest) + " to " + juce::String(highest) + ", not '" + text + "'"};
        return *number;
    }

private:
    const juce::StringArray& arguments;
    int at;
    bool optionsEnded = false;
};

// A file a command writes, and what writes it, for messages.
struct Write
{
    juce::File target;
    juce::String writer;
};

// Why the writes cannot go ahead: a target that cannot take a file, that is
// one of the inputs under any name, or that another write also lands on.
// Empty when they can; checked before anything is written.
juce::String whyNotWrite(const std::vector<Write>& writes, const std::vector<juce::File>& inputs)
{
    std::map<juce::String, juce::String> landings; // where each write lands, what writes it
    for (const auto& [target, writer] : writes)
    {
        if (const auto why = whyNotWritable(target); why.isNotEmpty())
            return why;
        if (const auto identity = identityOf(target))
            for (const auto& input : inputs)
                if (identity == identityOf(input))
                    return "the output " + target.getFullPathName() + " is the input file " +
                           input.getFullPathName() + "; choose another output";
        const auto landing = writtenPath(target).getFullPathName();
        if (const auto other = landings.find(landing); other != landings.end())
            return other->second + " and " + writer + " would both be written to " + landing +
                   "; nothing was written";
        landings[landing] = writer;
    }
    return {};
}

struct RenderJob
{
    juce::File input, output;
};

// The whole render command: settings, then jobs, then renders spread over
// renderer instances, each on a thread of its own.
class RenderCommand
{
public:
    int run(const juce::StringArray& args)
    {
        if (args.size() < 2)
            return usage("render needs a BUNDLE");
        bundle = fileArgument(args[1]);
        juce::StringArray positional;
        Options options(args, 2);
        while (!options.done())
        {
            const auto option = options.next();
            if (options.endsOptions(option))
                continue;
            if (!options.isOption(option))
                positional.add(option);
            else if (!readOption(option, options))
                throw UsageError{"unknown option '" + option +
                                 "' (a file whose name starts with - goes after --)"};
        }
        if (const auto error = planJobs(positional); error.isNotEmpty())
            return fail(error);
        if (plot != juce::File() && jobs.size() != 1)
            return usage("--plot draws one render; give one input");
        if (const auto error = checkOutputs(); error.isNotEmpty())
            return fail(error);
        return renderAll();
    }

private:
    bool readOption(const juce::String& option, Options& options)
    {
        if (option == "--set")
            settings.values.push_back(options.settingFor(option));
        else if (option == "--preset")
            settings.preset = fileArgument(options.valueFor(option));
        else if (option == "--save-preset")
            savedPreset = fileArgument(options.valueFor(option));
        else if (option == "--bpm")
            settings.bpm = options.numberFor(option, 0.0, 1000.0);
        else if (option == "--playing")
            settings.playing = true;
        else if (option == "--block")
            settings.blockSize = static_cast<int>(options.numberFor(option, 1, 65536, true));
        else if (option == "--rate")
            settings.sampleRate = options.numberFor(option, kLowestRate, kHighestRate, true);
        else if (option == "--bits")
        {
            const auto name = options.valueFor(option);
            settings.bits = sampleFormatNamed(name);
            if (!settings.bits)
                throw UsageError{"--bits expects 8, 16, 24, 32, 32int or 64, not '" + name + "'"};
        }
        else if (option == "--plot")
            plot = fileArgument(options.valueFor(option));
        else if (option == "--out-dir")
            outDir = fileArgument(options.valueFor(option));
        else if (option == "--format")
            format = options.valueFor(option).trimCharactersAtStart(".").toLowerCase();
        else if (option == "-j")
            threads = static_cast<int>(options.numberFor(option, 1, 256, true));
        else
            return false;
        return true;
    }

    juce::String planJobs(const juce::StringArray& positional)
    {
        if (outDir == juce::File())
        {
            if (positional.size() != 2)
                return "render needs IN and OUT, or inputs and --out-dir DIR";
            jobs.push_back({fileArgument(positional[0]), fileArgument(positional[1])});
            return {};
        }
        if (positional.isEmpty())
            return "render needs at least one input for --out-dir";
        if (!outDir.isDirectory() && !outDir.createDirectory().wasOk())
            return "cannot create the output folder " + outDir.getFullPathName();
        if (!outDir.hasWriteAccess())
            return "the output folder cannot be written: " + outDir.getFullPathName();
        if (format.isNotEmpty() && !canWriteAudio(format))
            return "--format must be wav, aif, aiff or flac, not '" + format + "'";
        for (const auto& path : positional)
        {
            const auto input = fileArgument(path);
            auto extension = format.isNotEmpty() ? "." + format : input.getFileExtension();
            if (!canWriteAudio(extension))
                extension = ".wav";
            jobs.push_back({input, outDir.getChildFile(input.getFileNameWithoutExtension() + extension)});
        }
        return {};
    }

    juce::String checkOutputs() const
    {
        std::vector<juce::File> inputs{settings.preset};
        std::vector<Write> writes;
        for (const auto& job : jobs)
        {
            inputs.push_back(job.input);
            writes.push_back({job.output, "the render of " + job.input.getFullPathName()});
        }
        if (plot != juce::File())
            writes.push_back({plot, "the plot"});
        if (savedPreset != juce::File())
            writes.push_back({savedPreset, "the saved preset"});
        return whyNotWrite(writes, inputs);
    }

    int renderAll()
    {
        juce::String error;
        std::vector<std::unique_ptr<Renderer>> renderers;
        const int count = static_cast<int>(juce::jmin<size_t>(
            jobs.size(), static_cast<size_t>(threads > 0 ? threads : juce::SystemStats::getNumCpus())));
        for (int i = 0; i < juce::jmax(count, 1); ++i)
        {
            renderers.push_back(Renderer::create(bundle, settings, error));
            if (renderers.back() == nullptr)
                return fail(error);
        }
        if (savedPreset != juce::File())
            if (const auto saved = renderers.front()->savePreset(savedPreset); saved.failed())
                return fail(saved.getErrorMessage());

        // Stretches of about 10 ms, so the envelopes follow the sound, not its waves.
        std::optional<RenderTrace> trace;
        if (plot != juce::File())
        {
            const auto reader = AudioReader::open(jobs.front().input, error);
            const double seconds =
                reader != nullptr ? static_cast<double>(reader->length()) / reader->sampleRate() : 0.0;
            trace.emplace(juce::jlimit(1, 600, static_cast<int>(seconds * 100.0)));
        }

        std::atomic<size_t> nextJob{0}, finished{0}, endedWorkers{0};
        std::vector<juce::String> errors(jobs.size());
        std::vector<char> done(jobs.size(), 0);
        std::vector<std::thread> workers;
        for (auto& renderer : renderers)
            workers.emplace_back(
                [&, r = renderer.get()]
                {
                    for (size_t job = nextJob++; job < jobs.size() && interruption() == 0; job = nextJob++)
                    {
                        const auto result =
                            r->render(jobs[job].input, jobs[job].output, trace ? &*trace : nullptr);
                        if (result.failed())
                            errors[job] = result.getErrorMessage();
                        done[job] = result.wasOk();
                        ++finished;
                    }
                    ++endedWorkers;
                });

        // The message thread keeps dispatching until every worker has ended,
        // interrupted or not: the renderers prepare on it.
        Progress progress(jobs.size());
        while (endedWorkers < workers.size())
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
            progress.show(finished);
        }
        for (auto& worker : workers)
            worker.join();
        progress.finish();

        int failures = 0, rendered = 0;
        for (size_t job = 0; job < jobs.size(); ++job)
        {
            if (done[job])
            {
                ++rendered;
                std::cout << "rendered " << jobs[job].output.getFullPathName() << "\n";
            }
            else if (errors[job].isNotEmpty() && interruption() == 0)
            {
                ++failures;
                fail(jobs.size() > 1 ? jobs[job].input.getFileName() + ": " + errors[job] : errors[job]);
            }
        }
        if (const int signal = interruption(); signal != 0)
        {
            fail("stopped by " + juce::String(signal == SIGINT ? "SIGINT" : "SIGTERM") + ": " +
                 juce::String(rendered) + " of " + juce::String(jobs.size()) +
                 " files rendered, nothing else was written");
            return 128 + signal;
        }
        if (failures == 0 && trace)
            if (const auto drawn = drawPlot(plot, *trace, caption()); drawn.failed())
                return fail(drawn.getErrorMessage());
        return failures == 0 ? 0 : 1;
    }

    juce::String caption() const
    {
        juce::StringArray parts{"Lumivex"};
        if (settings.preset != juce::File())
            parts.add(settings.preset.getFileNameWithoutExtension());
        for (const auto& [id, value] : settings.values)
            parts.add(id + " " + value);
        if (settings.bpm)
            parts.add(juce::String(*settings.bpm) + " bpm" + (settings.playing ? "" : ", stopped"));
        return parts.joinIntoString("  \xc2\xb7  ");
    }

    // A bar on standard error while it is a terminal: files done, time left.
    class Progress
    {
    public:
        explicit Progress(size_t files) : total(files), shown(isatty(STDERR_FILENO) != 0) {}

        void show(size_t done)
        {
            if (!shown || done == last)
                return;
            last = done;
            const double elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
            const int width = 30, filled = static_cast<int>(width * done / total);
            juce::String line = "\r[" + juce::String::repeatedString("#", filled) +
                                juce::String::repeatedString(".", width - filled) + "] " +
                                juce::String(done) + "/" + juce::String(total) + " files";
            if (done > 0 && done < total)
                line << ", "
                     << juce::String(juce::roundToInt(elapsed / static_cast<double>(done) *
                                                      static_cast<double>(total - done)))
                     << " s left";
            std::cerr << line << "   " << std::flush;
        }

        void finish()
        {
            show(total);
            if (shown)
                std::cerr << "\n";
        }

    private:
        size_t total, last = ~size_t{0};
        bool shown;
        double start = juce::Time::getMillisecondCounterHiRes();
    };

    juce::File bundle, plot, outDir, savedPreset;
    juce::String format;
    int threads = 0;
    RenderSettings settings;
    std::vector<RenderJob> jobs;
};

// A settings file: one ID = VALUE a line, as --set takes them; # starts a comment.
void readSettingsFile(const juce::File& file, RenderSettings& settings)
{
    constexpr std::int64_t kMostSettingsBytes = 1 << 16;
    juce::String error;
    const auto bytes = readSmallFile(file, kMostSettingsBytes, "settings file", error);
    if (!bytes)
        throw UsageError{error};
    if (!juce::CharPointer_UTF8::isValidString(static_cast<const char*>(bytes->getData()),
                                               static_cast<int>(bytes->getSize())))
        throw UsageError{file.getFullPathName() + " is not UTF-8 text"};
    juce::StringArray lines;
    lines.addLines(bytes->toString());
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].upToFirstOccurrenceOf("#", false, false).trim();
        if (line.isEmpty())
            continue;
        const auto pair = setting(line);
        if (!pair)
            throw UsageError{file.getFileName() + ", line " + juce::String(i + 1) + ": expects ID = VALUE"};
        settings.values.push_back(*pair);
    }
}

int savePreset(const juce::StringArray& args)
{
    if (args.size() < 3)
        return usage("save-preset needs BUNDLE and OUT.vstpreset");
    RenderSettings settings;
    juce::File settingsFile;
    Options options(args, 3);
    while (!options.done())
    {
        const auto option = options.next();
        if (option == "--set")
            settings.values.push_back(options.settingFor(option));
        else if (option == "--settings")
            readSettingsFile(settingsFile = fileArgument(options.valueFor(option)), settings);
        else if (option == "--preset")
            settings.preset = fileArgument(options.valueFor(option));
        else
            throw UsageError{"unknown option '" + option + "'"};
    }
    const auto target = fileArgument(args[2]);
    if (!target.hasFileExtension("vstpreset"))
        return usage("the preset must be a .vstpreset file: " + target.getFullPathName());
    if (const auto why = whyNotWrite({{target, "the preset"}}, {settings.preset, settingsFile});
        why.isNotEmpty())
        return fail(why);
    juce::String error;
    const auto renderer = Renderer::create(fileArgument(args[1]), settings, error);
    if (renderer == nullptr)
        return fail(error);
    if (const auto saved = renderer->savePreset(target); saved.failed())
        return fail(saved.getErrorMessage());
    std::cout << "saved " << target.getFullPathName() << "\n";
    return 0;
}

// Where hosts and the package put the bundle, for reading presets without naming it.
juce::File installedBundle()
{
    for (const auto& folder :
         {juce::File("~/.vst3"), juce::File("/usr/local/lib/vst3"), juce::File("/usr/lib/vst3")})
        if (const auto bundle = folder.getChildFile("Lumivex.vst3"); bundle.isDirectory())
            return bundle;
    return {};
}

int printPreset(const juce::StringArray& args)
{
    if (args.size() < 2)
        return usage("preset needs a FILE");
    RenderSettings settings;
    settings.preset = fileArgument(args[1]);
    auto bundle = installedBundle();
    Options options(args, 2);
    while (!options.done())
    {
        const auto option = options.next();
        if (option == "--bundle")
            bundle = fileArgument(options.valueFor(option));
        else
            throw UsageError{"unknown option '" + option + "'"};
    }
    if (bundle == juce::File())
        return usage("no installed Lumivex.vst3 found; name one with --bundle");
    juce::String error;
    const auto renderer = Renderer::create(bundle, settings, error);
    if (renderer == nullptr)
        return fail(error);
    for (const auto& [id, value] : renderer->values())
        std::cout << id << " = " << value << "\n";
    return 0;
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
                  << " | "
                  << juce::String::toHexString(c.cid.data(), static_cast<int>(c.cid.size()), 0).toUpperCase()
                  << "\n";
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

int writeDemo(const juce::StringArray& args)
{
    if (args.size() < 2)
        return usage("demo-signal needs OUT");
    double seconds = 4.0, rate = 48000.0;
    Options options(args, 2);
    while (!options.done())
    {
        const auto option = options.next();
        if (option == "--seconds")
            seconds = options.numberFor(option, 0.1, 600.0);
        else if (option == "--rate")
            rate = options.numberFor(option, kLowestRate, kHighestRate, true);
        else
            throw UsageError{"unknown option '" + option + "'"};
    }
    const auto output = fileArgument(args[1]);
    if (!canWriteAudio(output.getFileExtension()))
        return usage("the signal must go into a " + juce::String(kWritableExtensions) +
                     " file: " + output.getFullPathName());
    if (const auto why = whyNotWrite({{output, "the signal"}}, {}); why.isNotEmpty())
        return fail(why);
    if (const auto result = writeAudio(output, demoSignal(rate, seconds), rate); result.failed())
        return fail(result.getErrorMessage());
    std::cout << "wrote " << output.getFullPathName() << "\n";
    return 0;
}

int run(const juce::StringArray& args)
{
    const auto command = args[0];
    if (command == "--help" || command == "-h" || command == "help")
    {
        std::cout << kHelp;
        return 0;
    }
    if (command == "render")
        return RenderCommand().run(args);
    if (command == "save-preset")
        return savePreset(args);
    if (command == "preset")
        return printPreset(args);
    if (command == "info" && args.size() == 2)
        return info(fileArgument(args[1]));
    if (command == "demo-signal")
        return writeDemo(args);
    return usage("unknown command '" + command + "'");
}
} // namespace

int main(int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    if (args.isEmpty())
        return usage("no command");

    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    catchInterruptions();
    try
    {
        return run(args);
    }
    catch (const UsageError& error)
    {
        return usage(error.message);
    }
}
