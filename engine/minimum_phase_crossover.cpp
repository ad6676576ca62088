#include "engine/minimum_phase_crossover.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "engine/dsp_math.h"
#include "engine/processor_features.h"

namespace VarnossQZ {

namespace {

double flushState(double v)
{
    // Also true for NaN.
    return std::fabs(v) >= 1e-30 ? v : 0.0;
}

__attribute__((always_inline)) inline __m128d flushStates(__m128d v)
{
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), v);
    return _mm_and_pd(_mm_cmpge_pd(magnitude, _mm_set1_pd(1e-30)), v);  // NaN compares false
}

// processSection for both channels at once, operation for operation.
template <class Coefficients, class State>
__attribute__((always_inline)) inline __m128d processStereo(const Coefficients& c, State& s, __m128d x)
{
    const __m128d s1 = _mm_load_pd(s.s1);
    const __m128d s2 = _mm_load_pd(s.s2);
    const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_load_pd(c.b0), x), s1);
    _mm_store_pd(s.s1, flushStates(_mm_add_pd(_mm_sub_pd(_mm_mul_pd(_mm_load_pd(c.b1), x),
                                                         _mm_mul_pd(_mm_load_pd(c.a1), y)), s2)));
    _mm_store_pd(s.s2, flushStates(_mm_sub_pd(_mm_mul_pd(_mm_load_pd(c.b2), x), _mm_mul_pd(_mm_load_pd(c.a2), y))));
    return y;
}

// The same from one set of states into another, the coefficients at `lane`.
template <class Coefficients>
__attribute__((always_inline)) inline __m128d processStereoInto(const Coefficients& c, int lane, const double* fromS1,
                                                               const double* fromS2, double* toS1, double* toS2,
                                                               __m128d x)
{
    const __m128d s1 = _mm_loadu_pd(fromS1);
    const __m128d s2 = _mm_loadu_pd(fromS2);
    const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_load_pd(c.b0 + lane), x), s1);
    _mm_storeu_pd(toS1, flushStates(_mm_add_pd(_mm_sub_pd(_mm_mul_pd(_mm_load_pd(c.b1 + lane), x),
                                                          _mm_mul_pd(_mm_load_pd(c.a1 + lane), y)), s2)));
    _mm_storeu_pd(toS2, flushStates(_mm_sub_pd(_mm_mul_pd(_mm_load_pd(c.b2 + lane), x),
                                               _mm_mul_pd(_mm_load_pd(c.a2 + lane), y))));
    return y;
}

// processSection on four lanes at once, operation for operation.
template <class Coefficients>
__attribute__((target("avx"), always_inline)) inline __m256d processWideInto(const Coefficients& c,
                                                                             const double* fromS1, const double* fromS2,
                                                                             double* toS1, double* toS2, __m256d x)
{
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d floor = _mm256_set1_pd(1e-30);
    const auto flush = [&](__m256d v) __attribute__((target("avx"))) {
        return _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, v), floor, _CMP_GE_OQ), v);
    };
    const __m256d s1 = _mm256_loadu_pd(fromS1);
    const __m256d s2 = _mm256_loadu_pd(fromS2);
    const __m256d y = _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(c.b0), x), s1);
    _mm256_storeu_pd(toS1, flush(_mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(_mm256_load_pd(c.b1), x),
                                                             _mm256_mul_pd(_mm256_load_pd(c.a1), y)), s2)));
    _mm256_storeu_pd(toS2, flush(_mm256_sub_pd(_mm256_mul_pd(_mm256_load_pd(c.b2), x),
                                               _mm256_mul_pd(_mm256_load_pd(c.a2), y))));
    return y;
}

