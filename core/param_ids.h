#pragma once
// Parameter ids and the small value rules shared by processor, controller, presets and engine.
// Pure functions only; safe on any thread.

#include <array>
#include <cmath>
#include <cstdint>

namespace VarnossQZ {

enum ParamId : std::uint32_t {
    kBypass = 1,

    kAttack = 100,
    kSustain = 101,
    kAttackTime = 102,
    kSustainTime = 103,
    kThreshold = 104,
    kLookahead = 105,
    kStereoLink = 106,
    kMix = 107,
    kOutput = 108,
    kClip = 109,
    kCeiling = 110,

    kDetectFilter = 300,
    kDetectFreq = 301,
    kDetectQ = 302,
    kScope = 303,
    kScopeFreq = 304,
    kScopeQ = 305,
    kScopeLink = 306,

    // Read-only gains the processor reports back to the host.
    kAttackGain = 900,
    kSustainGain = 901,
    kClipReduction = 902,

    kMultiband = 1000,
    kMbBands = 1001,
    kMbPhase = 1002,
    kMbCrossover1 = 1003,
    kMbCrossover2 = 1004,
    kMbCrossover3 = 1005,

    kSpectral = 1100,
    kSpectralTransient = 1101,
    kSpectralTonal = 1102,
    kSpectralSensitivity = 1103,
    kSpectralQuality = 1104,

    // Per-band ids: kBandBase + kBandStride * band + one of the band parameter offsets.
    kBandBase = 2000,
};

inline constexpr std::uint32_t kBandStride = 24;
inline constexpr int kBandCount = 4;

enum BandParam : std::uint32_t {
    kBandAttack = 0,
    kBandSustain = 1,
    kBandAttackTime = 2,
    kBandSustainTime = 3,
};
inline constexpr int kBandParamCount = 4;

inline constexpr int kAutomatableParamCount = 46;
inline constexpr int kParamCount = 49;

constexpr ParamId bandParamId(int band, int index)
{
    return static_cast<ParamId>(kBandBase + kBandStride * static_cast<std::uint32_t>(band) +
                                static_cast<std::uint32_t>(index));
}

// The one order of the automatable ids used by state, presets and defaults.
inline constexpr std::array<ParamId, kAutomatableParamCount> kCanonicalParamIds = {
    kAttack, kSustain, kAttackTime, kSustainTime, kThreshold, kLookahead, kStereoLink, kMix,
    kOutput, kClip, kCeiling,
    kDetectFilter, kDetectFreq, kDetectQ, kScope, kScopeFreq, kScopeQ, kScopeLink,
    kBypass,
    kMultiband, kMbBands, kMbPhase, kMbCrossover1, kMbCrossover2, kMbCrossover3,
    bandParamId(0, 0), bandParamId(0, 1), bandParamId(0, 2), bandParamId(0, 3),
    bandParamId(1, 0), bandParamId(1, 1), bandParamId(1, 2), bandParamId(1, 3),
    bandParamId(2, 0), bandParamId(2, 1), bandParamId(2, 2), bandParamId(2, 3),
    bandParamId(3, 0), bandParamId(3, 1), bandParamId(3, 2), bandParamId(3, 3),
    kSpectral, kSpectralTransient, kSpectralTonal, kSpectralSensitivity, kSpectralQuality,
};

template <typename Visitor>
constexpr void forEachParamId(Visitor&& visitor)
{
    for (ParamId id : kCanonicalParamIds)
        visitor(id);
}

constexpr bool isBandParamId(std::uint32_t id)
{
    return id >= kBandBase && id < kBandBase + kBandStride * kBandCount &&
           (id - kBandBase) % kBandStride < kBandParamCount;
}

// True exactly for the 46 automatable ids.
constexpr bool isKnownParamId(std::uint32_t id)
{
    return id == kBypass || (id >= kAttack && id <= kCeiling) ||
           (id >= kDetectFilter && id <= kScopeLink) || (id >= kMultiband && id <= kMbCrossover3) ||
           isBandParamId(id) || (id >= kSpectral && id <= kSpectralQuality);
}

constexpr bool isReadOnlyParamId(std::uint32_t id)
{
    return id == kAttackGain || id == kSustainGain || id == kClipReduction;
}

constexpr bool isMultibandParamId(std::uint32_t id)
{
    return (id >= kMultiband && id <= kMbCrossover3) || isBandParamId(id);
}

constexpr bool isSpectralParamId(std::uint32_t id)
{
    return id >= kSpectral && id <= kSpectralQuality;
}

// A normalized value in 0..1; NaN and everything below 0 count as 0.
constexpr double clampNormalized(double n)
{
    if (n > 1.0)
        return 1.0;
    if (n >= 0.0)
        return n;
    return 0.0;
}

// A plain value in lo..hi; NaN counts as the lower limit.
constexpr double clampPlain(double x, double lo, double hi)
{
    if (x > hi)
        return hi;
    if (x >= lo)
        return x;
    return lo;
}

inline double linearToPlain(double n, double min, double max)
{
    return min + (max - min) * clampNormalized(n);
}

inline double logToPlain(double n, double min, double max)
{
    return min * std::pow(max / min, clampNormalized(n));
}

inline double linearToNormalized(double x, double min, double max)
{
    return (clampPlain(x, min, max) - min) * (1.0 / (max - min));
}

inline double logToNormalized(double x, double min, double max)
{
    return std::log(clampPlain(x, min, max) / min) * (1.0 / std::log(max / min));
}

// A list of `count` entries: entry min(int(count * n), count - 1).
constexpr int choiceIndex(double n, int count)
{
    const int index = static_cast<int>(count * clampNormalized(n));
    return index < count - 1 ? index : count - 1;
}

// MB Bands: 2, 3 or 4 bands.
constexpr int mbBandCount(double n)
{
    return 2 + choiceIndex(n, 3);
}

constexpr bool isSwitchOn(double n)
{
    return n >= 0.5;
}

constexpr double indexToNormalized(int index, int count)
{
    if (count < 2)
        return 0.0;
    const int clamped = index < 0 ? 0 : (index > count - 1 ? count - 1 : index);
    return static_cast<double>(clamped) / (count - 1);
}

// The table's default normalized value of an automatable id; 0 for any other id.
double defaultNormalized(std::uint32_t id);

} // namespace VarnossQZ
