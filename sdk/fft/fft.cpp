#include "sdk/fft/fft.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

// A real transform of size N runs as a complex transform of n = N/2 points on z[m] = x[2m] + i x[2m+1],
// followed (forward) or preceded (backward) by the split that separates the even and odd halves.
// The complex part is a Stockham autosort transform (radix 4, one radix-2 pass when log2 n is odd):
// every pass reads one buffer and writes the other, and the result comes out in natural order.
// Complex vectors are kept split (real parts, then imaginary parts), so four complex numbers fill
// one pair of SSE registers (eight a pair of AVX registers) with no shuffling; only the first pass
// (reading the signal) and the last one (writing it) touch the interleaved form.
//
// Internal order: the n real parts first, then the n imaginary parts; the real DC value sits in
// the first real slot and the real Nyquist value in the first imaginary slot. The ordered layout is
// the same numbers interleaved.
//
// No buffer is assumed aligned beyond a float: unaligned loads cost nothing on aligned data.

namespace qzfft {

namespace {

constexpr int minSize = 32;
constexpr int maxSize = 32768;
constexpr int maxPasses = 8;
constexpr std::size_t alignment = 64;

struct Complex {
    float re;
    float im;
};

// exp(-2 pi i k / length), reduced to the first octant so the quadrant points come out exact.
Complex unitRoot(long k, long length) {
    k %= length;
    if (k < 0) k += length;
    auto angle = [&](long j) { return 2.0 * 3.14159265358979323846 * double(j) / double(length); };
    const long quarter = length / 4;
    const long quadrant = k / quarter;
    const long r = k % quarter;
    double c;  // cos and sin of 2 pi k / length
    double s;
    if (2 * r <= quarter) {
        c = std::cos(angle(r));
        s = std::sin(angle(r));
    } else {
        c = std::sin(angle(quarter - r));
        s = std::cos(angle(quarter - r));
    }
    for (long q = 0; q < quadrant; ++q) {  // a quarter turn each
        const double t = c;
        c = -s;
        s = t;
    }
    return {float(c), float(-s)};
}

}  // namespace

struct Setup {
    int size = 0;  // N
    int half = 0;  // n = N/2 complex points
    int passCount = 0;
    int passRadix[maxPasses] = {};
    int passLength[maxPasses] = {};  // length of the sub-transforms the pass splits
    int passStride[maxPasses] = {};
    const float* passTwiddles[maxPasses] = {};  // w^p, w^2p, w^3p: re and im arrays of length/4 each
    // For the middle passes of stride 16 and more: the same six arrays with every value eight
    // times, so that a twiddle is one load (or none: an operand from memory) rather than a broadcast.
    const float* broadcastTwiddles[maxPasses] = {};
    // For the pass of stride 4: the same six arrays with every value four times, so that each
    // lane has its own twiddle.
    const float* strideFourTwiddles = nullptr;
    const float* splitTwiddles = nullptr;       // exp(-2 pi i k / N), k = 0 .. n/2 (+ slack): re, then im
    int splitTwiddleCount = 0;
    float* scratch = nullptr;  // N floats
};

namespace {

// ---- lanes -----------------------------------------------------------------------------------
// Every pass is written once for four lanes (SSE2) and eight (AVX) with the compiler's vector
// types. All of it is inlined into the two entry points of each direction, one of which is built
// for AVX, so the eight-lane values never cross a call (hence no ABI warning applies). Each lane
// does the same operations in the same order in both widths, so both give the same bits; passes
// whose stride is too short for eight lanes run with four.
#pragma GCC diagnostic ignored "-Wpsabi"

using Four = float __attribute__((vector_size(16)));
using Eight = float __attribute__((vector_size(32)));

template <class V>
constexpr int lanes = int(sizeof(V) / sizeof(float));

template <class V>
[[gnu::always_inline]] inline V loadLanes(const float* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
[[gnu::always_inline]] inline void storeLanes(float* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

// A shuffle, so that it comes out as one broadcast rather than a chain of inserts.
template <class V>
[[gnu::always_inline]] inline V splat(float x) {
    V v{};
    v[0] = x;
    if constexpr (lanes<V> == 4)
        return __builtin_shufflevector(v, v, 0, 0, 0, 0);
    else
        return __builtin_shufflevector(v, v, 0, 0, 0, 0, 0, 0, 0, 0);
}

[[gnu::always_inline]] inline Four reverse(Four v) { return __builtin_shufflevector(v, v, 3, 2, 1, 0); }
[[gnu::always_inline]] inline Eight reverse(Eight v) { return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0); }

// Real and imaginary parts of interleaved pairs lo, hi.
[[gnu::always_inline]] inline Four evens(Four lo, Four hi) { return __builtin_shufflevector(lo, hi, 0, 2, 4, 6); }
[[gnu::always_inline]] inline Four odds(Four lo, Four hi) { return __builtin_shufflevector(lo, hi, 1, 3, 5, 7); }
// Eight lanes: the halves swapped across first (two lane permutes shared by both picks), then one
// in-lane shuffle each.
[[gnu::always_inline]] inline Eight lowerQuads(Eight lo, Eight hi) {
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 8, 9, 10, 11);
}
[[gnu::always_inline]] inline Eight upperQuads(Eight lo, Eight hi) {
    return __builtin_shufflevector(lo, hi, 4, 5, 6, 7, 12, 13, 14, 15);
}
[[gnu::always_inline]] inline Eight evensOfQuads(Eight a, Eight b) {
    return __builtin_shufflevector(a, b, 0, 2, 8, 10, 4, 6, 12, 14);
}
[[gnu::always_inline]] inline Eight oddsOfQuads(Eight a, Eight b) {
    return __builtin_shufflevector(a, b, 1, 3, 9, 11, 5, 7, 13, 15);
}
[[gnu::always_inline]] inline Eight evens(Eight lo, Eight hi) { return evensOfQuads(lowerQuads(lo, hi), upperQuads(lo, hi)); }
[[gnu::always_inline]] inline Eight odds(Eight lo, Eight hi) { return oddsOfQuads(lowerQuads(lo, hi), upperQuads(lo, hi)); }

// Interleaved pairs of the lower and upper half of re, im.
[[gnu::always_inline]] inline Four lowerPairs(Four re, Four im) { return __builtin_shufflevector(re, im, 0, 4, 1, 5); }
[[gnu::always_inline]] inline Four upperPairs(Four re, Four im) { return __builtin_shufflevector(re, im, 2, 6, 3, 7); }
[[gnu::always_inline]] inline Eight lowerPairs(Eight re, Eight im) {
    return __builtin_shufflevector(re, im, 0, 8, 1, 9, 2, 10, 3, 11);
}
[[gnu::always_inline]] inline Eight upperPairs(Eight re, Eight im) {
    return __builtin_shufflevector(re, im, 4, 12, 5, 13, 6, 14, 7, 15);
}

// The first pass's outputs 4p + r of the lanes' p: from y_r[lane] to the vectors that hold
// consecutive outputs (a 4 x 4 transpose for four lanes, two of them side by side for eight).
[[gnu::always_inline]] inline void gatherOutputs(Four& a, Four& b, Four& c, Four& d) {
    const Four t0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const Four t1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const Four t2 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const Four t3 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    b = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    c = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

[[gnu::always_inline]] inline void gatherOutputs(Eight& a, Eight& b, Eight& c, Eight& d) {
    const Eight t0 = __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13);
    const Eight t1 = __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15);
    const Eight t2 = __builtin_shufflevector(c, d, 0, 8, 1, 9, 4, 12, 5, 13);
    const Eight t3 = __builtin_shufflevector(c, d, 2, 10, 3, 11, 6, 14, 7, 15);
    const Eight q0 = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);   // outputs of lanes 0 and 4
    const Eight q1 = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15); // lanes 1 and 5
    const Eight q2 = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);   // lanes 2 and 6
    const Eight q3 = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15); // lanes 3 and 7
    a = __builtin_shufflevector(q0, q1, 0, 1, 2, 3, 8, 9, 10, 11);
    b = __builtin_shufflevector(q2, q3, 0, 1, 2, 3, 8, 9, 10, 11);
    c = __builtin_shufflevector(q0, q1, 4, 5, 6, 7, 12, 13, 14, 15);
    d = __builtin_shufflevector(q2, q3, 4, 5, 6, 7, 12, 13, 14, 15);
}

