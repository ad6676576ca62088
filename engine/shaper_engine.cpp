/*
 * Shapes attack and sustain: detectors read the signal ahead of the audio by the lookahead, and
 * their gains act on the delayed copy, directly or per band, before mix, output gain, clipper,
 * monitor and bypass. processBlock() passes spans to runChain(), which fills one shared chunk
 * through stagedUpToClipper() while the configuration is steady or fullUpToClipper() during a path
 * fade, and finishes it in afterClipper(). setParameters() stores a requested configuration;
 * reconfigure() makes it the applied one, at once before any audio has run, otherwise at the
 * silent point of a fade.
 */
#include "engine/shaper_engine.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "engine/biquad.h"
#include "engine/dsp_math.h"
#include "engine/processor_features.h"

namespace VarnossQZ {

namespace {

// Both lookahead delays are prepared for this length and the settings are clamped to it;
// latencyFor() uses the same limit so that its answer matches.
constexpr double kMaxLookaheadMs = 5.0;
constexpr double kGainFloor = 1e-12;

// One step of a one-pole smoother that lands exactly on its target once close enough.
void smoothToward(double& current, double target, double coeff) {
    if (current == target) return;
    // The landing matters because later loops are skipped only on exact equality. From 1 to 0 with
    // a 10 ms time constant it comes after about 9,950 samples at 48 kHz, some 0.2 s.
    const double s = (current - target) * coeff;
    current = std::fabs(s) < 1e-9 ? target : target + s;
}

// Linear move toward the target that never passes it.
void moveToward(double& position, double target, double step) {
    // min and max make the last step land exactly, so tests such as monitorFade == 0.0 do come
    // true.
    if (position < target)
        position = std::min(position + step, target);
    else if (position > target)
        position = std::max(position - step, target);
}

double finiteInput(float x) {
    return std::isfinite(x) ? std::clamp(static_cast<double>(x), -kMaxInputMagnitude, kMaxInputMagnitude) : 0.0;
}

// finiteInput over n samples, two at a time.
void boundedInput(const float* in, double* out, int n) {
    const __m128d magnitudeMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    const __m128d largest = _mm_set1_pd(1.7976931348623157e308);
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        // Loads exactly two floats, so the read stays inside the array.
        const __m128d x = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i))));
        const __m128d finite = _mm_cmple_pd(_mm_and_pd(x, magnitudeMask), largest);
        const __m128d bounded =
            _mm_min_pd(_mm_max_pd(x, _mm_set1_pd(-kMaxInputMagnitude)), _mm_set1_pd(kMaxInputMagnitude));
        // For a NaN the min and max give one of their bounds, and for infinity the largest
        // magnitude, so the mask comes last and turns both into 0.
        _mm_storeu_pd(out + i, _mm_and_pd(finite, bounded));
    }
    if (i < n) out[i] = finiteInput(in[i]);
}

// The detectors' input levels: the magnitudes of both channels, or linked their larger one.
void detectionLevels(const double* left, const double* right, int n, bool stereo, bool unlinked, double* levelsLeft,
                     double* levelsRight) {
    // In mono the right pointer is not read; the linked maximum of left with itself is simply the
    // left level. Linked, only levelsLeft is written.
    if (!stereo) right = left;
    const __m128d magnitudeMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    const __m128d largest = _mm_set1_pd(1.7976931348623157e308);
    int j = 0;
    for (; j + 2 <= n; j += 2) {
        const __m128d l = _mm_and_pd(_mm_loadu_pd(left + j), magnitudeMask);
        const __m128d r = _mm_and_pd(_mm_loadu_pd(right + j), magnitudeMask);
        // A level that is not finite is 0.
        const __m128d levelL = _mm_and_pd(_mm_cmple_pd(l, largest), l);
        const __m128d levelR = _mm_and_pd(_mm_cmple_pd(r, largest), r);
        if (unlinked) {
            _mm_storeu_pd(levelsLeft + j, levelL);
            _mm_storeu_pd(levelsRight + j, levelR);
        } else {
            // std::max(levelL, levelR): neither is NaN, and equal ones are the same value.
            _mm_storeu_pd(levelsLeft + j, _mm_max_pd(levelR, levelL));
        }
    }
    for (; j < n; ++j) {
        const double levelL = safeMagnitude(left[j]);
        const double levelR = safeMagnitude(right[j]);
        if (unlinked) {
            levelsLeft[j] = levelL;
            levelsRight[j] = levelR;
        } else {
            levelsLeft[j] = std::max(levelL, levelR);
        }
    }
}

// The largest of n values and 0, where a NaN never counts: the value a running std::max from 0 ends on.
double largestOf(const double* values, int n) {
    __m128d pair = _mm_setzero_pd();
    int j = 0;
    // _mm_max_pd returns its second operand when either is NaN, so the running maximum has to stay
    // second.
    for (; j + 2 <= n; j += 2) pair = _mm_max_pd(_mm_loadu_pd(values + j), pair);
    double lanes[2];
    _mm_storeu_pd(lanes, pair);
    double largest = std::max(lanes[0], lanes[1]);
    for (; j < n; ++j) largest = std::max(largest, values[j]);
    return largest;
}

// Compares magnitudes but keeps the sign: 3 and -5 give -5. On a tie a wins.
double larger(double a, double b) {
    return std::fabs(b) > std::fabs(a) ? b : a;
}

}  // namespace

// Choices that do not matter are left out: with multiband off, a different band count or phase
// still compares equal, so changing it causes no fade.
bool EngineConfiguration::operator==(const EngineConfiguration& other) const {
    if (multiband != other.multiband || spectral != other.spectral) return false;
    if (multiband && (bandCount != other.bandCount || phase != other.phase)) return false;
    if (spectral && quality != other.quality) return false;
    return true;
}

int EngineConfiguration::latency(double sampleRate) const {
    return ShaperEngine::configurationLatency(sampleRate, multiband, phase, spectral, quality);
}

ShaperEngine::ShaperEngine() {
    wide = processorHasAvx();
    prepare(48000.0);
}

ShaperEngine::~ShaperEngine() = default;

