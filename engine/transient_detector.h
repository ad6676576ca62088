#pragma once
// Follows the level of the detection signal with a peak window and three one-pole envelopes:
// fast (0.1 ms up, 20 ms down), slow (up with the attack time, 20 ms down) and hold
// (0.1 ms up, down with the sustain time unless a transient is under way).

#include "engine/dsp_math.h"
#include "engine/envelope_lanes.h"
#include "engine/sliding_maximum.h"

#include <algorithm>

#include <cmath>
#include <emmintrin.h>

namespace VarnossQZ {

// One step of a one-pole follower toward `target`; results below 1e-30 (or NaN) become 0.
inline double envelopeStep(double current, double target, double risingCoeff, double fallingCoeff)
{
    const double c = current < target ? risingCoeff : fallingCoeff;
    const double next = (current - target) * c + target;
    return next >= 1e-30 ? next : 0.0;
}

// The follower coefficient of a time constant in ms (0 for none).
double detectorTimeCoefficient(double ms, double sampleRate);
// The fast rise (0.1 ms) and the fall (20 ms) of every envelope.
double detectorRiseCoefficient(double sampleRate);
double detectorFallCoefficient(double sampleRate);
// The window capacity: 20 ms.
int detectorWindowCapacity(double sampleRate);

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

    // step for each of `count` levels, the envelopes after each sample written to fast, slow
    // and hold; the fast and slow envelopes side by side in SSE2, exactly as step gives them.
    void stepBlock(const double* levels, int count, double thresholdLevel, double* fast, double* slow, double* hold)
    {
        const __m128d rising = _mm_set_pd(attackCoeff, riseCoeff);
        const __m128d falling = _mm_set1_pd(fallCoeff);
        const double rise = riseCoeff;
        const double sustain = sustainCoeff;
        __m128d fastSlow = _mm_set_pd(slowEnvelope, fastEnvelope);
        double holding = holdEnvelope;
        for (int j = 0; j < count; ++j) {
            const double level = levels[j];
            const double x = std::isfinite(level) ? std::min(level, kMaxDetectorLevel) : 0.0;
            const double peak = window.push(x);
            fastSlow = envelopePair(fastSlow, _mm_set1_pd(peak), rising, falling);
            const double f = _mm_cvtsd_f64(fastSlow);
            const double s = _mm_cvtsd_f64(_mm_unpackhi_pd(fastSlow, fastSlow));
            const bool transient = f > s * 1.4125375446227544 && f >= thresholdLevel;
            holding = envelopeStep(holding, peak, rise, transient ? rise : sustain);
            fast[j] = f;
            slow[j] = s;
            hold[j] = holding;
        }
        _mm_storel_pd(&fastEnvelope, fastSlow);
        _mm_storeh_pd(&slowEnvelope, fastSlow);
        holdEnvelope = holding;
    }

    // One sample of level for each of two detectors, their envelopes side by side in SSE2:
    // exactly what step gives for each.
    static void stepPair(TransientDetector& a, TransientDetector& b, double levelA, double levelB,
                         double thresholdA, double thresholdB)
    {
        const double xA = std::isfinite(levelA) ? std::min(levelA, kMaxDetectorLevel) : 0.0;
        const double xB = std::isfinite(levelB) ? std::min(levelB, kMaxDetectorLevel) : 0.0;
        const __m128d peak = _mm_set_pd(b.window.push(xB), a.window.push(xA));
        const CoefficientsPair k{_mm_set_pd(b.riseCoeff, a.riseCoeff), _mm_set_pd(b.fallCoeff, a.fallCoeff),
                                 _mm_set_pd(b.attackCoeff, a.attackCoeff), _mm_set_pd(b.sustainCoeff, a.sustainCoeff)};
        const EnvelopesPair next = stepEnvelopesPair(
            {_mm_set_pd(b.fastEnvelope, a.fastEnvelope), _mm_set_pd(b.slowEnvelope, a.slowEnvelope),
             _mm_set_pd(b.holdEnvelope, a.holdEnvelope)},
            peak, k, _mm_set_pd(thresholdB, thresholdA));
        _mm_storel_pd(&a.fastEnvelope, next.fast);
        _mm_storeh_pd(&b.fastEnvelope, next.fast);
        _mm_storel_pd(&a.slowEnvelope, next.slow);
        _mm_storeh_pd(&b.slowEnvelope, next.slow);
        _mm_storel_pd(&a.holdEnvelope, next.hold);
        _mm_storeh_pd(&b.holdEnvelope, next.hold);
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
