#include "AudioHeaders.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
class ChunkReader
{
public:
    explicit ChunkReader(const ByteSource& s) : source(s) {}

    bool bytesAt(std::int64_t at, void* into, std::int64_t count) const
    {
        return source.readAt(at, into, count) == count;
    }
    std::optional<std::uint64_t> numberAt(std::int64_t at, int bytes, bool bigEndian) const
    {
        unsigned char raw[8];
        if (bytes > 8 || !bytesAt(at, raw, bytes))
            return std::nullopt;
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= static_cast<std::uint64_t>(raw[bigEndian ? bytes - 1 - i : i]) << (8 * i);
        return value;
    }
    // An ID of four characters, or a tag's shorter mark such as "ID3".
    bool idAt(std::int64_t at, const char* id) const
    {
        const auto length = static_cast<std::int64_t>(std::strlen(id));
        char raw[4];
        return length <= 4 && bytesAt(at, raw, length) &&
               std::memcmp(raw, id, static_cast<size_t>(length)) == 0;
    }
    // Four printable ASCII characters, as every chunk's ID is.
    bool chunkIdAt(std::int64_t at) const
    {
        unsigned char raw[4];
        if (!bytesAt(at, raw, 4))
            return false;
        for (auto c : raw)
            if (c < 0x20 || c > 0x7E)
                return false;
        return true;
    }
    // Nothing but zeros (padding to a sector) from here to the end.
    bool onlyZerosFrom(std::int64_t at) const
    {
        std::vector<char> piece(1 << 16);
        while (at < source.size())
        {
            const auto n = source.readAt(at, piece.data(), static_cast<std::int64_t>(piece.size()));
            if (n <= 0)
                return false;
            for (std::int64_t i = 0; i < n; ++i)
                if (piece[static_cast<size_t>(i)] != 0)
                    return false;
            at += n;
        }
        return true;
    }

    const ByteSource& source;
};

constexpr int kMostChunks = 4096;

// A text tag longer than this is named, not carried: lyrics and notes run to
// kilobytes, and no tag is a megabyte.
constexpr std::int64_t kMostTextBytes = 1 << 20;
// The longest AIFF text chunk libsndfile's reader takes without refusing the file.
constexpr std::int64_t kLongestAiffTextLibsndfileReads = 8189;

// A chunk's bytes as text, without the zeros that end and pad it.
std::string textAt(const ChunkReader& chunks, std::int64_t at, std::int64_t bytes)
{
    std::string text(static_cast<size_t>(bytes), '\0');
    if (!chunks.bytesAt(at, text.data(), bytes))
        return {};
    text.resize(std::min(text.size(), text.find('\0')));
    return text;
}

// The text tags of a chunk: an AIFF's name, author, copyright and annotation,
// or a WAV's LIST of INFO, each of its entries one tag.
void collectTexts(const ChunkReader& chunks, std::int64_t at, std::int64_t size, bool aiff, bool bigEndian,
                  HeaderClaims& claims)
{
    const auto keep = [&](const std::string& id, std::int64_t from, std::int64_t bytes)
    {
        if (bytes > kMostTextBytes)
            claims.otherChunks.push_back(id);
        else if (const auto text = textAt(chunks, from, bytes); !text.empty())
            claims.texts.emplace_back(id, text);
    };
    if (aiff)
    {
        for (const char* id : {"NAME", "AUTH", "(c) ", "ANNO"})
            if (chunks.idAt(at, id))
            {
                keep(id, at + 8, size);
                if (size > kLongestAiffTextLibsndfileReads)
                    claims.hiddenFromDecoder.push_back(at);
            }
        return;
    }
    if (!chunks.idAt(at, "LIST") || !chunks.idAt(at + 8, "INFO"))
        return;
    const auto end = at + 8 + size;
    for (auto entry = at + 12; entry + 8 <= end;)
    {
        const auto bytes = chunks.numberAt(entry + 4, 4, bigEndian);
        if (!bytes || entry + 8 + static_cast<std::int64_t>(*bytes) > end || !chunks.chunkIdAt(entry))
            return;
        char id[4]{};
        chunks.bytesAt(entry, id, 4);
        keep(std::string(id, 4), entry + 8, static_cast<std::int64_t>(*bytes));
        entry += 8 + static_cast<std::int64_t>(*bytes) + static_cast<std::int64_t>(*bytes & 1);
    }
}

