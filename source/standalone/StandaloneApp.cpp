// The standalone application: the framework's window around the plug-in, as
// the framework's own application makes it, but a program that can run for
// hours: it takes a running JACK server when the user has chosen no device
// yet and joins one again when it returns, keeps its settings as they change,
// ends on any ending signal as its close button ends it, and says what is
// wrong, on its standard error and in its window.

#include "AudioWatch.h"
#include "DisplayWatch.h"
#include "EndingSignals.h"
#include "Options.h"
#include "SettingsFile.h"
#include "WindowSlot.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

// The framework's window and its plug-in holder; after the modules it needs.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cstdlib>
#include <iostream>

namespace
{
constexpr int kQuitCheckMs = 50;
// How often the plug-in's state and the device's setup are handed to the
// settings, which write them a moment after they change.
constexpr int kStateCheckTicks = 10;
// How far each further copy's window opens from the first's.
constexpr int kWindowStep = 40;

void say(const juce::String& text)
{
    std::cerr << JucePlugin_Name << ": " << text << std::endl;
}

class LumivexStandaloneApp final : public juce::JUCEApplication, private juce::Timer
{
public:
    // The JACK client's name: the framework names its client after the application.
    const juce::String getApplicationName() override
    {
        return clientName.isNotEmpty() ? clientName : JucePlugin_Name;
    }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        // Before the window exists, so that a signal that comes while it
        // opens is kept, and the timer turns it into a quit. The framework
        // takes SIGINT for itself and quits without saving; this replaces it.
        catchEndingSignals();
        if (!start())
            return;
        startTimer(kQuitCheckMs);
    }

    void shutdown() override
    {
        stopTimer();
        audioWatch = nullptr;
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();
        mainWindow = nullptr;
        if (settings != nullptr)
            settings->flush();
        settings = nullptr;
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay(100,
                                        []
                                        {
                                            if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                app->systemRequestedQuit();
                                        });
        else
            quit();
    }

private:
    // False where the application has nothing more to do than end.
    bool start()
    {
        juce::String error;
        const auto options = parseOptions(getCommandLineParameterArray(), error);
        if (!options)
            return endWith(2, error + "\nTry '" JucePlugin_Name " --help'.");
        if (options->help || options->version)
        {
            std::cout << (options->help ? usage() : JucePlugin_Name " " JucePlugin_VersionString "\n");
            return endWith(0, {});
        }
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            const char* display = std::getenv("DISPLAY");
            return endWith(1, juce::String("no X display answers") +
                                  (display != nullptr && *display != '\0'
                                       ? " at DISPLAY=" + juce::String(display)
                                       : " (DISPLAY is not set)") +
                                  "; its window needs one: run it in a desktop session, or over ssh -X");
        }
        if (options->server.isNotEmpty())
            setenv("JACK_DEFAULT_SERVER", options->server.toRawUTF8(), 1);
        clientName = options->clientName;
        quietenJack();

        openSettings(options->settings);
        auto* properties = settings.get();
        const bool deviceChosen = properties->getXmlValue("audioSetup") != nullptr;
        mainWindow = std::make_unique<juce::StandaloneFilterWindow>(
            JucePlugin_Name,
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            properties, false);
        if (!deviceChosen)
            preferJack(mainWindow->pluginHolder->deviceManager);
        if (windowSlot.index() > 0)
            mainWindow->setTopLeftPosition(mainWindow->getPosition() +
                                           juce::Point<int>(1, 1) * kWindowStep * windowSlot.index());
        mainWindow->setVisible(true);
        onDisplayGone(
            [this]
            {
                if (mainWindow != nullptr)
                    mainWindow->pluginHolder->savePluginState();
                if (settings != nullptr)
                    settings->flush();
                say("its X display has gone (the desktop session ended, or its server stopped); it ends, its "
                    "settings saved");
            });
        audioWatch = std::make_unique<AudioWatch>(mainWindow->pluginHolder->deviceManager,
                                                  [this](const juce::String& problem)
                                                  {
                                                      audioProblem = problem;
                                                      if (problem.isNotEmpty())
                                                          say(problem);
                                                      showProblems();
                                                  });
        for (const auto& problem : settingsNotices)
            showNotice(problem);
        settingsNotices.clear();
        showProblems();
        return true;
    }

    bool endWith(int status, const juce::String& message)
    {
        if (message.isNotEmpty())
            say(message);
        setApplicationReturnValue(status);
        quit();
        return false;
    }

    void openSettings(const juce::String& named)
    {
        SettingsFile::Report report;
        report.notice = [this](const juce::String& problem)
        {
            say(problem);
            if (mainWindow == nullptr)
                settingsNotices.add(problem);
            else
                showNotice(problem);
        };
        report.saving = [this](const juce::String& problem)
        {
            if (problem.isNotEmpty())
                say(problem);
            settingsProblem = problem;
            showProblems();
        };
        juce::String whyNoPath;
        const auto path = named.isNotEmpty() ? std::optional<std::string>(named.toStdString())
                                             : defaultSettingsPath(whyNoPath);
        settings = std::make_unique<SettingsFile>(path, whyNoPath, named.isEmpty(), report);
        if (!path)
            report.saving("cannot save the settings: " + whyNoPath);
        settings->load();
    }

    static void showNotice(const juce::String& problem)
    {
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon,
                                               JucePlugin_Name " settings", problem);
    }

    // The window's title says what is wrong, where the user looks.
    void showProblems()
    {
        if (mainWindow == nullptr)
            return;
        juce::StringArray problems;
        problems.add(audioProblem);
        problems.add(settingsProblem);
        problems.removeEmptyStrings();
        mainWindow->setName(problems.isEmpty() ? juce::String(JucePlugin_Name)
                                               : JucePlugin_Name " - " + problems.joinIntoString("; "));
    }

    // ALSA comes first in the framework's list; a user who runs a JACK server
    // means it to be used.
    static void preferJack(juce::AudioDeviceManager& devices)
    {
        for (auto* type : devices.getAvailableDeviceTypes())
            if (type->getTypeName() == "JACK")
            {
                type->scanForDevices();
                if (!type->getDeviceNames().isEmpty())
                    devices.setCurrentAudioDeviceType("JACK", true);
                return;
            }
    }

    void timerCallback() override
    {
        if (endingSignal() != 0)
        {
            stopTimer();
            systemRequestedQuit();
            return;
        }
        if (++ticks % kStateCheckTicks != 0 || mainWindow == nullptr)
            return;
        auto& holder = *mainWindow->pluginHolder;
        holder.savePluginState();
        settings->setValue("windowX", mainWindow->getX());
        settings->setValue("windowY", mainWindow->getY());
        // A setup is kept only while a device plays, so that a server that
        // stopped does not take the user's choice with it.
        if (audioProblem.isEmpty())
            holder.saveAudioDeviceState();
    }

    juce::String clientName;
    WindowSlot windowSlot;
    std::unique_ptr<SettingsFile> settings;
    juce::StringArray settingsNotices;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<AudioWatch> audioWatch;
    juce::String audioProblem, settingsProblem;
    int ticks = 0;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new LumivexStandaloneApp();
}
