#pragma once
// The whole signal processing of the plug-in: detection, transient gain, lookahead,
// multiband and spectral sections, mix, output gain, clipper, monitor and bypass, and
// the meters the editor shows. Audio enters and leaves as float; inside it is double.

#include <cstdint>

#include "engine/shaper_settings.h"
#include "engine/alignment_delay.h"
#include "engine/band_gains.h"
#include "engine/detection_filter.h"
#include "engine/dsp_math.h"
#include "engine/gain_computation.h"
#include "engine/lookahead_delay.h"
#include "engine/meter_block.h"
#include "engine/meters.h"
#include "engine/multiband_section.h"
#include "engine/output_clipper.h"
#include "engine/parameter_ramp.h"
#include "engine/scope_filter.h"
#include "engine/short_delay.h"
#include "engine/spectral_splitter.h"
#include "engine/transient_detector.h"

namespace VarnossQZ {

// The part of the settings that changes the structure and latency of the signal path.
struct EngineConfiguration {
    bool multiband = false;
    std::int32_t bandCount = 3;
    std::int32_t phase = 0;  // 0 minimum phase, 1 linear phase
    bool spectral = false;
    std::int32_t quality = 1;

    // Fields of a section that is off do not count.
    bool operator==(const EngineConfiguration& other) const;
    int latency(double sampleRate) const;
};

enum class EnginePath : int { Basic = 0, Full = 1, FadeOut = 2, FadeIn = 3 };

// Gains of largest magnitude during one block, in dB.
struct BlockGainPeaks {
    double attackDb = 0.0;
    double sustainDb = 0.0;
    double clipDb = 0.0;
};

class ShaperEngine {
public:
    ShaperEngine();
    ~ShaperEngine();
    ShaperEngine(const ShaperEngine&) = delete;
    ShaperEngine& operator=(const ShaperEngine&) = delete;

    void prepare(double sampleRate);
    void reset();
    void setParameters(const ShaperSettings& settings, bool immediate);
    void reconfigure(bool restartBandFade);

    // channels is 1 or 2; inputs and outputs may be the same buffers.
    void processBlock(const float* const* inputs, float* const* outputs, int channels, int numSamples,
                      BlockGainPeaks& peaks);

    // Lookahead + requested configuration + clipper.
    int latencySamples() const;
    static int configurationLatency(double sampleRate, bool multiband, int phase, bool spectral, int quality);
    // The latency the engine runs with for these settings at its rate: the spectral section
    // counts only when it could be built.
    int latencyFor(double lookaheadMs, bool multiband, int phase, bool spectral, int quality) const;
    bool spectralAvailable() const;

    // AVX where the processor has it (the default); off runs the SSE2 forms, which give the same results.
    void setWideInstructions(bool on);
    bool wideInstructions() const { return wide; }

    void setEditorOpen(bool open);
    void setMonitorMode(int mode);

    // Read-only state for the meter record and for tests.
    double currentSampleRate() const { return sampleRate; }
    const ShaperSettings& currentSettings() const { return settings; }
    EnginePath currentPath() const { return path; }
    const EngineConfiguration& appliedConfiguration() const { return applied; }
    int monitorModeShown() const;
    int activeBandCount() const;
    bool spectralActive() const { return applied.spectral; }

    // Waveform slices waiting to be sent.
    int sliceCount() const;
    const WaveformSlice* slices() const;
    void dropSentSlices(int n);

    // The running hit capture.
    HitCaptureHeader hitCaptureHeader() const;
    const HitPoint* hitPointAt(int index) const;

    // 32 or more slices, or 64 or more unsent captured points, wait.
    bool meterBacklog() const;

    // Fills a whole record from the meters; nothing is consumed until meterBlockSent.
    MeterBlockContents fillMeterBlock(MeterBlock& block, const MeterBlockContext& context);
    // After the record went out: drop its slices, clear the report, advance the capture.
    void meterBlockSent(const MeterBlockContents& contents);
    // No record could be sent: the pending slices (up to one record's worth) and the
    // report are discarded; the capture keeps its place.
    void meterBlockLost();
    const MeterReport& meterReport() const { return meters.currentReport(); }

    // The spectral band levels since the last read-out; not valid while the section is off.
    SpectralBandLevels takeSpectralLevels();

private:
    // Runs the chain of the current path from start; returns where it stopped (the full path
    // stops early when its fade ends on the basic path).
    int processSpan(const float* const* inputs, float* const* outputs, int channels, int start, int end,
                    BlockGainPeaks& peaks, bool linkedBlock, bool monitoring);
    template <bool kFull, bool kStereo>
    int runChain(const float* const* inputs, float* const* outputs, int start, int end, BlockGainPeaks& peaks,
                 bool linkedBlock, bool monitoring);

