#include "engine/spectral_splitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sdk/fft/fft.h"

namespace VarnossQZ {

namespace {

constexpr int kBaseFftSize[kSpectralQualities] = {512, 1024, 2048};
constexpr int kPastFrames[kSpectralQualities] = {8, 6, 4};
constexpr int kFutureFrames[kSpectralQualities] = {0, 2, 4};
constexpr int kMaxMedianFrames = 9;
constexpr int kMaxSpectra = 5;
constexpr float kLevelFloorDb = -120.0f;

double usableRate(double rate)
{
    return (std::isfinite(rate) && rate > 0.0) ? rate : 48000.0;
}

float gainFromDb(double db, double lowest, double highest)
{
    const double clamped = std::isfinite(db) ? std::clamp(db, lowest, highest) : 0.0;
    return clamped == 0.0 ? 1.0f : static_cast<float>(std::pow(10.0, clamped / 20.0));
}

inline void sortPair(float& a, float& b)
{
    if (a > b)
        std::swap(a, b);
}

// Exact median of nine values by a fixed exchange network; the values are reordered.
float medianOfNine(float* p)
{
    sortPair(p[1], p[2]); sortPair(p[4], p[5]); sortPair(p[7], p[8]);
    sortPair(p[0], p[1]); sortPair(p[3], p[4]); sortPair(p[6], p[7]);
    sortPair(p[1], p[2]); sortPair(p[4], p[5]); sortPair(p[7], p[8]);
    sortPair(p[0], p[3]); sortPair(p[5], p[8]); sortPair(p[4], p[7]);
    sortPair(p[3], p[6]); sortPair(p[1], p[4]); sortPair(p[2], p[5]);
    sortPair(p[4], p[7]); sortPair(p[4], p[2]); sortPair(p[6], p[4]);
    sortPair(p[4], p[2]);
    return p[4];
}

float binMagnitudeSquared(const float* spectrum, int bin, int half)
{
    if (bin == 0)
        return spectrum[0] * spectrum[0];
    if (bin == half)
        return spectrum[1] * spectrum[1];
    const float re = spectrum[2 * bin];
    const float im = spectrum[2 * bin + 1];
    return re * re + im * im;
}

double binPower(const float* spectrum, int bin)
{
    const double re = spectrum[2 * bin];
    const double im = spectrum[2 * bin + 1];
    return re * re + im * im;
}

}  // namespace

SpectralSplitter::~SpectralSplitter()
{
    destroySetups();
    ready_ = false;
}

void SpectralSplitter::destroySetups()
{
    for (auto& setup : setups_) {
        qzfft::destroySetup(setup);
        setup = nullptr;
    }
    currentSetup_ = nullptr;
    currentWindow_ = nullptr;
}

int SpectralSplitter::clampQuality(int quality)
{
    return std::clamp(quality, 0, kSpectralQualities - 1);
}

int SpectralSplitter::rateFactor(double sampleRate)
{
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0)
        return 1;
    if (sampleRate >= 128000.0)
        return 4;
    if (sampleRate >= 64000.0)
        return 2;
    return 1;
}

int SpectralSplitter::spectralFftSize(int quality, double sampleRate)
{
    return kBaseFftSize[clampQuality(quality)] * rateFactor(sampleRate);
}

int SpectralSplitter::spectralLatency(int quality, double sampleRate)
{
    const int n = spectralFftSize(quality, sampleRate);
    return n + (n / 4) * kFutureFrames[clampQuality(quality)];
}