// ---- complex numbers, one per lane ---------------------------------------------------------

template <class V>
struct Cx {
    V re;
    V im;
};

template <class V>
[[gnu::always_inline]] inline Cx<V> operator+(Cx<V> a, Cx<V> b) { return {a.re + b.re, a.im + b.im}; }
template <class V>
[[gnu::always_inline]] inline Cx<V> operator-(Cx<V> a, Cx<V> b) { return {a.re - b.re, a.im - b.im}; }

template <class V>
[[gnu::always_inline]] inline Cx<V> multiply(Cx<V> a, V wr, V wi) {
    return {a.re * wr - a.im * wi, a.re * wi + a.im * wr};
}

// a times w (forward) or times conj(w) (backward).
template <bool inverse, class V>
[[gnu::always_inline]] inline Cx<V> twiddle(Cx<V> a, V wr, V wi) {
    if (!inverse) return multiply(a, wr, wi);
    return {a.re * wr + a.im * wi, a.im * wr - a.re * wi};
}

// Multiplication by -i (forward) or +i (backward).
template <bool inverse, class V>
[[gnu::always_inline]] inline Cx<V> rotate(Cx<V> a) {
    if (!inverse) return {a.im, -a.re};
    return {-a.im, a.re};
}

// ---- layouts of a vector of n complex numbers ------------------------------------------------

enum class Layout { Split, Interleaved };

// Complex numbers k .. k + lanes - 1 of a buffer of n complex numbers.
template <class V, Layout layout>
[[gnu::always_inline]] inline Cx<V> load(const float* buffer, int n, int k) {
    if constexpr (layout == Layout::Split) {
        return {loadLanes<V>(buffer + k), loadLanes<V>(buffer + n + k)};
    } else {
        const V lo = loadLanes<V>(buffer + 2 * k);
        const V hi = loadLanes<V>(buffer + 2 * k + lanes<V>);
        return {evens(lo, hi), odds(lo, hi)};
    }
}

template <Layout layout, class V>
[[gnu::always_inline]] inline void store(float* buffer, int n, int k, Cx<V> v) {
    if constexpr (layout == Layout::Split) {
        storeLanes(buffer + k, v.re);
        storeLanes(buffer + n + k, v.im);
    } else {
        storeLanes(buffer + 2 * k, lowerPairs(v.re, v.im));
        storeLanes(buffer + 2 * k + lanes<V>, upperPairs(v.re, v.im));
    }
}

// Element 0 (two real numbers in the spectra).
template <Layout layout>
Complex loadFirst(const float* buffer, int n) {
    return layout == Layout::Split ? Complex{buffer[0], buffer[n]} : Complex{buffer[0], buffer[1]};
}

template <Layout layout>
void storeFirst(float* buffer, int n, Complex c) {
    buffer[0] = c.re;
    buffer[layout == Layout::Split ? n : 1] = c.im;
}

// ---- the passes of the complex transform -----------------------------------------------------

template <class V>
struct Butterfly {
    Cx<V> y0, y1, y2, y3;
};

// Radix-4 butterfly; the twiddles are applied by the caller.
template <bool inverse, class V>
[[gnu::always_inline]] inline Butterfly<V> butterfly(Cx<V> a, Cx<V> b, Cx<V> c, Cx<V> d) {
    const Cx<V> apc = a + c;
    const Cx<V> amc = a - c;
    const Cx<V> bpd = b + d;
    const Cx<V> rbmd = rotate<inverse>(b - d);
    return {apc + bpd, amc + rbmd, apc - bpd, amc - rbmd};
}

// First pass (stride 1, length n): consecutive p, one per lane, with their own twiddles; the
// outputs 4p + r of the lanes' p are gathered on the way out.
template <class V, Layout srcLayout, bool inverse>
[[gnu::always_inline]] inline void firstPass(const float* src, float* dst, int n, const float* tw) {
    constexpr int L = lanes<V>;
    const int quarter = n / 4;
    for (int p = 0; p < quarter; p += L) {
        Butterfly<V> y = butterfly<inverse>(load<V, srcLayout>(src, n, p), load<V, srcLayout>(src, n, p + quarter),
                                            load<V, srcLayout>(src, n, p + 2 * quarter),
                                            load<V, srcLayout>(src, n, p + 3 * quarter));
        y.y1 = twiddle<inverse>(y.y1, loadLanes<V>(tw + p), loadLanes<V>(tw + quarter + p));
        y.y2 = twiddle<inverse>(y.y2, loadLanes<V>(tw + 2 * quarter + p), loadLanes<V>(tw + 3 * quarter + p));
        y.y3 = twiddle<inverse>(y.y3, loadLanes<V>(tw + 4 * quarter + p), loadLanes<V>(tw + 5 * quarter + p));
        gatherOutputs(y.y0.re, y.y1.re, y.y2.re, y.y3.re);
        gatherOutputs(y.y0.im, y.y1.im, y.y2.im, y.y3.im);
        store<Layout::Split>(dst, n, 4 * p, y.y0);
        store<Layout::Split>(dst, n, 4 * p + L, y.y1);
        store<Layout::Split>(dst, n, 4 * p + 2 * L, y.y2);
        store<Layout::Split>(dst, n, 4 * p + 3 * L, y.y3);
    }
}

