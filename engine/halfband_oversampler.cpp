#include "engine/halfband_oversampler.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace VarnossQZ {

namespace {

constexpr double kPi = 3.141592653589793;
// Each series below converges long before this; it only guards against a bad design input.
constexpr int kMaxSeriesTerms = 200;

}  // namespace

HalfbandCoefficients designHalfbandCoefficients(double transition, double attenuationDb)
{
    // Outside 0..0.5 the design has no meaning; keep it to a usable band.
    const double tw = clampNanLow(transition, 0.001, 0.499);
    const double k = std::pow(std::tan(0.7853981633974483 - tw * 1.5707963267948966), 2.0);

    // Nome of the elliptic modulus.
    const double f = std::pow(1.0 - k * k, 0.25);
    const double e = (1.0 - f) / (1.0 + f) / 2.0;
    const double e4 = e * e * e * e;
    const double q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));

    // Order: odd, at least 3.
    double d = std::pow(10.0, 0.1 * clampNanLow(attenuationDb, -300.0, 0.0));
    d = d / (1.0 - d);
    const double orderEstimate = std::ceil(std::log(d * d / 16.0) / std::log(q));
    int n = std::isfinite(orderEstimate) ? static_cast<int>(std::clamp(orderEstimate, 0.0, 99.0)) : 3;
    if (n % 2 == 0) n += 1;
    if (n <= 1) n = 3;
    const int m = (n - 1) / 2;

    HalfbandCoefficients result;
    result.chainA.reserve(static_cast<std::size_t>((m + 1) / 2));
    result.chainB.reserve(static_cast<std::size_t>(m / 2));
    for (int j = 1; j <= m; ++j) {
        double num = 0.0;
        for (int i = 0; i < kMaxSeriesTerms; ++i) {
            const double sign = (i % 2 == 0) ? 1.0 : -1.0;
            const double term = std::pow(q, static_cast<double>(i) * (i + 1)) * sign *
                                std::sin((2.0 * i + 1.0) * kPi * j / n);
            num += term;
            if (std::fabs(term) <= 1e-100) break;
        }
        num *= 2.0 * std::pow(q, 0.25);

        double den = 0.0;
        for (int i = 1; i < kMaxSeriesTerms; ++i) {
            const double sign = (i % 2 == 0) ? 1.0 : -1.0;
            const double term = std::pow(q, static_cast<double>(i) * i) * sign * std::cos(2.0 * kPi * i * j / n);
            den += term;
            if (std::fabs(term) <= 1e-100) break;
        }
        den = 1.0 + 2.0 * den;

        const double w = (num / den) * (num / den);
        const double x = std::sqrt((1.0 - w / k) * (1.0 - w * k)) / (1.0 + w);
        const double coefficient = (1.0 - x) / (1.0 + x);
        if (j % 2 == 1) {
            result.chainA.push_back(coefficient);
        } else {
            result.chainB.push_back(coefficient);
        }
    }
    return result;
}

void HalfbandFilter::design(const HalfbandCoefficients& coefficients)
{
    chainA.assign(coefficients.chainA.size(), AllpassSection{});
    for (std::size_t i = 0; i < chainA.size(); ++i) chainA[i].coefficient = coefficients.chainA[i];
    chainB.assign(coefficients.chainB.size(), AllpassSection{});
    for (std::size_t i = 0; i < chainB.size(); ++i) chainB[i].coefficient = coefficients.chainB[i];
    delayedInput = 0.0;
}

void HalfbandFilter::reset()
{
    for (AllpassSection& s : chainA) s.reset();
    for (AllpassSection& s : chainB) s.reset();
    delayedInput = 0.0;
}

namespace {

// flushDenormal on both lanes: magnitudes below 1e-30 become 0.
inline __m128d flushStereo(__m128d v)
{
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), v);
    return _mm_and_pd(_mm_cmpge_pd(magnitude, _mm_set1_pd(kDenormalFloor)), v);
}