void SpectralSplitter::prepare(double sampleRate)
{
    destroySetups();
    ready_ = false;
    sampleRate_ = usableRate(sampleRate);
    const int k = rateFactor(sampleRate_);
    maxFftSize_ = 2048 * k;
    maxLatency_ = 0;
    for (int q = 0; q < kSpectralQualities; ++q)
        maxLatency_ = std::max(maxLatency_, spectralLatency(q, sampleRate_));

    bool made = true;
    for (int q = 0; q < kSpectralQualities; ++q) {
        const int n = spectralFftSize(q, sampleRate_);
        setups_[q] = qzfft::createRealSetup(n);
        made = made && setups_[q] != nullptr;
        windows_[q].resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            windows_[q][i] = static_cast<float>(0.5 - 0.5 * std::cos(6.283185307179586 * i / n));
    }

    const std::size_t maxSize = static_cast<std::size_t>(maxFftSize_);
    const std::size_t bins = maxSize / 2 + 1;
    for (int c = 0; c < 2; ++c) {
        inputRings_[c].assign(maxSize, 0.0f);
        dryLines_[c].assign(static_cast<std::size_t>(maxLatency_), 0.0);
        overlapAdd_[c].assign(maxSize, 0.0f);
        outputBlocks_[c].assign(maxSize / 4, 0.0f);
        for (auto& spectrum : spectra_[c])
            made &= spectrum.allocate(maxSize);
        magnitudeHistory_[c].assign(kMaxMedianFrames * bins, 0.0f);
        binGains_[c].assign(bins, 1.0f);
        transientMasks_[c].assign(bins, 0.0f);
    }
    made &= frameBuffer_.allocate(maxSize);
    made &= workArea_.allocate(maxSize);
    timeScratch_.assign(maxSize / 2 + kMaxMedianFrames, 0.0f);
    sortedWindow_.assign(maxSize / 2 + kMaxMedianFrames, 0.0f);

    ready_ = made;
    configure(quality_);
}

void SpectralSplitter::configure(int quality)
{
    quality_ = clampQuality(quality);
    if (!ready_)
        return;

    const int n = spectralFftSize(quality_, sampleRate_);
    fftSize_ = n;
    hop_ = n / 4;
    pastFrames_ = kPastFrames[quality_];
    futureFrames_ = kFutureFrames[quality_];
    medianLength_ = pastFrames_ + 1 + futureFrames_;
    latency_ = n + hop_ * futureFrames_;
    currentSetup_ = setups_[quality_];
    currentWindow_ = windows_[quality_].data();

    // Hann analysis and synthesis at a quarter-frame hop sum to 3/2; the backward
    // transform multiplies by N.
    overlapScale_ = static_cast<float>((1.0 / n) * (2.0 / 3.0));
    // A full-scale sine summed over its bins gives 0 dB.
    powerScale_ = 32.0 / (3.0 * static_cast<double>(n) * static_cast<double>(n));
    medianHalfWidth_ = std::max(2, static_cast<int>(std::lround(250.0 / (sampleRate_ / n))));

    const double s = n / sampleRate_;
    const int top = n / 2 - 1;
    for (int b = 0; b < kSpectralDisplayBands; ++b) {
        const double fLo = 20.0 * std::pow(1000.0, b / 32.0);
        const double fHi = 20.0 * std::pow(1000.0, (b + 1) / 32.0);
        int lo = static_cast<int>(std::ceil(fLo * s));
        int hi = static_cast<int>(std::ceil(fHi * s)) - 1;
        if (hi < lo)
            lo = hi = static_cast<int>(std::lround(std::sqrt(fLo * fHi) * s));
        const auto limit = [top](int bin) { return bin > top ? top : (bin <= 0 ? 1 : bin); };
        bandLo_[b] = limit(lo);
        bandHi_[b] = limit(hi);
    }
    reset();
}

void SpectralSplitter::reset()
{
    if (!ready_)
        return;
    const std::size_t bins = static_cast<std::size_t>(fftSize_ / 2 + 1);
    for (int c = 0; c < 2; ++c) {
        std::fill(inputRings_[c].begin(), inputRings_[c].end(), 0.0f);
        std::fill(dryLines_[c].begin(), dryLines_[c].end(), 0.0);
        std::fill(overlapAdd_[c].begin(), overlapAdd_[c].end(), 0.0f);
        std::fill(outputBlocks_[c].begin(), outputBlocks_[c].end(), 0.0f);
        for (auto& spectrum : spectra_[c])
            std::memset(spectrum.data(), 0, sizeof(float) * static_cast<std::size_t>(maxFftSize_));
        std::fill(magnitudeHistory_[c].begin(), magnitudeHistory_[c].end(), 0.0f);
        std::fill(binGains_[c].begin(), binGains_[c].begin() + bins, 1.0f);
        std::fill(transientMasks_[c].begin(), transientMasks_[c].begin() + bins, 0.0f);
    }
    frameCounter_ = 0;
    inputPos_ = outputPos_ = hopCounter_ = dryPos_ = 0;
    fadeCount_ = 0;
    fadeLength_ = std::max(1, static_cast<int>(std::lround(0.005 * sampleRate_)));
    std::fill(std::begin(transientLevels_), std::end(transientLevels_), kLevelFloorDb);
    std::fill(std::begin(tonalLevels_), std::end(tonalLevels_), kLevelFloorDb);
}

