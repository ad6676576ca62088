#include "sdk/fft/fft.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

// A real transform of size N runs as a complex transform of n = N/2 points on z[m] = x[2m] + i x[2m+1],
// followed (forward) or preceded (backward) by the split that separates the even and odd halves.
// The complex part is a Stockham autosort transform (radix 4, one radix-2 pass when log2 n is odd):
// every pass reads one buffer and writes the other, and the result comes out in natural order.
//
// Internal order: the n real parts first, then the n imaginary parts; the real DC value sits in
// the first real slot and the real Nyquist value in the first imaginary slot. The ordered layout is
// the same numbers interleaved.

namespace qzfft {

namespace {

constexpr int minSize = 32;
constexpr int maxSize = 32768;
constexpr int maxPasses = 8;
constexpr std::size_t alignment = 64;

// A complex vector: element k at re[k * step], im[k * step].
struct View {
    float* re;
    float* im;
    int step;
};

View splitView(float* buffer, int n) { return {buffer, buffer + n, 1}; }
View interleavedView(float* buffer) { return {buffer, buffer + 1, 2}; }

struct Complex {
    float re;
    float im;
};

Complex load(const View& v, int k) { return {v.re[k * v.step], v.im[k * v.step]}; }
void store(const View& v, int k, Complex c) {
    v.re[k * v.step] = c.re;
    v.im[k * v.step] = c.im;
}

Complex operator+(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
Complex operator-(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
Complex operator*(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
Complex conj(Complex a) { return {a.re, -a.im}; }
Complex scale(Complex a, float s) { return {a.re * s, a.im * s}; }
// Multiplication by -i (forward) or +i (backward).
Complex rotate(Complex a, bool inverse) { return inverse ? Complex{-a.im, a.re} : Complex{a.im, -a.re}; }

// exp(-2 pi i k / length), reduced to the first octant so the quadrant points come out exact.
Complex unitRoot(long k, long length) {
    k %= length;
    if (k < 0) k += length;
    const long eighth = length / 8;
    double c;
    double s;  // cos and sin of 2 pi k / length
    auto direct = [&](long j) { return 2.0 * 3.14159265358979323846 * double(j) / double(length); };
    const long quarter = length / 4;
    const long quadrant = k / quarter;
    const long r = k % quarter;
    if (r <= eighth) {
        c = std::cos(direct(r));
        s = std::sin(direct(r));
    } else {
        c = std::sin(direct(quarter - r));
        s = std::cos(direct(quarter - r));
    }
    for (long q = 0; q < quadrant; ++q) {  // rotate by a quarter turn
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
    const float* splitTwiddles = nullptr;       // exp(-2 pi i k / N), k = 0 .. n/2: re array then im array
    int splitTwiddleCount = 0;
    float* scratch = nullptr;  // N floats
};

namespace {

bool overlaps(const float* a, const float* b, int count) {
    const auto pa = reinterpret_cast<std::uintptr_t>(a);
    const auto pb = reinterpret_cast<std::uintptr_t>(b);
    const auto bytes = std::uintptr_t(count) * sizeof(float);
    return pa < pb + bytes && pb < pa + bytes;
}

// One radix-4 pass: sub-transforms of `length` points at stride `stride` split into four of length/4.
void radix4Pass(const View& src, const View& dst, int length, int stride, const float* twiddles, bool inverse) {
    const int quarter = length / 4;
    for (int p = 0; p < quarter; ++p) {
        Complex w1{1.0f, 0.0f}, w2{1.0f, 0.0f}, w3{1.0f, 0.0f};
        if (twiddles) {
            w1 = {twiddles[p], twiddles[quarter + p]};
            w2 = {twiddles[2 * quarter + p], twiddles[3 * quarter + p]};
            w3 = {twiddles[4 * quarter + p], twiddles[5 * quarter + p]};
            if (inverse) {
                w1 = conj(w1);
                w2 = conj(w2);
                w3 = conj(w3);
            }
        }
        for (int q = 0; q < stride; ++q) {
            const int in = q + stride * p;
            const Complex a = load(src, in);
            const Complex b = load(src, in + stride * quarter);
            const Complex c = load(src, in + 2 * stride * quarter);
            const Complex d = load(src, in + 3 * stride * quarter);
            const Complex apc = a + c, amc = a - c, bpd = b + d, rbmd = rotate(b - d, inverse);
            const int out = q + stride * 4 * p;
            store(dst, out, apc + bpd);
            store(dst, out + stride, w1 * (amc + rbmd));
            store(dst, out + 2 * stride, w2 * (apc - bpd));
            store(dst, out + 3 * stride, w3 * (amc - rbmd));
        }
    }
}

// The closing radix-2 pass: length 2, no twiddles.
void radix2Pass(const View& src, const View& dst, int stride) {
    for (int q = 0; q < stride; ++q) {
        const Complex a = load(src, q);
        const Complex b = load(src, q + stride);
        store(dst, q, a + b);
        store(dst, q + stride, a - b);
    }
}

void runPass(const Setup& s, int pass, const View& src, const View& dst, bool inverse) {
    if (s.passRadix[pass] == 2)
        radix2Pass(src, dst, s.passStride[pass]);
    else
        radix4Pass(src, dst, s.passLength[pass], s.passStride[pass], s.passTwiddles[pass], inverse);
}

Complex splitTwiddle(const Setup& s, int k) {
    return {s.splitTwiddles[k], s.splitTwiddles[s.splitTwiddleCount + k]};
}

// Z (complex spectrum of the packed signal) -> X (real spectrum, bins 0..n with DC/Nyquist packed
// into element 0). Works in place when src and dst are the same buffer in the same layout.
void forwardSplit(const Setup& s, const View& src, const View& dst) {
    const int n = s.half;
    const Complex z0 = load(src, 0);
    store(dst, 0, {z0.re + z0.im, z0.re - z0.im});
    for (int k = 1; k <= n / 2; ++k) {
        const Complex a = load(src, k);
        const Complex b = conj(load(src, n - k));
        const Complex even = scale(a + b, 0.5f);
        const Complex d = a - b;
        const Complex odd{0.5f * d.im, -0.5f * d.re};  // (a - b) / 2i
        const Complex t = splitTwiddle(s, k) * odd;
        store(dst, k, even + t);
        store(dst, n - k, conj(even - t));
    }
}

// The inverse of forwardSplit, times two (so that the whole backward transform is unnormalised).
void backwardSplit(const Setup& s, const View& src, const View& dst) {
    const int n = s.half;
    const Complex x0 = load(src, 0);
    store(dst, 0, {x0.re + x0.im, x0.re - x0.im});
    for (int k = 1; k <= n / 2; ++k) {
        const Complex a = load(src, k);
        const Complex b = conj(load(src, n - k));
        const Complex even = a + b;
        const Complex odd = conj(splitTwiddle(s, k)) * (a - b);
        store(dst, k, {even.re - odd.im, even.im + odd.re});
        store(dst, n - k, {even.re + odd.im, odd.re - even.im});
    }
}

enum class Layout { Split, Interleaved };

View viewOf(float* buffer, Layout layout, int n) {
    return layout == Layout::Split ? splitView(buffer, n) : interleavedView(buffer);
}

// Forward: passes from the interleaved signal, then the split. `orderedOut` selects the layout of output.
void forward(const Setup& s, const float* input, float* output, float* work, bool orderedOut) {
    const int n = s.half;
    const int passes = s.passCount;
    float* const in = const_cast<float*>(input);  // read only
    // The first pass cannot write where the input still is. Where there is a choice, finish in
    // `work` so that the split can write the output directly.
    float* first = work;
    if (input != output && passes % 2 == 0) first = output;
    float* src = in;
    Layout srcLayout = Layout::Interleaved;
    float* dst = first;
    for (int pass = 0; pass < passes; ++pass) {
        // The last pass writes interleaved when the ordered result has to be formed in place.
        const bool last = pass == passes - 1;
        const Layout dstLayout = (last && orderedOut && dst == output) ? Layout::Interleaved : Layout::Split;
        runPass(s, pass, viewOf(src, srcLayout, n), viewOf(dst, dstLayout, n), false);
        src = dst;
        srcLayout = dstLayout;
        dst = (dst == work) ? output : work;
    }
    forwardSplit(s, viewOf(src, srcLayout, n), viewOf(output, orderedOut ? Layout::Interleaved : Layout::Split, n));
}

// Backward: the split from the input spectrum, then passes ending in the interleaved signal.
void backward(const Setup& s, const float* input, float* output, float* work, bool orderedIn) {
    const int n = s.half;
    const int passes = s.passCount;
    const Layout inLayout = orderedIn ? Layout::Interleaved : Layout::Split;
    // The last pass writes `output`, so it reads `work`; the split writes where the first pass reads.
    float* const start = (passes % 2 == 1) ? work : output;
    const Layout startLayout = (start == input) ? inLayout : Layout::Split;
    backwardSplit(s, viewOf(const_cast<float*>(input), inLayout, n), viewOf(start, startLayout, n));
    float* src = start;
    Layout srcLayout = startLayout;
    float* dst = (start == work) ? output : work;
    for (int pass = 0; pass < passes; ++pass) {
        const bool last = pass == passes - 1;
        const Layout dstLayout = last ? Layout::Interleaved : Layout::Split;
        runPass(s, pass, viewOf(src, srcLayout, n), viewOf(dst, dstLayout, n), true);
        src = dst;
        srcLayout = dstLayout;
        dst = (dst == work) ? output : work;
    }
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
    for (int k = 1; k < n; ++k) {
        const float re = a[k] * b[k] - a[n + k] * b[n + k];
        const float im = a[k] * b[n + k] + a[n + k] * b[k];
        ab[k] += scaling * re;
        ab[n + k] += scaling * im;
    }
    ab[0] = dc;
    ab[n] = nyquist;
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
