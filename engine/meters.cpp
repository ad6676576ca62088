/*
 * Collects per-sample measurements in a report, a slice history and a hit capture, and turns them
 * into one fixed-size record at a time. fill copies without taking anything out; the caller then
 * ends the record with sent, or calls lost when there was no record to fill. Both start the report
 * again, so samples accumulated between fill and sent would vanish from the peaks.
 */
#include "engine/meters.h"

#include <cstring>

namespace VarnossQZ {

namespace {

// Rounded to the nearest sample and at least 1, so that a slice or point is never empty: 0.5 ms at
// 44100 Hz is 22.05, which gives 22.
int samplesOf(double seconds, double rate) {
    return std::max(1, static_cast<int>(std::lround(seconds * rate)));
}

}  // namespace

void Meters::prepare(double sampleRate) {
    // An unusable rate counts as 48000, which gives slices of 48 samples and points of 24.
    const double rate = (sampleRate > 0.0 && std::isfinite(sampleRate)) ? sampleRate : 48000.0;
    waveform.prepare(samplesOf(0.001, rate));
    hits.prepare(samplesOf(0.0005, rate));
    reset(0);
}

void Meters::reset(std::int64_t sampleCounter) {
    report = MeterReport{};
    waveform.reset();
    hits.reset(sampleCounter);
}

MeterBlockContents Meters::fill(MeterBlock& block, const MeterBlockContext& context,
                                const MeterBlockEngineState& engine) const {
    // Zero stands for whatever is not written below: unused slices and points, and hitId 0 when no
    // points go along.
    std::memset(&block, 0, sizeof block);
    MeterBlockContents contents;

    std::uint32_t flags = 0;
    if (engine.monitorModeShown == 1) flags |= kBlockMonitorListen;
    if (engine.monitorModeShown == 2) flags |= kBlockMonitorDelta;
    if (context.clipOn) flags |= kBlockClipOn;
    if (report.clipped) flags |= kBlockClipped;
    if (context.bypass) flags |= kBlockBypass;
    if (context.transportPlayed) flags |= kBlockTransportPlayed;
    if (engine.multiband) flags |= kBlockMultiband;
    if (engine.spectral) flags |= kBlockSpectral;

    // At most 32 slices fit; the rest wait in the list for the next record.
    const int n = std::min(waveform.count(), kMeterBlockSlices);
    contents.slices = n;
    block.version = kMeterBlockVersion;
    block.sliceCount = n;
    block.secondsPerSlice = 0.001f;
    block.sampleRate = static_cast<float>(context.sampleRate);
    block.flags = flags;
    block.latencySamples = engine.latencySamples;
    for (int c = 0; c < 2; ++c) {
        block.inputPeakDb[c] = static_cast<float>(linearToDb(report.inputPeak[c]));
        block.outputPeakDb[c] = static_cast<float>(linearToDb(report.outputPeak[c]));
    }
    block.gainMaxDb = static_cast<float>(report.gainMax);
    block.gainMinDb = static_cast<float>(report.gainMin);
    block.clipMaxDb = static_cast<float>(report.clipMax);
    block.detectorPeakDb = static_cast<float>(linearToDb(report.detectorMax));
    block.hitCount = report.hitCount;

    const WaveformSlice* slices = waveform.data();
    for (int i = 0; i < n; ++i) {
        block.sliceInputDb[i] = slices[i].inputDb;
        block.sliceOutputDb[i] = slices[i].outputDb;
        block.sliceGainMaxDb[i] = slices[i].gainMaxDb;
        block.sliceGainMinDb[i] = slices[i].gainMinDb;
        block.sliceFlags[i] = slices[i].flags;
    }

    const HitCaptureHeader h = hits.header();
    if (h.id != 0 && h.available > h.sent) {
        const int want = std::min(h.available - h.sent, kMeterBlockPoints);
        int m = 0;
        for (; m < want; ++m) {
            const HitPoint* p = hits.pointAt(h.sent + m);
            // A missing point ends the run early. pointCount then holds just what was copied, and
            // sent moves the capture on by the same number.
            if (!p) break;
            block.pointInputMin[m] = p->inputMin;
            block.pointInputMax[m] = p->inputMax;
            block.pointOutputMin[m] = p->outputMin;
            block.pointOutputMax[m] = p->outputMax;
            block.pointGainDb[m] = p->gainDb;
            block.pointFlags[m] = p->flags;
        }
        block.hitId = h.id;
        block.hitTotal = kHitCapturePoints;
        block.hitPre = kHitCapturePre;
        block.hitFirstIndex = h.sent;
        block.pointCount = m;
        block.msPerPoint = 0.5f;
        block.onsetDb = h.onsetDb;
        block.thresholdDb = h.thresholdDb;
        contents.points = m;
    }

    block.bandCount = engine.activeBandCount;
    for (int b = 0; b < kMeterBands; ++b) {
        block.bandBoostDb[b] = static_cast<float>(report.bandBoost[b]);
        block.bandCutDb[b] = static_cast<float>(report.bandCut[b]);
    }
    for (int b = 0; b < kSpectralBands; ++b) {
        // Both arrays are needed; otherwise the bands show the silence floor.
        const bool valid = engine.spectralLevelsValid && engine.spectralTransientDb && engine.spectralTonalDb;
        block.spectralTransientDb[b] = valid ? engine.spectralTransientDb[b] : -200.0f;
        block.spectralTonalDb[b] = valid ? engine.spectralTonalDb[b] : -200.0f;
    }
    return contents;
}

// contents must be what fill returned for this record, or slices would be dropped unseen and
// points repeated or skipped.
void Meters::sent(const MeterBlockContents& contents) {
    waveform.dropFront(contents.slices);
    report = MeterReport{};
    if (contents.points > 0 && hits.active()) hits.advance(contents.points);
}

// The hit capture stays where it is, so its points can still go out with a later record.
void Meters::lost() {
    waveform.dropFront(std::min(waveform.count(), kMeterBlockSlices));
    report = MeterReport{};
}

}  // namespace VarnossQZ
