/*
 * Collects audio in ring buffers and, once a hop of n/4 new samples is in, transforms the latest
 * n, makes a mask per frequency bin from two medians of the magnitudes, scales the bins and adds
 * the result to an overlapping output sum. prepare allocates for the three qualities; configure
 * picks one and ends in reset. processSample and processChunk share the position counters and call
 * runEvent four times a hop, three times to prepare parts of the next masks and once for
 * processFrame. Frame numbers tell whether a prepared part belongs to the frame at hand.
 */
#include "engine/spectral_splitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "engine/dsp_math.h"
#include "engine/processor_features.h"
#include "engine/spectral_frame.h"
#include "engine/spectral_medians.h"
#include "engine/spectral_samples.h"
#include "sdk/fft/fft.h"

namespace VarnossQZ {

namespace {

constexpr int kBaseFftSize[kSpectralQualities] = {512, 1024, 2048};
// A quality trades delay for context, as each future frame adds a hop of latency. With quality 1
// the median for frame 8 covers frames 2 to 10.
constexpr int kPastFrames[kSpectralQualities] = {8, 6, 4};
constexpr int kFutureFrames[kSpectralQualities] = {0, 2, 4};
constexpr int kMaxMedianFrames = kTimeMedianRows;
static_assert(kPastFrames[0] + 1 + kFutureFrames[0] == kMaxMedianFrames &&
                  kPastFrames[1] + 1 + kFutureFrames[1] == kMaxMedianFrames &&
                  kPastFrames[2] + 1 + kFutureFrames[2] == kMaxMedianFrames,
              "every quality takes the median over nine frames");
constexpr int kMaxSpectra = 5;
constexpr float kLevelFloorDb = -120.0f;
constexpr std::uint64_t kNoFrame = ~std::uint64_t{0};

// A setting that is not finite counts as 0 dB, and 0 dB gives exactly 1. The lowest setting, -60
// dB, is still a gain of 0.001, not silence.
float gainFromDb(double db, double lowest, double highest)
{
    const double clamped = std::isfinite(db) ? std::clamp(db, lowest, highest) : 0.0;
    return clamped == 0.0 ? 1.0f : static_cast<float>(std::pow(10.0, clamped / 20.0));
}

// Bin 3 is floats 6 and 7. The bin must lie in 1..n/2 - 1: a spectrum has n floats, and bin n/2
// would index n and n + 1.
double binPower(const float* spectrum, int bin)
{
    const double re = spectrum[2 * bin];
    const double im = spectrum[2 * bin + 1];
    return re * re + im * im;
}

}  // namespace

SpectralSplitter::SpectralSplitter() { setWideInstructions(true); }

void SpectralSplitter::setWideInstructions(bool on) { wide_ = on && processorHasAvx(); }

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

int SpectralSplitter::spectralFftSize(int quality, double sampleRate)
{
    return kBaseFftSize[clampQuality(quality)] * rateFactor(sampleRate);
}

// A hop of the overlap sum is complete n samples after it came in, and each future frame holds it
// back by another hop. A size of 1024 with two future frames gives 1024 + 2 * 256 = 1536. The dry
// line wraps at this length too, which keeps both pairs aligned.
int SpectralSplitter::spectralLatency(int quality, double sampleRate)
{
    const int n = spectralFftSize(quality, sampleRate);
    return n + (n / 4) * kFutureFrames[clampQuality(quality)];
}

// Buffers are sized for the largest frame and the longest latency, so configure can switch quality
// without allocating. With a rate factor of 1 the latencies are 512, 1536 and 4096 samples.
void SpectralSplitter::prepare(double sampleRate)
{
    destroySetups();
    ready_ = false;
    sampleRate_ = sanitiseSampleRate(sampleRate);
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
        // The cosine is divided by n, not n - 1: this periodic Hann makes the overlapped squares
        // sum to a constant.
        windows_[q].resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            windows_[q][i] = static_cast<float>(0.5 - 0.5 * std::cos(6.283185307179586 * i / n));
    }

