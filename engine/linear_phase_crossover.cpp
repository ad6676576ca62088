/*
 * Splits a stereo stream into bands by FFT convolution with symmetric FIRs. Each input sample
 * enters one delay line, which serves both the subtraction that yields the highest band and, once
 * partitionSize_ samples are in, processBlock. That turns the block into spectra, convolves them
 * and leaves the lower bands in bandOutputs_, which the output loops read while the following
 * block fills. setup has to run before sound can pass; until then the bands come out as zeros.
 * setFrequencies stores the crossovers and marks the kernels dirty, and the next block or reset
 * designs them.
 */
#include "engine/linear_phase_crossover.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>
#include <immintrin.h>

#include "engine/dsp_math.h"
#include "engine/processor_features.h"
#include "sdk/fft/fft.h"

namespace VarnossQZ {

namespace {

void zero(AlignedFloatBuffer& buffer, int count)
{
    // reset also runs after a failed allocation in setup, so a buffer without memory is skipped.
    if (buffer)
        std::memset(buffer.data(), 0, sizeof(float) * static_cast<std::size_t>(count));
}

// count samples of left and right side by side, as floats into a left and a right block.
void splitToFloats(const double* pairs, int count, float* left, float* right)
{
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m128 first = _mm_cvtpd_ps(_mm_loadu_pd(pairs + 2 * i));       // l0 r0
        const __m128 second = _mm_cvtpd_ps(_mm_loadu_pd(pairs + 2 * i + 2));  // l1 r1
        const __m128 both = _mm_shuffle_ps(first, second, _MM_SHUFFLE(1, 0, 1, 0));  // l0 r0 l1 r1
        const __m128 sides = _mm_shuffle_ps(both, both, _MM_SHUFFLE(3, 1, 2, 0));    // l0 l1 r0 r1
        _mm_storel_pi(reinterpret_cast<__m64*>(left + i), sides);
        _mm_storeh_pi(reinterpret_cast<__m64*>(right + i), sides);
    }
    // Takes an odd last sample. A count of 0 writes nothing, which is the case for the second part
    // of a block that does not wrap in the delay line.
    for (; i < count; ++i) {
        left[i] = static_cast<float>(pairs[2 * i]);
        right[i] = static_cast<float>(pairs[2 * i + 1]);
    }
}

// splitToFloats two samples at a time in AVX: the same conversions.
__attribute__((target("avx"))) void splitToFloatsWide(const double* pairs, int count, float* left, float* right)
{
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 first = _mm256_cvtpd_ps(_mm256_loadu_pd(pairs + 2 * i));       // l0 r0 l1 r1
        const __m128 second = _mm256_cvtpd_ps(_mm256_loadu_pd(pairs + 2 * i + 4));  // l2 r2 l3 r3
        _mm_storeu_ps(left + i, _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(right + i, _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    // Up to three samples are left over; the first part of a block that wraps can have any length
    // from 1 to partitionSize_.
    splitToFloats(pairs + 2 * i, count - i, left + i, right + i);
}

// A stereo input as it enters the delay line: anything not finite as 0 (LinearPhaseCrossover::
// finiteInput's operations).
inline __m128d finitePair(const double* in)
{
    const __m128d raw = _mm_loadu_pd(in);
    // Clearing the sign bit gives |x|. A NaN compares false and an infinity exceeds the limit, so
    // either gets an all-zero mask, left and right separately. Let through, one such value would
    // spread over its whole block in the transform and stay in the spectrum history for
    // partitionCount_ blocks.
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), raw);
    return _mm_and_pd(raw, _mm_cmple_pd(magnitude, _mm_set1_pd(1.7976931348623157e308)));
}

// Samples first .. first + count - 1 of a block: the lower bands (floats, left and right side by
// side) as doubles, then the delayed input minus their sum added from the lowest band up; each
// delayed input in `line` then gives way to the new one.
template <int lower>
void runOf(const float* const bands[], double* line, const double* in, int first, int count, double* out, int stride)
{
    // An array cannot have zero elements, so with no lower band one unused pointer remains.
    const float* from[lower > 0 ? lower : 1];
    for (int j = 0; j < lower; ++j)
        from[j] = bands[j] + 2 * first;
    for (int i = 0; i < count; ++i, line += 2, in += 2, out += stride) {
        __m128d sum = _mm_setzero_pd();
        for (int j = 0; j < lower; ++j) {
            // Left and right are loaded as one 8-byte value, so nothing beyond this pair is read.
            const __m128 pair = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(from[j] + 2 * i)));
            const __m128d band = _mm_cvtps_pd(pair);
            _mm_storeu_pd(out + 2 * j, band);
            sum = _mm_add_pd(sum, band);
        }
        // The old input is read before the new one overwrites it: reading and writing the same
        // place makes the delay exactly the length of the line. With no lower band the sum is 0
        // and the delayed input goes out as it is.
        _mm_storeu_pd(out + 2 * lower, _mm_sub_pd(_mm_loadu_pd(line), sum));
        _mm_storeu_pd(line, finitePair(in));
    }
}

