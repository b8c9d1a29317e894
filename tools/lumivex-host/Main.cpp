// A command-line VST3 host: lists what a bundle offers, renders audio files
// through it with JUCE's own hosting, so the real bundle is what runs, and
// reads and writes its presets.

#include "CommandLine.h"
#include "Commands.h"
#include "HeadlessRuntime.h"
#include "Interruption.h"
#include "Paths.h"
#include "PluginHost.h"

#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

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

// Standard input, output or error closed by the caller (">&-") would be
// taken by the next file the program opens, often the framework's own
// socket, and a line meant for the user would land in it. Each is opened on
// /dev/null first; true where standard output was closed, so that what the
// program says there counts as unsaid.
bool standardOutputWasClosed()
{
    bool outputClosed = false;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF)
        {
            outputClosed = outputClosed || fd == STDOUT_FILENO;
            ::open("/dev/null", O_RDWR);
        }
    return outputClosed;
}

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
    const bool outputClosed = standardOutputWasClosed();
    if (outputClosed)
        std::cout.setstate(std::ios::badbit);
    if (argc < 2)
        return usage("no command");
    catchInterruptions("lumivex-host");
    // Every relative path is read from the folder the program started in, before a plug-in moves it.
    startFolder();
    // The framework's message queue takes sockets it does not check it got.
    if (const auto why = whyTooFewFiles("start", 8); why.isNotEmpty())
        return fail(why);
    const HeadlessRuntime runtime;
    try
    {
        const int status = run(argv[1], {argv + 2, argv + argc});
        // What was said on standard output counts: a full disk or a closed pipe there is a failure.
        if (!(std::cout << std::flush))
            return status == 0 ? fail(juce::String("cannot write to standard output") +
                                      (outputClosed ? ": it was closed" : ""))
                               : status;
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
