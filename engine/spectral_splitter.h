#pragma once
// Splits the audio into a transient and a tonal part in the short-time Fourier domain by
// median filtering (over nine frames for the tonal estimate, over about +-250 Hz of bins for
// the transient estimate), applies a gain to each part and resynthesises by overlap-add.
// It also measures the transient and tonal energy in 32 logarithmic bands for the display.

#include <cstdint>
#include <vector>

#include <emmintrin.h>

#include "engine/aligned_float_buffer.h"

namespace qzfft {
struct Setup;
}

namespace VarnossQZ {

inline constexpr int kSpectralDisplayBands = 32;
inline constexpr int kSpectralQualities = 3;

struct SpectralSettings {
    double transientDb = 0.0;
    double tonalDb = 0.0;
    double sensitivityDb = 0.0;
    bool linked = true;  // one mask for both channels
};

struct SpectralBandLevels {
    bool valid = false;
    float transientDb[kSpectralDisplayBands] = {};
    float tonalDb[kSpectralDisplayBands] = {};
};

class SpectralSplitter {
public:
    SpectralSplitter();
    ~SpectralSplitter();
    SpectralSplitter(const SpectralSplitter&) = delete;
    SpectralSplitter& operator=(const SpectralSplitter&) = delete;

    // Setups and buffers for all three qualities at the rate; ends with configure.
    void prepare(double sampleRate);
    // Switches quality and resets; only stores the quality while not ready.
    void configure(int quality);
    // The wet pair is split and comes back processed; the dry pair comes back delayed by latency().
    // Inline: it runs once per sample, and a frame's work falls due only every hop.
    void processSample(double& wetL, double& wetR, double& dryL, double& dryR);
    // n samples in place: exactly n calls of processSample(wetL[j], wetR[j], dryL[j], dryR[j]).
    // The four arrays are apart; between events it moves whole runs at once.
    void processChunk(double* wetL, double* wetR, double* dryL, double* dryR, int n);
    void setGains(const SpectralSettings& settings);
    void setLinked(bool linked) { settings_.linked = linked; }
    void setDisplayActive(bool active) { displayActive_ = active; }
    // The highest band levels since the previous call; then both sets fall back to -120 dB.
    SpectralBandLevels takeBandLevels();
    void reset();
    // Whether the transforms and the running medians run eight lanes at a time in AVX; it can be
    // turned off (and on again where the processor has it). The output is the same either way.
    void setWideInstructions(bool on);
    bool wideInstructions() const { return wide_; }

    bool ready() const { return ready_; }
    int quality() const { return quality_; }
    int latency() const { return latency_; }
    int fftSize() const { return fftSize_; }
    int hop() const { return hop_; }
    int medianHalfWidth() const { return medianHalfWidth_; }
    int bandLo(int band) const { return bandLo_[band]; }
    int bandHi(int band) const { return bandHi_[band]; }
    const SpectralSettings& settings() const { return settings_; }
    // Per-bin transient mask (0 tonal .. 1 transient) of the last computed frame.
    const float* transientMasks(int channel) const { return transientMasks_[channel].data(); }

    static int clampQuality(int quality);
    static int spectralFftSize(int quality, double sampleRate);
    static int spectralLatency(int quality, double sampleRate);

private:
    void processFrame();
    // What falls due at hopCounter_ == nextEvent_: the frame, or a part of the next one's masks.
    void runEvent();
    // Masks and gains of one channel for frame `frame`, whose magnitudes went into history row
    // newRow and whose output frame is in history row `row`.
    void computeMasks(int channel, std::uint64_t frame, int newRow, int row);
    bool masksWanted(int channel) const;
    void prepareTonalBounds();
    void prepareTransientEstimates(int channel);
    int outputRow(std::uint64_t frame) const;
    void historyRows(int channel, const float* rows[]) const;
    void accumulateBandLevels(int slot, bool linked);
    void destroySetups();

    double sampleRate_ = 48000.0;
    bool ready_ = false;
    int quality_ = 1;
    int maxFftSize_ = 0;
    int maxLatency_ = 0;
    int fftSize_ = 1024;
    int hop_ = 256;
    int pastFrames_ = 6;
    int futureFrames_ = 2;
    int medianLength_ = 9;
    int latency_ = 1536;
    int medianHalfWidth_ = 5;
    qzfft::Setup* setups_[kSpectralQualities] = {};
    qzfft::Setup* currentSetup_ = nullptr;
    std::vector<float> windows_[kSpectralQualities];
    const float* currentWindow_ = nullptr;
    float overlapScale_ = 1.0f;
    double powerScale_ = 1.0;
    SpectralSettings settings_;
    float transientGain_ = 1.0f;
    float tonalGain_ = 1.0f;
    float sensitivityFactor_ = 1.0f;
    bool displayActive_ = false;
    bool wide_ = false;