// The chunks whose content the renderer reads or carries over (libsndfile
// carries text tags, broadcast info, cue points and the layout), and those
// that hold nothing of the recording.
bool isCarriedOrEmpty(const ChunkReader& chunks, std::int64_t at)
{
    for (const char* id : {"fmt ", "data", "fact", "bext", "cue ", "ds64", "PEAK", "JUNK", "junk", "PAD ",
                           "FLLR", "COMM", "SSND", "NAME", "AUTH", "(c) ", "ANNO", "MARK", "FVER", "CHAN"})
        if (chunks.idAt(at, id))
            return true;
    return chunks.idAt(at, "LIST") && chunks.idAt(at + 8, "INFO");
}

// A chunk's ID as it stands, and a LIST's kind with it: "iXML", "LIST/adtl".
std::string chunkName(const ChunkReader& chunks, std::int64_t at)
{
    char id[8]{};
    chunks.bytesAt(at, id, 4);
    std::string name(id, 4);
    if (name == "LIST" && chunks.bytesAt(at + 8, id + 4, 4))
        name += "/" + std::string(id + 4, 4);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

// Why a WAV's LIST chunk is damaged, or nothing: each of its entries must lie
// whole within it. libsndfile walks the entries by the sizes they claim, and
// one beyond the list sends its count round past four gigabytes, for minutes.
std::string listDamage(const ChunkReader& chunks, std::int64_t at, std::int64_t size, bool bigEndian)
{
    if (!chunks.idAt(at, "LIST"))
        return {};
    const auto end = at + 8 + size;
    for (auto entry = at + 12; entry + 8 <= end;)
    {
        const auto bytes = static_cast<std::int64_t>(chunks.numberAt(entry + 4, 4, bigEndian).value_or(0));
        if (entry + 8 + bytes > end)
            return "is damaged: an entry of its " + chunkName(chunks, at) + " chunk claims " +
                   std::to_string(bytes) + " bytes, and " + std::to_string(end - entry - 8) + " follow";
        entry += 8 + bytes + (bytes & 1);
    }
    return {};
}

// What follows the audio data must be whole chunks to the end of the file,
// padding, or a tag appended by a music library; anything else is audio
// that the header does not count.
std::string whyTailIsNoChunks(const ChunkReader& chunks, std::int64_t at, bool bigEndian, const char* dataId,
                              HeaderClaims& claims)
{
    const auto end = chunks.source.size();
    for (int chunk = 0; chunk < kMostChunks && at < end; ++chunk)
    {
        if (chunks.idAt(at, "ID3") || chunks.idAt(at, "TAG"))
            return {};
        if (chunks.idAt(at, dataId))
            return "holds two chunks of audio data";
        const auto size = chunks.numberAt(at + 4, 4, bigEndian);
        if (!chunks.chunkIdAt(at) || !size || at + 8 + static_cast<std::int64_t>(*size) > end)
        {
            if (chunks.onlyZerosFrom(at))
                return {};
            return "holds " + std::to_string(end - at) +
                   " bytes after the audio its header counts, and they are no chunk: a recording cut off "
                   "before its header was finished, or a damaged header. The renderer does not guess where "
                   "its audio ends";
        }
        if (std::strcmp(dataId, "data") == 0)
            if (auto damage = listDamage(chunks, at, static_cast<std::int64_t>(*size), bigEndian);
                !damage.empty())
                return damage;
        if (!isCarriedOrEmpty(chunks, at))
            claims.otherChunks.push_back(chunkName(chunks, at));
        collectTexts(chunks, at, static_cast<std::int64_t>(*size), std::strcmp(dataId, "SSND") == 0,
                     bigEndian, claims);
        at += 8 + static_cast<std::int64_t>(*size) + static_cast<std::int64_t>(*size & 1);
    }
    return {};
}

// An 80-bit extended float's value, as AIFF stores its sample rate.
double extendedAt(const ChunkReader& chunks, std::int64_t at)
{
    const auto exponent = chunks.numberAt(at, 2, true).value_or(0);
    const auto mantissa = chunks.numberAt(at + 2, 8, true).value_or(0);
    if (mantissa == 0)
        return 0.0;
    const int power = static_cast<int>(exponent & 0x7FFF) - 16383 - 63;
    const double magnitude = std::ldexp(static_cast<double>(mantissa), power);
    return (exponent & 0x8000) != 0 ? -magnitude : magnitude;
}
} // namespace

