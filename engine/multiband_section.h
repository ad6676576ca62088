#pragma once
// Transient shaping per frequency band: the detection signal is split into 2..4 bands
// (always minimum phase), each band and channel has its own detector and gain, and the audio
// is split with the same crossovers (minimum or linear phase), weighted and summed again.
// The dry signal comes back with the same phase or delay as the band sum.

#include "engine/shaper_settings.h"
#include "engine/alignment_delay.h"
#include "engine/band_detectors.h"
#include "engine/band_gains.h"
#include "engine/gain_computation.h"
#include "engine/gain_computation_wide.h"
#include "engine/linear_phase_crossover.h"
#include "engine/minimum_phase_crossover.h"
#include "engine/parameter_ramp.h"
#include "engine/processor_features.h"
#include "engine/transient_detector.h"

namespace VarnossQZ {

int clampBandCount(int bandCount);

class MultibandSection {
public:
    void prepare(double sampleRate);
    // Crossover frequencies, per-band amounts and times; band count and phase are not taken here.
    void setParameters(const ShaperSettings& settings);
    void setBandCountAndPhase(int bandCount, int phase, bool restartFade);
    void updateCrossovers();
    void updateBandTiming();

    // Once per sample, before splitAndSum. With `force` (the editor is open) it fills the bands'
    // results and their summaries; without, only what peaks and the audio need: the summaries'
    // attack and sustain gains (their other fields 0) and the band gains.
    void detectBands(const double detection[2], bool linked, const double fastLevel[2],
                     const double holdLevel[2], const ThresholdLevels& levels, bool force,
                     BandGains& out);
    static GainComputation summarizeBands(const BandGains& gains, int bandCount, int channel);

    // n samples: exactly what detectBands and splitAndSum give sample after sample, run stage by
    // stage over chunks of up to kMaxChunk. The outputs may be the audio and dry inputs. With
    // bandTotalDb and summary set (the editor is open: force) the samples' band totals and whole
    // summaries go out as well.
    static constexpr int kMaxChunk = BandDetectors::kMaxBlock;
    struct ChunkInput {
        const double* detection[2];
        const double* fastLevel[2];  // the full-band detectors after each sample
        const double* holdLevel[2];
        const double* audio[2];  // what splitAndSum splits and the dry signal it aligns
        const double* dry[2];
    };
    struct ChunkOutput {
        double* sum[2];
        double* dry[2];
        double* attackGainDb[2];  // the summaries' attack and sustain gains, per channel
        double* sustainGainDb[2];
        double (*bandTotalDb)[kMaxBands][2] = nullptr;  // per sample, band and channel
        GainComputation* summary[2] = {nullptr, nullptr};
    };
    void processChunk(const ChunkInput& in, int n, bool linked, const ThresholdLevels& levels,
                      const ChunkOutput& out);
    // Once per sample: the weighted band sum and the dry signal aligned with it.
    void splitAndSum(const double in[2], const double dry[2], double sum[2], double dryOut[2]);
    void reset();

    int bandCount() const { return bandCount_; }
    double sampleRate() const { return sampleRate_; }
    // Crossovers as last set, and as used after sanitising.
    const double* crossoverHz() const { return crossoverHz_; }
    const double* crossoverFrequencies() const { return detectionCrossover_.frequencies(); }
    double bandGain(int band, int channel) const { return bandGain_[band][channel]; }
    // The last sample's result of a band in use, whether or not detectBands gave it out.
    GainComputation bandResult(int band, int channel) const;
    BandDetectorView bandDetector(int band, int channel) const { return detectors_.view(band, channel); }

    // Whether the bands' detectors and gains run four lanes at a time in AVX, and the splits and
    // allpasses in the AVX encoding; it can be turned off (and on again where the processor has
    // it). Both ways give the same results.
    bool wideInstructions() const { return wide_; }
    void setWideInstructions(bool on);

private:
    template <bool wide>
    void detectBandsWith(const double detection[2], bool linked, const double fastLevel[2], const double holdLevel[2],
                         const ThresholdLevels& levels, bool force, BandGains& out);
    template <bool wide>
    __attribute__((always_inline)) void splitAndSumWith(const double in[2], const double dry[2], double sum[2],
                                                        double dryOut[2]);
    __attribute__((target("avx"))) void splitAndSumWide(const double in[2], const double dry[2], double sum[2],
                                                        double dryOut[2]);
    template <bool wide>
    void processChunkWith(const ChunkInput& in, int n, bool linked, const ThresholdLevels& levels,
                          const ChunkOutput& out);
    // The next sample's amounts: the resting ones, or the ramps stepped into moving*; whether any is set.
    bool nextAmounts(double movingA[], double movingS[], const double*& amountA, const double*& amountS);
    // The detection split of chunk samples from .. to - 1.
    void splitDetection(int from, int to);
    void computeGainsNarrow(bool linked, const double amountA[], const double amountS[],
                            const double attackWeight[2], const double sustainWeight[2], bool force,
                            const double* fastLanes, const double* slowLanes, const double* holdLanes,
                            double gains[][2], BandGains& out);

