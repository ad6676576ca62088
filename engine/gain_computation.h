#pragma once
// Turns the detector's envelope ratios into attack and sustain gains in dB, weighted by a
// 12 dB soft knee around the threshold and by the amounts.

#include <emmintrin.h>

#include <cmath>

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

// 0 below the knee, 1 above it, smoothstep in between (0.5 at the threshold).
double kneeWeight(double level, const ThresholdLevels& levels, double floor);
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

// The linear gain of totalDb.
inline double linearGain(const GainComputation& g)
{
    double gain, unused;
    linearGains(g.totalDb, g.totalDb, gain, unused);
    return gain;
}

GainComputation computeTransientGain(double attackAmount, double sustainAmount, double fast, double slow, double hold,
                                     const ThresholdLevels& levels, double floor, bool force);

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
