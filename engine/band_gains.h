#pragma once
// Per-sample result of the multiband detection: one gain computation per band and channel,
// and the per-channel summary that stands in for the full-band result in peaks and meters.

#include "engine/gain_computation.h"

namespace VarnossQZ {

inline constexpr int kMaxBands = 4;

struct BandGains {
    GainComputation bands[kMaxBands][2];  // band 0 lowest, then channel
    GainComputation summary[2];           // filled by the engine from summarizeBands
};

}  // namespace VarnossQZ
