#include "LumivexDSP.h"

#include "TremoloCurve.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double kSmoothingSeconds = 0.02;
constexpr double kHeldRateFloor = 0.1;

// Keeps a phase in [0, 1). One subtraction does while a lane moves less than
// a cycle per sample; anything else (absurd tempos, a poisoned state) takes
// the careful way.
double wrapPhase(double p)
{
    if (p >= 0.0 && p < 1.0)
        return p;
    if (p >= 1.0 && p < 2.0)
        return p - 1.0;
    if (!std::isfinite(p))
        return 0.0;
    p -= std::floor(p);
    return p < 1.0 ? p : 0.0;
}

void flushDenormals(float* samples, int count)
{
    for (int i = 0; i < count; ++i)
        samples[i] =
            std::abs(samples[i]) < std::numeric_limits<float>::min() ? samples[i] * 0.0f : samples[i];
}

template <tremolo::Blend blend, bool swingOn, bool symmetryOn> struct LevelVariant
{
    static double function(double x, const tremolo::BlockConstants& k)
    {
        return curve::output<blend, swingOn, symmetryOn>(x, k);
    }
};

bool sameWave(const tremolo::WaveSettings& a, const tremolo::WaveSettings& b)
{
    return a.depth == b.depth && a.shape == b.shape && a.symmetry == b.symmetry && a.swing == b.swing;
}
} // namespace

void LumivexDSP::GlideTables::rebuild(double newCoeff)
{
    coeff = newCoeff;
    double power = 1.0, sum = 0.0;
    for (std::size_t i = 0; i < powers.size(); ++i)
    {
        power *= newCoeff;
        sum += power;
        powers[i] = power;
        sums[i] = sum;
    }
}

LumivexDSP::LumivexDSP()
{
    const auto* fastest = avx2ChunkKernels();
    kernels = fastest != nullptr ? fastest : &baselineChunkKernels();
}

bool LumivexDSP::supports(InstructionSet set)
{
    return set == InstructionSet::baseline || avx2ChunkKernels() != nullptr;
}

void LumivexDSP::useInstructionSet(InstructionSet set)
{
    if (set == InstructionSet::avx2 && supports(set))
        kernels = avx2ChunkKernels();
    else
        kernels = &baselineChunkKernels();
    forgetSineCarry();
}

void LumivexDSP::prepare(double newSampleRate)
{
    // A host that prepares with a rate that is not a positive number keeps the last one.
    if (newSampleRate > 0.0 && std::isfinite(newSampleRate))
        sampleRate = newSampleRate;
    inverseSampleRate = 1.0 / sampleRate;
    phase[0] = phase[1] = 0.0;
    lastPhaseOffset = -1.0;
    smoothCoeff = std::exp(-1.0 / (sampleRate * kSmoothingSeconds));
    smoothStep = 1.0 - smoothCoeff;
    glide.rebuild(smoothCoeff);
    currentRate = targetRate = 4.0;
    gain[0] = gain[1] = 1.0;
    forgetSineCarry();
    refresh();
}

namespace
{
void setFinite(double& setting, double value)
{
    if (std::isfinite(value))
        setting = value;
}
} // namespace

void LumivexDSP::setSync(double value)
{
    setFinite(settings.sync, value);
    refresh();
}

void LumivexDSP::setRateHz(double value)
{
    setFinite(settings.rateHz, value);
    refresh();
}

void LumivexDSP::setDivisionIndex(double value)
{
    setFinite(settings.divisionIndex, value);
    refresh();
}

// Depth, shape, symmetry and swing change the wave and nothing else, as
// cheaply as a point on every sample asks.
void LumivexDSP::setDepth(double value)
{
    setFinite(settings.depth, value);
    wave.depth = settings.depth;
}

void LumivexDSP::setShape(double value)
{
    setFinite(settings.shape, value);
    wave.shape = settings.shape;
}

void LumivexDSP::setSymmetry(double value)
{
    setFinite(settings.symmetry, value);
    wave.symmetry = settings.symmetry;
}

void LumivexDSP::setSwing(double value)
{
    setFinite(settings.swing, value);
    wave.swing = settings.swing;
}

void LumivexDSP::setPhaseOffset(double value)
{
    setFinite(settings.phaseOffset, value);
    refresh();
}