std::optional<HeaderClaims> headerClaims(const ByteSource& source)
{
    const ChunkReader chunks(source);
    const bool riff = chunks.idAt(0, "RIFF") || chunks.idAt(0, "RF64") || chunks.idAt(0, "RIFX");
    const bool aiff = chunks.idAt(0, "FORM") && (chunks.idAt(8, "AIFF") || chunks.idAt(8, "AIFC"));
    if (!(riff && chunks.idAt(8, "WAVE")) && !aiff)
        return std::nullopt;
    const bool bigEndian = aiff || chunks.idAt(0, "RIFX");
    const bool aifc = chunks.idAt(8, "AIFC");

    HeaderClaims claims;
    claims.compressed = aifc;
    std::optional<std::uint64_t> rf64DataBytes;
    std::int64_t at = 12;
    for (int chunk = 0; chunk < kMostChunks && at + 8 <= source.size(); ++chunk)
    {
        const auto size = chunks.numberAt(at + 4, 4, bigEndian);
        if (!size)
            break;
        const std::int64_t body = at + 8;
        const std::int64_t next =
            body + static_cast<std::int64_t>(*size) + static_cast<std::int64_t>(*size & 1);
        const bool audio = (chunks.idAt(at, "data") && riff) || (chunks.idAt(at, "SSND") && aiff);
        // Before the audio every chunk lies whole within the file: libsndfile
        // walks one that claims more for as long as it claims, minutes for
        // four gigabytes, reading nothing.
        if (!audio && body + static_cast<std::int64_t>(*size) > source.size())
        {
            claims.damage = "is damaged: its " + chunkName(chunks, at) + " chunk claims " +
                            std::to_string(*size) + " bytes, and " + std::to_string(source.size() - body) +
                            " follow";
            break;
        }
        if (auto damage =
                riff ? listDamage(chunks, at, static_cast<std::int64_t>(*size), bigEndian) : std::string();
            !damage.empty())
        {
            claims.damage = std::move(damage);
            break;
        }
        if (chunks.idAt(at, "ds64"))
            rf64DataBytes = chunks.numberAt(body + 8, 8, false);
        else if (chunks.idAt(at, "fmt ") && riff)
        {
            claims.channels = static_cast<int>(chunks.numberAt(body + 2, 2, bigEndian).value_or(0));
            claims.sampleRate = static_cast<double>(chunks.numberAt(body + 4, 4, bigEndian).value_or(0));
            const auto blockAlign = chunks.numberAt(body + 12, 2, bigEndian).value_or(0);
            auto tag = chunks.numberAt(body, 2, bigEndian).value_or(0);
            constexpr std::uint64_t kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;
            // An extensible format names its encoding in its subformat's first two bytes.
            if (tag == kExtensible && *size >= 40)
            {
                claims.channelMask =
                    static_cast<std::uint32_t>(chunks.numberAt(body + 20, 4, bigEndian).value_or(0));
                tag = chunks.numberAt(body + 24, 2, bigEndian).value_or(0);
            }
            claims.compressed = tag != kPcm && tag != kFloat;
            const auto bits = static_cast<std::int64_t>(chunks.numberAt(body + 14, 2, bigEndian).value_or(0));
            if (!claims.compressed &&
                static_cast<std::int64_t>(blockAlign) != claims.channels * ((bits + 7) / 8))
                claims.damage = "contradicts itself: its frames of " + std::to_string(claims.channels) +
                                " channels of " + std::to_string(bits) + "-bit samples are said to be " +
                                std::to_string(blockAlign) + " bytes long";
            if (!claims.compressed)
                claims.bytesPerFrame = static_cast<std::int64_t>(blockAlign);
        }
        else if (chunks.idAt(at, "fact") && riff)
            claims.factFrames = static_cast<std::uint32_t>(chunks.numberAt(body, 4, bigEndian).value_or(0));
        else if (chunks.idAt(at, "COMM") && aiff)
        {
            claims.channels = static_cast<int>(chunks.numberAt(body, 2, true).value_or(0));
            claims.frames = static_cast<std::uint32_t>(chunks.numberAt(body + 2, 4, true).value_or(0));
            const auto bits = static_cast<std::int64_t>(chunks.numberAt(body + 6, 2, true).value_or(0));
            claims.sampleRate = extendedAt(chunks, body + 8);
            if (aifc && *size >= 22)
                claims.compressed = !chunks.idAt(body + 18, "NONE") && !chunks.idAt(body + 18, "twos") &&
                                    !chunks.idAt(body + 18, "fl32") && !chunks.idAt(body + 18, "FL32");
            if (!claims.compressed)
                claims.bytesPerFrame = claims.channels * ((bits + 7) / 8);
        }
        else if (audio)
        {
            // An RF64 size beyond any file is held at a size no file reaches, so that it reads as
            // more than the file holds and sums stay within range.
            constexpr std::uint64_t kBeyondAnyFile = std::uint64_t{1} << 62;
            if (riff)
            {
                claims.dataOffset = body;
                const auto claimed = *size == 0xFFFFFFFFu && rf64DataBytes ? *rf64DataBytes : *size;
                claims.dataBytes = static_cast<std::int64_t>(std::min(claimed, kBeyondAnyFile));
            }
            else
            {
                const auto offset = static_cast<std::int64_t>(chunks.numberAt(body, 4, true).value_or(0));
                claims.dataOffset = body + 8 + offset;
                claims.dataBytes = static_cast<std::int64_t>(*size) - 8 - offset;
                if (claims.dataBytes < 0)
                    claims.damage = "is damaged: its sound data begins past its own end";
            }
            const auto end = claims.dataOffset + claims.dataBytes;
            if (end <= source.size() && claims.damage.empty())
                claims.damage =
                    whyTailIsNoChunks(chunks, end + (end & 1), bigEndian, riff ? "data" : "SSND", claims);
            break;
        }
        if (!isCarriedOrEmpty(chunks, at))
            claims.otherChunks.push_back(chunkName(chunks, at));
        collectTexts(chunks, at, static_cast<std::int64_t>(*size), aiff, bigEndian, claims);
        at = next;
    }
    return claims;
}