// A middle pass: stride s a multiple of the lanes, so the inner loop runs over the lanes' q with
// one twiddle, from broadcastTwiddles (eight floats per value; four lanes take the first four).
template <class V, bool inverse>
[[gnu::always_inline]] inline void middlePass(const float* src, float* dst, int n, int length, int s, const float* tw) {
    constexpr int L = lanes<V>;
    const int quarter = length / 4;
    const int step = s * quarter;
    const int array = 8 * quarter;
    for (int p = 0; p < quarter; ++p) {
        const float* w = tw + 8 * p;
        const V w1r = loadLanes<V>(w), w1i = loadLanes<V>(w + array);
        const V w2r = loadLanes<V>(w + 2 * array), w2i = loadLanes<V>(w + 3 * array);
        const V w3r = loadLanes<V>(w + 4 * array), w3i = loadLanes<V>(w + 5 * array);
        const float* in = src + s * p;
        float* out = dst + 4 * s * p;
        for (int q = 0; q < s; q += L) {
            Butterfly<V> y = butterfly<inverse>(load<V, Layout::Split>(in, n, q), load<V, Layout::Split>(in, n, q + step),
                                                load<V, Layout::Split>(in, n, q + 2 * step),
                                                load<V, Layout::Split>(in, n, q + 3 * step));
            store<Layout::Split>(out, n, q, y.y0);
            store<Layout::Split>(out, n, q + s, twiddle<inverse>(y.y1, w1r, w1i));
            store<Layout::Split>(out, n, q + 2 * s, twiddle<inverse>(y.y2, w2r, w2i));
            store<Layout::Split>(out, n, q + 3 * s, twiddle<inverse>(y.y3, w3r, w3i));
        }
    }
}

// Four values of lane group g (lanes 4g .. 4g + 3).
template <class V>
[[gnu::always_inline]] inline void storeQuarter(float* p, V v, int g) {
    std::memcpy(p, reinterpret_cast<const float*>(&v) + 4 * g, 4 * sizeof(float));
}

// The middle pass of stride 4: each group of four lanes is one p with its own twiddles (held four
// times over in `expanded`), so eight lanes take two p at once.
template <class V, bool inverse>
[[gnu::always_inline]] inline void strideFourPass(const float* src, float* dst, int n, int length, const float* expanded) {
    constexpr int groups = lanes<V> / 4;
    const int quarter = length / 4;
    const int step = 4 * quarter;
    const int table = 4 * quarter;  // floats of each of the six arrays
    for (int p = 0; p < quarter; p += groups) {
        const float* w = expanded + 4 * p;
        const V w1r = loadLanes<V>(w), w1i = loadLanes<V>(w + table);
        const V w2r = loadLanes<V>(w + 2 * table), w2i = loadLanes<V>(w + 3 * table);
        const V w3r = loadLanes<V>(w + 4 * table), w3i = loadLanes<V>(w + 5 * table);
        const float* in = src + 4 * p;
        const Butterfly<V> y = butterfly<inverse>(load<V, Layout::Split>(in, n, 0), load<V, Layout::Split>(in, n, step),
                                                  load<V, Layout::Split>(in, n, 2 * step),
                                                  load<V, Layout::Split>(in, n, 3 * step));
        const Cx<V> out[4] = {y.y0, twiddle<inverse>(y.y1, w1r, w1i), twiddle<inverse>(y.y2, w2r, w2i),
                              twiddle<inverse>(y.y3, w3r, w3i)};
        for (int g = 0; g < groups; ++g) {
            float* o = dst + 16 * (p + g);
            for (int k = 0; k < 4; ++k) {
                storeQuarter(o + 4 * k, out[k].re, g);
                storeQuarter(o + n + 4 * k, out[k].im, g);
            }
        }
    }
}

// Closing radix-4 pass (length 4, stride n/4): no twiddles.
template <class V, Layout dstLayout, bool inverse>
[[gnu::always_inline]] inline void lastPass4(const float* src, float* dst, int n) {
    const int s = n / 4;
    for (int q = 0; q < s; q += lanes<V>) {
        const Butterfly<V> y = butterfly<inverse>(load<V, Layout::Split>(src, n, q), load<V, Layout::Split>(src, n, q + s),
                                                  load<V, Layout::Split>(src, n, q + 2 * s),
                                                  load<V, Layout::Split>(src, n, q + 3 * s));
        store<dstLayout>(dst, n, q, y.y0);
        store<dstLayout>(dst, n, q + s, y.y1);
        store<dstLayout>(dst, n, q + 2 * s, y.y2);
        store<dstLayout>(dst, n, q + 3 * s, y.y3);
    }
}

// Closing radix-2 pass (length 2, stride n/2).
template <class V, Layout dstLayout>
[[gnu::always_inline]] inline void lastPass2(const float* src, float* dst, int n) {
    const int s = n / 2;
    for (int q = 0; q < s; q += lanes<V>) {
        const Cx<V> a = load<V, Layout::Split>(src, n, q);
        const Cx<V> b = load<V, Layout::Split>(src, n, q + s);
        store<dstLayout>(dst, n, q, a + b);
        store<dstLayout>(dst, n, q + s, a - b);
    }
}

// The passes of the complex transform of n points but the last: the first reads src and writes
// `first`, then they alternate between `second` and `first`. Returns where the last of them wrote
// (`first` when they are an odd number). Passes too short for V's lanes run with four.
template <class V, Layout srcLayout, bool inverse>
[[gnu::always_inline]] inline const float* passesBeforeLast(const Setup& s, const float* src, float* first, float* second) {
    constexpr int L = lanes<V>;
    const int n = s.half;
    const int last = s.passCount - 1;
    if ((n / 4) % L == 0)
        firstPass<V, srcLayout, inverse>(src, first, n, s.passTwiddles[0]);
    else
        firstPass<Four, srcLayout, inverse>(src, first, n, s.passTwiddles[0]);
    const float* in = first;
    float* out = second;
    for (int pass = 1; pass < last; ++pass) {
        const int stride = s.passStride[pass];
        if (stride == 4)
            strideFourPass<V, inverse>(in, out, n, s.passLength[pass], s.strideFourTwiddles);
        else if (stride % L == 0)
            middlePass<V, inverse>(in, out, n, s.passLength[pass], stride, s.broadcastTwiddles[pass]);
        else
            middlePass<Four, inverse>(in, out, n, s.passLength[pass], stride, s.broadcastTwiddles[pass]);
        float* const next = const_cast<float*>(in);
        in = out;
        out = next;
    }
    return in;
}

