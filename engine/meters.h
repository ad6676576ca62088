#pragma once
// What the engine measures for the editor while it is open: peaks and gain extremes since
// the last record, the waveform history and the hit capture, and how they go into a record.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/band_gains.h"
#include "engine/hit_capture.h"
#include "engine/meter_block.h"
#include "engine/waveform_slices.h"

namespace VarnossQZ {

// Peaks and extremes since the last record.
struct MeterReport {
    double inputPeak[2] = {0.0, 0.0};
    double outputPeak[2] = {0.0, 0.0};
    double gainMax = 0.0;  // starts at 0, so never below
    double gainMin = 0.0;  // starts at 0, so never above
    double clipMax = 0.0;
    double detectorMax = 0.0;
    std::int32_t hitCount = 0;
    bool clipped = false;
    double bandBoost[kMeterBands] = {0.0, 0.0, 0.0, 0.0};
    double bandCut[kMeterBands] = {0.0, 0.0, 0.0, 0.0};
};

// The engine state a record shows beside the meters.
struct MeterBlockEngineState {
    int latencySamples = 0;
    int monitorModeShown = 0;
    int activeBandCount = 0;
    bool multiband = false;
    bool spectral = false;
    bool spectralLevelsValid = false;
    const float* spectralTransientDb = nullptr;  // 32 values when valid
    const float* spectralTonalDb = nullptr;
};

class Meters {
public:
    // Sizes the slice list and the point ring for the rate; the only call that allocates.
    void prepare(double sampleRate);
    // Empties everything; the point ring starts at sample `sampleCounter`. Hit ids go on.
    void reset(std::int64_t sampleCounter);

    // Once per sample while the editor is open. With one channel the R values equal L.
    void accumulate(double inL, double inR, double dryL, double dryR, double outL, double outR, double gainMaxDb,
                    double gainMinDb, std::uint8_t flags, double clipDb, double detectorLevel)
    {
        MeterReport& r = report;
        r.inputPeak[0] = std::max(r.inputPeak[0], std::fabs(inL));
        r.inputPeak[1] = std::max(r.inputPeak[1], std::fabs(inR));
        r.outputPeak[0] = std::max(r.outputPeak[0], std::fabs(outL));
        r.outputPeak[1] = std::max(r.outputPeak[1], std::fabs(outR));
        r.gainMax = std::max(r.gainMax, gainMaxDb);
        r.gainMin = std::min(r.gainMin, gainMinDb);
        r.clipMax = std::max(r.clipMax, clipDb);
        r.detectorMax = std::max(r.detectorMax, detectorLevel);
        if (clipDb > 0.05) r.clipped = true;
        waveform.accumulate(dryL, dryR, outL, outR, gainMaxDb, gainMinDb, flags);
        hits.accumulate(dryL, dryR, outL, outR, gainMaxDb, gainMinDb, flags);
    }

    void countHit() { report.hitCount += 1; }
    void bandExtremes(int band, double maxDb, double minDb)
    {
        report.bandBoost[band] = std::max(report.bandBoost[band], maxDb);
        report.bandCut[band] = std::min(report.bandCut[band], minDb);
    }
    // Each band's largest and smallest gain over both channels.
    void bandExtremes(const BandGains& gains, int bands)
    {
        for (int b = 0; b < bands; ++b) {
            const double t0 = gains.bands[b][0].totalDb;
            const double t1 = gains.bands[b][1].totalDb;
            bandExtremes(b, std::max(t0, t1), std::min(t0, t1));
        }
    }

    const MeterReport& currentReport() const { return report; }

    WaveformSlices& slices() { return waveform; }
    const WaveformSlices& slices() const { return waveform; }
    HitCapture& capture() { return hits; }
    const HitCapture& capture() const { return hits; }

    // 32 or more slices or 64 or more captured points wait.
    bool backlog() const { return waveform.count() >= kMeterBlockSlices || hits.backlog(); }

    // Writes every field of the record; takes nothing out of the meters.
    MeterBlockContents fill(MeterBlock& block, const MeterBlockContext& context,
                            const MeterBlockEngineState& engine) const;
    // The record went out: its slices leave the list, the report starts again and the
    // capture moves on by the points it carried.
    void sent(const MeterBlockContents& contents);
    // No record could be had: up to one record's slices and the report are discarded.
    void lost();

private:
    MeterReport report;
    WaveformSlices waveform;
    HitCapture hits;
};

}  // namespace VarnossQZ
