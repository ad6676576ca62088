// The two-lane log10 and exp against the C library, and the gain computation built on them
// against the straightforward form written with the library's functions.

#include "engine/vector_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/gain_computation.h"
#include "engine/gain_computation_wide.h"
#include "engine/processor_features.h"

namespace {

using namespace VarnossQZ;

// Counts the representable doubles between two values by comparing their bit patterns as integers,
// so a distance of 1 means direct neighbours.
std::int64_t ulpDistance(double a, double b)
{
    std::int64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    // The bits of negative doubles grow with magnitude, so they are mirrored to run downwards from
    // zero. -0.0 has the pattern of the smallest integer and becomes 0, the same as 0.0; the
    // negative value next to it becomes -1.
    if (x < 0) x = std::numeric_limits<std::int64_t>::min() - x;
    if (y < 0) y = std::numeric_limits<std::int64_t>::min() - y;
    return x > y ? x - y : y - x;
}

struct Uniform {
    std::uint64_t state;
    double next()  // 0..1
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The upper 53 bits are scaled by 2^-53, so each result is an exact double and 1.0 itself
        // does not occur.
        return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
    }
};

// Lane 0 is the low half of the register. The intrinsic that sets two values takes the high one
// first, so after _mm_set_pd(b, a) lane 0 is a.
double lane(__m128d v, int i)
{
    double d[2];
    _mm_storeu_pd(d, v);
    return d[i];
}

TEST(VectorMath, Log10WithinTwoUlpsOfTheLibrary)
{
    struct Range {
        double lowLog10, highLog10;
    };
    // Envelope ratios near 1, ordinary ones, and the extremes of positive normal numbers.
    const Range ranges[] = {{0.0, 1e-9}, {0.0, 0.2}, {-3.0, 3.0}, {0.0, 50.0}, {-307.0, 308.0}};
    // Exponents are drawn evenly, so each decade of a range gets its share. Just above 1 the
    // logarithm is close to zero, where a small absolute error is already many ulps; the widest
    // range stays within normal doubles.
    Uniform u{3};
    for (const Range& r : ranges) {
        std::int64_t worst = 0;
        for (int i = 0; i < 20000; ++i) {
            const double a = std::pow(10.0, r.lowLog10 + (r.highLog10 - r.lowLog10) * u.next());
            const double b = std::pow(10.0, r.lowLog10 + (r.highLog10 - r.lowLog10) * u.next());
            const __m128d got = log10Pair(_mm_set_pd(b, a));
            worst = std::max({worst, ulpDistance(lane(got, 0), std::log10(a)), ulpDistance(lane(got, 1), std::log10(b))});
        }
        EXPECT_LE(worst, 2) << r.lowLog10 << ".." << r.highLog10;
    }
    EXPECT_EQ(lane(log10Pair(_mm_set1_pd(1.0)), 0), 0.0);
    // 0.01 has no exact double, yet its logarithm must come out as exactly -2. The different
    // values in the two lanes would also reveal a swap.
    EXPECT_EQ(lane(log10Pair(_mm_set_pd(1000.0, 0.01)), 0), -2.0);
    EXPECT_EQ(lane(log10Pair(_mm_set_pd(1000.0, 0.01)), 1), 3.0);
}

TEST(VectorMath, ExpWithinTwoUlpsOfTheLibrary)
{
    Uniform u{4};
    // Gains of up to 24 dB need exponents of up to 24 * 0.1151 = 2.76, which the limit of 2.8
    // covers. At 700 the results are near 1e304 and 1e-304, still normal doubles.
    for (double limit : {1e-8, 0.5, 2.8, 50.0, 700.0}) {
        std::int64_t worst = 0;
        for (int i = 0; i < 20000; ++i) {
            const double a = limit * (2.0 * u.next() - 1.0);
            const double b = limit * (2.0 * u.next() - 1.0);
            const __m128d got = expPair(_mm_set_pd(b, a));
            worst = std::max({worst, ulpDistance(lane(got, 0), std::exp(a)), ulpDistance(lane(got, 1), std::exp(b))});
        }
        EXPECT_LE(worst, 2) << "+-" << limit;
    }
    // Zero must give exactly 1, so that a gain of 0 dB leaves the signal unchanged.
    EXPECT_EQ(lane(expPair(_mm_setzero_pd()), 0), 1.0);
}