// The complex transform of n points: passesBeforeLast, then the last pass into the other buffer.
// srcLayout is that of the first read, dstLayout that of the last write (into `first` for an odd
// pass count, else `second`).
template <class V, Layout srcLayout, Layout dstLayout, bool inverse>
[[gnu::always_inline]] inline void runPasses(const Setup& s, const float* src, float* first, float* second) {
    constexpr int L = lanes<V>;
    const int n = s.half;
    const int last = s.passCount - 1;
    const float* in = passesBeforeLast<V, srcLayout, inverse>(s, src, first, second);
    float* out = in == first ? second : first;
    if (s.passRadix[last] == 2)
        lastPass2<V, dstLayout>(in, out, n);
    else if ((n / 4) % L == 0)
        lastPass4<V, dstLayout, inverse>(in, out, n);
    else
        lastPass4<Four, dstLayout, inverse>(in, out, n);
}

// ---- the second halves of two backward transforms ------------------------------------------

// Complex points k .. k + lanes - 1 of the second half of a left and a right result: the samples
// 2k .. of that half, left and right side by side (a 4 x lanes transpose).
[[gnu::always_inline]] inline void storeStereo(float* halves, int k, Cx<Four> left, Cx<Four> right) {
    const Four t0 = __builtin_shufflevector(left.re, right.re, 0, 4, 1, 5);
    const Four t1 = __builtin_shufflevector(left.re, right.re, 2, 6, 3, 7);
    const Four t2 = __builtin_shufflevector(left.im, right.im, 0, 4, 1, 5);
    const Four t3 = __builtin_shufflevector(left.im, right.im, 2, 6, 3, 7);
    float* o = halves + 4 * k;
    storeLanes(o, __builtin_shufflevector(t0, t2, 0, 1, 4, 5));
    storeLanes(o + 4, __builtin_shufflevector(t0, t2, 2, 3, 6, 7));
    storeLanes(o + 8, __builtin_shufflevector(t1, t3, 0, 1, 4, 5));
    storeLanes(o + 12, __builtin_shufflevector(t1, t3, 2, 3, 6, 7));
}

[[gnu::always_inline]] inline void storeStereo(float* halves, int k, Cx<Eight> left, Cx<Eight> right) {
    const Eight t0 = __builtin_shufflevector(left.re, right.re, 0, 8, 1, 9, 4, 12, 5, 13);
    const Eight t1 = __builtin_shufflevector(left.re, right.re, 2, 10, 3, 11, 6, 14, 7, 15);
    const Eight t2 = __builtin_shufflevector(left.im, right.im, 0, 8, 1, 9, 4, 12, 5, 13);
    const Eight t3 = __builtin_shufflevector(left.im, right.im, 2, 10, 3, 11, 6, 14, 7, 15);
    const Eight u0 = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);    // points 0 and 4
    const Eight u1 = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);  // 1 and 5
    const Eight u2 = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);    // 2 and 6
    const Eight u3 = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);  // 3 and 7
    float* o = halves + 4 * k;
    storeLanes(o, __builtin_shufflevector(u0, u1, 0, 1, 2, 3, 8, 9, 10, 11));
    storeLanes(o + 8, __builtin_shufflevector(u2, u3, 0, 1, 2, 3, 8, 9, 10, 11));
    storeLanes(o + 16, __builtin_shufflevector(u0, u1, 4, 5, 6, 7, 12, 13, 14, 15));
    storeLanes(o + 24, __builtin_shufflevector(u2, u3, 4, 5, 6, 7, 12, 13, 14, 15));
}

// lastPass2 of both channels, only its outputs in the second half (a - b).
template <class V>
[[gnu::always_inline]] inline void lastPass2Halves(const float* left, const float* right, float* halves, int n) {
    const int s = n / 2;
    for (int q = 0; q < s; q += lanes<V>) {
        const Cx<V> l = load<V, Layout::Split>(left, n, q) - load<V, Layout::Split>(left, n, q + s);
        const Cx<V> r = load<V, Layout::Split>(right, n, q) - load<V, Layout::Split>(right, n, q + s);
        storeStereo(halves, q, l, r);
    }
}

// lastPass4 (backward) of both channels, only its outputs in the second half: y2 and y3 of each
// butterfly, as butterfly() forms them.
template <class V>
[[gnu::always_inline]] inline void lastPass4Halves(const float* left, const float* right, float* halves, int n) {
    const int s = n / 4;
    const auto upper = [&](const float* in, int q, Cx<V>& y2, Cx<V>& y3) {
        const Cx<V> a = load<V, Layout::Split>(in, n, q);
        const Cx<V> b = load<V, Layout::Split>(in, n, q + s);
        const Cx<V> c = load<V, Layout::Split>(in, n, q + 2 * s);
        const Cx<V> d = load<V, Layout::Split>(in, n, q + 3 * s);
        const Cx<V> apc = a + c;
        const Cx<V> amc = a - c;
        const Cx<V> bpd = b + d;
        const Cx<V> rbmd = rotate<true>(b - d);
        y2 = apc - bpd;
        y3 = amc - rbmd;
    };
    for (int q = 0; q < s; q += lanes<V>) {
        Cx<V> l2, l3, r2, r3;
        upper(left, q, l2, l3);
        upper(right, q, r2, r3);
        storeStereo(halves, q, l2, r2);
        storeStereo(halves, s + q, l3, r3);
    }
}

// ---- the real split ------------------------------------------------------------------------

