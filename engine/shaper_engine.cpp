#include "engine/shaper_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VarnossQZ {

namespace {

double usableRate(double rate) {
    return (rate > 0.0 && std::isfinite(rate)) ? rate : 48000.0;
}

int samplesOfMs(double rate, double ms) {
    double n = ms * usableRate(rate) * 0.001;
    if (!(n > 0.0)) return 0;
    return static_cast<int>(std::lround(std::min(n, 1e8)));
}

int lookaheadOf(double rate, double ms) {
    return std::max(0, std::min(samplesOfMs(rate, ms), samplesOfMs(rate, 5.0)));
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

int rateFactor(double sampleRate) {
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) return 1;
    if (sampleRate >= 128000.0) return 4;
    if (sampleRate >= 64000.0) return 2;
    return 1;
}

ShaperEngine::ShaperEngine() {
    prepare(48000.0);
}

ShaperEngine::~ShaperEngine() = default;

void ShaperEngine::prepare(double rate) {
    sampleRate = usableRate(rate);
    int k = rateFactor(sampleRate);
    std::int64_t longest = lookaheadOf(sampleRate, 5.0) + 4096 * k + 2560 * k - 1 + 4;
    std::int64_t size = 1;
    while (size <= longest) size <<= 1;
    for (auto& line : delayLines) line.assign(static_cast<std::size_t>(size), 0.0f);
    delayMask = size - 1;
    setParameters(settings, true);
    reset();
}

void ShaperEngine::reset() {
    for (auto& line : delayLines) std::fill(line.begin(), line.end(), 0.0f);
    delayWrite = 0;
    monitorCurrent = monitorRequested;
    monitorFade = 0.0;
    path = (applied.multiband || applied.spectral) ? EnginePath::Full : EnginePath::Basic;
    setParameters(settings, true);
}

void ShaperEngine::setParameters(const ShaperSettings& given, bool immediate) {
    settings = given;
    double ms = std::isfinite(settings.lookahead) ? std::clamp(settings.lookahead, 0.0, 5.0) : 0.0;
    settings.lookahead = ms;
    settings.mbBands = std::clamp(settings.mbBands, 2, 4);
    lookahead = lookaheadOf(sampleRate, ms);
    requested = {settings.multiband, settings.mbBands, settings.mbPhase, false, settings.quality};
    extraLatency = requested.latency(sampleRate);
    applied = requested;
    path = (applied.multiband || applied.spectral) ? EnginePath::Full : EnginePath::Basic;
    (void)immediate;
}

void ShaperEngine::reconfigure(bool) {
    applied = requested;
}

void ShaperEngine::processBlock(const float* const* inputs, float* const* outputs, int channels, int numSamples,
                                BlockGainPeaks& peaks) {
    peaks = {};
    if (channels < 1 || numSamples <= 0) return;
    processPassThrough(inputs, outputs, std::min(channels, 2), numSamples);
}

void ShaperEngine::processPassThrough(const float* const* inputs, float* const* outputs, int channels,
                                      int numSamples) {
    std::int64_t delay = latencySamples();
    for (int i = 0; i < numSamples; ++i) {
        for (int c = 0; c < channels; ++c) {
            float x = inputs[c][i];
            if (!std::isfinite(x)) x = 0.0f;
            auto& line = delayLines[c];
            line[static_cast<std::size_t>(delayWrite)] = x;
            outputs[c][i] = line[static_cast<std::size_t>((delayWrite - delay) & delayMask)];
        }
        delayWrite = (delayWrite + 1) & delayMask;
    }
}

int ShaperEngine::latencySamples() const {
    return extraLatency + lookahead + 4;
}

int ShaperEngine::configurationLatency(double sampleRate, bool multiband, int phase, bool spectral, int quality) {
    int k = rateFactor(sampleRate);
    int latency = 0;
    if (spectral) {
        int q = std::clamp(quality, 0, 2);
        static constexpr int kSizes[3] = {512, 1024, 2048};
        static constexpr int kFutureFrames[3] = {0, 2, 4};
        int n = kSizes[q] * k;
        latency += n + (n / 4) * kFutureFrames[q];
    }
    if (multiband && phase == 1) latency += 2560 * k - 1;
    return latency;
}

int ShaperEngine::latencyFor(double lookaheadMs, bool multiband, int phase, bool spectral, int quality) const {
    double ms = std::isfinite(lookaheadMs) ? std::clamp(lookaheadMs, 0.0, 5.0) : 0.0;
    return lookaheadOf(sampleRate, ms) +
           configurationLatency(sampleRate, multiband, phase, spectral && spectralAvailable(), quality) + 4;
}

bool ShaperEngine::spectralAvailable() const {
    return false;
}

void ShaperEngine::setEditorOpen(bool open) {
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

int ShaperEngine::sliceCount() const {
    return 0;
}

const WaveformSlice* ShaperEngine::slices() const {
    return nullptr;
}

void ShaperEngine::dropSentSlices(int) {}

HitCaptureHeader ShaperEngine::hitCaptureHeader() const {
    return {};
}

const HitPoint* ShaperEngine::hitPointAt(int) const {
    return nullptr;
}

void ShaperEngine::advanceHitCapture(int) {}

bool ShaperEngine::meterBacklog() const {
    return false;
}

MeterBlockContents ShaperEngine::fillMeterBlock(MeterBlock& block, const MeterBlockContext& context) {
    std::memset(&block, 0, sizeof block);
    block.version = kMeterBlockVersion;
    block.secondsPerSlice = 0.001f;
    block.sampleRate = static_cast<float>(context.sampleRate);
    std::uint32_t flags = 0;
    if (context.clipOn) flags |= kBlockClipOn;
    if (context.bypass) flags |= kBlockBypass;
    if (context.transportPlayed) flags |= kBlockTransportPlayed;
    block.flags = flags;
    block.latencySamples = latencySamples();
    for (float& v : block.inputPeakDb) v = -200.0f;
    for (float& v : block.outputPeakDb) v = -200.0f;
    block.detectorPeakDb = -200.0f;
    for (float& v : block.spectralTransientDb) v = -200.0f;
    for (float& v : block.spectralTonalDb) v = -200.0f;
    return {};
}

void ShaperEngine::meterBlockSent(const MeterBlockContents&) {}

void ShaperEngine::meterBlockLost() {}

void ShaperEngine::clearMeterReport() {}

}  // namespace VarnossQZ
