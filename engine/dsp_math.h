#pragma once
// Small numeric helpers shared by the signal-processing blocks.

#include <cmath>
#include <limits>

namespace VarnossQZ {

// Filter states and envelopes below this magnitude are stored as 0 so denormals never build up.
inline constexpr double kDenormalFloor = 1e-30;

// The one crossfade curve of the engine.
inline double smoothstep(double t) { return t * t * (3.0 - 2.0 * t); }

// Clamp in which a NaN takes the lower end (std::clamp would pass it through).
inline double clampNanLow(double x, double lo, double hi)
{
    if (!(x >= lo)) return lo;
    if (x > hi) return hi;
    return x;
}

// Clamp in which a NaN counts as `fallback`.
inline double clampOr(double x, double lo, double hi, double fallback)
{
    if (x != x) return fallback;
    if (x < lo) return lo;
    if (x > hi) return hi;
    return x;
}

inline double flushDenormal(double x) { return std::fabs(x) < kDenormalFloor ? 0.0 : x; }

// |x|, or 0 when x is not finite.
inline double safeMagnitude(double x) { return std::isfinite(x) ? std::fabs(x) : 0.0; }

// x, or 0 when x is not finite.
inline double finiteOrZero(double x) { return std::isfinite(x) ? x : 0.0; }

inline constexpr int kMaxInt = std::numeric_limits<int>::max();

// lround of v limited to lo..hi, NaN giving lo (keeps huge values clear of integer overflow).
inline int roundToInt(double v, int lo, int hi)
{
    if (!(v >= lo)) return lo;
    if (v >= hi) return hi;
    return static_cast<int>(std::llround(v));
}

// Input beyond +120 dBFS is no real signal; it is bounded there so no state can overflow.
inline constexpr double kMaxInputMagnitude = 1e6;
// The detectors follow levels up to about +24 dBFS, the loudest real material, so that even an
// absurd burst decays from there like an ordinary loud hit.
inline constexpr double kMaxDetectorLevel = 15.848931924611133;

// The rates hosts run at; anything outside (or not finite) counts as 48000 Hz, so no block
// sizes a buffer from an absurd rate or overflows a length conversion.
inline constexpr double kMinSampleRate = 1000.0;
inline constexpr double kMaxSampleRate = 1536000.0;
inline double sanitiseSampleRate(double rate)
{
    return (rate >= kMinSampleRate && rate <= kMaxSampleRate) ? rate : 48000.0;
}

// How many times the block lengths grow with the rate: 1 below 64 kHz, 2 below 128 kHz, 4 above;
// 1 for a rate that is not usable.
inline int rateFactor(double sampleRate)
{
    sampleRate = sanitiseSampleRate(sampleRate);
    if (sampleRate >= 128000.0) return 4;
    if (sampleRate >= 64000.0) return 2;
    return 1;
}

}  // namespace VarnossQZ