TEST(LinearGains, TheLibrarysExpWithinTwoUlpsAndExactlyOneAtZero)
{
    Uniform u{5};
    std::int64_t worst = 0;
    for (int i = 0; i < 20000; ++i) {
        const double a = 48.0 * u.next() - 24.0;
        // Every third pair has an exact zero next to a value that is nearly always nonzero, so the
        // exact 1 must hold whatever the other lane works on.
        const double b = i % 3 == 0 ? 0.0 : 48.0 * u.next() - 24.0;
        double ga = 0.0, gb = 0.0;
        linearGains(a, b, ga, gb);
        // The factor is ln(10) / 20, which turns decibels into a natural exponent: -6 dB becomes
        // exp(-0.691), about 0.501.
        worst = std::max(worst, ulpDistance(ga, std::exp(a * 0.11512925464970228)));
        if (b == 0.0) {
            ASSERT_EQ(gb, 1.0);
        } else {
            worst = std::max(worst, ulpDistance(gb, std::exp(b * 0.11512925464970228)));
        }
        GainComputation g;
        g.totalDb = a;
        // The single form must give the same double as the pair form, not merely one within two
        // ulps.
        ASSERT_EQ(linearGain(g), ga);
    }
    EXPECT_LE(worst, 2);
    double ga = 0.0, gb = 0.0;
    linearGains(0.0, -0.0, ga, gb);
    EXPECT_EQ(ga, 1.0);
    EXPECT_EQ(gb, 1.0);
}

// The gain computation as first written, with the library's log10.
GainComputation referenceGain(double a, double s, double fast, double slow, double hold, double wA, double wS,
                              double floor, bool force)
{
    // Written as a comparison so that a NaN fails it and yields the floor.
    const auto atLeast = [](double x, double f) { return x > f ? x : f; };
    // Only a NaN differs from itself. It becomes 0 dB here because std::clamp would let it
    // through.
    const auto limit = [](double db) { return db != db ? 0.0 : std::clamp(db, -24.0, 24.0); };
    // A ratio of 1 or less gives 0 dB, so attack acts only while fast is above slow, and sustain
    // only while hold is above fast.
    const auto ratioDb = [](double r) { return r > 1.0 ? 20.0 * std::log10(r) : 0.0; };
    GainComputation g;
    // With both sides of a ratio raised to the floor, silence gives floor / floor = 1 and so 0 dB,
    // not a division by zero.
    const double f = atLeast(fast, floor);
    // Forcing fills in the ratio and weight even for an amount of zero; the gain remains zero
    // because the amount is a factor of it.
    if (a != 0.0 || force) {
        g.attackRatioDb = ratioDb(f / atLeast(slow, floor));
        g.attackWeight = wA;
        g.attackGainDb = limit(g.attackRatioDb * a * wA);
    }
    if (s != 0.0 || force) {
        g.sustainRatioDb = ratioDb(atLeast(hold, floor) / f);
        g.sustainWeight = wS;
        // Negative amounts count double: with a 10 dB ratio at full weight, 0.5 gives +5 dB and
        // -0.5 gives -10 dB.
        g.sustainGainDb = limit((s >= 0.0 ? 1.0 : 2.0) * s * g.sustainRatioDb * wS);
    }
    const double total = limit(g.attackGainDb + g.sustainGainDb);
    // Totals under a millionth of a decibel become exactly 0, which the conversion to linear gain
    // turns into exactly 1.
    g.totalDb = std::fabs(total) < 1e-6 ? 0.0 : total;
    return g;
}

struct GainCase {
    double a, s, fast, slow, hold, wA, wS;
    bool force;
};