namespace
{
// The checksum of Ogg pages: CRC-32 with the polynomial 0x04C11DB7, most
// significant bit first, starting from zero.
std::uint32_t oggChecksum(const unsigned char* bytes, size_t count)
{
    static const auto table = []
    {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i)
        {
            std::uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    std::uint32_t crc = 0;
    for (size_t i = 0; i < count; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ bytes[i]) & 0xFF];
    return crc;
}
} // namespace

std::string oggDamage(const ByteSource& source)
{
    const ChunkReader chunks(source);
    if (!chunks.idAt(0, "OggS"))
        return {};
    constexpr std::int64_t kPageHeader = 27;
    std::vector<unsigned char> page;
    bool startsOnly = true; // until the first page that begins no stream
    for (std::int64_t at = 0; at < source.size();)
    {
        unsigned char head[kPageHeader + 255];
        if (!chunks.idAt(at, "OggS"))
            return "is damaged: the bytes at " + std::to_string(at) + " belong to no Ogg page";
        if (!chunks.bytesAt(at, head, kPageHeader) ||
            !chunks.bytesAt(at + kPageHeader, head + kPageHeader, head[26]))
            return "is cut short: its Ogg page at byte " + std::to_string(at) + " ends past the file's end";
        std::int64_t length = kPageHeader + head[26];
        for (int i = 0; i < head[26]; ++i)
            length += head[kPageHeader + i];
        page.resize(static_cast<size_t>(length));
        if (!chunks.bytesAt(at, page.data(), length))
            return "is cut short: its Ogg page at byte " + std::to_string(at) + " ends past the file's end";
        const std::uint32_t stored =
            static_cast<std::uint32_t>(page[22]) | static_cast<std::uint32_t>(page[23]) << 8 |
            static_cast<std::uint32_t>(page[24]) << 16 | static_cast<std::uint32_t>(page[25]) << 24;
        std::memset(page.data() + 22, 0, 4);
        if (oggChecksum(page.data(), page.size()) != stored)
            return "is damaged: its Ogg page at byte " + std::to_string(at) + " fails its checksum";
        // Streams that begin together are one recording; one that begins later is chained on, and a
        // decoder that reads the first stream alone would drop it without a word.
        const bool beginsAStream = (page[5] & 0x02) != 0;
        if (beginsAStream && !startsOnly)
            return "holds Ogg streams chained one after another (the next begins at byte " +
                   std::to_string(at) + "); the renderer reads one stream, so split the file first";
        startsOnly = startsOnly && beginsAStream;
        at += length;
    }
    return {};
}

