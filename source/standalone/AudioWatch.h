#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

// JACK's library prints every failed attempt to join a server to standard
// error: one a second while none runs. The framework silences it once it
// has joined one; this does so from the start, since the window and a line
// of the application's own say what is wrong.
void quietenJack();

// Watches the audio device from the message thread: says so where no device
// plays (no JACK server and no sound card, or a JACK server that stopped)
// and joins a JACK server as soon as one answers, with the setup it had.
class AudioWatch final : private juce::Timer
{
public:
    // Told the problem when it begins or changes, and an empty text once
    // the device plays again.
    using Show = std::function<void(const juce::String& problem)>;

    AudioWatch(juce::AudioDeviceManager& devices, Show show);
    ~AudioWatch() override;

private:
    void timerCallback() override;
    juce::String problem() const;
    void joinJack();

    juce::AudioDeviceManager& devices;
    Show show;
    juce::String shown;
};