// Z (complex spectrum of the packed signal) -> X (real spectrum, bins 0..n-1 with the Nyquist value
// packed into element 0). Each group handles a lane's worth of bins k.. and their mirrors ..n-k,
// reading all of them before writing them, so it works in place when src and dst are one buffer
// in one layout. n/2 is a multiple of eight.
template <class V, Layout srcLayout, Layout dstLayout>
[[gnu::always_inline]] inline void forwardSplit(const Setup& s, const float* src, float* dst) {
    constexpr int L = lanes<V>;
    const int n = s.half;
    const float* wr = s.splitTwiddles;
    const float* wi = s.splitTwiddles + s.splitTwiddleCount;
    const V half = splat<V>(0.5f);
    const Complex z0 = loadFirst<srcLayout>(src, n);
    for (int k = 1; k + L - 1 <= n / 2; k += L) {
        const int m = n - k - (L - 1);
        const Cx<V> a = load<V, srcLayout>(src, n, k);
        const Cx<V> mirror = load<V, srcLayout>(src, n, m);
        const Cx<V> b{reverse(mirror.re), -reverse(mirror.im)};  // conj(Z[n - k])
        const Cx<V> even{half * (a.re + b.re), half * (a.im + b.im)};
        const Cx<V> odd{half * (a.im - b.im), half * (b.re - a.re)};  // (a - b) / 2i
        const Cx<V> t = multiply(odd, loadLanes<V>(wr + k), loadLanes<V>(wi + k));
        const Cx<V> low = even + t;
        const Cx<V> high = even - t;  // conjugated and reversed on the way to n - k
        store<dstLayout>(dst, n, k, low);
        store<dstLayout>(dst, n, m, Cx<V>{reverse(high.re), -reverse(high.im)});
    }
    storeFirst<dstLayout>(dst, n, {z0.re + z0.im, z0.re - z0.im});
}

// The inverse of forwardSplit, times two (so that the whole backward transform is unnormalised).
template <class V, Layout srcLayout, Layout dstLayout>
[[gnu::always_inline]] inline void backwardSplit(const Setup& s, const float* src, float* dst) {
    constexpr int L = lanes<V>;
    const int n = s.half;
    const float* wr = s.splitTwiddles;
    const float* wi = s.splitTwiddles + s.splitTwiddleCount;
    const Complex x0 = loadFirst<srcLayout>(src, n);
    for (int k = 1; k + L - 1 <= n / 2; k += L) {
        const int m = n - k - (L - 1);
        const Cx<V> a = load<V, srcLayout>(src, n, k);
        const Cx<V> mirror = load<V, srcLayout>(src, n, m);
        const Cx<V> b{reverse(mirror.re), -reverse(mirror.im)};  // conj(X[n - k])
        const Cx<V> even = a + b;
        const Cx<V> odd = twiddle<true>(a - b, loadLanes<V>(wr + k), loadLanes<V>(wi + k));
        // Z[k] = even + i odd; Z[n - k] = conj(even - i odd).
        const Cx<V> low{even.re - odd.im, even.im + odd.re};
        const Cx<V> high{even.re + odd.im, odd.re - even.im};
        store<dstLayout>(dst, n, k, low);
        store<dstLayout>(dst, n, m, Cx<V>{reverse(high.re), reverse(high.im)});
    }
    storeFirst<dstLayout>(dst, n, {x0.re + x0.im, x0.re - x0.im});
}

// ---- choreography of buffers -----------------------------------------------------------------

// Forward: the passes from the interleaved signal, then the split into `output`.
// The first pass cannot write where the input still is; where there is a choice the passes end in
// `work`, so the split can write the output directly. When they must end in `output` and the
// ordered layout is wanted, the last pass writes it interleaved and the split runs in place.
template <class V>
[[gnu::always_inline]] inline void forward(const Setup& s, const float* input, float* output, float* work, bool ordered) {
    const bool even = s.passCount % 2 == 0;
    float* const first = (input != output && even) ? output : work;
    float* const second = (first == work) ? output : work;
    const bool endsInWork = (first == work) != even;
    constexpr Layout I = Layout::Interleaved;
    constexpr Layout S = Layout::Split;
    if (endsInWork) {
        runPasses<V, I, S, false>(s, input, first, second);
        if (ordered)
            forwardSplit<V, S, I>(s, work, output);
        else
            forwardSplit<V, S, S>(s, work, output);
    } else if (ordered) {
        runPasses<V, I, I, false>(s, input, first, second);
        forwardSplit<V, I, I>(s, output, output);
    } else {
        runPasses<V, I, S, false>(s, input, first, second);
        forwardSplit<V, S, S>(s, output, output);
    }
}

// Backward: the split from the input spectrum, then the passes, the last of which writes the
// interleaved signal into `output` and so reads `work`. The split writes where the first pass reads.
template <class V>
[[gnu::always_inline]] inline void backward(const Setup& s, const float* input, float* output, float* work, bool ordered) {
    const bool even = s.passCount % 2 == 0;
    float* const start = even ? output : work;
    float* const first = (start == work) ? output : work;
    constexpr Layout I = Layout::Interleaved;
    constexpr Layout S = Layout::Split;
    if (ordered && start == input) {  // in place, ordered: keep the interleaved layout for the split
        backwardSplit<V, I, I>(s, input, start);
        runPasses<V, I, I, true>(s, start, first, start);
    } else {
        if (ordered)
            backwardSplit<V, I, S>(s, input, start);
        else
            backwardSplit<V, S, S>(s, input, start);
        runPasses<V, S, I, true>(s, start, first, start);
    }
}

// Both channels up to their last passes, each ending in its own spectrum buffer (the split runs
// in place when the passes before the last are an even number, else into `work`), then the last
// passes together.
template <class V>
[[gnu::always_inline]] inline void backwardHalves(const Setup& s, float* left, float* right, float* halves, float* work) {
    constexpr Layout S = Layout::Split;
    const bool inPlace = (s.passCount - 1) % 2 == 0;
    float* const spectra[2] = {left, right};
    for (float* spectrum : spectra) {
        float* const start = inPlace ? spectrum : work;
        backwardSplit<V, S, S>(s, spectrum, start);
        passesBeforeLast<V, S, true>(s, start, inPlace ? work : spectrum, start);
    }
    const int n = s.half;
    const int last = s.passCount - 1;
    if (s.passRadix[last] == 2)
        lastPass2Halves<V>(left, right, halves, n);
    else if ((n / 4) % lanes<V> == 0)
        lastPass4Halves<V>(left, right, halves, n);
    else
        lastPass4Halves<Four>(left, right, halves, n);
}

void backwardHalvesFour(const Setup& s, float* left, float* right, float* halves, float* work) {
    backwardHalves<Four>(s, left, right, halves, work);
}

__attribute__((target("avx"))) void backwardHalvesEight(const Setup& s, float* left, float* right, float* halves,
                                                        float* work) {
    backwardHalves<Eight>(s, left, right, halves, work);
}

void forwardFour(const Setup& s, const float* input, float* output, float* work, bool ordered) {
    forward<Four>(s, input, output, work, ordered);
}

void backwardFour(const Setup& s, const float* input, float* output, float* work, bool ordered) {
    backward<Four>(s, input, output, work, ordered);
}

__attribute__((target("avx"))) void forwardEight(const Setup& s, const float* input, float* output, float* work,
                                                 bool ordered) {
    forward<Eight>(s, input, output, work, ordered);
}

