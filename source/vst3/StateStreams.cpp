#include "StateStreams.h"

#include <algorithm>

using namespace Steinberg;

// Each read lands in one piece buffer and only what came is kept: a stream
// that hands out a byte at a time costs a byte's work per read.
bool readWholeState(IBStream& stream, std::string& bytes)
{
    constexpr int32 kPiece = 64 << 10;
    if (stream.seek(0, IBStream::kIBSeekSet, nullptr) != kResultOk)
        return false;
    bytes.clear();
    std::string piece(static_cast<std::size_t>(kPiece), '\0');
    for (;;)
    {
        int32 got = 0;
        const auto result = stream.read(piece.data(), kPiece, &got);
        got = std::clamp<int32>(got, 0, kPiece);
        bytes.append(piece.data(), static_cast<std::size_t>(got));
        if (result != kResultOk)
            return false;
        if (got == 0)
            return true;
        if (bytes.size() > kMostStateBytes)
            return false;
    }
}

tresult PLUGIN_API WatchedWrites::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    int32 written = 0;
    const auto result = host.write(buffer, numBytes, &written);
    if (result != kResultOk || written != numBytes)
        shortWrite = true;
    if (numBytesWritten != nullptr)
        *numBytesWritten = written;
    return result;
}
