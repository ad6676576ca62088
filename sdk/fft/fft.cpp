#include "sdk/fft/fft.h"

#include <emmintrin.h>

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
// one pair of SSE registers with no shuffling; only the first pass (reading the signal) and the last
// one (writing it) touch the interleaved form.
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
    const float* splitTwiddles = nullptr;       // exp(-2 pi i k / N), k = 0 .. n/2 (+ slack): re, then im
    int splitTwiddleCount = 0;
    float* scratch = nullptr;  // N floats
};

namespace {

// ---- four complex numbers in two registers ---------------------------------------------------

struct Quad {
    __m128 re;
    __m128 im;
};

Quad operator+(Quad a, Quad b) { return {_mm_add_ps(a.re, b.re), _mm_add_ps(a.im, b.im)}; }
Quad operator-(Quad a, Quad b) { return {_mm_sub_ps(a.re, b.re), _mm_sub_ps(a.im, b.im)}; }

Quad multiply(Quad a, __m128 wr, __m128 wi) {
    return {_mm_sub_ps(_mm_mul_ps(a.re, wr), _mm_mul_ps(a.im, wi)), _mm_add_ps(_mm_mul_ps(a.re, wi), _mm_mul_ps(a.im, wr))};
}

// a times w (forward) or times conj(w) (backward).
template <bool inverse>
Quad twiddle(Quad a, __m128 wr, __m128 wi) {
    if (!inverse) return multiply(a, wr, wi);
    return {_mm_add_ps(_mm_mul_ps(a.re, wr), _mm_mul_ps(a.im, wi)), _mm_sub_ps(_mm_mul_ps(a.im, wr), _mm_mul_ps(a.re, wi))};
}

__m128 negate(__m128 v) { return _mm_xor_ps(v, _mm_set1_ps(-0.0f)); }
__m128 reverse(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

// Multiplication by -i (forward) or +i (backward).
template <bool inverse>
Quad rotate(Quad a) {
    if (!inverse) return {a.im, negate(a.re)};
    return {negate(a.im), a.re};
}

void transpose(__m128& a, __m128& b, __m128& c, __m128& d) {
    const __m128 t0 = _mm_unpacklo_ps(a, b);  // a0 b0 a1 b1
    const __m128 t1 = _mm_unpackhi_ps(a, b);  // a2 b2 a3 b3
    const __m128 t2 = _mm_unpacklo_ps(c, d);
    const __m128 t3 = _mm_unpackhi_ps(c, d);
    a = _mm_movelh_ps(t0, t2);
    b = _mm_movehl_ps(t2, t0);
    c = _mm_movelh_ps(t1, t3);
    d = _mm_movehl_ps(t3, t1);
}

// ---- layouts of a vector of n complex numbers ------------------------------------------------

enum class Layout { Split, Interleaved };

// Complex numbers k .. k+3 of a buffer of n complex numbers.
template <Layout layout>
Quad load(const float* buffer, int n, int k) {
    if constexpr (layout == Layout::Split) {
        return {_mm_loadu_ps(buffer + k), _mm_loadu_ps(buffer + n + k)};
    } else {
        const __m128 lo = _mm_loadu_ps(buffer + 2 * k);      // r0 i0 r1 i1
        const __m128 hi = _mm_loadu_ps(buffer + 2 * k + 4);  // r2 i2 r3 i3
        return {_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
    }
}

template <Layout layout>
void store(float* buffer, int n, int k, Quad v) {
    if constexpr (layout == Layout::Split) {
        _mm_storeu_ps(buffer + k, v.re);
        _mm_storeu_ps(buffer + n + k, v.im);
    } else {
        _mm_storeu_ps(buffer + 2 * k, _mm_unpacklo_ps(v.re, v.im));
        _mm_storeu_ps(buffer + 2 * k + 4, _mm_unpackhi_ps(v.re, v.im));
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

struct Butterfly {
    Quad y0, y1, y2, y3;
};

// Radix-4 butterfly; the twiddles are applied by the caller.
template <bool inverse>
Butterfly butterfly(Quad a, Quad b, Quad c, Quad d) {
    const Quad apc = a + c;
    const Quad amc = a - c;
    const Quad bpd = b + d;
    const Quad rbmd = rotate<inverse>(b - d);
    return {apc + bpd, amc + rbmd, apc - bpd, amc - rbmd};
}

// First pass (stride 1, length n): four consecutive p at a time, with their own twiddles; the
// outputs 4p + r of four p form a 4 x 4 block that is transposed on the way out.
template <Layout srcLayout, bool inverse>
void firstPass(const float* src, float* dst, int n, const float* tw) {
    const int quarter = n / 4;
    for (int p = 0; p < quarter; p += 4) {
        Butterfly y = butterfly<inverse>(load<srcLayout>(src, n, p), load<srcLayout>(src, n, p + quarter),
                                         load<srcLayout>(src, n, p + 2 * quarter), load<srcLayout>(src, n, p + 3 * quarter));
        y.y1 = twiddle<inverse>(y.y1, _mm_load_ps(tw + p), _mm_load_ps(tw + quarter + p));
        y.y2 = twiddle<inverse>(y.y2, _mm_load_ps(tw + 2 * quarter + p), _mm_load_ps(tw + 3 * quarter + p));
        y.y3 = twiddle<inverse>(y.y3, _mm_load_ps(tw + 4 * quarter + p), _mm_load_ps(tw + 5 * quarter + p));
        transpose(y.y0.re, y.y1.re, y.y2.re, y.y3.re);
        transpose(y.y0.im, y.y1.im, y.y2.im, y.y3.im);
        store<Layout::Split>(dst, n, 4 * p, y.y0);
        store<Layout::Split>(dst, n, 4 * p + 4, y.y1);
        store<Layout::Split>(dst, n, 4 * p + 8, y.y2);
        store<Layout::Split>(dst, n, 4 * p + 12, y.y3);
    }
}

// A middle pass: stride s >= 4, so the inner loop runs over four q at a time with one twiddle.
template <bool inverse>
void middlePass(const float* src, float* dst, int n, int length, int s, const float* tw) {
    const int quarter = length / 4;
    const int step = s * quarter;
    for (int p = 0; p < quarter; ++p) {
        const __m128 w1r = _mm_set1_ps(tw[p]), w1i = _mm_set1_ps(tw[quarter + p]);
        const __m128 w2r = _mm_set1_ps(tw[2 * quarter + p]), w2i = _mm_set1_ps(tw[3 * quarter + p]);
        const __m128 w3r = _mm_set1_ps(tw[4 * quarter + p]), w3i = _mm_set1_ps(tw[5 * quarter + p]);
        const float* in = src + s * p;
        float* out = dst + 4 * s * p;
        for (int q = 0; q < s; q += 4) {
            Butterfly y = butterfly<inverse>(load<Layout::Split>(in, n, q), load<Layout::Split>(in, n, q + step),
                                             load<Layout::Split>(in, n, q + 2 * step), load<Layout::Split>(in, n, q + 3 * step));
            store<Layout::Split>(out, n, q, y.y0);
            store<Layout::Split>(out, n, q + s, twiddle<inverse>(y.y1, w1r, w1i));
            store<Layout::Split>(out, n, q + 2 * s, twiddle<inverse>(y.y2, w2r, w2i));
            store<Layout::Split>(out, n, q + 3 * s, twiddle<inverse>(y.y3, w3r, w3i));
        }
    }
}

// Closing radix-4 pass (length 4, stride n/4): no twiddles.
template <Layout dstLayout, bool inverse>
void lastPass4(const float* src, float* dst, int n) {
    const int s = n / 4;
    for (int q = 0; q < s; q += 4) {
        const Butterfly y = butterfly<inverse>(load<Layout::Split>(src, n, q), load<Layout::Split>(src, n, q + s),
                                               load<Layout::Split>(src, n, q + 2 * s), load<Layout::Split>(src, n, q + 3 * s));
        store<dstLayout>(dst, n, q, y.y0);
        store<dstLayout>(dst, n, q + s, y.y1);
        store<dstLayout>(dst, n, q + 2 * s, y.y2);
        store<dstLayout>(dst, n, q + 3 * s, y.y3);
    }
}

// Closing radix-2 pass (length 2, stride n/2).
template <Layout dstLayout>
void lastPass2(const float* src, float* dst, int n) {
    const int s = n / 2;
    for (int q = 0; q < s; q += 4) {
        const Quad a = load<Layout::Split>(src, n, q);
        const Quad b = load<Layout::Split>(src, n, q + s);
        store<dstLayout>(dst, n, q, a + b);
        store<dstLayout>(dst, n, q + s, a - b);
    }
}

// The complex transform of n points: the first pass reads src and writes `first`, then the passes
// alternate between `second` and `first`. srcLayout is that of the first read, dstLayout that of
// the last write (into `first` for an odd pass count, else `second`).
template <Layout srcLayout, Layout dstLayout, bool inverse>
void runPasses(const Setup& s, const float* src, float* first, float* second) {
    const int n = s.half;
    const int last = s.passCount - 1;
    firstPass<srcLayout, inverse>(src, first, n, s.passTwiddles[0]);
    const float* in = first;
    float* out = second;
    for (int pass = 1; pass < last; ++pass) {
        middlePass<inverse>(in, out, n, s.passLength[pass], s.passStride[pass], s.passTwiddles[pass]);
        float* const next = const_cast<float*>(in);
        in = out;
        out = next;
    }
    if (s.passRadix[last] == 2)
        lastPass2<dstLayout>(in, out, n);
    else
        lastPass4<dstLayout, inverse>(in, out, n);
}

// ---- the real split ------------------------------------------------------------------------

// Z (complex spectrum of the packed signal) -> X (real spectrum, bins 0..n-1 with the Nyquist value
// packed into element 0). Each group handles bins k..k+3 and their mirrors n-k-3..n-k, reading all
// eight before writing them, so it works in place when src and dst are one buffer in one layout.
template <Layout srcLayout, Layout dstLayout>
void forwardSplit(const Setup& s, const float* src, float* dst) {
    const int n = s.half;
    const float* wr = s.splitTwiddles;
    const float* wi = s.splitTwiddles + s.splitTwiddleCount;
    const __m128 half = _mm_set1_ps(0.5f);
    const Complex z0 = loadFirst<srcLayout>(src, n);
    for (int k = 1; k + 3 <= n / 2; k += 4) {
        const int m = n - k - 3;
        const Quad a = load<srcLayout>(src, n, k);
        const Quad mirror = load<srcLayout>(src, n, m);
        const Quad b{reverse(mirror.re), negate(reverse(mirror.im))};  // conj(Z[n - k])
        const Quad even{_mm_mul_ps(half, _mm_add_ps(a.re, b.re)), _mm_mul_ps(half, _mm_add_ps(a.im, b.im))};
        const Quad odd{_mm_mul_ps(half, _mm_sub_ps(a.im, b.im)), _mm_mul_ps(half, _mm_sub_ps(b.re, a.re))};  // (a - b) / 2i
        const Quad t = multiply(odd, _mm_loadu_ps(wr + k), _mm_loadu_ps(wi + k));
        const Quad low = even + t;
        const Quad high = even - t;  // conjugated and reversed on the way to n - k
        store<dstLayout>(dst, n, k, low);
        store<dstLayout>(dst, n, m, Quad{reverse(high.re), negate(reverse(high.im))});
    }
    storeFirst<dstLayout>(dst, n, {z0.re + z0.im, z0.re - z0.im});
}

// The inverse of forwardSplit, times two (so that the whole backward transform is unnormalised).
template <Layout srcLayout, Layout dstLayout>
void backwardSplit(const Setup& s, const float* src, float* dst) {
    const int n = s.half;
    const float* wr = s.splitTwiddles;
    const float* wi = s.splitTwiddles + s.splitTwiddleCount;
    const Complex x0 = loadFirst<srcLayout>(src, n);
    for (int k = 1; k + 3 <= n / 2; k += 4) {
        const int m = n - k - 3;
        const Quad a = load<srcLayout>(src, n, k);
        const Quad mirror = load<srcLayout>(src, n, m);
        const Quad b{reverse(mirror.re), negate(reverse(mirror.im))};  // conj(X[n - k])
        const Quad even = a + b;
        const Quad odd = twiddle<true>(a - b, _mm_loadu_ps(wr + k), _mm_loadu_ps(wi + k));
        // Z[k] = even + i odd; Z[n - k] = conj(even - i odd).
        const Quad low{_mm_sub_ps(even.re, odd.im), _mm_add_ps(even.im, odd.re)};
        const Quad high{_mm_add_ps(even.re, odd.im), _mm_sub_ps(odd.re, even.im)};
        store<dstLayout>(dst, n, k, low);
        store<dstLayout>(dst, n, m, Quad{reverse(high.re), reverse(high.im)});
    }
    storeFirst<dstLayout>(dst, n, {x0.re + x0.im, x0.re - x0.im});
}

// ---- choreography of buffers -----------------------------------------------------------------

// Forward: the passes from the interleaved signal, then the split into `output`.
// The first pass cannot write where the input still is; where there is a choice the passes end in
// `work`, so the split can write the output directly. When they must end in `output` and the
// ordered layout is wanted, the last pass writes it interleaved and the split runs in place.
void forward(const Setup& s, const float* input, float* output, float* work, bool ordered) {
    const bool even = s.passCount % 2 == 0;
    float* const first = (input != output && even) ? output : work;
    float* const second = (first == work) ? output : work;
    const bool endsInWork = (first == work) != even;
    constexpr Layout I = Layout::Interleaved;
    constexpr Layout S = Layout::Split;
    if (endsInWork) {
        runPasses<I, S, false>(s, input, first, second);
        if (ordered)
            forwardSplit<S, I>(s, work, output);
        else
            forwardSplit<S, S>(s, work, output);
    } else if (ordered) {
        runPasses<I, I, false>(s, input, first, second);
        forwardSplit<I, I>(s, output, output);
    } else {
        runPasses<I, S, false>(s, input, first, second);
        forwardSplit<S, S>(s, output, output);
    }
}

// Backward: the split from the input spectrum, then the passes, the last of which writes the
// interleaved signal into `output` and so reads `work`. The split writes where the first pass reads.
void backward(const Setup& s, const float* input, float* output, float* work, bool ordered) {
    const bool even = s.passCount % 2 == 0;
    float* const start = even ? output : work;
    float* const first = (start == work) ? output : work;
    constexpr Layout I = Layout::Interleaved;
    constexpr Layout S = Layout::Split;
    if (ordered && start == input) {  // in place, ordered: keep the interleaved layout for the split
        backwardSplit<I, I>(s, input, start);
        runPasses<I, I, true>(s, start, first, start);
    } else {
        if (ordered)
            backwardSplit<I, S>(s, input, start);
        else
            backwardSplit<S, S>(s, input, start);
        runPasses<S, I, true>(s, start, first, start);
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
    for (int i = 0; i < passes; ++i)
        if (radix[i] == 4 && length[i] > 4) floats += rounded(std::size_t(6) * std::size_t(length[i] / 4));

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

void transform(const Setup* setup, const float* input, float* output, float* work, Direction direction) {
    if (!usable(setup, input, output)) return;
    float* w = chooseWork(setup, input, output, work);
    if (direction == Direction::Forward)
        forward(*setup, input, output, w, false);
    else
        backward(*setup, input, output, w, false);
}

void transformOrdered(const Setup* setup, const float* input, float* output, float* work, Direction direction) {
    if (!usable(setup, input, output)) return;
    float* w = chooseWork(setup, input, output, work);
    if (direction == Direction::Forward)
        forward(*setup, input, output, w, true);
    else
        backward(*setup, input, output, w, true);
}

void zconvolveAccumulate(const Setup* setup, const float* a, const float* b, float* ab, float scaling) {
    if (!setup || !a || !b || !ab) return;
    const int n = setup->half;
    // Element 0 holds two real numbers (DC and Nyquist), not a complex one.
    const float dc = ab[0] + scaling * a[0] * b[0];
    const float nyquist = ab[n] + scaling * a[n] * b[n];
    const __m128 g = _mm_set1_ps(scaling);
    for (int k = 0; k < n; k += 4) {
        const Quad x = load<Layout::Split>(a, n, k);
        const Quad y = load<Layout::Split>(b, n, k);
        const Quad acc = load<Layout::Split>(ab, n, k);
        const Quad p = multiply(x, y.re, y.im);
        store<Layout::Split>(ab, n, k, {_mm_add_ps(acc.re, _mm_mul_ps(g, p.re)), _mm_add_ps(acc.im, _mm_mul_ps(g, p.im))});
    }
    ab[0] = dc;
    ab[n] = nyquist;
}

namespace {

// ---- partitioned convolution sums ------------------------------------------------------------
// Written once for four and for eight lanes with the compiler's vector types; the eight-lane
// form is inlined into a function built for AVX. Every lane does the operations of
// zconvolveAccumulate in the same order, so both widths give its numbers.

using Four = float __attribute__((vector_size(16)));
using Eight = float __attribute__((vector_size(32)));

template <class V>
[[gnu::always_inline]] inline void loadLanes(V& v, const float* p) {
    std::memcpy(&v, p, sizeof v);
}

template <class V>
[[gnu::always_inline]] inline void storeLanes(float* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}

// Kernels `first` .. first + K - 1, their sums kept in registers over all partitions.
template <class V, int K>
[[gnu::always_inline]] inline void sumsOfKernels(int n, const float* const spectra[], int count, const float* const kernels[],
                                                 float* const sums[], float scaling) {
    constexpr int lanes = int(sizeof(V) / sizeof(float));
    const std::size_t size = std::size_t(2 * n);
    const V g = V{} + scaling;
    for (int k = 0; k < n; k += lanes) {
        V re[K], im[K];
        for (int j = 0; j < K; ++j) re[j] = im[j] = V{};
        for (int p = 0; p < count; ++p) {
            const float* x = spectra[p];
            V xr, xi;
            loadLanes(xr, x + k);
            loadLanes(xi, x + n + k);
            for (int j = 0; j < K; ++j) {
                const float* y = kernels[j] + std::size_t(p) * size;
                V yr, yi;
                loadLanes(yr, y + k);
                loadLanes(yi, y + n + k);
                const V pr = xr * yr - xi * yi;
                const V pi = xr * yi + xi * yr;
                re[j] = re[j] + g * pr;
                im[j] = im[j] + g * pi;
            }
        }
        for (int j = 0; j < K; ++j) {
            storeLanes(sums[j] + k, re[j]);
            storeLanes(sums[j] + n + k, im[j]);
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
template <class V>
[[gnu::always_inline]] inline void sumsOfAllKernels(int n, const float* const spectra[], int count, const float* const kernels[],
                                                    int kernelCount, float* const sums[], float scaling) {
    int j = 0;
    for (; j + 3 <= kernelCount; j += 3) sumsOfKernels<V, 3>(n, spectra, count, kernels + j, sums + j, scaling);
    if (kernelCount - j == 2)
        sumsOfKernels<V, 2>(n, spectra, count, kernels + j, sums + j, scaling);
    else if (kernelCount - j == 1)
        sumsOfKernels<V, 1>(n, spectra, count, kernels + j, sums + j, scaling);
}

void sumsFour(int n, const float* const spectra[], int count, const float* const kernels[], int kernelCount,
              float* const sums[], float scaling) {
    sumsOfAllKernels<Four>(n, spectra, count, kernels, kernelCount, sums, scaling);
}

__attribute__((target("avx"))) void sumsEight(int n, const float* const spectra[], int count, const float* const kernels[],
                                              int kernelCount, float* const sums[], float scaling) {
    sumsOfAllKernels<Eight>(n, spectra, count, kernels, kernelCount, sums, scaling);
}

}  // namespace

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
