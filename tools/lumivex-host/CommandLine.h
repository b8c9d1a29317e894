#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A mistake in the command line; the message says which and how to mend it.
struct UsageError
{
    juce::String message;
};

// What stops a command that was given rightly: a file that cannot be read
// or written; the message says which and why.
struct Refusal
{
    juce::String message;
};

// Every option of every command, once: its name, whether it takes a value,
// and whether it may be given more than once (where it adds, not replaces).
struct OptionRow
{
    const char* name;
    bool takesValue;
    bool repeats;
};
inline constexpr OptionRow kOptions[]{
    {"--set", true, true},       {"--preset", true, false},     {"--save-preset", true, false},
    {"--settings", true, false}, {"--bpm", true, false},        {"--playing", false, false},
    {"--block", true, false},    {"--rate", true, false},       {"--bits", true, false},
    {"--dither", false, false},  {"--plot", true, false},       {"--out-dir", true, false},
    {"--format", true, false},   {"--overwrite", false, false}, {"-j", true, false},
    {"--bundle", true, false},   {"--seconds", true, false},
};

// A command's arguments as bytes, as the system passed them: options the
// command takes anywhere among its files, "--" ending the options.
class Arguments
{
public:
    Arguments(const char* command, const std::vector<std::string>& words,
              std::initializer_list<const char*> allowed);

    const std::vector<std::string>& files() const { return positional; }
    bool has(const char* option) const { return given.count(option) != 0; }
    // A value given once, or nullopt.
    std::optional<std::string> value(const char* option) const;
    // Every value of an option that repeats, in order.
    std::vector<std::string> values(const char* option) const;
    // A number within [lowest, highest] (whole if asked), or nullopt where not given.
    std::optional<double> number(const char* option, double lowest, double highest, bool whole = false) const;

private:
    std::vector<std::string> positional;
    std::map<std::string, std::vector<std::string>> given;
};

// "ID=VALUE", as --set and settings files give a parameter.
std::optional<std::pair<juce::String, juce::String>> setting(const juce::String& text);

// Text from the command line, for juce::String: its bytes read as UTF-8.
juce::String textOf(const std::string& bytes);

// One line on standard error: "lumivex-host: MESSAGE"; returns 1.
int fail(const juce::String& message);
// The same, pointing at the help.
int usage(const juce::String& message);
// "lumivex-host: note: MESSAGE", for what the user should know of a run that goes on.
void note(const juce::String& message);
