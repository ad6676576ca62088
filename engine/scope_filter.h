#pragma once
// Restricts the single-band transient gain to a part of the spectrum: only the filtered
// component is scaled, the rest passes. A type change crossfades the old and new filters'
// contributions over 10 ms.

#include "engine/biquad.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>

namespace VarnossQZ {

class ScopeFilter {
public:
    enum Type : std::int32_t { Full = 0, Band = 1, High = 2, Low = 3 };

    ScopeFilter();

    void prepare(double sampleRate);
    void design();
    // Frequency and Q apply at once; the type at once before the first sample after a reset,
    // afterwards through the crossfade.
    void configure(int type, double frequency, double q);

    // Once per sample, before applyGain.
    void stepCrossfade()
    {
        started = true;
        if (!fading) {
            if (currentType == targetType) return;
            previousType = currentType;
            currentType = targetType;
            clearState(currentType);
            fading = true;
            fadePosition = 0.0;
        }
        fadePosition += fadeStep;
        if (fadePosition >= 1.0) {
            fadePosition = 1.0;
            fading = false;
        }
    }

    // x with the filtered part of x scaled by gain; exactly x when gain is 1.
    double applyGain(int channel, double x, double gain)
    {
        if (currentType == Full && !fading) {
            x = std::isfinite(x) ? x : 0.0;
            return gain != 1.0 ? x * gain : x;
        }
        return applyFilteredGain(channel, x, gain);
    }

    // stepCrossfade and applyGain for n samples, from the inputs into the outputs (which may be the
    // same arrays); the right channel may be null (one channel), and gains null for a gain of 1.
    void applyGainBlock(const double* inLeft, const double* inRight, double* left, double* right,
                        const double* gainLeft, const double* gainRight, int n)
    {
        if (n <= 0) return;
        if (currentType == Full && targetType == Full && !fading) {
            started = true;
            fullBandGain(inLeft, left, gainLeft, n);
            if (right) fullBandGain(inRight, right, gainRight, n);
            return;
        }
        for (int i = 0; i < n; ++i) {
            stepCrossfade();
            left[i] = applyGain(0, inLeft[i], gainLeft ? gainLeft[i] : 1.0);
            if (right) right[i] = applyGain(1, inRight[i], gainRight ? gainRight[i] : 1.0);
        }
    }

    void reset();

    int type() const { return currentType; }
    double frequency() const { return frequency_; }
    double q() const { return q_; }

private:
    // applyGain of the full band, two samples at a time: a product with a gain of 1 is the
    // sample itself, so every sample takes its product.
    static void fullBandGain(const double* in, double* out, const double* gain, int n)
    {
        const __m128d magnitudeMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
        const __m128d largest = _mm_set1_pd(1.7976931348623157e308);
        int i = 0;
        for (; i + 2 <= n; i += 2) {
            const __m128d x = _mm_loadu_pd(in + i);
            const __m128d finite = _mm_and_pd(_mm_cmple_pd(_mm_and_pd(x, magnitudeMask), largest), x);
            _mm_storeu_pd(out + i, gain ? _mm_mul_pd(finite, _mm_loadu_pd(gain + i)) : finite);
        }
        for (; i < n; ++i) {
            const double x = std::isfinite(in[i]) ? in[i] : 0.0;
            out[i] = gain && gain[i] != 1.0 ? x * gain[i] : x;
        }
    }
    double applyFilteredGain(int channel, double x, double gain);
    Biquad* filterFor(int type);
    void clearState(int type);

    double sampleRate = 48000.0;
    double frequency_ = 4000.0;
    double q_ = 1.0;
    Biquad bandPass;
    Biquad highPass;
    Biquad lowPass;
    std::int32_t currentType = Full;
    std::int32_t previousType = Full;
    std::int32_t targetType = Full;
    bool fading = false;
    bool started = false;
    double fadePosition = 1.0;
    double fadeStep = 1.0 / 480.0;
};

}  // namespace VarnossQZ
