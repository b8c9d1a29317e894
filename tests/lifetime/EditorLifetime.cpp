// Opens and closes the editor 100 times while another thread automates every
// parameter, then exits. Built with JUCE's leak detector on: any editor, knob,
// attachment or look-and-feel left alive is reported when the process ends.
// With --leak-on-purpose it leaks one object, to show that the report works.

#include "PluginEditor.h"

#include <atomic>
#include <cstring>
#include <iostream>
#include <random>
#include <thread>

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

        for (int i = 0; i < 100; ++i)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
            editor.reset();
        }

        running = false;
        automation.join();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);

        if (leakOnPurpose)
            new juce::Label();
    }
    std::cout << "opened and closed the editor 100 times\n";
    return 0;
}
