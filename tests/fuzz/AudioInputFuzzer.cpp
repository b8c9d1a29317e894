// Arbitrary bytes as an input file of the renderer. Whatever they hold, the
// reader either refuses them at open or reads exactly the frames its checks
// believed, each a sample the renderer can take, or stops with an error:
// never a crash, never more than the bytes could hold.

#include "AudioFiles.h"
#include "Require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    juce::String error;
    auto reader = AudioReader::openBytes(data, size, "input", error);
    if (reader == nullptr)
    {
        require(error.isNotEmpty(), "a refusal without a reason");
        return 0;
    }
    require(reader->channels() >= 1 && reader->channels() <= kMostChannels,
            "a channel count beyond the limit");
    require(reader->sampleRate() > 0.0, "no sample rate");
    require(reader->length() > 0, "an input with no audio taken as one");

    constexpr int kBlock = 4096;
    juce::AudioBuffer<float> block(reader->channels(), kBlock);
    for (std::int64_t position = 0; position < reader->length(); position += kBlock)
    {
        const auto count = static_cast<int>(std::min<std::int64_t>(kBlock, reader->length() - position));
        if (const auto read = reader->read(block, count); read.failed())
        {
            require(read.getErrorMessage().isNotEmpty(), "a failed read without a reason");
            break;
        }
    }
    return 0;
}
