/*
 * Computes, per sample, attack and sustain gains in dB from level ratios, amounts and weights, and
 * turns total gains into linear factors. The same formula exists for one, two (SSE2) and four
 * (AVX) samples, and the block functions run the widest form first and leave the rest to the
 * narrower ones. In every form the levels are raised to the floor, divided, turned into dB,
 * multiplied by amount and weight, limited and summed. The forms must give the same result for the
 * same sample, so a change to the order of operations or to the NaN handling in one belongs in
 * all. The functions keep no state between calls.
 */
#include "engine/gain_computation.h"

#include "engine/dsp_math.h"
#include "engine/gain_math_quad.h"
#include "engine/processor_features.h"
#include "engine/vector_math.h"

#include <immintrin.h>

#include <cmath>

namespace VarnossQZ {

namespace {

using detail::atLeast;
using detail::limitGainDb;
using detail::ratiosDb;

// Knee weights handed in by the caller, used as they come without a range check. A NaN weight
// makes the product NaN, which the limiter turns into a gain of 0, though the weight field still
// shows the NaN.
struct Weights {
    double attack;
    double sustain;
};

// Single-sample form with given weights. Unlike computeTransientGain it does not zero a weight
// where the ratio is 0 dB: an active part reports the weight it was given.
GainComputation compute(double a, double s, double fast, double slow, double hold, Weights weights, double floor,
                        bool force)
{
    // All fields start at 0, so a part that is skipped below reports zeros.
    GainComputation g;
    const double f = atLeast(fast, floor);
    // A NaN amount also compares unequal to 0 and so runs the part; its product then ends as a
    // gain of 0.
    const bool attack = a != 0.0 || force;
    const bool sustain = s != 0.0 || force;
    double attackDb = 0.0, sustainDb = 0.0;
    // Both logs are taken in one two-lane call, hence before the branches. A part that is off
    // passes a ratio of 1, which gives 0 dB.
    ratiosDb(attack ? f / atLeast(slow, floor) : 1.0, sustain ? atLeast(hold, floor) / f : 1.0, attackDb, sustainDb);
    if (attack) {
        const double r = attackDb;
        g.attackRatioDb = r;
        const double w = weights.attack;
        g.attackWeight = w;
        // Limited after the full product: a 30 dB ratio with amount 1 and weight 0.5 gives 15 dB,
        // with weight 1 it is cut to 24.
        g.attackGainDb = limitGainDb(r * a * w);
    }
    if (sustain) {
        const double r = sustainDb;
        g.sustainRatioDb = r;
        const double w = weights.sustain;
        g.sustainWeight = w;
        g.sustainGainDb = limitGainDb(sustainFactor(s) * s * r * w);
    }
    // Limited again, since two parts of 24 dB would add up to 48.
    const double total = limitGainDb(g.attackGainDb + g.sustainGainDb);
    // Tiny totals become exactly 0, for which linearGains returns exactly 1.
    g.totalDb = std::fabs(total) < 1e-6 ? 0.0 : total;
    return g;
}

}  // namespace

namespace {

// Picks bitwise, so each mask lane must be all ones or all zeros, as the compare instructions
// leave it.
inline __m128d select(__m128d mask, __m128d yes, __m128d no)
{
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
}

// max(x, floor) with NaN as the floor, per lane.
inline __m128d atLeastPair(__m128d x, __m128d floor) { return select(_mm_cmpgt_pd(x, floor), x, floor); }

// limitGainDb per lane: NaN gives 0, else clamped to +-24.
inline __m128d limitGainDbPair(__m128d db)
{
    // With a NaN in db, _mm_max_pd returns its second operand, so the lane would come out as -24
    // here; the ordered compare below clears it to 0.
    const __m128d clamped = _mm_min_pd(_mm_max_pd(db, _mm_set1_pd(-24.0)), _mm_set1_pd(24.0));
    return _mm_and_pd(_mm_cmpord_pd(db, db), clamped);
}

// ratioDb per lane; infinite ratios are left to the library.
inline __m128d ratioDbPair(__m128d ratio)
{
    // False for NaN as well, so a NaN ratio ends as 0 dB like any ratio of 1 or below.
    const __m128d above = _mm_cmpgt_pd(ratio, _mm_set1_pd(1.0));
    // Lanes without a result take 1, so that the log never sees zero, a negative number or a NaN.
    const __m128d safe = select(above, ratio, _mm_set1_pd(1.0));
    __m128d db = _mm_and_pd(above, _mm_mul_pd(_mm_set1_pd(20.0), log10Pair(safe)));
    // Only infinity is greater than the largest finite double, so the detour through memory is
    // rare.
    const __m128d infinite = _mm_cmpgt_pd(ratio, _mm_set1_pd(1.7976931348623157e308));
    if (_mm_movemask_pd(infinite) != 0) {
        double r[2], d[2];
        _mm_storeu_pd(r, ratio);
        _mm_storeu_pd(d, db);
        // The negated test also matches a NaN beside an infinite lane; ratioDbExact returns 0 for
        // it, the value the lane already had.
        for (int i = 0; i < 2; ++i)
            if (!(r[i] <= 1.7976931348623157e308)) d[i] = detail::ratioDbExact(r[i]);
        db = _mm_loadu_pd(d);
    }
    return db;
}

}  // namespace

// Two-lane counterpart of compute: branches become masks, and a lane whose part is off is cleared
// at each stage so that its fields read 0.
void computeTransientGainPairWithWeights(const double attackAmount[2], const double sustainAmount[2],
                                         const double fast[2], const double slow[2], const double hold[2],
                                         const double attackWeight[2], const double sustainWeight[2], double floor,
                                         bool force, GainComputation& first, GainComputation& second)
{
    const __m128d zero = _mm_setzero_pd();
    const __m128d floors = _mm_set1_pd(floor);
    const __m128d a = _mm_loadu_pd(attackAmount);
    const __m128d s = _mm_loadu_pd(sustainAmount);
    // All bits set is a NaN when read as a double, so this value serves only as a mask.
    const __m128d forced = force ? _mm_castsi128_pd(_mm_set1_epi32(-1)) : zero;
    // This compare is true for a NaN amount, as != is in the single form.
    const __m128d attack = _mm_or_pd(_mm_cmpneq_pd(a, zero), forced);
    const __m128d sustain = _mm_or_pd(_mm_cmpneq_pd(s, zero), forced);

    const __m128d f = atLeastPair(_mm_loadu_pd(fast), floors);
    const __m128d one = _mm_set1_pd(1.0);
    // The division runs in both lanes, but an inactive lane's quotient is replaced by 1 before the
    // log and its result masked to 0.
    const __m128d attackR =
        _mm_and_pd(attack, ratioDbPair(select(attack, _mm_div_pd(f, atLeastPair(_mm_loadu_pd(slow), floors)), one)));
    const __m128d sustainR =
        _mm_and_pd(sustain, ratioDbPair(select(sustain, _mm_div_pd(atLeastPair(_mm_loadu_pd(hold), floors), f), one)));
    const __m128d attackW = _mm_and_pd(attack, _mm_loadu_pd(attackWeight));
    const __m128d sustainW = _mm_and_pd(sustain, _mm_loadu_pd(sustainWeight));

    // The same products in the same order as the single form.
    const __m128d attackGain = _mm_and_pd(attack, limitGainDbPair(_mm_mul_pd(_mm_mul_pd(attackR, a), attackW)));
    // A negative amount counts double: s = -0.5 with a ratio of 6 dB and weight 1 gives 2 * -0.5 *
    // 6 = -6 dB. A NaN amount takes 2 as in sustainFactor, and its product is limited to 0.
    const __m128d factor = select(_mm_cmpge_pd(s, zero), one, _mm_set1_pd(2.0));
    const __m128d sustainGain = _mm_and_pd(
        sustain, limitGainDbPair(_mm_mul_pd(_mm_mul_pd(_mm_mul_pd(factor, s), sustainR), sustainW)));
    const __m128d total = limitGainDbPair(_mm_add_pd(attackGain, sustainGain));
    // Clearing the sign bit gives the absolute value; lanes below 1e-6, -0 among them, then become
    // +0.
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), total);
    const __m128d totalDb = _mm_andnot_pd(_mm_cmplt_pd(magnitude, _mm_set1_pd(1e-6)), total);

    // Low lanes go to first, high lanes to second. Every field is written, so nothing from earlier
    // contents remains.
    _mm_storel_pd(&first.attackRatioDb, attackR);
    _mm_storeh_pd(&second.attackRatioDb, attackR);
    _mm_storel_pd(&first.sustainRatioDb, sustainR);
    _mm_storeh_pd(&second.sustainRatioDb, sustainR);
    _mm_storel_pd(&first.attackWeight, attackW);
    _mm_storeh_pd(&second.attackWeight, attackW);
    _mm_storel_pd(&first.sustainWeight, sustainW);
    _mm_storeh_pd(&second.sustainWeight, sustainW);
    _mm_storel_pd(&first.attackGainDb, attackGain);
    _mm_storeh_pd(&second.attackGainDb, attackGain);
    _mm_storel_pd(&first.sustainGainDb, sustainGain);
    _mm_storeh_pd(&second.sustainGainDb, sustainGain);
    _mm_storel_pd(&first.totalDb, totalDb);
    _mm_storeh_pd(&second.totalDb, totalDb);
}

