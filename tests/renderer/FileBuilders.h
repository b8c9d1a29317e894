#pragma once

// Files the host tool's tests make for themselves: WAV headers that say what
// a test wants them to say, presets rebuilt around another document, and
// what a folder holds afterwards.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Every file under a folder, hidden ones included, with its bytes (as
// strings: the framework's MemoryBlock compares two empty blocks through a
// null pointer).
inline std::map<juce::String, std::string> contentsOf(const juce::File& folder)
{
    std::map<juce::String, std::string> files;
    for (const auto& file :
         folder.findChildFiles(juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData(bytes);
        files[file.getRelativePathFrom(folder)] =
            std::string(static_cast<const char*>(bytes.getData()), bytes.getSize());
    }
    return files;
}

inline juce::StringArray namesIn(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file :
         folder.findChildFiles(juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        names.add(file.getRelativePathFrom(folder));
    return names;
}

inline juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return bytes;
}

inline void writeBytes(const juce::File& file, const void* data, size_t size)
{
    ASSERT_TRUE(file.replaceWithData(data, size));
}

// A canonical 16-bit PCM WAV header for the given channels and data size.
inline juce::MemoryBlock wavHeader(int channels, std::uint32_t dataBytes)
{
    juce::MemoryOutputStream out;
    const auto block = static_cast<std::uint16_t>(channels * 2);
    out.write("RIFF", 4);
    out.writeInt(static_cast<int>(36 + dataBytes));
    out.write("WAVEfmt ", 8);
    out.writeInt(16);
    out.writeShort(1);
    out.writeShort(static_cast<short>(channels));
    out.writeInt(48000);
    out.writeInt(48000 * block);
    out.writeShort(static_cast<short>(block));
    out.writeShort(16);
    out.write("data", 4);
    out.writeInt(static_cast<int>(dataBytes));
    return out.getMemoryBlock();
}

inline juce::MemoryBlock wavOf(int channels, int frames)
{
    auto bytes = wavHeader(channels, static_cast<std::uint32_t>(channels * frames * 2));
    for (int i = 0; i < channels * frames * 2; ++i)
        bytes.append(&i, 1);
    return bytes;
}

// A preset of this plug-in rebuilt around another document, the SDK's layout
// kept; the framework's private trailer, if given, after the document.
inline juce::MemoryBlock presetHolding(const juce::MemoryBlock& original, const std::string& document,
                                       const juce::MemoryBlock& trailer = {})
{
    juce::MemoryOutputStream out;
    out.write(original.getData(), 40); // "VST3", the version, the class ID
    const auto componentBytes =
        8 + static_cast<std::int64_t>(document.size()) + 1 + static_cast<std::int64_t>(trailer.getSize());
    out.writeInt64(48 + componentBytes);
    out.write("VC2!", 4);
    out.writeInt(static_cast<int>(document.size()));
    out.write(document.data(), document.size());
    out.writeByte(0);
    out.write(trailer.getData(), trailer.getSize());
    out.write("List", 4);
    out.writeInt(1);
    out.write("Comp", 4);
    out.writeInt64(48);
    out.writeInt64(componentBytes);
    return out.getMemoryBlock();
}

// A file as libsndfile's own writer makes it, of any kind and encoding it
// writes, from interleaved samples; before the audio, prepare may give it
// metadata. False, with libsndfile's reason in error, where it cannot.
template <typename Prepare>
bool writeWithLibsndfile(const juce::File& file, int format, int channels, int sampleRate,
                         const std::vector<double>& interleaved, Prepare prepare, std::string& error)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    auto* sound = sf_open(file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (sound == nullptr)
    {
        error = sf_strerror(nullptr);
        return false;
    }
    prepare(sound);
    const auto frames = static_cast<sf_count_t>(interleaved.size()) / channels;
    const bool written = sf_writef_double(sound, interleaved.data(), frames) == frames;
    return sf_close(sound) == 0 && written;
}

inline bool writeWithLibsndfile(const juce::File& file, int format, int channels, int sampleRate,
                                const std::vector<double>& interleaved)
{
    std::string error;
    return writeWithLibsndfile(
        file, format, channels, sampleRate, interleaved, [](SNDFILE*) {}, error);
}

// The processor's settings document, as a preset holds it: these values,
// each replaceable by ID.
inline std::string parametersDocument(const std::map<std::string, std::string>& changed = {})
{
    std::map<std::string, std::string> values{{"depth", "0.25"},   {"phase", "0.5"}, {"rateHz", "9.0"},
                                              {"rateSync", "2.0"}, {"shape", "0.0"}, {"swing", "0.0"},
                                              {"symmetry", "0.0"}, {"sync", "0.0"}};
    for (const auto& [id, value] : changed)
        values[id] = value;
    std::string document = R"(<?xml version="1.0" encoding="UTF-8"?> <Parameters>)";
    for (const auto& [id, value] : values)
        document += "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
    return document + "</Parameters>";
}

// Where a chunk's ID first stands in a file's bytes, or -1.
inline int offsetOf(const juce::MemoryBlock& bytes, const char* id)
{
    const std::string text(static_cast<const char*>(bytes.getData()), bytes.getSize());
    const auto at = text.find(id);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

inline std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    if (const auto at = text.find(from); at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}
