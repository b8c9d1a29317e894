/*
 * Polls the device manager once a second on the message thread. Each tick compares the current
 * problem text with the one last shown and calls show only when it differs; while anything is
 * wrong it also tries joinJack. joinJack switches the manager to the JACK type once a JACK server
 * lists devices. If JACK is already the type, it reopens the saved setup, falling back to the
 * first JACK device name when the saved names fail.
 */
#include "AudioWatch.h"

#include <dlfcn.h>

namespace
{
constexpr int kCheckEveryMs = 1000;
const juce::String kJack{"JACK"};

// C linkage lets it be handed to the JACK library's C setters; the text is dropped.
extern "C" void ignoreJackMessage(const char*) {}
} // namespace

void quietenJack()
{
    // Loaded here as the framework loads it, and kept: the framework's own
    // loading then finds it with these functions set.
    void* library = dlopen("libjack.so.0", RTLD_LAZY);
    if (library == nullptr)
        return;
    using SetFunction = void (*)(void (*)(const char*));
    // Each setter is looked up by name, so a library lacking one skips it.
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (auto set = reinterpret_cast<SetFunction>(dlsym(library, name)))
            set(ignoreJackMessage);
}

AudioWatch::AudioWatch(juce::AudioDeviceManager& deviceManager, Show showTo)
    : devices(deviceManager), show(std::move(showTo))
{
    // A problem present at start is reported at once rather than a second later; shown starts
    // empty, so a playing device reports nothing.
    timerCallback();
    startTimer(kCheckEveryMs);
}

AudioWatch::~AudioWatch()
{
    stopTimer();
}

juce::String AudioWatch::problem() const
{
    auto* device = devices.getCurrentAudioDevice();
    if (device != nullptr && device->isOpen() && device->isPlaying())
        return {};
    if (device != nullptr && devices.getCurrentAudioDeviceType() == kJack)
        return "no sound: the JACK server has stopped; it is joined again when it returns";
    if (device != nullptr)
        return "no sound: the audio device " + device->getName() + " has stopped";
    return "no sound: no JACK server answers and no sound card was found";
}

void AudioWatch::timerCallback()
{
    const auto now = problem();
    if (now != shown)
    {
        shown = now;
        show(now);
    }
    if (now.isNotEmpty())
        joinJack();
}

void AudioWatch::joinJack()
{
    juce::AudioIODeviceType* jack = nullptr;
    for (auto* type : devices.getAvailableDeviceTypes())
        if (type->getTypeName() == kJack)
            jack = type;
    if (jack == nullptr)
        return;
    jack->scanForDevices();
    if (jack->getDeviceNames().isEmpty())
        return;
    // The switch opens that type's default device; the next tick judges it.
    if (devices.getCurrentAudioDeviceType() != kJack)
    {
        devices.setCurrentAudioDeviceType(kJack, true);
        return;
    }
    // The setup names JACK clients (system, ...) that a new server brings back.
    auto setup = devices.getAudioDeviceSetup();
    // Closed first, so the unchanged setup is opened anew rather than matched against the device
    // that stopped.
    devices.closeAudioDevice();
    // A non-empty result means the saved names failed; input and output are then both set to the
    // first name the scan listed.
    if (devices.setAudioDeviceSetup(setup, true).isNotEmpty())
    {
        setup.inputDeviceName = setup.outputDeviceName = jack->getDeviceNames()[0];
        devices.setAudioDeviceSetup(setup, true);
    }
}