void ShaperEngine::prepare(double rate) {
    sampleRate = sanitiseSampleRate(rate);
    const int k = rateFactor(sampleRate);

    audioLookahead.prepare(sampleRate, kMaxLookaheadMs);
    monitorLookahead.prepare(sampleRate, kMaxLookaheadMs);
    for (TransientDetector& d : detectors) d.prepare(sampleRate);
    detectionFilter.prepare(sampleRate);
    scopeFilter.prepare(sampleRate);
    clipper.prepare(sampleRate);
    // The dry and monitor paths go around the clipper, so they need its latency to line up with
    // its output in the blends.
    dryDelay.setLength(OutputClipper::kLatency);
    monitorDelay.setLength(OutputClipper::kLatency);

    const double tenMs = 0.01 * sampleRate;
    // 10 ms in whole samples: 480 at 48 kHz, 441 at 44.1 kHz.
    const int rampLength = std::max(1, static_cast<int>(std::lround(tenMs)));
    attackRamp.setLength(rampLength);
    sustainRamp.setLength(rampLength);
    fadeStep = 1.0 / std::max(tenMs, 1.0);
    smoothCoeff = std::exp(-1.0 / tenMs);

    meters.prepare(sampleRate);
    // 50 ms, or 2400 samples at 48 kHz, have to pass between two counted hits.
    hitHoldOff = std::lround(0.05 * sampleRate);

    multibandSection.prepare(sampleRate);
    spectralSplitter.prepare(sampleRate);

    // Room for the longest configuration: high-quality spectral plus the linear-phase split.
    const int alignCapacity = 4096 * k + 2560 * k - 1;
    // With a rate factor of 1 there is room for 6655 samples. Detection and dry path are delayed
    // by the same amount, so both get the same capacity.
    detectionAlign.prepare(alignCapacity);
    dryAlign.prepare(alignCapacity);

    // 5 ms each way: at 48 kHz a configuration change fades out over about 240 samples and in over
    // another 240.
    pathFadeStep = 1.0 / std::max(0.005 * sampleRate, 1.0);

    // Delays, hold window and latency depend on the sample rate, so the stored settings are worked
    // out again before the states are cleared.
    setParameters(settings, true);
    reset();
}

void ShaperEngine::reset() {
    audioLookahead.reset();
    monitorLookahead.reset();
    for (TransientDetector& d : detectors) d.reset();
    detectionFilter.reset();
    scopeFilter.reset();
    clipper.reset();
    dryDelay.reset();
    monitorDelay.reset();
    multibandSection.reset();
    spectralSplitter.reset();
    detectionAlign.reset();
    dryAlign.reset();

    // A snapped ramp takes its next target at once, so this has to come before setParameters()
    // below.
    attackRamp.snap();
    sustainRamp.snap();
    monitorCurrent = monitorRequested;
    // Far enough back that the hold-off never blocks the first hit, yet small enough that the
    // subtraction in afterClipper() does not overflow.
    lastHitSample = -(std::int64_t{1} << 40);
    monitorFade = 0.0;
    // Makes later setParameters() calls apply at once as well, until a block has been processed.
    processedOnce = false;
    sampleCounter = 0;

    // Snaps mix, output and bypass to their targets and picks the path with no fade.
    setParameters(settings, true);
    // Comes after sampleCounter went back to 0, because the meters restart from that count.
    resetMeters();
}

void ShaperEngine::setParameters(const ShaperSettings& given, bool immediate) {
    ShaperSettings s = given;
    // A non-finite amount becomes 0, meaning no shaping, before the clamp sees it.
    s.attack = clampNanLow(finiteOrZero(s.attack), -1.0, 1.0);
    s.sustain = clampNanLow(finiteOrZero(s.sustain), -1.0, 1.0);
    s.attackTime = clampNanLow(s.attackTime, 0.1, 500.0);
    s.sustainTime = clampNanLow(s.sustainTime, 1.0, 10000.0);
    s.threshold = clampNanLow(s.threshold, -120.0, 0.0);
    s.lookahead = clampNanLow(finiteOrZero(s.lookahead), 0.0, kMaxLookaheadMs);
    s.mix = clampNanLow(s.mix, 0.0, 1.0);
    s.mbBands = std::clamp(s.mbBands, 2, 4);
    // List choices outside their lists are taken as the nearest entry.
    s.detectFilter = std::clamp(s.detectFilter, 0, 3);
    s.scope = std::clamp(s.scope, 0, 3);
    s.clip = std::clamp(s.clip, 0, 2);
    s.mbPhase = std::clamp(s.mbPhase, 0, 1);
    s.quality = std::clamp(s.quality, 0, 2);
    // The clamped copy is what prepare() and reset() apply again and what the hit rule reads its
    // threshold from.
    settings = s;

    thresholdLevels = thresholdLevelsFrom(s.threshold);

    audioLookahead.setDelayMs(s.lookahead);
    monitorLookahead.setDelayMs(s.lookahead);

    detectionFilter.configure(s.detectFilter, s.detectFreq, s.detectQ);

    // The hold window depends on the lowest frequency that detection lets through, so the filter
    // is configured first and then asked for the values it took.
    const double edge = detectionLowEdge(detectionFilter.type(), detectionFilter.frequency(), detectionFilter.q());
    const int window = holdWindowSamples(sampleRate, edge);
    for (TransientDetector& d : detectors) d.setTimes(s.attackTime, s.sustainTime, window);

    // The link has an effect only while the detection filter is on and the scope is restricted. It
    // carries over frequency and Q; the scope keeps its own type.
    const bool followDetect = s.scopeLink && s.detectFilter != DetectionFilter::Off && s.scope != ScopeFilter::Full;
    scopeFilter.configure(s.scope, followDetect ? s.detectFreq : s.scopeFreq, followDetect ? s.detectQ : s.scopeQ);

    attackRamp.setTarget(s.attack);
    sustainRamp.setTarget(s.sustain);

    mixTarget = s.mix;
    // -6 dB gives about 0.501. Exactly 1.0 at 0 dB lets the chain skip the gain altogether.
    outputTarget = s.output == 0.0 ? 1.0 : std::pow(10.0, clampNanLow(s.output, -60.0, 24.0) / 20.0);

    clipper.setModeAndCeiling(s.clip, s.ceiling);

    bypassTarget = s.bypass ? 1.0 : 0.0;

    // Before the first processed sample there is no sound to fade from, so the values jump.
    const bool atOnce = immediate || !processedOnce;
    if (atOnce) {
        mixCurrent = mixTarget;
        outputCurrent = outputTarget;
        bypassCurrent = bypassTarget;
    }

    multibandSection.setParameters(s);
    SpectralSettings spectral;
    spectral.transientDb = s.transient;
    spectral.tonalDb = s.tonal;
    spectral.sensitivityDb = s.sensitivity;
    // Linking is set by processBlock() from the channel count and the stereo link, so the present
    // value is handed back unchanged.
    spectral.linked = spectralSplitter.settings().linked;
    spectralSplitter.setGains(spectral);

    // A spectral split that is not ready is not requested, so neither the path nor the latency
    // counts it.
    requested = {s.multiband, s.mbBands, s.mbPhase, s.spectral && spectralSplitter.ready(), s.quality};
    // Taken from the requested configuration, so the reported latency changes now, while a
    // fade-out may still be running the old one.
    extraLatency = requested.latency(sampleRate);

    if (atOnce) {
        // Has to come before steadyPath(), which looks at the applied configuration.
        reconfigure(false);
        pathFadeGain = 1.0;
        path = steadyPath();
    } else if (requested == applied) {
        // Back to what runs: turn a fade-out around where it is.
        if (path == EnginePath::FadeOut) path = EnginePath::FadeIn;
    } else {
        // The fade gain is not touched: a change during a fade-in turns it around from its present
        // level, and one during a fade-out just replaces the goal. Whatever is requested when the
        // gain reaches 0 is what gets applied.
        path = EnginePath::FadeOut;
    }
}

