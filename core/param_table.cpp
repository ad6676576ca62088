/*
 * Builds the plug-in's parameter list once and hands it out as read-only rows. Small row builders
 * turn plain defaults, limits and entries into complete specs and derive the normalized default,
 * so it cannot drift from the plain one. Ranges go through a shared curve, lists through their
 * entry count, and switches use 0 and 1 directly. The first call of parameterTable runs
 * buildTable; findParamSpec searches that same table, so both give access to one set of rows.
 */
#include "core/param_table.h"

#include <cstdio>

namespace VarnossQZ {

namespace {

// Each curve is a linear or logarithmic map over its row's plain limits.
template <double Min, double Max>
double linearPlain(double n) { return linearToPlain(n, Min, Max); }
// The limits are template arguments so that each pair yields its own plain function; ParamCurve
// holds bare function pointers, which cannot carry captured limits.
template <double Min, double Max>
double linearNormalized(double x) { return linearToNormalized(x, Min, Max); }
template <double Min, double Max>
double logPlain(double n) { return logToPlain(n, Min, Max); }
template <double Min, double Max>
double logNormalized(double x) { return logToNormalized(x, Min, Max); }

} // namespace

namespace curves {
// The limits here must equal those in the rows that use the curve: a row only records its own min
// and max, while the mapping runs on these.
const ParamCurve percent{linearPlain<-100.0, 100.0>, linearNormalized<-100.0, 100.0>};
const ParamCurve attackTime{logPlain<1.0, 50.0>, logNormalized<1.0, 50.0>};
// On a logarithmic curve the middle is the geometric mean: 0.5 gives 20 * 100^0.5 = 200 ms, not
// the 1010 ms of a linear map.
const ParamCurve sustainTime{logPlain<20.0, 2000.0>, logNormalized<20.0, 2000.0>};
const ParamCurve threshold{linearPlain<-80.0, 0.0>, linearNormalized<-80.0, 0.0>};
const ParamCurve lookahead{linearPlain<0.0, 5.0>, linearNormalized<0.0, 5.0>};
const ParamCurve mix{linearPlain<0.0, 100.0>, linearNormalized<0.0, 100.0>};
const ParamCurve gain{linearPlain<-24.0, 24.0>, linearNormalized<-24.0, 24.0>};
const ParamCurve ceiling{linearPlain<-24.0, 0.0>, linearNormalized<-24.0, 0.0>};
const ParamCurve frequency{logPlain<20.0, 20000.0>, logNormalized<20.0, 20000.0>};
const ParamCurve q{logPlain<0.5, 10.0>, logNormalized<0.5, 10.0>};
const ParamCurve clipReduction{linearPlain<0.0, 24.0>, linearNormalized<0.0, 24.0>};
const ParamCurve sensitivity{linearPlain<-12.0, 12.0>, linearNormalized<-12.0, 12.0>};
} // namespace curves

namespace {

ParamSpec range(ParamId id, std::string title, std::string units, double min, double max,
                double defaultPlain, std::int32_t precision, std::int32_t flags,
                const ParamCurve& curve)
{
    // The normalized default comes from the curve itself: 10 ms on the attack time curve gives ln
    // 10 / ln 50, about 0.589. The zero after the precision is the step count of a continuous
    // parameter.
    return ParamSpec{id, std::move(title), std::move(units), ParamKind::Range, min, max,
                     defaultPlain, curve.toNormalized(defaultPlain), precision, 0, flags, curve,
                     {}};
}

ParamSpec list(ParamId id, std::string title, std::vector<std::string> entries, int defaultIndex)
{
    // The count is read before the entries are moved into the row, since a moved-from vector no
    // longer has a dependable size. Three entries give a maximum and a step count of 2, so index 1
    // becomes 0.5.
    const int count = static_cast<int>(entries.size());
    return ParamSpec{id, std::move(title), "", ParamKind::List, 0.0,
                     static_cast<double>(count - 1), static_cast<double>(defaultIndex),
                     indexToNormalized(defaultIndex, count), 0, count - 1,
                     kFlagCanAutomate | kFlagList, ParamCurve{nullptr, nullptr},
                     std::move(entries)};
}

ParamSpec toggle(ParamId id, std::string title, bool on, std::int32_t flags)
{
    return ParamSpec{id, std::move(title), "", ParamKind::Switch, 0.0, 1.0, on ? 1.0 : 0.0,
                     on ? 1.0 : 0.0, 0, 1, flags, ParamCurve{nullptr, nullptr}, {}};
}

std::string bandTitle(const char* format, int band)
{
    char buffer[48];
    // Bands count from 0 in ids but from 1 in titles. The format must hold exactly one %d; the
    // longest result, "Band 4 Sustain Time", takes 19 characters and fits the buffer.
    std::snprintf(buffer, sizeof buffer, format, band + 1);
    return buffer;
}

std::vector<ParamSpec> buildTable()
{
    constexpr std::int32_t automate = kFlagCanAutomate;
    std::vector<ParamSpec> t;
    t.reserve(kParamCount);
    t.push_back(range(kAttack, "Attack", "%", -100, 100, 0, 0, automate, curves::percent));
    t.push_back(range(kSustain, "Sustain", "%", -100, 100, 0, 0, automate, curves::percent));
    t.push_back(range(kAttackTime, "Attack Time", "ms", 1, 50, 10, 1, automate, curves::attackTime));
    t.push_back(range(kSustainTime, "Sustain Time", "ms", 20, 2000, 200, 0, automate, curves::sustainTime));
    t.push_back(range(kThreshold, "Threshold", "dB", -80, 0, -80, 1, automate, curves::threshold));
    t.push_back(range(kLookahead, "Lookahead", "ms", 0, 5, 0, 2, automate, curves::lookahead));
    t.push_back(toggle(kStereoLink, "Stereo Link", true, automate));
    t.push_back(range(kMix, "Mix", "%", 0, 100, 100, 0, automate, curves::mix));
    t.push_back(range(kOutput, "Output", "dB", -24, 24, 0, 1, automate, curves::gain));
    t.push_back(list(kClip, "Clip", {"Off", "Soft", "Hard"}, 1));
    t.push_back(range(kCeiling, "Ceiling", "dB", -24, 0, 0, 1, automate, curves::ceiling));
    t.push_back(list(kDetectFilter, "Detect Filter", {"Off", "HP", "LP", "BP"}, 0));
    t.push_back(range(kDetectFreq, "Detect Freq", "Hz", 20, 20000, 1000, 0, automate, curves::frequency));
    t.push_back(range(kDetectQ, "Detect Q", "", 0.5, 10, 1, 2, automate, curves::q));
    t.push_back(list(kScope, "Scope", {"Full", "Band", "High", "Low"}, 0));
    t.push_back(range(kScopeFreq, "Scope Freq", "Hz", 20, 20000, 4000, 0, automate, curves::frequency));
    t.push_back(range(kScopeQ, "Scope Q", "", 0.5, 10, 1, 2, automate, curves::q));
    t.push_back(toggle(kScopeLink, "Scope Link", true, automate));
    t.push_back(toggle(kBypass, "Bypass", false, kFlagCanAutomate | kFlagBypass));
    // The processor writes this and the next two with factors of its own: gainToNormalized must
    // match curves::gain and clipToNormalized must match curves::clipReduction, or the host would
    // show wrong values.
    t.push_back(range(kAttackGain, "Attack Gain", "dB", -24, 24, 0, 1, kFlagReadOnly, curves::gain));
    t.push_back(range(kSustainGain, "Sustain Gain", "dB", -24, 24, 0, 1, kFlagReadOnly, curves::gain));
    t.push_back(range(kClipReduction, "Clip Reduction", "dB", 0, 24, 0, 1, kFlagReadOnly, curves::clipReduction));
    t.push_back(toggle(kMultiband, "Multiband", false, automate));
    // Index 1 is the entry "3"; its normalized 0.5 gives mbBandCount 2 + int(3 * 0.5) = 3 bands.
    t.push_back(list(kMbBands, "MB Bands", {"2", "3", "4"}, 1));
    t.push_back(list(kMbPhase, "MB Phase", {"Minimum", "Linear"}, 0));
    t.push_back(range(kMbCrossover1, "MB Crossover 1", "Hz", 20, 20000, 200, 0, automate, curves::frequency));
    t.push_back(range(kMbCrossover2, "MB Crossover 2", "Hz", 20, 20000, 2000, 0, automate, curves::frequency));
    t.push_back(range(kMbCrossover3, "MB Crossover 3", "Hz", 20, 20000, 8000, 0, automate, curves::frequency));
    for (int b = 0; b < kBandCount; ++b) {
        t.push_back(range(bandParamId(b, kBandAttack), bandTitle("Band %d Attack", b), "%",
                          -100, 100, 0, 0, automate, curves::percent));
        t.push_back(range(bandParamId(b, kBandSustain), bandTitle("Band %d Sustain", b), "%",
                          -100, 100, 0, 0, automate, curves::percent));
        t.push_back(range(bandParamId(b, kBandAttackTime), bandTitle("Band %d Attack Time", b),
                          "ms", 1, 50, 10, 1, automate, curves::attackTime));
        t.push_back(range(bandParamId(b, kBandSustainTime), bandTitle("Band %d Sustain Time", b),
                          "ms", 20, 2000, 200, 0, automate, curves::sustainTime));
    }
    t.push_back(toggle(kSpectral, "Spectral", false, automate));
    t.push_back(range(kSpectralTransient, "Spectral Transient", "dB", -24, 24, 0, 1, automate, curves::gain));
    t.push_back(range(kSpectralTonal, "Spectral Tonal", "dB", -24, 24, 0, 1, automate, curves::gain));
    t.push_back(range(kSpectralSensitivity, "Spectral Sensitivity", "dB", -12, 12, 0, 1, automate, curves::sensitivity));
    t.push_back(list(kSpectralQuality, "Spectral Quality", {"Fast", "Normal", "High"}, 1));
    return t;
}

} // namespace

std::span<const ParamSpec> parameterTable()
{
    // Built on the first call, with initialisation that the language runs once even under
    // concurrent calls. The vector is const, so spans and row pointers stay valid until static
    // destruction.
    static const std::vector<ParamSpec> table = buildTable();
    return table;
}

const ParamSpec* findParamSpec(std::uint32_t id)
{
    for (const ParamSpec& row : parameterTable())
        if (row.id == id)
            return &row;
    return nullptr;
}

} // namespace VarnossQZ
