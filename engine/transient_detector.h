#pragma once
// Follows the level of the detection signal with a peak window and three one-pole envelopes:
// fast (0.1 ms up, 20 ms down), slow (up with the attack time, 20 ms down) and hold
// (0.1 ms up, down with the sustain time unless a transient is under way).

#include "engine/dsp_math.h"
#include "engine/sliding_maximum.h"

#include <algorithm>

#include <cmath>

namespace VarnossQZ {

// One step of a one-pole follower toward `target`; results below 1e-30 (or NaN) become 0.
inline double envelopeStep(double current, double target, double risingCoeff, double fallingCoeff)
{
    const double c = current < target ? risingCoeff : fallingCoeff;
    const double next = (current - target) * c + target;
    return next >= 1e-30 ? next : 0.0;
}

// Peak window length: one period of the lowest frequency reaching the detector, 1..20 ms,
// or 10 ms when there is no such edge; at least one sample.
int holdWindowSamples(double sampleRate, double edgeFrequency);

class TransientDetector {
public:
    TransientDetector();

    // Keeps the attack and sustain coefficients; clears the window and the envelopes.
    void prepare(double sampleRate);
    // Returns the window length used.
    int setTimes(double attackMs, double sustainMs, int windowLength);

    // One sample of level (a magnitude); returns whether a transient is under way.
    bool step(double level, double thresholdLevel)
    {
        const double x = std::isfinite(level) ? std::min(level, kMaxDetectorLevel) : 0.0;
        const double peak = window.push(x);
        fastEnvelope = envelopeStep(fastEnvelope, peak, riseCoeff, fallCoeff);
        slowEnvelope = envelopeStep(slowEnvelope, peak, attackCoeff, fallCoeff);
        const bool transient = fastEnvelope > slowEnvelope * 1.4125375446227544 && fastEnvelope >= thresholdLevel;
        holdEnvelope = envelopeStep(holdEnvelope, peak, riseCoeff, transient ? riseCoeff : sustainCoeff);
        return transient;
    }

    void reset();
    void copyStateFrom(const TransientDetector& other);

    double fast() const { return fastEnvelope; }
    double slow() const { return slowEnvelope; }
    double hold() const { return holdEnvelope; }
    int windowLength() const { return window.length(); }
    int windowCapacity() const { return window.capacity(); }

private:
    double sampleRate = 48000.0;
    SlidingMaximum window;
    double fastEnvelope = 0.0;
    double slowEnvelope = 0.0;
    double holdEnvelope = 0.0;
    double riseCoeff = 0.0;
    double fallCoeff = 0.0;
    double attackCoeff = 0.0;
    double sustainCoeff = 0.0;
};

}  // namespace VarnossQZ
