#pragma once

#include "CurveConstants.h"
#include "kernels/ChunkKernels.h"

#include <array>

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

    // The curve's settings: depth, shape, symmetry and swing.
    using WaveSettings = tremolo::WaveSettings;

    // Instruction sets the block loop is compiled for. The engine starts on
    // the fastest one this processor runs; tests and the bench pick each.
    enum class InstructionSet
    {
        baseline,
        avx2
    };
    static bool supports(InstructionSet set);
    void useInstructionSet(InstructionSet set);

    // The tempo a host that gives none is taken to play at.
    static constexpr double kFallbackBpm = 120.0;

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
    static double levelAt(double x, const tremolo::BlockConstants& k);

    // A setting's new value at a frame of a block, as a host's automation
    // gives it: the setter and the value.
    struct Change
    {
        int frame;
        void (LumivexDSP::*set)(double);
        double value;
    };

    // Scales left and right in place. right may be null: its lane still runs,
    // so a later stereo block continues where it would have been. Each change
    // takes effect at its frame (in order; 0 <= frame < numSamples, all of
    // them for a block of no samples); a change of depth is taken inside a
    // chunk of the block loop, any other ends the chunk there.
    void process(float* left, float* right, int numSamples, double hostBpm, bool hostPlaying,
                 const Change* changes = nullptr, int changeCount = 0);

private:
    // Tests read and poison the running state through this, and nothing else does.
    friend struct LumivexDSPProbe;

    // Powers of smoothCoeff and their running sums, for the rate glide in
    // closed form; rebuilt whenever smoothCoeff changes.
    struct GlideTables
    {
        void rebuild(double newCoeff);
        double coeff = 0.0;
        std::array<double, tremolo::kChunk> powers{}, sums{};
    };

    void recoverFromNonFiniteState();
    void updateSmootherInput();
    bool chunkClockHolds() const;
    void processChunk(float* left, float* right, int count, int depthStepCount);
    void processSampleBySample(float* left, float* right, int count, const tremolo::BlockConstants& k);
    void forgetSineCarry();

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

    GlideTables glide;
    std::array<tremolo::SineCarry, 2> sineCarry{};
    // The depth changes of the chunk in hand.
    std::array<DepthStep, tremolo::kChunk> depthSteps{};
    const ChunkKernels* kernels;
    double inverseSampleRate = 1.0 / 44100.0;
    // The smoother's input curve, rebuilt only when what it derives from changes.
    WaveSettings smootherInputWave{};
    double smootherInputStep = -1.0;
    tremolo::BlockConstants smootherInput{WaveSettings{}};
};
