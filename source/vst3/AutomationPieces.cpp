#include "AutomationPieces.h"

#include <algorithm>

using namespace Steinberg;
using namespace Steinberg::Vst;

void AutomationPieces::follow(IParameterChanges* host, int32 numSamples)
{
    length = numSamples;
    queueCount = 0;
    followedAll = true;
    if (host == nullptr)
        return;
    const int32 count = host->getParameterCount();
    if (count > kMostQueues)
    {
        followedAll = false;
        return;
    }
    for (int32 i = 0; i < count; ++i)
        if (auto* queue = host->getParameterData(i))
        {
            auto& cursor = cursors[static_cast<size_t>(queueCount++)];
            cursor.queue = queue;
            cursor.next = 0;
            cursor.count = std::max<int32>(queue->getPointCount(), 0);
            cursor.nextOffset = cursor.count > 0 ? offsetOf(*queue, 0) : 0;
        }
}

int32 AutomationPieces::offsetOf(IParamValueQueue& queue, int32 index) const
{
    int32 offset = 0;
    ParamValue value = 0.0;
    if (queue.getPoint(index, offset, value) != kResultOk)
        return 0;
    return std::clamp<int32>(offset, 0, std::max<int32>(length - 1, 0));
}

bool AutomationPieces::splitsTheBlock() const
{
    for (int i = 0; i < queueCount; ++i)
    {
        const auto& cursor = cursors[static_cast<size_t>(i)];
        for (int32 point = 0; point < cursor.count; ++point)
            if (offsetOf(*cursor.queue, point) > 0)
                return true;
    }
    return false;
}

IParameterChanges* AutomationPieces::changesAt(int32 at)
{
    piece.used = 0;
    for (int i = 0; i < queueCount; ++i)
    {
        auto& cursor = cursors[static_cast<size_t>(i)];
        bool reached = false;
        ParamValue last = 0.0;
        while (cursor.next < cursor.count && cursor.nextOffset <= at)
        {
            int32 offset = 0;
            ParamValue value = 0.0;
            if (cursor.queue->getPoint(cursor.next, offset, value) == kResultOk)
            {
                last = value;
                reached = true;
            }
            if (++cursor.next < cursor.count)
                cursor.nextOffset = offsetOf(*cursor.queue, cursor.next);
        }
        if (reached)
        {
            auto& point = piece.queues[static_cast<size_t>(piece.used++)];
            point.id = cursor.queue->getParameterId();
            point.value = last;
        }
    }
    return &piece;
}

int32 AutomationPieces::nextPoint() const
{
    int32 next = length;
    for (int i = 0; i < queueCount; ++i)
    {
        const auto& cursor = cursors[static_cast<size_t>(i)];
        if (cursor.next < cursor.count)
            next = std::min(next, cursor.nextOffset);
    }
    return next;
}

tresult PLUGIN_API AutomationPieces::OnePoint::queryInterface(const TUID, void** obj)
{
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API AutomationPieces::OnePoint::getPoint(int32 index, int32& sampleOffset, ParamValue& point)
{
    if (index != 0)
        return kInvalidArgument;
    sampleOffset = 0;
    point = value;
    return kResultOk;
}

tresult PLUGIN_API AutomationPieces::OnePoint::addPoint(int32, ParamValue, int32&)
{
    return kResultFalse;
}

tresult PLUGIN_API AutomationPieces::PieceChanges::queryInterface(const TUID, void** obj)
{
    *obj = nullptr;
    return kNoInterface;
}

IParamValueQueue* PLUGIN_API AutomationPieces::PieceChanges::getParameterData(int32 index)
{
    return index >= 0 && index < used ? &queues[static_cast<size_t>(index)] : nullptr;
}

IParamValueQueue* PLUGIN_API AutomationPieces::PieceChanges::addParameterData(const ParamID&, int32&)
{
    return nullptr;
}