__attribute__((target("avx"))) void backwardEight(const Setup& s, const float* input, float* output, float* work,
                                                  bool ordered) {
    backward<Eight>(s, input, output, work, ordered);
}

void run(const Setup& s, const float* input, float* output, float* work, Direction direction, bool ordered, bool wide) {
    if (direction == Direction::Forward) {
        if (wide)
            forwardEight(s, input, output, work, ordered);
        else
            forwardFour(s, input, output, work, ordered);
    } else {
        if (wide)
            backwardEight(s, input, output, work, ordered);
        else
            backwardFour(s, input, output, work, ordered);
    }
}

bool overlaps(const float* a, const float* b, int count) {
    const auto pa = reinterpret_cast<std::uintptr_t>(a);
    const auto pb = reinterpret_cast<std::uintptr_t>(b);
    const auto bytes = std::uintptr_t(count) * sizeof(float);
    return pa < pb + bytes && pb < pa + bytes;
}

float* chooseWork(const Setup* s, const float* input, float* output, float* work) {
    if (!work || overlaps(work, input, s->size) || overlaps(work, output, s->size)) return s->scratch;
    return work;
}

bool usable(const Setup* s, const float* input, const float* output) { return s && input && output; }

}  // namespace

Setup* createRealSetup(int size) {
    if (size < minSize || size > maxSize || (size & (size - 1)) != 0) return nullptr;
    const int n = size / 2;

    // Pass plan: radix 4 while it divides, one radix-2 pass at the end when log2 n is odd.
    int radix[maxPasses];
    int length[maxPasses];
    int stride[maxPasses];
    int passes = 0;
    for (int len = n, str = 1; len > 1; ++passes) {
        const int r = (len % 4 == 0) ? 4 : 2;
        radix[passes] = r;
        length[passes] = len;
        stride[passes] = str;
        len /= r;
        str *= r;
    }
    const int splitCount = n / 2 + 4;  // a little past n/2 for vector reads
    auto rounded = [](std::size_t count) { return (count + 15) / 16 * 16; };  // 64-byte steps
    std::size_t floats = rounded(std::size_t(size)) + rounded(std::size_t(2 * splitCount));
    for (int i = 0; i < passes; ++i) {
        if (radix[i] == 4 && length[i] > 4) floats += rounded(std::size_t(6) * std::size_t(length[i] / 4));
        if (i > 0 && stride[i] == 4) floats += rounded(std::size_t(24) * std::size_t(length[i] / 4));
        if (radix[i] == 4 && length[i] > 4 && stride[i] >= 16) floats += rounded(std::size_t(48) * std::size_t(length[i] / 4));
    }

    void* memory = alignedMalloc(sizeof(Setup) + alignment + floats * sizeof(float));
    if (!memory) return nullptr;
    Setup* s = new (memory) Setup;
    float* cursor = reinterpret_cast<float*>(static_cast<char*>(memory) + ((sizeof(Setup) + alignment - 1) / alignment) * alignment);
    auto take = [&](std::size_t count) {
        float* p = cursor;
        cursor += rounded(count);
        return p;
    };

    s->size = size;
    s->half = n;
    s->passCount = passes;
    s->scratch = take(std::size_t(size));
    for (int i = 0; i < passes; ++i) {
        s->passRadix[i] = radix[i];
        s->passLength[i] = length[i];
        s->passStride[i] = stride[i];
        if (radix[i] == 4 && length[i] > 4) {
            const int quarter = length[i] / 4;
            float* t = take(std::size_t(6) * std::size_t(quarter));
            for (int j = 1; j <= 3; ++j) {
                for (int p = 0; p < quarter; ++p) {
                    const Complex w = unitRoot(long(j) * p, length[i]);
                    t[(2 * j - 2) * quarter + p] = w.re;
                    t[(2 * j - 1) * quarter + p] = w.im;
                }
            }
            s->passTwiddles[i] = t;
            if (i > 0 && stride[i] == 4) {
                float* expanded = take(std::size_t(24) * std::size_t(quarter));
                for (int j = 0; j < 6 * quarter; ++j)
                    for (int lane = 0; lane < 4; ++lane) expanded[4 * j + lane] = t[j];
                s->strideFourTwiddles = expanded;
            }
            if (stride[i] >= 16) {
                float* broadcast = take(std::size_t(48) * std::size_t(quarter));
                for (int j = 0; j < 6 * quarter; ++j)
                    for (int lane = 0; lane < 8; ++lane) broadcast[8 * j + lane] = t[j];
                s->broadcastTwiddles[i] = broadcast;
            }
        }
    }
    float* split = take(std::size_t(2 * splitCount));
    for (int k = 0; k < splitCount; ++k) {
        const Complex w = unitRoot(k, size);
        split[k] = w.re;
        split[splitCount + k] = w.im;
    }
    s->splitTwiddles = split;
    s->splitTwiddleCount = splitCount;
    for (int i = 0; i < size; ++i) s->scratch[i] = 0.0f;
    return s;
}

void destroySetup(Setup* setup) {
    if (!setup) return;
    setup->~Setup();
    alignedFree(setup);
}

int setupSize(const Setup* setup) { return setup ? setup->size : 0; }

void transform(const Setup* setup, const float* input, float* output, float* work, Direction direction, bool wide) {
    if (!usable(setup, input, output)) return;
    run(*setup, input, output, chooseWork(setup, input, output, work), direction, false, wide);
}

void transformOrdered(const Setup* setup, const float* input, float* output, float* work, Direction direction,
                      bool wide) {
    if (!usable(setup, input, output)) return;
    run(*setup, input, output, chooseWork(setup, input, output, work), direction, true, wide);
}

void backwardSecondHalves(const Setup* setup, float* left, float* right, float* halves, float* work, bool wide) {
    if (!setup || !left || !right || !halves || left == right) return;
    const int size = setup->size;
    float* w = work;
    if (!w || overlaps(w, left, size) || overlaps(w, right, size) || overlaps(w, halves, size)) w = setup->scratch;
    if (overlaps(halves, left, size) || overlaps(halves, right, size)) return;
    if (wide)
        backwardHalvesEight(*setup, left, right, halves, w);
    else
        backwardHalvesFour(*setup, left, right, halves, w);
}

void zconvolveAccumulate(const Setup* setup, const float* a, const float* b, float* ab, float scaling) {
    if (!setup || !a || !b || !ab) return;
    const int n = setup->half;
    // Element 0 holds two real numbers (DC and Nyquist), not a complex one.
    const float dc = ab[0] + scaling * a[0] * b[0];
    const float nyquist = ab[n] + scaling * a[n] * b[n];
    const Four g = splat<Four>(scaling);
    for (int k = 0; k < n; k += 4) {
        const Cx<Four> x = load<Four, Layout::Split>(a, n, k);
        const Cx<Four> y = load<Four, Layout::Split>(b, n, k);
        const Cx<Four> acc = load<Four, Layout::Split>(ab, n, k);
        const Cx<Four> p = multiply(x, y.re, y.im);
        store<Layout::Split>(ab, n, k, Cx<Four>{acc.re + g * p.re, acc.im + g * p.im});
    }
    ab[0] = dc;
    ab[n] = nyquist;
}

