/*
 * Holds the clip curves to their mathematical properties, and the filters and oversampler built
 * around them to plainer reference forms. A ClipShape gives the curve and its integral, an
 * AdaaState ties a shape to one channel's previous input, and the oversampler runs two such states
 * between its up and down filters. States and filters remember past samples, so each comparison
 * feeds both sides the same sequence from the start. Most comparisons with a reference are exact,
 * and a last test measures aliasing from spectra.
 */
#include "engine/clip_curves.h"
#include "engine/halfband_oversampler.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

#include "block_signals.h"

namespace {

using namespace VarnossQZ;

// Ties the knee to the ceiling by a fixed ratio, so shapes of different ceilings are scaled copies
// of each other for the same hardness.
ClipShape shapeOf(double ceiling, double hardness) { return ClipShape{ceiling, ceiling * kKneeRatio, hardness}; }

// Covers the soft end (hardness 0), the hard end (1) and blends between them, with ceilings far
// apart so that tolerances not scaled to the ceiling would show.
const ClipShape kShapes[] = {shapeOf(1.0, 0.0), shapeOf(1.0, 1.0), shapeOf(1.0, 0.35),
                             shapeOf(0.001, 0.0), shapeOf(1.9952623149688795, 0.7), shapeOf(0.5, 1.0)};

TEST(ClipCurves, SoftCurveIsLinearToTheKneeAndBoundedByTheCeiling)
{
    for (const ClipShape& s : kShapes) {
        // Minus infinity lets the first point pass the rising check without a special case.
        double previous = -std::numeric_limits<double>::infinity();
        for (double x = -10.0 * s.ceiling; x <= 10.0 * s.ceiling; x += s.ceiling / 1000.0) {
            const double y = s.softClip(x);
            // Exact equality is wanted here: the linear shortcut of adaaStep averages its inputs
            // without going through the curve.
            if (std::fabs(x) <= s.knee) {
                ASSERT_EQ(y, x);
            }
            ASSERT_LE(std::fabs(y), s.ceiling);
            ASSERT_GE(y, previous);
            // The curve must be odd to the last bit, or a symmetric signal would come out
            // lopsided.
            ASSERT_EQ(s.softClip(-x), -y);
            previous = y;
        }
        EXPECT_EQ(s.hardClip(3.0 * s.ceiling), s.ceiling);
        EXPECT_EQ(s.hardClip(-3.0 * s.ceiling), -s.ceiling);
    }
}

TEST(ClipCurves, AntiderivativeIsContinuousAtTheKneeAndTheCeiling)
{
    for (const ClipShape& s : kShapes) {
        for (double edge : {s.knee, s.ceiling, -s.knee, -s.ceiling}) {
            // Looks a billionth of the ceiling to either side of the edge. Over so short a step
            // the integral may grow by just the curve's value times 2d; with a ceiling of 1 that
            // is about 2e-9, and a jump between two pieces would stand out against the tolerance.
            const double d = 1e-9 * s.ceiling;
            const double below = s.clipCurveIntegral(edge - d);
            const double above = s.clipCurveIntegral(edge + d);
            EXPECT_NEAR(above - below, 2.0 * d * s.clipCurve(edge), 1e-14) << s.ceiling << " " << edge;
        }
        // Up to the knee the curve is y = x, so its integral from 0 is half the square. The hard
        // curve keeps to that up to the ceiling, which gives 0.5 for a ceiling of 1.
        EXPECT_NEAR(s.softClipIntegral(s.knee), s.knee * s.knee / 2.0, 1e-15);
        EXPECT_NEAR(s.hardClipIntegral(s.ceiling), s.ceiling * s.ceiling / 2.0, 1e-15);
    }
}

TEST(ClipCurves, AntiderivativeDifferentiatesToTheCurve)
{
    for (const ClipShape& s : kShapes) {
        // The step grows with the ceiling, so a shape with ceiling 0.001 is probed as finely as
        // one with ceiling 1.
        const double h = 1e-6 * s.ceiling;
        for (double x = -4.0 * s.ceiling; x <= 4.0 * s.ceiling; x += s.ceiling / 97.0) {
            // A central difference: the slope of the integral over a short stretch around x has to
            // equal the curve there.
            const double slope = (s.clipCurveIntegral(x + h) - s.clipCurveIntegral(x - h)) / (2.0 * h);
            ASSERT_NEAR(slope, s.clipCurve(x), 1e-6 * s.ceiling) << x;
            // An odd curve has an even integral, and the two sides must agree exactly.
            ASSERT_EQ(s.clipCurveIntegral(-x), s.clipCurveIntegral(x));
        }
    }
}

TEST(ClipCurves, LogCoshDoesNotOverflow)
{
    EXPECT_NEAR(logCosh(0.5), std::log(std::cosh(0.5)), 1e-15);
    EXPECT_NEAR(logCosh(-3.0), std::log(std::cosh(3.0)), 1e-14);
    // cosh(1000) is far beyond the range of a double. For large x, log(cosh(x)) becomes |x| - ln
    // 2, and that is the value expected here.
    EXPECT_EQ(logCosh(1000.0), 1000.0 - 0.6931471805599453);
    EXPECT_EQ(logCosh(0.0), 0.0);
}

TEST(ClipCurves, ReductionOfTheStaticCurve)
{
    const ClipShape soft = shapeOf(1.0, 0.0);
    EXPECT_EQ(soft.clipReductionDb(0.5), 0.0);
    // Silence would be 0 divided by 0 in the ratio of input to output, so it must come out as no
    // reduction.
    EXPECT_EQ(soft.clipReductionDb(0.0), 0.0);
    EXPECT_NEAR(soft.clipReductionDb(2.0), 20.0 * std::log10(2.0 / soft.softClip(2.0)), 1e-12);
    const ClipShape hard = shapeOf(0.5, 1.0);
    // An input of 2.0 held at a ceiling of 0.5 is a ratio of 4, a reduction of about 12.04 dB.
    // Reductions are positive.
    EXPECT_NEAR(hard.clipReductionDb(2.0), 20.0 * std::log10(4.0), 1e-12);
}

TEST(ClipCurves, AdaaStep)
{
    ClipShape s = shapeOf(1.0, 1.0);
    // The state refers to the shape by address and starts from a previous input of 0.
    AdaaState state{&s, 0.0};
    EXPECT_EQ(adaaStep(state, 0.4), 0.2);  // linear region: two-point average
    EXPECT_EQ(state.previous, 0.4);
    const double y = adaaStep(state, 3.0);
    // The step goes from 0.4 to 3.0, so the difference of the integrals is divided by 2.6.
    EXPECT_NEAR(y, (s.clipCurveIntegral(3.0) - s.clipCurveIntegral(0.4)) / 2.6, 1e-15);
    // The previous input is 3.0, so the step is just 1e-8. The two integrals would agree in nearly
    // all digits and their difference would be mostly rounding error, hence the curve at the
    // middle of the step.
    EXPECT_EQ(adaaStep(state, 3.0 + 1e-8), s.clipCurve(3.0 + 0.5e-8));  // midpoint rule
}

TEST(ClipCurves, AdaaStepMatchesTheQuotientAsTheShapeMoves)
{
    ClipShape s = shapeOf(1.0, 0.0);
    // The state keeps pointing at s, so assigning a new shape to s below changes the curve under a
    // running state while its previous input stays.
    AdaaState state{&s, 0.0};
    const std::vector<double> x = blocktest::noise(4000, 3.0, 61u);
    double previous = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Every seventh sample brings a new ceiling between 0.5 and 0.799 and a hardness from 0 to
        // 1. The integral at the previous input must then come from the new shape, not from a
        // value kept from the old one.
        if (i % 7 == 3) s = shapeOf(0.5 + 0.001 * static_cast<double>(i % 300), static_cast<double>(i % 11) / 10.0);
        const double y = adaaStep(state, x[i]);
        const double p = previous;
        double expected;
        // The cases are tried in this order: linear region first, then the quotient, then the
        // midpoint. As the result is compared exactly, a sample taken by another case could differ
        // in its last digits.
        if (std::fabs(x[i]) <= s.knee && std::fabs(p) <= s.knee) {
            expected = (x[i] + p) / 2.0;
        } else if (std::fabs(x[i] - p) > 1e-7) {
            expected = (s.clipCurveIntegral(x[i]) - s.clipCurveIntegral(p)) / (x[i] - p);
        } else {
            expected = s.clipCurve((x[i] + p) / 2.0);
        }
        ASSERT_EQ(y, expected) << i;
        previous = x[i];
    }
}

