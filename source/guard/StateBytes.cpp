#include "StateBytes.h"

#include "Limits.h"

#include <algorithm>

namespace guard
{
// Each read lands in one piece buffer and only what came is kept: a stream
// that hands out a byte at a time costs a byte's work per read.
bool readWhole(ReadCall read, void* context, std::string& bytes)
{
    constexpr std::size_t kPiece = 64 << 10;
    bytes.clear();
    std::string piece(kPiece, '\0');
    for (;;)
    {
        const std::int64_t got = read(context, piece.data(), kPiece);
        if (got == 0)
            return true;
        if (got < 0 || static_cast<std::uint64_t>(got) > kPiece ||
            bytes.size() + static_cast<std::size_t>(got) > kMostStateBytes)
        {
            bytes.clear();
            return false;
        }
        bytes.append(piece.data(), static_cast<std::size_t>(got));
    }
}

bool writeWhole(WriteCall write, void* context, const std::string& bytes)
{
    for (std::size_t written = 0; written < bytes.size();)
    {
        const std::size_t left = bytes.size() - written;
        const std::int64_t took = write(context, bytes.data() + written, left);
        if (took <= 0 || static_cast<std::uint64_t>(took) > left)
            return false;
        written += static_cast<std::size_t>(took);
    }
    return true;
}
} // namespace guard
