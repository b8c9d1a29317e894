/*
 * Implements the VST3 byte stream over a string held in memory, for a plug-in state written into
 * it or read out of it. queryInterface hands back this same object for the stream and base
 * interfaces and nothing else. read, write, seek and tell share one position into data, which seek
 * keeps between 0 and the size.
 */
#include "Vst3MemoryStream.h"

#include <algorithm>
#include <cstring>

using namespace Steinberg;

// The interfaces' IDs as constants of their headers, so that the stream needs
// no definitions of the SDK's from whatever links it.
tresult PLUGIN_API StreamForOneCall::queryInterface(const TUID interfaceId, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    // The whole ID is compared byte for byte.
    if (std::memcmp(interfaceId, IBStream_iid, sizeof(TUID)) == 0 ||
        std::memcmp(interfaceId, FUnknown_iid, sizeof(TUID)) == 0)
    {
        *obj = static_cast<IBStream*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API Vst3MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (buffer == nullptr || numBytes < 0)
        return kInvalidArgument;
    const auto available = static_cast<int64>(data.size()) - position;
    // Copies what is left, up to numBytes: with 10 bytes held and position 7, a request for 5
    // gives 3 and leaves position at 10, where later reads give 0 with kResultOk.
    const auto count = static_cast<int32>(std::clamp<int64>(available, 0, numBytes));
    if (count > 0)
        std::memcpy(buffer, data.data() + position, static_cast<size_t>(count));
    position += count;
    if (numBytesRead != nullptr)
        *numBytesRead = count;
    return kResultOk;
}

tresult PLUGIN_API Vst3MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (buffer == nullptr || numBytes < 0)
        return kInvalidArgument;
    const auto at = static_cast<size_t>(position);
    // A write inside the data overwrites it, and one past the end grows it: with 4 bytes held and
    // position 2, writing 5 leaves 7 bytes.
    if (data.size() < at + static_cast<size_t>(numBytes))
        data.resize(at + static_cast<size_t>(numBytes));
    std::memcpy(data.data() + at, buffer, static_cast<size_t>(numBytes));
    position += numBytes;
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult PLUGIN_API Vst3MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    if (mode != kIBSeekSet && mode != kIBSeekCur && mode != kIBSeekEnd)
        return kInvalidArgument;
    const int64 base = mode == kIBSeekSet   ? 0
                       : mode == kIBSeekCur ? position
                                            : static_cast<int64>(data.size());
    // Refuses any target outside 0 to the size and leaves position as it was: at 30 of 100,
    // kIBSeekCur by -40 gives kResultFalse.
    if (pos < -base || pos > static_cast<int64>(data.size()) - base)
        return kResultFalse;
    position = base + pos;
    if (result != nullptr)
        *result = position;
    return kResultOk;
}

tresult PLUGIN_API Vst3MemoryStream::tell(int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = position;
    return kResultOk;
}
