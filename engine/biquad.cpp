/*
 * Turns a frequency, Q and sample rate into second-order coefficients. Each design takes its
 * shared terms from designTerms, writes its own numerator and leaves the denominator to setPoles,
 * so equal arguments give the three kinds the same poles. The edge helpers use the frequency as
 * given, without the clamp.
 */
#include "engine/biquad.h"

#include "engine/dsp_math.h"

namespace VarnossQZ {

namespace {

struct DesignTerms {
    double cosW;
    double alpha;
    double norm;
};

DesignTerms designTerms(double frequency, double q, double sampleRate)
{
    const double rate = sanitiseSampleRate(sampleRate);
    const double f = clampFilterFrequency(frequency, rate);
    // With Q at least 0.1 and w strictly between 0 and pi, alpha is finite and positive, so 1 +
    // alpha never reaches zero and the poles stay inside the unit circle.
    const double qq = clampNanLow(q, 0.1, 40.0);
    const double w = 6.283185307179586 * f / rate;
    const double alpha = std::sin(w) * 0.5 / qq;
    return {std::cos(w), alpha, 1.0 / (1.0 + alpha)};
}

void setPoles(Biquad& b, const DesignTerms& t)
{
    b.a1 = -2.0 * t.cosW * t.norm;
    b.a2 = (1.0 - t.alpha) * t.norm;
}

}  // namespace

double clampFilterFrequency(double frequency, double sampleRate)
{
    const double rate = sanitiseSampleRate(sampleRate);
    double f = std::isfinite(frequency) ? frequency : 1000.0;
    if (f < 10.0) f = 10.0;
    if (f > 0.45 * rate) f = 0.45 * rate;
    return f;
}

Biquad designHighPass(double frequency, double q, double sampleRate)
{
    const DesignTerms t = designTerms(frequency, q, sampleRate);
    Biquad b;
    b.b0 = b.b2 = (1.0 + t.cosW) / 2.0 * t.norm;
    b.b1 = -(1.0 + t.cosW) * t.norm;
    setPoles(b, t);
    return b;
}

Biquad designLowPass(double frequency, double q, double sampleRate)
{
    const DesignTerms t = designTerms(frequency, q, sampleRate);
    Biquad b;
    b.b0 = b.b2 = (1.0 - t.cosW) / 2.0 * t.norm;
    b.b1 = (1.0 - t.cosW) * t.norm;
    setPoles(b, t);
    return b;
}

Biquad designBandPass(double frequency, double q, double sampleRate)
{
    const DesignTerms t = designTerms(frequency, q, sampleRate);
    Biquad b;
    b.b0 = t.alpha * t.norm;
    b.b1 = 0.0;
    b.b2 = -t.alpha * t.norm;
    setPoles(b, t);
    return b;
}

double bandPassLowEdge(double frequency, double q)
{
    // Q 1 at 1000 Hz: c = 0.5 and sqrt(1.25) - 0.5 = 0.618, so the edge lies at 618 Hz.
    const double c = 0.5 / clampNanLow(q, 0.1, 40.0);
    return (std::sqrt(c * c + 1.0) - c) * frequency;
}

double detectionLowEdge(int type, double frequency, double q)
{
    // 1 and 3 are HighPass and BandPass of DetectionFilter::Type.
    if (type == 1) return frequency;
    if (type == 3) return bandPassLowEdge(frequency, q);
    return 0.0;
}

}  // namespace VarnossQZ