// runOf two samples at a time in AVX, with the same operations per lane.
template <int lower>
__attribute__((target("avx"))) void runOfWide(const float* const bands[], double* line, const double* in, int first,
                                              int count, double* out, int stride)
{
    const float* from[lower > 0 ? lower : 1];
    for (int j = 0; j < lower; ++j)
        from[j] = bands[j] + 2 * first;
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d largest = _mm256_set1_pd(1.7976931348623157e308);
    int i = 0;
    // Each pass loads two neighbouring places of the line at once, so a run must not cross the
    // line's end; processChunk cuts its runs there.
    for (; i + 2 <= count; i += 2, line += 4, in += 4) {
        double* next = out + stride;
        __m256d sum = _mm256_setzero_pd();
        for (int j = 0; j < lower; ++j) {
            const __m256d band = _mm256_cvtps_pd(_mm_loadu_ps(from[j] + 2 * i));
            _mm_storeu_pd(out + 2 * j, _mm256_castpd256_pd128(band));
            _mm_storeu_pd(next + 2 * j, _mm256_extractf128_pd(band, 1));
            sum = _mm256_add_pd(sum, band);
        }
        const __m256d highest = _mm256_sub_pd(_mm256_loadu_pd(line), sum);
        _mm_storeu_pd(out + 2 * lower, _mm256_castpd256_pd128(highest));
        _mm_storeu_pd(next + 2 * lower, _mm256_extractf128_pd(highest, 1));
        // cmple_pd's comparison.
        const __m256d raw = _mm256_loadu_pd(in);
        _mm256_storeu_pd(line, _mm256_and_pd(raw, _mm256_cmp_pd(_mm256_andnot_pd(sign, raw), largest, _CMP_LE_OS)));
        out = next + stride;
    }
    // An odd count leaves one sample. line, in and out have already moved on, but runOf offsets
    // the band pointers itself, hence first + i.
    if (i < count)
        runOf<lower>(bands, line, in, first + i, 1, out, stride);
}

// One sample's outputs, as runOf gives them.
template <int lower>
void sampleOutputs(const float* const bands[], const double* dry, int index, double* out)
{
    __m128d sum = _mm_setzero_pd();
    for (int j = 0; j < lower; ++j) {
        const __m128 pair = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(bands[j] + 2 * index)));
        const __m128d band = _mm_cvtps_pd(pair);
        _mm_storeu_pd(out + 2 * j, band);
        sum = _mm_add_pd(sum, band);
    }
    _mm_storeu_pd(out + 2 * lower, _mm_sub_pd(_mm_loadu_pd(dry), sum));
}

}  // namespace

// Works out one sample's bands for processSample and leaves the delay line alone; the caller
// stores the new input afterwards. The number of lower bands becomes a template argument so that
// the inner loop has a fixed length; the default case is seven lower bands, that is eight bands.
void LinearPhaseCrossover::sampleOutput(int index, const double* dry, double* out) const
{
    const float* const* bands = bandData_;
    switch (bandCount_ - 1) {
    case 0: sampleOutputs<0>(bands, dry, index, out); break;
    case 1: sampleOutputs<1>(bands, dry, index, out); break;
    case 2: sampleOutputs<2>(bands, dry, index, out); break;
    case 3: sampleOutputs<3>(bands, dry, index, out); break;
    case 4: sampleOutputs<4>(bands, dry, index, out); break;
    case 5: sampleOutputs<5>(bands, dry, index, out); break;
    case 6: sampleOutputs<6>(bands, dry, index, out); break;
    default: sampleOutputs<7>(bands, dry, index, out); break;
    }
}

