#include "PluginEditor.h"
#include "ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace
{
// A DAW's threads at once: the audio thread processes blocks, an automation
// thread writes every parameter, another saves and restores the state, and
// the message thread runs an open editor's refresh. The thread sanitizer
// build turns any data race among them into a failure.
TEST(Threads, AudioAutomationStateAndEditorRunTogether)
{
    LumivexProcessor processor;
    TestPlayHead head;
    head.bpm = 132.0;
    head.playing = true;
    processor.setPlayHead(&head);
    processor.prepareToPlay(48000.0, 256);
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);

    std::atomic<bool> running{true}, everySampleFinite{true};
    std::atomic<long> blocks{0}, automationRounds{0}, restores{0};

    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            while (running)
            {
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.25f, 256);
                processor.processBlock(buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 256; ++i)
                        if (!std::isfinite(buffer.getSample(c, i)))
                            everySampleFinite = false;
                ++blocks;
            }
        });
    std::thread automation(
        [&]
        {
            std::mt19937 rng(3);
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            while (running)
            {
                for (auto* parameter : processor.getParameters())
                {
                    parameter->beginChangeGesture();
                    parameter->setValueNotifyingHost(unit(rng));
                    parameter->endChangeGesture();
                }
                ++automationRounds;
            }
        });
    std::thread state(
        [&]
        {
            while (running)
            {
                juce::MemoryBlock block;
                processor.getStateInformation(block);
                processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
                ++restores;
            }
        });

    // The message thread's own loop, with the editor's timer, for three seconds.
    juce::Timer::callAfterDelay(3000, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();
    running = false;
    for (auto* thread : {&audio, &automation, &state})
        thread->join();
    editor.reset();
    processor.setPlayHead(nullptr);

    EXPECT_TRUE(everySampleFinite);
    EXPECT_GT(blocks.load(), 10);
    EXPECT_GT(automationRounds.load(), 10);
    EXPECT_GT(restores.load(), 10);
}
} // namespace