void ShaperEngine::reconfigure(bool restartBandFade) {
    // A copy of what ran so far; the tests below compare it with the new configuration to set up
    // only the sections that changed.
    const EngineConfiguration old = applied;
    applied = requested;

    const bool spectralChanged =
        old.spectral != applied.spectral || (old.spectral && applied.spectral && old.quality != applied.quality);
    // The bands take their audio from the spectral split, so a change there sets them up again
    // too, even with the same band count and phase.
    if (applied.multiband && (!old.multiband || old.bandCount != applied.bandCount || old.phase != applied.phase ||
                              spectralChanged))
        multibandSection.setBandCountAndPhase(applied.bandCount, applied.phase, restartBandFade);
    if (applied.spectral && (!old.spectral || old.quality != applied.quality))
        spectralSplitter.configure(applied.quality);

    // A new alignment starts from silence, so the dry and monitor paths replay nothing stale.
    const int before = detectionAlign.delay();
    const int latency = applied.latency(sampleRate);
    detectionAlign.setDelay(latency);
    dryAlign.setDelay(latency);
    // With an unchanged latency the rings still hold the right samples, and clearing them would
    // cut a gap into the dry path.
    if (detectionAlign.delay() != before) {
        detectionAlign.reset();
        dryAlign.reset();
    }

    // The scope filter does not run while the bands carry the shaping, so its state would be old
    // by the time it is used again.
    if (old.multiband != applied.multiband) scopeFilter.reset();
}

void ShaperEngine::processBlock(const float* const* inputs, float* const* outputs, int channels, int numSamples,
                                BlockGainPeaks& peaks) {
    // Cleared ahead of the early return, so a call with nothing to process reports no gains.
    peaks = {};
    if (!inputs || !outputs || channels < 1 || numSamples <= 0) return;
    // With more than two channels only the first two are read and written.
    channels = std::min(channels, 2);

    const bool unlinked = !settings.stereoLink && channels == 2;
    // While linked only the first detector moves. The second takes over its state here, so the
    // right channel goes on from the current envelope and not from an old one.
    if (unlinked && linked) detectors[1].copyStateFrom(detectors[0]);
    linked = !unlinked;

    // Read once per block. An open editor counts even with no monitor chosen, and a fade still
    // above 0 counts after the request has gone.
    const bool monitoring = editorOpen || monitorFade > 0.0 || monitorRequested != 0;

    processedOnce = true;
    if (path != EnginePath::Basic) {
        spectralSplitter.setLinked(linked);
        spectralSplitter.setDisplayActive(editorOpen);
    }

    // A span can end early, when a fade arrives at the basic path; the loop then picks the chain
    // anew for the rest of the block.
    int i = 0;
    while (i < numSamples) i = processSpan(inputs, outputs, channels, i, numSamples, peaks, linked, monitoring);
}

int ShaperEngine::processSpan(const float* const* inputs, float* const* outputs, int channels, int start, int end,
                              BlockGainPeaks& peaks, bool linkedBlock, bool monitoring) {
    // Turns path and channel count into template arguments, so the inner loops carry no tests for
    // them.
    const bool full = path != EnginePath::Basic;
    if (channels > 1)
        return full ? runChain<true, true>(inputs, outputs, start, end, peaks, linkedBlock, monitoring)
                    : runChain<false, true>(inputs, outputs, start, end, peaks, linkedBlock, monitoring);
    return full ? runChain<true, false>(inputs, outputs, start, end, peaks, linkedBlock, monitoring)
                : runChain<false, false>(inputs, outputs, start, end, peaks, linkedBlock, monitoring);
}

// Works in chunks of at most kChunk samples and returns the index after the last one done. That is
// less than end only when a fade finished on the basic path.
template <bool kFull, bool kStereo>
int ShaperEngine::runChain(const float* const* inputs, float* const* outputs, int start, int end,
                           BlockGainPeaks& peaks, bool linkedBlock, bool monitoring) {
    const bool unlinked = kStereo && !linkedBlock;
    int i = start;
    while (i < end) {
        const int want = std::min(end - i, kChunk);
        const float* inL = inputs[0] + i;
        const float* inR = (kStereo ? inputs[1] : inputs[0]) + i;
        // A fade can change the configuration at any sample; without one the stages run in turn.
        const int n = kFull && path != EnginePath::Full
                          ? fullUpToClipper<kStereo>(inL, inR, want, peaks, unlinked)
                          : stagedUpToClipper<kFull, kStereo>(inL, inR, want, peaks, unlinked, monitoring);
        // n can be smaller than the chunk asked for, so clipper and later stages run over exactly
        // the samples the first half has filled.
        clipper.processBlock(chunk.result[0], chunk.result[1], n, kStereo, chunk.clipDb);
        afterClipper<kStereo>(outputs[0] + i, kStereo ? outputs[1] + i : nullptr, n, peaks, monitoring);
        i += n;
        if constexpr (kFull) {
            // This instance is built for the sections; the basic path belongs to the other one,
            // which processBlock() starts next.
            if (path == EnginePath::Basic) return i;
        }
    }
    return end;
}

namespace {

// The values peaks and meters show for one sample, from the results of both channels.
struct Shown {
    // Held by reference, so a Shown must not outlive the results it was made from.
    const GainComputation& first;
    const GainComputation& second;
};

void showPeaks(const Shown& shown, BlockGainPeaks& peaks) {
    const double attackShown = larger(shown.first.attackGainDb, shown.second.attackGainDb);
    // The strict comparison keeps the earlier value on a tie, and the sign stays: +4 dB followed
    // by -6 dB leaves -6.
    if (std::fabs(attackShown) > std::fabs(peaks.attackDb)) peaks.attackDb = attackShown;
    const double sustainShown = larger(shown.first.sustainGainDb, shown.second.sustainGainDb);
    if (std::fabs(sustainShown) > std::fabs(peaks.sustainDb)) peaks.sustainDb = sustainShown;
}

// What showPeaks's rule leaves in peak after the values in order: the first of largest
// magnitude, when that is larger than the peak's.
void keepLargest(const double* values, int n, double& peak) {
    // Two running maxima; a NaN never counts, as in the rule itself.
    const __m128d magnitudeMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    __m128d pair = _mm_setzero_pd();
    int j = 0;
    // The running pair stands second so that a NaN among the values drops out.
    for (; j + 2 <= n; j += 2) pair = _mm_max_pd(_mm_and_pd(_mm_loadu_pd(values + j), magnitudeMask), pair);
    double lanes[2];
    _mm_storeu_pd(lanes, pair);
    double largest = std::max(lanes[0], lanes[1]);
    for (; j < n; ++j) largest = std::max(largest, std::fabs(values[j]));
    // For a peak of 2 and the values 1, -5, 5 the maximum is 5, which passes; the search below
    // then leaves -5, the first of that magnitude.
    if (!(largest > std::fabs(peak))) return;
    for (int j = 0; j < n; ++j) {
        // Exact equality finds a match because largest is itself the magnitude of one of the
        // values.
        if (std::fabs(values[j]) == largest) {
            peak = values[j];
            return;
        }
    }
}

// A flag is set when the weighted ratio of either channel is above 1 dB. The staged form repeats
// this rule on its arrays, so both have to change together.
std::uint8_t shownFlags(const Shown& shown) {
    std::uint8_t flags = 0;
    if (std::max(shown.first.attackWeight * shown.first.attackRatioDb,
                 shown.second.attackWeight * shown.second.attackRatioDb) > 1.0)
        flags |= kMeterAttackActive;
    if (std::max(shown.first.sustainWeight * shown.first.sustainRatioDb,
                 shown.second.sustainWeight * shown.second.sustainRatioDb) > 1.0)
        flags |= kMeterSustainActive;
    return flags;
}

}  // namespace

