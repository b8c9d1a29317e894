// Opens and closes the editor 100 times while another thread automates every
// parameter, then exits. Built with JUCE's leak detector on: any editor, knob,
// attachment or look-and-feel left alive is reported when the process ends.
// With --leak-on-purpose it leaks one object, to show that the report works.

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <atomic>
#include <cstring>
#include <iostream>
#include <random>
#include <thread>

namespace
{
// Every few milliseconds of the message loop, opens the editor if it is
// closed and closes it if it is open; stops the loop after the last close.
class OpenAndClose final : public juce::Timer
{
public:
    OpenAndClose(juce::AudioProcessor& p, int times) : processor(p), remaining(times) { startTimer(5); }

    void timerCallback() override
    {
        if (editor == nullptr)
        {
            editor.reset(processor.createEditorIfNeeded());
            return;
        }
        editor.reset();
        if (--remaining == 0)
        {
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    }

private:
    juce::AudioProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    int remaining;
};
} // namespace

int main(int argc, char* argv[])
{
    const bool leakOnPurpose = argc > 1 && std::strcmp(argv[1], "--leak-on-purpose") == 0;
    {
        const juce::ScopedJuceInitialiser_GUI juceRuntime;
        LumivexProcessor processor;
        std::atomic<bool> running{true};

        std::thread automation(
            [&]
            {
                std::mt19937 rng(1);
                std::uniform_real_distribution<float> unit(0.0f, 1.0f);
                while (running)
                    for (auto* parameter : processor.getParameters())
                        parameter->setValueNotifyingHost(unit(rng));
            });

        {
            OpenAndClose cycles(processor, 100);
            juce::MessageManager::getInstance()->runDispatchLoop();
        }

        running = false;
        automation.join();

        if (leakOnPurpose)
            new juce::Label();
    }
    std::cout << "opened and closed the editor 100 times\n";
    return 0;
}
