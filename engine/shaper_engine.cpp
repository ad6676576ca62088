#include "engine/shaper_engine.h"

#include <algorithm>
#include <cmath>

#include "engine/biquad.h"
#include "engine/dsp_math.h"

namespace VarnossQZ {

namespace {

constexpr double kMaxLookaheadMs = 5.0;
constexpr double kGainFloor = 1e-12;

// One step of a one-pole smoother that lands exactly on its target once close enough.
void smoothToward(double& current, double target, double coeff) {
    if (current == target) return;
    const double s = (current - target) * coeff;
    current = std::fabs(s) < 1e-9 ? target : target + s;
}

// Linear move toward the target that never passes it.
void moveToward(double& position, double target, double step) {
    if (position < target)
        position = std::min(position + step, target);
    else if (position > target)
        position = std::max(position - step, target);
}

double finiteInput(float x) {
    return std::isfinite(x) ? std::clamp(static_cast<double>(x), -kMaxInputMagnitude, kMaxInputMagnitude) : 0.0;
}

double larger(double a, double b) {
    return std::fabs(b) > std::fabs(a) ? b : a;
}

}  // namespace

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
    dryDelay.setLength(OutputClipper::kLatency);
    monitorDelay.setLength(OutputClipper::kLatency);

    const double tenMs = 0.01 * sampleRate;
    const int rampLength = std::max(1, static_cast<int>(std::lround(tenMs)));
    attackRamp.setLength(rampLength);
    sustainRamp.setLength(rampLength);
    fadeStep = 1.0 / std::max(tenMs, 1.0);
    smoothCoeff = std::exp(-1.0 / tenMs);

    meters.prepare(sampleRate);
    hitHoldOff = std::lround(0.05 * sampleRate);

    multibandSection.prepare(sampleRate);
    spectralSplitter.prepare(sampleRate);

    // Room for the longest configuration: high-quality spectral plus the linear-phase split.
    const int alignCapacity = 4096 * k + 2560 * k - 1;
    detectionAlign.prepare(alignCapacity);
    dryAlign.prepare(alignCapacity);

    pathFadeStep = 1.0 / std::max(0.005 * sampleRate, 1.0);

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

    attackRamp.snap();
    sustainRamp.snap();
    monitorCurrent = monitorRequested;
    lastHitSample = -(std::int64_t{1} << 40);
    monitorFade = 0.0;
    processedOnce = false;
    sampleCounter = 0;

    // Snaps mix, output and bypass to their targets and picks the path with no fade.
    setParameters(settings, true);
    resetMeters();
}

void ShaperEngine::setParameters(const ShaperSettings& given, bool immediate) {
    ShaperSettings s = given;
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
    settings = s;

    thresholdLevels = thresholdLevelsFrom(s.threshold);

    audioLookahead.setDelayMs(s.lookahead);
    monitorLookahead.setDelayMs(s.lookahead);

    detectionFilter.configure(s.detectFilter, s.detectFreq, s.detectQ);

    const double edge = detectionLowEdge(detectionFilter.type(), detectionFilter.frequency(), detectionFilter.q());
    const int window = holdWindowSamples(sampleRate, edge);
    for (TransientDetector& d : detectors) d.setTimes(s.attackTime, s.sustainTime, window);

    const bool followDetect = s.scopeLink && s.detectFilter != DetectionFilter::Off && s.scope != ScopeFilter::Full;
    scopeFilter.configure(s.scope, followDetect ? s.detectFreq : s.scopeFreq, followDetect ? s.detectQ : s.scopeQ);

    attackRamp.setTarget(s.attack);
    sustainRamp.setTarget(s.sustain);

    mixTarget = s.mix;
    outputTarget = s.output == 0.0 ? 1.0 : std::pow(10.0, clampNanLow(s.output, -60.0, 24.0) / 20.0);

    clipper.setModeAndCeiling(s.clip, s.ceiling);

    bypassTarget = s.bypass ? 1.0 : 0.0;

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
    spectral.linked = spectralSplitter.settings().linked;
    spectralSplitter.setGains(spectral);

    requested = {s.multiband, s.mbBands, s.mbPhase, s.spectral && spectralSplitter.ready(), s.quality};
    extraLatency = requested.latency(sampleRate);

    if (atOnce) {
        reconfigure(false);
        pathFadeGain = 1.0;
        path = steadyPath();
    } else if (requested == applied) {
        // Back to what runs: turn a fade-out around where it is.
        if (path == EnginePath::FadeOut) path = EnginePath::FadeIn;
    } else {
        path = EnginePath::FadeOut;
    }
}