// Runs each stage over the whole chunk before the next, which is valid only while the
// configuration cannot change within it. The steps correspond to those of fullUpToClipper(), so a
// change in one usually needs its counterpart in the other.
template <bool kFull, bool kStereo>
int ShaperEngine::stagedUpToClipper(const float* inL, const float* inR, int n, BlockGainPeaks& peaks, bool unlinked,
                                    bool monitoring) {
    Chunk& c = chunk;
    boundedInput(inL, c.in[0], n);
    if constexpr (kStereo) {
        boundedInput(inR, c.in[1], n);
    } else {
        // Delays and spectral split take two channels, so mono needs a filled second one.
        std::copy(c.in[0], c.in[0] + n, c.in[1]);
    }

    // Detection input, aligned with the audio through the sections.
    const double* alignedL = c.in[0];
    const double* alignedR = c.in[1];
    // Without latency the alignment is the input itself; its ring is cleared when the latency
    // changes, so what it would have held is never read.
    if (kFull && detectionAlign.delay() != 0) {
        detectionAlign.processBlock(c.in[0], c.in[1], c.aligned[0], c.aligned[1], n);
        alignedL = c.aligned[0];
        alignedR = c.aligned[1];
    }

    if (detectionFilter.type() != DetectionFilter::Off) {
        for (int j = 0; j < n; ++j) {
            c.detection[0][j] = detectionFilter.process(0, alignedL[j]);
            c.detection[1][j] = kStereo ? detectionFilter.process(1, alignedR[j]) : c.detection[0][j];
        }
        // Kept for afterClipper(), where the listen monitor plays exactly what the detectors
        // heard.
        c.detectionOf[0] = c.detection[0];
        c.detectionOf[1] = c.detection[1];
    } else {
        c.detectionOf[0] = alignedL;
        c.detectionOf[1] = alignedR;
    }
    const double* detectionL = c.detectionOf[0];
    const double* detectionR = c.detectionOf[1];

    // While the bands shape, the full band has no amounts. With both amounts settled at 0 and
    // no editor, every full-band gain is 0 dB: the detectors only keep following.
    const bool bandsCarry = kFull && applied.multiband;
    const bool idle = attackRamp.settledAt(0.0) && sustainRamp.settledAt(0.0);
    // With the bands carrying, the full-band results are needed only for the editor's hit rule, so
    // a closed editor saves the work.
    const bool shaping = bandsCarry ? editorOpen : (!idle || editorOpen);
    const bool amounts = shaping && !bandsCarry;
    if (idle) {
        // One call stands for the whole chunk because a settled ramp gives the same value each
        // time. It cannot be dropped: it marks the ramp as running, so the next target is
        // approached in steps and not in a jump.
        attackRamp.next();
        sustainRamp.next();
        if (amounts) {
            std::fill(c.attack, c.attack + n, 0.0);
            std::fill(c.sustain, c.sustain + n, 0.0);
        }
    } else if (attackRamp.settledAt(attackRamp.current()) && sustainRamp.settledAt(sustainRamp.current())) {
        // Settled at some other amount: again one call each, and the value fills the chunk.
        const double A = attackRamp.next(), S = sustainRamp.next();
        if (amounts) {
            std::fill(c.attack, c.attack + n, A);
            std::fill(c.sustain, c.sustain + n, S);
        }
    } else {
        // Moving ramps step once per sample even when the bands carry, so they keep their timing.
        for (int j = 0; j < n; ++j) {
            c.attack[j] = attackRamp.next();
            c.sustain[j] = sustainRamp.next();
        }
    }
    if (shaping && bandsCarry) {
        // Zero amounts still leave the attack ratios to be computed, and the hit rule needs those.
        std::fill(c.attack, c.attack + n, 0.0);
        std::fill(c.sustain, c.sustain + n, 0.0);
    }

    const double threshold = thresholdLevels.level;
    TransientDetector& d0 = detectors[0];
    TransientDetector& d1 = detectors[1];
    // The envelopes are stored only when someone reads them: the gain computation or the band
    // section.
    const bool keep = shaping || bandsCarry;
    detectionLevels(detectionL, detectionR, n, kStereo, unlinked, c.levels[0], c.levels[1]);
    if (!unlinked) {
        // Linked, one detector follows the larger level of both channels and serves them both.
        d0.stepBlock(c.levels[0], n, threshold, c.fast[0], c.slow[0], c.hold[0]);
        if (editorOpen) std::copy(c.hold[0], c.hold[0] + n, c.level);
    } else {
        for (int j = 0; j < n; ++j) {
            // Unlinked, both detectors advance in one call, each with its own level and the same
            // threshold.
            TransientDetector::stepPair(d0, d1, c.levels[0][j], c.levels[1][j], threshold, threshold);
            if (keep) {
                c.fast[0][j] = d0.fast();
                c.slow[0][j] = d0.slow();
                c.hold[0][j] = d0.hold();
                c.fast[1][j] = d1.fast();
                c.slow[1][j] = d1.slow();
                c.hold[1][j] = d1.hold();
                c.level[j] = std::max(d0.hold(), d1.hold());
            }
        }
    }

    // Left null, these tell the scope filter to use a gain of 1.
    const double* gainL = nullptr;
    const double* gainR = nullptr;
    Chunk::Gains& g0 = c.g[0];
    // Linked, this is the same object as g0, so the code below can read both channels without a
    // separate case.
    Chunk::Gains& g1 = unlinked ? c.g[1] : c.g[0];
    if (shaping) {
        computeTransientGainBlock(c.attack, c.sustain, c.fast[0], c.slow[0], c.hold[0], n, thresholdLevels,
                                  kGainFloor, editorOpen, g0.run(), wide);
        if (unlinked)
            computeTransientGainBlock(c.attack, c.sustain, c.fast[1], c.slow[1], c.hold[1], n, thresholdLevels,
                                      kGainFloor, editorOpen, g1.run(), wide);
        if (editorOpen) {
            // The hit rule looks at the full-band detectors, also while the bands shape.
            for (int j = 0; j < n; ++j) c.hitRatio[j] = std::max(g0.attackRatioDb[j], g1.attackRatioDb[j]);
        }
    }
    if (shaping && !bandsCarry) {
        linearGainsBlock(g0.totalDb, c.gain[0], n, wide);
        // Linked, both channels share one gain array; unlinked, the right one is replaced below.
        gainL = gainR = c.gain[0];
        if (unlinked) {
            linearGainsBlock(g1.totalDb, c.gain[1], n, wide);
            gainR = c.gain[1];
            for (int j = 0; j < n; ++j) {
                c.attackShown[j] = larger(g0.attackGainDb[j], g1.attackGainDb[j]);
                c.sustainShown[j] = larger(g0.sustainGainDb[j], g1.sustainGainDb[j]);
            }
            keepLargest(c.attackShown, n, peaks.attackDb);
            keepLargest(c.sustainShown, n, peaks.sustainDb);
        } else {
            // Linked, both channels show the same.
            keepLargest(g0.attackGainDb, n, peaks.attackDb);
            keepLargest(g0.sustainGainDb, n, peaks.sustainDb);
        }
        if (editorOpen) {
            for (int j = 0; j < n; ++j) {
                // The meters get the range over both channels; linked, both ends are the same
                // value.
                c.gainMax[j] = std::max(g0.totalDb[j], g1.totalDb[j]);
                c.gainMin[j] = std::min(g0.totalDb[j], g1.totalDb[j]);
                std::uint8_t flags = 0;
                if (std::max(g0.attackWeight[j] * g0.attackRatioDb[j], g1.attackWeight[j] * g1.attackRatioDb[j]) > 1.0)
                    flags |= kMeterAttackActive;
                if (std::max(g0.sustainWeight[j] * g0.sustainRatioDb[j], g1.sustainWeight[j] * g1.sustainRatioDb[j]) >
                    1.0)
                    flags |= kMeterSustainActive;
                c.flags[j] = flags;
            }
        }
    }

    const double* dryL;
    const double* dryR;
    if constexpr (!kFull) {
        // The lookahead's output is both the dry signal of the mix and the dry path.
        audioLookahead.processBlock(c.in[0], c.in[1], c.bypass[0], c.bypass[1], n);
        // Pointers into the bypass buffers, so the basic path gets along without a separate dry
        // copy. Nothing may write to those before the mix is done.
        dryL = c.bypass[0];
        dryR = c.bypass[1];
        scopeFilter.applyGainBlock(dryL, dryR, c.wet[0], kStereo ? c.wet[1] : nullptr, gainL, gainR, n);
        if constexpr (!kStereo) std::copy(c.wet[0], c.wet[0] + n, c.wet[1]);
    } else {
        audioLookahead.processBlock(c.in[0], c.in[1], c.lookahead[0], c.lookahead[1], n);
        if (bandsCarry) {
            // Needs the envelopes from above and the lookahead output, so it cannot move further
            // up.
            bandsUpToMix(alignedL, alignedR, n, unlinked, peaks);
        } else {
            // The spectral split works in place on copies of the lookahead signal, the scope's gains after it.
            const double* shapedL = c.lookahead[0];
            const double* shapedR = c.lookahead[1];
            for (int k = 0; k < 2; ++k)
                std::copy(c.lookahead[k], c.lookahead[k] + n, c.dry[k]);
            if (applied.spectral) {
                for (int k = 0; k < 2; ++k)
                    std::copy(c.lookahead[k], c.lookahead[k] + n, c.wet[k]);
                // The dry copies are handed in together with the wet ones because the mix below
                // needs both at the same delay.
                spectralSplitter.processChunk(c.wet[0], c.wet[1], c.dry[0], c.dry[1], n);
                shapedL = c.wet[0];
                shapedR = c.wet[1];
            }
            // With the spectral split on, input and output are the same arrays, which
            // applyGainBlock() allows.
            scopeFilter.applyGainBlock(shapedL, shapedR, c.wet[0], kStereo ? c.wet[1] : nullptr, gainL, gainR, n);
            if constexpr (!kStereo) std::copy(c.wet[0], c.wet[0] + n, c.wet[1]);
        }
        dryL = c.dry[0];
        dryR = c.dry[1];
    }
    c.dryOf[0] = dryL;
    c.dryOf[1] = dryR;

    // Skipped only when the mix rests at exactly 1. At rest on any other value the blend still has
    // to be made.
    if (!(mixCurrent == mixTarget && mixCurrent == 1.0)) {
        for (int j = 0; j < n; ++j) {
            smoothToward(mixCurrent, mixTarget, smoothCoeff);
            if (mixCurrent != 1.0) {
                // A mix of 0.25 with wet 0.8 and dry 0.4 gives 0.4 * 0.25 + 0.4 = 0.5.
                c.wet[0][j] = (c.wet[0][j] - dryL[j]) * mixCurrent + dryL[j];
                c.wet[1][j] = (c.wet[1][j] - dryR[j]) * mixCurrent + dryR[j];
            }
        }
    }

    // Only the delta monitor needs the signal before output gain and clipper.
    if (monitoring) {
        // The delta monitor subtracts dry from wet, so the wet signal is kept and gain and clipper
        // work on a copy. Without monitoring they work in the wet buffers themselves.
        std::copy(c.wet[0], c.wet[0] + n, c.out[0]);
        std::copy(c.wet[1], c.wet[1] + n, c.out[1]);
        c.result[0] = c.out[0];
        c.result[1] = c.out[1];
    } else {
        c.result[0] = c.wet[0];
        c.result[1] = c.wet[1];
    }
    double* outL = c.result[0];
    double* outR = c.result[1];
    // The gain comes before the clipper, so raising the output drives the signal further into the
    // ceiling and does not lift it above.
    if (!(outputCurrent == outputTarget && outputCurrent == 1.0)) {
        for (int j = 0; j < n; ++j) {
            smoothToward(outputCurrent, outputTarget, smoothCoeff);
            if (outputCurrent != 1.0) {
                outL[j] *= outputCurrent;
                outR[j] *= outputCurrent;
            }
        }
    }

    if constexpr (kFull) {
        // The bypass signal is the lookahead output delayed by the latency of the sections, so
        // that it lines up with the processed one.
        if (dryAlign.delay() != 0) {
            dryAlign.processBlock(c.lookahead[0], c.lookahead[1], c.bypass[0], c.bypass[1], n);
        } else {
            std::copy(c.lookahead[0], c.lookahead[0] + n, c.bypass[0]);
            std::copy(c.lookahead[1], c.lookahead[1] + n, c.bypass[1]);
        }
    }
    return n;
}

