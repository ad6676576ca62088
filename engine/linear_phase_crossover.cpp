#include "engine/linear_phase_crossover.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/dsp_math.h"
#include "sdk/fft/fft.h"

namespace VarnossQZ {

namespace {

void zero(AlignedFloatBuffer& buffer, int count)
{
    if (buffer)
        std::memset(buffer.data(), 0, sizeof(float) * static_cast<std::size_t>(count));
}

}  // namespace

double lowPassMagnitude(double frequency, double crossoverHz)
{
    if (!(crossoverHz > 0.0))
        return 0.0;
    const double r = frequency / crossoverHz;
    const double r2 = r * r;
    return 1.0 / (1.0 + r2 * r2);
}

double highPassMagnitude(double frequency, double crossoverHz)
{
    return 1.0 - lowPassMagnitude(frequency, crossoverHz);
}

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

LinearPhaseCrossover::~LinearPhaseCrossover()
{
    destroySetups();
    ready_ = false;
}

void LinearPhaseCrossover::destroySetups()
{
    qzfft::destroySetup(blockSetup_);
    qzfft::destroySetup(designSetup_);
    blockSetup_ = nullptr;
    designSetup_ = nullptr;
}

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

    bool buffers = true;
    for (int c = 0; c < 2; ++c) {
        buffers &= inputBuffers_[c].allocate(fft);
        buffers &= spectrumHistory_[c].allocate(history);
        inputBlocks_[c].assign(static_cast<std::size_t>(p), 0.0f);
        dryLines_[c].assign(static_cast<std::size_t>(p + firCentre_), 0.0);
        for (auto& band : bandOutputs_)
            band[c].assign(static_cast<std::size_t>(p), 0.0f);
    }
    for (auto& set : kernels_)
        for (auto& kernel : set)
            buffers &= kernel.allocate(history);
    buffers &= accumulator_.allocate(fft * 2 * kMaxCrossovers);
    buffers &= previousAccumulator_.allocate(fft);
    buffers &= workArea_.allocate(larger);
    buffers &= impulse_.allocate(larger);
    buffers &= designSpectrum_.allocate(static_cast<std::size_t>(designSize_));
    highPassProducts_.assign(static_cast<std::size_t>(designSize_ / 2 + 1), 1.0);
    binFrequencies_.resize(highPassProducts_.size());
    for (int k = 0; k <= designSize_ / 2; ++k)
        binFrequencies_[k] = static_cast<double>(k) * sampleRate_ / static_cast<double>(designSize_);

    // Tukey window: flat middle half, half-cosine tapers over the outer quarters.
    const int taps = firLength_ - 1;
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

void LinearPhaseCrossover::setFrequencies(int bandCount, const double* frequencies)
{
    const int n = std::clamp(bandCount, 1, kMaxCrossoverBands);
    double scratch[kMaxCrossovers] = {};
    double sanitised[kMaxCrossovers] = {};
    for (int i = 0; i < n - 1; ++i)
        scratch[i] = frequencies[i];
    sanitiseCrossovers(n, scratch, sanitised, sampleRate_, kCrossoverMinHz, kCrossoverMaxHz,
                       kCrossoverSpacingOctaves);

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

void LinearPhaseCrossover::designKernels(int set)
{
    const int m = designSize_;
    const int n = bandCount_;
    const int p = partitionSize_;
    const int taps = firLength_ - 1;
    const double scale = 1.0 / static_cast<double>(m);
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
            highPasses[k] *= 1.0 - lowPass;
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
                                qzfft::Direction::Backward);

        float* time = workArea_.data();
        for (int part = 0; part < partitionCount_; ++part) {
            std::memset(time, 0, sizeof(float) * static_cast<std::size_t>(fftSize_));
            for (int i = 0; i < p; ++i) {
                const int t = i + part * p;
                if (t >= taps)
                    break;
                // Taps lie within half the design size of the centre.
                const int offset = t - firCentre_;
                const int index = offset < 0 ? offset + m : offset;
                time[i] = static_cast<float>(scale * impulse_[index] * window_[t]);
            }
            float* target = kernels_[set][j].data() + static_cast<std::size_t>(part) * fftSize_;
            qzfft::transform(blockSetup_, time, target, accumulator_.data(),
                             qzfft::Direction::Forward);
        }
    }
}

void LinearPhaseCrossover::processSample(const double in[2], double out[])
{
    const int n = bandCount_;
    if (dryLines_[0].empty()) {
        // Never set up: nothing to delay with.
        for (int i = 0; i < 2 * n; ++i)
            out[i] = 0.0;
        return;
    }
    for (int c = 0; c < 2; ++c) {
        const double x = std::isfinite(in[c]) ? in[c] : 0.0;
        inputBlocks_[c][blockPos_] = static_cast<float>(x);
        const double d = dryLines_[c][dryPos_];
        dryLines_[c][dryPos_] = x;
        double sum = 0.0;
        for (int j = 0; j < n - 1; ++j) {
            const double band = bandOutputs_[j][c][blockPos_];
            out[2 * j + c] = band;
            sum += band;
        }
        out[2 * (n - 1) + c] = d - sum;
    }
    ++blockPos_;
    if (++dryPos_ >= static_cast<int>(dryLines_[0].size()))
        dryPos_ = 0;
    if (blockPos_ >= partitionSize_) {
        blockPos_ = 0;
        processBlock();
    }
}

