#include "engine/spectral_medians.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace VarnossQZ {

namespace {

// ---- the nine-frame median ------------------------------------------------------------------
// Eight values are split into two sorted fours; the four smallest of all eight are then
// min(a[i], b[3 - i]) and the four largest max(a[i], b[3 - i]), so the fourth smallest is the
// largest of the first and the fifth smallest the smallest of the second. The ninth value x
// lands between them: the median of nine is min(max(x, fourth), fifth).

struct ScalarOrder {
    static float min(float a, float b) { return b < a ? b : a; }
    static float max(float a, float b) { return a < b ? b : a; }
};

struct VectorOrder {
    static __m128 min(__m128 a, __m128 b) { return _mm_min_ps(a, b); }
    static __m128 max(__m128 a, __m128 b) { return _mm_max_ps(a, b); }
};

template <class O, class T>
inline void order(T& x, T& y)
{
    const T lo = O::min(x, y);
    y = O::max(x, y);
    x = lo;
}

template <class O, class T>
inline void sortFour(T& a, T& b, T& c, T& d)
{
    order<O>(a, b);
    order<O>(c, d);
    order<O>(a, c);
    order<O>(b, d);
    order<O>(b, c);
}

template <class O, class T>
inline void middleOfEight(const T in[8], T& fourth, T& fifth)
{
    T a0 = in[0], a1 = in[1], a2 = in[2], a3 = in[3];
    T b0 = in[4], b1 = in[5], b2 = in[6], b3 = in[7];
    sortFour<O>(a0, a1, a2, a3);
    sortFour<O>(b0, b1, b2, b3);
    fourth = O::max(O::max(O::min(a0, b3), O::min(a1, b2)), O::max(O::min(a2, b1), O::min(a3, b0)));
    fifth = O::min(O::min(O::max(a0, b3), O::max(a1, b2)), O::min(O::max(a2, b1), O::max(a3, b0)));
}

inline void boundsOf(const float* const rows[kTimeMedianRows], int skipped, int j, __m128& lower, __m128& upper)
{
    __m128 v[8];
    for (int r = 0, i = 0; r < kTimeMedianRows; ++r)
        if (r != skipped)
            v[i++] = _mm_loadu_ps(rows[r] + j);
    middleOfEight<VectorOrder>(v, lower, upper);
}

inline void boundsOf(const float* const rows[kTimeMedianRows], int skipped, int j, float& lower, float& upper)
{
    float v[8];
    for (int r = 0, i = 0; r < kTimeMedianRows; ++r)
        if (r != skipped)
            v[i++] = rows[r][j];
    middleOfEight<ScalarOrder>(v, lower, upper);
}

// ---- the running median over frequency ------------------------------------------------------
// The window is kept sorted in V registers, padded with +inf above its last value. With
// `below` the values shifted up by one place (-inf entering at the bottom) and `above` the
// values shifted down by one (+inf entering at the top):
//   inserting u: new[i] = min(old[i], max(below[i], u))
//   removing r (present): new[i] = old[i] < r ? old[i] : above[i]
// Both keep the window sorted and need no search, so no branch depends on the data.

// [a3, b0, b1, b2]: b shifted up by one place, the top of a entering.
inline __m128 shiftedUp(__m128 a, __m128 b)
{
    const __m128 t = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 3, 3));  // a3 a3 b0 b0
    return _mm_shuffle_ps(t, b, _MM_SHUFFLE(2, 1, 2, 0));            // a3 b0 b1 b2
}

// [a1, a2, a3, b0]: a shifted down by one place, the bottom of b entering.
inline __m128 shiftedDown(__m128 a, __m128 b)
{
    const __m128 t = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 3, 3));  // a3 a3 b0 b0
    return _mm_shuffle_ps(a, t, _MM_SHUFFLE(2, 0, 2, 1));            // a1 a2 a3 b0
}

template <int V>
struct SortedWindow {
    __m128 v[V];

    SortedWindow()
    {
        for (int i = 0; i < V; ++i)
            v[i] = _mm_set1_ps(INFINITY);
    }

    void insert(float value)
    {
        const __m128 u = _mm_set1_ps(value);
#pragma GCC unroll 16
        for (int i = V - 1; i >= 0; --i) {
            const __m128 below = shiftedUp(i > 0 ? v[i - 1] : _mm_set1_ps(-INFINITY), v[i]);
            v[i] = _mm_min_ps(v[i], _mm_max_ps(below, u));
        }
    }

    void remove(float value)
    {
        const __m128 r = _mm_set1_ps(value);
#pragma GCC unroll 16
        for (int i = 0; i < V; ++i) {
            const __m128 above = shiftedDown(v[i], i + 1 < V ? v[i + 1] : _mm_set1_ps(INFINITY));
            const __m128 keep = _mm_cmplt_ps(v[i], r);
            v[i] = _mm_or_ps(_mm_and_ps(keep, v[i]), _mm_andnot_ps(keep, above));
        }
    }