void ShaperEngine::bandsUpToMix(const double* alignedL, const double* alignedR, int n, bool unlinked,
                                BlockGainPeaks& peaks) {
    Chunk& c = chunk;
    const bool editor = editorOpen;
    // Linked, the right channel reads the envelopes of the first detector, as the second one
    // stands still.
    const int k = unlinked ? 1 : 0;
    // Stage by stage: the spectral split runs on the lookahead signal first, so the band split
    // knows its whole chunk of audio before the detection runs.
    const double* audio[2] = {c.lookahead[0], c.lookahead[1]};
    const double* dry[2] = {c.lookahead[0], c.lookahead[1]};
    if (applied.spectral) {
        for (int ch = 0; ch < 2; ++ch) {
            std::copy(c.lookahead[ch], c.lookahead[ch] + n, c.wet[ch]);
            std::copy(c.lookahead[ch], c.lookahead[ch] + n, c.dry[ch]);
        }
        spectralSplitter.processChunk(c.wet[0], c.wet[1], c.dry[0], c.dry[1], n);
        audio[0] = c.wet[0];
        audio[1] = c.wet[1];
        dry[0] = c.dry[0];
        dry[1] = c.dry[1];
    }
    // Detection, envelopes, audio and dry signal, in this order. The detection input is the
    // aligned signal before the detection filter; only the envelopes come from the filtered one.
    const MultibandSection::ChunkInput in{
        {alignedL, alignedR}, {c.fast[0], c.fast[k]}, {c.hold[0], c.hold[k]}, {audio[0], audio[1]}, {dry[0], dry[1]}};
    // After a spectral split the audio and dry inputs are these same arrays, so the band section
    // has to work in place.
    MultibandSection::ChunkOutput out{
        {c.wet[0], c.wet[1]}, {c.dry[0], c.dry[1]}, {c.bandAttackDb[0], c.bandAttackDb[1]},
        {c.bandSustainDb[0], c.bandSustainDb[1]}};
    // Without the editor these pointers stay as they are and the per-band totals are not asked
    // for.
    if (editor) {
        out.bandTotalDb = c.bandTotalDb;
        out.summary[0] = c.bandSummary[0];
        out.summary[1] = c.bandSummary[1];
    }
    multibandSection.processChunk(in, n, !unlinked, thresholdLevels, out);

    // The summaries as the peaks show them: the larger of the channels.
    if (unlinked) {
        for (int j = 0; j < n; ++j) {
            c.attackShown[j] = larger(c.bandAttackDb[0][j], c.bandAttackDb[1][j]);
            c.sustainShown[j] = larger(c.bandSustainDb[0][j], c.bandSustainDb[1][j]);
        }
        keepLargest(c.attackShown, n, peaks.attackDb);
        keepLargest(c.sustainShown, n, peaks.sustainDb);
    } else {
        keepLargest(c.bandAttackDb[0], n, peaks.attackDb);
        keepLargest(c.bandSustainDb[0], n, peaks.sustainDb);
    }
    if (!editor) return;
    const int bands = multibandSection.bandCount();
    for (int j = 0; j < n; ++j) {
        const Shown shown{c.bandSummary[0][j], c.bandSummary[1][j]};
        c.gainMax[j] = std::max(shown.first.totalDb, shown.second.totalDb);
        c.gainMin[j] = std::min(shown.first.totalDb, shown.second.totalDb);
        c.flags[j] = shownFlags(shown);
        for (int b = 0; b < bands; ++b) {
            // Indexed by sample, band and channel; the larger and the smaller of both channels go
            // to the meter of that band.
            const double t0 = c.bandTotalDb[j][b][0];
            const double t1 = c.bandTotalDb[j][b][1];
            meters.bandExtremes(b, std::max(t0, t1), std::min(t0, t1));
        }
    }
}

