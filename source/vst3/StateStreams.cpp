#include "StateStreams.h"

#include <algorithm>

using namespace Steinberg;

bool readWholeState(IBStream& stream, std::string& bytes)
{
    constexpr std::size_t kPiece = 64u << 10;
    if (stream.seek(0, IBStream::kIBSeekSet, nullptr) != kResultOk)
        return false;
    bytes.clear();
    for (;;)
    {
        const auto at = bytes.size();
        bytes.resize(at + kPiece);
        int32 got = 0;
        const auto result = stream.read(bytes.data() + at, static_cast<int32>(kPiece), &got);
        bytes.resize(at + static_cast<std::size_t>(std::clamp<int32>(got, 0, static_cast<int32>(kPiece))));
        if (result != kResultOk)
            return false;
        if (got <= 0)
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
