/*
 * Checks the path from signal levels to a gain in dB, and the ramp that smooths parameter changes.
 * thresholdLevelsFrom() turns a threshold into knee limits, kneeWeight() places a level between
 * them as a weight from 0 to 1, and computeTransientGain() multiplies ratio, amount and weight
 * into attack and sustain gains whose sum is limited. Most gain tests set the threshold to -60 dB,
 * so the weights are 1 and the other factors can be seen alone. ParameterRamp keeps its own state
 * and moves one step per next().
 */
#include "engine/gain_computation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/parameter_ramp.h"

namespace {

using VarnossQZ::computeTransientGain;
using VarnossQZ::computeTransientGainWithWeights;
using VarnossQZ::kneeWeight;
using VarnossQZ::kneeWeightDb;
using VarnossQZ::ParameterRamp;
using VarnossQZ::thresholdLevelsFrom;

double dbToLevel(double db) { return std::pow(10.0, db / 20.0); }

TEST(ThresholdLevels, KneeSpansSixDbEachSide)
{
    const auto t = thresholdLevelsFrom(-20.0);
    EXPECT_EQ(t.thresholdDb, -20.0);
    EXPECT_NEAR(t.level, 0.1, 1e-15);
    EXPECT_NEAR(t.lowerLevel, dbToLevel(-26.0), 1e-15);
    EXPECT_NEAR(t.upperLevel, dbToLevel(-14.0), 1e-15);
}

TEST(KneeWeight, SmoothstepAroundTheThreshold)
{
    const auto t = thresholdLevelsFrom(-20.0);
    struct Case {
        double db;
        double weight;
    };
    // The knee runs from -26 to -14 dB. At -23 dB the position is 3 / 12 = 0.25, and smoothstep
    // gives 0.0625 * 2.5 = 0.15625; -17 dB is the mirror image.
    const Case cases[] = {{-40.0, 0.0},  {-26.0, 0.0},     {-23.0, 0.15625}, {-20.0, 0.5},
                          {-17.0, 0.84375}, {-14.0, 1.0}, {0.0, 1.0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(kneeWeight(dbToLevel(c.db), t, 1e-12), c.weight, 1e-12) << c.db;
        EXPECT_NEAR(kneeWeightDb(c.db, -20.0), c.weight, 1e-12) << c.db;
    }
    // Zero and NaN have no usable dB value, so both must count as below the knee.
    EXPECT_EQ(kneeWeight(0.0, t, 1e-12), 0.0);
    EXPECT_EQ(kneeWeight(std::numeric_limits<double>::quiet_NaN(), t, 1e-12), 0.0);
}

TEST(KneeWeight, RisesSmoothlyThroughTheKnee)
{
    const auto t = thresholdLevelsFrom(-30.0);
    double previous = 0.0;
    for (double db = -45.0; db <= -15.0; db += 0.01) {
        const double w = kneeWeight(dbToLevel(db), t, 1e-12);
        ASSERT_GE(w, previous);
        // Smoothstep is steepest in the middle, at 1.5 / 12 = 0.125 per dB. A step of 0.01 dB thus
        // adds at most 0.00125, and a larger jump means a break in the curve.
        ASSERT_LE(w - previous, 0.002) << db;
        ASSERT_LE(w, 1.0);
        previous = w;
    }
    EXPECT_EQ(previous, 1.0);
}

TEST(TransientGain, AttackFollowsTheRatioAndIsLimited)
{
    const auto levels = thresholdLevelsFrom(-60.0);
    struct Case {
        double amount;
        double fast;
        double slow;
        double gainDb;
    };
    // 0.5 over 0.05 is 20 dB, scaled by the amount. 1.0 over 0.01 is 40 dB and stops at 24 in
    // either direction. A fast level below the slow one gives no attack gain.
    const Case cases[] = {{1.0, 0.5, 0.05, 20.0}, {0.5, 0.5, 0.05, 10.0}, {-1.0, 0.5, 0.05, -20.0},
                          {1.0, 1.0, 0.01, 24.0}, {-1.0, 1.0, 0.01, -24.0}, {1.0, 0.05, 0.5, 0.0}};
    for (const Case& c : cases) {
        const auto g = computeTransientGain(c.amount, 0.0, c.fast, c.slow, 0.0, levels, 1e-12, false);
        EXPECT_NEAR(g.attackGainDb, c.gainDb, 1e-9);
        EXPECT_NEAR(g.totalDb, c.gainDb, 1e-9);
        EXPECT_EQ(g.sustainGainDb, 0.0);
    }
}

TEST(TransientGain, NegativeSustainCountsDouble)
{
    const auto levels = thresholdLevelsFrom(-60.0);
    const double ratioDb = 20.0 * std::log10(5.0);
    struct Case {
        double amount;
        double gainDb;
    };
    // The ratio is about 13.98 dB. An amount of -0.25 acts like -0.5, and -1.0 would reach -27.96
    // dB but stops at -24. Equal fast and slow levels keep the attack part at zero.
    const Case cases[] = {{0.5, 0.5 * ratioDb}, {-0.25, -0.5 * ratioDb}, {-1.0, -24.0}, {1.0, ratioDb}};
    for (const Case& c : cases) {
        const auto g = computeTransientGain(0.0, c.amount, 0.1, 0.1, 0.5, levels, 1e-12, false);
        EXPECT_NEAR(g.sustainRatioDb, ratioDb, 1e-12);
        EXPECT_NEAR(g.sustainGainDb, c.gainDb, 1e-9) << c.amount;
    }
}

TEST(TransientGain, TotalIsLimitedAndTinyTotalsAreZero)
{
    const auto levels = thresholdLevelsFrom(-60.0);
    const auto both = computeTransientGain(1.0, 1.0, 0.5, 0.05, 5.0, levels, 1e-12, false);
    EXPECT_NEAR(both.attackGainDb, 20.0, 1e-9);
    // The attack alone gives 20 dB, and the sustain part pushes the sum over the limit, so the
    // total is cut again after adding.
    EXPECT_EQ(both.totalDb, 24.0);

    // The ratio is about 8.7e-9 dB: the attack gain keeps it, but the total becomes exactly 0. The
    // exponential below is then exactly 1, so such a gain changes no sample.
    const auto tiny = computeTransientGain(1.0, 0.0, 0.5 * (1.0 + 1e-9), 0.5, 0.0, levels, 1e-12, false);
    EXPECT_GT(tiny.attackGainDb, 0.0);
    EXPECT_EQ(tiny.totalDb, 0.0);
    EXPECT_EQ(std::exp(tiny.totalDb * 0.11512925464970228), 1.0);
}

TEST(TransientGain, BelowTheKneeThereIsNoGain)
{
    const auto levels = thresholdLevelsFrom(-20.0);
    // All three levels lie under the lower knee limit of -26 dB. The attack ratio of 20 dB is
    // still reported, but a weight of 0 removes the gain.
    const auto g = computeTransientGain(1.0, 1.0, dbToLevel(-30.0), dbToLevel(-50.0), dbToLevel(-27.0), levels, 1e-12, false);
    EXPECT_NEAR(g.attackRatioDb, 20.0, 1e-9);
    EXPECT_EQ(g.attackWeight, 0.0);
    EXPECT_EQ(g.totalDb, 0.0);
}

TEST(TransientGain, SilenceAndZeroAmounts)
{
    const auto levels = thresholdLevelsFrom(-60.0);
    // Computation is forced here, so the ratios of zero to zero really are evaluated and must come
    // out as 0 dB.
    const auto silent = computeTransientGain(1.0, -1.0, 0.0, 0.0, 0.0, levels, 1e-12, true);
    EXPECT_EQ(silent.attackRatioDb, 0.0);
    EXPECT_EQ(silent.sustainRatioDb, 0.0);
    EXPECT_EQ(silent.totalDb, 0.0);

    // Without amounts nothing is computed unless forced (the editor shows the ratios).
    const auto idle = computeTransientGain(0.0, 0.0, 0.5, 0.05, 1.0, levels, 1e-12, false);
    EXPECT_EQ(idle.attackRatioDb, 0.0);
    EXPECT_EQ(idle.attackWeight, 0.0);
    const auto forced = computeTransientGain(0.0, 0.0, 0.5, 0.05, 1.0, levels, 1e-12, true);
    EXPECT_NEAR(forced.attackRatioDb, 20.0, 1e-9);
    EXPECT_EQ(forced.attackWeight, 1.0);
    EXPECT_EQ(forced.totalDb, 0.0);
}

TEST(TransientGain, GivenWeightsAreStoredAndUsed)
{
    // The weights 0.5 and 0.3 are passed in and not derived from levels: 20 dB * 0.5 gives the 10
    // dB below. The sustain level equals the fast one.
    const auto g = computeTransientGainWithWeights(1.0, 1.0, 0.5, 0.05, 0.5, 0.5, 0.3, 1e-12, false);
    EXPECT_EQ(g.attackWeight, 0.5);
    EXPECT_EQ(g.sustainWeight, 0.3);  // stored although the sustain ratio is 0 dB
    EXPECT_NEAR(g.attackGainDb, 10.0, 1e-9);
    EXPECT_EQ(g.sustainGainDb, 0.0);
}

TEST(ParameterRamp, FirstTargetAppliesAtOnce)
{
    ParameterRamp r;
    r.setTarget(0.5);
    EXPECT_EQ(r.next(), 0.5);
}

TEST(ParameterRamp, RampsLinearlyAndLandsOnTheTarget)
{
    ParameterRamp r;
    r.setLength(480);
    r.setTarget(0.5);
    // Uses up the immediate first target. Without this call 1.0 would also apply at once and there
    // would be no ramp to check.
    r.next();
    r.setTarget(1.0);
    for (int k = 1; k < 480; ++k) {
        const double v = r.next();
        ASSERT_NEAR(v, 0.5 + k * (0.5 / 480.0), 1e-12);
        ASSERT_LT(v, 1.0);
    }
    // The 480th step must give the target exactly, without the rounding error of repeated
    // additions.
    EXPECT_EQ(r.next(), 1.0);
    EXPECT_EQ(r.next(), 1.0);
}

TEST(ParameterRamp, NewTargetRestartsFromTheCurrentValue)
{
    ParameterRamp r;
    r.setLength(4);
    // Ends the immediate phase at the starting value 0, so the next target ramps in steps of 0.25.
    r.next();
    r.setTarget(1.0);
    EXPECT_EQ(r.next(), 0.25);
    r.setTarget(1.0);  // unchanged: the ramp goes on
    // A restart on the repeated target would give 0.25 + 0.75 / 4 = 0.4375 instead.
    EXPECT_EQ(r.next(), 0.5);
    r.setTarget(2.0);
    // A changed target starts a full ramp of 4 steps from 0.5, so this value is 0.875.
    EXPECT_EQ(r.next(), 0.5 + (2.0 - 0.5) / 4.0);
}

TEST(ParameterRamp, SnapMakesTheNextTargetImmediate)
{
    ParameterRamp r;
    r.setLength(0);  // at least one sample
    r.next();
    r.setTarget(1.0);
    EXPECT_EQ(r.next(), 1.0);
    r.setLength(100);
    r.setTarget(0.0);
    r.next();
    // One step of 100 has only brought the value to about 0.99. snap() jumps to the target 0 and
    // makes the following target immediate again.
    r.snap();
    EXPECT_EQ(r.current(), 0.0);
    r.setTarget(-1.0);
    EXPECT_EQ(r.next(), -1.0);
}

}  // namespace