    // The chain runs in chunks: everything up to the clipper's input, the clipper over the
    // chunk, then monitor, dry path, bypass, output and meters. Each state still sees its
    // samples in order, so the result is that of a sample-by-sample run.
    static constexpr int kChunk = 64;
    struct Chunk {
        double in[2][kChunk];        // the bounded input
        double aligned[2][kChunk];   // the detection input aligned through the sections
        double lookahead[2][kChunk]; // the input after the lookahead
        double detection[2][kChunk]; // the detection signal after its filter (the listen monitor)
        double dry[2][kChunk];       // the dry signal the mix and the delta monitor take
        double wet[2][kChunk];       // after mix and path fade
        double out[2][kChunk];       // after output gain; the clipper and then bypass work in place
        double listen[2][kChunk];    // the detection signal after the monitor's lookahead
        double bypass[2][kChunk];    // the dry path before its clipper-latency delay
        double delayed[2][kChunk];   // ...and after it
        double gain[2][kChunk];      // linear full-band gains
        double attack[kChunk];
        double sustain[kChunk];
        double levels[2][kChunk];    // the detectors' inputs
        double fast[2][kChunk];      // the detectors after each sample
        double slow[2][kChunk];
        double hold[2][kChunk];
        double clipDb[kChunk];
        // For the editor's meters.
        double gainMax[kChunk];
        double gainMin[kChunk];
        double level[kChunk];
        double hitRatio[kChunk];
        double attackShown[kChunk];
        double sustainShown[kChunk];
        // The band summaries' attack and sustain gains per channel, while the bands shape.
        double bandAttackDb[2][kChunk];
        double bandSustainDb[2][kChunk];
        // ...and, for the editor, their whole results and each band's total per channel.
        GainComputation bandSummary[2][kChunk];
        double bandTotalDb[kChunk][kMaxBands][2];
        std::uint8_t flags[kChunk];
        // The full-band gain results of each detector, member by member.
        struct Gains {
            double attackRatioDb[kChunk];
            double sustainRatioDb[kChunk];
            double attackWeight[kChunk];
            double sustainWeight[kChunk];
            double attackGainDb[kChunk];
            double sustainGainDb[kChunk];
            double totalDb[kChunk];
            GainComputationRun run()
            {
                return {attackRatioDb, sustainRatioDb, attackWeight, sustainWeight, attackGainDb, sustainGainDb, totalDb};
            }
        };
        Gains g[2];
        // Where the stages after the clipper find the detection signal, the dry signal and the
        // clipped result (the basic path leaves them where they were made).
        const double* detectionOf[2];
        const double* dryOf[2];
        double* result[2];
    };
    // Up to the clipper's input; returns how many samples ran. The staged form runs stage after
    // stage over the chunk while no fade can change the configuration; the other runs sample by
    // sample and stops early, inclusive, where a fade ends on the basic path.
    template <bool kFull, bool kStereo>
    int stagedUpToClipper(const float* inL, const float* inR, int n, BlockGainPeaks& peaks, bool unlinked,
                          bool monitoring);
    // The multiband section's detection and split over the chunk, into dry and wet.
    void bandsUpToMix(const double* alignedL, const double* alignedR, int n, bool unlinked, BlockGainPeaks& peaks);
    template <bool kStereo>
    int fullUpToClipper(const float* inL, const float* inR, int n, BlockGainPeaks& peaks, bool unlinked);
    template <bool kStereo>
    void afterClipper(float* outL, float* outR, int n, BlockGainPeaks& peaks, bool monitoring);
    // The path for the applied configuration once no fade runs.
    EnginePath steadyPath() const;
    void stepPathFade();
    void resetMeters();

    double sampleRate = 48000.0;
    ShaperSettings settings;
    LookaheadDelay audioLookahead;
    LookaheadDelay monitorLookahead;
    DetectionFilter detectionFilter;
    TransientDetector detectors[2];
    ScopeFilter scopeFilter;
    OutputClipper clipper;
    ShortDelay dryDelay;
    ShortDelay monitorDelay;
    ParameterRamp attackRamp;
    ParameterRamp sustainRamp;
    ThresholdLevels thresholdLevels;
    bool linked = true;
    double fadeStep = 1.0 / 480.0;
    double smoothCoeff = 0.0;
    double mixTarget = 1.0;
    double mixCurrent = 1.0;
    double outputTarget = 1.0;
    double outputCurrent = 1.0;
    double bypassTarget = 0.0;
    double bypassCurrent = 0.0;
    bool processedOnce = false;
    std::int32_t monitorRequested = 0;
    std::int32_t monitorCurrent = 0;
    double monitorFade = 0.0;
    std::int64_t sampleCounter = 0;
    std::int64_t lastHitSample = 0;
    std::int64_t hitHoldOff = 2400;
    bool editorOpen = false;
    Meters meters;
    BandGains bandGains;
    MultibandSection multibandSection;
    SpectralSplitter spectralSplitter;
    AlignmentDelay detectionAlign;
    AlignmentDelay dryAlign;
    EngineConfiguration applied;
    EngineConfiguration requested;
    std::int32_t extraLatency = 0;
    EnginePath path = EnginePath::Basic;
    double pathFadeGain = 1.0;
    double pathFadeStep = 1.0 / 240.0;
    bool wide = true;
    Chunk chunk;
};

}  // namespace VarnossQZ