// Chooses the loop for the instruction set and band count once per run instead of once per sample.
// The run must stay inside both the current block and the delay line, since neither index wraps in
// the loops.
void LinearPhaseCrossover::runThrough(int first, int count, double* line, const double* in, double* out, int stride) const
{
    const float* const* bands = bandData_;
    if (wide_) {
        switch (bandCount_ - 1) {
        case 0: runOfWide<0>(bands, line, in, first, count, out, stride); break;
        case 1: runOfWide<1>(bands, line, in, first, count, out, stride); break;
        case 2: runOfWide<2>(bands, line, in, first, count, out, stride); break;
        case 3: runOfWide<3>(bands, line, in, first, count, out, stride); break;
        case 4: runOfWide<4>(bands, line, in, first, count, out, stride); break;
        case 5: runOfWide<5>(bands, line, in, first, count, out, stride); break;
        case 6: runOfWide<6>(bands, line, in, first, count, out, stride); break;
        default: runOfWide<7>(bands, line, in, first, count, out, stride); break;
        }
        return;
    }
    switch (bandCount_ - 1) {
    case 0: runOf<0>(bands, line, in, first, count, out, stride); break;
    case 1: runOf<1>(bands, line, in, first, count, out, stride); break;
    case 2: runOf<2>(bands, line, in, first, count, out, stride); break;
    case 3: runOf<3>(bands, line, in, first, count, out, stride); break;
    case 4: runOf<4>(bands, line, in, first, count, out, stride); break;
    case 5: runOf<5>(bands, line, in, first, count, out, stride); break;
    case 6: runOf<6>(bands, line, in, first, count, out, stride); break;
    default: runOf<7>(bands, line, in, first, count, out, stride); break;
    }
}

// 1 / (1 + r^4) with r = frequency / crossoverHz: 0.5 at the crossover, and an octave above it 1 /
// 17, about 0.059. A crossover that is zero, negative or NaN passes nothing.
double lowPassMagnitude(double frequency, double crossoverHz)
{
    if (!(crossoverHz > 0.0))
        return 0.0;
    const double r = frequency / crossoverHz;
    const double r2 = r * r;
    return 1.0 / (1.0 + r2 * r2);
}

// Taken as the complement, so the two sides of a crossover add up to 1 at every frequency; a
// crossover of 0 gives 1 here.
double highPassMagnitude(double frequency, double crossoverHz)
{
    return 1.0 - lowPassMagnitude(frequency, crossoverHz);
}

// Product of the high-passes of the crossovers below the band and the low-pass of the one above
// it, which makes the bands sum to 1. With crossovers at 200 and 2000 Hz, a frequency of 200 Hz
// gives 0.5, 0.5 * 0.9999 = 0.49995 and 0.5 * 0.0001 = 0.00005. That sum is why subtracting the
// lower bands leaves the highest band with its own response.
double bandMagnitude(int band, int bandCount, const double* frequencies, double frequency)
{
    if (bandCount <= 1)
        return 1.0;
    double m = 1.0;
    for (int l = 0; l < band; ++l)
        m *= highPassMagnitude(frequency, frequencies[l]);
    if (band < bandCount - 1)
        m *= lowPassMagnitude(frequency, frequencies[band]);
    return m;
}

LinearPhaseCrossover::LinearPhaseCrossover() { setWideInstructions(true); }

// A request for AVX on a processor without it leaves wide_ false, so the AVX functions are not
// reached there.
void LinearPhaseCrossover::setWideInstructions(bool on) { wide_ = on && processorHasAvx(); }

LinearPhaseCrossover::~LinearPhaseCrossover()
{
    destroySetups();
    ready_ = false;
}

// The pointers are cleared so that a second call, from setup or the destructor, does not release
// the same setups again.
void LinearPhaseCrossover::destroySetups()
{
    qzfft::destroySetup(blockSetup_);
    qzfft::destroySetup(designSetup_);
    blockSetup_ = nullptr;
    designSetup_ = nullptr;
}

// One block of waiting plus the FIR's centre, the same sum as latency() for a partition of 512 k
// and a FIR of 4096 k samples. A factor k of 1 gives 512 + 2048 - 1 = 2559, a factor of 2 gives
// 5119.
int LinearPhaseCrossover::linearPhaseLatency(double sampleRate)
{
    const int k = rateFactor(sampleRate);
    return 512 * k + 4096 * k / 2 - 1;
}