namespace {

// kneeWeight per lane, for the lanes in `wanted` (others give 0).
inline __m128d kneeWeightPair(__m128d level, __m128d wanted, const ThresholdLevels& levels, double floor)
{
    // Both compares are false for a NaN level, which therefore counts as inside the knee and is
    // raised to the floor there.
    const __m128d above = _mm_cmpge_pd(level, _mm_set1_pd(levels.upperLevel));
    const __m128d below = _mm_cmple_pd(level, _mm_set1_pd(levels.lowerLevel));
    __m128d w = _mm_and_pd(above, _mm_set1_pd(1.0));
    // One bit per wanted lane that lies between the knee's ends. Only these need a log, and they
    // get it from the same scalar function as kneeWeight, so the weights match exactly.
    const int inside = _mm_movemask_pd(_mm_andnot_pd(_mm_or_pd(above, below), wanted));
    if (inside != 0) {
        double x[2], y[2];
        _mm_storeu_pd(x, level);
        _mm_storeu_pd(y, w);
        for (int i = 0; i < 2; ++i)
            if (inside & (1 << i)) y[i] = detail::kneeWeightInside(x[i], levels, floor);
        w = _mm_loadu_pd(y);
    }
    return _mm_and_pd(wanted, w);
}


// Two samples of computeTransientGain, lane i from entry i of every array.
inline void transientGainPair(const double* attackAmount, const double* sustainAmount, const double* fast,
                              const double* slow, const double* hold, const ThresholdLevels& levels, double floor,
                              bool force, const GainComputationRun& out, int i)
{
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d floors = _mm_set1_pd(floor);
    const __m128d forced = force ? _mm_castsi128_pd(_mm_set1_epi32(-1)) : zero;
    const __m128d a = _mm_loadu_pd(attackAmount);
    const __m128d s = _mm_loadu_pd(sustainAmount);
    const __m128d attack = _mm_or_pd(_mm_cmpneq_pd(a, zero), forced);
    const __m128d sustain = _mm_or_pd(_mm_cmpneq_pd(s, zero), forced);
    // The unfloored levels are kept for the knee, which compares them as they are; the ratios use
    // the floored ones.
    const __m128d rawFast = _mm_loadu_pd(fast);
    const __m128d rawHold = _mm_loadu_pd(hold);
    const __m128d f = atLeastPair(rawFast, floors);

    const __m128d attackR =
        _mm_and_pd(attack, ratioDbPair(select(attack, _mm_div_pd(f, atLeastPair(_mm_loadu_pd(slow), floors)), one)));
    const __m128d sustainR =
        _mm_and_pd(sustain, ratioDbPair(select(sustain, _mm_div_pd(atLeastPair(rawHold, floors), f), one)));

    // With a ratio of 0 dB the gain is 0 whatever the weight, so the knee is skipped and the
    // weight reads 0. Forcing computes it all the same.
    const __m128d attackW =
        kneeWeightPair(rawFast, _mm_and_pd(attack, _mm_or_pd(_mm_cmpgt_pd(attackR, zero), forced)), levels, floor);
    const __m128d sustainW =
        kneeWeightPair(rawHold, _mm_and_pd(sustain, _mm_or_pd(_mm_cmpgt_pd(sustainR, zero), forced)), levels, floor);

    // The same products in the same order as the single form.
    const __m128d attackGain = _mm_and_pd(attack, limitGainDbPair(_mm_mul_pd(_mm_mul_pd(attackR, a), attackW)));
    const __m128d factor = select(_mm_cmpge_pd(s, zero), one, _mm_set1_pd(2.0));
    const __m128d sustainGain = _mm_and_pd(
        sustain, limitGainDbPair(_mm_mul_pd(_mm_mul_pd(_mm_mul_pd(factor, s), sustainR), sustainW)));
    const __m128d total = limitGainDbPair(_mm_add_pd(attackGain, sustainGain));
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), total);
    const __m128d totalDb = _mm_andnot_pd(_mm_cmplt_pd(magnitude, _mm_set1_pd(1e-6)), total);

    // The input pointers already stand at this sample, while out holds the starts of the run's
    // arrays, so i is added only here.
    _mm_storeu_pd(out.attackRatioDb + i, attackR);
    _mm_storeu_pd(out.sustainRatioDb + i, sustainR);
    _mm_storeu_pd(out.attackWeight + i, attackW);
    _mm_storeu_pd(out.sustainWeight + i, sustainW);
    _mm_storeu_pd(out.attackGainDb + i, attackGain);
    _mm_storeu_pd(out.sustainGainDb + i, sustainGain);
    _mm_storeu_pd(out.totalDb + i, totalDb);
}

