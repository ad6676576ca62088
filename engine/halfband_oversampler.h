#pragma once
// Polyphase IIR halfband filters (two chains of second-order allpass sections) and the
// oversampler that runs the clip curve at a multiple of the sample rate.

#include "engine/clip_curves.h"
#include "engine/dsp_math.h"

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

    // Polyphase forms of feeding the pair (2x, 0) through process, and of keeping only the second
    // output of a pair: the same results without running either chain on the phase that is zero
    // or dropped. A filter is driven either through process or through these, not both.
    void interpolate(double x, double& first, double& second)
    {
        double a = 2.0 * x;
        for (AllpassSection& s : chainA) a = s.processPhase(a);
        double b = 2.0 * x;
        for (AllpassSection& s : chainB) b = s.processPhase(b);
        first = a * 0.5;
        second = b * 0.5;
    }

    double decimate(double first, double second)
    {
        double a = second;
        for (AllpassSection& s : chainA) a = s.processPhase(a);
        double b = first;
        for (AllpassSection& s : chainB) b = s.processPhase(b);
        return (a + b) * 0.5;
    }

    void reset();
};

struct HalfbandStage {
    HalfbandFilter up;    // interpolation
    HalfbandFilter down;  // decimation
};

class HalfbandOversampler {
public:
    // Stage 0 (base rate to twice the rate) uses the first-stage transition when it is positive.
    HalfbandOversampler(int factor, AdaaState& adaa, double transition, double attenuationDb,
                        double firstStageTransition);

    // Upsamples x, runs the anti-aliased curve on every oversampled sample, downsamples.
    double clipOversampled(double x);
    void reset();

    int factor() const { return factor_; }
    int stageCount() const { return static_cast<int>(stages.size()); }
    const HalfbandStage& stage(int index) const { return stages[static_cast<std::size_t>(index)]; }

private:
    AdaaState* adaa;
    std::int32_t factor_ = 1;
    std::vector<HalfbandStage> stages;
    std::vector<double> bufferA;
    std::vector<double> bufferB;
};

}  // namespace VarnossQZ
