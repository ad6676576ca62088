/*
 * Converts between normalized 0..1 slots and the engine's units. settingsFromNormalized finds each
 * value through paramSlot and expands it, while normalizedFromSettings undoes the same scaling for
 * one id, so a range changed in one must change in the other. Nothing is kept between calls.
 */
#include "core/settings_conversion.h"

#include <cmath>

namespace VarnossQZ {

// Each offset is a group's first id minus its first slot, so an id added to one group means moving
// the offsets of the groups after it, including the 25 for the bands.
int paramSlot(std::uint32_t id)
{
    if (id == kBypass)
        return 0;
    if (id >= kAttack && id <= kCeiling)
        return static_cast<int>(id) - 99;
    if (id >= kDetectFilter && id <= kScopeLink)
        return static_cast<int>(id) - 288;
    if (id >= kMultiband && id <= kMbCrossover3)
        return static_cast<int>(id) - 981;
    // The range test has to come before the unsigned subtraction, which would wrap for a smaller
    // id. With four values per band, band 2 and index 1 land in slot 25 + 4 * 2 + 1 = 34.
    if (isBandParamId(id)) {
        const int band = static_cast<int>((id - kBandBase) / kBandStride);
        const int index = static_cast<int>((id - kBandBase) % kBandStride);
        return 25 + kBandParamCount * band + index;
    }
    if (id >= kSpectral && id <= kSpectralQuality)
        return static_cast<int>(id) - 1059;
    return -1;
}

namespace {

int clampIndex(std::int32_t value, int lo, int hi)
{
    return value < lo ? lo : (value > hi ? hi : value);
}

// Undoes 2n - 1 by way of a percent scale: an amount of 0.5 becomes 50 within -100..100, which is
// 0.75 normalized.
double percentNormalized(double amount)
{
    return linearToNormalized(100.0 * clampPlain(amount, -1.0, 1.0), -100.0, 100.0);
}

} // namespace

ShaperSettings settingsFromNormalized(std::span<const float, kAutomatableParamCount> store)
{
    ShaperSettings s;
    // The slot is used as an index without a check, so only automatable ids may be passed: the -1
    // for other ids would turn into a huge index.
    auto slot = [&](std::uint32_t id) { return store[static_cast<std::size_t>(paramSlot(id))]; };
    auto n = [&](std::uint32_t id) { return clampNormalized(static_cast<double>(slot(id))); };
    // Switches test the stored value as it is, and exactly 0.5 counts as on.
    auto on = [&](std::uint32_t id) { return slot(id) >= 0.5f; };

    s.bypass = on(kBypass);
    s.attack = 2.0 * n(kAttack) - 1.0;
    s.sustain = 2.0 * n(kSustain) - 1.0;
    // Times follow an exponential curve, so equal steps multiply the time: 0 gives 1 ms, 0.5 about
    // 7.1 ms and 1 gives 50 ms. The sustain time runs from 20 to 2000 ms with 200 ms in the
    // middle.
    s.attackTime = std::pow(50.0, n(kAttackTime));
    s.sustainTime = 20.0 * std::pow(100.0, n(kSustainTime));
    s.threshold = 80.0 * n(kThreshold) - 80.0;
    s.lookahead = 5.0 * n(kLookahead);
    s.stereoLink = on(kStereoLink);
    s.mix = n(kMix);
    s.output = 48.0 * n(kOutput) - 24.0;
    s.clip = choiceIndex(n(kClip), 3);
    s.ceiling = 24.0 * n(kCeiling) - 24.0;

    s.detectFilter = choiceIndex(n(kDetectFilter), 4);
    // Three decades from 20 Hz to 20 kHz, with 0.5 at about 632 Hz. The Q below runs from 0.5 to
    // 10 in the same manner, with about 2.24 in the middle.
    s.detectFreq = 20.0 * std::pow(1000.0, n(kDetectFreq));
    s.detectQ = 0.5 * std::pow(20.0, n(kDetectQ));
    s.scope = choiceIndex(n(kScope), 4);
    s.scopeFreq = 20.0 * std::pow(1000.0, n(kScopeFreq));
    s.scopeQ = 0.5 * std::pow(20.0, n(kScopeQ));
    s.scopeLink = on(kScopeLink);

    s.multiband = on(kMultiband);
    s.mbBands = mbBandCount(n(kMbBands));
    s.mbPhase = choiceIndex(n(kMbPhase), 2);
    s.crossover1 = 20.0 * std::pow(1000.0, n(kMbCrossover1));
    s.crossover2 = 20.0 * std::pow(1000.0, n(kMbCrossover2));
    s.crossover3 = 20.0 * std::pow(1000.0, n(kMbCrossover3));
    // The bands use the same curves as the four global values, which lets the way back share its
    // attackTime and sustainTime helpers.
    for (int b = 0; b < kBandCount; ++b) {
        BandSettings& band = s.bands[b];
        band.attack = 2.0 * n(bandParamId(b, kBandAttack)) - 1.0;
        band.sustain = 2.0 * n(bandParamId(b, kBandSustain)) - 1.0;
        band.attackTime = std::pow(50.0, n(bandParamId(b, kBandAttackTime)));
        band.sustainTime = 20.0 * std::pow(100.0, n(bandParamId(b, kBandSustainTime)));
    }

    s.spectral = on(kSpectral);
    s.transient = 48.0 * n(kSpectralTransient) - 24.0;
    s.tonal = 48.0 * n(kSpectralTonal) - 24.0;
    s.sensitivity = 24.0 * n(kSpectralSensitivity) - 12.0;
    s.quality = choiceIndex(n(kSpectralQuality), 3);
    return s;
}

double normalizedFromSettings(std::uint32_t id, const ShaperSettings& s)
{
    auto attackTime = [](double ms) { return logToNormalized(ms, 1.0, 50.0); };
    auto sustainTime = [](double ms) { return logToNormalized(ms, 20.0, 2000.0); };
    auto frequency = [](double hz) { return logToNormalized(hz, 20.0, 20000.0); };
    auto q = [](double value) { return logToNormalized(value, 0.5, 10.0); };
    auto gain = [](double db) { return linearToNormalized(db, -24.0, 24.0); };
    auto flag = [](bool on) { return on ? 1.0 : 0.0; };

    // Band ids are handled apart because their band and field are computed from the id; the switch
    // further down has cases only for the single parameters.
    if (isBandParamId(id)) {
        const BandSettings& band = s.bands[(id - kBandBase) / kBandStride];
        switch ((id - kBandBase) % kBandStride) {
        case kBandAttack: return percentNormalized(band.attack);
        case kBandSustain: return percentNormalized(band.sustain);
        case kBandAttackTime: return attackTime(band.attackTime);
        default: return sustainTime(band.sustainTime);
        }
    }

    switch (id) {
    case kBypass: return flag(s.bypass);
    case kAttack: return percentNormalized(s.attack);
    case kSustain: return percentNormalized(s.sustain);
    case kAttackTime: return attackTime(s.attackTime);
    case kSustainTime: return sustainTime(s.sustainTime);
    case kThreshold: return linearToNormalized(s.threshold, -80.0, 0.0);
    case kLookahead: return linearToNormalized(s.lookahead, 0.0, 5.0);
    case kStereoLink: return flag(s.stereoLink);
    case kMix: return linearToNormalized(100.0 * clampPlain(s.mix, 0.0, 1.0), 0.0, 100.0);
    case kOutput: return gain(s.output);
    // Three choices sit at 0, 0.5 and 1. The index is clamped first, so a stray 5 gives 1 and not
    // 2.5.
    case kClip: return clampIndex(s.clip, 0, 2) * 0.5;
    case kCeiling: return linearToNormalized(s.ceiling, -24.0, 0.0);
    case kDetectFilter: return indexToNormalized(s.detectFilter, 4);
    case kDetectFreq: return frequency(s.detectFreq);
    case kDetectQ: return q(s.detectQ);
    case kScope: return indexToNormalized(s.scope, 4);
    case kScopeFreq: return frequency(s.scopeFreq);
    case kScopeQ: return q(s.scopeQ);
    case kScopeLink: return flag(s.scopeLink);
    case kMultiband: return flag(s.multiband);
    // Counts of 2, 3 and 4 bands map to 0, 0.5 and 1.
    case kMbBands: return (clampIndex(s.mbBands, 2, 4) - 2) * 0.5;
    case kMbPhase: return clampIndex(s.mbPhase, 0, 1);
    case kMbCrossover1: return frequency(s.crossover1);
    case kMbCrossover2: return frequency(s.crossover2);
    case kMbCrossover3: return frequency(s.crossover3);
    case kSpectral: return flag(s.spectral);
    case kSpectralTransient: return gain(s.transient);
    case kSpectralTonal: return gain(s.tonal);
    case kSpectralSensitivity: return linearToNormalized(s.sensitivity, -12.0, 12.0);
    case kSpectralQuality: return clampIndex(s.quality, 0, 2) * 0.5;
    default: return 0.0;
    }
}

// Defaults come from a freshly constructed ShaperSettings, so changing an initial value there
// changes the parameter default too.
double defaultNormalized(std::uint32_t id)
{
    return normalizedFromSettings(id, ShaperSettings{});
}

} // namespace VarnossQZ