template <class Stereo>
void spread(const SectionCoefficients& c, Stereo& s, int lane = 0)
{
    s.b0[lane] = s.b0[lane + 1] = c.b0;
    s.b1[lane] = s.b1[lane + 1] = c.b1;
    s.b2[lane] = s.b2[lane + 1] = c.b2;
    s.a1[lane] = s.a1[lane + 1] = c.a1;
    s.a2[lane] = s.a2[lane + 1] = c.a2;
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
    const int count = std::clamp(bandCount, 1, kMaxCrossoverBands);
    // Sections out of use hold the same states in both sets, so they come back as they were left.
    if (count != bandCount_)
        copyStates(states_[current_], bandCount_ - 1);
    bandCount_ = count;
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
        spread(lowPass_[i], splitCoefficients_[i], 0);
        spread(highPass_[i], splitCoefficients_[i], 2);
        spread(allpass_[i], allpassCoefficients_[i], 0);
        spread(allpass_[i], allpassCoefficients_[i], 2);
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

void StereoSectionCascade::setSection(int index, const SectionCoefficients& coefficients)
{
    if (index >= 0 && index < kMaxSections)
        spread(coefficients, sections_[index]);
}

void StereoSectionCascade::process(int count, double& left, double& right)
{
    __m128d x = _mm_set_pd(right, left);
    for (int i = 0; i < std::min(count, kMaxSections); ++i)
        x = processStereo(sections_[i], sections_[i], x);
    _mm_storel_pd(&left, x);
    _mm_storeh_pd(&right, x);
}

__attribute__((target("avx"))) void StereoSectionCascade::processWide(int count, double& left, double& right)
{
    __m128d x = _mm_set_pd(right, left);
    for (int i = 0; i < std::min(count, kMaxSections); ++i)
        x = processStereo(sections_[i], sections_[i], x);
    _mm_storel_pd(&left, x);
    _mm_storeh_pd(&right, x);
}

void StereoSectionCascade::processBlock(int count, double* left, double* right, int n, bool wide)
{
    for (int j = 0; j < n; ++j) {
        if (wide)
            processWide(count, left[j], right[j]);
        else
            process(count, left[j], right[j]);
    }
}

void StereoSectionCascade::reset()
{
    for (Pair& p : sections_)
        p.s1[0] = p.s1[1] = p.s2[0] = p.s2[1] = 0.0;
}

MinimumPhaseCrossover::MinimumPhaseCrossover() { setWideInstructions(true); }

void MinimumPhaseCrossover::setWideInstructions(bool on) { wide_ = on && processorHasAvx(); }

void MinimumPhaseCrossover::process(const double in[2], double out[])
{
    const __m128d x = _mm_loadu_pd(in);
    const States& from = states_[current_];
    States& to = states_[current_ ^ 1];
    if (!wide_) {
        processSplits(x, from, to, out);
    } else {
        switch (bandCount_ - 1) {
        case 0: processSplitsWide<0>(x, from, to, out); break;
        case 1: processSplitsWide<1>(x, from, to, out); break;
        case 2: processSplitsWide<2>(x, from, to, out); break;
        case 3: processSplitsWide<3>(x, from, to, out); break;
        case 4: processSplitsWide<4>(x, from, to, out); break;
        case 5: processSplitsWide<5>(x, from, to, out); break;
        case 6: processSplitsWide<6>(x, from, to, out); break;
        default: processSplitsWide<7>(x, from, to, out); break;
        }
    }
    current_ ^= 1;
}

void MinimumPhaseCrossover::processBlock(const double* in, int n, double* out, int stride)
{
    for (int j = 0; j < n; ++j)
        process(in + 2 * j, out + j * stride);
}

void MinimumPhaseCrossover::processSplits(__m128d x, const States& from, States& to, double out[])
{
    const int n = bandCount_;
    for (int i = 0; i < n - 1; ++i) {
        const SplitCoefficients& c = splitCoefficients_[i];
        const SplitState& f0 = from.splits[i][0];
        const SplitState& f1 = from.splits[i][1];
        SplitState& t0 = to.splits[i][0];
        SplitState& t1 = to.splits[i][1];
        __m128d low = processStereoInto(c, 0, f0.s1, f0.s2, t0.s1, t0.s2, x);
        low = processStereoInto(c, 0, f1.s1, f1.s2, t1.s1, t1.s2, low);
        x = processStereoInto(c, 2, f0.s1 + 2, f0.s2 + 2, t0.s1 + 2, t0.s2 + 2, x);
        x = processStereoInto(c, 2, f1.s1 + 2, f1.s2 + 2, t1.s1 + 2, t1.s2 + 2, x);
        for (int j = i + 1; j < n - 1; ++j) {
            const AllpassStates& f = from.allpasses[j];
            AllpassStates& t = to.allpasses[j];
            low = processStereoInto(allpassCoefficients_[j], 0, f.s1 + 2 * i, f.s2 + 2 * i, t.s1 + 2 * i,
                                    t.s2 + 2 * i, low);
        }
        _mm_storeu_pd(out + 2 * i, low);
    }
    _mm_storeu_pd(out + 2 * (n - 1), x);
}

// The low- and high-pass of each split side by side (both take the same input), and each
// crossover's allpass on two of the bands below it at a time. The count is fixed so that
// the loops unroll.
template <int crossovers>
__attribute__((target("avx"))) void MinimumPhaseCrossover::processSplitsWide(__m128d x, const States& from,
                                                                            States& to, double out[])
{
    constexpr int n = crossovers + 1;
    __m128d lows[kMaxCrossovers + 1];
#pragma GCC unroll 8
    for (int j = 0; j < n - 1; ++j) {
        const SplitCoefficients& a = allpassCoefficients_[j];
        const AllpassStates& fa = from.allpasses[j];
        AllpassStates& ta = to.allpasses[j];
        int i = 0;
#pragma GCC unroll 4
        for (; i + 1 < j; i += 2) {
            __m256d pair = _mm256_insertf128_pd(_mm256_castpd128_pd256(lows[i]), lows[i + 1], 1);
            pair = processWideInto(a, fa.s1 + 2 * i, fa.s2 + 2 * i, ta.s1 + 2 * i, ta.s2 + 2 * i, pair);
            lows[i] = _mm256_castpd256_pd128(pair);
            lows[i + 1] = _mm256_extractf128_pd(pair, 1);
        }
        if (i < j)
            lows[i] = processStereoInto(a, 0, fa.s1 + 2 * i, fa.s2 + 2 * i, ta.s1 + 2 * i, ta.s2 + 2 * i, lows[i]);

        const SplitCoefficients& c = splitCoefficients_[j];
        const SplitState& f0 = from.splits[j][0];
        const SplitState& f1 = from.splits[j][1];
        SplitState& t0 = to.splits[j][0];
        SplitState& t1 = to.splits[j][1];
        __m256d both = _mm256_insertf128_pd(_mm256_castpd128_pd256(x), x, 1);
        both = processWideInto(c, f0.s1, f0.s2, t0.s1, t0.s2, both);
        both = processWideInto(c, f1.s1, f1.s2, t1.s1, t1.s2, both);
        lows[j] = _mm256_castpd256_pd128(both);
        x = _mm256_extractf128_pd(both, 1);
    }
#pragma GCC unroll 8
    for (int i = 0; i < n - 1; ++i)
        _mm_storeu_pd(out + 2 * i, lows[i]);
    _mm_storeu_pd(out + 2 * (n - 1), x);
}

void MinimumPhaseCrossover::copyStates(const States& from, int crossovers)
{
    // Into both sets: the one in use and the one the next sample writes.
    for (States& to : states_) {
        if (&to == &from)
            continue;
        for (int i = 0; i < crossovers; ++i) {
            to.splits[i][0] = from.splits[i][0];
            to.splits[i][1] = from.splits[i][1];
            to.allpasses[i] = from.allpasses[i];
        }
    }
}

void MinimumPhaseCrossover::copyStateFrom(const MinimumPhaseCrossover& other)
{
    copyStates(other.states_[other.current_], other.bandCount_ - 1);
}

void MinimumPhaseCrossover::copyStateBeforeLastSampleFrom(const MinimumPhaseCrossover& other)
{
    copyStates(other.states_[other.current_ ^ 1], other.bandCount_ - 1);
}

void MinimumPhaseCrossover::reset()
{
    states_[0] = States{};
    states_[1] = States{};
}

}  // namespace VarnossQZ