void LumivexDSP::refresh()
{
    wave = {settings.depth, settings.shape, settings.symmetry, settings.swing};

    if (settings.phaseOffset != lastPhaseOffset)
    {
        phase[1] = phase[0] + settings.phaseOffset;
        if (phase[1] >= 1.0)
            phase[1] -= 1.0;
        lastPhaseOffset = settings.phaseOffset;
    }

    if (settings.sync != 0.0)
    {
        const double index = std::clamp(std::trunc(settings.divisionIndex), 0.0, 9.0);
        beatsPerCycle = NOTE_DIV_VALUES[static_cast<std::size_t>(index)];
    }
}

void LumivexDSP::resolveTargetRate(double hostBpm, bool hostPlaying)
{
    // A tempo that is not a finite number >= 0 would poison the rate glide for
    // good; treat it as a host that gives no tempo.
    if (!(hostBpm >= 0.0 && std::isfinite(hostBpm)))
        hostBpm = kFallbackBpm;

    if (settings.sync != 0.0 && hostPlaying)
        targetRate = hostBpm / 60.0 / beatsPerCycle;
    else if (settings.sync == 0.0)
        targetRate = settings.rateHz;
    else
        targetRate = std::isnan(targetRate) ? kHeldRateFloor : std::max(targetRate, kHeldRateFloor);
}

void LumivexDSP::advance()
{
    currentRate += (targetRate - currentRate) * smoothStep;
    const double increment = currentRate / sampleRate;
    phase[0] = wrapPhase(phase[0] + increment);
    phase[1] = wrapPhase(phase[1] + increment);
}

double LumivexDSP::levelAt(double x, const tremolo::BlockConstants& k)
{
    static constexpr auto variants = curve::variantTable<LevelVariant>();
    return variants[static_cast<std::size_t>(curve::variantIndex(k))](x, k);
}

void LumivexDSP::process(float* left, float* right, int numSamples, double hostBpm, bool hostPlaying,
                         const Change* changes, int changeCount)
{
    int next = 0;
    const auto takeChangesUpTo = [&](int frame)
    {
        for (; next < changeCount && changes[next].frame <= frame; ++next)
            (this->*changes[next].set)(changes[next].value);
    };
    if (numSamples <= 0 || left == nullptr)
    {
        takeChangesUpTo(std::numeric_limits<int>::max());
        resolveTargetRate(hostBpm, hostPlaying);
        return;
    }
    recoverFromNonFiniteState();
    for (int start = 0; start < numSamples;)
    {
        takeChangesUpTo(start);
        resolveTargetRate(hostBpm, hostPlaying);
        updateSmootherInput();
        // The chunk ends at its length, the block's end, or the next change
        // it cannot take inside: any but depth, and depth from none at all,
        // where the inputs hold no curve to scale.
        int end = std::min(start + tremolo::kChunk, numSamples);
        int steps = 0;
        const bool chunked = chunkClockHolds();
        for (int k = next; k < changeCount && changes[k].frame < end; ++k)
        {
            const double ratio = changes[k].value / wave.depth;
            if (!chunked || changes[k].set != &LumivexDSP::setDepth || !std::isfinite(ratio))
            {
                end = changes[k].frame;
                break;
            }
            // Of changes at one frame the last holds, so a chunk holds at most one per frame.
            const int from = changes[k].frame - start;
            if (steps > 0 && depthSteps[static_cast<std::size_t>(steps - 1)].from == from)
                --steps;
            depthSteps[static_cast<std::size_t>(steps++)] = {from, ratio, (1.0 - ratio) * smoothStep};
        }
        float* chunkRight = right != nullptr ? right + start : nullptr;
        if (chunked)
            processChunk(left + start, chunkRight, end - start, steps);
        else
        {
            forgetSineCarry();
            processSampleBySample(left + start, chunkRight, end - start, tremolo::BlockConstants(wave));
        }
        takeChangesUpTo(end - 1);
        start = end;
    }
    takeChangesUpTo(std::numeric_limits<int>::max());
}

// The smoother's input per sample is smoothStep * (level * depth + 1 - depth).
// A change of depth alone keeps the sine's recurrence, scaled with it.
void LumivexDSP::updateSmootherInput()
{
    if (sameWave(wave, smootherInputWave) && smoothStep == smootherInputStep)
        return;
    const bool depthAlone =
        smoothStep == smootherInputStep && smootherInputWave.depth != 0.0 &&
        sameWave({smootherInputWave.depth, wave.shape, wave.symmetry, wave.swing}, smootherInputWave);
    if (depthAlone)
        for (auto& lane : sineCarry)
            for (auto& group : lane.seeds)
                for (double& seed : group)
                    seed *= wave.depth / smootherInputWave.depth;
    else
        forgetSineCarry();
    smootherInput = tremolo::BlockConstants(wave, smoothStep * wave.depth, smoothStep * (1.0 - wave.depth));
    smootherInputWave = wave;
    smootherInputStep = smoothStep;
}