namespace {

// ---- partitioned convolution sums ------------------------------------------------------------
// Every lane does the operations of zconvolveAccumulate in the same order, so both widths give
// its numbers.

// The complex product of x and y added to the sum re + i im, scaled by g where asked.
template <bool scaled, class V>
[[gnu::always_inline]] inline void addProduct(V& re, V& im, V xr, V xi, V yr, V yi, V g) {
    const V pr = xr * yr - xi * yi;
    const V pi = xr * yi + xi * yr;
    if constexpr (scaled) {
        re = re + g * pr;
        im = im + g * pi;
    } else {
        re = re + pr;
        im = im + pi;
    }
}

// Kernels `first` .. first + K - 1, their sums kept in registers over all partitions. A scaling
// of one multiplies by nothing: x * 1 is x, so the numbers are the same.
template <class V, int K, bool scaled>
[[gnu::always_inline]] inline void sumsOfKernels(int n, const float* const spectra[], int count, const float* const kernels[],
                                                 float* const sums[], float scaling) {
    const std::size_t size = std::size_t(2 * n);
    const V g = splat<V>(scaling);
    // Local copies of the pointers: the stores below could otherwise change them, as far as the
    // compiler knows, and it would load them again for every bin.
    const float* kernel[K];
    float* sum[K];
    for (int j = 0; j < K; ++j) {
        kernel[j] = kernels[j];
        sum[j] = sums[j];
    }
    for (int k = 0; k < n; k += lanes<V>) {
        V re[K], im[K];
        for (int j = 0; j < K; ++j) re[j] = im[j] = V{};
        for (int p = 0; p < count; ++p) {
            const float* x = spectra[p];
            const V xr = loadLanes<V>(x + k);
            const V xi = loadLanes<V>(x + n + k);
            for (int j = 0; j < K; ++j) {
                const float* y = kernel[j] + std::size_t(p) * size;
                addProduct<scaled>(re[j], im[j], xr, xi, loadLanes<V>(y + k), loadLanes<V>(y + n + k), g);
            }
        }
        for (int j = 0; j < K; ++j) {
            storeLanes(sum[j] + k, re[j]);
            storeLanes(sum[j] + n + k, im[j]);
        }
    }
    // Element 0: DC and Nyquist, two real products.
    for (int j = 0; j < K; ++j) {
        float dc = 0.0f;
        float nyquist = 0.0f;
        for (int p = 0; p < count; ++p) {
            const float* x = spectra[p];
            const float* y = kernels[j] + std::size_t(p) * size;
            dc = dc + scaling * x[0] * y[0];
            nyquist = nyquist + scaling * x[n] * y[n];
        }
        sums[j][0] = dc;
        sums[j][n] = nyquist;
    }
}

// Three kernels at a time: six sums, two spectrum and two kernel registers and the products
// still fit in the sixteen registers.
template <class V, bool scaled>
[[gnu::always_inline]] inline void sumsOfAllKernelsWith(int n, const float* const spectra[], int count,
                                                        const float* const kernels[], int kernelCount,
                                                        float* const sums[], float scaling) {
    int j = 0;
    for (; j + 3 <= kernelCount; j += 3) sumsOfKernels<V, 3, scaled>(n, spectra, count, kernels + j, sums + j, scaling);
    if (kernelCount - j == 2)
        sumsOfKernels<V, 2, scaled>(n, spectra, count, kernels + j, sums + j, scaling);
    else if (kernelCount - j == 1)
        sumsOfKernels<V, 1, scaled>(n, spectra, count, kernels + j, sums + j, scaling);
}

template <class V>
[[gnu::always_inline]] inline void sumsOfAllKernels(int n, const float* const spectra[], int count, const float* const kernels[],
                                                    int kernelCount, float* const sums[], float scaling) {
    if (scaling == 1.0f)
        sumsOfAllKernelsWith<V, false>(n, spectra, count, kernels, kernelCount, sums, scaling);
    else
        sumsOfAllKernelsWith<V, true>(n, spectra, count, kernels, kernelCount, sums, scaling);
}

void sumsFour(int n, const float* const spectra[], int count, const float* const kernels[], int kernelCount,
              float* const sums[], float scaling) {
    sumsOfAllKernels<Four>(n, spectra, count, kernels, kernelCount, sums, scaling);
}

__attribute__((target("avx"))) void sumsEight(int n, const float* const spectra[], int count, const float* const kernels[],
                                              int kernelCount, float* const sums[], float scaling) {
    sumsOfAllKernels<Eight>(n, spectra, count, kernels, kernelCount, sums, scaling);
}

// ---- the same sums over blocked spectra -----------------------------------------------------
// Spectrum p lies 16 p floats before the newest in every group and partition p of a kernel 16 p
// floats before its first, so one offset steps through both.

template <class V, int K, bool scaled, int P>
[[gnu::always_inline]] inline void blockedSumsOfKernels(int n, const float* newest, int historySlots, int count,
                                                        const float* const kernels[], float* const sums[], float scaling) {
    constexpr int L = lanes<V>;
    const int partitions = P > 0 ? P : count;
    const std::size_t historyGroup = std::size_t(16) * std::size_t(historySlots);
    const std::size_t kernelGroup = std::size_t(16) * std::size_t(partitions);
    const V g = splat<V>(scaling);
    const float* kernel[K];
    float* sum[K];
    for (int j = 0; j < K; ++j) {
        kernel[j] = kernels[j];
        sum[j] = sums[j];
    }
    for (int group = 0; group < n / 8; ++group) {
        for (int lane = 0; lane < 8; lane += L) {
            const int k = 8 * group + lane;
            const float* x = newest + std::size_t(group) * historyGroup + lane;
            const float* y[K];
            for (int j = 0; j < K; ++j)
                y[j] = kernel[j] + std::size_t(group) * kernelGroup + 16 * (partitions - 1) + lane;
            V re[K], im[K];
            for (int j = 0; j < K; ++j) re[j] = im[j] = V{};
            for (int p = 0; p < partitions; ++p) {
                const V xr = loadLanes<V>(x - 16 * p);
                const V xi = loadLanes<V>(x - 16 * p + 8);
                for (int j = 0; j < K; ++j) {
                    addProduct<scaled>(re[j], im[j], xr, xi, loadLanes<V>(y[j] - 16 * p), loadLanes<V>(y[j] - 16 * p + 8),
                                       g);
                }
            }
            for (int j = 0; j < K; ++j) {
                storeLanes(sum[j] + k, re[j]);
                storeLanes(sum[j] + n + k, im[j]);
            }
        }
    }
    for (int j = 0; j < K; ++j) {
        float dc = 0.0f;
        float nyquist = 0.0f;
        for (int p = 0; p < partitions; ++p) {
            const float* x = newest - 16 * p;
            const float* y = kernel[j] + 16 * (partitions - 1 - p);
            dc = dc + scaling * x[0] * y[0];
            nyquist = nyquist + scaling * x[8] * y[8];
        }
        sum[j][0] = dc;
        sum[j][n] = nyquist;
    }
}

template <class V, bool scaled, int P>
[[gnu::always_inline]] inline void blockedSumsWith(int n, const float* newest, int historySlots, int count,
                                                   const float* const kernels[], int kernelCount, float* const sums[],
                                                   float scaling) {
    int j = 0;
    for (; j + 3 <= kernelCount; j += 3)
        blockedSumsOfKernels<V, 3, scaled, P>(n, newest, historySlots, count, kernels + j, sums + j, scaling);
    if (kernelCount - j == 2)
        blockedSumsOfKernels<V, 2, scaled, P>(n, newest, historySlots, count, kernels + j, sums + j, scaling);
    else if (kernelCount - j == 1)
        blockedSumsOfKernels<V, 1, scaled, P>(n, newest, historySlots, count, kernels + j, sums + j, scaling);
}

template <class V>
[[gnu::always_inline]] inline void blockedSums(int n, const float* newest, int historySlots, int count,
                                               const float* const kernels[], int kernelCount, float* const sums[],
                                               float scaling) {
    const bool scaled = scaling != 1.0f;
    if (count == 8) {
        if (scaled)
            blockedSumsWith<V, true, 8>(n, newest, historySlots, count, kernels, kernelCount, sums, scaling);
        else
            blockedSumsWith<V, false, 8>(n, newest, historySlots, count, kernels, kernelCount, sums, scaling);
    } else if (scaled) {
        blockedSumsWith<V, true, 0>(n, newest, historySlots, count, kernels, kernelCount, sums, scaling);
    } else {
        blockedSumsWith<V, false, 0>(n, newest, historySlots, count, kernels, kernelCount, sums, scaling);
    }
}

void blockedSumsFour(int n, const float* newest, int historySlots, int count, const float* const kernels[],
                     int kernelCount, float* const sums[], float scaling) {
    blockedSums<Four>(n, newest, historySlots, count, kernels, kernelCount, sums, scaling);
}

__attribute__((target("avx"))) void blockedSumsEight(int n, const float* newest, int historySlots, int count,
                                                     const float* const kernels[], int kernelCount, float* const sums[],
                                                     float scaling) {
    blockedSums<Eight>(n, newest, historySlots, count, kernels, kernelCount, sums, scaling);
}

template <class V>
[[gnu::always_inline]] inline void toBlocksOf(int n, const float* spectrum, float* to, float* also, int slots) {
    const std::size_t group = std::size_t(16) * std::size_t(slots);
    for (int k = 0; k < n; k += 8, to += group) {
        for (int i = 0; i < 8; i += lanes<V>) {
            const V re = loadLanes<V>(spectrum + k + i);
            const V im = loadLanes<V>(spectrum + n + k + i);
            storeLanes(to + i, re);
            storeLanes(to + 8 + i, im);
            if (also) {
                storeLanes(also + i, re);
                storeLanes(also + 8 + i, im);
            }
        }
        if (also) also += group;
    }
}

void toBlocksFour(int n, const float* spectrum, float* to, float* also, int slots) {
    toBlocksOf<Four>(n, spectrum, to, also, slots);
}

__attribute__((target("avx"))) void toBlocksEight(int n, const float* spectrum, float* to, float* also, int slots) {
    toBlocksOf<Eight>(n, spectrum, to, also, slots);
}

}  // namespace

