/*
 * Checks the real-input FFT library against slow references, mostly a direct DFT summed in double
 * precision, and against itself where two routes must agree bit for bit. Small owners hold a setup
 * and aligned buffers for the length of a scope, and runTransform wraps one separate-buffer
 * transform so that tests can compare plain vectors. Accuracy tests divide the worst error by the
 * size of a typical output value and hold it under a limit that grows with log2 N. The global
 * operator new is replaced for the whole program, but it counts only while the last test has it
 * armed.
 */
#include "sdk/fft/fft.h"

#include "engine/processor_features.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <vector>

// Counts every operator new while armed, to prove the transforms never allocate.
// (The replacement pairs malloc with free on purpose.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// The flag gates the counter, so allocations by the test framework, vectors and setups outside the
// armed stretch leave the count alone. A test must zero the counter, arm the flag, run the calls
// and disarm before it reports.
std::atomic<bool> countAllocations{false};
std::atomic<int> allocationCount{0};
}  // namespace

// A request for zero bytes becomes one byte because malloc(0) may return null, which would be
// taken here for a failed allocation and throw. The flag is read before the allocation, so a
// request that then fails still counts.
void* operator new(std::size_t bytes) {
    if (countAllocations.load()) allocationCount.fetch_add(1);
    if (void* p = std::malloc(bytes ? bytes : 1)) return p;
    throw std::bad_alloc();
}
// Forwards to the single-object form, so an array allocation is counted once and gets the same
// zero-byte handling.
void* operator new[](std::size_t bytes) { return operator new(bytes); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
// The sized forms ignore the size, as free needs only the pointer. They are replaced too so that
// whichever form the compiler picks, memory from malloc goes back to free.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using qzfft::Direction;
using Spectrum = std::vector<std::complex<double>>;

constexpr double pi = 3.14159265358979323846;

std::vector<int> allSizes() {
    std::vector<int> sizes;
    // Doubling from 32 to 32768 gives eleven sizes. The ends are the smallest and largest lengths
    // the setup accepts: the setup tests expect 16 and 65536 to be refused.
    for (int n = 32; n <= 32768; n *= 2) sizes.push_back(n);
    return sizes;
}

// Sizes up to this get a full direct DFT; above it a spread of bins or samples is checked.
constexpr int fullCheckLimit = 4096;

// Owns one setup for a scope. Copying is deleted because two handles on the same pointer would
// destroy it twice. An unsupported size leaves the pointer null, and the destructor may still run
// then, since destroySetup accepts null.
struct SetupHandle {
    explicit SetupHandle(int size) : setup(qzfft::createRealSetup(size)) {}
    ~SetupHandle() { qzfft::destroySetup(setup); }
    SetupHandle(const SetupHandle&) = delete;
    SetupHandle& operator=(const SetupHandle&) = delete;
    qzfft::Setup* setup;
};

// Owns an aligned block of floats that starts out as zeros, so a test that accumulates into a new
// buffer starts from nothing. It is not copyable, because both copies would free the same block;
// use values() to take a snapshot that outlives it.
struct Buffer {
    explicit Buffer(int count) : size(count), data(static_cast<float*>(qzfft::alignedMalloc(sizeof(float) * std::size_t(count)))) {
        std::fill(data, data + size, 0.0f);
    }
    ~Buffer() { qzfft::alignedFree(data); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    // Copies as many floats as the vector holds without comparing lengths, so the vector must not
    // be longer than the buffer. A shorter one leaves the tail as it was.
    void assign(const std::vector<float>& v) { std::copy(v.begin(), v.end(), data); }
    std::vector<float> values() const { return std::vector<float>(data, data + size); }
    float& operator[](int i) { return data[i]; }
    int size;
    float* data;
};

// Uniform values from -1 up to 1. The same seed and length give the same signal again, so a
// failure repeats; callers mix the size into the seed to vary the data between lengths.
std::vector<float> randomSignal(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(std::size_t(n), 0.0f);
    for (float& v : x) v = dist(rng);
    return x;
}

// Bins (or samples) to check: all of them for small sizes, otherwise the edges and a spread.
std::vector<int> checkedIndices(int count, int size) {
    // The transform length decides whether to thin out, not the count: a forward test at 8192 has
    // 4097 bins but is still sampled. The sampled list has 12 edge indices, 40 random ones and 7
    // at the eighths, 59 in all, and may hold duplicates, which only repeat a check.
    std::vector<int> idx;
    if (size <= fullCheckLimit) {
        for (int k = 0; k < count; ++k) idx.push_back(k);
        return idx;
    }
    for (int k = 0; k < 6; ++k) {
        idx.push_back(k);
        idx.push_back(count - 1 - k);
    }
    // Seeded by the count, so a given size checks the same indices on each run. The braces matter:
    // with parentheses this line would declare a function named rng instead of a generator.
    std::mt19937 rng{unsigned(count)};
    std::uniform_int_distribution<int> dist(0, count - 1);
    for (int k = 0; k < 40; ++k) idx.push_back(dist(rng));
    // Multiplying before dividing keeps the points spread when count is not a multiple of 8. For
    // 4097 bins they are 512, 1024, 1536 and so on up to 3584.
    for (int k = 1; k < 8; ++k) idx.push_back(count * k / 8);
    return idx;
}

// The direct DFT in double, with a table of exp(-2 pi i m / N).
struct DirectDft {
    explicit DirectDft(int size) : n(size), roots(std::size_t(size)) {
        // Each root is computed from its own angle, not by multiplying the previous one, so
        // rounding does not build up along the table.
        for (int m = 0; m < n; ++m) roots[std::size_t(m)] = std::polar(1.0, -2.0 * pi * m / n);
    }
    // X[k] = sum x[j] exp(-2 pi i j k / N)
    std::complex<double> bin(const std::vector<float>& x, int k) const {
        std::complex<double> sum = 0.0;
        // Holds j * k modulo n as a running index into the table. Since k is at most n / 2, one
        // subtraction is enough to bring it back in range. With n = 32 and k = 5 it reaches 30 at
        // j = 6, then 35 - 32 = 3 at j = 7.
        int index = 0;
        for (int j = 0; j < n; ++j) {
            sum += double(x[std::size_t(j)]) * roots[std::size_t(index)];
            index += k;
            if (index >= n) index -= n;
        }
        return sum;
    }
    // y[j] = sum over the full Hermitian spectrum of X[k] exp(+2 pi i j k / N), from bins 0..N/2.
    double inverseSample(const Spectrum& bins, int j) const {
        // DC and Nyquist have no mirrored partner, so each enters once and only by its real part.
        // The Nyquist root exp(pi i j) is +1 for even j and -1 for odd j.
        double sum = bins[0].real() + ((j % 2) ? -1.0 : 1.0) * bins[std::size_t(n / 2)].real();
        // Starts at j, not 0, because the loop begins with bin 1. It then steps by j and wraps
        // like the index in bin(); j must be below n.
        int index = j;
        for (int k = 1; k < n / 2; ++k) {
            // Bins k and n - k are conjugates, so their sum is twice the real part of one of them.
            // The conjugate turns the table's negative exponent into the positive one of the
            // inverse. Nothing is divided by n, which matches the library's unscaled backward
            // transform.
            sum += 2.0 * (bins[std::size_t(k)] * std::conj(roots[std::size_t(index)])).real();
            index += j;
            if (index >= n) index -= n;
        }
        return sum;
    }
    int n;
    std::vector<std::complex<double>> roots;
};

// Sums in double so that long signals lose little precision. The vector must not be empty, as its
// length is the divisor.
double rms(const std::vector<float>& x) {
    double s = 0.0;
    for (float v : x) s += double(v) * double(v);
    return std::sqrt(s / double(x.size()));
}

// Bin k of an ordered spectrum.
std::complex<double> orderedBin(const std::vector<float>& spectrum, int k) {
    // The length comes from the vector, so it must be a whole ordered spectrum, and k must lie in
    // 0..n/2. The two real-only bins share the first pair of slots; without the second branch, bin
    // n/2 would read at index n, past the end. Bin 3 is at slots 6 and 7.
    const int n = int(spectrum.size());
    if (k == 0) return spectrum[0];
    if (k == n / 2) return spectrum[1];
    return {spectrum[std::size_t(2 * k)], spectrum[std::size_t(2 * k + 1)]};
}

// Float rounding of an FFT grows with log2 N; this is far above it and far below any indexing or
// twiddle fault.
double tolerance(int n) { return 3e-7 * std::log2(double(n)); }

// Builds a new setup and three separate aligned buffers per call, so no state carries over from
// one transform to the next. That makes its output a plain reference for tests that vary buffers
// or alignment. The input must not be longer than size.
std::vector<float> runTransform(int size, const std::vector<float>& input, Direction direction, bool ordered) {
    SetupHandle s(size);
    Buffer in(size), out(size), work(size);
    in.assign(input);
    if (ordered)
        qzfft::transformOrdered(s.setup, in.data, out.data, work.data, direction);
    else
        qzfft::transform(s.setup, in.data, out.data, work.data, direction);
    return out.values();
}

// ---- agreement with the direct DFT ----------------------------------------------------------

TEST(FftDirect, ForwardOrderedMatchesDirectDft) {
    for (int size : allSizes()) {
        const DirectDft dft(size);
        for (unsigned seed : {1u, 2u}) {
            const std::vector<float> x = randomSignal(size, seed * 1000u + unsigned(size));
            const std::vector<float> spectrum = runTransform(size, x, Direction::Forward, true);
            // A bin of a random signal has a typical magnitude of sqrt(N) times the rms, so the
            // error is measured against that. For N = 1024 and an rms near 0.58 the scale is about
            // 18.5, and the limit of 3e-6 allows an absolute error of about 5.5e-5.
            const double scale = std::sqrt(double(size)) * rms(x);
            double worst = 0.0;
            // There are size / 2 + 1 distinct bins, DC and Nyquist included; the others are
            // conjugates of these.
            for (int k : checkedIndices(size / 2 + 1, size))
                worst = std::max(worst, std::abs(orderedBin(spectrum, k) - dft.bin(x, k)) / scale);
            EXPECT_LT(worst, tolerance(size)) << "size " << size << " seed " << seed;
        }
    }
}

TEST(FftDirect, BackwardOrderedMatchesDirectInverse) {
    for (int size : allSizes()) {
        const DirectDft dft(size);
        // Random floats can serve directly as an ordered spectrum: the layout stores just the
        // independent numbers, with DC and Nyquist as single reals, so any values describe some
        // real signal.
        const std::vector<float> spectrum = randomSignal(size, 77u + unsigned(size));
        Spectrum bins(std::size_t(size / 2 + 1));
        // Unpacks the same floats into complex bins for the direct inverse, so both sides start
        // from identical data.
        for (int k = 0; k <= size / 2; ++k) bins[std::size_t(k)] = orderedBin(spectrum, k);
        const std::vector<float> y = runTransform(size, spectrum, Direction::Backward, true);
        const double scale = std::sqrt(double(size)) * rms(spectrum);
        double worst = 0.0;
        for (int j : checkedIndices(size, size))
            worst = std::max(worst, std::abs(double(y[std::size_t(j)]) - dft.inverseSample(bins, j)) / scale);
        EXPECT_LT(worst, tolerance(size)) << "size " << size;
    }
}

// ---- the ordered layout ---------------------------------------------------------------------

TEST(FftLayout, DcAndNyquistSitInTheFirstTwoSlots) {
    const int size = 256;
    std::vector<float> x(size);
    // The samples alternate between 0.75 and -0.25. Over 256 samples the plain sum is 96 - 32 =
    // 64, and the sum with alternating signs is 96 + 32 = 128, which are the two values expected
    // in slots 0 and 1.
    for (int j = 0; j < size; ++j) x[std::size_t(j)] = 0.25f + ((j % 2) ? -0.5f : 0.5f);  // DC 0.25, Nyquist 0.5
    const std::vector<float> s = runTransform(size, x, Direction::Forward, true);
    EXPECT_NEAR(s[0], 0.25 * size, 1e-3);
    EXPECT_NEAR(s[1], 0.5 * size, 1e-3);
    for (int i = 2; i < size; ++i) EXPECT_NEAR(s[std::size_t(i)], 0.0, 1e-3) << i;
}

TEST(FftLayout, BinKHoldsRealAndImaginaryAtTwoKAndTwoKPlusOne) {
    const int size = 512;
    // Bins 1 and 255 are the first and last ordinary bins at this size. They sit next to the
    // shared DC and Nyquist pair at the front and in the final slots 510 and 511, where an
    // off-by-one in the layout would show.
    for (int k : {1, 2, 37, 128, 255}) {
        std::vector<float> x(size);
        for (int j = 0; j < size; ++j) {
            const double a = 2.0 * pi * k * j / size;
            x[std::size_t(j)] = float(0.75 * std::cos(a) + 0.5 * std::sin(a));
        }
        const std::vector<float> s = runTransform(size, x, Direction::Forward, true);
        for (int i = 0; i < size; ++i) {
            double want = 0.0;
            // A whole-cycle cosine of amplitude 0.75 splits evenly between bins k and N - k, so
            // bin k gets 0.75 * 512 / 2 = 192. The sine gives -128 because the forward exponent is
            // negative.
            if (i == 2 * k) want = 0.75 * size / 2;       // cosine: real part
            if (i == 2 * k + 1) want = -0.5 * size / 2;   // sine: negative imaginary part
            EXPECT_NEAR(s[std::size_t(i)], want, 2e-3) << "bin " << k << " index " << i;
        }
    }
}

// ---- round trips ----------------------------------------------------------------------------

TEST(FftRoundTrip, ForwardThenBackwardMultipliesBySize) {
    // The unordered layout is never inspected here. The test only needs the backward transform to
    // read what the forward one wrote, so both must use the same ordered setting.
    for (bool ordered : {true, false}) {
        for (int size : allSizes()) {
            const std::vector<float> x = randomSignal(size, 5u + unsigned(size));
            const std::vector<float> spectrum = runTransform(size, x, Direction::Forward, ordered);
            const std::vector<float> y = runTransform(size, spectrum, Direction::Backward, ordered);
            double worst = 0.0;
            // Neither direction scales, so a round trip returns N times the input and the division
            // by size undoes that before comparing.
            for (int j = 0; j < size; ++j) worst = std::max(worst, std::abs(double(y[std::size_t(j)]) / size - x[std::size_t(j)]));
            EXPECT_LT(worst, tolerance(size)) << "size " << size << (ordered ? " ordered" : " internal");
        }
    }
}

// ---- buffers: in place, work areas ----------------------------------------------------------

TEST(FftBuffers, InPlaceAndEveryWorkAreaGiveTheSameResult) {
    for (int size : allSizes()) {
        SetupHandle s(size);
        ASSERT_NE(s.setup, nullptr);
        const std::vector<float> x = randomSignal(size, 9u + unsigned(size));
        for (bool ordered : {true, false}) {
            for (Direction direction : {Direction::Forward, Direction::Backward}) {
                // Takes setup, layout and direction from the loops by reference, leaving only the
                // three pointers to vary. Each call below therefore differs from the reference run
                // in its buffers alone.
                auto run = [&](const float* in, float* out, float* work) {
                    if (ordered)
                        qzfft::transformOrdered(s.setup, in, out, work, direction);
                    else
                        qzfft::transform(s.setup, in, out, work, direction);
                };
                Buffer in(size), out(size), work(size);
                in.assign(x);
                run(in.data, out.data, work.data);
                const std::vector<float> reference = out.values();
                // This also protects the next run, which reads the same buffer without loading it
                // again. The comparisons are exact rather than within a tolerance: the choice of
                // buffers must not change the arithmetic.
                EXPECT_EQ(in.values(), x) << "input changed";

                Buffer other(size);
                run(in.data, other.data, nullptr);  // the setup's own work area
                EXPECT_EQ(other.values(), reference) << size << " own work area";

                Buffer inplace(size);
                // Reloaded before each in-place run, because the previous one left its result
                // where the input was.
                inplace.assign(x);
                run(inplace.data, inplace.data, work.data);
                EXPECT_EQ(inplace.values(), reference) << size << " in place";

                inplace.assign(x);
                run(inplace.data, inplace.data, nullptr);
                EXPECT_EQ(inplace.values(), reference) << size << " in place, own work area";

                inplace.assign(x);
                run(inplace.data, inplace.data, inplace.data);  // a work area that is the data itself
                EXPECT_EQ(inplace.values(), reference) << size << " work area aliasing the data";

                Buffer shared(size);
                shared.assign(x);
                run(shared.data, out.data, shared.data);  // work area aliasing the input
                EXPECT_EQ(out.values(), reference) << size << " work area aliasing the input";
                // Passing the input as the work area does not give permission to overwrite it:
                // with a separate output, the input has to come back unchanged even then.
                EXPECT_EQ(shared.values(), x) << "input changed";
            }
        }
    }
}

// Eight lanes in AVX give the bits of four, for every size (the short ones mix both widths), both
// directions, both layouts, in place or not and with or without a work area; tiny values whose
// products are subnormal included.
TEST(FftBuffers, EightLanesGiveTheBitsOfFour) {
    if (!VarnossQZ::processorHasAvx()) GTEST_SKIP() << "no AVX on this processor";
    for (int size : allSizes()) {
        SetupHandle s(size);
        // Multiplying by 1e-38 puts the inputs themselves below the smallest normal float, about
        // 1.18e-38. Rounding or flushing that differed between the two widths would show up there.
        for (float scale : {1.0f, 1e-38f}) {
            std::vector<float> x = randomSignal(size, 41u + unsigned(size));
            for (float& v : x) v *= scale;
            for (bool ordered : {true, false}) {
                for (Direction direction : {Direction::Forward, Direction::Backward}) {
                    for (bool inPlace : {false, true}) {
                        for (bool ownWork : {false, true}) {
                            std::vector<float> results[2];
                            for (bool wide : {false, true}) {
                                // Created inside the width loop so that both widths start from the
                                // original input. An in-place run overwrites it, and the second
                                // width would otherwise transform the first one's result.
                                Buffer in(size), out(size), work(size);
                                in.assign(x);
                                float* o = inPlace ? in.data : out.data;
                                float* w = ownWork ? nullptr : work.data;
                                if (ordered)
                                    qzfft::transformOrdered(s.setup, in.data, o, w, direction, wide);
                                else
                                    qzfft::transform(s.setup, in.data, o, w, direction, wide);
                                // The bool indexes the pair: false is slot 0 for four lanes, true
                                // is slot 1 for eight.
                                results[wide] = std::vector<float>(o, o + size);
                            }
                            // Compares bytes, which is stricter than comparing floats: it tells -0
                            // from +0 and treats equal NaN patterns as equal.
                            ASSERT_EQ(std::memcmp(results[0].data(), results[1].data(), sizeof(float) * std::size_t(size)), 0)
                                << "size " << size << (ordered ? " ordered" : " internal")
                                << (direction == Direction::Forward ? " forward" : " backward") << (inPlace ? " in place" : "")
                                << (ownWork ? " own work area" : "") << " scale " << scale;
                        }
                    }
                }
            }
        }
    }
}

// The second halves of two backward transforms, side by side, are the bits of the two transforms,
// for every size (odd and even pass counts, the short ones in four lanes), both widths, with and
// without a work area.
TEST(FftBuffers, BackwardSecondHalvesAreThoseOfTheTransforms) {
    for (int size : allSizes()) {
        SetupHandle s(size);
        for (float scale : {1.0f, 1e-38f}) {
            std::vector<float> spectra[2];
            for (int c = 0; c < 2; ++c) {
                // The two spectra get different seeds, so swapping left and right would change the
                // result.
                spectra[c] = randomSignal(size, 7u + unsigned(size) + unsigned(c));
                for (float& v : spectra[c]) v *= scale;
            }
            std::vector<float> expected(std::size_t(size), 0.0f);
            for (int c = 0; c < 2; ++c) {
                Buffer in(size), out(size);
                in.assign(spectra[c]);
                qzfft::transform(s.setup, in.data, out.data, nullptr, Direction::Backward);
                // Interleaves the second halves sample by sample, left at even and right at odd
                // positions. For size 32, sample 16 of the two transforms goes to slots 0 and 1
                // and sample 31 to slots 30 and 31, so the two halves fill exactly size floats.
                for (int i = 0; i < size / 2; ++i) expected[std::size_t(2 * i + c)] = out[size / 2 + i];
            }
            for (bool wide : {false, true}) {
                // Skips only the wide case, so the four-lane checks still run on a processor
                // without AVX.
                if (wide && !VarnossQZ::processorHasAvx()) continue;
                for (bool ownWork : {false, true}) {
                    Buffer left(size), right(size), halves(size), work(size);
                    left.assign(spectra[0]);
                    right.assign(spectra[1]);
                    qzfft::backwardSecondHalves(s.setup, left.data, right.data, halves.data, ownWork ? nullptr : work.data,
                                                wide);
                    ASSERT_EQ(std::memcmp(halves.data, expected.data(), sizeof(float) * std::size_t(size)), 0)
                        << "size " << size << (wide ? " wide" : "") << (ownWork ? " own work area" : "") << " scale "
                        << scale;
                }
            }
        }
    }
}

// Plain vectors, offset by a float or more and ending exactly at the data: any alignment works, and
// nothing is read or written past the N floats (the sanitizer build checks that).
TEST(FftBuffers, UnalignedExactLengthBuffersGiveTheSameResult) {
    for (int size : {32, 64, 1024}) {
        SetupHandle s(size);
        const std::vector<float> x = randomSignal(size, 31u);
        for (bool ordered : {true, false}) {
            for (Direction direction : {Direction::Forward, Direction::Backward}) {
                const std::vector<float> reference = runTransform(size, x, direction, ordered);
                // The extra lengths match the offsets used below: input starts at 1, output at 3
                // and work at 2, so each leaves exactly size floats up to the end of its vector.
                // The three offsets differ, so the pointers are misaligned in different ways.
                std::vector<float> in(std::size_t(size + 1)), out(std::size_t(size + 3)), work(std::size_t(size + 2));
                std::copy(x.begin(), x.end(), in.begin() + 1);
                auto run = [&](const float* i, float* o, float* w) {
                    if (ordered)
                        qzfft::transformOrdered(s.setup, i, o, w, direction);
                    else
                        qzfft::transform(s.setup, i, o, w, direction);
                };
                run(in.data() + 1, out.data() + 3, work.data() + 2);
                EXPECT_EQ(std::vector<float>(out.begin() + 3, out.end()), reference) << size;
                // Has to come after the separate-buffer run, because it replaces the input with
                // the result.
                run(in.data() + 1, in.data() + 1, work.data() + 2);
                EXPECT_EQ(std::vector<float>(in.begin() + 1, in.end()), reference) << size << " in place";
            }
        }
        // These vectors hold zeros and the result is not compared; the call is made for its reads
        // and writes through misaligned pointers that end exactly at the data.
        std::vector<float> a(std::size_t(size + 1)), b(std::size_t(size + 3)), acc(std::size_t(size + 2));
        qzfft::zconvolveAccumulate(s.setup, a.data() + 1, b.data() + 3, acc.data() + 2, 1.0f);
    }
}

// ---- frequency-domain multiply-accumulate ---------------------------------------------------

TEST(FftConvolve, MultiplyAccumulateIsCircularConvolution) {
    for (int size : allSizes()) {
        SetupHandle s(size);
        const std::vector<float> a = randomSignal(size, 11u + unsigned(size));
        const std::vector<float> b = randomSignal(size, 12u + unsigned(size));
        const std::vector<float> d = randomSignal(size, 13u + unsigned(size));
        Buffer fa(size), fb(size), acc(size), work(size);
        fa.assign(a);
        fb.assign(b);
        acc.assign(d);
        qzfft::transform(s.setup, fa.data, fa.data, work.data, Direction::Forward);
        qzfft::transform(s.setup, fb.data, fb.data, work.data, Direction::Forward);
        // The accumulator starts with the spectrum of d instead of zeros, so overwriting it
        // instead of adding would lose the N d term and fail the comparison.
        qzfft::transform(s.setup, acc.data, acc.data, work.data, Direction::Forward);
        // acc = D + (1/N) A B, so the backward transform gives N d + (a circularly convolved with b).
        qzfft::zconvolveAccumulate(s.setup, fa.data, fb.data, acc.data, 1.0f / float(size));
        qzfft::transform(s.setup, acc.data, acc.data, work.data, Direction::Backward);
        const double scale = size * rms(d);
        double worst = 0.0;
        for (int j : checkedIndices(size, size)) {
            double conv = 0.0;
            // The first loop covers products whose index j - m is not negative, the second those
            // that wrap round by adding size. For size 32 and j = 2, m = 0, 1, 2 pair with b[2],
            // b[1], b[0], and m = 3 pairs with b[31].
            for (int m = 0; m <= j; ++m) conv += double(a[std::size_t(m)]) * b[std::size_t(j - m)];
            for (int m = j + 1; m < size; ++m) conv += double(a[std::size_t(m)]) * b[std::size_t(j - m + size)];
            const double want = double(size) * d[std::size_t(j)] + conv;
            worst = std::max(worst, std::abs(acc[j] - want) / scale);
        }
        EXPECT_LT(worst, tolerance(size)) << "size " << size;
    }
}

TEST(FftConvolve, DcAndNyquistAreRealProductsAndScalingApplies) {
    const int size = 64;
    SetupHandle s(size);
    // Constant and alternating signals: only DC and Nyquist are non-zero.
    std::vector<float> a(size), b(size);
    for (int j = 0; j < size; ++j) {
        a[std::size_t(j)] = 1.0f + ((j % 2) ? -2.0f : 2.0f);   // DC 1, Nyquist 2
        b[std::size_t(j)] = 3.0f + ((j % 2) ? -0.5f : 0.5f);   // DC 3, Nyquist 0.5
    }
    Buffer fa(size), fb(size), acc(size);
    fa.assign(a);
    fb.assign(b);
    qzfft::transform(s.setup, fa.data, fa.data, nullptr, Direction::Forward);
    qzfft::transform(s.setup, fb.data, fb.data, nullptr, Direction::Forward);
    // The DC product is 64 * 192 = 12288 and the Nyquist product 128 * 32 = 4096, which scale to
    // 0.75 and 0.25. The result is then 1.0 at even samples and 0.5 at odd ones. Treating the pair
    // as one complex number would give 12288 - 4096 = 8192 for DC, and the test would fail.
    qzfft::zconvolveAccumulate(s.setup, fa.data, fb.data, acc.data, 0.25f / float(size * size));
    qzfft::transform(s.setup, acc.data, acc.data, nullptr, Direction::Backward);
    // Product spectrum: DC 3 N^2, Nyquist N^2, scaled by 1/(4 N^2); back: (3 + (-1)^j) / 4.
    for (int j = 0; j < size; ++j) EXPECT_NEAR(acc[j], 0.25 * (3.0 + ((j % 2) ? -1.0 : 1.0)), 1e-5) << j;
}

// Every kernel count the crossovers use, partition counts from none up, a scaling of one (which
// multiplies by nothing), one that is not a power of two and tiny values whose products are subnormal: each sum has exactly the bits of
// the multiply-accumulates it stands for, in four lanes and (where the processor has it) eight.
TEST(FftConvolve, PartitionedSumsAreTheMultiplyAccumulatesInOrder) {
    std::vector<bool> widths{false};
    if (VarnossQZ::processorHasAvx()) widths.push_back(true);
    for (int size : {32, 64, 1024}) {
        SetupHandle s(size);
        for (int count : {0, 1, 3, 8}) {
            // At least one spectrum is allocated even for a count of zero, so the storage is never
            // empty.
            std::vector<float> spectra(std::size_t(size) * std::size_t(std::max(count, 1)));
            std::mt19937 rng(unsigned(size + count));
            std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
            // About one value in nine is tiny. Where it meets a tiny kernel value, the product is
            // around 1e-41, below the smallest normal float but not yet zero.
            for (float& v : spectra) v = dist(rng) * (rng() % 9 == 0 ? 1e-21f : 1.0f);
            std::vector<const float*> recent;
            // Lists the spectra newest first, with the newest stored last. For a count of 3,
            // entries 0, 1 and 2 point to stored spectra 2, 1 and 0.
            for (int p = 0; p < count; ++p) recent.push_back(spectra.data() + std::size_t(size) * std::size_t(count - 1 - p));
            // The same spectra blocked, newest at slot count + 1 of count + 3, the slots no sum may
            // read holding NaN.
            const int historySlots = count + 3;
            // For a count of 3 there are 6 slots, with the spectra in 4, 3 and 2. Slots 0, 1 and 5
            // keep their NaN, so a sum that reads one slot too far on either side turns into NaN
            // and fails the byte comparison.
            const int newestSlot = count + 1;
            std::vector<float> history(std::size_t(size) * std::size_t(historySlots), std::nanf(""));
            for (int p = 0; p < count; ++p)
                qzfft::toBlocks(s.setup, recent[std::size_t(p)], history.data(), historySlots, newestSlot - p, -1,
                                p % 2 == 1 && VarnossQZ::processorHasAvx());
            for (int kernelCount = 1; kernelCount <= 7; ++kernelCount) {
                // The cast is needed for the language: written as std::size_t(kernelCount), this
                // line would declare a function with a parameter of that name.
                std::vector<std::vector<float>> kernels(static_cast<std::size_t>(kernelCount));
                std::vector<std::vector<float>> blockedKernels(static_cast<std::size_t>(kernelCount));
                std::vector<const float*> kernelStarts;
                std::vector<const float*> blockedStarts;
                for (std::size_t j = 0; j < kernels.size(); ++j) {
                    auto& kernel = kernels[j];
                    kernel.resize(std::size_t(size) * std::size_t(std::max(count, 1)));
                    for (float& v : kernel) v = dist(rng) * (rng() % 7 == 0 ? 1e-20f : 1.0f);
                    kernelStarts.push_back(kernel.data());
                    blockedKernels[j].assign(kernel.size(), std::nanf(""));
                    // Partitions go in reverse, partition 0 in the last slot. It belongs with the
                    // newest spectrum, so for each further partition the slot falls by one in both
                    // the history and the kernel.
                    for (int p = 0; p < count; ++p)
                        qzfft::toBlocks(s.setup, kernel.data() + std::size_t(p) * std::size_t(size), blockedKernels[j].data(),
                                        count, count - 1 - p);
                    blockedStarts.push_back(blockedKernels[j].data());
                }
                for (float scaling : {1.0f / float(size), 0.37f, 1.0f}) {
                    // Builds the reference from zeros, adding partitions in ascending order. Float
                    // addition depends on order in its last bits, so the summing functions must
                    // add in this same order to match.
                    std::vector<std::vector<float>> expected(std::size_t(kernelCount), std::vector<float>(std::size_t(size), 0.0f));
                    for (int j = 0; j < kernelCount; ++j)
                        for (int p = 0; p < count; ++p)
                            qzfft::zconvolveAccumulate(s.setup, recent[std::size_t(p)],
                                                       kernelStarts[std::size_t(j)] + std::size_t(p) * std::size_t(size),
                                                       expected[std::size_t(j)].data(), scaling);
                    for (bool wide : widths) {
                        // Filled with 5 to show that the sums replace what the targets held. With
                        // a count of zero the targets must still end up as zeros.
                        std::vector<std::vector<float>> sums(std::size_t(kernelCount), std::vector<float>(std::size_t(size), 5.0f));
                        std::vector<float*> targets;
                        for (auto& sum : sums) targets.push_back(sum.data());
                        qzfft::zconvolveSums(s.setup, recent.data(), count, kernelStarts.data(), kernelCount, targets.data(),
                                             scaling, wide);
                        for (int j = 0; j < kernelCount; ++j) {
                            const std::size_t bytes = sizeof(float) * std::size_t(size);
                            ASSERT_EQ(std::memcmp(sums[std::size_t(j)].data(), expected[std::size_t(j)].data(), bytes), 0)
                                << "size " << size << " partitions " << count << " kernels " << kernelCount << " kernel "
                                << j << (wide ? " AVX" : " SSE2");
                        }
                        if (count == 0) continue;
                        // Refills the existing storage because targets still points into it. The
                        // stale 5 also stops the blocked call from passing on the previous call's
                        // results.
                        for (auto& sum : sums) std::fill(sum.begin(), sum.end(), 5.0f);
                        qzfft::zconvolveSumsBlocked(s.setup, history.data(), historySlots, newestSlot, count,
                                                    blockedStarts.data(), kernelCount, targets.data(), scaling, wide);
                        for (int j = 0; j < kernelCount; ++j) {
                            const std::size_t bytes = sizeof(float) * std::size_t(size);
                            ASSERT_EQ(std::memcmp(sums[std::size_t(j)].data(), expected[std::size_t(j)].data(), bytes), 0)
                                << "blocked, size " << size << " partitions " << count << " kernels " << kernelCount
                                << " kernel " << j << (wide ? " AVX" : " SSE2");
                        }
                    }
                }
            }
        }
    }
}

// ---- setups ---------------------------------------------------------------------------------

// Group g of a blocked buffer holds, slot by slot, the real parts of bins 8g .. 8g + 7 and then
// their imaginary parts; a second slot gets the same, and other slots are left alone.
TEST(FftConvolve, BlocksHoldEightBinsPerSlot) {
    for (int size : {32, 1024}) {
        SetupHandle s(size);
        const int n = size / 2;
        const std::vector<float> spectrum = randomSignal(size, 12u);
        for (bool wide : {false, true}) {
            if (wide && !VarnossQZ::processorHasAvx()) continue;
            // The value -1 means no second slot. With 0, the same spectrum must land in slot 0 as
            // well as in slot 2.
            for (int also : {-1, 0}) {
                constexpr int slots = 3;
                // The marker -7 lies outside the range of the random spectrum, so an untouched
                // slot cannot be mistaken for a written one.
                std::vector<float> blocks(std::size_t(size) * slots, -7.0f);
                qzfft::toBlocks(s.setup, spectrum.data(), blocks.data(), slots, 2, also, wide);
                for (int g = 0; g < n / 8; ++g) {
                    for (int slot = 0; slot < slots; ++slot) {
                        const bool written = slot == 2 || slot == also;
                        for (int i = 0; i < 8; ++i) {
                            // A slot takes 16 floats within its group: 8 real parts, then 8
                            // imaginary. For group 1 and slot 2 of 3 the start is (3 + 2) * 16 =
                            // 80, so with size 32 the last group ends at 96, exactly the buffer's
                            // length.
                            const std::size_t at = (std::size_t(g) * slots + std::size_t(slot)) * 16 + std::size_t(i);
                            ASSERT_EQ(blocks[at], written ? spectrum[std::size_t(8 * g + i)] : -7.0f) << size << " " << g;
                            // The unordered spectrum given to toBlocks is read as two halves, n
                            // real parts followed by n imaginary parts, hence the offset n on the
                            // source side.
                            ASSERT_EQ(blocks[at + 8], written ? spectrum[std::size_t(n + 8 * g + i)] : -7.0f) << size;
                        }
                    }
                }
            }
        }
    }
}

TEST(FftSetup, RefusesUnsupportedSizes) {
    // Covers zero and negative lengths, powers of two on both sides of the range, lengths that are
    // not powers of two, and the limits of int, where careless arithmetic on the size would
    // overflow.
    for (int size : {0, 1, 2, 16, 31, 33, 48, 96, 1000, 65536, 131072, -32, -1024, std::numeric_limits<int>::min(),
                     std::numeric_limits<int>::max()}) {
        qzfft::Setup* s = qzfft::createRealSetup(size);
        EXPECT_EQ(s, nullptr) << size;
        qzfft::destroySetup(s);
    }
    EXPECT_EQ(qzfft::setupSize(nullptr), 0);
    qzfft::destroySetup(nullptr);
}

TEST(FftSetup, AcceptsEveryPowerOfTwoInRange) {
    for (int size : allSizes()) {
        SetupHandle s(size);
        ASSERT_NE(s.setup, nullptr) << size;
        EXPECT_EQ(qzfft::setupSize(s.setup), size);
    }
}

TEST(FftSetup, NullArgumentsDoNothing) {
    SetupHandle s(64);
    Buffer in(64), out(64);
    // The input is all zeros, so a transform that went ahead would replace this 5 with 0.
    out[0] = 5.0f;
    qzfft::transform(nullptr, in.data, out.data, nullptr, Direction::Forward);
    qzfft::transformOrdered(nullptr, in.data, out.data, nullptr, Direction::Forward);
    qzfft::transform(s.setup, nullptr, out.data, nullptr, Direction::Forward);
    qzfft::zconvolveAccumulate(nullptr, in.data, in.data, out.data, 1.0f);
    EXPECT_EQ(out[0], 5.0f);
}

// ---- aligned allocation ---------------------------------------------------------------------

TEST(FftAlignedMemory, IsSixtyFourByteAlignedAndUsable) {
    // Blocks are kept until the end, so the allocator cannot return the same address again and
    // each request has to produce a new aligned block.
    std::vector<void*> blocks;
    for (std::size_t bytes : {std::size_t(1), std::size_t(3), std::size_t(4), std::size_t(63), std::size_t(64),
                              std::size_t(65), std::size_t(1000), std::size_t(4096), std::size_t(1) << 20}) {
        for (int repeat = 0; repeat < 3; ++repeat) {
            void* p = qzfft::alignedMalloc(bytes);
            ASSERT_NE(p, nullptr) << bytes;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u) << bytes;
            // Writes the full requested length, so a block that is too short can be caught by a
            // memory checker or when the heap is used later.
            std::fill_n(static_cast<unsigned char*>(p), bytes, static_cast<unsigned char>(0xA5));
            blocks.push_back(p);
        }
    }
    for (void* p : blocks) qzfft::alignedFree(p);
    qzfft::alignedFree(nullptr);
}

TEST(FftAlignedMemory, ImpossibleRequestReturnsNull) {
    // Both sizes lie within 64 bytes of the largest size_t. If padding of 64 were simply added,
    // they would wrap to 63 and 31 and a tiny block would be returned instead of null.
    EXPECT_EQ(qzfft::alignedMalloc(std::numeric_limits<std::size_t>::max()), nullptr);
    EXPECT_EQ(qzfft::alignedMalloc(std::numeric_limits<std::size_t>::max() - 32), nullptr);
}

// ---- real-time use --------------------------------------------------------------------------

TEST(FftRealTime, TransformsAndMultiplyAccumulateDoNotAllocate) {
    for (int size : {32, 1024, 32768}) {
        SetupHandle s(size);
        Buffer a(size), b(size), acc(size), work(size);
        // The setup, buffers and signals are made before the counter is armed, since randomSignal
        // returns a vector and would be counted. Results are not checked here, so later calls may
        // overwrite earlier data freely.
        a.assign(randomSignal(size, 3u));
        b.assign(randomSignal(size, 4u));
        allocationCount = 0;
        countAllocations = true;
        qzfft::transform(s.setup, a.data, a.data, work.data, Direction::Forward);
        qzfft::transform(s.setup, b.data, b.data, nullptr, Direction::Forward);
        qzfft::zconvolveAccumulate(s.setup, a.data, b.data, acc.data, 1.0f);
        // The pointer lists are plain arrays on the stack; a vector here would allocate inside the
        // counted stretch.
        const float* spectra[1] = {a.data};
        const float* kernels[1] = {b.data};
        float* sums[1] = {work.data};
        qzfft::zconvolveSums(s.setup, spectra, 1, kernels, 1, sums, 1.0f, false);
        // The processor query also runs while the counter is armed, so it must not allocate
        // either.
        qzfft::zconvolveSums(s.setup, spectra, 1, kernels, 1, sums, 1.0f, VarnossQZ::processorHasAvx());
        qzfft::transform(s.setup, acc.data, acc.data, work.data, Direction::Backward);
        qzfft::transformOrdered(s.setup, a.data, b.data, work.data, Direction::Forward);
        qzfft::transformOrdered(s.setup, b.data, b.data, nullptr, Direction::Backward);
        qzfft::transform(s.setup, a.data, b.data, nullptr, Direction::Forward, VarnossQZ::processorHasAvx());
        qzfft::transformOrdered(s.setup, b.data, a.data, work.data, Direction::Backward, VarnossQZ::processorHasAvx());
        qzfft::backwardSecondHalves(s.setup, a.data, b.data, acc.data, work.data, VarnossQZ::processorHasAvx());
        qzfft::backwardSecondHalves(s.setup, a.data, b.data, acc.data, nullptr, false);
        // With a single slot, the blocked form takes exactly size floats and fits an ordinary
        // buffer. The sum below then uses one history slot, with the newest at 0 and a count of 1.
        qzfft::toBlocks(s.setup, a.data, acc.data, 1, 0, -1, false);
        qzfft::toBlocks(s.setup, b.data, work.data, 1, 0, -1, VarnossQZ::processorHasAvx());
        const float* blocked[1] = {work.data};
        float* blockedSums[1] = {a.data};
        qzfft::zconvolveSumsBlocked(s.setup, acc.data, 1, 0, 1, blocked, 1, blockedSums, 1.0f,
                                    VarnossQZ::processorHasAvx());
        // Disarmed before the check, so allocations made in reporting a failure or in the next
        // size's preparation are not counted.
        countAllocations = false;
        EXPECT_EQ(allocationCount.load(), 0) << size;
    }
}

}  // namespace