TEST(HalfbandDesign, CoefficientCountsAndOrder)
{
    struct Case {
        double transition;
        std::size_t a;
        std::size_t b;
    };
    // Halving the transition width from 0.1 to 0.05 at the same attenuation costs one more
    // coefficient, which goes to chain B.
    for (const Case& c : {Case{0.1, 3, 2}, Case{0.05, 3, 3}}) {
        const HalfbandCoefficients h = designHalfbandCoefficients(c.transition, -80.0);
        ASSERT_EQ(h.chainA.size(), c.a);
        ASSERT_EQ(h.chainB.size(), c.b);
        // Interleaved they are the increasing list of the design.
        std::vector<double> all;
        // Even places come from chain A and odd ones from chain B. With 3 and 2 coefficients the
        // order is A0, B0, A1, B1, A2.
        for (std::size_t i = 0; i < c.a + c.b; ++i) all.push_back(i % 2 == 0 ? h.chainA[i / 2] : h.chainB[i / 2]);
        // Starting from 0 makes the rising check also demand that the first coefficient is above
        // 0.
        double previous = 0.0;
        for (double v : all) {
            EXPECT_GT(v, previous);
            EXPECT_LT(v, 1.0);
            previous = v;
        }
    }
}

TEST(HalfbandDesign, FilterPassesBelowAndStopsAboveTheQuarterRate)
{
    for (double tw : {0.1, 0.05}) {
        HalfbandFilter f;
        f.design(designHalfbandCoefficients(tw, -80.0));
        std::vector<double> impulse(4096);
        // Records the impulse response, from which the loop below takes the spectrum directly.
        // 4096 samples must be long enough for it to die away, or the cut-off tail would blur the
        // stop band.
        for (std::size_t i = 0; i < impulse.size(); ++i) impulse[i] = f.process(i == 0 ? 1.0 : 0.0);
        for (double fr = 0.0; fr <= 0.5; fr += 0.005) {
            std::complex<double> h = 0.0;
            for (std::size_t i = 0; i < impulse.size(); ++i) h += impulse[i] * std::polar(1.0, -blocktest::kTwoPi * fr * i);
            // The tiny addend keeps the logarithm finite if the response at a frequency is exactly
            // zero.
            const double db = 20.0 * std::log10(std::abs(h) + 1e-300);
            // Frequencies are fractions of the filter's own rate. With a transition of 0.1 the
            // pass band ends at 0.15 and the stop band starts at 0.35; what lies between is not
            // checked.
            if (fr <= 0.25 - tw) {
                EXPECT_NEAR(db, 0.0, 0.001) << tw << " " << fr;
            }
            if (fr >= 0.25 + tw) {
                EXPECT_LT(db, -80.0) << tw << " " << fr;
            }
        }
    }
}

