// render: inputs through the plug-in into outputs, checked whole before
// anything is written, spread over renderer instances on threads of their own.

#include "Commands.h"
#include "Interruption.h"
#include "MemoryMargin.h"
#include "OutputFile.h"
#include "OutputFolder.h"
#include "Plot.h"
#include "Progress.h"
#include "Settings.h"
#include "Workers.h"
#include "Writes.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <malloc.h>
#include <unistd.h>

namespace
{
// Room left free beside the margin while renderers and threads are made,
// for what one more takes at its height: a plug-in instance with its state
// and buses (the first also maps the module and starts the framework's
// threads), or a thread's stack.
constexpr std::size_t kRoomToMake = 16u << 20;
constexpr const char* kNoRoomToLoad = "cannot load the plug-in: out of memory";

struct RenderJob
{
    std::shared_ptr<InputFile> input;
    OutputTarget output;
};

// How a job ended: rendered, refused with a message, or failed by what was
// thrown inside it, named without needing memory.
struct Outcome
{
    bool done = false;
    juce::String error;
    const char* reason = nullptr;
    juce::StringArray notes;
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
                jobs.push_back({std::make_shared<InputFile>(input),
                                OutputTarget::in(outDir->folder(), name, outDir->pathOf(name))});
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
            if (const auto why = target->whyOnlyAnExtension(option); why.isNotEmpty())
                throw UsageError{why};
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
        // One heap for every thread: the C library would otherwise reserve
        // 64 MiB of address space for each thread's own as it first
        // allocates, which under a limit is room taken from the renders.
        mallopt(M_ARENA_MAX, 1);
        // Stretches of about 10 ms, so the envelopes follow the sound, not its waves.
        std::optional<RenderTrace> trace;
        if (plot)
        {
            juce::String error;
            const auto reader = AudioReader::open(*jobs.front().input, error);
            const double seconds =
                reader != nullptr ? static_cast<double>(reader->length()) / reader->sampleRate() : 0.0;
            trace.emplace(juce::jlimit(1, 600, static_cast<int>(seconds * 100.0)));
        }
        outcomes.resize(jobs.size());
        MemoryMargin margin;
        const auto renderers = startRenderers(margin);
        beginWriting();
        runJobs(renderers, margin, trace ? &*trace : nullptr);
        return report(trace ? &*trace : nullptr, *renderers.front());
    }

    // As many renderers as asked for, one at least: where no more can be
    // made (threads, memory), those made do the work. Each is made only where
    // the room its render will need can be held back in the margin, with
    // room to spare for its making.
    std::vector<std::unique_ptr<Renderer>> startRenderers(MemoryMargin& margin)
    {
        const auto wanted = std::max<size_t>(
            1, std::min(jobs.size(),
                        static_cast<size_t>(threads > 0 ? threads : juce::SystemStats::getNumCpus())));
        // The inputs' headers are read through libsndfile as well.
        if (!MemoryMargin::roomFor(kRoomToMake))
            throw Refusal{kNoRoomToLoad};
        const int channels = mostChannels();
        std::vector<std::unique_ptr<Renderer>> renderers;
        juce::StringArray settingNotes, laterNotes; // the first renderer's say
        juce::String why;
        const auto room = Renderer::roomToRender(settings, channels);
        while (renderers.size() < wanted && why.isEmpty())
        {
            if (!margin.hold(room) || !MemoryMargin::roomFor(kRoomToMake))
            {
                why = kNoRoomToLoad;
                break;
            }
            try
            {
                auto renderer = Renderer::create(bundle, settings, channels, why,
                                                 renderers.empty() ? settingNotes : laterNotes);
                if (renderer != nullptr)
                    renderers.push_back(std::move(renderer));
            }
            catch (const std::exception& error)
            {
                why = juce::String("cannot load the plug-in: ") + reasonOf(error);
            }
        }
        if (renderers.empty())
            throw Refusal{why};
        for (const auto& line : settingNotes)
            note(line);
        if (renderers.size() < wanted)
            note("only " + juce::String(renderers.size()) + " of the " + juce::String(wanted) +
                 " renderers asked for could start (" + why + "); those render every file");
        return renderers;
    }

    // Workers on threads of their own take the jobs in turn while this, the
    // message thread, dispatches: the renderers prepare on it. Where no
    // thread can start, the jobs are rendered here. The threads are made
    // while the margin is held, and the margin is let go before any renders.
    void runJobs(const std::vector<std::unique_ptr<Renderer>>& renderers, MemoryMargin& margin,
                 RenderTrace* trace)
    {
        std::atomic<size_t> nextJob{0}, finished{0};
        std::atomic<bool> abandoned{false};
        const auto work = [&](Renderer& renderer)
        {
            for (size_t job = nextJob++; job < jobs.size() && interruption() == 0 && !abandoned;
                 job = nextJob++)
            {
                renderJob(renderer, job, trace);
                ++finished;
            }
        };
        Workers workers(abandoned);
        juce::String why;
        for (const auto& renderer : renderers)
        {
            if (!MemoryMargin::roomFor(kRoomToMake))
            {
                why = "out of memory";
                break;
            }
            if (why = workers.start([&work, r = renderer.get()] { work(*r); }); why.isNotEmpty())
                break;
        }
        margin.release();
        workers.go();
        if (workers.count() == 0)
        {
            note("no thread could start to render on (" + why + "); the files are rendered one by one");
            work(*renderers.front());
            return;
        }
        if (workers.count() < renderers.size())
            note("only " + juce::String(workers.count()) + " of the " + juce::String(renderers.size()) +
                 " renderers could start a thread (" + why + "); those render every file");
        Progress progress(jobs.size());
        while (!workers.allEnded())
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
            progress.show(finished);
        }
        progress.finish();
    }

    // One file, whatever fails inside: its own outcome, never the process's.
    void renderJob(Renderer& renderer, size_t job, RenderTrace* trace) noexcept
    {
        auto& outcome = outcomes[job];
        try
        {
            const auto result = renderer.render(*jobs[job].input, jobs[job].output, outcome.notes, trace);
            outcome.done = result.wasOk();
            if (result.failed())
                outcome.error = result.getErrorMessage();
        }
        catch (const std::exception& error)
        {
            outcome.reason = reasonOf(error);
        }
        catch (...)
        {
            outcome.reason = "an unknown failure";
        }
    }

    int report(const RenderTrace* trace, const Renderer& renderer)
    {
        int failures = 0, rendered = 0;
        for (size_t job = 0; job < jobs.size(); ++job)
        {
            const auto& outcome = outcomes[job];
            for (const auto& line : outcome.notes)
                note(line);
            if (outcome.done)
            {
                ++rendered;
                std::cout << "rendered " << jobs[job].output.shown() << "\n";
                continue;
            }
            const auto error = outcome.error.isNotEmpty() ? outcome.error
                               : outcome.reason != nullptr
                                   ? "cannot render " + jobs[job].input->shown() + ": " + outcome.reason
                                   : juce::String();
            if (error.isNotEmpty() && interruption() == 0)
            {
                ++failures;
                fail(jobs.size() > 1 ? shownPath(lastNameOf(jobs[job].input->path())) + ": " + error : error);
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
        if (const int signal = interruption(); signal != 0 && savedPreset && trace != nullptr)
        {
            fail("stopped by " + signalName(signal) +
                 ": every file rendered and the preset saved, the plot " + plot->shown() + " not drawn");
            return 128 + signal;
        }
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
    std::vector<Outcome> outcomes;
};
} // namespace

int renderCommand(const std::vector<std::string>& words)
{
    return RenderCommand(words).run();
}
