// The standalone application: the framework's window around the plug-in, as
// the framework's own application makes it, but that takes a running JACK
// server when the user has chosen no device yet, and that ends on SIGTERM or
// SIGINT (from a session manager, systemctl or Ctrl-C) as its close button
// ends it: the settings and the plug-in's state saved.

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

// The framework's window and its plug-in holder; after the modules it needs.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <csignal>

namespace
{
volatile std::sig_atomic_t quitRequested = 0;

extern "C" void requestQuit(int)
{
    quitRequested = 1;
}

class LumivexStandaloneApp final : public juce::JUCEApplication, private juce::Timer
{
public:
    LumivexStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        appProperties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        // The framework takes SIGINT for itself and quits without saving; these
        // replace its handler before the window exists, so a signal that comes
        // while the window opens is kept, and the timer turns it into a quit.
        struct sigaction action
        {
        };
        action.sa_handler = requestQuit;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);

        auto* settings = appProperties.getUserSettings();
        const bool deviceChosen = settings->getXmlValue("audioSetup") != nullptr;
        mainWindow = std::make_unique<juce::StandaloneFilterWindow>(
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            settings, false);
        if (!deviceChosen)
            preferJack(mainWindow->pluginHolder->deviceManager);
        mainWindow->setVisible(true);
        startTimer(50);
    }

    void shutdown() override
    {
        stopTimer();
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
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
        if (quitRequested == 0)
            return;
        stopTimer();
        systemRequestedQuit();
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new LumivexStandaloneApp();
}
