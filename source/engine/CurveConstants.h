#pragma once

// The tremolo curve's own vocabulary: its settings and the constants derived
// from them once per block. The curve, the vector kernels and the engine all
// speak it; it depends on nothing.

#include <array>

namespace tremolo
{
struct WaveSettings
{
    double depth = 0.0;
    double shape = 0.0;
    double symmetry = 0.0;
    double swing = 0.0;
};

// Which curves a shape blends; each has a waveform routine of its own.
enum class Blend
{
    square,
    squareTriangle,
    triangle,
    triangleSine,
    sine
};

// What the waveform needs, derived from WaveSettings once per block. The
// curve comes out as level * scale + offset, so the block loop gets its
// smoother's input directly and levelAt the level itself.
struct BlockConstants
{
    explicit BlockConstants(const WaveSettings& wave, double scale = 1.0, double offset = 0.0);

    Blend blend;
    bool swingOn, symmetryOn;
    // Each warp as two straight lines, x * slope + intercept, meeting at its split.
    double swingEarlySlope, swingLateSlope, swingLateIntercept;
    double symmetrySplit, symmetryEarlySlope, symmetryLateSlope, symmetryLateIntercept;
    // The unwarped phase at which the warped square falls.
    double squareEdge;
    // The square's two levels, the straight pieces before and after the
    // warped half cycle, and the sine's share of the blend as a polynomial.
    double squareHigh, squareLow;
    double risingSlope, risingIntercept, fallingSlope, fallingIntercept;
    double sineMidLevel;
    std::array<double, 5> sinePolynomial;
};

} // namespace tremolo
