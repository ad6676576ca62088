#include "engine/gain_computation.h"

#include "engine/dsp_math.h"
#include "engine/vector_math.h"

#include <cmath>

namespace VarnossQZ {

namespace {

// max(x, floor) in which a NaN counts as the floor.
double atLeast(double x, double floor) { return x > floor ? x : floor; }

// Gains are limited to +-24 dB; a NaN means no gain.
double limitGainDb(double db) { return clampOr(db, -24.0, 24.0, 0.0); }

double ratioDb(double ratio) { return ratio > 1.0 ? 20.0 * std::log10(ratio) : 0.0; }

// ratioDb of both ratios with one two-lane log10; a ratio of 1 or below gives 0.
void ratiosDb(double attackRatio, double sustainRatio, double& attackDb, double& sustainDb)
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
    if (!(attackRatio <= kLargest)) attackDb = ratioDb(attackRatio);
    if (!(sustainRatio <= kLargest)) sustainDb = ratioDb(sustainRatio);
}

struct Weights {
    double attack;
    double sustain;
    bool given;
};

GainComputation compute(double a, double s, double fast, double slow, double hold, const ThresholdLevels* levels,
                        Weights weights, double floor, bool force)
{
    GainComputation g;
    const double f = atLeast(fast, floor);
    const bool attack = a != 0.0 || force;
    const bool sustain = s != 0.0 || force;
    double attackDb = 0.0, sustainDb = 0.0;
    ratiosDb(attack ? f / atLeast(slow, floor) : 1.0, sustain ? atLeast(hold, floor) / f : 1.0, attackDb, sustainDb);
    if (attack) {
        const double r = attackDb;
        g.attackRatioDb = r;
        double w = weights.attack;
        if (!weights.given) w = (r > 0.0 || force) ? kneeWeight(fast, *levels, floor) : 0.0;
        g.attackWeight = w;
        g.attackGainDb = limitGainDb(r * a * w);
    }
    if (sustain) {
        const double r = sustainDb;
        g.sustainRatioDb = r;
        double w = weights.sustain;
        if (!weights.given) w = (r > 0.0 || force) ? kneeWeight(hold, *levels, floor) : 0.0;
        g.sustainWeight = w;
        g.sustainGainDb = limitGainDb(sustainFactor(s) * s * r * w);
    }
    const double total = limitGainDb(g.attackGainDb + g.sustainGainDb);
    g.totalDb = std::fabs(total) < 1e-6 ? 0.0 : total;
    return g;
}

}  // namespace

ThresholdLevels thresholdLevelsFrom(double thresholdDb)
{
    ThresholdLevels t;
    t.thresholdDb = thresholdDb;
    t.lowerLevel = std::pow(10.0, (thresholdDb - 6.0) * 0.05);
    t.upperLevel = std::pow(10.0, thresholdDb * 0.05 + 0.30000000000000004);
    t.level = std::pow(10.0, thresholdDb * 0.05);
    return t;
}

double kneeWeight(double level, const ThresholdLevels& levels, double floor)
{
    if (level >= levels.upperLevel) return 1.0;
    if (level <= levels.lowerLevel) return 0.0;
    const double db = 20.0 * std::log10(atLeast(level, floor));
    const double t = clampNanLow((db - (levels.thresholdDb - 6.0)) * 0.08333333333333333, 0.0, 1.0);
    return smoothstep(t);
}

double kneeWeightDb(double levelDb, double thresholdDb)
{
    const double t = clampNanLow((levelDb - (thresholdDb - 6.0)) / 12.0, 0.0, 1.0);
    return smoothstep(t);
}

GainComputation computeTransientGain(double attackAmount, double sustainAmount, double fast, double slow, double hold,
                                     const ThresholdLevels& levels, double floor, bool force)
{
    return compute(attackAmount, sustainAmount, fast, slow, hold, &levels, {0.0, 0.0, false}, floor, force);
}

GainComputation computeTransientGainWithWeights(double attackAmount, double sustainAmount, double fast, double slow,
                                                double hold, double attackWeight, double sustainWeight, double floor,
                                                bool force)
{
    return compute(attackAmount, sustainAmount, fast, slow, hold, nullptr, {attackWeight, sustainWeight, true}, floor,
                   force);
}

}  // namespace VarnossQZ