TEST(HalfbandDesign, NonsenseInputStillGivesAUsableDesign)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN, a negative or too wide transition, and attenuations of nothing or far too much. The
    // design must still end with finite coefficients and at least one in chain A.
    for (auto [tw, att] : {std::pair{nan, -80.0}, std::pair{0.1, nan}, std::pair{-1.0, -80.0}, std::pair{0.7, 0.0},
                           std::pair{0.1, -1000.0}}) {
        const HalfbandCoefficients h = designHalfbandCoefficients(tw, att);
        EXPECT_FALSE(h.chainA.empty());
        for (double v : h.chainA) EXPECT_TRUE(std::isfinite(v));
        for (double v : h.chainB) EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(HalfbandOversampler, TwoStagesWithTheirOwnDesigns)
{
    ClipShape s;
    AdaaState left{&s, 0.0};
    AdaaState right{&s, 0.0};
    // The last argument is the transition of stage 0, next to the base rate, while 0.1 is that of
    // stage 1. No samples are run here, so a default shape is enough.
    HalfbandOversampler o(4, left, right, 0.1, -80.0, 0.05);
    ASSERT_EQ(o.factor(), 4);
    ASSERT_EQ(o.stageCount(), 2);
    const HalfbandCoefficients first = designHalfbandCoefficients(0.05, -80.0);
    const HalfbandCoefficients second = designHalfbandCoefficients(0.1, -80.0);
    for (const HalfbandFilter* f : {&o.stage(0).up, &o.stage(0).down}) {
        ASSERT_EQ(f->chainA.size(), first.chainA.size());
        ASSERT_EQ(f->chainB.size(), first.chainB.size());
        for (std::size_t i = 0; i < first.chainB.size(); ++i) EXPECT_EQ(f->chainB[i].coefficient, first.chainB[i]);
    }
    for (const HalfbandFilter* f : {&o.stage(1).up, &o.stage(1).down}) {
        ASSERT_EQ(f->chainA.size(), second.chainA.size());
        ASSERT_EQ(f->chainB.size(), second.chainB.size());
        for (std::size_t i = 0; i < second.chainA.size(); ++i) EXPECT_EQ(f->chainA[i].coefficient, second.chainA[i]);
    }
}

// The oversampler as first principles describe it: each stage's filters run at its higher rate,
// upsampling feeds (2s, 0) pairs, downsampling keeps the second output of each pair.
struct ReferenceOversampler {
    // One stage holds an up and a down filter of the same design. Each channel needs a
    // ReferenceOversampler of its own, since the filters keep their past.
    HalfbandStage stages[2];
    explicit ReferenceOversampler(double transition = 0.1, double attenuation = -80.0, double firstStage = 0.05)
    {
        // A first-stage transition of 0 or less means that both stages use the general one, as the
        // second design in the tests below does.
        const double first = firstStage > 0.0 ? firstStage : transition;
        stages[0].up.design(designHalfbandCoefficients(first, attenuation));
        stages[0].down.design(designHalfbandCoefficients(first, attenuation));
        stages[1].up.design(designHalfbandCoefficients(transition, attenuation));
        stages[1].down.design(designHalfbandCoefficients(transition, attenuation));
    }
    // Takes one sample to two, then four, clips each of these and brings them back to one. Filters
    // and state carry over to the next call, so samples must come in order.
    double run(double x, AdaaState& adaa)
    {
        std::vector<double> s{x};
        for (HalfbandStage& stage : stages) {
            std::vector<double> up;
            for (double v : s) {
                // Filling in a zero after each sample halves the average level, and the factor 2
                // makes up for it.
                up.push_back(stage.up.process(2.0 * v));
                up.push_back(stage.up.process(0.0));
            }
            s = up;
        }
        // The clip step runs at four times the rate, so its previous input is the oversampled
        // value just before, across calls too.
        for (double& v : s) v = adaaStep(adaa, v);
        // Goes back through the stages in reverse: stage 1 takes four samples to two, stage 0 two
        // to one.
        for (int k = 1; k >= 0; --k) {
            std::vector<double> down;
            for (std::size_t i = 0; i < s.size(); i += 2) {
                // The output is dropped, but the filter has to see the sample to keep its state
                // right for the next one.
                stages[k].down.process(s[i]);
                down.push_back(stages[k].down.process(s[i + 1]));
            }
            s = down;
        }
        return s[0];
    }
};

TEST(HalfbandOversampler, MatchesTheFullRateFilters)
{
    // Each channel on its own against the reference, in the curve's linear region and beyond it,
    // on the SSE2 path and (where the processor has it) the AVX path, for the clipper's design
    // and for one without its unrolled form.
    struct Design {
        double transition, attenuation, firstStage;
    };
    for (const Design d : {Design{0.1, -80.0, 0.05}, Design{0.08, -100.0, 0.0}}) {
        for (bool wide : {false, true}) {
            ClipShape shape = shapeOf(0.8, 0.4);
            AdaaState left{&shape, 0.0};
            AdaaState right{&shape, 0.0};
            // The references get states of their own. Sharing one with the oversampler would move
            // its previous input twice per sample.
            AdaaState referenceLeft{&shape, 0.0};
            AdaaState referenceRight{&shape, 0.0};
            HalfbandOversampler o(4, left, right, d.transition, d.attenuation, d.firstStage);
            o.setWideInstructions(wide);
            // The request for AVX may not be granted, so the setting is read back. Without it this
            // round would repeat the SSE2 check under the wrong label.
            if (wide && !o.wideInstructions()) {
                std::printf("no AVX on this processor: only the SSE2 path is checked\n");
                continue;
            }
            ReferenceOversampler leftReference(d.transition, d.attenuation, d.firstStage);
            ReferenceOversampler rightReference(d.transition, d.attenuation, d.firstStage);
            const std::vector<double> x = blocktest::noise(3000, 2.0, 71u);
            const std::vector<double> quiet = blocktest::noise(3000, 0.3, 72u);
            for (std::size_t i = 0; i < x.size(); ++i) {
                // Loud left with a quiet right, then both quiet, then through the flush into silence.
                double l = i > 2500 ? 0.0 : (i > 1500 ? quiet[i] : x[i]);
                double r = i > 2600 ? 0.0 : quiet[i];
                // The references run first because clipOversampled overwrites l and r with its
                // results.
                const double expectedLeft = leftReference.run(l, referenceLeft);
                const double expectedRight = rightReference.run(r, referenceRight);
                o.clipOversampled(l, r);
                ASSERT_EQ(l, expectedLeft) << i << (wide ? " AVX" : " SSE2");
                ASSERT_EQ(r, expectedRight) << i << (wide ? " AVX" : " SSE2");
            }
        }
    }
}

TEST(HalfbandOversampler, BlockFormMatchesTheSampleForm)
{
    // Channels with curves of their own, so that one can be in its linear region while the
    // other is not; runs that are linear throughout, loud on one side, loud on both, and quiet
    // down to the denormal floor; the clipper's design and one without its unrolled form.
    struct Design {
        double transition, attenuation, firstStage;
    };
    const std::vector<double> loud = blocktest::noise(4000, 2.0, 81u);
    const std::vector<double> quiet = blocktest::noise(4000, 0.2, 82u);
    // Changes the kind of signal every 500 samples, so 4000 samples go through the four kinds
    // twice. The third kind puts the left at around 1e-32 and alternates the right between 0 and a
    // denormal value.
    const auto input = [&](std::size_t i, bool left) {
        switch ((i / 500) % 4) {
        case 0: return quiet[i];
        case 1: return left ? loud[i] : quiet[i];
        case 2: return left ? 1e-31 * quiet[i] : (i % 2 ? 3e-320 : 0.0);
        default: return left ? quiet[i] : -loud[i];
        }
    };
    for (const Design d : {Design{0.1, -80.0, 0.05}, Design{0.08, -100.0, 0.0}}) {
        for (bool wide : {false, true}) {
            for (int blockSize : {1, 5, 64}) {
                ClipShape leftShape = shapeOf(0.8, 0.4);
                ClipShape rightShape = shapeOf(0.3, 0.0);
                AdaaState sampleLeft{&leftShape, 0.0}, sampleRight{&rightShape, 0.0};
                AdaaState blockLeft{&leftShape, 0.0}, blockRight{&rightShape, 0.0};
                HalfbandOversampler bySample(4, sampleLeft, sampleRight, d.transition, d.attenuation, d.firstStage);
                HalfbandOversampler byBlock(4, blockLeft, blockRight, d.transition, d.attenuation, d.firstStage);
                // The sample form stays on the SSE2 path in every round, so the wide rounds also
                // compare one instruction set with the other.
                bySample.setWideInstructions(false);
                byBlock.setWideInstructions(wide);
                if (wide && !byBlock.wideInstructions()) continue;
                // Samples are interleaved: frame k has its left value at 2k and its right one at
                // 2k + 1.
                std::vector<double> run(2 * static_cast<std::size_t>(blockSize));
                // Just whole blocks are run. With 64 frames that is 62 blocks or 3968 samples, and
                // the last 32 are left out.
                for (std::size_t start = 0; start + static_cast<std::size_t>(blockSize) <= loud.size();
                     start += static_cast<std::size_t>(blockSize)) {
                    for (int k = 0; k < blockSize; ++k) {
                        run[2 * static_cast<std::size_t>(k)] = input(start + static_cast<std::size_t>(k), true);
                        run[2 * static_cast<std::size_t>(k) + 1] = input(start + static_cast<std::size_t>(k), false);
                    }
                    byBlock.clipOversampledBlock(run.data(), blockSize);
                    for (int k = 0; k < blockSize; ++k) {
                        // The block call has overwritten its input, so the samples are generated
                        // again for the sample form.
                        double l = input(start + static_cast<std::size_t>(k), true);
                        double r = input(start + static_cast<std::size_t>(k), false);
                        bySample.clipOversampled(l, r);
                        const double gotL = run[2 * static_cast<std::size_t>(k)];
                        const double gotR = run[2 * static_cast<std::size_t>(k) + 1];
                        // Bytes are compared, so a zero of the wrong sign counts as a difference
                        // even in the near-silent stretch.
                        ASSERT_EQ(std::memcmp(&l, &gotL, sizeof l), 0)
                            << start + k << ": " << l << " vs " << gotL << (wide ? " AVX" : " SSE2") << ", block " << blockSize;
                        ASSERT_EQ(std::memcmp(&r, &gotR, sizeof r), 0)
                            << start + k << ": " << r << " vs " << gotR << (wide ? " AVX" : " SSE2") << ", block " << blockSize;
                    }
                }
            }
        }
    }
}

TEST(HalfbandOversampler, HotHighSineAliasesFarLessThanANaiveClip)
{
    // 5 kHz at 48 kHz, 12 dB over the ceiling.
    const int n = 2048;
    // 213 cycles in 2048 samples is about 4992 Hz at 48 kHz. As 213 and 2048 share no factor,
    // harmonics folded back from above half the rate land beside the true harmonic bins and can be
    // told apart.
    const int bin = 213;
    for (double hardness : {0.0, 1.0}) {
        ClipShape s = shapeOf(1.0, hardness);
        AdaaState left{&s, 0.0};
        AdaaState right{&s, 0.0};
        HalfbandOversampler o(4, left, right, 0.1, -80.0, 0.05);
        // An amplitude of 4 against a ceiling of 1 is 12 dB over. Two periods of n are made so
        // that the first can be spent on settling.
        const std::vector<double> x = blocktest::sine(2 * n, bin, n, 4.0);
        std::vector<double> oversampled(n);
        std::vector<double> naive(n);
        for (int i = 0; i < 2 * n; ++i) {
            double y = x[static_cast<std::size_t>(i)];
            // The right channel gets the inverted tone and its output is not looked at.
            double other = -y;
            o.clipOversampled(y, other);
            // Measuring starts after n samples, when the filters have settled and the output
            // repeats every n samples, as the bin powers assume.
            if (i >= n) {
                oversampled[static_cast<std::size_t>(i - n)] = y;
                naive[static_cast<std::size_t>(i - n)] = s.clipCurve(x[static_cast<std::size_t>(i)]);
            }
        }
        // Alias power is counted up to 0.375 of the rate, 18 kHz at 48 kHz, which is bins below
        // 768.
        const double oversampledDb = blocktest::aliasToHarmonicDb(oversampled, bin, 0.375);
        const double naiveDb = blocktest::aliasToHarmonicDb(naive, bin, 0.375);
        // The ratio must be at least 30 dB lower than that of the same curve applied directly at
        // the base rate, at the soft and the hard end alike.
        EXPECT_LT(oversampledDb, naiveDb - 30.0) << "hardness " << hardness << ": " << oversampledDb << " vs " << naiveDb;
    }
}

}  // namespace