GainCase randomCase(Uniform& u, int i)
{
    // Levels run evenly in decades from 1e-14 to 1, so about one in seven lies below the floor of
    // 1e-12 that the tests use.
    const auto level = [&] { return std::pow(10.0, -14.0 + 14.0 * u.next()); };
    // Braces evaluate their elements from left to right, which fixes the order of the random
    // draws; the same seed gives the same cases.
    GainCase c{2.0 * u.next() - 1.0, 2.0 * u.next() - 1.0, level(), level(), level(), u.next(), u.next(), i % 7 == 0};
    if (i % 5 == 0) c.a = 0.0;
    if (i % 6 == 0) c.s = 0.0;
    if (i % 11 == 0) c.slow = c.fast;  // a ratio of exactly 1
    // This comes after the copy into slow, so when both conditions hold, as at i = 143, slow keeps
    // the drawn level while fast is 0.
    if (i % 13 == 0) c.fast = 0.0;     // below the floor
    return c;
}

TEST(GainComputationForms, PairIsTheSingleFormLaneByLane)
{
    Uniform u{6};
    const auto same = [](const GainComputation& x, const GainComputation& y) {
        // Compares the whole struct byte by byte, so even a zero with the wrong sign counts as a
        // difference.
        return std::memcmp(&x, &y, sizeof x) == 0;
    };
    for (int i = 0; i < 20000; ++i) {
        const GainCase c0 = randomCase(u, i);
        GainCase c1 = randomCase(u, i + 1);
        // One flag serves both lanes, so the second case takes that of the first. Its index is one
        // higher, so the special cases usually fall into one lane at a time.
        c1.force = c0.force;
        const double a[2] = {c0.a, c1.a}, s[2] = {c0.s, c1.s};
        const double fast[2] = {c0.fast, c1.fast}, slow[2] = {c0.slow, c1.slow}, hold[2] = {c0.hold, c1.hold};
        const double wA[2] = {c0.wA, c1.wA}, wS[2] = {c0.wS, c1.wS};
        GainComputation g0, g1;
        computeTransientGainPairWithWeights(a, s, fast, slow, hold, wA, wS, 1e-12, c0.force, g0, g1);
        ASSERT_TRUE(same(g0, computeTransientGainWithWeights(c0.a, c0.s, c0.fast, c0.slow, c0.hold, c0.wA, c0.wS,
                                                             1e-12, c0.force)))
            << i;
        ASSERT_TRUE(same(g1, computeTransientGainWithWeights(c1.a, c1.s, c1.fast, c1.slow, c1.hold, c1.wA, c1.wS,
                                                             1e-12, c1.force)))
            << i;
    }
}

TEST(GainComputationForms, FourLaneFormIsTheSingleFormLaneByLane)
{
    if (!processorHasAvx()) GTEST_SKIP() << "no AVX on this processor";
    Uniform u{8};
    const auto same = [](const GainComputation& x, const GainComputation& y) {
        return std::memcmp(&x, &y, sizeof x) == 0;
    };
    for (int i = 0; i < 20000; ++i) {
        GainCase c[4];
        for (int l = 0; l < 4; ++l) c[l] = randomCase(u, i + l);
        GainQuadInput in;
        for (int l = 0; l < 4; ++l) {
            // All four lanes share a single flag, so each case takes over that of lane 0 before
            // its expected result is worked out.
            c[l].force = c[0].force;
            in.attackAmount[l] = c[l].a;
            in.sustainAmount[l] = c[l].s;
            in.fast[l] = c[l].fast;
            in.slow[l] = c[l].slow;
            in.hold[l] = c[l].hold;
            in.attackWeight[l] = c[l].wA;
            in.sustainWeight[l] = c[l].wS;
        }
        if (i % 17 == 0) in.slow[i % 4] = 1e-300;  // an infinite attack ratio
        GainQuadOutput out;
        computeTransientGainQuadWithWeights(in, 1e-12, c[0].force, out);
        for (int l = 0; l < 4; ++l) {
            const GainComputation want = computeTransientGainWithWeights(
                in.attackAmount[l], in.sustainAmount[l], in.fast[l], in.slow[l], in.hold[l], in.attackWeight[l],
                in.sustainWeight[l], 1e-12, c[0].force);
            ASSERT_TRUE(same(out.lane(l), want)) << i << " lane " << l;
            double gain, unused;
            // The four-lane form also delivers linear gains. They must equal the two-lane
            // conversion exactly; its second result is of no interest here.
            linearGains(want.totalDb, 0.0, gain, unused);
            ASSERT_EQ(out.gain[l], gain) << i << " lane " << l;
        }
    }
}