    // Where the last sample's band results are: none (no amounts: all 0), the four-lane
    // results per channel (linked: the left one's), or the two-lane ones.
    enum class Results { None, Wide, Narrow };
    Results results_ = Results::None;
    bool resultsLinked_ = true;
    GainQuadOutput wideResults_[2];
    BandGains narrowResults_;

    double sampleRate_ = 48000.0;
    int bandCount_ = 3;
    int phase_ = 0;
    double crossoverHz_[kMaxBands - 1] = {200.0, 2000.0, 8000.0};
    MinimumPhaseCrossover detectionCrossover_;
    MinimumPhaseCrossover audioCrossover_;
    // Since the last reset the audio split has had exactly the detection split's input, so
    // (designed alike) it is in the same state: its bands are the detection bands of the sample.
    // Only when the inputs part does the audio split take over the detection split's state
    // from before the sample, and from then on run on its own.
    bool splitsShared_ = true;
    bool sharedFresh_ = false;  // the detection split ran for this sample
    double sharedInput_[2] = {0.0, 0.0};
    double detectionBands_[2 * kMaxCrossoverBands] = {};
    double audioBands_[2 * kMaxCrossoverBands] = {};
    LinearPhaseCrossover linearCrossover_;
    StereoSectionCascade dryAllpass_;  // one allpass per crossover, both channels
    AlignmentDelay dryDelay_;  // the linear-phase split's latency
    BandDetectors detectors_;
    ParameterRamp attackRamps_[kMaxBands];
    ParameterRamp sustainRamps_[kMaxBands];
    // The amounts of the bands in use while every ramp of theirs rests (zero beyond the count).
    bool amountsResting_ = false;
    bool anyAmountResting_ = false;
    alignas(32) double restingA_[kMaxBands] = {};
    alignas(32) double restingS_[kMaxBands] = {};
    double attackTimeMs_[kMaxBands] = {10.0, 10.0, 10.0, 10.0};
    double sustainTimeMs_[kMaxBands] = {200.0, 200.0, 200.0, 200.0};
    double bandGain_[kMaxBands][2] = {{1.0, 1.0}, {1.0, 1.0}, {1.0, 1.0}, {1.0, 1.0}};
    bool wasLinked_ = true;
    bool wide_ = processorHasAvx();
    int fadeLength_ = 240;
    int detectionFade_ = 0;
    int audioFade_ = 0;

    // A chunk's stages: the split inputs side by side per sample, the bands as the splits give
    // them per sample, the detector lanes per sample, the band gains per sample.
    static constexpr int kChunkBands = 2 * kMaxBands;
    alignas(32) double chunkDetection_[2 * kMaxChunk] = {};
    alignas(32) double chunkAudio_[2 * kMaxChunk] = {};
    double chunkFade_[kMaxChunk] = {};
    alignas(32) double chunkDetectionBands_[kMaxChunk * kChunkBands] = {};
    alignas(32) double chunkAudioBands_[kMaxChunk * kChunkBands] = {};
    double chunkGate_[2][kMaxChunk] = {};
    alignas(32) double chunkFast_[kMaxChunk * BandDetectors::kLanes] = {};
    alignas(32) double chunkSlow_[kMaxChunk * BandDetectors::kLanes] = {};
    alignas(32) double chunkHold_[kMaxChunk * BandDetectors::kLanes] = {};
    alignas(32) double chunkGains_[kMaxChunk][kMaxBands][2] = {};
    // The amounts of each sample while a ramp moves, and the knee weights, for the gains' run.
    alignas(32) double chunkAmountA_[kMaxChunk][kMaxBands] = {};
    alignas(32) double chunkAmountS_[kMaxChunk][kMaxBands] = {};
    double chunkAttackWeight_[2][kMaxChunk] = {};
    double chunkSustainWeight_[2][kMaxChunk] = {};
};

}  // namespace VarnossQZ