void LinearPhaseCrossover::setup(double sampleRate, int firLength, int partitionSize)
{
    destroySetups();
    ready_ = false;
    sampleRate_ = sanitiseSampleRate(sampleRate);

    // The transform is two partitions long, as overlap-save needs, and the FIR has at least two
    // partitions. The division cuts off a remainder, so firLength should be a multiple of the
    // partition size. 512 and 4096 give a transform of 1024, 8 partitions, a design size of 8192
    // and a centre of 2047.
    const int p = std::max(partitionSize, 32);
    partitionSize_ = p;
    fftSize_ = 2 * p;
    firLength_ = std::max(firLength, 2 * p);
    partitionCount_ = firLength_ / p;
    designSize_ = 2 * firLength_;
    firCentre_ = firLength_ / 2 - 1;

    blockSetup_ = qzfft::createRealSetup(fftSize_);
    designSetup_ = qzfft::createRealSetup(designSize_);

    const std::size_t fft = static_cast<std::size_t>(fftSize_);
    const std::size_t history = fft * static_cast<std::size_t>(partitionCount_);
    const std::size_t larger = static_cast<std::size_t>(std::max(fftSize_, designSize_));

    // Every allocation is tried and the results are gathered, so that one failure is enough to
    // leave ready_ false further down.
    bool buffers = true;
    for (int c = 0; c < 2; ++c) {
        buffers &= inputBuffers_[c].allocate(fft);
        buffers &= spectrumHistory_[c].allocate(2 * history);
    }
    // The line is as long as latency(), which lines the delayed input up with the centre of the
    // FIRs' output. Any other length would make the subtraction leave lower-band sound in the
    // highest band.
    dryLength_ = p + firCentre_;
    dryLine_.assign(2 * static_cast<std::size_t>(dryLength_), 0.0);
    for (int j = 0; j < kMaxCrossovers; ++j) {
        bandOutputs_[j].assign(2 * static_cast<std::size_t>(p), 0.0f);
        // assign may move the storage, so the pointer is taken afresh after it; resizing
        // bandOutputs_ elsewhere would leave the output loops with a stale one.
        bandData_[j] = bandOutputs_[j].data();
    }
    for (auto& set : kernels_)
        for (auto& kernel : set)
            buffers &= kernel.allocate(history);
    // One spectrum per lower band and channel, sized for the largest band count so that
    // setFrequencies never has to allocate.
    buffers &= accumulator_.allocate(fft * 2 * kMaxCrossovers);
    buffers &= previousAccumulator_.allocate(2 * fft);
    buffers &= workArea_.allocate(larger);
    buffers &= impulse_.allocate(larger);
    buffers &= designSpectrum_.allocate(static_cast<std::size_t>(designSize_));
    buffers &= freshSpectrum_.allocate(fft);
    highPassProducts_.assign(static_cast<std::size_t>(designSize_ / 2 + 1), 1.0);
    binFrequencies_.resize(highPassProducts_.size());
    // At 48 kHz and a design size of 8192 the bins are 5.859375 Hz apart and the last one, 4096,
    // is at 24 kHz.
    for (int k = 0; k <= designSize_ / 2; ++k)
        binFrequencies_[k] = static_cast<double>(k) * sampleRate_ / static_cast<double>(designSize_);

    // Tukey window: flat middle half, half-cosine tapers over the outer quarters.
    const int taps = firLength_ - 1;
    // One tap fewer than firLength_ makes the count odd, so that a single tap, firCentre_, is the
    // middle: 4095 taps around tap 2047. The weight is 0 at t = 0, 0.5 at t = 0.125 and 1 from t =
    // 0.25, and falls in mirror image beyond 0.75.
    window_.assign(static_cast<std::size_t>(taps), 1.0);
    for (int i = 0; i < taps; ++i) {
        const double t = taps > 1 ? static_cast<double>(i) / static_cast<double>(taps - 1) : 0.5;
        if (t < 0.25)
            window_[i] = (std::cos(12.566370614359172 * t - 3.141592653589793) + 1.0) / 2.0;
        else if (t > 0.75)
            window_[i] = (std::cos(12.566370614359172 * t - 9.42477796076938) + 1.0) / 2.0;
    }

    currentSet_ = 0;
    setBandCount_[0] = setBandCount_[1] = 0;
    sameBandCount_ = false;
    // Without setups or memory the crossover stays usable: the lower bands remain zero and the
    // highest carries the whole delayed input. The kernels stay marked as dirty.
    if (blockSetup_ && designSetup_ && buffers) {
        ready_ = true;
        designKernels(0);
        kernelsDirty_ = false;
    } else {
        ready_ = false;
        kernelsDirty_ = true;
    }
    reset();
}