// AllpassSection::processPhase through N sections, both channels at once: the same operations
// in the same order, so each lane is exactly the scalar result. The flushed output of one
// section is the flushed input the next one keeps.
template <int N>
inline __m128d runSections(int sections, const __m128d* coefficient, __m128d* x1, __m128d* y1, __m128d x)
{
    const int count = N > 0 ? N : sections;
    __m128d flushed = flushStereo(x);
    for (int s = 0; s < count; ++s) {
        const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(x, y1[s]), coefficient[s]), x1[s]);
        x1[s] = flushed;
        flushed = flushStereo(y);
        y1[s] = flushed;
        x = y;
    }
    return x;
}

template <int N>
inline __m128d runChain(StereoAllpassChain& chain, __m128d x)
{
    return runSections<N>(chain.sections, chain.coefficient, chain.x1, chain.y1, x);
}

// One up stage: each sample s becomes the pair the filter gives for (2s, 0); chain A makes the
// first, chain B (fed with the delayed input) the second. N 0 takes the chain's own length.
template <int A, int B>
inline void upsample(StereoHalfbandStage& stage, const __m128d* from, int count, __m128d* to)
{
    for (int i = 0; i < count; ++i) {
        const __m128d doubled = _mm_add_pd(from[i], from[i]);
        to[2 * i] = _mm_mul_pd(runChain<A>(stage.upA, doubled), _mm_set1_pd(0.5));
        to[2 * i + 1] = _mm_mul_pd(runChain<B>(stage.upB, doubled), _mm_set1_pd(0.5));
    }
}

// One down stage: every pair (s0, s1) becomes one sample; chain A takes s1 and chain B s0, the
// first output of the pair being the one dropped.
template <int A, int B>
inline void downsample(StereoHalfbandStage& stage, const __m128d* from, int count, __m128d* to)
{
    for (int i = 0; i < count; ++i) {
        const __m128d ya = runChain<A>(stage.downA, from[2 * i + 1]);
        const __m128d yb = runChain<B>(stage.downB, from[2 * i]);
        to[i] = _mm_mul_pd(_mm_add_pd(ya, yb), _mm_set1_pd(0.5));
    }
}

}  // namespace

void StereoAllpassChain::design(const std::vector<AllpassSection>& chain)
{
    sections = std::min(static_cast<int>(chain.size()), kMaxSections);
    for (int i = 0; i < sections; ++i) coefficient[i] = _mm_set1_pd(chain[static_cast<std::size_t>(i)].coefficient);
    reset();
}

void StereoAllpassChain::reset()
{
    for (int i = 0; i < kMaxSections; ++i) x1[i] = y1[i] = _mm_setzero_pd();
}

HalfbandOversampler::HalfbandOversampler(int factor, AdaaState& left, AdaaState& right, double transition,
                                         double attenuationDb, double firstStageTransition)
    : adaa{&left, &right}
{
    int stageCount = 0;
    for (int f = std::clamp(factor, 1, kMaxFactor); f > 1; f /= 2) ++stageCount;
    factor_ = 1 << stageCount;
    stages.resize(static_cast<std::size_t>(stageCount));
    stereoStages.resize(stages.size());
    for (int s = 0; s < stageCount; ++s) {
        const double tw = (s == 0 && firstStageTransition > 0.0) ? firstStageTransition : transition;
        const HalfbandCoefficients design = designHalfbandCoefficients(tw, attenuationDb);
        HalfbandStage& stage = stages[static_cast<std::size_t>(s)];
        stage.up.design(design);
        stage.down.design(design);
        StereoHalfbandStage& stereo = stereoStages[static_cast<std::size_t>(s)];
        stereo.upA.design(stage.up.chainA);
        stereo.upB.design(stage.up.chainB);
        stereo.downA.design(stage.down.chainA);
        stereo.downB.design(stage.down.chainB);
    }
}