void ShaperEngine::reconfigure(bool restartBandFade) {
    const EngineConfiguration old = applied;
    applied = requested;

    const bool spectralChanged =
        old.spectral != applied.spectral || (old.spectral && applied.spectral && old.quality != applied.quality);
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
    if (detectionAlign.delay() != before) {
        detectionAlign.reset();
        dryAlign.reset();
    }

    if (old.multiband != applied.multiband) scopeFilter.reset();
}

void ShaperEngine::processBlock(const float* const* inputs, float* const* outputs, int channels, int numSamples,
                                BlockGainPeaks& peaks) {
    peaks = {};
    if (!inputs || !outputs || channels < 1 || numSamples <= 0) return;
    channels = std::min(channels, 2);

    const bool unlinked = !settings.stereoLink && channels == 2;
    if (unlinked && linked) detectors[1].copyStateFrom(detectors[0]);
    linked = !unlinked;

    const bool monitoring = editorOpen || monitorFade > 0.0 || monitorRequested != 0;

    processedOnce = true;
    if (path != EnginePath::Basic) {
        spectralSplitter.setLinked(linked);
        spectralSplitter.setDisplayActive(editorOpen);
    }

    int i = 0;
    while (i < numSamples) i = processSpan(inputs, outputs, channels, i, numSamples, peaks, linked, monitoring);
}

int ShaperEngine::processSpan(const float* const* inputs, float* const* outputs, int channels, int start, int end,
                              BlockGainPeaks& peaks, bool linkedBlock, bool monitoring) {
    const bool full = path != EnginePath::Basic;
    if (channels > 1)
        return full ? runChain<true, true>(inputs, outputs, start, end, peaks, linkedBlock, monitoring)
                    : runChain<false, true>(inputs, outputs, start, end, peaks, linkedBlock, monitoring);
    return full ? runChain<true, false>(inputs, outputs, start, end, peaks, linkedBlock, monitoring)
                : runChain<false, false>(inputs, outputs, start, end, peaks, linkedBlock, monitoring);
}

