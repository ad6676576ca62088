#include "engine/halfband_oversampler.h"

#include "engine/processor_features.h"

#include <immintrin.h>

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

// AllpassSection::processPhase through sections first..first+count-1 of one chain (lane offset
// 0 for chain A, 2 for chain B), both channels at once: the same operations in the same order,
// so each lane is exactly the scalar result. The flushed output of one section is the flushed
// input the next one keeps. N > 0 fixes the count at compile time.
template <int N>
inline __m128d runChain(StereoHalfbandFilter& f, int lane, int first, int count, __m128d x)
{
    const int n = N > 0 ? N : count;
    __m128d flushed = flushStereo(x);
    for (int i = 0; i < n; ++i) {
        const int s = first + i;
        const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(x, _mm_loadu_pd(&f.y1[s][lane])), _mm_loadu_pd(&f.coefficient[s][lane])),
                                     _mm_loadu_pd(&f.x1[s][lane]));
        _mm_storeu_pd(&f.x1[s][lane], flushed);
        flushed = flushStereo(y);
        _mm_storeu_pd(&f.y1[s][lane], flushed);
        x = y;
    }
    return x;
}

// Both chains of a filter on their inputs (chain A on a, chain B on b), one chain at a time.
template <int A, int B>
inline void runBoth(StereoHalfbandFilter& f, __m128d& a, __m128d& b)
{
    a = runChain<A>(f, 0, 0, f.sectionsA, a);
    b = runChain<B>(f, 2, 0, f.sectionsB, b);
}

// The same with both chains side by side in one AVX register for the sections they share; the
// longer chain's remaining sections run as above. Shared > 0 fixes the lengths at compile time
// (the remaining ones then being TailA and TailB).
template <int Shared, int TailA, int TailB>
__attribute__((target("avx"))) inline void runBothWide(StereoHalfbandFilter& f, __m128d& a, __m128d& b)
{
    const int shared = Shared > 0 ? Shared : std::min(f.sectionsA, f.sectionsB);
    __m256d x = _mm256_insertf128_pd(_mm256_castpd128_pd256(a), b, 1);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d floor = _mm256_set1_pd(kDenormalFloor);
    __m256d flushed = _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, x), floor, _CMP_GE_OQ), x);
    for (int s = 0; s < shared; ++s) {
        const __m256d y = _mm256_add_pd(
            _mm256_mul_pd(_mm256_sub_pd(x, _mm256_loadu_pd(f.y1[s])), _mm256_loadu_pd(f.coefficient[s])),
            _mm256_loadu_pd(f.x1[s]));
        _mm256_storeu_pd(f.x1[s], flushed);
        flushed = _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, y), floor, _CMP_GE_OQ), y);
        _mm256_storeu_pd(f.y1[s], flushed);
        x = y;
    }
    a = _mm256_castpd256_pd128(x);
    b = _mm256_extractf128_pd(x, 1);
    if constexpr (Shared > 0) {
        if constexpr (TailA > 0) a = runChain<TailA>(f, 0, Shared, TailA, a);
        if constexpr (TailB > 0) b = runChain<TailB>(f, 2, Shared, TailB, b);
    } else {
        if (f.sectionsA > shared) a = runChain<0>(f, 0, shared, f.sectionsA - shared, a);
        if (f.sectionsB > shared) b = runChain<0>(f, 2, shared, f.sectionsB - shared, b);
    }
}

template <int Shared, int TailA, int TailB>
__attribute__((target("avx"))) inline void upsampleWide(StereoHalfbandStage& stage, const __m128d* from, int count,
                                                        __m128d* to)
{
    for (int i = 0; i < count; ++i) {
        __m128d first = _mm_add_pd(from[i], from[i]);
        __m128d second = first;
        runBothWide<Shared, TailA, TailB>(stage.up, first, second);
        to[2 * i] = _mm_mul_pd(first, _mm_set1_pd(0.5));
        to[2 * i + 1] = _mm_mul_pd(second, _mm_set1_pd(0.5));
    }
}

