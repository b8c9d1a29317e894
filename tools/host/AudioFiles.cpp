#include "AudioFiles.h"

namespace
{
juce::AudioFormat* writerFormatFor(const juce::AudioFormatManager& formats, const juce::File& target)
{
    if (!AudioFiles::canWrite(target))
        return nullptr;
    return formats.findFormatForFileExtension(target.getFileExtension());
}
} // namespace

AudioFiles::AudioFiles()
{
    formats.registerFormat(new juce::WavAudioFormat(), true);
    formats.registerFormat(new juce::AiffAudioFormat(), false);
    formats.registerFormat(new juce::FlacAudioFormat(), false);
    formats.registerFormat(new juce::OggVorbisAudioFormat(), false);
}

std::unique_ptr<juce::AudioFormatReader> AudioFiles::open(const juce::File& file, juce::String& error) const
{
    if (!file.existsAsFile())
    {
        error = "cannot read input file " + file.getFullPathName() + ": no such file";
        return nullptr;
    }
    std::unique_ptr<juce::AudioFormatReader> reader(
        const_cast<juce::AudioFormatManager&>(formats).createReaderFor(file));
    if (reader == nullptr || reader->numChannels == 0 || reader->sampleRate <= 0.0)
    {
        error = "cannot read input file " + file.getFullPathName() + " as audio (" + kReadable + ")";
        return nullptr;
    }
    return reader;
}

bool AudioFiles::canWrite(const juce::File& target)
{
    return target.hasFileExtension("wav;aif;aiff;flac");
}

juce::Result AudioFiles::writeAtomically(const juce::File& target, double sampleRate, int channels, int bits,
                                         const Writing& write) const
{
    auto* format = writerFormatFor(formats, target);
    if (format == nullptr)
        return juce::Result::fail("the output must be a " + juce::String(kWritable) +
                                  " file: " + target.getFullPathName());
    if (!format->getPossibleBitDepths().contains(bits))
    {
        juce::StringArray depths;
        for (int depth : format->getPossibleBitDepths())
            depths.add(juce::String(depth));
        return juce::Result::fail(format->getFormatName() + " holds " + depths.joinIntoString(", ") +
                                  " bits, not " + juce::String(bits) +
                                  " (choose with --bits): " + target.getFullPathName());
    }

    juce::TemporaryFile temporary(target);
    {
        auto stream = std::make_unique<juce::FileOutputStream>(temporary.getFile());
        if (!stream->openedOk())
            return juce::Result::fail("cannot write into " + target.getParentDirectory().getFullPathName());
        std::unique_ptr<juce::AudioFormatWriter> writer(format->createWriterFor(
            stream.get(), sampleRate, static_cast<unsigned int>(channels), bits, {}, 0));
        if (writer == nullptr)
            return juce::Result::fail("cannot write a " + format->getFormatName() + " file of " +
                                      juce::String(channels) + " channels at " + juce::String(sampleRate) +
                                      " Hz");
        stream.release();
        if (const auto result = write(*writer); result.failed())
            return result;
    }
    if (!temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail("cannot move the result into place at " + target.getFullPathName());
    return juce::Result::ok();
}

juce::Result writeAudio(const juce::File& output, const juce::AudioBuffer<float>& audio, double sampleRate,
                        int bits)
{
    return AudioFiles().writeAtomically(
        output, sampleRate, audio.getNumChannels(), bits,
        [&](juce::AudioFormatWriter& writer)
        {
            return writer.writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples())
                       ? juce::Result::ok()
                       : juce::Result::fail("writing " + output.getFullPathName() + " failed");
        });
}
