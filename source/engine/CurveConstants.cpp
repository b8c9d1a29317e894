#include "CurveConstants.h"

#include "TremoloCurve.h"

#include <cmath>
#include <cstddef>

namespace tremolo
{
namespace
{
// A shape this close to 1 is the plain triangle, whose routine is cheaper.
constexpr double kTriangleSnap = 0.00001;

Blend blendFor(double shape)
{
    if (shape <= 0.0)
        return Blend::square;
    if (shape >= 2.0)
        return Blend::sine;
    if (shape < 1.0)
        return Blend::squareTriangle;
    return std::abs(shape - 1.0) < kTriangleSnap ? Blend::triangle : Blend::triangleSine;
}
} // namespace

BlockConstants::BlockConstants(const WaveSettings& w, double scale, double offset)
    : blend(blendFor(w.shape)), swingOn(w.swing > 0.0), symmetryOn(w.symmetry != 0.0)
{
    // Swing: the first half of the cycle in time runs through the curve's
    // phase 0 to t, the second half through t to 1.
    const double t = 0.5 - 0.25 * w.swing;
    swingEarlySlope = 2.0 * t;
    swingLateSlope = 2.0 * (1.0 - t);
    swingLateIntercept = t - 0.5 * swingLateSlope;

    // Symmetry: the curve's first half occupies 0 to v of the cycle.
    symmetrySplit = (w.symmetry + 1.0) * 0.5 * 0.9 + 0.05;
    symmetryEarlySlope = 0.5 / symmetrySplit;
    symmetryLateSlope = 0.5 / (1.0 - symmetrySplit);
    symmetryLateIntercept = 0.5 - symmetrySplit * symmetryLateSlope;

    // Undo the warps for the square's edge at warped phase 0.5.
    squareEdge = symmetryOn ? symmetrySplit : 0.5;
    if (swingOn)
        squareEdge = squareEdge < t ? squareEdge / swingEarlySlope
                                    : (squareEdge - swingLateIntercept) / swingLateSlope;
    squareHigh = scale + offset;
    squareLow = offset;

    // The blend as level = rising or falling line (+ sine share), where the
    // triangle rises 0.5 -> 1 over the first half and falls 0.5 -> 0 over the
    // second: each piece starts where the sine crosses mid-level and ends where
    // the square sits before its edge, so both blends stay in phase with their
    // neighbour and at full swing.
    const double s = w.shape;
    double rising = 0.0, risingAt0 = 0.0, fallingAt0 = 0.0, sineWeight = 0.0;
    switch (blend)
    {
    case Blend::square:
        break;
    case Blend::squareTriangle:
        rising = s;
        risingAt0 = (1.0 - s) + 0.5 * s;
        fallingAt0 = s;
        break;
    case Blend::triangle:
        rising = 1.0;
        risingAt0 = 0.5;
        fallingAt0 = 1.0;
        break;
    case Blend::triangleSine:
        sineWeight = s - 1.0;
        rising = 2.0 - s;
        risingAt0 = 0.5 * rising + 0.5 * sineWeight;
        fallingAt0 = rising + 0.5 * sineWeight;
        break;
    case Blend::sine:
        sineWeight = 1.0;
        break;
    }
    risingSlope = rising * scale;
    risingIntercept = risingAt0 * scale + offset;
    fallingSlope = -rising * scale;
    fallingIntercept = fallingAt0 * scale + offset;
    sineMidLevel = 0.5 * scale + offset;
    for (std::size_t i = 0; i < sinePolynomial.size(); ++i)
        sinePolynomial[i] = curve::kSinPiFactor[i] * 0.5 * sineWeight * scale;
}
} // namespace tremolo