template <int Shared, int TailA, int TailB>
__attribute__((target("avx"))) inline void downsampleWide(StereoHalfbandStage& stage, const __m128d* from, int count,
                                                          __m128d* to)
{
    for (int i = 0; i < count; ++i) {
        __m128d a = from[2 * i + 1];
        __m128d b = from[2 * i];
        runBothWide<Shared, TailA, TailB>(stage.down, a, b);
        to[i] = _mm_mul_pd(_mm_add_pd(a, b), _mm_set1_pd(0.5));
    }
}

__attribute__((target("avx"))) void upsampleWideAny(StereoHalfbandStage& stage, const __m128d* from, int count,
                                                    __m128d* to)
{
    upsampleWide<0, 0, 0>(stage, from, count, to);
}

__attribute__((target("avx"))) void downsampleWideAny(StereoHalfbandStage& stage, const __m128d* from, int count,
                                                      __m128d* to)
{
    downsampleWide<0, 0, 0>(stage, from, count, to);
}

// One up stage: each sample s becomes the pair the filter gives for (2s, 0); chain A makes the
// first, chain B (fed with the delayed input) the second. A, B > 0 fix the chain lengths.
template <int A, int B>
inline void upsample(StereoHalfbandStage& stage, const __m128d* from, int count, __m128d* to)
{
    for (int i = 0; i < count; ++i) {
        __m128d first = _mm_add_pd(from[i], from[i]);
        __m128d second = first;
        runBoth<A, B>(stage.up, first, second);
        to[2 * i] = _mm_mul_pd(first, _mm_set1_pd(0.5));
        to[2 * i + 1] = _mm_mul_pd(second, _mm_set1_pd(0.5));
    }
}

// One down stage: every pair (s0, s1) becomes one sample; chain A takes s1 and chain B s0, the
// first output of the pair being the one dropped.
template <int A, int B>
inline void downsample(StereoHalfbandStage& stage, const __m128d* from, int count, __m128d* to)
{
    for (int i = 0; i < count; ++i) {
        __m128d a = from[2 * i + 1];
        __m128d b = from[2 * i];
        runBoth<A, B>(stage.down, a, b);
        to[i] = _mm_mul_pd(_mm_add_pd(a, b), _mm_set1_pd(0.5));
    }
}

// The block forms hold a chain's states in registers over a whole run and store them once.
// Within a chain the input a section keeps is the output the section before it keeps, so only
// the first section's previous input is held apart; the rest are written back from the outputs.
// All outputs of a step are computed before the states are flushed, which needs no copies.

// One chain on two lanes (SSE2): lane offset 0 for chain A, 2 for chain B.
template <int N>
struct PairChain {
    const double* coefficient;  // this chain's lanes of section 0; sections are 4 apart
    __m128d firstInput;
    __m128d output[N];

    void load(const StereoHalfbandFilter& f, int lane)
    {
        coefficient = &f.coefficient[0][lane];
        firstInput = _mm_loadu_pd(&f.x1[0][lane]);
        for (int s = 0; s < N; ++s) output[s] = _mm_loadu_pd(&f.y1[s][lane]);
    }

    void store(StereoHalfbandFilter& f, int lane) const
    {
        _mm_storeu_pd(&f.x1[0][lane], firstInput);
        for (int s = 0; s < N; ++s) {
            if (s > 0) _mm_storeu_pd(&f.x1[s][lane], output[s - 1]);
            _mm_storeu_pd(&f.y1[s][lane], output[s]);
        }
    }

    // As runChain: per lane the same operations in the same order.
    __m128d run(__m128d x)
    {
        __m128d y[N];
        y[0] = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(x, output[0]), _mm_load_pd(coefficient)), firstInput);
        for (int s = 1; s < N; ++s)
            y[s] = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(y[s - 1], output[s]), _mm_load_pd(coefficient + 4 * s)),
                              output[s - 1]);
        firstInput = flushStereo(x);
        for (int s = 0; s < N; ++s) output[s] = flushStereo(y[s]);
        return y[N - 1];
    }
};