    std::vector<float> inputRings_[2];
    std::vector<float> overlapAdd_[2];
    std::vector<float> outputBlock_;  // the hop being read out, left and right side by side
    std::vector<double> dryLine_;     // left and right side by side
    AlignedFloatBuffer spectra_[2][5];
    std::vector<float> magnitudeHistory_[2];
    std::vector<float> binGains_[2];
    std::vector<float> transientMasks_[2];
    std::vector<float> tonalEstimates_;      // per bin: the nine-frame median
    std::vector<float> transientEstimates_;  // per bin: the running median over frequency
    std::vector<float> medianScratch_;       // the running median's work area
    // Worked out between frames for the frame numbered in the tag (none: ~0).
    std::vector<float> tonalLower_[2];       // fourth and fifth smallest of the eight known rows
    std::vector<float> tonalUpper_[2];
    std::vector<float> preparedTransient_[2];
    std::uint64_t tonalBoundsFrame_[2] = {~std::uint64_t{0}, ~std::uint64_t{0}};
    std::uint64_t transientFrame_[2] = {~std::uint64_t{0}, ~std::uint64_t{0}};
    AlignedFloatBuffer frameBuffer_;
    AlignedFloatBuffer workArea_;

    std::uint64_t frameCounter_ = 0;
    int inputPos_ = 0;
    int hopCounter_ = 0;  // also the place in the hop being read out
    int nextEvent_ = 0;
    int dryPos_ = 0;
    int overlapStart_ = 0;  // where the oldest hop of the overlap-add sums is
    int fadeLength_ = 240;
    int fadeCount_ = 0;
    int bandLo_[kSpectralDisplayBands] = {};
    int bandHi_[kSpectralDisplayBands] = {};
    float transientLevels_[kSpectralDisplayBands] = {};
    float tonalLevels_[kSpectralDisplayBands] = {};
};

// One sample in and out; the frames and their preparations run in runEvent.
inline void SpectralSplitter::processSample(double& wetL, double& wetR, double& dryL, double& dryR)
{
    if (!ready_)
        return;  // never switched on: the signal passes as it is
    // Anything not finite (|x| beyond the largest double, or NaN) enters as 0.
    const __m128d largest = _mm_set1_pd(1.7976931348623157e308);
    const __m128d sign = _mm_set1_pd(-0.0);
    const auto finite = [&](__m128d x) { return _mm_and_pd(x, _mm_cmple_pd(_mm_andnot_pd(sign, x), largest)); };
    __m128d dry = finite(_mm_loadh_pd(_mm_load_sd(&dryL), &dryR));
    __m128d wet = finite(_mm_loadh_pd(_mm_load_sd(&wetL), &wetR));
    if (fadeCount_ < fadeLength_) {
        ++fadeCount_;
        const __m128d f = _mm_set1_pd(static_cast<double>(fadeCount_) / fadeLength_);
        dry = _mm_mul_pd(dry, f);
        wet = _mm_mul_pd(wet, f);
    }
    double* line = dryLine_.data() + 2 * static_cast<std::size_t>(dryPos_);
    const __m128d delayed = _mm_loadu_pd(line);
    _mm_storeu_pd(line, dry);
    _mm_storel_pd(&dryL, delayed);
    _mm_storeh_pd(&dryR, delayed);

    const __m128 in = _mm_cvtpd_ps(wet);
    _mm_store_ss(inputRings_[0].data() + inputPos_, in);
    _mm_store_ss(inputRings_[1].data() + inputPos_, _mm_shuffle_ps(in, in, _MM_SHUFFLE(1, 1, 1, 1)));
    const float* out = outputBlock_.data() + 2 * hopCounter_;
    const __m128d processed = _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(out))));
    _mm_storel_pd(&wetL, processed);
    _mm_storeh_pd(&wetR, processed);

    if (++dryPos_ >= latency_)
        dryPos_ = 0;
    if (++inputPos_ >= fftSize_)
        inputPos_ = 0;
    if (++hopCounter_ == nextEvent_)
        runEvent();
}

}  // namespace VarnossQZ