    // Removal and insertion in one pass: `kept` is the window without the removed value, whose
    // shifted-up form the insertion needs, carried from register to register.
    void replace(float removed, float inserted)
    {
        const __m128 r = _mm_set1_ps(removed);
        const __m128 u = _mm_set1_ps(inserted);
        __m128 previous = _mm_set1_ps(-INFINITY);
#pragma GCC unroll 16
        for (int i = 0; i < V; ++i) {
            const __m128 above = shiftedDown(v[i], i + 1 < V ? v[i + 1] : _mm_set1_ps(INFINITY));
            const __m128 keep = _mm_cmplt_ps(v[i], r);
            const __m128 kept = _mm_or_ps(_mm_and_ps(keep, v[i]), _mm_andnot_ps(keep, above));
            const __m128 below = shiftedUp(previous, kept);
            v[i] = _mm_min_ps(kept, _mm_max_ps(below, u));
            previous = kept;
        }
    }

    // The window's values in order. Every register is stored, so none is indexed at run time
    // and all of them stay registers.
    void store(float* lanes) const
    {
#pragma GCC unroll 16
        for (int i = 0; i < V; ++i)
            _mm_store_ps(lanes + 4 * i, v[i]);
    }
};

template <int V>
void runningMediansIn(const float* values, int count, int halfWidth, float* out)
{
    SortedWindow<V> window;
    alignas(16) float lanes[4 * V];
    const int last = count - 1;
    int size = 0;
    for (int j = 0; j <= std::min(halfWidth, last); ++j, ++size)
        window.insert(values[j]);
    for (int j = 0; j <= last; ++j) {
        window.store(lanes);
        out[j] = lanes[size / 2];
        const bool leaving = j - halfWidth >= 0;
        const bool entering = j + halfWidth + 1 <= last;
        if (leaving && entering) {
            window.replace(values[j - halfWidth], values[j + halfWidth + 1]);
        } else if (leaving) {
            window.remove(values[j - halfWidth]);
            --size;
        } else if (entering) {
            window.insert(values[j + halfWidth + 1]);
            ++size;
        }
    }
}

// Any width: the sorted window in memory, one removal and one insertion per step.
void runningMediansWide(const float* values, int count, int halfWidth, float* out, float* sorted)
{
    int size = 0;
    const auto insert = [&](float value) {
        float* at = std::upper_bound(sorted, sorted + size, value);
        std::copy_backward(at, sorted + size, sorted + size + 1);
        *at = value;
        ++size;
    };
    const auto remove = [&](float value) {
        float* at = std::lower_bound(sorted, sorted + size, value);
        if (at == sorted + size)
            --at;
        std::copy(at + 1, sorted + size, at);
        --size;
    };
    const int last = count - 1;
    for (int j = 0; j <= std::min(halfWidth, last); ++j)
        insert(values[j]);
    for (int j = 0; j <= last; ++j) {
        out[j] = sorted[size / 2];
        if (j - halfWidth >= 0)
            remove(values[j - halfWidth]);
        if (j + halfWidth + 1 <= last)
            insert(values[j + halfWidth + 1]);
    }
}

using RunningMedians = void (*)(const float*, int, int, float*);

template <int... V>
constexpr auto registerWindows(std::integer_sequence<int, V...>)
{
    return std::array<RunningMedians, sizeof...(V)>{runningMediansIn<V + 1>...};
}

}  // namespace

void timeMedians(const float* const rows[kTimeMedianRows], int count, float* out)
{
    const int last = kTimeMedianRows - 1;
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        __m128 lower, upper;
        boundsOf(rows, last, j, lower, upper);
        const __m128 x = _mm_loadu_ps(rows[last] + j);
        _mm_storeu_ps(out + j, _mm_min_ps(_mm_max_ps(x, lower), upper));
    }
    for (; j < count; ++j) {
        float lower, upper;
        boundsOf(rows, last, j, lower, upper);
        out[j] = ScalarOrder::min(ScalarOrder::max(rows[last][j], lower), upper);
    }
}

void timeMedianBounds(const float* const rows[kTimeMedianRows], int skipped, int count, float* lower,
                      float* upper)
{
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        __m128 lo, hi;
        boundsOf(rows, skipped, j, lo, hi);
        _mm_storeu_ps(lower + j, lo);
        _mm_storeu_ps(upper + j, hi);
    }
    for (; j < count; ++j)
        boundsOf(rows, skipped, j, lower[j], upper[j]);
}

void completeTimeMedians(const float* lower, const float* upper, const float* x, int count, float* out)
{
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        const __m128 v = _mm_max_ps(_mm_loadu_ps(x + j), _mm_loadu_ps(lower + j));
        _mm_storeu_ps(out + j, _mm_min_ps(v, _mm_loadu_ps(upper + j)));
    }
    for (; j < count; ++j)
        out[j] = ScalarOrder::min(ScalarOrder::max(x[j], lower[j]), upper[j]);
}

void runningMedians(const float* values, int count, int halfWidth, float* out, float* scratch)
{
    if (count <= 0)
        return;
    halfWidth = std::max(halfWidth, 0);
    constexpr int kMaxVectors = 16;
    static constexpr auto windows = registerWindows(std::make_integer_sequence<int, kMaxVectors>{});
    const int longest = std::min(2 * halfWidth + 1, count);
    const int vectors = (longest + 3) / 4;
    if (vectors <= kMaxVectors) {
        windows[static_cast<std::size_t>(vectors - 1)](values, count, halfWidth, out);
        return;
    }
    runningMediansWide(values, count, halfWidth, out, scratch);
}

}  // namespace VarnossQZ