// bandCount_ changes the output layout from the next sample on, while the kernels follow at the
// next block, so the caller's stride must suit the new count at once. In between the bands still
// sum to the delayed input, because the highest one is worked out by subtraction.
void LinearPhaseCrossover::setFrequencies(int bandCount, const double* frequencies)
{
    const int n = std::clamp(bandCount, 1, kMaxCrossoverBands);
    // Only bandCount - 1 values are read from the caller; the other places stay 0.
    double scratch[kMaxCrossovers] = {};
    double sanitised[kMaxCrossovers] = {};
    for (int i = 0; i < n - 1; ++i)
        scratch[i] = frequencies[i];
    sanitiseCrossovers(n, scratch, sanitised, sampleRate_, kCrossoverMinHz, kCrossoverMaxHz,
                       kCrossoverSpacingOctaves);

    // Compared after sanitising, so repeating a setting costs neither a new design nor a fade.
    if (n == bandCount_) {
        bool same = true;
        for (int i = 0; i < n - 1; ++i)
            same = same && sanitised[i] == frequencies_[i];
        if (same)
            return;
    }
    sameBandCount_ = n == bandCount_;
    bandCount_ = n;
    std::copy(sanitised, sanitised + kMaxCrossovers, frequencies_);
    kernelsDirty_ = true;
}

// Samples each lower band's magnitude, transforms it back to an impulse, windows it and stores it
// as partition spectra in the given set. It overwrites workArea_, accumulator_ and freshSpectrum_,
// so it has to run before processBlock puts anything in them.
void LinearPhaseCrossover::designKernels(int set)
{
    const int m = designSize_;
    const int n = bandCount_;
    const int p = partitionSize_;
    const int taps = firLength_ - 1;
    const double scale = 1.0 / static_cast<double>(m);
    const float blockScaling = 1.0f / static_cast<float>(fftSize_);
    setBandCount_[set] = n;

    // bandMagnitude for every band from the lowest up: the product of the high-passes below a
    // band is carried from one band to the next, so each crossover's low-pass is worked out once
    // per bin; the products are formed in the same order, so the values are the same.
    double* highPasses = highPassProducts_.data();
    std::fill(highPasses, highPasses + m / 2 + 1, 1.0);
    for (int j = 0; j < n - 1; ++j) {
        float* spectrum = designSpectrum_.data();
        for (int k = 0; k <= m / 2; ++k) {
            const double lowPass = lowPassMagnitude(binFrequencies_[k], frequencies_[j]);
            const float magnitude = static_cast<float>(highPasses[k] * lowPass);
            // Updated after the band's own magnitude is formed: this crossover's high-pass applies
            // to the bands above it, not to this one.
            highPasses[k] *= 1.0 - lowPass;
            // The ordered real spectrum keeps the two purely real bins, 0 and m / 2, in its first
            // two places. The other bins get an imaginary part of 0, which makes the impulse
            // symmetric about index 0.
            if (k == 0) {
                spectrum[0] = magnitude;
            } else if (k == m / 2) {
                spectrum[1] = magnitude;
            } else {
                spectrum[2 * k] = magnitude;
                spectrum[2 * k + 1] = 0.0f;
            }
        }
        qzfft::transformOrdered(designSetup_, spectrum, impulse_.data(), workArea_.data(),
                                qzfft::Direction::Backward, wide_);

        // workArea_ was scratch for the transform above and is free again, as the result lies in
        // impulse_. It now holds the partition's taps, so the next transform takes accumulator_ as
        // scratch.
        float* time = workArea_.data();
        for (int part = 0; part < partitionCount_; ++part) {
            // The second half has to stay zero for overlap-save, and the last partition ends one
            // tap short of p.
            std::memset(time, 0, sizeof(float) * static_cast<std::size_t>(fftSize_));
            for (int i = 0; i < p; ++i) {
                const int t = i + part * p;
                if (t >= taps)
                    break;
                // Taps lie within half the design size of the centre.
                const int offset = t - firCentre_;
                // Taps before the centre lie at the end of the circular impulse. With m = 8192 and
                // a centre of 2047, tap 0 comes from index 6145, tap 2047 from index 0 and tap
                // 4094 from index 2047.
                const int index = offset < 0 ? offset + m : offset;
                time[i] = static_cast<float>(scale * impulse_[index] * window_[t]);
            }
            float* target = freshSpectrum_.data();
            qzfft::transform(blockSetup_, time, target, accumulator_.data(),
                             qzfft::Direction::Forward, wide_);
            // The backward transform's 1/N goes into the kernel: a power of two, so the products
            // come out as when it scales each product.
            for (int i = 0; i < fftSize_; ++i)
                target[i] *= blockScaling;
            // Partitions are stored in reverse, so partition 0 sits in the last slot and meets the
            // newest spectrum. Kernel and history can then both be walked downwards in step.
            qzfft::toBlocks(blockSetup_, target, kernels_[set][j].data(), partitionCount_, partitionCount_ - 1 - part);
        }
    }
}

