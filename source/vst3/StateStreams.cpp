/*
 * Adapts the host's IBStream to the read and write callbacks that guard::readWhole and
 * guard::writeWhole take, with the stream passed as their context. Each callback returns the byte
 * count moved, or -1 when the stream reports failure.
 */
#include "StateStreams.h"

#include "StateBytes.h"

#include <algorithm>
#include <climits>

using namespace Steinberg;

namespace
{
std::int64_t hostRead(void* context, char* buffer, std::size_t size)
{
    // IBStream counts in int32, so a larger request is cut to INT32_MAX bytes and the caller sees
    // a short read.
    const auto asked = static_cast<int32>(std::min<std::size_t>(size, INT32_MAX));
    int32 got = 0;
    if (static_cast<IBStream*>(context)->read(buffer, asked, &got) != kResultOk)
        return -1;
    return got;
}

std::int64_t hostWrite(void* context, const char* data, std::size_t size)
{
    const auto given = static_cast<int32>(std::min<std::size_t>(size, INT32_MAX));
    int32 taken = 0;
    if (static_cast<IBStream*>(context)->write(const_cast<char*>(data), given, &taken) != kResultOk)
        return -1;
    return taken;
}
} // namespace

bool readWholeState(IBStream& stream, std::string& bytes)
{
    // Seeks to the start first, so bytes the host has already consumed are read as well.
    return stream.seek(0, IBStream::kIBSeekSet, nullptr) == kResultOk &&
           guard::readWhole(&hostRead, &stream, bytes);
}

bool writeWholeState(IBStream& stream, const std::string& bytes)
{
    return guard::writeWhole(&hostWrite, &stream, bytes);
}
