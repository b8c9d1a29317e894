// A command-line VST3 host: lists what a bundle offers, renders audio files
// through it with JUCE's own hosting, so the real bundle is what runs, and
// reads and writes its presets.

#include "CommandLine.h"
#include "Commands.h"
#include "HeadlessRuntime.h"
#include "Interruption.h"

#include <iostream>

namespace
{
const char kHelp[]{
#include "help.inc"
    0};

struct Command
{
    const char* name;
    int (*run)(const std::vector<std::string>&);
};
constexpr Command kCommands[]{{"render", renderCommand},
                              {"save-preset", savePresetCommand},
                              {"preset", presetCommand},
                              {"info", infoCommand},
                              {"demo-signal", demoSignalCommand}};

int run(const std::string& name, const std::vector<std::string>& words)
{
    if (name == "--help" || name == "-h" || name == "help")
    {
        std::cout << kHelp;
        return 0;
    }
    for (const auto& command : kCommands)
        if (name == command.name)
            return command.run(words);
    return usage("unknown command '" + textOf(name) + "'");
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2)
        return usage("no command");
    catchInterruptions();
    const HeadlessRuntime runtime;
    try
    {
        const int status = run(argv[1], {argv + 2, argv + argc});
        // What was said on standard output counts: a full disk or a closed pipe there is a failure.
        if (!(std::cout << std::flush))
            return status == 0 ? fail("cannot write to standard output") : status;
        return status;
    }
    catch (const UsageError& error)
    {
        return usage(error.message);
    }
    catch (const Refusal& refusal)
    {
        return fail(refusal.message);
    }
    catch (const std::exception& error)
    {
        return fail(juce::String("cannot go on: ") + error.what());
    }
}