// The same operations on four lanes in AVX: each lane's result is the two-lane form's.

__attribute__((target("avx"))) inline __m256d kneeWeightQuad(__m256d level, __m256d wanted, const ThresholdLevels& levels, double floor)
{
    // Ordered compares, false for NaN, so a NaN level takes the path through kneeWeightInside as
    // in the two-lane form.
    const __m256d above = _mm256_cmp_pd(level, _mm256_set1_pd(levels.upperLevel), _CMP_GE_OS);
    const __m256d below = _mm256_cmp_pd(level, _mm256_set1_pd(levels.lowerLevel), _CMP_LE_OS);
    __m256d w = _mm256_and_pd(above, _mm256_set1_pd(1.0));
    const int inside = _mm256_movemask_pd(_mm256_andnot_pd(_mm256_or_pd(above, below), wanted));
    if (inside != 0) {
        // The aligned stores and the load below fault on addresses that are not multiples of 32.
        alignas(32) double x[4], y[4];
        _mm256_store_pd(x, level);
        _mm256_store_pd(y, w);
        for (int i = 0; i < 4; ++i)
            if (inside & (1 << i)) y[i] = detail::kneeWeightInside(x[i], levels, floor);
        w = _mm256_load_pd(y);
    }
    return _mm256_and_pd(wanted, w);
}