    const std::size_t maxSize = static_cast<std::size_t>(maxFftSize_);
    const std::size_t bins = maxSize / 2 + 1;
    dryLine_.assign(2 * static_cast<std::size_t>(maxLatency_), 0.0);
    outputBlock_.assign(2 * (maxSize / 4), 0.0f);
    for (int c = 0; c < 2; ++c) {
        inputRings_[c].assign(maxSize, 0.0f);
        overlapAdd_[c].assign(maxSize, 0.0f);
        for (auto& spectrum : spectra_[c])
            made &= spectrum.allocate(maxSize);
        magnitudeHistory_[c].assign(kMaxMedianFrames * bins, 0.0f);
        binGains_[c].assign(bins, 1.0f);
        transientMasks_[c].assign(bins, 0.0f);
    }
    made &= frameBuffer_.allocate(maxSize);
    made &= workArea_.allocate(maxSize);
    for (int c = 0; c < 2; ++c) {
        tonalLower_[c].assign(bins, 0.0f);
        tonalUpper_[c].assign(bins, 0.0f);
        preparedTransient_[c].assign(bins, 0.0f);
    }
    tonalEstimates_.assign(bins, 0.0f);
    transientEstimates_.assign(bins, 0.0f);
    medianScratch_.assign(static_cast<std::size_t>(runningMedianScratch(static_cast<int>(bins))), 0.0f);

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
    // 250 Hz counted in bins, at least 2: at 48000 Hz and n = 1024 a bin is 46.875 Hz wide, and
    // 5.33 rounds to 5.
    medianHalfWidth_ = std::max(2, static_cast<int>(std::lround(250.0 / (sampleRate_ / n))));

