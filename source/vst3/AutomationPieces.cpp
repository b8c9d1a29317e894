/*
 * Turns the host's parameter queues for a block into sifted points and then into the calls the
 * framework gets. The constructor teaches the sieve one range per table row and a last one for
 * Bypass; follow fills points from the queues; forEachPiece then calls collect for each piece,
 * which refills piece, a fixed IParameterChanges whose OnePoint queues each hold one value, and,
 * with a handoff, the handed array.
 */
#include "AutomationPieces.h"

#include "FrameworkFormats.h"
#include "ParameterTable.h"

#include <algorithm>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// What a parameter's normalised values may be, by the steps of its kind.
std::uint32_t stepsOf(const ParameterRow& row)
{
    // For example, a note division from 2 to 6 has 4 steps; a toggle has 1, and a number row 0.
    switch (row.kind)
    {
    case ParameterKind::toggle:
        return 1;
    case ParameterKind::noteDivision:
        return static_cast<std::uint32_t>(row.end - row.start);
    case ParameterKind::number:
        break;
    }
    return 0;
}
} // namespace

AutomationPieces::AutomationPieces()
{
    // One range more than the table has rows: the last is the framework's Bypass, a switch of one
    // step from 0 to 1.
    std::array<guard::ParameterRange, kParameters.size() + 1> ranges{};
    for (std::size_t i = 0; i < kParameters.size(); ++i)
        ranges[i] = {FrameworkFormats::vst3ParameterId(kParameters[i].id), 0.0, 1.0, stepsOf(kParameters[i])};
    ranges[kParameters.size()] = {FrameworkFormats::kBypassId, 0.0, 1.0, 1};
    // The Bypass row's index, which both collect and the cut rule in forEachPiece test points
    // against.
    bypassRow = kParameters.size();
    sieve.learn(ranges.data(), ranges.size());
}

void AutomationPieces::follow(IParameterChanges* host, int32 numSamples)
{
    // A negative sample count is taken as an empty block.
    points.begin(static_cast<std::uint32_t>(std::max<int32>(numSamples, 0)));
    // A null host gives no queues; a larger count is read no further than kMostQueues.
    const int32 queues = host != nullptr ? std::min(host->getParameterCount(), kMostQueues) : 0;
    for (int32 i = 0; i < queues; ++i)
    {
        auto* queue = host->getParameterData(i);
        // A null queue, or one whose ID the sieve does not know, is skipped; a known ID gives its
        // row index.
        const auto row = queue != nullptr ? sieve.indexOf(queue->getParameterId()) : std::nullopt;
        if (!row)
            continue;
        points.addList(*row, queue->getPointCount(),
                       [&](std::int64_t index, std::int64_t& frame, double& value)
                       {
                           // A failed read, or a value the sieve refuses, answers false with the
                           // value set to 0.0.
                           int32 offset = 0;
                           ParamValue given = 0.0;
                           if (queue->getPoint(static_cast<int32>(index), offset, given) != kResultOk)
                               return false;
                           const auto sieved = sieve.valueAt(*row, given);
                           frame = offset;
                           value = sieved.value_or(0.0);
                           return sieved.has_value();
                       });
    }
    points.finish();
}

void AutomationPieces::setInPiece(ParamID id, double value)
{
    // Only the used queues are searched, so a second value for one ID overwrites the first and the
    // last wins; a new ID takes the next free queue.
    auto* queue = std::find_if(piece.queues.begin(), piece.queues.begin() + piece.used,
                               [id](const OnePoint& q) { return q.id == id; });
    if (queue == piece.queues.begin() + piece.used)
        ++piece.used;
    queue->id = id;
    queue->value = value;
}

void AutomationPieces::collect(std::uint32_t start, std::uint32_t length, std::size_t first, std::size_t end,
                               BlockHandoff* handoff)
{
    piece.used = 0;
    if (handoff == nullptr)
    {
        // Points go in order, so each parameter ends the piece with its last value there.
        for (std::size_t k = first; k < end; ++k)
            setInPiece(sieve[points[k].index].id, points[k].value);
        return;
    }
    *handoff = BlockHandoff{handoff->startAfresh, handed.data(), 0, 0, 0, 0};
    for (std::size_t k = first; k < end; ++k)
    {
        const auto& point = points[k];
        // Bypass is never handed over: the framework reads it from the piece's changes.
        if (point.index == bypassRow)
        {
            setInPiece(sieve[point.index].id, point.value);
            continue;
        }
        // Frames become offsets from the piece's start: frame 300 in a piece from 256 gives 44.
        handed[handoff->count++] = {point.frame - start, static_cast<std::uint16_t>(point.index),
                                    static_cast<float>(point.value)};
        // One bit per row index: row 3 sets the bit of value 8.
        handoff->touched |= 1u << point.index;
        held.hold(point.index, point.value);
    }
    // Held values that fall due within this piece's length reach the framework through the same
    // changes.
    held.handOverIfDue(length,
                       [this](std::uint32_t index, double value) { setInPiece(sieve[index].id, value); });
}

tresult PLUGIN_API AutomationPieces::OnePoint::queryInterface(const TUID, void** obj)
{
    *obj = nullptr;
    return kNoInterface;
}

// The one point lies at offset 0, so the framework takes each value from the piece's first sample.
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