void LumivexDSP::forgetSineCarry()
{
    for (auto& lane : sineCarry)
        lane.valid = false;
}

// A state that went non-finite (a NaN that got in before it was kept out,
// memory written over) heals at the next block instead of staying silent.
void LumivexDSP::recoverFromNonFiniteState()
{
    for (int lane = 0; lane < 2; ++lane)
    {
        if (!std::isfinite(gain[lane]))
            gain[lane] = 1.0;
        phase[lane] = wrapPhase(phase[lane]);
    }
    if (!std::isfinite(targetRate))
        targetRate = kHeldRateFloor;
    if (!std::isfinite(currentRate))
        currentRate = targetRate;
}

// The chunked clock runs in closed form and lets each lane wrap at most once
// per chunk; outside that (absurd tempos, a rate below zero) the block goes
// sample by sample.
bool LumivexDSP::chunkClockHolds() const
{
    const double fastest = std::max(currentRate, targetRate);
    return currentRate >= 0.0 && targetRate >= 0.0 && fastest * tremolo::kChunk < sampleRate;
}

void LumivexDSP::processChunk(float* left, float* right, int count, int depthStepCount)
{
    const double distance = currentRate - targetRate;
    const bool gliding = distance != 0.0;
    if (gliding && glide.coeff != smoothCoeff)
        glide.rebuild(smoothCoeff);

    // Depth 0 with both gains at unity: every gain stays exactly 1, so the
    // samples pass bit for bit, but for denormals, which come out as zero as
    // a multiplication with denormals flushed would leave them.
    const bool unity = wave.depth == 0.0 && gain[0] == 1.0 && gain[1] == 1.0 && depthStepCount == 0;
    if (unity)
    {
        forgetSineCarry();
        flushDenormals(left, count);
        if (right != nullptr)
            flushDenormals(right, count);
    }
    else
    {
        float unheard[tremolo::kChunk];
        if (right == nullptr)
            std::fill(unheard, unheard + count, 0.0f);
        ChunkJob job;
        job.samples[0] = left;
        job.samples[1] = right != nullptr ? right : unheard;
        job.count = count;
        job.clock = {
            {phase[0], phase[1]}, targetRate * inverseSampleRate, glide.sums.data(), targetRate, distance,
            inverseSampleRate};
        job.smoother = {smoothCoeff, {gain[0], gain[1]}};
        job.sineCarry = sineCarry.data();
        job.depthSteps = depthSteps.data();
        job.depthStepCount = depthStepCount;
        const auto& table = gliding ? kernels->gliding : kernels->steady;
        table[static_cast<std::size_t>(curve::variantIndex(smootherInput))](job, smootherInput);
        gain[0] = job.smoother.gain[0];
        gain[1] = job.smoother.gain[1];
    }

    const double n = static_cast<double>(count);
    const double travelled =
        gliding ? (n * targetRate + distance * glide.sums[static_cast<std::size_t>(count - 1)]) *
                      inverseSampleRate
                : n * (targetRate * inverseSampleRate);
    phase[0] = wrapPhase(phase[0] + travelled);
    phase[1] = wrapPhase(phase[1] + travelled);

    // The glide never quite lands in floating point; once it is within a
    // trillionth of the target, the steady clock takes over.
    if (gliding)
    {
        currentRate = targetRate + distance * glide.powers[static_cast<std::size_t>(count - 1)];
        if (std::abs(currentRate - targetRate) <= 1e-12 * std::max(std::abs(targetRate), 1.0))
            currentRate = targetRate;
    }
}

// The plain form of the block loop: the clock, the curve and the smoother
// one sample at a time, as the formulas read.
void LumivexDSP::processSampleBySample(float* left, float* right, int count, const tremolo::BlockConstants& k)
{
    for (int i = 0; i < count; ++i)
    {
        advance();
        for (int lane = 0; lane < 2; ++lane)
        {
            const double target =
                levelAt(curve::phaseAsRead(phase[lane]), k) * wave.depth + (1.0 - wave.depth);
            gain[lane] += (target - gain[lane]) * smoothStep;
        }
        left[i] *= static_cast<float>(gain[0]);
        if (right != nullptr)
            right[i] *= static_cast<float>(gain[1]);
    }
}
