#include "StateStreams.h"

#include "ComSupport.h"

#include <algorithm>
#include <cstring>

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

tresult PLUGIN_API StreamForOneCall::queryInterface(const TUID interfaceId, void** obj)
{
    if (sameInterface(interfaceId, IBStream::iid) || sameInterface(interfaceId, FUnknown::iid))
    {
        *obj = static_cast<IBStream*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API MemoryState::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (buffer == nullptr || numBytes < 0)
        return kInvalidArgument;
    const auto count = std::min(static_cast<std::size_t>(numBytes), size - position);
    std::memcpy(buffer, data + position, count);
    position += count;
    if (numBytesRead != nullptr)
        *numBytesRead = static_cast<int32>(count);
    return kResultOk;
}

tresult PLUGIN_API MemoryState::seek(int64 pos, int32 mode, int64* result)
{
    const auto base = mode == kIBSeekSet   ? 0
                      : mode == kIBSeekCur ? static_cast<int64>(position)
                                           : static_cast<int64>(size);
    if (base + pos < 0 || base + pos > static_cast<int64>(size))
        return kResultFalse;
    position = static_cast<std::size_t>(base + pos);
    if (result != nullptr)
        *result = static_cast<int64>(position);
    return kResultOk;
}

tresult PLUGIN_API MemoryState::tell(int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = static_cast<int64>(position);
    return kResultOk;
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