    const double s = n / sampleRate_;
    const int top = n / 2 - 1;
    for (int b = 0; b < kSpectralDisplayBands; ++b) {
        const double fLo = 20.0 * std::pow(1000.0, b / 32.0);
        const double fHi = 20.0 * std::pow(1000.0, (b + 1) / 32.0);
        // A band takes the bins with fLo <= frequency < fHi. At 48000 Hz and n = 1024 band 0 spans
        // 0.43 to 0.53 bins, so lo = 1 and hi = 0: no bin inside. The one nearest the geometric
        // middle, 0.475, is bin 0, which limit raises to 1. Narrow low bands can therefore share a
        // bin.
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
    std::fill(dryLine_.begin(), dryLine_.end(), 0.0);
    std::fill(outputBlock_.begin(), outputBlock_.end(), 0.0f);
    for (int c = 0; c < 2; ++c) {
        std::fill(inputRings_[c].begin(), inputRings_[c].end(), 0.0f);
        std::fill(overlapAdd_[c].begin(), overlapAdd_[c].end(), 0.0f);
        for (auto& spectrum : spectra_[c])
            std::memset(spectrum.data(), 0, sizeof(float) * static_cast<std::size_t>(maxFftSize_));
        std::fill(magnitudeHistory_[c].begin(), magnitudeHistory_[c].end(), 0.0f);
        std::fill(binGains_[c].begin(), binGains_[c].begin() + bins, 1.0f);
        std::fill(transientMasks_[c].begin(), transientMasks_[c].begin() + bins, 0.0f);
    }
    frameCounter_ = 0;
    // Frame numbers start again at 0, so an old tag could match a new frame and bring in medians
    // from before the reset.
    for (int c = 0; c < 2; ++c)
        tonalBoundsFrame_[c] = transientFrame_[c] = kNoFrame;
    // The positions restart together, which keeps inputPos_ at a multiple of the hop whenever a
    // frame falls due.
    inputPos_ = hopCounter_ = dryPos_ = overlapStart_ = 0;
    nextEvent_ = hop_ / 4;
    fadeCount_ = 0;
    fadeLength_ = std::max(1, static_cast<int>(std::lround(0.005 * sampleRate_)));
    std::fill(std::begin(transientLevels_), std::end(transientLevels_), kLevelFloorDb);
    std::fill(std::begin(tonalLevels_), std::end(tonalLevels_), kLevelFloorDb);
}

// Replaces all settings, linked included, so a separate setLinked has to come after it. Audio
// already in the overlap sum keeps the old gains.
void SpectralSplitter::setGains(const SpectralSettings& settings)
{
    settings_ = settings;
    transientGain_ = gainFromDb(settings.transientDb, -60.0, 24.0);
    tonalGain_ = gainFromDb(settings.tonalDb, -60.0, 24.0);
    const double v = std::isfinite(settings.sensitivityDb) ? std::clamp(settings.sensitivityDb, -24.0, 24.0) : 0.0;
    // Decibels of power with the sign turned: +10 dB gives 0.1, -10 dB gives 10.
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

void SpectralSplitter::processChunk(double* wetL, double* wetR, double* dryL, double* dryR, int n)
{
    if (!ready_)
        return;
    // SpectralRun carries no fade, so runs may start only once fadeCount_ has reached fadeLength_.
    int j = 0;
    // The fade-in, a few milliseconds after a reset, and a few samples alone, one at a time.
    for (; j < n && (fadeCount_ < fadeLength_ || n - j < 4); ++j)
        processSample(wetL[j], wetR[j], dryL[j], dryR[j]);
    // Then runs up to the next ring wrap or event.
    while (j < n) {
        // At least 1, since each position was wrapped, or its event moved on, after the previous
        // run. With hopCounter_ at 60, nextEvent_ at 64 and the rings far from their ends, 100
        // remaining samples give a run of 4.
        const int run = std::min({n - j, nextEvent_ - hopCounter_, latency_ - dryPos_, fftSize_ - inputPos_});
        const SpectralRun samples{wetL + j,
                                  wetR + j,
                                  dryL + j,
                                  dryR + j,
                                  dryLine_.data() + 2 * static_cast<std::size_t>(dryPos_),
                                  inputRings_[0].data() + inputPos_,
                                  inputRings_[1].data() + inputPos_,
                                  outputBlock_.data() + 2 * hopCounter_};
        moveSpectralRun(samples, run, wide_);
        j += run;
        if ((dryPos_ += run) == latency_)
            dryPos_ = 0;
        if ((inputPos_ += run) == fftSize_)
            inputPos_ = 0;
        // This comes last because processFrame takes inputPos_ as the place of the oldest sample,
        // which holds only after the step.
        if ((hopCounter_ += run) == nextEvent_)
            runEvent();
    }
}

// Spreads the median work over the hop. With a hop of 256 the events fall at 64, 128, 192 and 256,
// the last being the frame. Each branch must set nextEvent_ ahead of hopCounter_, or processChunk
// would get an empty run.
void SpectralSplitter::runEvent()
{
    if (hopCounter_ >= hop_) {
        hopCounter_ = 0;
        processFrame();
        nextEvent_ = hop_ / 4;
    } else if (hopCounter_ == hop_ / 4) {
        prepareTransientEstimates(0);
        nextEvent_ = hop_ / 2;
    } else if (hopCounter_ == hop_ / 2) {
        prepareTonalBounds();
        nextEvent_ = 3 * (hop_ / 4);
    } else {
        prepareTransientEstimates(1);
        nextEvent_ = hop_;
    }
}

// The next frame's masks need, per channel, the nine-frame median (eight of whose rows are
// already here) and the running median over the output row (already here when the output
// lags the newest frame). Both are worked out between frames, in calls that have nothing
// else to do; the frame uses them only when they were made for it, so the results are the
// same as when everything is computed in the frame.
bool SpectralSplitter::masksWanted(int channel) const
{
    return (transientGain_ != tonalGain_ || displayActive_) && (channel == 0 || !settings_.linked);
}

// frameCounter_ is still the number of the coming frame, as processFrame counts up on entry. That
// frame's row holds the oldest of the nine, about to be overwritten, so it is left out.
void SpectralSplitter::prepareTonalBounds()
{
    const int bins = fftSize_ / 2 + 1;
    const int newRow = static_cast<int>(frameCounter_ % static_cast<std::uint64_t>(medianLength_));
    for (int c = 0; c < 2; ++c) {
        if (!masksWanted(c))
            continue;
        const float* rows[kTimeMedianRows];
        historyRows(c, rows);
        // For eight known values 1 to 8 the bounds are 4 and 5. A ninth value of 9 makes the
        // median 5, a 2 makes it 4, and 4.5 is itself the median: the newcomer clamped to the
        // bounds.
        timeMedianBounds(rows, newRow, bins, tonalLower_[c].data(), tonalUpper_[c].data(), wide_);
        tonalBoundsFrame_[c] = frameCounter_;
    }
}

// Without future frames the output row is the newest one, which the frame itself writes, so
// nothing can be done ahead. Otherwise the row came in with an earlier frame and is final.
void SpectralSplitter::prepareTransientEstimates(int channel)
{
    if (futureFrames_ == 0 || !masksWanted(channel))
        return;
    const std::uint64_t d = frameCounter_;
    const int outRow = outputRow(d);
    const float* rows[kTimeMedianRows];
    historyRows(channel, rows);
    runningMedians(rows[outRow], fftSize_ / 2 + 1, medianHalfWidth_, preparedTransient_[channel].data(),
                   medianScratch_.data(), wide_);
    transientFrame_[channel] = d;
}

// The row of frame - futureFrames_. The median length is added first because the numbers are
// unsigned: with two future frames, frame 1 gives (1 + 7) % 9 = 8, a row still zero after the
// reset.
int SpectralSplitter::outputRow(std::uint64_t frame) const
{
    return static_cast<int>((frame + static_cast<std::uint64_t>(medianLength_ - futureFrames_)) %
                            static_cast<std::uint64_t>(medianLength_));
}

// Rows are packed by the current bin count, so at n = 1024 row 2 starts at 2 * 513 = 1026. A
// change of size makes old rows unreadable, hence the reset in configure.
void SpectralSplitter::historyRows(int channel, const float* rows[]) const
{
    const std::size_t bins = static_cast<std::size_t>(fftSize_ / 2 + 1);
    for (int r = 0; r < kTimeMedianRows; ++r)
        rows[r] = magnitudeHistory_[channel].data() + static_cast<std::size_t>(r) * bins;
}

void SpectralSplitter::processFrame()
{
    const int n = fftSize_;
    const int half = n / 2;
    const int bins = half + 1;
    const int future = futureFrames_;
    const bool linked = settings_.linked;

    // spectra_ is used as a ring of future + 1 slots, where the slot after the newest is the
    // oldest. With two future frames, d = 10 goes to slot 1, and slot 2 still holds frame 8, the
    // one to be output.
    const std::uint64_t d = frameCounter_++;
    const int newSlot = static_cast<int>(d % static_cast<std::uint64_t>(future + 1));
    const int outSlot = static_cast<int>((d + 1) % static_cast<std::uint64_t>(future + 1));
    const int length = medianLength_;
    const int newRow = static_cast<int>(d % static_cast<std::uint64_t>(length));
    const int outRow = outputRow(d);

    // Analysis, oldest sample first.
    float* frame = frameBuffer_.data();
    for (int c = 0; c < 2; ++c) {
        const float* ring = inputRings_[c].data();
        // With n = 1024 and inputPos_ at 256 the ring is read as 256..1023 and then 0..255; at
        // inputPos_ 0 the second part is empty.
        const int split = n - inputPos_;
        multiplyFrame(ring + inputPos_, currentWindow_, frame, split, wide_);
        multiplyFrame(ring, currentWindow_ + split, frame + split, n - split, wide_);
        qzfft::transformOrdered(currentSetup_, frame, spectra_[c][newSlot].data(), workArea_.data(),
                                qzfft::Direction::Forward, wide_);
    }

    // The history is written even when no masks are made, so that the medians have past frames to
    // work on once the two gains differ.
    if (linked) {
        frameMagnitudes(spectra_[0][newSlot].data(), spectra_[1][newSlot].data(), half,
                        magnitudeHistory_[0].data() + static_cast<std::size_t>(newRow) * bins, wide_);
    } else {
        for (int c = 0; c < 2; ++c)
            frameMagnitudes(spectra_[c][newSlot].data(), nullptr, half,
                            magnitudeHistory_[c].data() + static_cast<std::size_t>(newRow) * bins, wide_);
    }

    const int maskChannels = linked ? 1 : 2;
    if (transientGain_ != tonalGain_ || displayActive_) {
        for (int c = 0; c < maskChannels; ++c)
            computeMasks(c, d, newRow, outRow);
    } else {
        // Equal gains need no masks, as one flat gain serves the whole spectrum. The transforms
        // still run, which keeps the delay the same.
        for (int c = 0; c < maskChannels; ++c) {
            std::fill(binGains_[c].begin(), binGains_[c].begin() + bins, tonalGain_);
            std::fill(transientMasks_[c].begin(), transientMasks_[c].begin() + bins, 0.0f);
        }
    }

    for (int c = 0; c < 2; ++c) {
        applyBinGains(spectra_[c][outSlot].data(), binGains_[linked ? 0 : c].data(), half, frame, wide_);
        if (c == 0 && displayActive_)
            accumulateBandLevels(outSlot, linked);
        qzfft::transformOrdered(currentSetup_, frame, frame, workArea_.data(), qzfft::Direction::Backward, wide_);
        // The sums are a ring starting at the oldest hop; both parts are whole hops, multiples
        // of eight.
        float* sum = overlapAdd_[c].data();
        const int first = n - overlapStart_;
        overlapAdd(currentWindow_, frame, overlapScale_, sum + overlapStart_, first, wide_);
        overlapAdd(currentWindow_ + first, frame + first, overlapScale_, sum, overlapStart_, wide_);
    }

    // The finished hop, left and right side by side (the hop is a multiple of four); then its
    // place in the ring is cleared for the newest hop.
    float* block = outputBlock_.data();
    // This hop has now had its fourth and last overlapping frame.
    float* finishedL = overlapAdd_[0].data() + overlapStart_;
    float* finishedR = overlapAdd_[1].data() + overlapStart_;
    for (int i = 0; i < hop_; i += 4) {
        const __m128 left = _mm_loadu_ps(finishedL + i);
        const __m128 right = _mm_loadu_ps(finishedR + i);
        _mm_storeu_ps(block + 2 * i, _mm_unpacklo_ps(left, right));
        _mm_storeu_ps(block + 2 * i + 4, _mm_unpackhi_ps(left, right));
    }
    std::fill(finishedL, finishedL + hop_, 0.0f);
    std::fill(finishedR, finishedR + hop_, 0.0f);
    overlapStart_ = overlapStart_ + hop_ == n ? 0 : overlapStart_ + hop_;
}

// Each estimate is worked out here when its tag is not this frame's, as happens without future
// frames or when masks became wanted after the preparing event had passed.
void SpectralSplitter::computeMasks(int channel, std::uint64_t frame, int newRow, int row)
{
    const int bins = fftSize_ / 2 + 1;
    const float* rows[kTimeMedianRows];
    historyRows(channel, rows);
    // H: the median over the nine frames; P: the running median over the frame's bins.
    const float* transient = preparedTransient_[channel].data();
    if (transientFrame_[channel] != frame) {
        runningMedians(rows[row], bins, medianHalfWidth_, transientEstimates_.data(), medianScratch_.data(), wide_);
        transient = transientEstimates_.data();
    }

    const MaskGains gains{sensitivityFactor_, tonalGain_, transientGain_};
    float* masks = transientMasks_[channel].data();
    if (tonalBoundsFrame_[channel] == frame) {
        // The bounds of the eight rows known before: the median completed as the masks are made.
        boundedMasksAndGains(tonalLower_[channel].data(), tonalUpper_[channel].data(), rows[newRow], transient, bins,
                             gains, masks, binGains_[channel].data(), wide_);
    } else {
        float* tonal = tonalEstimates_.data();
        timeMedians(rows, bins, tonal, wide_);
        masksAndGains(tonal, transient, bins, gains, masks, binGains_[channel].data(), wide_);
    }
}

// Shares out each bin's power, averaged over the channels, by the mask: p = 0.5 with m = 0.8 adds
// 0.4 to the transient sum and 0.1 to the tonal one. Band levels only rise until takeBandLevels or
// reset.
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
        // A Hann-windowed sine of amplitude 1 centred on a bin puts n * n * (1/16 + 2/64) = 3 * n
        // * n / 32 into three bins, the inverse of powerScale_. The 1e-12 turns silence into -120
        // dB, the floor, instead of minus infinity.
        transientLevels_[b] = std::max(transientLevels_[b],
                                       static_cast<float>(10.0 * std::log10(powerScale_ * transient + 1e-12)));
        tonalLevels_[b] = std::max(tonalLevels_[b],
                                   static_cast<float>(10.0 * std::log10(powerScale_ * tonal + 1e-12)));
    }
}

}  // namespace VarnossQZ
