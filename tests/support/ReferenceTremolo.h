/*
 * Computes a stereo tremolo one sample at a time, for comparison with the engine. prepare resets
 * the phases, the smoothing and the cached offset. refresh turns phaseOffset and divisionIndex
 * into the right lane's phase and the synced cycle length; those two fields take effect only
 * through it. process picks a target LFO rate, then on each sample glides the rate and both gains
 * toward their targets and scales the channels. level maps a phase through swing, symmetry and
 * shape.
 */
#pragma once

#include <algorithm>
#include <cmath>

// The tremolo evaluated the plain way, sample by sample, straight from its
// formulas: the yardstick for the engine's restructured block loop.
struct ReferenceTremolo
{
    double sampleRate = 44100.0;
    double sync = 1.0, rateHz = 4.0, divisionIndex = 3.0, depth = 0.8, shape = 1.0, symmetry = 0.0,
           swing = 0.0, phaseOffset = 0.0;
    double beatsPerCycle = 1.0, phase[2]{0.0, 0.0}, currentRate = 4.0, targetRate = 4.0, gain[2]{1.0, 1.0};
    // -1 differs from the default offset of 0, so the first refresh after prepare always derives
    // the right lane's phase again.
    double lastPhaseOffset = -1.0;
    double step = 0.0;

    static constexpr double kBeats[10]{0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0, 1.0, 4.0 / 3.0, 2.0, 4.0, 8.0, 16.0};

    void prepare(double rate)
    {
        sampleRate = rate;
        phase[0] = phase[1] = 0.0;
        lastPhaseOffset = -1.0;
        // One-pole smoothing coefficient with a 20 ms time constant. At 44100 Hz this is 1 -
        // exp(-1/882), about 0.00113 per sample, shared by the rate glide and the gain glide.
        step = 1.0 - std::exp(-1.0 / (rate * 0.02));
        currentRate = targetRate = 4.0;
        gain[0] = gain[1] = 1.0;
        refresh();
    }

    void refresh()
    {
        if (phaseOffset != lastPhaseOffset)
        {
            // The right lane leads the left by the offset, wrapped once: with phase 0.7 and offset
            // 0.5 it starts at 0.2.
            phase[1] = phase[0] + phaseOffset;
            if (phase[1] >= 1.0)
                phase[1] -= 1.0;
            lastPhaseOffset = phaseOffset;
        }
        if (sync != 0.0)
        {
            int index = static_cast<int>(divisionIndex);
            // Truncates and clamps the index to 0..9; the default 3.0 picks 2/3 of a beat per
            // cycle.
            index = index < 0 ? 0 : (index > 9 ? 9 : index);
            beatsPerCycle = kBeats[index];
        }
    }

    double level(double x) const
    {
        const double pi = 3.14159265358979323846;
        if (swing > 0.0)
        {
            // Squeezes the first half of the cycle into [0, t) and stretches the second half over
            // [t, 1). With swing 1, t is 0.25, so x 0.25 maps to 0.125 and x 0.75 maps to 0.625.
            const double t = 0.5 - 0.25 * swing;
            x = x < 0.5 ? x * (2.0 * t) : (x - 0.5) * (2.0 * (1.0 - t)) + t;
        }
        if (symmetry != 0.0)
        {
            // Symmetry from -1 to 1 moves the breakpoint v between 0.05 and 0.95. At symmetry 0, v
            // is 0.5 and the map is the identity, so skipping it changes nothing.
            const double v = (symmetry + 1.0) * 0.5 * 0.9 + 0.05;
            x = x < v ? (x / v) * 0.5 : ((x - v) / (1.0 - v)) * 0.5 + 0.5;
        }
        const double q = x < 0.5 ? 1.0 : 0.0;
        const double tri = x < 0.5 ? 0.5 + x : 1.0 - x;
        const double sine = std::sin((x + x) * pi) * 0.5 + 0.5;
        if (shape <= 0.0)
            return q;
        if (shape >= 2.0)
            return sine;
        if (shape < 1.0)
            return q * (1.0 - shape) + tri * shape;
        if (std::abs(shape - 1.0) < 0.00001)
            return tri;
        return tri * (2.0 - shape) + sine * (shape - 1.0);
    }

    void process(float* left, float* right, int n, double bpm, bool playing)
    {
        // Synced and playing, at 132 bpm with one beat per cycle, gives 2.2 Hz. Synced but stopped
        // keeps the last target, floored at 0.1 Hz, and a NaN target becomes 0.1.
        if (sync != 0.0 && playing)
            targetRate = bpm / 60.0 / beatsPerCycle;
        else if (sync == 0.0)
            targetRate = rateHz;
        else
            targetRate = std::isnan(targetRate) ? 0.1 : std::max(targetRate, 0.1);

        for (int i = 0; i < n; ++i)
        {
            currentRate = currentRate + (targetRate - currentRate) * step;
            const double inc = currentRate / sampleRate;
            for (double& p : phase)
            {
                p += inc;
                if (p >= 1.0)
                    p -= 1.0;
            }
            for (int lane = 0; lane < 2; ++lane)
            {
                // Depth mixes the level with unity: at depth 0.8, level 0 gives 0.2 and level 1
                // gives 1.0.
                const double g = level(phase[lane]) * depth + (1.0 - depth);
                gain[lane] = gain[lane] + (g - gain[lane]) * step;
            }
            left[i] *= static_cast<float>(gain[0]);
            right[i] *= static_cast<float>(gain[1]);
        }
    }
};
