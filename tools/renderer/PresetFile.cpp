/*
 * Parses the bytes of a VST3 preset. It checks the header, format version and class ID, finds the
 * chunk list, and requires every chunk to lie between the header and the list. The single "Comp"
 * chunk becomes the component state, and a document-type declaration in any chunk is refused. The
 * state's XML must be a Parameters element holding a value for each ID in ParameterIDs::all.
 * Failures come back as nullopt with a reason in error, which readVst3Preset prefixes with the
 * shown path.
 */
#include "PresetFile.h"

#include "OutputFile.h"
#include "ParameterTable.h"
#include "StateRules.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace
{
// The layout the VST3 SDK writes: "VST3", a format version, the class ID in
// ASCII and the chunk list's offset; there, "List", a count and per chunk an
// ID, an offset and a size.
constexpr std::int64_t kHeaderBytes = 4 + 4 + 32 + 8, kListHeaderBytes = 8, kEntryBytes = 4 + 8 + 8;
constexpr std::int32_t kFormatVersion = 1;
// Bounds the chunk count before entries are read.
constexpr std::int32_t kMostChunks = 64;

// Assembles the bytes least significant first. A 4-byte read is sign-extended, so FF FF FF FF
// gives -1 and a negative count fails the check of count below 1. An 8-byte offset with its top
// bit set comes out negative and fails the lower-bound checks.
std::int64_t littleEndian(const char* at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(at[i])) << (8 * i);
    if (bytes == 4)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return static_cast<std::int64_t>(value);
}

// Sets the reason and returns nullopt, so that each check is a single return statement.
std::optional<Vst3Preset> fail(juce::String& error, const juce::String& why)
{
    error = why;
    return std::nullopt;
}
} // namespace

std::optional<Vst3Preset> parseVst3Preset(const void* data, size_t byteCount, juce::String& error)
{
    const auto* bytes = static_cast<const char*>(data);
    const auto size = static_cast<std::int64_t>(byteCount);
    // At least 48 bytes guarantees the whole header is readable before any field is read.
    if (size < kHeaderBytes || std::memcmp(bytes, "VST3", 4) != 0)
        return fail(error, "is not a VST3 preset");
    if (littleEndian(bytes + 4, 4) != kFormatVersion)
        return fail(error, "is a VST3 preset of an unknown format version");

    // Byte by byte: a NUL among them would end a string early and pass.
    if (!std::all_of(bytes + 8, bytes + 40,
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
        return fail(error, "is damaged: its class ID is not 32 hexadecimal digits");
    Vst3Preset preset;
    preset.classId = juce::String(juce::CharPointer_ASCII(bytes + 8), 32);

    const auto listAt = littleEndian(bytes + 40, 8);
    // Requiring listAt to be at most size - 8 keeps the "List" tag and the count inside the file;
    // with 100 bytes, listAt can be at most 92.
    if (listAt < kHeaderBytes || listAt > size - kListHeaderBytes ||
        std::memcmp(bytes + listAt, "List", 4) != 0)
        return fail(error, "is damaged: its chunk list lies outside the file");
    const auto count = littleEndian(bytes + listAt + 4, 4);
    // Each entry takes 20 bytes. With 100 bytes and the list at 60, (100 - 60 - 8) / 20 is 1, so
    // only one entry fits.
    if (count < 1 || count > kMostChunks || count > (size - listAt - kListHeaderBytes) / kEntryBytes)
        return fail(error, "is damaged: its chunk list holds more entries than the file");

    int componentChunks = 0;
    for (std::int64_t i = 0; i < count; ++i)
    {
        const char* entry = bytes + listAt + kListHeaderBytes + i * kEntryBytes;
        const auto offset = littleEndian(entry + 4, 8), length = littleEndian(entry + 12, 8);
        // Every chunk lies between the header and the list.
        if (offset < kHeaderBytes || length < 0 || offset > listAt || length > listAt - offset)
            return fail(error, "is damaged: its chunk '" + juce::String(juce::CharPointer_ASCII(entry), 4) +
                                   "' lies outside the file");
        if (std::memcmp(entry, "Comp", 4) == 0)
        {
            ++componentChunks;
            // A second "Comp" chunk replaces the first, but it is counted and refused after the
            // loop.
            preset.componentState.replaceAll(bytes + offset, static_cast<size_t>(length));
        }
        // The controller's state and the meta information are documents too, handed on unread.
        else if (!StateRules::declaresNoDocumentType(
                     bytes + offset, static_cast<int>(std::min<std::int64_t>(length, INT32_MAX))))
            return fail(error, "declares a document type (<!DOCTYPE>, <!ENTITY>) in its chunk '" +
                                   shownPath(std::string(entry, 4)) +
                                   "', which no preset of this plug-in holds; it is refused unread");
    }
    if (componentChunks != 1)
        return fail(error, componentChunks == 0 ? "holds no settings of a plug-in"
                                                : "is damaged: it holds two sets of settings");

    const auto* state = static_cast<const char*>(preset.componentState.getData());
    const auto stateBytes = static_cast<int>(preset.componentState.getSize());
    const auto document = StateRules::documentOf(state, stateBytes);
    // A document type is what expands without end; no preset of this plug-in declares one.
    if (document == nullptr && !StateRules::declaresNoDocumentType(state, stateBytes))
        return fail(error, "declares a document type (<!DOCTYPE>, <!ENTITY>), which no preset of this "
                           "plug-in holds; it is refused unread");
    if (document == nullptr || !document->hasTagName("Parameters"))
        return fail(error, "is damaged: its settings cannot be read");
    // Every listed ID must be present; other children are ignored.
    for (const char* id : ParameterIDs::all)
    {
        const auto* child = document->getChildByAttribute("id", id);
        if (child == nullptr || !child->hasAttribute("value"))
            return fail(error, "holds no value for the parameter " + juce::String(id));
        // Values are kept as the strings found, without conversion.
        preset.values[id] = child->getStringAttribute("value");
    }
    return preset;
}

std::optional<Vst3Preset> readVst3Preset(const std::string& path, juce::String& error)
{
    // The read is bounded by kMostPresetBytes and reports its own reason on failure.
    const auto bytes = readSmallFile(path, kMostPresetBytes, "preset", error);
    if (!bytes)
        return std::nullopt;
    auto preset = parseVst3Preset(bytes->getData(), bytes->getSize(), error);
    if (!preset)
        error = shownPath(path) + " " + error;
    return preset;
}
