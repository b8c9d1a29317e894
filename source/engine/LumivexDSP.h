#pragma once

#include <array>

struct ChunkKernels;

// The tremolo engine: a phase clock with tempo sync, a morphing waveform and a
// smoothed gain per lane. Plain data and functions, no framework: the processor
// owns one by value and hands it parameter values once per block.
class LumivexDSP
{
public:
    struct Settings
    {
        double sync = 1.0;
        double rateHz = 4.0;
        double divisionIndex = 3.0;
        double depth = 0.8;
        double shape = 1.0;
        double symmetry = 0.0;
        double swing = 0.0;
        double phaseOffset = 0.0;
    };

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
        double depth;
    };

    // Instruction sets the block loop is compiled for. The engine starts on
    // the fastest one this processor runs; tests and the bench pick each.
    enum class InstructionSet
    {
        baseline,
        avx2
    };
    static bool supports(InstructionSet set);
    void useInstructionSet(InstructionSet set);
    InstructionSet instructionSet() const;

    // Cycle length in beats for each "rateSync" choice, "1/16" to "4/1".
    static constexpr std::array<double, 10> NOTE_DIV_VALUES{0.25,      1.0 / 3.0, 0.5, 2.0 / 3.0, 1.0,
                                                            4.0 / 3.0, 2.0,       4.0, 8.0,       16.0};

    LumivexDSP();

    void prepare(double newSampleRate);

    // Values that are not finite never enter the settings.
    void setSync(double value);
    void setRateHz(double value);
    void setDivisionIndex(double value);
    void setDepth(double value);
    void setShape(double value);
    void setSymmetry(double value);
    void setSwing(double value);
    void setPhaseOffset(double value);
    void refresh();

    void resolveTargetRate(double hostBpm, bool hostPlaying);
    void advance();
    static double levelAt(double x, const BlockConstants& k);

    // Scales left and right in place. right may be null: its lane still runs,
    // so a later stereo block continues where it would have been.
    void process(float* left, float* right, int numSamples, double hostBpm, bool hostPlaying);

    double sampleRate = 44100.0;
    Settings settings;
    WaveSettings wave;
    double beatsPerCycle = 1.0;
    double phase[2]{0.0, 0.0};
    double smoothCoeff = 0.998866855645396;
    double smoothStep = 0.0011331443546039877;
    double currentRate = 4.0;
    double targetRate = 4.0;
    double gain[2]{1.0, 1.0};
    double lastPhaseOffset = -1.0;

    // The block loop works in chunks of this many samples, short enough that
    // no lane passes a whole cycle within one at any usable rate.
    static constexpr int kChunk = 128;

    // Powers of smoothCoeff and their running sums, for the rate glide in
    // closed form; rebuilt whenever smoothCoeff changes.
    struct GlideTables
    {
        void rebuild(double newCoeff);
        double coeff = 0.0;
        std::array<double, kChunk> powers{}, sums{};
    };

    // Where a lane's sine recurrence stands after a chunk that ended on a
    // whole number of its groups, so that the next chunk goes on from it
    // instead of seeding it again from the polynomial: short host blocks then
    // pay that set-up once per kChunk samples rather than once per block.
    struct SineCarry
    {
        bool valid = false;
        // The phase of the next chunk's first sample, of the first sample
        // since the seeding, and the step per sample they were made with.
        double first = 0.0, from = 0.0, increment = 0.0;
        // The recurrence's angle per group and its constants.
        double turn = 0.0, twiceCos = 0.0, twiceCos2 = 0.0, twiceCos4 = 0.0;
        // Samples since the polynomial last seeded the recurrence.
        int run = 0;
        // The next chunk's first two groups, up to four samples each.
        double seeds[2][4]{};
    };

private:
    void recoverFromNonFiniteState();
    bool chunkClockHolds() const;
    void processChunk(float* left, float* right, int count);
    void processSampleBySample(float* left, float* right, int count, const BlockConstants& k);
    void forgetSineCarry();

    GlideTables glide;
    std::array<SineCarry, 2> sineCarry{};
    const ChunkKernels* kernels;
    double inverseSampleRate = 1.0 / 44100.0;
    // The smoother's input curve, rebuilt only when what it derives from changes.
    WaveSettings smootherInputWave{};
    double smootherInputStep = -1.0;
    BlockConstants smootherInput{WaveSettings{}};
};