// Both chains side by side on four lanes (AVX), chain A in the low half or, Swapped, in the
// high half. With ShortB chain B has one section fewer: the last section runs on all lanes,
// chain B's result is taken from before it and its lanes of the last section's state are
// never stored.
template <int N, bool ShortB, bool Swapped>
struct QuadChain {
    const double (*coefficient)[4];  // read where used, which keeps the registers for the states
    __m256d firstInput;
    __m256d output[N];

    static __attribute__((target("avx"))) __m256d arrange(__m256d v)
    {
        if constexpr (Swapped) return _mm256_permute2f128_pd(v, v, 1);
        return v;
    }

    __attribute__((target("avx"))) void load(const StereoHalfbandFilter& f)
    {
        coefficient = Swapped ? f.swappedCoefficient : f.coefficient;
        firstInput = arrange(_mm256_loadu_pd(f.x1[0]));
        for (int s = 0; s < N; ++s) output[s] = arrange(_mm256_loadu_pd(f.y1[s]));
    }

    __attribute__((target("avx"))) void store(StereoHalfbandFilter& f) const
    {
        static_assert(N >= 2);
        _mm256_storeu_pd(f.x1[0], arrange(firstInput));
        _mm256_storeu_pd(f.y1[0], arrange(output[0]));
        for (int s = 1; s < N - 1; ++s) {
            _mm256_storeu_pd(f.x1[s], arrange(output[s - 1]));
            _mm256_storeu_pd(f.y1[s], arrange(output[s]));
        }
        const __m256d lastInput = arrange(output[N - 2]);
        const __m256d last = arrange(output[N - 1]);
        if constexpr (ShortB) {
            _mm_storeu_pd(f.x1[N - 1], _mm256_castpd256_pd128(lastInput));
            _mm_storeu_pd(f.y1[N - 1], _mm256_castpd256_pd128(last));
        } else {
            _mm256_storeu_pd(f.x1[N - 1], lastInput);
            _mm256_storeu_pd(f.y1[N - 1], last);
        }
    }

    static __attribute__((target("avx"))) __m256d flush(__m256d v)
    {
        const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
        return _mm256_and_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(kDenormalFloor), _CMP_GE_OQ), v);
    }

    __attribute__((target("avx"))) __m256d run(__m256d x)
    {
        __m256d y[N];
        y[0] = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(x, output[0]), _mm256_load_pd(coefficient[0])), firstInput);
        for (int s = 1; s < N; ++s)
            y[s] = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(y[s - 1], output[s]), _mm256_load_pd(coefficient[s])),
                                 output[s - 1]);
        firstInput = flush(x);
        for (int s = 0; s < N; ++s) output[s] = flush(y[s]);
        if constexpr (ShortB) return _mm256_blend_pd(y[N - 2], y[N - 1], Swapped ? 0xC : 0x3);
        return y[N - 1];
    }
};

// The largest magnitude of each channel: the two halves of a four-lane maximum.
__attribute__((target("avx"))) inline __m128d channelMaximum(__m256d v)
{
    return _mm_max_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
}

// upsample over a run with the chain lengths fixed; with Track, `largest` takes each channel's
// largest output magnitude.
template <int A, int B, bool Track>
void upsampleBlock(StereoHalfbandFilter& f, const double* from, int count, __m128d* to, __m128d& largest)
{
    PairChain<A> chainA;
    PairChain<B> chainB;
    chainA.load(f, 0);
    chainB.load(f, 2);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d sign = _mm_set1_pd(-0.0);
    __m128d most = largest;
#pragma GCC unroll 2
    for (int i = 0; i < count; ++i) {
        const __m128d x = _mm_loadu_pd(from + 2 * i);
        const __m128d doubled = _mm_add_pd(x, x);
        const __m128d first = _mm_mul_pd(chainA.run(doubled), half);
        const __m128d second = _mm_mul_pd(chainB.run(doubled), half);
        to[2 * i] = first;
        to[2 * i + 1] = second;
        if constexpr (Track) most = _mm_max_pd(most, _mm_max_pd(_mm_andnot_pd(sign, first), _mm_andnot_pd(sign, second)));
    }
    largest = most;
    chainA.store(f, 0);
    chainB.store(f, 2);
}

