// render: inputs through the plug-in into outputs, checked whole before
// anything is written, spread over renderer instances on threads of their own.

#include "Commands.h"
#include "Interruption.h"
#include "OutputFile.h"
#include "OutputFolder.h"
#include "Plot.h"
#include "Progress.h"
#include "Settings.h"
#include "Writes.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace
{
struct RenderJob
{
    std::shared_ptr<InputFile> input;
    OutputTarget output;
};

class RenderCommand
{
public:
    explicit RenderCommand(const std::vector<std::string>& words)
        : arguments("render", words,
                    {"--set", "--preset", "--save-preset", "--bpm", "--playing", "--block", "--rate",
                     "--bits", "--dither", "--plot", "--out-dir", "--format", "--overwrite", "-j"})
    {
        settings = settingsFrom(arguments);
        // A DAW's tempo range; 0 would stop the clock of every synced setting.
        settings.bpm = arguments.number("--bpm", 1.0, 1000.0);
        settings.blockSize = static_cast<int>(arguments.number("--block", 1, 65536, true).value_or(512));
        settings.sampleRate = arguments.number("--rate", kLowestRate, kHighestRate, true);
        settings.dither = arguments.has("--dither");
        if (const auto name = arguments.value("--bits"))
            if (!(settings.bits = sampleFormatNamed(textOf(*name))))
                throw UsageError{"--bits expects 8, 16, 24, 32, 32int or 64, not '" + textOf(*name) + "'"};
        threads = static_cast<int>(arguments.number("-j", 1, 256, true).value_or(0));
        if (const auto format = arguments.value("--format"))
        {
            if (!arguments.has("--out-dir"))
                throw UsageError{"--format chooses the kind of the files --out-dir makes; without it, "
                                 "OUT's own extension says"};
            extension = textOf(*format).trimCharactersAtStart(".").toLowerCase();
            if (!canWriteAudio(extension))
                throw UsageError{"--format must be wav, aif, aiff or flac, not '" + textOf(*format) + "'"};
        }
    }

    int run()
    {
        const auto& files = arguments.files();
        if (files.empty())
            return usage("render needs a BUNDLE");
        bundle = files.front();
        planJobs({files.begin() + 1, files.end()});
        planExtraWrites();
        if (const auto why = whyNotWrite(writes, readFiles()); why.isNotEmpty())
            return fail(why);
        refuseReplacingInOutputFolder();
        if (outDir)
        {
            outDir->make();
            for (auto& job : jobs)
                job.output.folder = outDir->folder();
        }
        return renderAll();
    }

private:
    void planJobs(const std::vector<std::string>& paths)
    {
        juce::String error;
        if (const auto dir = arguments.value("--out-dir"))
        {
            if (paths.empty())
                throw UsageError{"render needs at least one input for --out-dir"};
            outDir.emplace(*dir);
            for (const auto& input : paths)
            {
                auto kind = extension.isNotEmpty() ? extension
                                                   : textOf(input).fromLastOccurrenceOf(".", false, false);
                if (!canWriteAudio(kind) || !textOf(lastNameOf(input)).containsChar('.'))
                    kind = "wav";
                const auto name = stemOf(lastNameOf(input)) + "." + kind.toLowerCase().toStdString();
                jobs.push_back(
                    {std::make_shared<InputFile>(input), {outDir->folder(), name, outDir->pathOf(name)}});
            }
            return;
        }
        if (paths.size() != 2)
            throw UsageError{"render needs IN and OUT, or inputs and --out-dir DIR"};
        auto target = outputTarget(paths[1], error);
        if (!target)
            throw Refusal{error};
        jobs.push_back({std::make_shared<InputFile>(paths[0]), std::move(*target)});
    }

    void planExtraWrites()
    {
        juce::String error;
        const auto extraTarget = [&](const char* option, const char* extensionWanted)
        {
            const auto path = arguments.value(option);
            if (!path)
                return std::optional<OutputTarget>{};
            auto target = outputTarget(*path, error);
            if (!target)
                throw Refusal{juce::String(option) + ": " + error};
            if (target->extension() != extensionWanted)
                throw UsageError{juce::String(option) + " writes a ." + extensionWanted + " file, not " +
                                 target->shown()};
            return target;
        };
        plot = extraTarget("--plot", "png");
        savedPreset = extraTarget("--save-preset", "vstpreset");
        if (plot && jobs.size() != 1)
            throw UsageError{"--plot draws one render; give one input"};

        for (const auto& job : jobs)
            writes.push_back({job.output, "the render of " + job.input->shown()});
        if (plot)
            writes.push_back({*plot, "the plot"});
        if (savedPreset)
            writes.push_back({*savedPreset, "the saved preset"});
    }

    // The names --out-dir makes were not asked for one by one: what stands there is not replaced unasked.
    void refuseReplacingInOutputFolder() const
    {
        if (outDir && outDir->folder() != nullptr && !arguments.has("--overwrite"))
            for (const auto& job : jobs)
                if (job.output.existing())
                    throw Refusal{job.output.shown() + " exists, and --out-dir replaces no file unless "
                                                       "--overwrite is given; nothing was written"};
    }

    std::vector<std::string> readFiles() const
    {
        std::vector<std::string> inputs{settings.preset};
        for (const auto& job : jobs)
            inputs.push_back(job.input->path());
        return inputs;
    }

    // How many channels the widest input has, so each renderer has a lane for every pair.
    int mostChannels() const
    {
        int most = 2;
        for (const auto& job : jobs)
        {
            juce::String ignored;
            if (const auto reader = AudioReader::open(*job.input, ignored))
                most = std::max(most, reader->channels());
        }
        return most;
    }

    int renderAll()
    {
        juce::String error;
        juce::StringArray settingNotes;
        std::vector<std::unique_ptr<Renderer>> renderers;
        const auto count = std::max<size_t>(
            1, std::min(jobs.size(),
                        static_cast<size_t>(threads > 0 ? threads : juce::SystemStats::getNumCpus())));
        const int channels = mostChannels();
        for (size_t i = 0; i < count; ++i)
        {
            juce::StringArray notes;
            renderers.push_back(Renderer::create(bundle, settings, channels, error, notes));
            if (renderers.back() == nullptr)
                return fail(error);
            if (i == 0)
                settingNotes = notes;
        }
        for (const auto& line : settingNotes)
            note(line);

        // Stretches of about 10 ms, so the envelopes follow the sound, not its waves.
        std::optional<RenderTrace> trace;
        if (plot)
        {
            const auto reader = AudioReader::open(*jobs.front().input, error);
            const double seconds =
                reader != nullptr ? static_cast<double>(reader->length()) / reader->sampleRate() : 0.0;
            trace.emplace(juce::jlimit(1, 600, static_cast<int>(seconds * 100.0)));
        }

        std::atomic<size_t> nextJob{0}, finished{0}, endedWorkers{0};
        std::vector<juce::String> errors(jobs.size());
        std::vector<juce::StringArray> notes(jobs.size());
        std::vector<char> done(jobs.size(), 0);
        std::vector<std::thread> workers;
        for (auto& renderer : renderers)
            workers.emplace_back(
                [&, r = renderer.get()]
                {
                    for (size_t job = nextJob++; job < jobs.size() && interruption() == 0; job = nextJob++)
                    {
                        const auto result = renderOne(*r, jobs[job], notes[job], trace ? &*trace : nullptr);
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
        return report(done, errors, notes, trace ? &*trace : nullptr, *renderers.front());
    }

    // A render that runs out of memory fails alone, its file removed, instead of ending the program.
    static juce::Result renderOne(Renderer& renderer, const RenderJob& job, juce::StringArray& notes,
                                  RenderTrace* trace)
    {
        try
        {
            return renderer.render(*job.input, job.output, notes, trace);
        }
        catch (const std::exception& error)
        {
            return juce::Result::fail("cannot render " + job.input->shown() + ": " + error.what());
        }
    }

    int report(const std::vector<char>& done, const std::vector<juce::String>& errors,
               const std::vector<juce::StringArray>& notes, const RenderTrace* trace,
               const Renderer& renderer)
    {
        int failures = 0, rendered = 0;
        for (size_t job = 0; job < jobs.size(); ++job)
        {
            for (const auto& line : notes[job])
                note(line);
            if (done[job])
            {
                ++rendered;
                std::cout << "rendered " << jobs[job].output.shown() << "\n";
            }
            else if (errors[job].isNotEmpty() && interruption() == 0)
            {
                ++failures;
                fail(jobs.size() > 1 ? shownPath(lastNameOf(jobs[job].input->path())) + ": " + errors[job]
                                     : errors[job]);
            }
        }
        std::cout << std::flush;
        if (const int signal = interruption(); signal != 0)
        {
            fail("stopped by " + signalName(signal) + ": " + juce::String(rendered) + " of " +
                 juce::String(jobs.size()) + " files rendered, nothing else was written");
            return 128 + signal;
        }
        if (failures > 0)
            return 1;
        // What goes beside the audio is written once all of it has succeeded.
        if (savedPreset)
            if (const auto saved = renderer.savePreset(*savedPreset); saved.failed())
                return fail(saved.getErrorMessage());
        if (trace != nullptr)
            if (const auto drawn = drawPlot(*plot, *trace, caption()); drawn.failed())
                return fail(drawn.getErrorMessage());
        return 0;
    }

    juce::String caption() const
    {
        juce::StringArray parts{"Lumivex"};
        if (!settings.preset.empty())
            parts.add(shownPath(stemOf(lastNameOf(settings.preset))));
        for (const auto& [id, value] : settings.values)
            parts.add(id + " " + value);
        if (settings.bpm)
            parts.add(juce::String(*settings.bpm) + " bpm");
        return parts.joinIntoString("  \xc2\xb7  ");
    }

    Arguments arguments;
    RenderSettings settings;
    std::string bundle;
    juce::String extension;
    int threads = 0;
    std::optional<OutputFolder> outDir;
    std::optional<OutputTarget> plot, savedPreset;
    std::vector<RenderJob> jobs;
    std::vector<Write> writes;
};
} // namespace

int renderCommand(const std::vector<std::string>& words)
{
    return RenderCommand(words).run();
}
