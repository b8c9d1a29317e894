/*
 * Splits a command's words into files and options, checking each option against kOptions and the
 * command's own allow list, and throws UsageError for any mistake. The option accessors read from
 * that parse afterwards. It also has helpers for ID=VALUE settings and for messages on standard
 * error.
 */
#include "CommandLine.h"

#include "PluginHost.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace
{
// Exact, case-sensitive match by linear scan.
const OptionRow* optionNamed(const std::string& name)
{
    for (const auto& row : kOptions)
        if (name == row.name)
            return &row;
    return nullptr;
}
} // namespace

juce::String textOf(const std::string& bytes)
{
    return juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
}

// Empty words, "-" and anything not starting with '-' are files, as is every word after "--". An
// option needs both a row and a place in allowed. A flag stores one empty string, so has() is
// true. A value is taken verbatim, so "--bpm -3" gives "-3". Example: "a.wav --bpm 120 -- -b.wav"
// gives files a.wav and -b.wav.
Arguments::Arguments(const char* command, const std::vector<std::string>& words,
                     std::initializer_list<const char*> allowed)
{
    bool optionsEnded = false;
    for (size_t at = 0; at < words.size(); ++at)
    {
        const auto& word = words[at];
        if (optionsEnded || word.empty() || word[0] != '-' || word == "-")
        {
            positional.push_back(word);
            continue;
        }
        if (word == "--")
        {
            optionsEnded = true;
            continue;
        }
        const auto* row = optionNamed(word);
        const bool takes = row != nullptr && std::any_of(allowed.begin(), allowed.end(),
                                                         [&](const char* name) { return word == name; });
        if (!takes)
            throw UsageError{"unknown option '" + textOf(word) + "' for " + command +
                             " (a file whose name starts with - goes after --)"};
        auto& values = given[word];
        if (!row->repeats && !values.empty())
            throw UsageError{textOf(word) + " is given twice; give it once"};
        if (!row->takesValue)
        {
            values.emplace_back();
            continue;
        }
        if (++at == words.size())
            throw UsageError{textOf(word) + " expects a value"};
        values.push_back(words[at]);
    }
}

std::optional<std::string> Arguments::value(const char* option) const
{
    const auto found = given.find(option);
    if (found == given.end())
        return std::nullopt;
    // The first value, which is the only one for an option that does not repeat.
    return found->second.front();
}

std::vector<std::string> Arguments::values(const char* option) const
{
    const auto found = given.find(option);
    return found == given.end() ? std::vector<std::string>{} : found->second;
}

// Given but unusable throws instead of returning nullopt. The bounds are inclusive, and with whole
// set "2.5" is refused.
std::optional<double> Arguments::number(const char* option, double lowest, double highest, bool whole) const
{
    const auto text = value(option);
    if (!text)
        return std::nullopt;
    const auto number = parseNumber(textOf(*text));
    if (!number || *number < lowest || *number > highest || (whole && *number != std::floor(*number)))
        throw UsageError{juce::String(option) + " expects " + (whole ? "a whole number" : "a number") +
                         " from " + juce::String(lowest) + " to " + juce::String(highest) + ", not '" +
                         textOf(*text) + "'"};
    return number;
}

// Splits at the first '=' and trims both sides: "gain = 3=4" gives ("gain", "3=4"), and "=3" gives
// an empty ID.
std::optional<std::pair<juce::String, juce::String>> setting(const juce::String& text)
{
    if (!text.containsChar('='))
        return std::nullopt;
    return std::pair{text.upToFirstOccurrenceOf("=", false, false).trim(),
                     text.fromFirstOccurrenceOf("=", false, false).trim()};
}

int fail(const juce::String& message)
{
    std::cerr << "lumivex-host: " << message << "\n";
    return 1;
}

int usage(const juce::String& message)
{
    return fail(message + " (see lumivex-host --help)");
}

void note(const juce::String& message)
{
    std::cerr << "lumivex-host: note: " << message << "\n";
}