void HalfbandOversampler::curve(__m128d* samples, int count)
{
    // Where every input of this run and the one before lie in the linear region on both
    // channels, every step is the two-point average; otherwise each channel steps on its own.
    const ClipShape& shapeL = *adaa[0]->shape;
    const ClipShape& shapeR = *adaa[1]->shape;
    const double linearL = shapeL.ceiling >= shapeL.knee ? shapeL.knee : shapeL.ceiling;
    const double linearR = shapeR.ceiling >= shapeR.knee ? shapeR.knee : shapeR.ceiling;
    const __m128d signMask = _mm_set1_pd(-0.0);
    __m128d previous = _mm_set_pd(adaa[1]->previous, adaa[0]->previous);
    __m128d largest = _mm_andnot_pd(signMask, previous);
    for (int i = 0; i < count; ++i) largest = _mm_max_pd(largest, _mm_andnot_pd(signMask, samples[i]));
    if (_mm_movemask_pd(_mm_cmple_pd(largest, _mm_set_pd(linearR, linearL))) == 3) {
        for (int i = 0; i < count; ++i) {
            const __m128d x = samples[i];
            samples[i] = _mm_mul_pd(_mm_add_pd(x, previous), _mm_set1_pd(0.5));
            previous = x;
        }
        _mm_storel_pd(&adaa[0]->previous, previous);
        _mm_storeh_pd(&adaa[1]->previous, previous);
        return;
    }
    for (int i = 0; i < count; ++i) {
        double pair[2];
        _mm_storeu_pd(pair, samples[i]);
        pair[0] = adaaStep(*adaa[0], pair[0]);
        pair[1] = adaaStep(*adaa[1], pair[1]);
        samples[i] = _mm_loadu_pd(pair);
    }
}

// Four times oversampling with chains of known lengths, unrolled.
template <int UpA0, int UpB0, int UpA1, int UpB1>
void HalfbandOversampler::clipFourTimes(__m128d* samples)
{
    __m128d two[2];
    __m128d four[4];
    upsample<UpA0, UpB0>(stereoStages[0], samples, 1, two);
    upsample<UpA1, UpB1>(stereoStages[1], two, 2, four);
    curve(four, 4);
    downsample<UpA1, UpB1>(stereoStages[1], four, 2, two);
    downsample<UpA0, UpB0>(stereoStages[0], two, 1, samples);
}

void HalfbandOversampler::clipOversampled(double& left, double& right)
{
    __m128d a[kMaxFactor];
    a[0] = _mm_set_pd(right, left);

    const auto lengths = [this](int stage, int upA, int upB) {
        const StereoHalfbandStage& s = stereoStages[static_cast<std::size_t>(stage)];
        return s.upA.sections == upA && s.upB.sections == upB;
    };
    if (factor_ == 4 && lengths(0, 3, 3) && lengths(1, 3, 2)) {
        // The clipper's design: order 13 at the base rate, order 11 above it.
        clipFourTimes<3, 3, 3, 2>(a);
    } else {
        __m128d b[kMaxFactor];
        __m128d* from = a;
        __m128d* to = b;
        int n = 1;
        for (StereoHalfbandStage& stage : stereoStages) {
            upsample<0, 0>(stage, from, n, to);
            std::swap(from, to);
            n *= 2;
        }
        curve(from, n);
        for (auto stage = stereoStages.rbegin(); stage != stereoStages.rend(); ++stage) {
            downsample<0, 0>(*stage, from, n / 2, to);
            std::swap(from, to);
            n /= 2;
        }
        a[0] = from[0];
    }
    _mm_storel_pd(&left, a[0]);
    _mm_storeh_pd(&right, a[0]);
}

void HalfbandOversampler::reset()
{
    for (HalfbandStage& stage : stages) {
        stage.up.reset();
        stage.down.reset();
    }
    for (StereoHalfbandStage& stage : stereoStages) {
        stage.upA.reset();
        stage.upB.reset();
        stage.downA.reset();
        stage.downB.reset();
    }
}

}  // namespace VarnossQZ