// Four samples of computeTransientGain, as transientGainPair does two.
__attribute__((target("avx"))) void transientGainQuad(const double* attackAmount, const double* sustainAmount, const double* fast,
                              const double* slow, const double* hold, const ThresholdLevels& levels, double floor,
                              bool force, const GainComputationRun& out, int i)
{
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d floors = _mm256_set1_pd(floor);
    const __m256d forced = force ? _mm256_castsi256_pd(_mm256_set1_epi64x(-1)) : zero;
    const __m256d a = _mm256_loadu_pd(attackAmount);
    const __m256d s = _mm256_loadu_pd(sustainAmount);
    // The unordered predicate makes a NaN amount count as nonzero, matching != and _mm_cmpneq_pd;
    // an ordered one would switch the part off.
    const __m256d attack = _mm256_or_pd(_mm256_cmp_pd(a, zero, _CMP_NEQ_UQ), forced);
    const __m256d sustain = _mm256_or_pd(_mm256_cmp_pd(s, zero, _CMP_NEQ_UQ), forced);
    const __m256d rawFast = _mm256_loadu_pd(fast);
    const __m256d rawHold = _mm256_loadu_pd(hold);
    const __m256d f = atLeastQuad(rawFast, floors);

    const __m256d attackR = _mm256_and_pd(
        attack, ratioDbQuad(select4(attack, _mm256_div_pd(f, atLeastQuad(_mm256_loadu_pd(slow), floors)), one)));
    const __m256d sustainR = _mm256_and_pd(
        sustain, ratioDbQuad(select4(sustain, _mm256_div_pd(atLeastQuad(rawHold, floors), f), one)));

    const __m256d attackW = kneeWeightQuad(
        rawFast, _mm256_and_pd(attack, _mm256_or_pd(_mm256_cmp_pd(attackR, zero, _CMP_GT_OS), forced)), levels, floor);
    const __m256d sustainW = kneeWeightQuad(
        rawHold, _mm256_and_pd(sustain, _mm256_or_pd(_mm256_cmp_pd(sustainR, zero, _CMP_GT_OS), forced)), levels,
        floor);

    const __m256d attackGain =
        _mm256_and_pd(attack, limitGainDbQuad(_mm256_mul_pd(_mm256_mul_pd(attackR, a), attackW)));
    const __m256d factor = select4(_mm256_cmp_pd(s, zero, _CMP_GE_OS), one, _mm256_set1_pd(2.0));
    const __m256d sustainGain = _mm256_and_pd(
        sustain, limitGainDbQuad(_mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(factor, s), sustainR), sustainW)));
    // Both terms are already limited numbers, so the sum lies within +-48 dB and cannot be NaN.
    const __m256d total = limitNumberDbQuad(_mm256_add_pd(attackGain, sustainGain));
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), total);
    const __m256d totalDb = _mm256_andnot_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(1e-6), _CMP_LT_OS), total);

    _mm256_storeu_pd(out.attackRatioDb + i, attackR);
    _mm256_storeu_pd(out.sustainRatioDb + i, sustainR);
    _mm256_storeu_pd(out.attackWeight + i, attackW);
    _mm256_storeu_pd(out.sustainWeight + i, sustainW);
    _mm256_storeu_pd(out.attackGainDb + i, attackGain);
    _mm256_storeu_pd(out.sustainGainDb + i, sustainGain);
    _mm256_storeu_pd(out.totalDb + i, totalDb);
}

