/*
 * Parses the arguments in one pass. The two flags are matched first. Then each entry of
 * kValueOptions takes its value as the next argument, or after "=" for the long name only. The
 * first unknown argument, missing value or empty value stops parsing with a message. A repeated
 * option keeps its last value.
 */
#include "Options.h"

namespace
{
struct ValueOption
{
    const char* shortName;
    const char* longName;
    // A pointer to member, so one loop fills whichever Options field the entry names.
    juce::String Options::*value;
};

constexpr ValueOption kValueOptions[] = {
    {"-n", "--name", &Options::clientName},
    {"-s", "--server", &Options::server},
    {"-c", "--settings", &Options::settings},
};
} // namespace

std::optional<Options> parseOptions(const juce::StringArray& arguments, juce::String& error)
{
    Options options;
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        if (argument == "-h" || argument == "--help")
        {
            options.help = true;
            continue;
        }
        if (argument == "-V" || argument == "--version")
        {
            options.version = true;
            continue;
        }
        bool known = false;
        for (const auto& option : kValueOptions)
        {
            juce::String value;
            const juce::String longForm = option.longName;
            if (argument == option.shortName || argument == longForm)
            {
                // For "-n" as the last argument, i + 1 equals size and there is nothing to take.
                if (i + 1 == arguments.size())
                {
                    error = argument + " needs a value";
                    return std::nullopt;
                }
                // The ++i consumes the value, so it is never read as an option: {"-s", "-h"} sets
                // server to "-h".
                value = arguments[++i];
            }
            else if (argument.startsWith(longForm + "="))
                value = argument.fromFirstOccurrenceOf("=", false, false);
            else
                continue;
            // Catches "--name=" and an empty next argument alike.
            if (value.isEmpty())
            {
                error = longForm + " needs a value that is not empty";
                return std::nullopt;
            }
            options.*option.value = value;
            known = true;
            break;
        }
        // No entry matched, so a bare word such as a file name is refused too.
        if (!known)
        {
            error = "unknown option '" + argument + "'";
            return std::nullopt;
        }
    }
    return options;
}

juce::String usage()
{
    return "Usage: " JucePlugin_Name " [options]\n"
           "Plays the tremolo live, as a JACK client (or through ALSA), in a window.\n"
           "\n"
           "  -n, --name NAME      the JACK client's name (default: " JucePlugin_Name ")\n"
           "  -s, --server NAME    the JACK server to join (default: JACK_DEFAULT_SERVER, or the default "
           "server)\n"
           "  -c, --settings FILE  the settings file (default: ~/.config/" JucePlugin_Name ".settings)\n"
           "  -h, --help           print this and exit\n"
           "  -V, --version        print the version and exit\n"
           "\n"
           "The settings (the audio device, the plug-in's state, the window's place) are saved a moment\n"
           "after each change and when the application ends, on its close button or on a signal that\n"
           "ends it (SIGTERM, SIGINT, SIGHUP, SIGQUIT ...). It needs an X display for its window.\n";
}
