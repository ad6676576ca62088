#pragma once
// Turns the detector's envelope ratios into attack and sustain gains in dB, weighted by a
// 12 dB soft knee around the threshold and by the amounts.

#include <emmintrin.h>

#include <cmath>

#include "engine/dsp_math.h"
#include "engine/vector_math.h"

namespace VarnossQZ {

struct ThresholdLevels {
    double thresholdDb = -80.0;
    double lowerLevel = 0.0;  // 6 dB below the threshold: the knee's lower end
    double upperLevel = 0.0;  // 6 dB above the threshold: the knee's upper end
    double level = 0.0;       // the threshold itself
};

ThresholdLevels thresholdLevelsFrom(double thresholdDb);

struct GainComputation {
    double attackRatioDb = 0.0;   // fast over slow, 0 unless above 1
    double sustainRatioDb = 0.0;  // hold over fast, 0 unless above 1
    double attackWeight = 0.0;
    double sustainWeight = 0.0;
    double attackGainDb = 0.0;
    double sustainGainDb = 0.0;
    double totalDb = 0.0;
};

// A negative sustain amount counts double.
inline double sustainFactor(double amount) { return amount >= 0.0 ? 1.0 : 2.0; }

namespace detail {

// max(x, floor) in which a NaN counts as the floor.
inline double atLeast(double x, double floor) { return x > floor ? x : floor; }

// Gains are limited to +-24 dB; a NaN means no gain.
inline double limitGainDb(double db) { return clampOr(db, -24.0, 24.0, 0.0); }

// 20 log10(ratio) above 1, else 0, by the library (for ratios the two-lane form does not take).
double ratioDbExact(double ratio);

// ratioDb of both ratios with one two-lane log10; a ratio of 1 or below gives 0.
inline void ratiosDb(double attackRatio, double sustainRatio, double& attackDb, double& sustainDb)
{
    constexpr double kLargest = 1.7976931348623157e308;
    const __m128d ratios = _mm_set_pd(sustainRatio, attackRatio);
    const __m128d above = _mm_cmpgt_pd(ratios, _mm_set1_pd(1.0));
    // Lanes that need no log take 1, whose log is 0.
    const __m128d safe = _mm_or_pd(_mm_and_pd(above, ratios), _mm_andnot_pd(above, _mm_set1_pd(1.0)));
    const __m128d db = _mm_and_pd(above, _mm_mul_pd(_mm_set1_pd(20.0), log10Pair(safe)));
    _mm_storel_pd(&attackDb, db);
    _mm_storeh_pd(&sustainDb, db);
    // An infinite ratio is left to the library.
    if (!(attackRatio <= kLargest)) attackDb = ratioDbExact(attackRatio);
    if (!(sustainRatio <= kLargest)) sustainDb = ratioDbExact(sustainRatio);
}

// The knee weight of a level strictly inside the knee (or NaN).
double kneeWeightInside(double level, const ThresholdLevels& levels, double floor);

}  // namespace detail

// 0 below the knee, 1 above it, smoothstep in between (0.5 at the threshold).
inline double kneeWeight(double level, const ThresholdLevels& levels, double floor)
{
    if (level >= levels.upperLevel) return 1.0;
    if (level <= levels.lowerLevel) return 0.0;
    return detail::kneeWeightInside(level, levels, floor);
}
double kneeWeightDb(double levelDb, double thresholdDb);

inline constexpr double kDbToNeper = 0.11512925464970228;  // ln(10) / 20

// The linear gains of two totals in dB (within +-24 dB) at once; exactly 1 at 0 dB so neutral
// settings leave the signal bit-exact.
inline void linearGains(double totalA, double totalB, double& gainA, double& gainB)
{
    if (totalA == 0.0 && totalB == 0.0) {
        gainA = gainB = 1.0;
        return;
    }
    const __m128d totals = _mm_set_pd(totalB, totalA);
    const __m128d zero = _mm_cmpeq_pd(totals, _mm_setzero_pd());
    const __m128d gains = expPair(_mm_mul_pd(_mm_andnot_pd(zero, totals), _mm_set1_pd(kDbToNeper)));
    const __m128d exact = _mm_or_pd(_mm_and_pd(zero, _mm_set1_pd(1.0)), _mm_andnot_pd(zero, gains));
    _mm_storel_pd(&gainA, exact);
    _mm_storeh_pd(&gainB, exact);
}

// linearGains lane by lane over n totals: gains[i] is exactly what linearGains gives for totals[i].
// Wide runs four at a time in AVX, only where the processor has it.
void linearGainsBlock(const double* totals, double* gains, int n, bool wide);

// The linear gain of totalDb.
inline double linearGain(const GainComputation& g)
{
    double gain, unused;
    linearGains(g.totalDb, g.totalDb, gain, unused);
    return gain;
}

// Inline, as it runs once per sample and channel.
inline GainComputation computeTransientGain(double attackAmount, double sustainAmount, double fast, double slow,
                                            double hold, const ThresholdLevels& levels, double floor, bool force)
{
    using detail::atLeast;
    using detail::limitGainDb;
    const double a = attackAmount;
    const double s = sustainAmount;
    GainComputation g;
    const double f = atLeast(fast, floor);
    const bool attack = a != 0.0 || force;
    const bool sustain = s != 0.0 || force;
    double attackDb = 0.0, sustainDb = 0.0;
    detail::ratiosDb(attack ? f / atLeast(slow, floor) : 1.0, sustain ? atLeast(hold, floor) / f : 1.0, attackDb,
                     sustainDb);
    if (attack) {
        const double r = attackDb;
        g.attackRatioDb = r;
        const double w = (r > 0.0 || force) ? kneeWeight(fast, levels, floor) : 0.0;
        g.attackWeight = w;
        g.attackGainDb = limitGainDb(r * a * w);
    }
    if (sustain) {
        const double r = sustainDb;
        g.sustainRatioDb = r;
        const double w = (r > 0.0 || force) ? kneeWeight(hold, levels, floor) : 0.0;
        g.sustainWeight = w;
        g.sustainGainDb = limitGainDb(sustainFactor(s) * s * r * w);
    }
    const double total = limitGainDb(g.attackGainDb + g.sustainGainDb);
    g.totalDb = std::fabs(total) < 1e-6 ? 0.0 : total;
    return g;
}

// The results of computeTransientGain for a run of samples, member by member.
struct GainComputationRun {
    double* attackRatioDb;
    double* sustainRatioDb;
    double* attackWeight;
    double* sustainWeight;
    double* attackGainDb;
    double* sustainGainDb;
    double* totalDb;
};

// computeTransientGain for n samples, sample i from the i-th entry of every array; each result is
// exactly the one computeTransientGain gives for its sample. Wide runs four samples at a time in
// AVX, only where the processor has it.
void computeTransientGainBlock(const double* attackAmount, const double* sustainAmount, const double* fast,
                               const double* slow, const double* hold, int n, const ThresholdLevels& levels,
                               double floor, bool force, const GainComputationRun& out, bool wide);

// As computeTransientGain, with the knee weights given by the caller.
GainComputation computeTransientGainWithWeights(double attackAmount, double sustainAmount, double fast, double slow,
                                                double hold, double attackWeight, double sustainWeight, double floor,
                                                bool force);

// Two computeTransientGainWithWeights at once, lane i from the i-th entry of every array;
// each result is exactly the one the single form gives for its lane.
void computeTransientGainPairWithWeights(const double attackAmount[2], const double sustainAmount[2],
                                         const double fast[2], const double slow[2], const double hold[2],
                                         const double attackWeight[2], const double sustainWeight[2], double floor,
                                         bool force, GainComputation& first, GainComputation& second);

}  // namespace VarnossQZ
