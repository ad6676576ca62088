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

// The polyphase states of one allpass chain for both channels: per section the previous input
// and output of its phase (at half the filter's rate z^-2 is a single step), left and right side
// by side, and the section's coefficient in both lanes.
struct StereoAllpassChain {
    // Every design has at most 25 sections in a chain.
    static constexpr int kMaxSections = 32;

    int sections = 0;
    __m128d coefficient[kMaxSections];
    __m128d x1[kMaxSections];
    __m128d y1[kMaxSections];

    void design(const std::vector<AllpassSection>& chain);
    void reset();
};

struct StereoHalfbandStage {
    StereoAllpassChain upA, upB, downA, downB;
};

// The oversampler of both channels of a stereo signal, the two side by side in SSE2 registers;
// each channel's results are those of its own filters and curve run on their own.
class HalfbandOversampler {
public:
    // Stage 0 (base rate to twice the rate) uses the first-stage transition when it is positive.
    // The factor is a power of two from 1 to 16.
    HalfbandOversampler(int factor, AdaaState& left, AdaaState& right, double transition, double attenuationDb,
                        double firstStageTransition);

    // Upsamples each channel, runs the anti-aliased curve on every oversampled sample, downsamples.
    void clipOversampled(double& left, double& right);
    void reset();

    int factor() const { return factor_; }
    int stageCount() const { return static_cast<int>(stages.size()); }
    // The design of a stage; its filters hold the coefficients, the running states are kept here.
    const HalfbandStage& stage(int index) const { return stages[static_cast<std::size_t>(index)]; }

    static constexpr int kMaxFactor = 16;

private:
    void curve(__m128d* samples, int count);
    template <int UpA0, int UpB0, int UpA1, int UpB1>
    void clipFourTimes(__m128d* samples);

    AdaaState* adaa[2];
    std::int32_t factor_ = 1;
    std::vector<HalfbandStage> stages;
    std::vector<StereoHalfbandStage> stereoStages;
};

}  // namespace VarnossQZ
