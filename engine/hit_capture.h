#pragma once
// A ring of 0.5 ms points (signed dry and output extremes, the gain of largest magnitude
// and the flags) and the capture of a window of them around a detected hit: 10 points
// before the onset and 600 from it, streamed out a record at a time.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/meter_block.h"

namespace VarnossQZ {

class HitCapture {
public:
    static constexpr int kRingSize = 4096;
    static constexpr std::int64_t kRingMask = kRingSize - 1;

    // Allocates the ring; the only call that does.
    void prepare(int samplesPerPoint);
    // Empties the ring and ends any capture; point 0 starts at sample `origin`. Hit ids go on.
    void reset(std::int64_t origin);

    void accumulate(double dryL, double dryR, double outL, double outR, double gainMaxDb, double gainMinDb,
                    std::uint8_t flags)
    {
        if (fresh) {
            inputMin = std::min(dryL, dryR);
            inputMax = std::max(dryL, dryR);
            outputMin = std::min(outL, outR);
            outputMax = std::max(outL, outR);
            fresh = false;
        } else {
            inputMin = std::min(inputMin, std::min(dryL, dryR));
            inputMax = std::max(inputMax, std::max(dryL, dryR));
            outputMin = std::min(outputMin, std::min(outL, outR));
            outputMax = std::max(outputMax, std::max(outL, outR));
        }
        double g = std::fabs(gainMaxDb) >= std::fabs(gainMinDb) ? gainMaxDb : gainMinDb;
        if (std::fabs(g) > std::fabs(pointGain)) pointGain = g;
        pointFlags |= flags;
        if (++counter >= length) finishPoint();
    }

    // A hit whose onset is at sample `position`; ignored while a capture runs or when the
    // points before the onset are not (or no longer) in the ring.
    void start(std::int64_t position, double onsetDb, double thresholdDb);

    HitCaptureHeader header() const;
    const HitPoint* pointAt(int index) const;
    void advance(int pointsSent);

    bool active() const { return captureActive; }
    // 64 or more captured points wait to be sent.
    bool backlog() const;
    int samplesPerPoint() const { return length; }
    std::int64_t written() const { return pointsWritten; }

private:
    void finishPoint();
    void clearCurrent();

    std::int32_t length = 24;
    std::int32_t counter = 0;
    std::vector<HitPoint> points;
    std::int64_t pointsWritten = 0;
    std::int64_t ringOrigin = 0;
    double inputMin = 0.0;
    double inputMax = 0.0;
    double outputMin = 0.0;
    double outputMax = 0.0;
    double pointGain = 0.0;
    std::uint8_t pointFlags = 0;
    bool fresh = true;

    bool captureActive = false;
    std::int32_t hitId = 0;
    std::int64_t captureStart = 0;
    std::int32_t captureSent = 0;
    double captureOnsetDb = -200.0;
    double captureThresholdDb = -80.0;
};

}  // namespace VarnossQZ