// Takes each sample through all stages before the next one, because the fade step may swap the
// configuration between two samples. Returns how many samples it has done, fewer than n when the
// fade ends on the basic path.
template <bool kStereo>
int ShaperEngine::fullUpToClipper(const float* inL, const float* inR, int n, BlockGainPeaks& peaks,
                                  bool unlinked) {
    Chunk& c = chunk;
    const bool filterOn = detectionFilter.type() != DetectionFilter::Off;
    // Here the results have buffers of their own; afterClipper() finds them through the same
    // pointers the staged form sets.
    for (int k = 0; k < 2; ++k) {
        c.detectionOf[k] = c.detection[k];
        c.dryOf[k] = c.dry[k];
        c.result[k] = c.out[k];
    }

    for (int j = 0; j < n; ++j) {
        // A sample that is not finite counts as silence from the very start; a huge one is bounded.
        const double L = finiteInput(inL[j]);
        const double R = kStereo ? finiteInput(inR[j]) : L;
        c.in[0][j] = L;
        c.in[1][j] = R;

        // Detection input, aligned with the audio through the sections.
        double aL = L, aR = R;
        // Runs even at a delay of 0, so the ring needs no special case when the configuration
        // changes within the chunk.
        detectionAlign.process(aL, aR);

        double dL = aL, dR = aR;
        if (filterOn) {
            dL = detectionFilter.process(0, aL);
            dR = kStereo ? detectionFilter.process(1, aR) : dL;
        }
        c.detection[0][j] = dL;
        c.detection[1][j] = dR;
        const double levelL = safeMagnitude(dL);
        const double levelR = kStereo ? safeMagnitude(dR) : levelL;

        // The ramps advance even when the bands carry and the amounts are then set to 0, so they
        // do not lag behind later.
        double A = attackRamp.next();
        double S = sustainRamp.next();
        // Read for each sample, since the fade step further down may have applied another
        // configuration.
        const bool bandsCarry = applied.multiband;
        if (bandsCarry) A = S = 0.0;

        if (unlinked) {
            detectors[0].step(levelL, thresholdLevels.level);
            detectors[1].step(levelR, thresholdLevels.level);
        } else {
            detectors[0].step(std::max(levelL, levelR), thresholdLevels.level);
        }

        GainComputation g0, g1;
        // Skipped when both amounts are 0 and no editor looks on; the default results then stand
        // for 0 dB.
        if (A != 0.0 || S != 0.0 || editorOpen) {
            const TransientDetector& d0 = detectors[0];
            g0 = computeTransientGain(A, S, d0.fast(), d0.slow(), d0.hold(), thresholdLevels, kGainFloor, editorOpen);
            if (unlinked) {
                const TransientDetector& d1 = detectors[1];
                g1 = computeTransientGain(A, S, d1.fast(), d1.slow(), d1.hold(), thresholdLevels, kGainFloor,
                                          editorOpen);
            }
        }
        // Linked, the right channel has the left one's results.
        const GainComputation& full1 = unlinked ? g1 : g0;
        double gL, gR;
        linearGains(g0.totalDb, full1.totalDb, gL, gR);
        // Linked, the right gain is taken from the left so that the two are identical.
        if (!unlinked) gR = gL;

        // The results that peaks and meters show: full band, or the band summaries.
        const GainComputation* shown0 = &g0;
        const GainComputation* shown1 = &full1;
        if (bandsCarry) {
            const TransientDetector& d1 = unlinked ? detectors[1] : detectors[0];
            // The bands get the aligned input without the detection filter, while the envelopes
            // beside it come from the filtered signal.
            const double detection[2] = {aL, aR};
            const double fast[2] = {detectors[0].fast(), d1.fast()};
            const double hold[2] = {detectors[0].hold(), d1.hold()};
            multibandSection.detectBands(detection, !unlinked, fast, hold, thresholdLevels, editorOpen, bandGains);
            shown0 = &bandGains.summary[0];
            shown1 = &bandGains.summary[1];
        }
        const Shown shown{*shown0, *shown1};
        showPeaks(shown, peaks);
        if (editorOpen) {
            c.gainMax[j] = std::max(shown.first.totalDb, shown.second.totalDb);
            c.gainMin[j] = std::min(shown.first.totalDb, shown.second.totalDb);
            c.flags[j] = shownFlags(shown);
            c.level[j] = unlinked ? std::max(detectors[0].hold(), detectors[1].hold()) : detectors[0].hold();
            // The hit rule looks at the full-band detectors, also while the bands shape.
            c.hitRatio[j] = std::max(g0.attackRatioDb, full1.attackRatioDb);
        }

        double mL = L, mR = R;
        // Comes after detection: the detectors have seen this sample already, and the audio leaves
        // the delay later by the lookahead.
        audioLookahead.process(mL, mR);

        double uL = mL, uR = mR, eL = mL, eR = mR;
        // Turns u into the audio to be shaped and e into its dry partner; without the split both
        // stay the lookahead output.
        if (applied.spectral) spectralSplitter.processSample(uL, uR, eL, eR);

        double wL, wR;
        if (bandsCarry) {
            const double in[2] = {uL, uR};
            const double dry[2] = {eL, eR};
            double sum[2], dryOut[2];
            multibandSection.splitAndSum(in, dry, sum, dryOut);
            wL = sum[0];
            wR = sum[1];
            eL = dryOut[0];
            eR = dryOut[1];
        } else {
            scopeFilter.stepCrossfade();
            wL = scopeFilter.applyGain(0, uL, gL);
            wR = kStereo ? scopeFilter.applyGain(1, uR, gR) : wL;
        }

        smoothToward(mixCurrent, mixTarget, smoothCoeff);
        if (mixCurrent != 1.0) {
            wL = (wL - eL) * mixCurrent + eL;
            wR = (wR - eR) * mixCurrent + eR;
        }

        // The fade scales only the processed signal; the dry partner and the bypass path keep
        // their level. The gain is used before it is stepped, so the first sample of a new
        // configuration is multiplied by 0.
        if (path == EnginePath::FadeOut || path == EnginePath::FadeIn) {
            wL *= pathFadeGain;
            wR *= pathFadeGain;
            stepPathFade();
        }

        smoothToward(outputCurrent, outputTarget, smoothCoeff);
        double oL = wL, oR = wR;
        if (outputCurrent != 1.0) {
            oL *= outputCurrent;
            oR *= outputCurrent;
        }

        c.dry[0][j] = eL;
        c.dry[1][j] = eR;
        c.wet[0][j] = wL;
        c.wet[1][j] = wR;
        // Stored apart from the wet signal because the delta monitor has to see it without the
        // output gain.
        c.out[0][j] = oL;
        c.out[1][j] = oR;

        // A new configuration resets the alignment, so the dry path goes through it here, after
        // this sample's fade step.
        double bL = mL, bR = mR;
        dryAlign.process(bL, bR);
        c.bypass[0][j] = bL;
        c.bypass[1][j] = bR;

        // The band meters, with the band count as it is after this sample's fade step.
        if (editorOpen && bandsCarry) meters.bandExtremes(bandGains, multibandSection.bandCount());

        // This sample is the last of the fade and belongs to this run, hence j + 1; the caller
        // gives the remaining ones to the basic chain.
        if (path == EnginePath::Basic) return j + 1;
    }
    return n;
}

