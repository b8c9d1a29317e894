// demo-signal: a chord to hear the plug-in on, written a block at a time.

#include "CommandLine.h"
#include "Commands.h"
#include "Interruption.h"
#include "PluginHost.h"
#include "Render.h"
#include "Writes.h"

#include <iostream>

// Needs exactly one OUT and checks its name, extension and writability before writing. The
// duration runs from 0.1 to 600 seconds (default 4), and the rate is a whole number from
// kLowestRate to kHighestRate (default 48000).
int demoSignalCommand(const std::vector<std::string>& words)
{
    const Arguments arguments("demo-signal", words, {"--seconds", "--rate"});
    if (arguments.files().size() != 1)
        return usage("demo-signal needs one OUT");
    const double seconds = arguments.number("--seconds", 0.1, 600.0).value_or(4.0);
    const double rate = arguments.number("--rate", kLowestRate, kHighestRate, true).value_or(48000.0);
    juce::String error;
    const auto target = outputTarget(arguments.files().front(), error);
    if (!target)
        return fail(error);
    if (const auto why = target->whyOnlyAnExtension("the signal"); why.isNotEmpty())
        return usage(why);
    if (!canWriteAudio(target->extension()))
        return usage("the signal must go into a " + juce::String(kWritableExtensions) +
                     " file: " + target->shown());
    if (const auto why = whyNotWrite({{*target, "the signal"}}, {}); why.isNotEmpty())
        return fail(why);

    // Truncated to whole frames: 4 s at 48000 Hz gives 192000, and 0.15 s at 44100 Hz gives 6615.
    const auto length = static_cast<std::int64_t>(rate * seconds);
    beginWriting();
    // Stereo, in the finest format the extension allows.
    auto writer = AudioWriter::create(*target, {rate, 2, finestFormatOf(target->extension()), false}, length,
                                      nullptr, error);
    if (writer == nullptr)
        return fail(error);
    constexpr int kBlock = 4096;
    juce::AudioBuffer<float> block(2, kBlock);
    for (std::int64_t start = 0; start < length; start += kBlock)
    {
        // An interruption drops the writer without finishing it and exits with 128 plus the signal
        // number, so signal 2 gives 130.
        if (const int signal = interruption(); signal != 0)
        {
            writer.reset();
            fail("stopped by " + signalName(signal) + ": nothing was written");
            return 128 + signal;
        }
        const int count = static_cast<int>(std::min<std::int64_t>(kBlock, length - start));
        block.setSize(2, count, false, false, true);
        // Each block is given its start and the whole length.
        demoSignal(block, start, length, rate);
        // A failed write stops the loop; finish() then reports what went wrong.
        if (!writer->write(block, count))
            break;
    }
    if (const auto result = writer->finish(); result.failed())
        return fail(result.getErrorMessage());
    std::cout << "wrote " << target->shown() << "\n";
    return 0;
}
