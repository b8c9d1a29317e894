#include "StateTrailer.h"

#include <cstdint>
#include <cstring>

namespace
{
constexpr const char* kMarker = kStateTrailerMarker;
constexpr std::size_t kMarkerLength = sizeof kStateTrailerMarker - 1;
constexpr const char* kBypassName = "Bypass";

// The value tree's type bytes for what a trailer may hold.
constexpr unsigned char kInt = 1, kTrue = 2, kFalse = 3, kDouble = 4, kInt64 = 6, kUndefined = 9;

// Reads the wrapper's binary value tree strictly: a type, a few named
// properties of bounded size, and no children. Notes the bypass switch.
class TreeReader
{
public:
    TreeReader(const char* begin, std::size_t length) : at(begin), end(begin + length) {}

    bool wellFormedTree()
    {
        std::int64_t properties = 0, children = 0;
        if (!string(kMarker) || !compressedInt(properties) || properties < 0 || properties > 16)
            return false;
        for (std::int64_t i = 0; i < properties; ++i)
        {
            const char* name = at;
            if (!anyString() || !scalarValue(std::strcmp(name, kBypassName) == 0))
                return false;
        }
        return compressedInt(children) && children == 0 && at == end;
    }

    bool namesBypass = false;
    bool bypassOn = false;

private:
    bool string(const char* expected)
    {
        const auto length = std::strlen(expected) + 1;
        if (static_cast<std::size_t>(end - at) < length || std::memcmp(at, expected, length) != 0)
            return false;
        at += length;
        return true;
    }

    bool anyString()
    {
        const auto* zero = static_cast<const char*>(std::memchr(at, 0, static_cast<std::size_t>(end - at)));
        if (zero == nullptr || zero == at)
            return false;
        at = zero + 1;
        return true;
    }

    // A count byte (its top bit the sign), then that many little-endian bytes.
    bool compressedInt(std::int64_t& value)
    {
        if (at == end)
            return false;
        const auto head = static_cast<unsigned char>(*at++);
        const std::size_t bytes = head & 0x7f;
        if (bytes > 4 || static_cast<std::size_t>(end - at) < bytes)
            return false;
        std::uint32_t magnitude = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            magnitude |= static_cast<std::uint32_t>(static_cast<unsigned char>(at[i])) << (8 * i);
        at += bytes;
        value = (head & 0x80) != 0 ? -static_cast<std::int64_t>(magnitude) : magnitude;
        return true;
    }

    // A number or a switch: its size, a type byte, at most eight bytes. The
    // bypass reads as the framework reads it: any number but zero is on.
    bool scalarValue(bool isBypass)
    {
        std::int64_t bytes = 0;
        if (!compressedInt(bytes) || bytes < 1 || bytes > 9 || end - at < bytes)
            return false;
        const auto type = static_cast<unsigned char>(*at);
        bool nonZero = false;
        for (std::int64_t i = 1; i < bytes; ++i)
            nonZero = nonZero || at[i] != 0;
        at += bytes;
        if (type != kInt && type != kTrue && type != kFalse && type != kDouble && type != kInt64 &&
            type != kUndefined)
            return false;
        if (isBypass)
        {
            namesBypass = true;
            bypassOn = type == kTrue || ((type == kInt || type == kInt64 || type == kDouble) && nonZero);
        }
        return true;
    }

    const char* at;
    const char* end;
};

bool endsWithMarker(const char* data, std::size_t size)
{
    return size >= kMarkerLength + 8 && std::memcmp(data + size - kMarkerLength, kMarker, kMarkerLength) == 0;
}

// The trailer at the end of the first `size` bytes, if the wrapper can read it:
// where the processor's block ends, and the tree's bypass.
std::optional<TrailedState> wellFormedTrailer(const char* data, std::size_t size)
{
    std::uint64_t treeSize = 0;
    std::memcpy(&treeSize, data + size - kMarkerLength - 8, 8);
    // Before the tree stands the wrapper's 8-byte zero; a size the block cannot hold is corrupt.
    const std::size_t room = size - kMarkerLength - 8;
    if (room < 8 || treeSize > room - 8)
        return std::nullopt;
    TrailedState state{room - static_cast<std::size_t>(treeSize) - 8, std::nullopt};
    if (treeSize == 0)
        return state;
    TreeReader tree(data + room - treeSize, static_cast<std::size_t>(treeSize));
    if (!tree.wellFormedTree())
        return std::nullopt;
    if (tree.namesBypass)
        state.bypassed = tree.bypassOn;
    return state;
}

void appendLittleEndian(std::string& out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}
} // namespace

std::size_t safeStateLength(const char* data, std::size_t size)
{
    if (data == nullptr)
        return size;
    // Each cut may bare another marker; the wrapper only ever sees a good one or none.
    while (endsWithMarker(data, size) && !wellFormedTrailer(data, size))
        size -= kMarkerLength;
    return size;
}

TrailedState splitState(const char* data, std::size_t size)
{
    const std::size_t safe = safeStateLength(data, size);
    if (data != nullptr && endsWithMarker(data, safe))
        if (const auto trailer = wellFormedTrailer(data, safe))
            return *trailer;
    return {safe, std::nullopt};
}

std::string trailerHolding(bool bypassed)
{
    // The tree: its type, one property (a one-byte count), the name, a
    // one-byte value of the switch's type, no children (a zero count).
    std::string tree(kMarker, kMarkerLength + 1);
    tree += "\x01\x01";
    tree.append(kBypassName, std::strlen(kBypassName) + 1);
    tree += "\x01\x01";
    tree += static_cast<char>(bypassed ? kTrue : kFalse);
    tree += '\0';

    std::string trailer(8, '\0');
    trailer += tree;
    appendLittleEndian(trailer, tree.size());
    trailer.append(kMarker, kMarkerLength);
    return trailer;
}
