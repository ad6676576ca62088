/*
 * Keeps one biquad's coefficients in step with the chosen type, frequency, Q and sample rate;
 * prepare and configure both store their values first, since design reads only the members.
 */
#include "engine/detection_filter.h"

#include "engine/dsp_math.h"

namespace VarnossQZ {

DetectionFilter::DetectionFilter() { prepare(48000.0); }

void DetectionFilter::prepare(double rate)
{
    sampleRate = sanitiseSampleRate(rate);
    design();
    biquad.reset();
}

void DetectionFilter::configure(int type, double frequency, double q)
{
    if (type == type_ && frequency == frequency_ && q == q_) return;
    const bool typeChanged = type != type_;
    type_ = type;
    frequency_ = frequency;
    q_ = q;
    design();
    // design swaps the coefficients and leaves the state, so a moving frequency does not restart
    // the filter.
    if (typeChanged) biquad.reset();
}

void DetectionFilter::design()
{
    switch (type_) {
    case HighPass: biquad.setCoefficients(designHighPass(frequency_, kButterworthQ, sampleRate)); break;
    case LowPass: biquad.setCoefficients(designLowPass(frequency_, kButterworthQ, sampleRate)); break;
    case BandPass: biquad.setCoefficients(designBandPass(frequency_, q_, sampleRate)); break;
    default: biquad.setCoefficients(Biquad{}); break;
    }
}

}  // namespace VarnossQZ