void toBlocks(const Setup* setup, const float* spectrum, float* blocks, int slots, int slot, int alsoSlot, bool wide) {
    if (!setup || !spectrum || !blocks || slot < 0 || slot >= slots || alsoSlot >= slots) return;
    float* also = alsoSlot >= 0 ? blocks + std::size_t(16) * std::size_t(alsoSlot) : nullptr;
    if (wide)
        toBlocksEight(setup->half, spectrum, blocks + std::size_t(16) * std::size_t(slot), also, slots);
    else
        toBlocksFour(setup->half, spectrum, blocks + std::size_t(16) * std::size_t(slot), also, slots);
}

void zconvolveSumsBlocked(const Setup* setup, const float* history, int historySlots, int newestSlot, int count,
                          const float* const kernels[], int kernelCount, float* const sums[], float scaling, bool wide) {
    if (!setup || !history || !kernels || !sums || kernelCount <= 0 || count <= 0 || newestSlot < count - 1 ||
        newestSlot >= historySlots)
        return;
    const float* newest = history + std::size_t(newestSlot) * 16;
    if (wide)
        blockedSumsEight(setup->half, newest, historySlots, count, kernels, kernelCount, sums, scaling);
    else
        blockedSumsFour(setup->half, newest, historySlots, count, kernels, kernelCount, sums, scaling);
}

void zconvolveSums(const Setup* setup, const float* const spectra[], int count, const float* const kernels[],
                   int kernelCount, float* const sums[], float scaling, bool wide) {
    if (!setup || !kernels || !sums || kernelCount <= 0 || count < 0 || (count > 0 && !spectra)) return;
    // The half size is a multiple of eight for every supported size.
    if (wide)
        sumsEight(setup->half, spectra, count, kernels, kernelCount, sums, scaling);
    else
        sumsFour(setup->half, spectra, count, kernels, kernelCount, sums, scaling);
}

void* alignedMalloc(std::size_t bytes) {
    if (bytes > SIZE_MAX - alignment - sizeof(void*)) return nullptr;
    void* raw = std::malloc(bytes + alignment + sizeof(void*));
    if (!raw) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
    const auto aligned = (start + alignment - 1) & ~std::uintptr_t(alignment - 1);
    reinterpret_cast<void**>(aligned)[-1] = raw;
    return reinterpret_cast<void*>(aligned);
}

void alignedFree(void* pointer) {
    if (pointer) std::free(static_cast<void**>(pointer)[-1]);
}

}  // namespace qzfft