// Needs a processor with AVX; linearGainsBlock checks that before calling.
__attribute__((target("avx"))) void linearGainsQuad(const double* totals, double* gains)
{
    const __m256d t = _mm256_loadu_pd(totals);
    // True for +0 and -0. These lanes put 0 into the exp and take a literal 1 at the end, so that
    // a neutral total changes no bit of the signal.
    const __m256d zero = _mm256_cmp_pd(t, _mm256_setzero_pd(), _CMP_EQ_OQ);
    const __m256d g = expQuad(_mm256_mul_pd(_mm256_andnot_pd(zero, t), _mm256_set1_pd(kDbToNeper)));
    _mm256_storeu_pd(gains, select4(zero, _mm256_set1_pd(1.0), g));
}

}  // namespace

// With n = 7 and AVX in use, samples 0 to 3 go through the four-lane form, 4 and 5 through the
// pair and 6 through the single one. With n of 0 or less nothing is read or written.
void computeTransientGainBlock(const double* attackAmount, const double* sustainAmount, const double* fast,
                               const double* slow, const double* hold, int n, const ThresholdLevels& levels,
                               double floor, bool force, const GainComputationRun& out, bool wide)
{
    int i = 0;
    // The caller's wish alone is not enough: AVX instructions on a processor without them end the
    // program with an illegal instruction.
    if (wide && processorHasAvx()) {
        for (; i + 4 <= n; i += 4)
            transientGainQuad(attackAmount + i, sustainAmount + i, fast + i, slow + i, hold + i, levels, floor, force,
                              out, i);
    }
    for (; i + 2 <= n; i += 2)
        transientGainPair(attackAmount + i, sustainAmount + i, fast + i, slow + i, hold + i, levels, floor, force,
                          out, i);
    // At most one sample is left; the pair form would read and write one entry past the arrays.
    if (i < n) {
        const GainComputation g = computeTransientGain(attackAmount[i], sustainAmount[i], fast[i], slow[i], hold[i],
                                                       levels, floor, force);
        out.attackRatioDb[i] = g.attackRatioDb;
        out.sustainRatioDb[i] = g.sustainRatioDb;
        out.attackWeight[i] = g.attackWeight;
        out.sustainWeight[i] = g.sustainWeight;
        out.attackGainDb[i] = g.attackGainDb;
        out.sustainGainDb[i] = g.sustainGainDb;
        out.totalDb[i] = g.totalDb;
    }
}

