#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <optional>
#include <string>

// Where the settings live unless the user names a file:
// ~/.config/<name>.settings, the home folder as the system gives it (HOME
// where it is set and not empty, else the password database). nullopt, with
// the reason, where there is none.
std::optional<std::string> defaultSettingsPath(juce::String& error);

// The standalone application's settings, in the framework's properties
// document (<PROPERTIES><VALUE name="..." val="..."/>...), so that settings
// saved by earlier versions load. A file that cannot be read whole is kept
// under another name and what can still be read of it is recovered; one that
// cannot be read at all is never written over. Every change is written a
// moment later, whole or not at all (a part file, synced, renamed into
// place), so that a kill or a power cut loses at most the last second.
class SettingsFile final : public juce::PropertySet, private juce::Timer
{
public:
    // What the user should know, told on the message thread.
    struct Report
    {
        // Once: a file kept under another name, values lost, a file left alone.
        std::function<void(const juce::String&)> notice;
        // Why the settings cannot be saved, once until it changes; an empty
        // text once a save succeeds after one failed.
        std::function<void(const juce::String&)> saving;
    };

    // The file at path; with no path, the settings live only as long as the
    // application and whyNoPath is why. mayMakeFolder: the default place's
    // folder (~/.config) is made where it is missing; a folder the user
    // names must exist.
    SettingsFile(const std::optional<std::string>& path, const juce::String& whyNoPath, bool mayMakeFolder,
                 Report report);
    ~SettingsFile() override;

    // Reads the file; once, before anything reads a value.
    void load();
    // Writes what has changed since the last write, now.
    void flush();

private:
    void propertyChanged() override;
    void timerCallback() override;
    void setLoaded(const juce::StringPairArray& values);
    void leaveAlone(const juce::String& problem);
    void keepUnreadable(const juce::String& why, int recovered);
    void save();
    juce::Result write(const std::string& text);
    void failed(const juce::String& why);

    std::string path;
    juce::String whyNoPath;
    bool mayMakeFolder;
    Report report;
    bool loading = false;
    bool pending = false;
    // Why nothing may be written: the file is there but could not be read.
    juce::String whyNotWritten;
    juce::String lastFailure;
};
