#include "engine/spectral_frame.h"

#include "engine/float_lanes.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

namespace VarnossQZ {

namespace {

// Each value twice: the lower and the upper half of the lanes.
[[gnu::always_inline]] inline Four lowerTwice(Four v) { return __builtin_shufflevector(v, v, 0, 0, 1, 1); }
[[gnu::always_inline]] inline Four upperTwice(Four v) { return __builtin_shufflevector(v, v, 2, 2, 3, 3); }
[[gnu::always_inline]] inline Eight lowerTwice(Eight v) { return __builtin_shufflevector(v, v, 0, 0, 1, 1, 2, 2, 3, 3); }
[[gnu::always_inline]] inline Eight upperTwice(Eight v) { return __builtin_shufflevector(v, v, 4, 4, 5, 5, 6, 6, 7, 7); }

// |X(k)|^2 of the lanes' bins from k on (0 < k, k + lanes <= N/2).
template <class V>
[[gnu::always_inline]] inline V magnitudesSquared(const float* spectrum, int k)
{
    const V lo = loadLanes<V>(spectrum + 2 * k);
    const V hi = loadLanes<V>(spectrum + 2 * k + lanesOf<V>);
    const V re = evens(lo, hi);
    const V im = odds(lo, hi);
    return re * re + im * im;
}

// Each loop runs from `from` while a whole lane's worth is left and returns where it stopped.

template <class V>
[[gnu::always_inline]] inline int multiplyLanes(const float* a, const float* b, float* out, int from, int count)
{
    int i = from;
    for (; i + lanesOf<V> <= count; i += lanesOf<V>)
        storeLanes(out + i, loadLanes<V>(a + i) * loadLanes<V>(b + i));
    return i;
}

// Squared magnitudes of bins from k on, below `end`.
template <class V>
[[gnu::always_inline]] inline int squaresLanes(const float* left, const float* right, int k, int end, float* row)
{
    for (; k + lanesOf<V> <= end; k += lanesOf<V>) {
        if (right)
            storeLanes(row + k, magnitudesSquared<V>(left, k) + magnitudesSquared<V>(right, k));
        else
            storeLanes(row + k, magnitudesSquared<V>(left, k));
    }
    return k;
}

template <class V>
[[gnu::always_inline]] inline int gainsLanes(const float* spectrum, const float* gains, int k, int end, float* out)
{
    constexpr int L = lanesOf<V>;
    for (; k + L <= end; k += L) {
        const V g = loadLanes<V>(gains + k);
        storeLanes(out + 2 * k, loadLanes<V>(spectrum + 2 * k) * lowerTwice(g));
        storeLanes(out + 2 * k + L, loadLanes<V>(spectrum + 2 * k + L) * upperTwice(g));
    }
    return k;
}

template <class V>
[[gnu::always_inline]] inline void overlapAddLanes(const float* window, const float* frame, float scale, float* sum,
                                                   int count)
{
    const V s = splat<V>(scale);
    for (int i = 0; i < count; i += lanesOf<V>) {
        const V windowed = loadLanes<V>(window + i) * loadLanes<V>(frame + i);
        storeLanes(sum + i, loadLanes<V>(sum + i) + windowed * s);
    }
}

// The tonal estimates of the lanes from j on: as they stand, or completed from their bounds in the
// order of the SSE maximum and minimum, min(max(x, lower), upper).
struct GivenTonal {
    const float* tonal;
    template <class V>
    [[gnu::always_inline]] V at(int j) const
    {
        return loadLanes<V>(tonal + j);
    }
};

struct BoundedTonal {
    const float* lower;
    const float* upper;
    const float* x;
    template <class V>
    [[gnu::always_inline]] V at(int j) const
    {
        const V v = loadLanes<V>(x + j);
        const V lo = loadLanes<V>(lower + j);
        const V hi = loadLanes<V>(upper + j);
        const V raised = v > lo ? v : lo;
        return raised < hi ? raised : hi;
    }
};

template <class V, class Tonal>
[[gnu::always_inline]] inline int masksLanes(const Tonal& tonal, const float* transient, int j, int bins,
                                             const MaskGains& m, float* masks, float* gains)
{
    const V k = splat<V>(m.sensitivity);
    const V floor = splat<V>(1e-30f);
    const V base = splat<V>(m.tonal);
    const V span = splat<V>(m.transient - m.tonal);
    for (; j + lanesOf<V> <= bins; j += lanesOf<V>) {
        const V h = tonal.template at<V>(j);
        const V p = loadLanes<V>(transient + j);
        const V pp = p * p;
        const V e = h * k * h + pp;
        // Where e is tiny the quotient is discarded (0/0 included).
        const V mask = e > floor ? pp / e : V{};
        storeLanes(masks + j, mask);
        storeLanes(gains + j, base + span * mask);
    }
    return j;
}

// One bin's mask and gain.
inline void maskOfBin(float h, float p, const MaskGains& g, float& mask, float& gain)
{
    const float e = h * g.sensitivity * h + p * p;
    mask = e > 1e-30f ? p * p / e : 0.0f;
    gain = g.tonal + (g.transient - g.tonal) * mask;
}

int multiplyFour(const float* a, const float* b, float* out, int from, int count)
{
    return multiplyLanes<Four>(a, b, out, from, count);
}

__attribute__((target("avx"))) int multiplyEight(const float* a, const float* b, float* out, int from, int count)
{
    return multiplyLanes<Eight>(a, b, out, from, count);
}

int squaresFour(const float* left, const float* right, int k, int end, float* row)
{
    return squaresLanes<Four>(left, right, k, end, row);
}

// |X(k)|^2 of the eight bins from the one at `spectrum` on. The squares of a bin's re and im sit
// side by side, so one horizontal add sums them, re^2 + im^2 as in the other widths.
__attribute__((target("avx"), always_inline)) inline __m256 squaresOfEight(const float* spectrum)
{
    const __m256 lo = _mm256_loadu_ps(spectrum);                 // bins 0 .. 3
    const __m256 hi = _mm256_loadu_ps(spectrum + 8);             // bins 4 .. 7
    const __m256 first = _mm256_permute2f128_ps(lo, hi, 0x20);   // 0, 1 | 4, 5
    const __m256 second = _mm256_permute2f128_ps(lo, hi, 0x31);  // 2, 3 | 6, 7
    return _mm256_hadd_ps(_mm256_mul_ps(first, first), _mm256_mul_ps(second, second));
}

// |X(k)| (with a second spectrum, the root of the two squares' sum) of bins from k on, below end.
__attribute__((target("avx"))) int magnitudesEight(const float* left, const float* right, int k, int end, float* row)
{
    for (; k + 8 <= end; k += 8) {
        __m256 sum = squaresOfEight(left + 2 * k);
        if (right)
            sum = _mm256_add_ps(sum, squaresOfEight(right + 2 * k));
        _mm256_storeu_ps(row + k, _mm256_sqrt_ps(sum));
    }
    return k;
}

int gainsFour(const float* spectrum, const float* gains, int k, int end, float* out)
{
    return gainsLanes<Four>(spectrum, gains, k, end, out);
}

__attribute__((target("avx"))) int gainsEight(const float* spectrum, const float* gains, int k, int end, float* out)
{
    return gainsLanes<Eight>(spectrum, gains, k, end, out);
}

void overlapAddFour(const float* window, const float* frame, float scale, float* sum, int count)
{
    overlapAddLanes<Four>(window, frame, scale, sum, count);
}

__attribute__((target("avx"))) void overlapAddEight(const float* window, const float* frame, float scale, float* sum,
                                                    int count)
{
    overlapAddLanes<Eight>(window, frame, scale, sum, count);
}

template <class Tonal>
int masksFour(const Tonal& tonal, const float* transient, int j, int bins, const MaskGains& m, float* masks,
              float* gains)
{
    return masksLanes<Four>(tonal, transient, j, bins, m, masks, gains);
}

template <class Tonal>
__attribute__((target("avx"))) int masksEight(const Tonal& tonal, const float* transient, int j, int bins,
                                              const MaskGains& m, float* masks, float* gains)
{
    return masksLanes<Eight>(tonal, transient, j, bins, m, masks, gains);
}

// v[i] = sqrt(v[i]) from `from` while a lane's worth is left.
int rootsFour(float* v, int from, int count)
{
    int i = from;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(v + i, _mm_sqrt_ps(_mm_loadu_ps(v + i)));
    return i;
}

float magnitudeSquared(const float* spectrum, int bin, int half)
{
    if (bin == 0)
        return spectrum[0] * spectrum[0];
    if (bin == half)
        return spectrum[1] * spectrum[1];
    const float re = spectrum[2 * bin];
    const float im = spectrum[2 * bin + 1];
    return re * re + im * im;
}

}  // namespace

void multiplyFrame(const float* a, const float* b, float* out, int count, bool wide)
{
    int i = wide ? multiplyEight(a, b, out, 0, count) : 0;
    i = multiplyFour(a, b, out, i, count);
    for (; i < count; ++i)
        out[i] = a[i] * b[i];
}

void frameMagnitudes(const float* left, const float* right, int half, float* row, bool wide)
{
    // Bins 1 .. N/2 - 1 a lane's worth at a time (in AVX squares and roots together, else the
    // squares, then their roots); DC, Nyquist and the rest one by one.
    const int first = wide ? magnitudesEight(left, right, 1, half, row) : 1;
    int k = squaresFour(left, right, first, half, row);
    int r = rootsFour(row, first, k);
    for (; r < k; ++r)
        row[r] = std::sqrt(row[r]);
    const auto one = [&](int bin) {
        const float squared = right ? magnitudeSquared(left, bin, half) + magnitudeSquared(right, bin, half)
                                    : magnitudeSquared(left, bin, half);
        row[bin] = std::sqrt(squared);
    };
    one(0);
    for (; k <= half; ++k)
        one(k);
}

void applyBinGains(const float* spectrum, const float* gains, int half, float* out, bool wide)
{
    out[0] = spectrum[0] * gains[0];
    out[1] = spectrum[1] * gains[half];
    int k = wide ? gainsEight(spectrum, gains, 1, half, out) : 1;
    k = gainsFour(spectrum, gains, k, half, out);
    for (; k < half; ++k) {
        out[2 * k] = spectrum[2 * k] * gains[k];
        out[2 * k + 1] = spectrum[2 * k + 1] * gains[k];
    }
}

void overlapAdd(const float* window, const float* frame, float scale, float* sum, int count, bool wide)
{
    if (wide)
        overlapAddEight(window, frame, scale, sum, count);
    else
        overlapAddFour(window, frame, scale, sum, count);
}

void masksAndGains(const float* tonal, const float* transient, int bins, const MaskGains& g, float* masks,
                   float* gains, bool wide)
{
    const GivenTonal given{tonal};
    int j = wide ? masksEight(given, transient, 0, bins, g, masks, gains) : 0;
    j = masksFour(given, transient, j, bins, g, masks, gains);
    for (; j < bins; ++j)
        maskOfBin(tonal[j], transient[j], g, masks[j], gains[j]);
}

void boundedMasksAndGains(const float* lower, const float* upper, const float* x, const float* transient, int bins,
                          const MaskGains& g, float* masks, float* gains, bool wide)
{
    // Lanes of four or eight complete the medians as the four-lane completion does; the bins
    // after the last four alone, as it does them one by one.
    const BoundedTonal bounded{lower, upper, x};
    int j = wide ? masksEight(bounded, transient, 0, bins, g, masks, gains) : 0;
    j = masksFour(bounded, transient, j, bins, g, masks, gains);
    for (; j < bins; ++j) {
        const float raised = x[j] < lower[j] ? lower[j] : x[j];
        maskOfBin(upper[j] < raised ? upper[j] : raised, transient[j], g, masks[j], gains[j]);
    }
}

}  // namespace VarnossQZ