// downsample over a run. With Average the run is first taken through the curve's linear
// region, each sample averaged with the one before (from[-1] being the last of the previous
// run), as the curve does there.
template <int A, int B, bool Average>
void downsampleBlock(StereoHalfbandFilter& f, const __m128d* from, int count, double* to)
{
    PairChain<A> chainA;
    PairChain<B> chainB;
    chainA.load(f, 0);
    chainB.load(f, 2);
    const __m128d half = _mm_set1_pd(0.5);
    __m128d previous = _mm_setzero_pd();
    if constexpr (Average) previous = from[-1];
#pragma GCC unroll 2
    for (int i = 0; i < count; ++i) {
        __m128d even = from[2 * i];
        __m128d odd = from[2 * i + 1];
        if constexpr (Average) {
            const __m128d next = odd;
            odd = _mm_mul_pd(_mm_add_pd(odd, even), half);
            even = _mm_mul_pd(_mm_add_pd(even, previous), half);
            previous = next;
        }
        const __m128d a = chainA.run(odd);
        const __m128d b = chainB.run(even);
        _mm_storeu_pd(to + 2 * i, _mm_mul_pd(_mm_add_pd(a, b), half));
    }
    chainA.store(f, 0);
    chainB.store(f, 2);
}

// upsampleBlock on four lanes.
template <int N, bool ShortB, bool Track>
__attribute__((target("avx"))) void upsampleBlockWide(StereoHalfbandFilter& f, const double* from, int count,
                                                      __m128d* to, __m128d& largest)
{
    QuadChain<N, ShortB, false> chain;
    chain.load(f);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d sign = _mm256_set1_pd(-0.0);
    __m256d most = _mm256_setzero_pd();
#pragma GCC unroll 2
    for (int i = 0; i < count; ++i) {
        const __m256d x = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(from + 2 * i));
        const __m256d y = _mm256_mul_pd(chain.run(_mm256_add_pd(x, x)), half);
        _mm256_storeu_pd(reinterpret_cast<double*>(&to[2 * i]), y);
        if constexpr (Track) most = _mm256_max_pd(most, _mm256_andnot_pd(sign, y));
    }
    if constexpr (Track) largest = _mm_max_pd(largest, channelMaximum(most));
    chain.store(f);
}

// Chain B (the low half) takes the first of each pair, chain A (the high half) the second.
template <int N, bool ShortB, bool Average>
__attribute__((target("avx"))) void downsampleBlockWide(StereoHalfbandFilter& f, const __m128d* from, int count,
                                                        double* to)
{
    QuadChain<N, ShortB, true> chain;
    chain.load(f);
    const __m256d half = _mm256_set1_pd(0.5);
    const auto input = [from, half](int i) __attribute__((target("avx"))) {
        __m256d pair = _mm256_loadu_pd(reinterpret_cast<const double*>(&from[2 * i]));
        if constexpr (Average) {
            const __m256d before = _mm256_loadu_pd(reinterpret_cast<const double*>(&from[2 * i - 1]));
            pair = _mm256_mul_pd(_mm256_add_pd(pair, before), half);
        }
        return pair;
    };
    // Two outputs at a time: chain A's halves of both steps plus chain B's.
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m256d first = chain.run(input(i));
        const __m256d second = chain.run(input(i + 1));
        const __m256d a = _mm256_permute2f128_pd(first, second, 0x31);
        const __m256d b = _mm256_permute2f128_pd(first, second, 0x20);
        _mm256_storeu_pd(to + 2 * i, _mm256_mul_pd(_mm256_add_pd(a, b), half));
    }
    if (i < count) {
        const __m256d y = chain.run(input(i));
        _mm_storeu_pd(to + 2 * i, _mm_mul_pd(_mm_add_pd(_mm256_extractf128_pd(y, 1), _mm256_castpd256_pd128(y)),
                                             _mm256_castpd256_pd128(half)));
    }
    chain.store(f);
}

}  // namespace

