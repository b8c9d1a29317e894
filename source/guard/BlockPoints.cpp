#include "BlockPoints.h"

#include <algorithm>

namespace guard
{
void BlockPoints::begin(std::uint32_t blockFrames)
{
    frames = blockFrames;
    count = 0;
    dropped.fill(false);
}

void BlockPoints::add(std::int64_t frame, std::uint32_t index, double value)
{
    if (index >= kMostParameters)
        return;
    const std::int64_t last = frames > 0 ? frames - 1 : 0;
    const Point point{static_cast<std::uint32_t>(std::clamp<std::int64_t>(frame, 0, last)),
                      static_cast<std::uint16_t>(index), static_cast<std::uint16_t>(count), value};
    if (spare() > 0)
    {
        points[count++] = point;
        return;
    }
    // Full: the latest of this parameter's points stands for all it lost.
    if (!dropped[index] || point.frame >= lastDropped[index].frame)
        lastDropped[index] = point;
    dropped[index] = true;
}

void BlockPoints::finish()
{
    for (std::size_t index = 0; index < kMostParameters; ++index)
        if (dropped[index])
        {
            points[count] = lastDropped[index];
            points[count].arrival = static_cast<std::uint16_t>(count);
            ++count;
        }
    // std::sort allocates nothing; the arrival order breaks ties as a stable
    // sort would. Most hosts give points in order, which costs one pass.
    const auto earlier = [](const Point& a, const Point& b)
    { return a.frame < b.frame || (a.frame == b.frame && a.arrival < b.arrival); };
    const auto end = points.begin() + static_cast<std::ptrdiff_t>(count);
    if (!std::is_sorted(points.begin(), end, earlier))
        std::sort(points.begin(), end, earlier);
}
} // namespace guard