void LinearPhaseCrossover::processChunk(const double* in, int n, double* out, int stride)
{
    if (dryLine_.empty()) {
        // Never set up: nothing to delay with.
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < 2 * bandCount_; ++i)
                out[static_cast<std::ptrdiff_t>(j) * stride + i] = 0.0;
        return;
    }
    // Runs up to the end of the block or of the delay line.
    while (n > 0) {
        // At least 1, because advance() keeps blockPos_ and dryPos_ below their limits between
        // calls.
        const int run = std::min({n, partitionSize_ - blockPos_, dryLength_ - dryPos_});
        double* line = dryLine_.data() + 2 * static_cast<std::size_t>(dryPos_);
        runThrough(blockPos_, run, line, in, out, stride);
        in += 2 * run;
        out += static_cast<std::ptrdiff_t>(run) * stride;
        n -= run;
        // Both positions stop one short of the run's end, and advance() takes the last step, so
        // the wrap and the block processing happen in one place.
        blockPos_ += run - 1;
        dryPos_ += run - 1;
        advance();
    }
}

void LinearPhaseCrossover::finishBlock()
{
    blockPos_ = 0;
    processBlock();
}

void LinearPhaseCrossover::processBlock()
{
    if (!ready_)
        return;
    bool crossFade = false;
    // The new kernels go into the idle set so that the old ones survive for the fade. The design
    // runs inside this call, so that block takes longer than the others.
    if (kernelsDirty_) {
        designKernels(1 - currentSet_);
        // Both tests are needed. Going from 3 to 4 bands and then moving a crossover within the
        // same block leaves sameBandCount_ true, but the old set still holds 3 bands and cannot be
        // faded band for band.
        crossFade = sameBandCount_ && setBandCount_[currentSet_] == bandCount_;
        currentSet_ = 1 - currentSet_;
        kernelsDirty_ = false;
        sameBandCount_ = false;
    }

    // The block just in is the last partitionSize_ places of the delay line.
    const int p = partitionSize_;
    const std::size_t fft = static_cast<std::size_t>(fftSize_);
    // advance() has already wrapped dryPos_. With p = 512 and a line of 2559, dryPos_ = 100 gives
    // a start of 2147: 412 samples up to the end of the line, then 100 from its beginning.
    const int start = dryPos_ >= p ? dryPos_ - p : dryPos_ - p + dryLength_;
    float* left = inputBuffers_[0].data();
    float* right = inputBuffers_[1].data();
    // Each transform covers the previous block and the new one; the older half moves down to make
    // room.
    std::memmove(left, left + p, sizeof(float) * static_cast<std::size_t>(p));
    std::memmove(right, right + p, sizeof(float) * static_cast<std::size_t>(p));
    const int first = std::min(p, dryLength_ - start);
    const auto split = wide_ ? splitToFloatsWide : splitToFloats;
    split(dryLine_.data() + 2 * static_cast<std::size_t>(start), first, left + p, right + p);
    split(dryLine_.data(), p - first, left + p + first, right + p + first);
    // Each spectrum goes into the history twice, one turn of the ring apart, so that the
    // partitionCount_ newest lie in consecutive slots from the newest down.
    const int slots = 2 * partitionCount_;
    // Runs even with a single band, so that the history is complete when lower bands are added
    // later.
    for (int c = 0; c < 2; ++c) {
        float* fresh = freshSpectrum_.data();
        qzfft::transform(blockSetup_, inputBuffers_[c].data(), fresh, workArea_.data(), qzfft::Direction::Forward, wide_);
        // With 8 partitions and historyPos_ = 2 the spectrum goes to slots 2 and 10, and the eight
        // newest are slots 10 down to 3, with no wrap inside the convolution.
        qzfft::toBlocks(blockSetup_, fresh, spectrumHistory_[c].data(), slots, historyPos_, historyPos_ + partitionCount_,
                        wide_);
    }

    const int bands = bandCount_ - 1;
    float* sums = accumulator_.data();  // band-major, then channel
    const auto sumOf = [&](int band, int channel) { return sums + static_cast<std::size_t>(2 * band + channel) * fft; };

    // Each sum runs from the newest block to the oldest.
    const auto convolve = [&](int channel, int set, int first, int count, float* const targets[]) {
        const float* kernels[kMaxCrossovers];
        for (int j = 0; j < count; ++j)
            kernels[j] = kernels_[set][first + j].data();
        qzfft::zconvolveSumsBlocked(blockSetup_, spectrumHistory_[channel].data(), slots, historyPos_ + partitionCount_,
                                    partitionCount_, kernels, count, targets, 1.0f, wide_);
    };
    for (int c = 0; c < 2; ++c) {
        float* targets[kMaxCrossovers];
        for (int j = 0; j < bands; ++j)
            targets[j] = sumOf(j, c);
        if (bands > 0)
            convolve(c, currentSet_, 0, bands, targets);
    }

    for (int j = 0; j < bands; ++j) {
        if (!crossFade) {
            // Overlap-save keeps the second half of each result, which goes out as it comes.
            qzfft::backwardSecondHalves(blockSetup_, sumOf(j, 0), sumOf(j, 1), bandOutputs_[j].data(), workArea_.data(),
                                        wide_);
            continue;
        }
        // New kernels: the block through the old ones too, faded over to the new.
        const float* channels[2];
        for (int c = 0; c < 2; ++c) {
            float* sum = sumOf(j, c);
            qzfft::transform(blockSetup_, sum, sum, workArea_.data(), qzfft::Direction::Backward, wide_);
            const float* fresh = sum + p;
            float* target = previousAccumulator_.data() + c * fft;
            // The sets have been swapped by now, so 1 - currentSet_ is the old one. It runs over
            // the same history, and the centre tap is the same in both, so old and new output line
            // up in time.
            convolve(c, 1 - currentSet_, j, 1, &target);
            qzfft::transform(blockSetup_, target, target, workArea_.data(), qzfft::Direction::Backward, wide_);
            float* old = target + p;
            for (int i = 0; i < p; ++i) {
                // The fade spans one block, sampled at half steps: for p = 512 it goes from about
                // 0.001 to 0.999. From the next block on only the new kernels run.
                const float t = (static_cast<float>(i) + 0.5f) / static_cast<float>(p);
                old[i] = old[i] + t * (fresh[i] - old[i]);
            }
            channels[c] = old;
        }
        // The transform sizes are powers of two from 32 up, so p is a multiple of four.
        float* output = bandOutputs_[j].data();
        for (int i = 0; i < p; i += 4) {
            const __m128 left = _mm_loadu_ps(channels[0] + i);
            const __m128 right = _mm_loadu_ps(channels[1] + i);
            _mm_storeu_ps(output + 2 * i, _mm_unpacklo_ps(left, right));
            _mm_storeu_ps(output + 2 * i + 4, _mm_unpackhi_ps(left, right));
        }
    }
    // Moved on only now, since the convolutions above use historyPos_ as the newest slot.
    historyPos_ = (historyPos_ + 1) % partitionCount_;
}

void LinearPhaseCrossover::reset()
{
    // The time-domain state is cleared even without FFT setups: the delayed input still
    // passes through the highest band then.
    for (int c = 0; c < 2; ++c) {
        zero(inputBuffers_[c], fftSize_);
        zero(spectrumHistory_[c], 2 * fftSize_ * partitionCount_);
    }
    std::fill(dryLine_.begin(), dryLine_.end(), 0.0);
    for (auto& band : bandOutputs_)
        std::fill(band.begin(), band.end(), 0.0f);
    historyPos_ = blockPos_ = dryPos_ = 0;
    if (ready_ && kernelsDirty_) {
        // With the history cleared there is nothing to fade from, so the design goes straight into
        // the current set.
        designKernels(currentSet_);
        kernelsDirty_ = false;
        sameBandCount_ = false;
    }
}

}  // namespace VarnossQZ
