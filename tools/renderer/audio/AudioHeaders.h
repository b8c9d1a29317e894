#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What an audio file's own header promises, read straight from its bytes
// before a decoder believes any of it: a decoder quietly shortens a file
// whose header claims more than it holds, stops at the end a crashed
// recorder wrote into the header, and skips an Ogg page that fails its
// checksum.

// Bytes to read from, with a position a decoder moves.
struct ByteSource
{
    virtual ~ByteSource() = default;
    virtual std::int64_t size() const = 0;
    virtual std::int64_t readAt(std::int64_t at, void* into, std::int64_t bytes) const = 0;

    std::int64_t position = 0;
    // Chunks the decoder is shown as filler, by where their IDs stand (HeaderClaims::hiddenFromDecoder).
    std::vector<std::int64_t> hidden;
};

struct HeaderClaims
{
    int channels = 0;
    std::optional<double> sampleRate;
    std::int64_t dataOffset = -1, dataBytes = -1;
    std::int64_t bytesPerFrame = 0;          // 0 where the encoding is compressed
    std::optional<std::uint32_t> frames;     // AIFF's own count, beside its sound data
    std::optional<std::uint32_t> factFrames; // a compressed WAV's real length
    bool compressed = false;
    std::optional<std::uint32_t> channelMask; // an extensible WAV's speakers, as written
    std::vector<std::string> otherChunks;     // chunks of content no output carries: "iXML", "smpl"
    // Text tags as the file holds them, by their chunk's ID ("ICMT", "ANNO"),
    // trailing zeros gone: libsndfile drops every tag of a WAV that holds one
    // of 2,046 bytes or more, and refuses outright an AIFF with a text chunk
    // of 8,190 or more.
    std::vector<std::pair<std::string, std::string>> texts;
    // Where the IDs of the text chunks libsndfile refuses stand: shown to it
    // as filler, so that it reads the rest of the file.
    std::vector<std::int64_t> hiddenFromDecoder;
    // Why the file is no whole audio file of its kind, or empty.
    std::string damage;
};

// The claims of a WAV, RF64 or AIFF header; nullopt for other kinds.
std::optional<HeaderClaims> headerClaims(const ByteSource& source);

// For an Ogg stream: why it is damaged (a page that fails its checksum, bytes
// between pages, a page cut off), or empty when every page is whole.
// Not an Ogg stream: empty.
std::string oggDamage(const ByteSource& source);

// For a FLAC stream: why its header's length is a lie (its last frame starts
// past the frames it promises), or empty. Not FLAC: empty.
std::string flacDamage(const ByteSource& source);