void StereoHalfbandFilter::design(const HalfbandFilter& filter)
{
    sectionsA = std::min(static_cast<int>(filter.chainA.size()), kMaxSections);
    sectionsB = std::min(static_cast<int>(filter.chainB.size()), kMaxSections);
    for (int s = 0; s < kMaxSections; ++s) {
        const double a = s < sectionsA ? filter.chainA[static_cast<std::size_t>(s)].coefficient : 0.0;
        const double b = s < sectionsB ? filter.chainB[static_cast<std::size_t>(s)].coefficient : 0.0;
        coefficient[s][0] = coefficient[s][1] = a;
        coefficient[s][2] = coefficient[s][3] = b;
        swappedCoefficient[s][0] = swappedCoefficient[s][1] = b;
        swappedCoefficient[s][2] = swappedCoefficient[s][3] = a;
    }
    reset();
}

void StereoHalfbandFilter::reset()
{
    for (int s = 0; s < kMaxSections; ++s)
        for (int l = 0; l < 4; ++l) x1[s][l] = y1[s][l] = 0.0;
}

void HalfbandOversampler::setWideInstructions(bool on) { wide = on && processorHasAvx(); }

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
        stereoStages[static_cast<std::size_t>(s)].up.design(stage.up);
        stereoStages[static_cast<std::size_t>(s)].down.design(stage.down);
    }
    const auto lengths = [this](int stage, int a, int b) {
        const StereoHalfbandFilter& f = stereoStages[static_cast<std::size_t>(stage)].up;
        return f.sectionsA == a && f.sectionsB == b;
    };
    clipperDesign = factor_ == 4 && lengths(0, 3, 3) && lengths(1, 3, 2);
    setWideInstructions(true);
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

// Four times oversampling with the chain lengths of the clipper's design (order 13 at the base
// rate, order 11 above it) unrolled.
void HalfbandOversampler::clipFourTimes(__m128d* samples)
{
    __m128d two[2];
    __m128d four[4];
    upsample<3, 3>(stereoStages[0], samples, 1, two);
    upsample<3, 2>(stereoStages[1], two, 2, four);
    curve(four, 4);
    downsample<3, 2>(stereoStages[1], four, 2, two);
    downsample<3, 3>(stereoStages[0], two, 1, samples);
}

__attribute__((target("avx"))) void HalfbandOversampler::clipFourTimesWide(__m128d* samples)
{
    __m128d two[2];
    __m128d four[4];
    upsampleWide<3, 0, 0>(stereoStages[0], samples, 1, two);
    upsampleWide<2, 1, 0>(stereoStages[1], two, 2, four);
    curve(four, 4);
    downsampleWide<2, 1, 0>(stereoStages[1], four, 2, two);
    downsampleWide<3, 0, 0>(stereoStages[0], two, 1, samples);
}

void HalfbandOversampler::clipOversampled(double& left, double& right)
{
    __m128d a[kMaxFactor];
    a[0] = _mm_set_pd(right, left);
    if (clipperDesign) {
        if (wide)
            clipFourTimesWide(a);
        else
            clipFourTimes(a);
    } else {
        __m128d b[kMaxFactor];
        __m128d* from = a;
        __m128d* to = b;
        int n = 1;
        for (StereoHalfbandStage& stage : stereoStages) {
            if (wide)
                upsampleWideAny(stage, from, n, to);
            else
                upsample<0, 0>(stage, from, n, to);
            std::swap(from, to);
            n *= 2;
        }
        curve(from, n);
        for (auto stage = stereoStages.rbegin(); stage != stereoStages.rend(); ++stage) {
            if (wide)
                downsampleWideAny(*stage, from, n / 2, to);
            else
                downsample<0, 0>(*stage, from, n / 2, to);
            std::swap(from, to);
            n /= 2;
        }
        a[0] = from[0];
    }
    _mm_storel_pd(&left, a[0]);
    _mm_storeh_pd(&right, a[0]);
}

