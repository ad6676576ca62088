#pragma once
// Polyphase IIR halfband filters (two chains of second-order allpass sections) and the
// oversampler that runs the clip curve at a multiple of the sample rate.

#include "engine/clip_curves.h"
#include "engine/dsp_math.h"

#include <emmintrin.h>

#include <cstdint>
#include <vector>

namespace VarnossQZ {

// The allpass (a + z^-2) / (1 + a z^-2).
struct AllpassSection {
    double coefficient = 0.0;
    double x1 = 0.0;
    double x2 = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;

    double process(double x)
    {
        const double y = (x - y2) * coefficient + x2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        x1 = flushDenormal(x1);
        x2 = flushDenormal(x2);
        y1 = flushDenormal(y1);
        y2 = flushDenormal(y2);
        return y;
    }

    // The same section on one phase of its input only: at that half rate z^-2 is a single step,
    // and the phase's previous input and output are kept in x1 and y1.
    double processPhase(double x)
    {
        const double y = (x - y1) * coefficient + x1;
        x1 = flushDenormal(x);
        y1 = flushDenormal(y);
        return y;
    }

    void reset() { x1 = x2 = y1 = y2 = 0.0; }
};

struct HalfbandCoefficients {
    std::vector<double> chainA;  // the first, third, ... coefficients
    std::vector<double> chainB;  // the second, fourth, ...
};

// Elliptic halfband design; transition as a fraction of the rate, attenuation in dB (negative).
HalfbandCoefficients designHalfbandCoefficients(double transition, double attenuationDb);

struct HalfbandFilter {
    std::vector<AllpassSection> chainA;
    std::vector<AllpassSection> chainB;
    double delayedInput = 0.0;

    void design(const HalfbandCoefficients& coefficients);

    double process(double x)
    {
        double a = x;
        for (AllpassSection& s : chainA) a = s.process(a);
        double b = delayedInput;
        for (AllpassSection& s : chainB) b = s.process(b);
        delayedInput = x;
        return (a + b) * 0.5;
    }

    void reset();
};

struct HalfbandStage {
    HalfbandFilter up;    // interpolation
    HalfbandFilter down;  // decimation
};

// One halfband filter's polyphase states for both channels. At half the filter's rate z^-2 is
// a single step, so a section keeps the previous input and output of its phase. Per section
// index the four lanes are chain A left, chain A right, chain B left, chain B right: SSE2 runs
// one chain's pair at a time, AVX both chains at once.
struct StereoHalfbandFilter {
    // Every design has at most 25 sections in a chain.
    static constexpr int kMaxSections = 32;

    int sectionsA = 0;
    int sectionsB = 0;
    alignas(32) double coefficient[kMaxSections][4] = {};
    // The same with the chains' halves swapped (chain B in lanes 0 and 1), for the block form.
    alignas(32) double swappedCoefficient[kMaxSections][4] = {};
    alignas(32) double x1[kMaxSections][4] = {};
    alignas(32) double y1[kMaxSections][4] = {};

    void design(const HalfbandFilter& filter);
    void reset();
};

struct StereoHalfbandStage {
    StereoHalfbandFilter up;    // interpolation
    StereoHalfbandFilter down;  // decimation
};

// The oversampler of both channels of a stereo signal, side by side in SSE2 registers, or with
// both polyphase chains of a filter at once in AVX where the processor has it (chosen at run
// time); every path gives each channel exactly the results of its own filters and curve.
class HalfbandOversampler {
public:
    // Stage 0 (base rate to twice the rate) uses the first-stage transition when it is positive.
    // The factor is a power of two from 1 to 16.
    HalfbandOversampler(int factor, AdaaState& left, AdaaState& right, double transition, double attenuationDb,
                        double firstStageTransition);

    // Upsamples each channel, runs the anti-aliased curve on every oversampled sample, downsamples.
    void clipOversampled(double& left, double& right);
    // count stereo samples, left and right interleaved, in place (count at most kBlockLength):
    // exactly what clipOversampled gives sample by sample, each stage running over the whole run.
    void clipOversampledBlock(double* interleaved, int count);
    void reset();

    int factor() const { return factor_; }
    int stageCount() const { return static_cast<int>(stages.size()); }
    // The design of a stage; its filters hold the coefficients, the running states are kept here.
    const HalfbandStage& stage(int index) const { return stages[static_cast<std::size_t>(index)]; }

    // Whether the AVX path runs; it can be turned off (and on again where the processor has it).
    bool wideInstructions() const { return wide; }
    void setWideInstructions(bool on);

    static constexpr int kMaxFactor = 16;
    static constexpr int kBlockLength = 64;

private:
    void curve(__m128d* samples, int count);
    void clipFourTimes(__m128d* samples);
    void clipFourTimesWide(__m128d* samples);
    void clipFourTimesBlock(double* interleaved, int count);
    void clipFourTimesBlockWide(double* interleaved, int count);
    // Whether a run at four times the rate with these largest magnitudes (left, right) lies,
    // with the input before it, in the curve's linear region.
    bool linearRun(__m128d largest) const;

    AdaaState* adaa[2];
    std::int32_t factor_ = 1;
    bool wide = false;
    bool clipperDesign = false;  // four times, chains of 3 and 3, then 3 and 2 sections
    std::vector<HalfbandStage> stages;
    std::vector<StereoHalfbandStage> stereoStages;
    // The block form's runs at twice and four times the rate.
    __m128d twoTimes[2 * kBlockLength];
    __m128d fourTimes[1 + 4 * kBlockLength];  // the first holds the input before the run
};

}  // namespace VarnossQZ
