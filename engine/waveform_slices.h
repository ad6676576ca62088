#pragma once
// The waveform history: the dry and output peaks, gain extremes and flags of every 1 ms of
// audio, kept until the meter records carry them away.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/meter_block.h"

namespace VarnossQZ {

class WaveformSlices {
public:
    static constexpr int kCapacity = 1024;

    // Allocates the list; the only call that does.
    void prepare(int samplesPerSlice);
    void reset();

    void accumulate(double dryL, double dryR, double outL, double outR, double gainMaxDb, double gainMinDb,
                    std::uint8_t flags)
    {
        double dry = std::max(std::fabs(dryL), std::fabs(dryR));
        double out = std::max(std::fabs(outL), std::fabs(outR));
        if (dry > inputPeak) inputPeak = dry;
        if (out > outputPeak) outputPeak = out;
        if (gainMaxDb > gainMax) gainMax = gainMaxDb;
        if (gainMinDb < gainMin) gainMin = gainMinDb;
        sliceFlags |= flags;
        if (++counter >= length) finishSlice();
    }

    int count() const { return sliceCount; }
    const WaveformSlice* data() const { return list.data(); }
    int samplesPerSlice() const { return length; }
    // Removes the first n slices (clamped to what is there), keeping the order of the rest.
    void dropFront(int n);

private:
    void finishSlice();
    void clearCurrent();

    std::int32_t length = 48;
    std::int32_t counter = 0;
    std::vector<WaveformSlice> list;
    std::int32_t sliceCount = 0;
    double inputPeak = 0.0;
    double outputPeak = 0.0;
    double gainMax = -1e9;
    double gainMin = 1e9;
    std::uint8_t sliceFlags = 0;
};

}  // namespace VarnossQZ