void SpectralSplitter::setGains(const SpectralSettings& settings)
{
    settings_ = settings;
    transientGain_ = gainFromDb(settings.transientDb, -60.0, 24.0);
    tonalGain_ = gainFromDb(settings.tonalDb, -60.0, 24.0);
    const double v = std::isfinite(settings.sensitivityDb) ? std::clamp(settings.sensitivityDb, -24.0, 24.0) : 0.0;
    sensitivityFactor_ = static_cast<float>(std::pow(10.0, -v / 10.0));
}

SpectralBandLevels SpectralSplitter::takeBandLevels()
{
    SpectralBandLevels levels;
    levels.valid = true;
    std::copy(std::begin(transientLevels_), std::end(transientLevels_), levels.transientDb);
    std::copy(std::begin(tonalLevels_), std::end(tonalLevels_), levels.tonalDb);
    std::fill(std::begin(transientLevels_), std::end(transientLevels_), kLevelFloorDb);
    std::fill(std::begin(tonalLevels_), std::end(tonalLevels_), kLevelFloorDb);
    return levels;
}

void SpectralSplitter::processSample(double& wetL, double& wetR, double& dryL, double& dryR)
{
    if (!ready_)
        return;  // never switched on: the signal passes as it is
    double f = 1.0;
    if (fadeCount_ < fadeLength_) {
        ++fadeCount_;
        f = static_cast<double>(fadeCount_) / fadeLength_;
    }
    double* dry[2] = {&dryL, &dryR};
    double* wet[2] = {&wetL, &wetR};
    for (int c = 0; c < 2; ++c) {
        const double d = *dry[c];
        *dry[c] = dryLines_[c][dryPos_];
        dryLines_[c][dryPos_] = (std::isfinite(d) ? d : 0.0) * f;
        const double w = *wet[c];
        inputRings_[c][inputPos_] = static_cast<float>((std::isfinite(w) ? w : 0.0) * f);
        *wet[c] = outputBlocks_[c][outputPos_];
    }
    if (++dryPos_ >= latency_)
        dryPos_ = 0;
    if (++inputPos_ >= fftSize_)
        inputPos_ = 0;
    if (++outputPos_ >= hop_)
        outputPos_ = 0;
    if (++hopCounter_ >= hop_) {
        hopCounter_ = 0;
        processFrame();
    }
}

void SpectralSplitter::processFrame()
{
    const int n = fftSize_;
    const int half = n / 2;
    const int bins = half + 1;
    const int future = futureFrames_;
    const bool linked = settings_.linked;

    const std::uint64_t d = frameCounter_++;
    const int newSlot = static_cast<int>(d % static_cast<std::uint64_t>(future + 1));
    const int outSlot = static_cast<int>((d + 1) % static_cast<std::uint64_t>(future + 1));
    const int length = medianLength_;
    const int newRow = static_cast<int>(d % static_cast<std::uint64_t>(length));
    const int outRow = static_cast<int>((d + static_cast<std::uint64_t>(length - future)) %
                                        static_cast<std::uint64_t>(length));

    // Analysis, oldest sample first.
    float* frame = frameBuffer_.data();
    for (int c = 0; c < 2; ++c) {
        const float* ring = inputRings_[c].data();
        const int split = n - inputPos_;
        for (int i = 0; i < split; ++i)
            frame[i] = ring[inputPos_ + i] * currentWindow_[i];
        for (int i = split; i < n; ++i)
            frame[i] = ring[i - split] * currentWindow_[i];
        qzfft::transformOrdered(currentSetup_, frame, spectra_[c][newSlot].data(), workArea_.data(),
                                qzfft::Direction::Forward);
    }

    if (linked) {
        float* row = magnitudeHistory_[0].data() + static_cast<std::size_t>(newRow) * bins;
        const float* left = spectra_[0][newSlot].data();
        const float* right = spectra_[1][newSlot].data();
        for (int k = 0; k < bins; ++k)
            row[k] = std::sqrt(binMagnitudeSquared(left, k, half) + binMagnitudeSquared(right, k, half));
    } else {
        for (int c = 0; c < 2; ++c) {
            float* row = magnitudeHistory_[c].data() + static_cast<std::size_t>(newRow) * bins;
            const float* spectrum = spectra_[c][newSlot].data();
            for (int k = 0; k < bins; ++k)
                row[k] = std::sqrt(binMagnitudeSquared(spectrum, k, half));
        }
    }

    const int maskChannels = linked ? 1 : 2;
    if (transientGain_ != tonalGain_ || displayActive_) {
        for (int c = 0; c < maskChannels; ++c)
            computeMasks(c, outRow);
    } else {
        for (int c = 0; c < maskChannels; ++c) {
            std::fill(binGains_[c].begin(), binGains_[c].begin() + bins, tonalGain_);
            std::fill(transientMasks_[c].begin(), transientMasks_[c].begin() + bins, 0.0f);
        }
    }

    for (int c = 0; c < 2; ++c) {
        const float* g = binGains_[linked ? 0 : c].data();
        const float* spectrum = spectra_[c][outSlot].data();
        frame[0] = spectrum[0] * g[0];
        frame[1] = spectrum[1] * g[half];
        for (int k = 1; k < half; ++k) {
            frame[2 * k] = spectrum[2 * k] * g[k];
            frame[2 * k + 1] = spectrum[2 * k + 1] * g[k];
        }
        if (c == 0 && displayActive_)
            accumulateBandLevels(outSlot, linked);
        qzfft::transformOrdered(currentSetup_, frame, frame, workArea_.data(), qzfft::Direction::Backward);

        float* sum = overlapAdd_[c].data();
        for (int i = 0; i < n; ++i)
            sum[i] += currentWindow_[i] * frame[i] * overlapScale_;
        std::copy(sum, sum + hop_, outputBlocks_[c].data());
        std::copy(sum + hop_, sum + n, sum);
        std::fill(sum + n - hop_, sum + n, 0.0f);
    }
}