// Finishes the chunk in place: monitor blend, bypass blend, conversion to float, then the meters.
// It expects the chunk's buffers to hold the same n samples that went through the clipper.
template <bool kStereo>
void ShaperEngine::afterClipper(float* outL, float* outR, int n, BlockGainPeaks& peaks,
                                bool monitoring) {
    Chunk& c = chunk;
    double* const* result = c.result;
    const double* const* dryOf = c.dryOf;
    peaks.clipDb = std::max(peaks.clipDb, largestOf(c.clipDb, n));

    // The clipper's output becomes the blend of output and monitor, in place.
    if (monitoring) {
        // The listen monitor's lookahead keeps running while the editor is open.
        monitorLookahead.processBlock(c.detectionOf[0], c.detectionOf[1], c.listen[0], c.listen[1], n);
    }
    // With no monitor asked for and none fading, the output passes.
    if (monitoring && (monitorFade > 0.0 || monitorRequested != 0)) {
        for (int j = 0; j < n; ++j) {
            const double hL = c.listen[0][j], hR = c.listen[1][j];

            if (monitorFade > 0.0 || monitorRequested != 0) {
                // The fade rises only while the running monitor is the requested one. Going from
                // one monitor to another therefore leads down to the plain output, switches there,
                // and rises again.
                const double target = (monitorCurrent == monitorRequested && monitorCurrent != 0) ? 1.0 : 0.0;
                moveToward(monitorFade, target, fadeStep);
                // The switch waits for a fade of exactly 0, and the ring is cleared so that the
                // new monitor does not begin with samples of the old one.
                if (monitorFade == 0.0 && monitorCurrent != monitorRequested) {
                    monitorDelay.reset();
                    monitorCurrent = monitorRequested;
                }
            }

            double monL, monR;
            // Mode 1 plays the detection signal. The other modes play the difference between wet
            // and dry, which is what the shaping has added or taken away.
            if (monitorCurrent == 1) {
                monL = hL;
                monR = hR;
            } else {
                monL = c.wet[0][j] - dryOf[0][j];
                monR = c.wet[1][j] - dryOf[1][j];
            }
            // Delays the monitor by the clipper's latency, so that it blends with the output
            // without an offset.
            if ((monitorFade > 0.0 || monitorRequested != 0) && monitorDelay.length() != 0)
                monitorDelay.process(monL, monR);

            const double oL = result[0][j], oR = result[1][j];
            if (monitorFade >= 1.0) {
                result[0][j] = monL;
                result[1][j] = monR;
            } else if (monitorFade > 0.0) {
                const double t = smoothstep(monitorFade);
                result[0][j] = oL + (monL - oL) * t;
                result[1][j] = oR + (monR - oR) * t;
            }
        }
    }

    // The dry path, delayed like the clipper, and the bypass fade toward it.
    dryDelay.processBlock(c.bypass[0], c.bypass[1], c.delayed[0], c.delayed[1], n);
    // The delay above has already run, so the dry path is continuous whenever a bypass fade
    // begins.
    if (bypassCurrent == bypassTarget && bypassCurrent <= 0.0) {
        // Not bypassed: the blend passes.
    } else if (bypassCurrent == bypassTarget && bypassCurrent >= 1.0) {
        std::copy(c.delayed[0], c.delayed[0] + n, result[0]);
        std::copy(c.delayed[1], c.delayed[1] + n, result[1]);
    } else {
        for (int j = 0; j < n; ++j) {
            // The fade moves from where it is, so toggling bypass halfway turns it around without
            // a jump.
            moveToward(bypassCurrent, bypassTarget, fadeStep);
            const double bL = c.delayed[0][j], bR = c.delayed[1][j];
            const double blendL = result[0][j], blendR = result[1][j];
            if (bypassCurrent >= 1.0) {
                result[0][j] = bL;
                result[1][j] = bR;
            } else if (bypassCurrent > 0.0) {
                const double t = smoothstep(bypassCurrent);
                result[0][j] = blendL + (bL - blendL) * t;
                result[1][j] = blendR + (bR - blendR) * t;
            }
        }
    }

    for (int j = 0; j < n; ++j) outL[j] = static_cast<float>(result[0][j]);
    // In mono outR is null and must not be touched.
    if constexpr (kStereo) {
        for (int j = 0; j < n; ++j) outR[j] = static_cast<float>(result[1][j]);
    }

    if (editorOpen) {
        const double thresholdDb = settings.threshold;
        for (int j = 0; j < n; ++j) {
            const double clipDb = c.clipDb[j];
            std::uint8_t flags = c.flags[j];
            if (clipDb > 0.05) flags |= kMeterClipping;
            // The position since the last reset, counted across blocks, so the hold-off also works
            // over block borders.
            const std::int64_t sample = sampleCounter + j;
            // A hit needs an attack ratio above 3 dB and enough distance from the last hit; the
            // level test below adds that it must reach the threshold.
            if (c.hitRatio[j] > 3.0 && sample - lastHitSample >= hitHoldOff) {
                const double level = c.level[j];
                // A level of 0.1 gives -20 dB. The limit of 1e-12 is -240 dB itself, so the
                // fallback continues the scale and keeps the logarithm away from 0.
                const double levelDb = level > 1e-12 ? 20.0 * std::log10(level) : -240.0;
                if (levelDb >= thresholdDb) {
                    meters.countHit();
                    lastHitSample = sample;
                    // The detectors see the onset before the audio has left the lookahead, so the
                    // capture starts later by that delay.
                    meters.capture().start(sample + audioLookahead.reportedDelay(), levelDb, thresholdDb);
                    flags |= kMeterHit;
                }
            }
            // Read after monitor and bypass, so the meters show what is actually sent out.
            const double yL = result[0][j];
            const double yR = kStereo ? result[1][j] : yL;
            const double L = c.in[0][j];
            const double R = kStereo ? c.in[1][j] : L;
            const double eL = dryOf[0][j];
            const double eR = kStereo ? dryOf[1][j] : eL;
            meters.accumulate(L, R, eL, eR, yL, yR, c.gainMax[j], c.gainMin[j], flags, clipDb, c.level[j]);
        }
    }
    // Advances with a closed editor too, so positions stay right when it is opened later.
    sampleCounter += n;
}

