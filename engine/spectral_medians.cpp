#include "engine/spectral_medians.h"

#include "engine/float_lanes.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace VarnossQZ {

namespace {

// The widest window slid in lanes.
constexpr int kMaxLaneWindow = 63;

// ---- the nine-frame median ------------------------------------------------------------------
// Eight values are split into two sorted fours; the four smallest of all eight are then
// min(a[i], b[3 - i]) and the four largest max(a[i], b[3 - i]), so the fourth smallest is the
// largest of the first and the fifth smallest the smallest of the second. The ninth value x
// lands between them: the median of nine is min(max(x, fourth), fifth).

struct ScalarOrder {
    static float min(float a, float b) { return b < a ? b : a; }
    static float max(float a, float b) { return a < b ? b : a; }
};

// The orders of the SSE minimum and maximum instructions.
struct LaneOrder {
    template <class V>
    [[gnu::always_inline]] static V min(V a, V b)
    {
        return a < b ? a : b;
    }
    template <class V>
    [[gnu::always_inline]] static V max(V a, V b)
    {
        return a > b ? a : b;
    }
};

template <class O, class T>
[[gnu::always_inline]] inline void order(T& x, T& y)
{
    const T lo = O::min(x, y);
    y = O::max(x, y);
    x = lo;
}

template <class O, class T>
[[gnu::always_inline]] inline void sortFour(T& a, T& b, T& c, T& d)
{
    order<O>(a, b);
    order<O>(c, d);
    order<O>(a, c);
    order<O>(b, d);
    order<O>(b, c);
}

template <class O, class T>
[[gnu::always_inline]] inline void middleOfEight(const T in[8], T& fourth, T& fifth)
{
    T a0 = in[0], a1 = in[1], a2 = in[2], a3 = in[3];
    T b0 = in[4], b1 = in[5], b2 = in[6], b3 = in[7];
    sortFour<O>(a0, a1, a2, a3);
    sortFour<O>(b0, b1, b2, b3);
    fourth = O::max(O::max(O::min(a0, b3), O::min(a1, b2)), O::max(O::min(a2, b1), O::min(a3, b0)));
    fifth = O::min(O::min(O::max(a0, b3), O::max(a1, b2)), O::min(O::max(a2, b1), O::max(a3, b0)));
}

// The eight rows other than `skipped`, in order.
struct EightRows {
    const float* row[8];
    EightRows(const float* const rows[kTimeMedianRows], int skipped)
    {
        for (int r = 0, i = 0; r < kTimeMedianRows; ++r)
            if (r != skipped)
                row[i++] = rows[r];
    }
};

template <class V>
[[gnu::always_inline]] inline void boundsOf(const EightRows& rows, int j, V& lower, V& upper)
{
    V v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = loadLanes<V>(rows.row[i] + j);
    middleOfEight<LaneOrder>(v, lower, upper);
}

inline void boundsOf(const float* const rows[kTimeMedianRows], int skipped, int j, float& lower, float& upper)
{
    float v[8];
    for (int r = 0, i = 0; r < kTimeMedianRows; ++r)
        if (r != skipped)
            v[i++] = rows[r][j];
    middleOfEight<ScalarOrder>(v, lower, upper);
}

// Bins from j on, a lane's worth at a time; returns the first bin left over.
template <class V>
[[gnu::always_inline]] inline int boundsInLanes(const float* const rows[kTimeMedianRows], int skipped, int j, int count,
                                                float* lower, float* upper)
{
    const EightRows eight(rows, skipped);
    for (; j + lanesOf<V> <= count; j += lanesOf<V>) {
        V lo, hi;
        boundsOf(eight, j, lo, hi);
        storeLanes(lower + j, lo);
        storeLanes(upper + j, hi);
    }
    return j;
}

template <class V>
[[gnu::always_inline]] inline int mediansInLanes(const float* const rows[kTimeMedianRows], int j, int count, float* out)
{
    const int last = kTimeMedianRows - 1;
    const EightRows eight(rows, last);
    for (; j + lanesOf<V> <= count; j += lanesOf<V>) {
        V lower, upper;
        boundsOf(eight, j, lower, upper);
        storeLanes(out + j, LaneOrder::min(LaneOrder::max(loadLanes<V>(rows[last] + j), lower), upper));
    }
    return j;
}

int boundsFour(const float* const rows[kTimeMedianRows], int skipped, int j, int count, float* lower, float* upper)
{
    return boundsInLanes<Four>(rows, skipped, j, count, lower, upper);
}

__attribute__((target("avx"))) int boundsEight(const float* const rows[kTimeMedianRows], int skipped, int j, int count,
                                               float* lower, float* upper)
{
    return boundsInLanes<Eight>(rows, skipped, j, count, lower, upper);
}

int mediansFour(const float* const rows[kTimeMedianRows], int j, int count, float* out)
{
    return mediansInLanes<Four>(rows, j, count, out);
}

__attribute__((target("avx"))) int mediansEight(const float* const rows[kTimeMedianRows], int j, int count, float* out)
{
    return mediansInLanes<Eight>(rows, j, count, out);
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

// ---- many windows side by side ---------------------------------------------------------------
// With pads at the ends (padValues below) every window holds 2h + 1 values. The positions are cut
// into one stretch per lane and each lane slides its own window, kept sorted down the registers: a[i]
// holds the i-th smallest value of every lane's window. The same two rules as above, now with no
// shuffles since every lane moves its own values:
//   removing r (present): kept[i] = a[i] < r ? a[i] : a[i + 1]   (a[2h + 1] = +inf)
//   inserting u:          a[i] = min(kept[i], max(kept[i - 1], u))   (kept[-1] = -inf)
// The lanes' values are read from a transposed copy, a row of one value per lane for every step,
// and their medians written to one the same way.

// Place i of a window that loses r and gains u; current is a[i], previous the kept value below.
template <class V>
[[gnu::always_inline]] inline void slidePlace(V* a, int i, V& current, V& previous, const V& r, const V& u)
{
    const V next = a[i + 1];
    const V kept = current < r ? current : next;
    const V raised = previous > u ? previous : u;
    a[i] = kept < raised ? kept : raised;
    previous = kept;
    current = next;
}

// rows: one row of `lanes` values per step, steps + width - 1 of them; medians: steps rows.
// fixedWidth: the width known when compiling (the loops then unroll), or 0.
template <class V, int fixedWidth>
[[gnu::always_inline]] inline void slideLanes(const float* rows, int runtimeWidth, int steps, float* medians)
{
    constexpr int lanes = lanesOf<V>;
    const int width = fixedWidth ? fixedWidth : runtimeWidth;
    V a[kMaxLaneWindow];
    for (int i = 0; i < width; ++i)
        a[i] = V{} + INFINITY;
    // Filling: the places above the s values in so far stay +inf, so the insertion stops at s.
    for (int s = 0; s < width; ++s) {
        const V u = loadLanes<V>(rows + lanes * s);
        V previous = V{} - INFINITY;
#pragma GCC unroll 4
        for (int i = 0; i <= s; ++i) {
            const V old = a[i];
            const V raised = previous > u ? previous : u;
            a[i] = old < raised ? old : raised;
            previous = old;
        }
    }
    const int middle = width / 2;
    for (int s = 0;; ++s) {
        storeLanes(medians + lanes * s, a[middle]);
        if (s + 1 == steps)
            break;
        const V r = loadLanes<V>(rows + lanes * s);
        const V u = loadLanes<V>(rows + lanes * (s + width));
        V previous = V{} - INFINITY;
        V current = a[0];
        if constexpr (fixedWidth != 0) {
#pragma GCC unroll 64
            for (int i = 0; i + 1 < fixedWidth; ++i)
                slidePlace(a, i, current, previous, r, u);
        } else {
#pragma GCC unroll 4
            for (int i = 0; i + 1 < width; ++i)
                slidePlace(a, i, current, previous, r, u);
        }
        const V kept = current < r ? current : V{} + INFINITY;
        const V raised = previous > u ? previous : u;
        a[width - 1] = kept < raised ? kept : raised;
    }
}

// The widths the usual sample rates give, 5 .. 25, unrolled; any other width in a loop.
template <class V, int... W>
[[gnu::always_inline]] inline void slideLanesOfWidth(std::integer_sequence<int, W...>, const float* rows, int width,
                                                     int steps, float* medians)
{
    const bool unrolled =
        ((width == 2 * W + 5 ? (slideLanes<V, 2 * W + 5>(rows, width, steps, medians), true) : false) || ...);
    if (!unrolled)
        slideLanes<V, 0>(rows, width, steps, medians);
}

void slideFourLanes(const float* rows, int width, int steps, float* medians)
{
    slideLanesOfWidth<Four>(std::make_integer_sequence<int, 11>{}, rows, width, steps, medians);
}

__attribute__((target("avx"))) void slideEightLanes(const float* rows, int width, int steps, float* medians)
{
    slideLanesOfWidth<Eight>(std::make_integer_sequence<int, 11>{}, rows, width, steps, medians);
}

// rows[lanes * s + l] = values[starts[l] + s] for s < count, four lanes at a time.
void gatherRows(const float* values, const int* starts, int lanes, int count, float* rows)
{
    for (int g = 0; g < lanes; g += 4) {
        const float* v0 = values + starts[g];
        const float* v1 = values + starts[g + 1];
        const float* v2 = values + starts[g + 2];
        const float* v3 = values + starts[g + 3];
        int s = 0;
        for (; s + 4 <= count; s += 4) {
            __m128 a = _mm_loadu_ps(v0 + s), b = _mm_loadu_ps(v1 + s), c = _mm_loadu_ps(v2 + s),
                   d = _mm_loadu_ps(v3 + s);
            _MM_TRANSPOSE4_PS(a, b, c, d);
            _mm_storeu_ps(rows + lanes * s + g, a);
            _mm_storeu_ps(rows + lanes * (s + 1) + g, b);
            _mm_storeu_ps(rows + lanes * (s + 2) + g, c);
            _mm_storeu_ps(rows + lanes * (s + 3) + g, d);
        }
        for (; s < count; ++s) {
            float* row = rows + lanes * s + g;
            row[0] = v0[s];
            row[1] = v1[s];
            row[2] = v2[s];
            row[3] = v3[s];
        }
    }
}

// out[starts[l] + s] = rows[lanes * s + l] for s < count; the lanes' stretches may overlap, where
// they hold the same medians.
void scatterRows(const float* rows, const int* starts, int lanes, int count, float* out)
{
    for (int g = 0; g < lanes; g += 4) {
        float* o0 = out + starts[g];
        float* o1 = out + starts[g + 1];
        float* o2 = out + starts[g + 2];
        float* o3 = out + starts[g + 3];
        int s = 0;
        for (; s + 4 <= count; s += 4) {
            __m128 a = _mm_loadu_ps(rows + lanes * s + g), b = _mm_loadu_ps(rows + lanes * (s + 1) + g),
                   c = _mm_loadu_ps(rows + lanes * (s + 2) + g), d = _mm_loadu_ps(rows + lanes * (s + 3) + g);
            _MM_TRANSPOSE4_PS(a, b, c, d);
            _mm_storeu_ps(o0 + s, a);
            _mm_storeu_ps(o1 + s, b);
            _mm_storeu_ps(o2 + s, c);
            _mm_storeu_ps(o3 + s, d);
        }
        for (; s < count; ++s) {
            const float* row = rows + lanes * s + g;
            o0[s] = row[0];
            o1[s] = row[1];
            o2[s] = row[2];
            o3[s] = row[3];
        }
    }
}

// Whether the lanes pay: every stretch at least this long.
constexpr int kMinStretch = 8;

// p + 0 .. 7 floats: the first place at 32 bytes.
float* alignedPlace(float* p)
{
    return p + (8 - (reinterpret_cast<std::uintptr_t>(p) / sizeof(float)) % 8) % 8;
}

// The values with halfWidth pads before and after, so that every position's window is whole: a
// cut window of m values has its median at m / 2, and with a pads of -inf below and b of +inf
// above it stays there in the whole window when a = h - m / 2 and b = h + 1 - (m + 1) / 2. From
// one position to the next m grows by one at the start (and shrinks by one at the end), taking
// away (adding) one pad: -inf or +inf by turns.
void padValues(const float* values, int count, int halfWidth, float* padded)
{
    for (int j = 0; j < halfWidth; ++j)
        padded[j] = (halfWidth + 1 + j) % 2 != 0 ? -INFINITY : INFINITY;
    std::memcpy(padded + halfWidth, values, sizeof(float) * static_cast<std::size_t>(count));
    float* after = padded + halfWidth + count;
    for (int k = 0; k < halfWidth; ++k)
        after[k] = k % 2 != 0 ? -INFINITY : INFINITY;
}

bool slideInLanes(const float* values, int count, int halfWidth, float* out, float* scratch, bool wide)
{
    const int width = 2 * halfWidth + 1;
    const int lanes = wide ? 8 : 4;
    // Every stretch long enough, and no window cut at both ends.
    if (width > kMaxLaneWindow || count - 2 * halfWidth < lanes * kMinStretch)
        return false;
    const int steps = (count + lanes - 1) / lanes;
    int starts[8];
    for (int l = 0; l < lanes; ++l)
        starts[l] = std::min(l * steps, count - steps);  // the window of position s starts at padded[s]
    float* padded = alignedPlace(scratch);
    padValues(values, count, halfWidth, padded);
    float* rows = alignedPlace(padded + count + 2 * halfWidth);
    float* medians = rows + lanes * (steps + width);
    gatherRows(padded, starts, lanes, steps + width - 1, rows);
    if (wide)
        slideEightLanes(rows, width, steps, medians);
    else
        slideFourLanes(rows, width, steps, medians);
    scatterRows(medians, starts, lanes, steps, out);
    return true;
}

using RunningMedians = void (*)(const float*, int, int, float*);

template <int... V>
constexpr auto registerWindows(std::integer_sequence<int, V...>)
{
    return std::array<RunningMedians, sizeof...(V)>{runningMediansIn<V + 1>...};
}

}  // namespace

void timeMedians(const float* const rows[kTimeMedianRows], int count, float* out, bool wide)
{
    const int last = kTimeMedianRows - 1;
    int j = wide ? mediansEight(rows, 0, count, out) : 0;
    j = mediansFour(rows, j, count, out);
    for (; j < count; ++j) {
        float lower, upper;
        boundsOf(rows, last, j, lower, upper);
        out[j] = ScalarOrder::min(ScalarOrder::max(rows[last][j], lower), upper);
    }
}

void timeMedianBounds(const float* const rows[kTimeMedianRows], int skipped, int count, float* lower,
                      float* upper, bool wide)
{
    int j = wide ? boundsEight(rows, skipped, 0, count, lower, upper) : 0;
    j = boundsFour(rows, skipped, j, count, lower, upper);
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

int runningMedianScratch(int count)
{
    // The padded values, the lanes' rows and medians: about three times the values, plus the
    // pads, eight lanes' windows and the alignment.
    return 3 * std::max(count, 0) + 8 * (kMaxLaneWindow + 2) + 2 * kMaxLaneWindow + 32;
}

void runningMedians(const float* values, int count, int halfWidth, float* out, float* scratch, bool wide)
{
    if (count <= 0)
        return;
    halfWidth = std::clamp(halfWidth, 0, count);  // wider windows hold the whole spectrum all the same
    if (slideInLanes(values, count, halfWidth, out, scratch, wide))
        return;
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