bool HalfbandOversampler::linearRun(__m128d largest) const
{
    const ClipShape& shapeL = *adaa[0]->shape;
    const ClipShape& shapeR = *adaa[1]->shape;
    const double linearL = shapeL.ceiling >= shapeL.knee ? shapeL.knee : shapeL.ceiling;
    const double linearR = shapeR.ceiling >= shapeR.knee ? shapeR.knee : shapeR.ceiling;
    const __m128d previous = _mm_set_pd(adaa[1]->previous, adaa[0]->previous);
    largest = _mm_max_pd(largest, _mm_andnot_pd(_mm_set1_pd(-0.0), previous));
    return _mm_movemask_pd(_mm_cmple_pd(largest, _mm_set_pd(linearR, linearL))) == 3;
}

// Where the whole run at four times the rate and the input before it lie in the curve's
// linear region, every step of the curve is the two-point average, done as the run goes down;
// otherwise the curve runs on each base-rate sample's four as the sample form does.
void HalfbandOversampler::clipFourTimesBlock(double* interleaved, int count)
{
    __m128d* four = fourTimes + 1;
    __m128d largest = _mm_setzero_pd();
    upsampleBlock<3, 3, false>(stereoStages[0].up, interleaved, count, twoTimes, largest);
    upsampleBlock<3, 2, true>(stereoStages[1].up, reinterpret_cast<const double*>(twoTimes), 2 * count, four, largest);
    if (linearRun(largest)) {
        four[-1] = _mm_set_pd(adaa[1]->previous, adaa[0]->previous);
        _mm_storel_pd(&adaa[0]->previous, four[4 * count - 1]);
        _mm_storeh_pd(&adaa[1]->previous, four[4 * count - 1]);
        downsampleBlock<3, 2, true>(stereoStages[1].down, four, 2 * count, reinterpret_cast<double*>(twoTimes));
    } else {
        for (int i = 0; i < 4 * count; i += 4) curve(four + i, 4);
        downsampleBlock<3, 2, false>(stereoStages[1].down, four, 2 * count, reinterpret_cast<double*>(twoTimes));
    }
    downsampleBlock<3, 3, false>(stereoStages[0].down, twoTimes, count, interleaved);
}

__attribute__((target("avx"))) void HalfbandOversampler::clipFourTimesBlockWide(double* interleaved, int count)
{
    __m128d* four = fourTimes + 1;
    __m128d largest = _mm_setzero_pd();
    upsampleBlockWide<3, false, false>(stereoStages[0].up, interleaved, count, twoTimes, largest);
    upsampleBlockWide<3, true, true>(stereoStages[1].up, reinterpret_cast<const double*>(twoTimes), 2 * count, four,
                                     largest);
    if (linearRun(largest)) {
        four[-1] = _mm_set_pd(adaa[1]->previous, adaa[0]->previous);
        _mm_storel_pd(&adaa[0]->previous, four[4 * count - 1]);
        _mm_storeh_pd(&adaa[1]->previous, four[4 * count - 1]);
        downsampleBlockWide<3, true, true>(stereoStages[1].down, four, 2 * count, reinterpret_cast<double*>(twoTimes));
    } else {
        for (int i = 0; i < 4 * count; i += 4) curve(four + i, 4);
        downsampleBlockWide<3, true, false>(stereoStages[1].down, four, 2 * count, reinterpret_cast<double*>(twoTimes));
    }
    downsampleBlockWide<3, false, false>(stereoStages[0].down, twoTimes, count, interleaved);
}

void HalfbandOversampler::clipOversampledBlock(double* interleaved, int count)
{
    count = std::clamp(count, 0, kBlockLength);
    if (count == 0) return;
    if (!clipperDesign) {
        for (int i = 0; i < count; ++i) clipOversampled(interleaved[2 * i], interleaved[2 * i + 1]);
        return;
    }
    if (wide)
        clipFourTimesBlockWide(interleaved, count);
    else
        clipFourTimesBlock(interleaved, count);
}

void HalfbandOversampler::reset()
{
    for (HalfbandStage& stage : stages) {
        stage.up.reset();
        stage.down.reset();
    }
    for (StereoHalfbandStage& stage : stereoStages) {
        stage.up.reset();
        stage.down.reset();
    }
}

}  // namespace VarnossQZ