template <bool kFull, bool kStereo>
int ShaperEngine::runChain(const float* const* inputs, float* const* outputs, int start, int end,
                           BlockGainPeaks& peaks, bool linkedBlock, bool monitoring) {
    const float* inL = inputs[0];
    const float* inR = kStereo ? inputs[1] : inputs[0];
    float* outL = outputs[0];
    float* outR = kStereo ? outputs[1] : nullptr;
    const bool unlinked = kStereo && !linkedBlock;
    const double thresholdDb = settings.threshold;
    const bool filterOn = detectionFilter.type() != DetectionFilter::Off;

    for (int i = start; i < end; ++i) {
        // A sample that is not finite counts as silence from the very start; a huge one is bounded.
        const double L = finiteInput(inL[i]);
        const double R = kStereo ? finiteInput(inR[i]) : L;

        // Detection input, aligned with the audio through the sections.
        double aL = L, aR = R;
        if constexpr (kFull) detectionAlign.process(aL, aR);

        double dL = aL, dR = aR;
        if (filterOn) {
            dL = detectionFilter.process(0, aL);
            dR = kStereo ? detectionFilter.process(1, aR) : dL;
        }
        const double levelL = safeMagnitude(dL);
        const double levelR = kStereo ? safeMagnitude(dR) : levelL;

        double A = attackRamp.next();
        double S = sustainRamp.next();
        const bool bandsCarry = kFull && applied.multiband;
        if (bandsCarry) A = S = 0.0;

        if (unlinked) {
            detectors[0].step(levelL, thresholdLevels.level);
            detectors[1].step(levelR, thresholdLevels.level);
        } else {
            detectors[0].step(std::max(levelL, levelR), thresholdLevels.level);
        }

        GainComputation g0, g1;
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
        if (!unlinked) gR = gL;

        // The results that peaks and meters show: full band, or the band summaries.
        const GainComputation* shown0 = &g0;
        const GainComputation* shown1 = &full1;
        if (bandsCarry) {
            const TransientDetector& d1 = unlinked ? detectors[1] : detectors[0];
            const double detection[2] = {aL, aR};
            const double fast[2] = {detectors[0].fast(), d1.fast()};
            const double hold[2] = {detectors[0].hold(), d1.hold()};
            multibandSection.detectBands(detection, !unlinked, fast, hold, thresholdLevels, editorOpen, bandGains);
            shown0 = &bandGains.summary[0];
            shown1 = &bandGains.summary[1];
        }

        double mL = L, mR = R;
        audioLookahead.process(mL, mR);

        double uL = mL, uR = mR, eL = mL, eR = mR;
        if constexpr (kFull) {
            if (applied.spectral) spectralSplitter.processSample(uL, uR, eL, eR);
        }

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

        if constexpr (kFull) {
            if (path == EnginePath::FadeOut || path == EnginePath::FadeIn) {
                wL *= pathFadeGain;
                wR *= pathFadeGain;
                stepPathFade();
            }
        }

        smoothToward(outputCurrent, outputTarget, smoothCoeff);
        double oL = wL, oR = wR;
        if (outputCurrent != 1.0) {
            oL *= outputCurrent;
            oR *= outputCurrent;
        }

        const double clipDb = clipper.process(oL, oR, kStereo);
        if (!kStereo) oR = oL;

        double blendL = oL, blendR = oR;
        if (monitoring) {
            double hL = dL, hR = dR;
            monitorLookahead.process(hL, hR);

            if (monitorFade > 0.0 || monitorRequested != 0) {
                const double target = (monitorCurrent == monitorRequested && monitorCurrent != 0) ? 1.0 : 0.0;
                moveToward(monitorFade, target, fadeStep);
                if (monitorFade == 0.0 && monitorCurrent != monitorRequested) {
                    monitorDelay.reset();
                    monitorCurrent = monitorRequested;
                }
            }

            double monL, monR;
            if (monitorCurrent == 1) {
                monL = hL;
                monR = hR;
            } else {
                monL = wL - eL;
                monR = wR - eR;
            }
            if ((monitorFade > 0.0 || monitorRequested != 0) && monitorDelay.length() != 0)
                monitorDelay.process(monL, monR);

            if (monitorFade >= 1.0) {
                blendL = monL;
                blendR = monR;
            } else if (monitorFade > 0.0) {
                const double t = smoothstep(monitorFade);
                blendL = oL + (monL - oL) * t;
                blendR = oR + (monR - oR) * t;
            }
        }

        double bL = mL, bR = mR;
        if constexpr (kFull) dryAlign.process(bL, bR);
        dryDelay.process(bL, bR);
        moveToward(bypassCurrent, bypassTarget, fadeStep);
        double yL = blendL, yR = blendR;
        if (bypassCurrent >= 1.0) {
            yL = bL;
            yR = bR;
        } else if (bypassCurrent > 0.0) {
            const double t = smoothstep(bypassCurrent);
            yL = blendL + (bL - blendL) * t;
            yR = blendR + (bR - blendR) * t;
        }

        outL[i] = static_cast<float>(yL);
        if constexpr (kStereo) outR[i] = static_cast<float>(yR);

        const double attackShown = larger(shown0->attackGainDb, shown1->attackGainDb);
        if (std::fabs(attackShown) > std::fabs(peaks.attackDb)) peaks.attackDb = attackShown;
        const double sustainShown = larger(shown0->sustainGainDb, shown1->sustainGainDb);
        if (std::fabs(sustainShown) > std::fabs(peaks.sustainDb)) peaks.sustainDb = sustainShown;
        peaks.clipDb = std::max(peaks.clipDb, clipDb);

        if (editorOpen) {
            const double gainMax = std::max(shown0->totalDb, shown1->totalDb);
            const double gainMin = std::min(shown0->totalDb, shown1->totalDb);
            std::uint8_t flags = 0;
            if (std::max(shown0->attackWeight * shown0->attackRatioDb, shown1->attackWeight * shown1->attackRatioDb) >
                1.0)
                flags |= kMeterAttackActive;
            if (std::max(shown0->sustainWeight * shown0->sustainRatioDb,
                         shown1->sustainWeight * shown1->sustainRatioDb) > 1.0)
                flags |= kMeterSustainActive;
            if (clipDb > 0.05) flags |= kMeterClipping;

            const double level = unlinked ? std::max(detectors[0].hold(), detectors[1].hold()) : detectors[0].hold();

            // The hit rule looks at the full-band detectors, also while the bands shape.
            if (std::max(g0.attackRatioDb, full1.attackRatioDb) > 3.0 && sampleCounter - lastHitSample >= hitHoldOff) {
                const double levelDb = level > 1e-12 ? 20.0 * std::log10(level) : -240.0;
                if (levelDb >= thresholdDb) {
                    meters.countHit();
                    lastHitSample = sampleCounter;
                    meters.capture().start(sampleCounter + audioLookahead.reportedDelay(), levelDb, thresholdDb);
                    flags |= kMeterHit;
                }
            }

            if (bandsCarry) {
                const int bands = multibandSection.bandCount();
                for (int b = 0; b < bands; ++b) {
                    const double t0 = bandGains.bands[b][0].totalDb;
                    const double t1 = bandGains.bands[b][1].totalDb;
                    meters.bandExtremes(b, std::max(t0, t1), std::min(t0, t1));
                }
            }

            if constexpr (kStereo) {
                meters.accumulate(L, R, eL, eR, yL, yR, gainMax, gainMin, flags, clipDb, level);
            } else {
                meters.accumulate(L, L, eL, eL, yL, yL, gainMax, gainMin, flags, clipDb, level);
            }
        }

        sampleCounter += 1;
        if constexpr (kFull) {
            if (path == EnginePath::Basic) return i + 1;
        }
    }
    return end;
}