void LinearPhaseCrossover::processBlock()
{
    if (!ready_)
        return;
    bool crossFade = false;
    if (kernelsDirty_) {
        designKernels(1 - currentSet_);
        crossFade = sameBandCount_ && setBandCount_[currentSet_] == bandCount_;
        currentSet_ = 1 - currentSet_;
        kernelsDirty_ = false;
        sameBandCount_ = false;
    }

    const int p = partitionSize_;
    const std::size_t fft = static_cast<std::size_t>(fftSize_);
    for (int c = 0; c < 2; ++c) {
        float* buffer = inputBuffers_[c].data();
        std::memmove(buffer, buffer + p, sizeof(float) * static_cast<std::size_t>(p));
        std::memcpy(buffer + p, inputBlocks_[c].data(), sizeof(float) * static_cast<std::size_t>(p));
        qzfft::transform(blockSetup_, buffer, spectrumHistory_[c].data() + historyPos_ * fft,
                         workArea_.data(), qzfft::Direction::Forward);
    }

    const float scaling = 1.0f / static_cast<float>(fftSize_);
    const int bands = bandCount_ - 1;
    float* sums = accumulator_.data();  // band-major, then channel
    const auto sumOf = [&](int band, int channel) { return sums + static_cast<std::size_t>(2 * band + channel) * fft; };

    // Partition by partition, so that a block's spectrum and a kernel partition are fetched once
    // for every band and channel that uses them; each sum still runs from the newest block to
    // the oldest.
    std::memset(sums, 0, sizeof(float) * fft * static_cast<std::size_t>(2 * bands));
    for (int part = 0; part < partitionCount_; ++part) {
        const int slot = (partitionCount_ + historyPos_ - part) % partitionCount_;
        for (int j = 0; j < bands; ++j) {
            const float* kernel = kernels_[currentSet_][j].data() + part * fft;
            for (int c = 0; c < 2; ++c)
                qzfft::zconvolveAccumulate(blockSetup_, spectrumHistory_[c].data() + slot * fft, kernel,
                                           sumOf(j, c), scaling);
        }
    }

    const auto convolveOld = [&](int band, int channel, float* target) {
        std::memset(target, 0, sizeof(float) * fft);
        const float* history = spectrumHistory_[channel].data();
        const float* kernel = kernels_[1 - currentSet_][band].data();
        for (int part = 0; part < partitionCount_; ++part) {
            const int slot = (partitionCount_ + historyPos_ - part) % partitionCount_;
            qzfft::zconvolveAccumulate(blockSetup_, history + slot * fft, kernel + part * fft, target, scaling);
        }
        qzfft::transform(blockSetup_, target, target, workArea_.data(), qzfft::Direction::Backward);
    };

    for (int j = 0; j < bands; ++j) {
        for (int c = 0; c < 2; ++c) {
            float* output = bandOutputs_[j][c].data();
            float* sum = sumOf(j, c);
            qzfft::transform(blockSetup_, sum, sum, workArea_.data(), qzfft::Direction::Backward);
            const float* fresh = sum + p;
            if (!crossFade) {
                std::memcpy(output, fresh, sizeof(float) * static_cast<std::size_t>(p));
                continue;
            }
            convolveOld(j, c, previousAccumulator_.data());
            const float* old = previousAccumulator_.data() + p;
            for (int i = 0; i < p; ++i) {
                const float t = (static_cast<float>(i) + 0.5f) / static_cast<float>(p);
                output[i] = old[i] + t * (fresh[i] - old[i]);
            }
        }
    }
    historyPos_ = (historyPos_ + 1) % partitionCount_;
}

void LinearPhaseCrossover::reset()
{
    // The time-domain state is cleared even without FFT setups: the delayed input still
    // passes through the highest band then.
    for (int c = 0; c < 2; ++c) {
        zero(inputBuffers_[c], fftSize_);
        zero(spectrumHistory_[c], fftSize_ * partitionCount_);
        std::fill(inputBlocks_[c].begin(), inputBlocks_[c].end(), 0.0f);
        std::fill(dryLines_[c].begin(), dryLines_[c].end(), 0.0);
        for (auto& band : bandOutputs_)
            std::fill(band[c].begin(), band[c].end(), 0.0f);
    }
    historyPos_ = blockPos_ = dryPos_ = 0;
    if (ready_ && kernelsDirty_) {
        designKernels(currentSet_);
        kernelsDirty_ = false;
        sameBandCount_ = false;
    }
}

}  // namespace VarnossQZ
