#include "engine/minimum_phase_crossover.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "engine/dsp_math.h"

namespace VarnossQZ {

namespace {

double flushState(double v)
{
    // Also true for NaN.
    return std::fabs(v) >= 1e-30 ? v : 0.0;
}

inline __m128d flushStates(__m128d v)
{
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), v);
    return _mm_and_pd(_mm_cmpge_pd(magnitude, _mm_set1_pd(1e-30)), v);  // NaN compares false
}

// processSection for both channels at once, operation for operation.
template <class Coefficients, class State>
inline __m128d processStereo(const Coefficients& c, State& s, __m128d x)
{
    const __m128d s1 = _mm_load_pd(s.s1);
    const __m128d s2 = _mm_load_pd(s.s2);
    const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_load_pd(c.b0), x), s1);
    _mm_store_pd(s.s1, flushStates(_mm_add_pd(_mm_sub_pd(_mm_mul_pd(_mm_load_pd(c.b1), x),
                                                         _mm_mul_pd(_mm_load_pd(c.a1), y)), s2)));
    _mm_store_pd(s.s2, flushStates(_mm_sub_pd(_mm_mul_pd(_mm_load_pd(c.b2), x), _mm_mul_pd(_mm_load_pd(c.a2), y))));
    return y;
}

template <class Stereo>
void spread(const SectionCoefficients& c, Stereo& s)
{
    s.b0[0] = s.b0[1] = c.b0;
    s.b1[0] = s.b1[1] = c.b1;
    s.b2[0] = s.b2[1] = c.b2;
    s.a1[0] = s.a1[1] = c.a1;
    s.a2[0] = s.a2[1] = c.a2;
}

}  // namespace

double processSection(const SectionCoefficients& c, SectionState& s, double x)
{
    const double y = c.b0 * x + s.s1;
    s.s1 = flushState(c.b1 * x - c.a1 * y + s.s2);
    s.s2 = flushState(c.b2 * x - c.a2 * y);
    return y;
}

void sanitiseCrossovers(int count, const double* in, double* out, double sampleRate,
                        double minHz, double maxHz, double spacingOctaves)
{
    const int n = std::clamp(count, 1, kMaxCrossoverBands);
    const int m = n - 1;
    if (m < 1)
        return;
    const double rate = sanitiseSampleRate(sampleRate);
    const double top = maxHz <= 0.45 * rate ? maxHz : 0.45 * rate;
    const double ratio = std::pow(2.0, spacingOctaves);

    for (int i = 0; i < m; ++i)
        out[i] = std::isfinite(in[i]) ? in[i] : minHz;
    std::sort(out, out + m);
    out[0] = std::max(out[0], minHz);
    for (int i = 1; i < m; ++i)
        out[i] = std::max(out[i], out[i - 1] * ratio);
    out[m - 1] = std::min(out[m - 1], top);
    for (int i = m - 2; i >= 0; --i)
        out[i] = std::min(out[i], out[i + 1] / ratio);
    out[0] = std::max(out[0], std::min(minHz, top));
}

SectionCoefficients designCrossoverSection(int type, double frequency, double sampleRate)
{
    const double rate = sanitiseSampleRate(sampleRate);
    const double highest = 0.49 * rate;
    const double f = std::isnan(frequency) ? highest : std::clamp(frequency, 1.0, highest);

    const double w = 6.283185307179586 * f / rate;
    const double c = std::cos(w);
    const double alpha = std::sin(w) * 0.7071067811865475;
    const double d = 1.0 + alpha;

    SectionCoefficients s;
    if (type == 0) {
        s.b0 = (1.0 - c) / 2.0 / d;
        s.b1 = (1.0 - c) / d;
        s.b2 = s.b0;
    } else if (type == 1) {
        s.b0 = (1.0 + c) / 2.0 / d;
        s.b1 = -(1.0 + c) / d;
        s.b2 = s.b0;
    } else {
        s.b0 = (1.0 - alpha) / d;
        s.b1 = -2.0 * c / d;
        s.b2 = 1.0;
    }
    s.a1 = -2.0 * c / d;
    s.a2 = (1.0 - alpha) / d;
    return s;
}

void MinimumPhaseCrossover::design(int bandCount, const double* frequencies)
{
    bandCount_ = std::clamp(bandCount, 1, kMaxCrossoverBands);
    double scratch[kMaxCrossovers] = {};
    for (int i = 0; i < bandCount_ - 1; ++i)
        scratch[i] = frequencies[i];
    sanitiseCrossovers(bandCount_, scratch, frequencies_, sampleRate_, kCrossoverMinHz,
                       kCrossoverMaxHz, kCrossoverSpacingOctaves);
    designSections();
}

void MinimumPhaseCrossover::designSections()
{
    for (int i = 0; i < bandCount_ - 1; ++i) {
        lowPass_[i] = designCrossoverSection(0, frequencies_[i], sampleRate_);
        highPass_[i] = designCrossoverSection(1, frequencies_[i], sampleRate_);
        allpass_[i] = designCrossoverSection(2, frequencies_[i], sampleRate_);
        spread(lowPass_[i], stereoLowPass_[i]);
        spread(highPass_[i], stereoHighPass_[i]);
        spread(allpass_[i], stereoAllpass_[i]);
    }
}

void MinimumPhaseCrossover::setSampleRate(double sampleRate)
{
    sampleRate_ = sanitiseSampleRate(sampleRate);
    double stored[kMaxCrossovers];
    std::copy(frequencies_, frequencies_ + kMaxCrossovers, stored);
    design(bandCount_, stored);
    reset();
}

void MinimumPhaseCrossover::process(const double in[2], double out[])
{
    const int n = bandCount_;
    __m128d x = _mm_loadu_pd(in);
    for (int i = 0; i < n - 1; ++i) {
        const StereoCoefficients& lowPass = stereoLowPass_[i];
        const StereoCoefficients& highPass = stereoHighPass_[i];
        __m128d low = processStereo(lowPass, lowStates_[i][0], x);
        low = processStereo(lowPass, lowStates_[i][1], low);
        x = processStereo(highPass, highStates_[i][0], x);
        x = processStereo(highPass, highStates_[i][1], x);
        for (int j = i + 1; j < n - 1; ++j)
            low = processStereo(stereoAllpass_[j], allpassStates_[i][j], low);
        _mm_storeu_pd(out + 2 * i, low);
    }
    _mm_storeu_pd(out + 2 * (n - 1), x);
}

void MinimumPhaseCrossover::reset()
{
    for (auto& crossover : lowStates_)
        for (auto& state : crossover)
            state = {};
    for (auto& crossover : highStates_)
        for (auto& state : crossover)
            state = {};
    for (auto& crossover : allpassStates_)
        for (auto& state : crossover)
            state = {};
}

}  // namespace VarnossQZ
