/*
 * Derives the coefficients and window length of a level follower and manages its state; the
 * per-sample steps are inline in the header and use what is set here. The constructor gives
 * working defaults for 48000 Hz. After prepare at a new rate setTimes has to follow, because
 * prepare leaves the attack and sustain coefficients as they were.
 */
#include "engine/transient_detector.h"

#include "engine/dsp_math.h"

#include <algorithm>
#include <cmath>

namespace VarnossQZ {

// After the time constant 1/e of the distance is left: 20 ms at 48000 Hz is 960 samples, so
// exp(-1/960) = 0.99896. A coefficient of 0 makes the envelope jump straight to its target.
double detectorTimeCoefficient(double ms, double rate)
{
    return (ms > 0.0 && rate > 0.0) ? std::exp(-1.0 / (ms * 0.001 * rate)) : 0.0;
}

double detectorRiseCoefficient(double sampleRate) { return std::exp(-1e4 / sampleRate); }
double detectorFallCoefficient(double sampleRate) { return std::exp(-50.0 / sampleRate); }
int detectorWindowCapacity(double sampleRate) { return roundToInt(0.02 * sampleRate, 1, kMaxInt); }

int holdWindowSamples(double sampleRate, double edgeFrequency)
{
    const double rate = sanitiseSampleRate(sampleRate);
    double ms = 10.0;
    if (std::isfinite(edgeFrequency) && edgeFrequency > 0.0) ms = std::clamp(1000.0 / edgeFrequency, 1.0, 20.0);
    return roundToInt(ms * rate * 0.001, 1, kMaxInt);
}

TransientDetector::TransientDetector()
{
    attackCoeff = std::exp(-100.0 / 48000.0);
    sustainCoeff = std::exp(-5.0 / 48000.0);
    prepare(48000.0);
    window.setLength(std::min(window.capacity(), 480));
}

void TransientDetector::prepare(double rate)
{
    sampleRate = sanitiseSampleRate(rate);
    window.prepare(detectorWindowCapacity(sampleRate));
    riseCoeff = detectorRiseCoefficient(sampleRate);
    fallCoeff = detectorFallCoefficient(sampleRate);
    fastEnvelope = slowEnvelope = holdEnvelope = 0.0;
}

int TransientDetector::setTimes(double attackMs, double sustainMs, int windowLength)
{
    attackCoeff = detectorTimeCoefficient(attackMs, sampleRate);
    sustainCoeff = detectorTimeCoefficient(sustainMs, sampleRate);
    window.setLength(windowLength);
    return window.length();
}

void TransientDetector::reset()
{
    window.reset();
    fastEnvelope = slowEnvelope = holdEnvelope = 0.0;
}

// The coefficients and the sample rate stay this detector's own.
void TransientDetector::copyStateFrom(const TransientDetector& other)
{
    window.copyStateFrom(other.window);
    fastEnvelope = other.fastEnvelope;
    slowEnvelope = other.slowEnvelope;
    holdEnvelope = other.holdEnvelope;
}

}  // namespace VarnossQZ