// Goes by the applied configuration, so it is asked only after reconfigure() has run.
EnginePath ShaperEngine::steadyPath() const {
    return (applied.multiband || applied.spectral) ? EnginePath::Full : EnginePath::Basic;
}

void ShaperEngine::stepPathFade() {
    if (path == EnginePath::FadeOut) {
        pathFadeGain -= pathFadeStep;
        if (pathFadeGain <= 0.0) {
            pathFadeGain = 0.0;
            // Happens while the processed signal is at 0, so the jump to other sections and delays
            // is not heard in it. Even a change to the basic path fades in through the full chain
            // first.
            reconfigure(true);
            path = EnginePath::FadeIn;
        }
    } else if (path == EnginePath::FadeIn) {
        pathFadeGain += pathFadeStep;
        if (pathFadeGain >= 1.0) {
            pathFadeGain = 1.0;
            // Only a completed fade-in returns to a steady path; until then the sample-by-sample
            // form stays in charge.
            path = steadyPath();
        }
    }
}

int ShaperEngine::latencySamples() const {
    // With no sections and no lookahead, only the clipper's 4 samples remain. The extra part
    // follows the requested configuration, not the one still fading out.
    return extraLatency + audioLookahead.reportedDelay() + OutputClipper::kLatency;
}

int ShaperEngine::configurationLatency(double sampleRate, bool multiband, int phase, bool spectral, int quality) {
    int latency = 0;
    if (spectral) latency += SpectralSplitter::spectralLatency(quality, sampleRate);
    // Of the two phase choices only 1 adds latency.
    if (multiband && phase == 1) latency += LinearPhaseCrossover::linearPhaseLatency(sampleRate);
    return latency;
}

// Answers for settings that are not in effect, without changing anything. Lookahead and spectral
// availability are treated as in setParameters(), so both arrive at the same figure.
int ShaperEngine::latencyFor(double lookaheadMs, bool multiband, int phase, bool spectral, int quality) const {
    const double ms = clampNanLow(finiteOrZero(lookaheadMs), 0.0, kMaxLookaheadMs);
    return lookaheadSamples(sampleRate, ms, kMaxLookaheadMs) +
           configurationLatency(sampleRate, multiband, phase, spectral && spectralAvailable(), quality) +
           OutputClipper::kLatency;
}

bool ShaperEngine::spectralAvailable() const {
    return spectralSplitter.ready();
}

void ShaperEngine::setWideInstructions(bool on) {
    // The engine's own flag is limited to what the processor offers; the sections are given the
    // plain request.
    wide = on && processorHasAvx();
    clipper.setWideInstructions(on);
    multibandSection.setWideInstructions(on);
    spectralSplitter.setWideInstructions(on);
}

void ShaperEngine::setEditorOpen(bool open) {
    // Only a real change clears the meters, so calling this repeatedly with the same value is
    // harmless to them.
    if (open != editorOpen) resetMeters();
    editorOpen = open;
}

void ShaperEngine::setMonitorMode(int mode) {
    // Takes effect in afterClipper(), which fades toward it. 0 means no monitor.
    monitorRequested = mode;
}

int ShaperEngine::monitorModeShown() const {
    // Names the monitor that can still be heard, so it lags behind the request until the fade is
    // over.
    return monitorFade > 0.0 ? monitorCurrent : 0;
}

int ShaperEngine::activeBandCount() const {
    // Counts the bands that run, which during a fade-out are still those of the old configuration.
    return applied.multiband ? applied.bandCount : 0;
}

void ShaperEngine::resetMeters() {
    // The sample count itself goes on; the meters are only told where they start afresh.
    meters.reset(sampleCounter);
}

int ShaperEngine::sliceCount() const {
    return meters.slices().count();
}

const WaveformSlice* ShaperEngine::slices() const {
    return meters.slices().data();
}

void ShaperEngine::dropSentSlices(int n) {
    meters.slices().dropFront(n);
}

HitCaptureHeader ShaperEngine::hitCaptureHeader() const {
    return meters.capture().header();
}

const HitPoint* ShaperEngine::hitPointAt(int index) const {
    return meters.capture().pointAt(index);
}

bool ShaperEngine::meterBacklog() const {
    return meters.backlog();
}

SpectralBandLevels ShaperEngine::takeSpectralLevels() {
    // Without the split in use there are no levels to take, and an empty result goes back.
    if (!applied.spectral) return {};
    return spectralSplitter.takeBandLevels();
}

MeterBlockContents ShaperEngine::fillMeterBlock(MeterBlock& block, const MeterBlockContext& context) {
    // Taken once and copied into the state below, so the validity flag and both levels belong to
    // the same reading.
    const SpectralBandLevels levels = takeSpectralLevels();
    MeterBlockEngineState state;
    state.latencySamples = latencySamples();
    state.monitorModeShown = monitorModeShown();
    state.activeBandCount = activeBandCount();
    state.multiband = applied.multiband;
    state.spectral = applied.spectral;
    state.spectralLevelsValid = levels.valid;
    state.spectralTransientDb = levels.transientDb;
    state.spectralTonalDb = levels.tonalDb;
    return meters.fill(block, context, state);
}

void ShaperEngine::meterBlockSent(const MeterBlockContents& contents) {
    // Expects the contents that fillMeterBlock() returned for the block that was sent.
    meters.sent(contents);
}

void ShaperEngine::meterBlockLost() {
    meters.lost();
}

}  // namespace VarnossQZ