TEST(GainComputationForms, WithinRoundingOfTheLibraryForm)
{
    // Ratios in dB to within a few units in the last place of the library form; gains follow.
    Uniform u{7};
    double worstRatio = 0.0, worstTotal = 0.0;
    for (int i = 0; i < 20000; ++i) {
        const GainCase c = randomCase(u, i);
        const GainComputation got =
            computeTransientGainWithWeights(c.a, c.s, c.fast, c.slow, c.hold, c.wA, c.wS, 1e-12, c.force);
        const GainComputation want = referenceGain(c.a, c.s, c.fast, c.slow, c.hold, c.wA, c.wS, 1e-12, c.force);
        // Whether a ratio is zero must agree exactly, because it decides if there is any gain at
        // all; the size may differ by rounding.
        EXPECT_EQ(got.attackRatioDb == 0.0, want.attackRatioDb == 0.0) << i;
        EXPECT_EQ(got.sustainRatioDb == 0.0, want.sustainRatioDb == 0.0) << i;
        worstRatio = std::max({worstRatio, std::fabs(got.attackRatioDb - want.attackRatioDb),
                               std::fabs(got.sustainRatioDb - want.sustainRatioDb)});
        worstTotal = std::max(worstTotal, std::fabs(got.totalDb - want.totalDb));
        EXPECT_EQ(got.attackWeight, want.attackWeight);
        EXPECT_EQ(got.sustainWeight, want.sustainWeight);
    }
    // 280 dB at most, so a few ulps are below 1e-13 dB.
    EXPECT_LT(worstRatio, 1e-12);
    EXPECT_LT(worstTotal, 1e-12);
}

TEST(GainComputationForms, KneeWeightedFormWithinRoundingOfTheLibraryForm)
{
    const ThresholdLevels levels = thresholdLevelsFrom(-40.0);
    Uniform u{8};
    for (int i = 0; i < 5000; ++i) {
        const GainCase c = randomCase(u, i);
        const GainComputation got =
            computeTransientGain(c.a, c.s, c.fast, c.slow, c.hold, levels, 1e-12, c.force);
        // With the knee weights the single form works out itself.
        const double r0 = referenceGain(c.a, c.s, c.fast, c.slow, c.hold, 1, 1, 1e-12, c.force).attackRatioDb;
        const double r1 = referenceGain(c.a, c.s, c.fast, c.slow, c.hold, 1, 1, 1e-12, c.force).sustainRatioDb;
        // A weight is worked out only where it can matter: the ratio is positive and the amount
        // nonzero, or the flag forces it. Otherwise it is 0. Attack is weighted by the fast level,
        // sustain by the hold level.
        const double wA = (r0 > 0.0 || c.force) && (c.a != 0.0 || c.force) ? kneeWeight(c.fast, levels, 1e-12) : 0.0;
        const double wS = (r1 > 0.0 || c.force) && (c.s != 0.0 || c.force) ? kneeWeight(c.hold, levels, 1e-12) : 0.0;
        const GainComputation want = referenceGain(c.a, c.s, c.fast, c.slow, c.hold, wA, wS, 1e-12, c.force);
        // Only gains are compared, since a weight beside a zero ratio or a zero amount does not
        // change them.
        EXPECT_NEAR(got.totalDb, want.totalDb, 1e-12) << i;
        EXPECT_NEAR(got.attackGainDb, want.attackGainDb, 1e-12) << i;
        EXPECT_NEAR(got.sustainGainDb, want.sustainGainDb, 1e-12) << i;
    }
}

}  // namespace
