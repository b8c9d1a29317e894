#pragma once

// The tremolo's waveform, defined once for a single phase (double) and for
// several phases at a time (the compilers' vector types): levelAt and every
// compiled form of the block loop evaluate these same templates.
//
// The unnamed namespace gives each translation unit its own copy, so a copy
// compiled for AVX2 can never stand in for the baseline one at link time.

#include "CurveConstants.h"

#include <array>
#include <cstddef>
#include <utility>

namespace
{
namespace curve
{
using Blend = tremolo::Blend;

// sin(pi y) = y (1 - y^2) R(y^2) on -1 <= y <= 1, R a least-maximum-error
// polynomial; off by at most 1.05e-7, a twentieth of a float sample's step at
// full scale. No range reduction: y = 2x - 1 covers the whole cycle.
constexpr double kSinPiFactor[5]{3.1415912976783272531, -2.0260837844864413609, 0.52378045254604110769,
                                 -0.074459367535540337322, 0.0059732910174521056612};

template <typename V> V select(decltype(V{} < V{}) condition, V whenTrue, V whenFalse)
{
    return condition ? whenTrue : whenFalse;
}

// A phase as the curve reads it, 0 <= x < 2 in, 0 <= x < 1 out: wrapped, and
// on a grid of 2^-30 of a cycle (adding 2^22 leaves 30 bits of a fraction).
// The grid is far finer than any sample's step (3e-8 of a cycle at 0.1 Hz
// and 3 MHz) and far coarser than the rounding of a clock that adds up its
// steps in pieces, so a sample that falls exactly on a jump of the curve, as
// whole-number rates make samples do, falls on the same side whatever blocks
// brought the clock there.
template <typename V> V phaseAsRead(V x)
{
    constexpr double kGridShift = 0x1p22;
    x = (x + kGridShift) - kGridShift;
    return select<V>(x >= 1.0, x - 1.0, x);
}

template <typename V> V larger(V a, V b)
{
    return a > b ? a : b;
}

// Swing stretches the first half cycle: its two lines meet at x = 0.5 and the
// later one is steeper, so the warp is the larger of the two.
template <typename V> V swingWarp(V x, const tremolo::BlockConstants& k)
{
    return larger<V>(x * k.swingEarlySlope, x * k.swingLateSlope + k.swingLateIntercept);
}

template <typename V> V symmetryWarp(V x, const tremolo::BlockConstants& k)
{
    return select<V>(x < k.symmetrySplit, x * k.symmetryEarlySlope,
                     x * k.symmetryLateSlope + k.symmetryLateIntercept);
}

// The sine's share: sine weight * (sin(2 pi x) / 2) * scale, with
// sin(2 pi x) = -sin(pi y) for y = 2x - 1, -1 <= y < 1.
template <typename V> V sinePartOfY(V y, const tremolo::BlockConstants& k)
{
    const V y2 = y * y;
    const auto& c = k.sinePolynomial;
    const V r = (((y2 * c[4] + c[3]) * y2 + c[2]) * y2 + c[1]) * y2 + c[0];
    return (y * y2 - y) * r;
}

template <typename V> V sinePart(V x, const tremolo::BlockConstants& k)
{
    return sinePartOfY<V>(x * 2.0 - 1.0, k);
}

// The straight pieces: rising before the warped half cycle, falling after it.
template <typename V> V straightPieces(V x, const tremolo::BlockConstants& k)
{
    return select<V>(x < 0.5, x * k.risingSlope + k.risingIntercept, x * k.fallingSlope + k.fallingIntercept);
}

template <bool swingOn, bool symmetryOn, typename V> V warped(V x, const tremolo::BlockConstants& k)
{
    if constexpr (swingOn)
        x = swingWarp(x, k);
    if constexpr (symmetryOn)
        x = symmetryWarp(x, k);
    return x;
}

// level(x) * scale + offset for a lane's phase x, 0 <= x < 1.
template <Blend blend, bool swingOn, bool symmetryOn, typename V>
V output(V x, const tremolo::BlockConstants& k)
{
    // Both warps only move where the square falls.
    if constexpr (blend == Blend::square)
        return select<V>(x < k.squareEdge, V{} + k.squareHigh, V{} + k.squareLow);

    x = warped<swingOn, symmetryOn>(x, k);
    if constexpr (blend == Blend::sine)
        return sinePart(x, k) + k.sineMidLevel;
    else if constexpr (blend == Blend::triangleSine)
        return straightPieces(x, k) + sinePart(x, k);
    else
        return straightPieces(x, k);
}

// A value and its slope with respect to the phase. The curve evaluated on
// Tangent{x, 1} gives the straight line it follows around x.
struct Tangent
{
    double value = 0.0, slope = 0.0;
};

inline Tangent operator*(Tangent t, double factor)
{
    return {t.value * factor, t.slope * factor};
}

inline Tangent operator+(Tangent t, double term)
{
    return {t.value + term, t.slope};
}

inline bool operator<(Tangent t, double bound)
{
    return t.value < bound;
}

inline bool operator<(Tangent a, Tangent b)
{
    return a.value < b.value;
}

inline bool operator>(Tangent a, Tangent b)
{
    return a.value > b.value;
}

// Every compiled variant of a routine, one per blend and pair of warps, in a
// table indexed by variantIndex: Variant<blend, swingOn, symmetryOn>::function.
constexpr int kVariants = 20;

inline int variantIndex(const tremolo::BlockConstants& k)
{
    // The square folds both warps into its edge, so it has a single variant.
    const int warps = k.blend == Blend::square ? 0 : (k.swingOn ? 1 : 0) + (k.symmetryOn ? 2 : 0);
    return static_cast<int>(k.blend) * 4 + warps;
}

template <template <Blend, bool, bool> class Variant, std::size_t... index>
constexpr auto variantTable(std::index_sequence<index...>)
{
    return std::array{
        Variant<static_cast<Blend>(index / 4), (index % 4 & 1) != 0, (index % 4 & 2) != 0>::function...};
}

template <template <Blend, bool, bool> class Variant> constexpr auto variantTable()
{
    return variantTable<Variant>(std::make_index_sequence<kVariants>{});
}
} // namespace curve
} // namespace
