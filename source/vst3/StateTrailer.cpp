#include "StateTrailer.h"

#include "FrameworkFormats.h"

#include <cstdint>
#include <cstring>

namespace
{
constexpr const char* kMarker = FrameworkFormats::kStateTrailerMarker;
constexpr std::size_t kMarkerLength = sizeof FrameworkFormats::kStateTrailerMarker - 1;

// Reads the wrapper's binary value tree strictly: a type, a few named
// properties of bounded size, and no children.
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
            if (!anyString() || !scalarValue())
                return false;
        return compressedInt(children) && children == 0 && at == end;
    }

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

    // A number or a switch: its size, a type byte, at most eight bytes.
    bool scalarValue()
    {
        std::int64_t bytes = 0;
        if (!compressedInt(bytes) || bytes < 1 || bytes > 9 || end - at < bytes)
            return false;
        constexpr unsigned char kInt = 1, kTrue = 2, kFalse = 3, kDouble = 4, kInt64 = 6, kUndefined = 9;
        const auto type = static_cast<unsigned char>(*at);
        at += bytes;
        return type == kInt || type == kTrue || type == kFalse || type == kDouble || type == kInt64 ||
               type == kUndefined;
    }

    const char* at;
    const char* end;
};

bool endsWithMarker(const char* data, std::size_t size)
{
    return size >= kMarkerLength + 8 && std::memcmp(data + size - kMarkerLength, kMarker, kMarkerLength) == 0;
}

// A marker at the end of the first size bytes, with a trailer the wrapper can read.
bool wellFormedTrailer(const char* data, std::size_t size)
{
    std::uint64_t treeSize = 0;
    std::memcpy(&treeSize, data + size - kMarkerLength - 8, 8);
    // Before the tree stands the wrapper's 8-byte zero; a size the block cannot hold is corrupt.
    const std::size_t room = size - kMarkerLength - 8;
    return room >= 8 && treeSize <= room - 8 &&
           (treeSize == 0 ||
            TreeReader(data + room - treeSize, static_cast<std::size_t>(treeSize)).wellFormedTree());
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
