/*
 * Applies a gain to the filtered part of the signal as x + (gain - 1) * filtered, so the rest
 * passes unchanged. configure() only notes a new type once samples have run; stepCrossfade() in
 * the header then starts the fade, and applyFilteredGain() blends the old and new filters. All
 * three filters share one frequency and are designed together, so a type change finds its filter
 * ready.
 */
#include "engine/scope_filter.h"

#include "engine/dsp_math.h"

#include <algorithm>

namespace VarnossQZ {

ScopeFilter::ScopeFilter()
{
    design();
    reset();
}

void ScopeFilter::prepare(double rate)
{
    sampleRate = sanitiseSampleRate(rate);
    fadeStep = 1.0 / std::max(0.01 * sampleRate, 1.0);
    design();
    reset();
}

void ScopeFilter::design()
{
    bandPass.setCoefficients(designBandPass(frequency_, q_, sampleRate));
    highPass.setCoefficients(designHighPass(frequency_, kButterworthQ, sampleRate));
    lowPass.setCoefficients(designLowPass(frequency_, kButterworthQ, sampleRate));
}

void ScopeFilter::configure(int type, double frequency, double q)
{
    if (frequency != frequency_ || q != q_) {
        frequency_ = frequency;
        q_ = q;
        design();
    }
    targetType = (type >= Full && type <= Low) ? type : Full;
    if (!started) {
        currentType = previousType = targetType;
        fading = false;
        clearState(targetType);
    }
}

double ScopeFilter::applyFilteredGain(int channel, double x, double gain)
{
    x = finiteOrZero(x);
    Biquad* current = filterFor(currentType);
    // The filter runs for a gain of 1 as well, so its state stays continuous when the gain moves.
    const double e = current ? current->process(channel, x) : x;
    double y;
    if (fading) {
        Biquad* previous = filterFor(previousType);
        const double h = previous ? previous->process(channel, x) : x;
        // Halfway, with h = 0.2, e = 0.6 and a gain of 2, the filtered part is 0.4 and y is x +
        // 0.4.
        y = x + (gain - 1.0) * (h + (e - h) * smoothstep(fadePosition));
    } else if (current) {
        y = x + (gain - 1.0) * e;
    } else {
        y = x * gain;
    }
    return gain != 1.0 ? y : x;
}

void ScopeFilter::reset()
{
    bandPass.reset();
    highPass.reset();
    lowPass.reset();
    currentType = previousType = targetType;
    fadePosition = 1.0;
    fading = false;
    started = false;
}

Biquad* ScopeFilter::filterFor(int type)
{
    switch (type) {
    case Band: return &bandPass;
    case High: return &highPass;
    case Low: return &lowPass;
    default: return nullptr;
    }
}

void ScopeFilter::clearState(int type)
{
    if (Biquad* b = filterFor(type)) b->reset();
}

}  // namespace VarnossQZ