void SpectralSplitter::computeMasks(int channel, int row)
{
    const int half = fftSize_ / 2;
    const int bins = half + 1;
    const int width = medianHalfWidth_;
    const int length = medianLength_;
    const float* history = magnitudeHistory_[channel].data();
    const float* m = history + static_cast<std::size_t>(row) * bins;
    float* masks = transientMasks_[channel].data();
    float* gains = binGains_[channel].data();
    float* sorted = sortedWindow_.data();
    float* column = timeScratch_.data();
    const float k = sensitivityFactor_;
    const float tonal = tonalGain_;
    const float transient = transientGain_;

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

    for (int j = 0; j <= std::min(width, half); ++j)
        insert(m[j]);

    for (int j = 0; j <= half; ++j) {
        for (int r = 0; r < length; ++r)
            column[r] = history[static_cast<std::size_t>(r) * bins + j];
        float h;
        if (length == kMaxMedianFrames) {
            h = medianOfNine(column);
        } else {
            std::nth_element(column, column + length / 2, column + length);
            h = column[length / 2];
        }
        const float p = sorted[size / 2];
        const float e = h * k * h + p * p;
        const float mask = e > 1e-30f ? p * p / e : 0.0f;
        masks[j] = mask;
        gains[j] = tonal + (transient - tonal) * mask;
        if (j - width >= 0)
            remove(m[j - width]);
        if (j + width + 1 <= half)
            insert(m[j + width + 1]);
    }
}

void SpectralSplitter::accumulateBandLevels(int slot, bool linked)
{
    const float* left = spectra_[0][slot].data();
    const float* right = spectra_[1][slot].data();
    const float* maskL = transientMasks_[0].data();
    const float* maskR = transientMasks_[1].data();
    for (int b = 0; b < kSpectralDisplayBands; ++b) {
        double transient = 0.0;
        double tonal = 0.0;
        for (int i = bandLo_[b]; i <= bandHi_[b]; ++i) {
            // Display bands never reach DC or Nyquist.
            const double p = (binPower(left, i) + binPower(right, i)) / 2.0;
            const double m = linked ? maskL[i] : (static_cast<double>(maskL[i]) + maskR[i]) / 2.0;
            transient += m * p;
            tonal += (1.0 - m) * p;
        }
        transientLevels_[b] = std::max(transientLevels_[b],
                                       static_cast<float>(10.0 * std::log10(powerScale_ * transient + 1e-12)));
        tonalLevels_[b] = std::max(tonalLevels_[b],
                                   static_cast<float>(10.0 * std::log10(powerScale_ * tonal + 1e-12)));
    }
}

}  // namespace VarnossQZ