void linearGainsBlock(const double* totals, double* gains, int n, bool wide)
{
    // Several totals per exp, whichever samples they belong to: each lane is computed on its own.
    int i = 0;
    if (wide && processorHasAvx()) {
        for (; i + 4 <= n; i += 4) linearGainsQuad(totals + i, gains + i);
    }
    for (; i + 2 <= n; i += 2) {
        const __m128d t = _mm_loadu_pd(totals + i);
        const __m128d zero = _mm_cmpeq_pd(t, _mm_setzero_pd());
        // Both bits set means both totals are 0, so the exp can be skipped.
        if (_mm_movemask_pd(zero) == 3) {
            _mm_storeu_pd(gains + i, _mm_set1_pd(1.0));
            continue;
        }
        // Gain is e^(dB * ln(10) / 20): 20 dB gives an exponent of about 2.3026 and a gain of
        // about 10.
        const __m128d g = expPair(_mm_mul_pd(_mm_andnot_pd(zero, t), _mm_set1_pd(kDbToNeper)));
        _mm_storeu_pd(gains + i, select(zero, _mm_set1_pd(1.0), g));
    }
    // The last total shares its call with a filler of 0 dB, whose gain is thrown away.
    if (i < n) {
        double unused;
        linearGains(totals[i], 0.0, gains[i], unused);
    }
}

// Works out the knee's ends as linear levels once, so that levels outside the knee are settled by
// a compare without a log. A threshold of -20 dB gives a lower end of about 0.0501, an upper end
// of about 0.1995 and a level of 0.1. The four fields belong together, since kneeWeightInside
// reads thresholdDb while the callers compare against the ends.
ThresholdLevels thresholdLevelsFrom(double thresholdDb)
{
    ThresholdLevels t;
    t.thresholdDb = thresholdDb;
    t.lowerLevel = std::pow(10.0, (thresholdDb - 6.0) * 0.05);
    // The added constant is 6 * 0.05 as it comes out in double arithmetic, the 6 dB above the
    // threshold.
    t.upperLevel = std::pow(10.0, thresholdDb * 0.05 + 0.30000000000000004);
    t.level = std::pow(10.0, thresholdDb * 0.05);
    return t;
}

namespace detail {

// An infinite ratio gives infinite dB, which the limiter later cuts to +-24, or to 0 where a zero
// amount or weight makes the product NaN. NaN fails the compare and gives 0.
double ratioDbExact(double ratio) { return ratio > 1.0 ? 20.0 * std::log10(ratio) : 0.0; }

double kneeWeightInside(double level, const ThresholdLevels& levels, double floor)
{
    // Raising to the floor first replaces a NaN, and with a floor above 0 keeps the log finite.
    const double db = 20.0 * std::log10(atLeast(level, floor));
    // Position within the 12 dB knee, the factor being 1/12. For a threshold of -20 and a level of
    // 0.1, db is -20 and t = (-20 + 26) / 12 = 0.5. The clamp absorbs rounding at the ends, which
    // were computed through pow rather than this log.
    const double t = clampNanLow((db - (levels.thresholdDb - 6.0)) * 0.08333333333333333, 0.0, 1.0);
    return smoothstep(t);
}

}  // namespace detail

// The same curve for a level already in dB, with no floor applied: threshold -20 and level -17
// give t = 9 / 12 = 0.75. It divides by 12 instead of multiplying by a rounded reciprocal, so the
// last bits can differ from kneeWeightInside.
double kneeWeightDb(double levelDb, double thresholdDb)
{
    const double t = clampNanLow((levelDb - (thresholdDb - 6.0)) / 12.0, 0.0, 1.0);
    return smoothstep(t);
}

GainComputation computeTransientGainWithWeights(double attackAmount, double sustainAmount, double fast, double slow,
                                                double hold, double attackWeight, double sustainWeight, double floor,
                                                bool force)
{
    // The braces fill Weights by position, so attack has to come first.
    return compute(attackAmount, sustainAmount, fast, slow, hold, {attackWeight, sustainWeight}, floor, force);
}

}  // namespace VarnossQZ