namespace
{
// A FLAC frame header's checksum: CRC-8 with the polynomial 0x07.
std::uint8_t flacHeaderChecksum(const unsigned char* bytes, size_t count)
{
    std::uint8_t crc = 0;
    for (size_t i = 0; i < count; ++i)
    {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// The first sample of the frame whose header starts at `at`, where a whole,
// checked frame header stands there.
std::optional<std::uint64_t> flacFrameStart(const unsigned char* at, size_t left, std::uint64_t fixedBlock)
{
    if (left < 6 || at[0] != 0xFF || (at[1] & 0xFE) != 0xF8)
        return std::nullopt;
    // The frame or sample number, coded as UTF-8 codes points are, up to 36 bits.
    size_t length = 1;
    std::uint64_t number = at[4];
    if ((at[4] & 0x80) != 0)
    {
        int ones = 0;
        while (ones < 8 && (at[4] & (0x80 >> ones)) != 0)
            ++ones;
        if (ones < 2 || ones > 7)
            return std::nullopt;
        length = static_cast<size_t>(ones);
        number = at[4] & (0x7F >> ones);
        for (size_t i = 1; i < length; ++i)
        {
            if (4 + i >= left || (at[4 + i] & 0xC0) != 0x80)
                return std::nullopt;
            number = number << 6 | (at[4 + i] & 0x3F);
        }
    }
    size_t size = 4 + length;
    const int blockCode = at[2] >> 4, rateCode = at[2] & 0x0F;
    size += blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0;
    size += rateCode == 12 ? 1 : rateCode == 13 || rateCode == 14 ? 2 : 0;
    if (size >= left || flacHeaderChecksum(at, size) != at[size])
        return std::nullopt;
    const bool variable = (at[1] & 0x01) != 0;
    return variable ? number : number * fixedBlock;
}
} // namespace

std::string flacDamage(const ByteSource& source)
{
    const ChunkReader chunks(source);
    unsigned char info[34];
    if (!chunks.idAt(0, "fLaC") || !chunks.bytesAt(8, info, 34))
        return {};
    const std::uint64_t fixedBlock = static_cast<std::uint64_t>(info[2]) << 8 | info[3];
    std::uint64_t total = info[13] & 0x0F;
    for (int i = 14; i < 18; ++i)
        total = total << 8 | info[i];
    if (total == 0) // a length the encoder did not know
        return {};
    // The last frame that begins in the file's last stretch, found from the end.
    constexpr std::int64_t kStretch = 1 << 16;
    const auto from = std::max<std::int64_t>(42, source.size() - kStretch);
    std::vector<unsigned char> tail(static_cast<size_t>(source.size() - from));
    if (tail.empty() || !chunks.bytesAt(from, tail.data(), static_cast<std::int64_t>(tail.size())))
        return {};
    for (size_t at = tail.size() - 1; at-- > 0;)
        if (const auto start = flacFrameStart(tail.data() + at, tail.size() - at, fixedBlock))
            return *start < total
                       ? std::string()
                       : "promises " + std::to_string(total) +
                             " frames in its header, but its audio goes on past frame " +
                             std::to_string(*start) + ": the header is damaged or was never finished";
    return {};
}