EnginePath ShaperEngine::steadyPath() const {
    return (applied.multiband || applied.spectral) ? EnginePath::Full : EnginePath::Basic;
}

void ShaperEngine::stepPathFade() {
    if (path == EnginePath::FadeOut) {
        pathFadeGain -= pathFadeStep;
        if (pathFadeGain <= 0.0) {
            pathFadeGain = 0.0;
            reconfigure(true);
            path = EnginePath::FadeIn;
        }
    } else if (path == EnginePath::FadeIn) {
        pathFadeGain += pathFadeStep;
        if (pathFadeGain >= 1.0) {
            pathFadeGain = 1.0;
            path = steadyPath();
        }
    }
}

int ShaperEngine::latencySamples() const {
    return extraLatency + audioLookahead.reportedDelay() + OutputClipper::kLatency;
}

int ShaperEngine::configurationLatency(double sampleRate, bool multiband, int phase, bool spectral, int quality) {
    int latency = 0;
    if (spectral) latency += SpectralSplitter::spectralLatency(quality, sampleRate);
    if (multiband && phase == 1) latency += LinearPhaseCrossover::linearPhaseLatency(sampleRate);
    return latency;
}

int ShaperEngine::latencyFor(double lookaheadMs, bool multiband, int phase, bool spectral, int quality) const {
    const double ms = clampNanLow(finiteOrZero(lookaheadMs), 0.0, kMaxLookaheadMs);
    return lookaheadSamples(sampleRate, ms, kMaxLookaheadMs) +
           configurationLatency(sampleRate, multiband, phase, spectral && spectralAvailable(), quality) +
           OutputClipper::kLatency;
}

bool ShaperEngine::spectralAvailable() const {
    return spectralSplitter.ready();
}

void ShaperEngine::setEditorOpen(bool open) {
    if (open != editorOpen) resetMeters();
    editorOpen = open;
}

void ShaperEngine::setMonitorMode(int mode) {
    monitorRequested = mode;
}

int ShaperEngine::monitorModeShown() const {
    return monitorFade > 0.0 ? monitorCurrent : 0;
}

int ShaperEngine::activeBandCount() const {
    return applied.multiband ? applied.bandCount : 0;
}

void ShaperEngine::resetMeters() {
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
    if (!applied.spectral) return {};
    return spectralSplitter.takeBandLevels();
}

MeterBlockContents ShaperEngine::fillMeterBlock(MeterBlock& block, const MeterBlockContext& context) {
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
    meters.sent(contents);
}

void ShaperEngine::meterBlockLost() {
    meters.lost();
}

}  // namespace VarnossQZ
