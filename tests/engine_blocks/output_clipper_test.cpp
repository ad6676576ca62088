/*
 * Drives an OutputClipper one sample at a time and compares what comes out with the input four
 * samples earlier, with a ceiling or with a second clipper. A helper prepares the clipper and sets
 * its mode before any sample, when settings take effect at once; another feeds it whole vectors
 * and collects both channels and the reported reduction. The clipper keeps its state between such
 * calls, so tests can change a setting in mid-signal and carry on. Most of the timing assumes 48
 * kHz, where a 10 ms fade lasts 480 samples.
 */
#include "engine/output_clipper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "block_signals.h"
#include "engine/dsp_math.h"

namespace {

using namespace VarnossQZ;

// Index i holds what came out when input i went in, so the four-sample latency appears as a
// comparison with x[i - 4]. The tests that build a result sample by sample fill in only the left
// channel.
struct Out {
    std::vector<double> left;
    std::vector<double> right;
    std::vector<double> reduction;
};

// process overwrites its two arguments with the output, so the inputs are copied to locals first
// and the caller's vectors stay usable as the reference. The clipper is neither reset nor prepared
// here, so successive calls continue one signal.
Out run(OutputClipper& c, const std::vector<double>& left, const std::vector<double>& right, bool stereo = true)
{
    Out o;
    for (std::size_t i = 0; i < left.size(); ++i) {
        double l = left[i];
        double r = right[i];
        o.reduction.push_back(c.process(l, r, stereo));
        o.left.push_back(l);
        o.right.push_back(r);
    }
    return o;
}

std::vector<double> negated(std::vector<double> v)
{
    for (double& x : v) x = -x;
    return v;
}

// The setting follows prepare and precedes the first sample, so the clipper starts directly in
// this mode and at this ceiling, with no morph or glide to wait for.
std::unique_ptr<OutputClipper> clipper(int mode, double ceilingDb, double rate = 48000.0)
{
    auto c = std::make_unique<OutputClipper>();
    c->prepare(rate);
    c->setModeAndCeiling(mode, ceilingDb);
    return c;
}

TEST(OutputClipper, BelowTheKneeOnlyTheFiltersAct)
{
    auto c = clipper(OutputClipper::Soft, 0.0);
    const std::vector<double> x = blocktest::sine(4800, 200.0, 48000.0, 0.5);
    const Out o = run(*c, x, negated(x));
    double worst = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(o.reduction[i], 0.0);
        // The first 1000 samples are left out of the comparison so that the filters' start-up does
        // not count; the reduction has to be exactly zero from the first sample.
        if (i >= 1000) worst = std::max(worst, std::fabs(o.left[i] - x[i - 4]));
    }
    EXPECT_LT(worst, 0.005);  // the 4-sample latency, up to the filters' phase
}

TEST(OutputClipper, HardCeilingHoldsOnAFullScaleSine)
{
    auto c = clipper(OutputClipper::Hard, -6.0);
    const double ceiling = std::pow(10.0, -6.0 / 20.0);
    const std::vector<double> x = blocktest::sine(4800, 1000.0, 48000.0, 1.0);
    const Out o = run(*c, x, x);
    double most = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_LE(std::fabs(o.left[i]), ceiling);
        ASSERT_LE(std::fabs(o.right[i]), ceiling);
        most = std::max(most, o.reduction[i]);
    }
    // A peak of 1.0 against a ceiling of about 0.501 needs 20 * log10(1 / 0.501), about 6 dB of
    // reduction.
    EXPECT_NEAR(most, 6.0, 0.1);
}

TEST(OutputClipper, CeilingBoundsHotInputInEveryState)
{
    auto c = clipper(OutputClipper::Soft, -3.0);
    const std::vector<double> x = blocktest::noise(48000, 100.0, 41u);
    const std::vector<double> y = blocktest::noise(48000, 100.0, 42u);
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (i == 4000) c->setModeAndCeiling(OutputClipper::Hard, -3.0);   // morph
        if (i == 4200) c->setModeAndCeiling(OutputClipper::Hard, -20.0);  // glide down while morphing
        if (i == 20000) c->setModeAndCeiling(OutputClipper::Soft, 6.0);   // glide up
        if (i == 20100) c->setModeAndCeiling(OutputClipper::Soft, -60.0);
        double l = x[i];
        double r = y[i];
        c->process(l, r, true);
        // The ceiling moves with the samples while it glides, so the bound is read after process,
        // when it is the one this sample was clipped to. The target setting would be too strict on
        // the way down and too loose on the way up.
        const double ceiling = c->shape().ceiling;
        ASSERT_LE(std::fabs(l), ceiling) << i;
        ASSERT_LE(std::fabs(r), ceiling) << i;
    }
    // -60 dB is 0.001. The last change leaves 27900 samples, about 58 time constants of 480
    // samples, so what remains of the glide is far below the tolerance.
    EXPECT_NEAR(c->shape().ceiling, 0.001, 1e-12);
}

// Exact equality shows that no filter or gain touches the signal in this mode. The first four
// outputs are the zeros of the empty delay.
TEST(OutputClipper, OffIsAnExactFourSampleDelay)
{
    auto c = clipper(OutputClipper::Off, 0.0);
    const std::vector<double> x = blocktest::noise(1000, 3.0, 43u);
    const std::vector<double> y = blocktest::noise(1000, 3.0, 44u);
    const Out o = run(*c, x, y);
    for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_EQ(o.left[i], i >= 4 ? x[i - 4] : 0.0);
        ASSERT_EQ(o.right[i], i >= 4 ? y[i - 4] : 0.0);
        ASSERT_EQ(o.reduction[i], 0.0);
    }
}

TEST(OutputClipper, SwitchingOffFadesToTheDelayedDrySignal)
{
    auto c = clipper(OutputClipper::Soft, 0.0);
    const std::vector<double> x = blocktest::sine(3000, 700.0, 48000.0, 3.0);
    Out before = run(*c, std::vector<double>(x.begin(), x.begin() + 1000), std::vector<double>(x.begin(), x.begin() + 1000));
    // A 700 Hz sine repeats about every 69 samples, so one sample may fall near a zero crossing,
    // where nothing is clipped. Two samples nine apart cannot both do so.
    EXPECT_GT(before.reduction.back() + before.reduction[990], 0.0);
    c->setModeAndCeiling(OutputClipper::Off, 0.0);
    const Out after = run(*c, std::vector<double>(x.begin() + 1000, x.end()), std::vector<double>(x.begin() + 1000, x.end()));
    // During the 10 ms fade the clipped signal still shows and the reduction is still reported.
    EXPECT_GT(*std::max_element(after.reduction.begin() + 400, after.reduction.begin() + 470), 0.0);
    // Sample 240 is halfway through the fade, where the output must still differ from the delayed
    // input. Index k of this second run belongs to x[k + 1000], as the delay carries on across the
    // two runs.
    EXPECT_NE(after.left[240], x[1240 - 4]);
    // The fade position reaches its end at k = 479, so from 481 on the output must be the bare
    // delayed input, bit for bit, with no reduction reported.
    for (std::size_t k = 481; k < after.left.size(); ++k) {
        ASSERT_EQ(after.left[k], x[k + 1000 - 4]) << k;
        ASSERT_EQ(after.right[k], x[k + 1000 - 4]) << k;
        ASSERT_EQ(after.reduction[k], 0.0);
    }
}

TEST(OutputClipper, SwitchingOnWarmsUpThenFadesIn)
{
    auto c = clipper(OutputClipper::Off, 0.0);
    const std::vector<double> x = blocktest::sine(3000, 700.0, 48000.0, 3.0);
    run(*c, std::vector<double>(x.begin(), x.begin() + 500), std::vector<double>(x.begin(), x.begin() + 500));
    c->setModeAndCeiling(OutputClipper::Soft, 0.0);
    const Out after = run(*c, std::vector<double>(x.begin() + 500, x.end()), std::vector<double>(x.begin() + 500, x.end()));
    // For 256 samples after switching on, the filters run unheard: the output is still the delayed
    // input and the reduction is still zero.
    for (std::size_t k = 0; k < 256; ++k) {
        ASSERT_EQ(after.left[k], x[k + 500 - 4]) << k;
        ASSERT_EQ(after.reduction[k], 0.0);
    }
    // The fade-in starts from the dry signal with a smoothstep.
    EXPECT_NEAR(after.left[256], x[256 + 500 - 4], 1e-3);
    // By sample 300 the fade has moved 45 of 480 steps, enough for the output to leave the dry
    // signal. At sample 256 it has moved one step, and a smoothstep of 1/480 is only about
    // 0.000013.
    EXPECT_NE(after.left[300], x[300 + 500 - 4]);
    for (std::size_t k = 256; k < after.left.size(); ++k) EXPECT_GT(after.reduction[k], -1e-12);
    // The ceiling of 1.0 can be demanded only once the fade has ended; until then part of the
    // unclipped signal, with peaks of 3, is mixed in.
    for (std::size_t k = 256 + 481; k < after.left.size(); ++k) ASSERT_LE(std::fabs(after.left[k]), 1.0);
    // A peak of 3.0 over a ceiling of 1.0 gives 20 * log10(3), about 9.5 dB.
    EXPECT_GT(*std::max_element(after.reduction.begin() + 800, after.reduction.end()), 9.0);
}

TEST(OutputClipper, SoftToHardMorphsOverTenMilliseconds)
{
    auto c = clipper(OutputClipper::Soft, 0.0);
    double l = 0.1, r = 0.1;
    // One sample has to pass first, or the change to Hard would apply at once and there would be
    // no morph to measure.
    c->process(l, r, true);
    c->setModeAndCeiling(OutputClipper::Hard, 0.0);
    double previous = 0.0;
    int steps = 0;
    // The limit of 1000 steps ends the loop if the hardness never reaches 1, and the count checks
    // below then fail.
    while (c->shape().hardness < 1.0 && steps < 1000) {
        c->process(l, r, true);
        ASSERT_GE(c->shape().hardness, previous);
        previous = c->shape().hardness;
        ++steps;
    }
    EXPECT_GE(steps, 479);
    EXPECT_LE(steps, 481);

    // The morph follows a smoothstep, not a straight line.
    c->setModeAndCeiling(OutputClipper::Soft, 0.0);
    // 360 of 480 steps leave the position at 0.25 on the way back to Soft. Smoothstep gives 3 *
    // 0.0625 - 2 * 0.015625 = 0.15625, where a straight line would give 0.25.
    for (int i = 0; i < 360; ++i) c->process(l, r, true);
    EXPECT_NEAR(c->shape().hardness, 0.15625, 1e-9);
    EXPECT_NEAR(c->shape().knee, kKneeRatio, 1e-15);
}

// Switching while playing blends the dry ring and the clipped signal with a smoothstep of a
// 10 ms linear position. `twin` is a clipper that shows the clipped signal throughout.
void expectSmoothstepBlend(const std::vector<double>& x, std::size_t start, const Out& switched, const Out& twin,
                           bool fadingIn)
{
    // The position advances before the sample is blended, hence k + 1: the first sample is at
    // 1/480 and k = 479 is at 1. The remaining 120 samples check that the output then stays purely
    // clipped or purely dry. start must be at least 4 for the delayed read.
    for (std::size_t k = 0; k < 600; ++k) {
        const std::size_t i = start + k;
        const double dry = x[i - 4];
        const double position = std::clamp(static_cast<double>(k + 1) / 480.0, 0.0, 1.0);
        const double t = VarnossQZ::smoothstep(fadingIn ? position : 1.0 - position);
        ASSERT_NEAR(switched.left[i], dry + (twin.left[i] - dry) * t, 1e-9) << k;
    }
}

TEST(OutputClipper, OnOffFadesFollowASmoothstep)
{
    const std::vector<double> x = blocktest::sine(3000, 900.0, 48000.0, 2.5);
    {
        // Both clippers get the same input and settings up to sample 1000, so the one left on
        // still shows what the other is fading away from.
        auto off = clipper(OutputClipper::Soft, 0.0);
        auto on = clipper(OutputClipper::Soft, 0.0);
        Out a;
        Out b;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (i == 1000) off->setModeAndCeiling(OutputClipper::Off, 0.0);
            Out one = run(*off, {x[i]}, {x[i]});
            Out two = run(*on, {x[i]}, {x[i]});
            a.left.push_back(one.left[0]);
            b.left.push_back(two.left[0]);
        }
        expectSmoothstepBlend(x, 1000, a, b, false);
    }
    {
        // Switching on restarts the filters; a clipper started at the same sample has the same state.
        auto later = clipper(OutputClipper::Off, 0.0);
        // This clipper gets no input before sample 700, so its filters start cleared just as the
        // restarted ones do. Zeros fill the earlier places to keep both results on the same index,
        // and the blend begins 256 samples later, after the warm-up.
        auto fresh = clipper(OutputClipper::Soft, 0.0);
        Out a;
        Out b;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (i == 700) later->setModeAndCeiling(OutputClipper::Soft, 0.0);
            a.left.push_back(run(*later, {x[i]}, {x[i]}).left[0]);
            b.left.push_back(i >= 700 ? run(*fresh, {x[i]}, {x[i]}).left[0] : 0.0);
        }
        expectSmoothstepBlend(x, 700 + 256, a, b, true);
    }
}

TEST(OutputClipper, CeilingAppliesAtOnceBeforeTheFirstSampleThenGlides)
{
    auto c = clipper(OutputClipper::Soft, -6.0);
    EXPECT_NEAR(c->shape().ceiling, std::pow(10.0, -6.0 / 20.0), 1e-15);
    double l = 0.0, r = 0.0;
    c->process(l, r, true);
    const double from = c->shape().ceiling;
    c->setModeAndCeiling(OutputClipper::Soft, 0.0);
    for (int i = 0; i < 480; ++i) c->process(l, r, true);
    // 480 samples are one time constant, so a share of exp(-1), about 0.37, of the distance
    // remains: from 0.501 the ceiling has come to about 0.816.
    EXPECT_NEAR(c->shape().ceiling, 1.0 + (from - 1.0) * std::exp(-1.0), 1e-9);
    EXPECT_NEAR(c->shape().knee, c->shape().ceiling * kKneeRatio, 1e-15);
    for (int i = 0; i < 48000; ++i) c->process(l, r, true);
    // Exact equality requires the glide to land on its target, not just come close to it.
    EXPECT_EQ(c->shape().ceiling, 1.0);
    // The ceiling setting is limited to -60..+6 dB; NaN takes the lower end.
    c->reset();
    // After the reset no sample has been processed, so both settings show at once without a glide.
    // 40 dB is cut to 6 dB, a ceiling of about 1.995.
    c->setModeAndCeiling(OutputClipper::Soft, 40.0);
    EXPECT_NEAR(c->shape().ceiling, std::pow(10.0, 6.0 / 20.0), 1e-12);
    c->setModeAndCeiling(OutputClipper::Soft, std::numeric_limits<double>::quiet_NaN());
    EXPECT_NEAR(c->shape().ceiling, 0.001, 1e-15);
}

TEST(OutputClipper, NonFiniteInputCountsAsZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto a = clipper(OutputClipper::Hard, 0.0);
    auto b = clipper(OutputClipper::Hard, 0.0);
    const std::vector<double> x = blocktest::noise(3000, 2.0, 45u);
    for (std::size_t i = 0; i < x.size(); ++i) {
        // One clipper gets NaN and minus infinity where the other gets zeros. Comparing the
        // samples that follow as well shows that a bad value leaves no trace in the filters.
        const bool bad = i % 500 == 100;
        double l1 = bad ? nan : x[i];
        double r1 = bad ? -inf : -x[i];
        double l2 = bad ? 0.0 : x[i];
        double r2 = bad ? 0.0 : -x[i];
        const double g1 = a->process(l1, r1, true);
        const double g2 = b->process(l2, r2, true);
        ASSERT_EQ(l1, l2) << i;
        ASSERT_EQ(r1, r2) << i;
        ASSERT_EQ(g1, g2) << i;
    }
}

TEST(OutputClipper, HugeFiniteInputKeepsTheStateFinite)
{
    auto c = clipper(OutputClipper::Soft, 0.0);
    for (int i = 0; i < 2000; ++i) {
        // Two samples of this size already overflow a double when added, so plain filter sums
        // would turn infinite and, once subtracted from each other, NaN.
        double l = (i % 3 == 0 ? -1.0 : 1.0) * 1.7e308;
        double r = i % 2 ? 1e300 : -3e307;
        const double g = c->process(l, r, true);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r) && std::isfinite(g)) << i;
        ASSERT_LE(std::fabs(l), 1.0);
    }
    // Normal input afterwards comes out normal.
    const std::vector<double> x = blocktest::sine(4800, 200.0, 48000.0, 0.5);
    const Out o = run(*c, x, x);
    for (std::size_t i = 2000; i < x.size(); ++i) ASSERT_NEAR(o.left[i], x[i - 4], 0.005) << i;
}

TEST(OutputClipper, MonoCopiesTheLeftResult)
{
    auto c = clipper(OutputClipper::Hard, -3.0);
    const std::vector<double> x = blocktest::sine(1000, 1000.0, 48000.0, 2.0);
    const Out o = run(*c, x, std::vector<double>(x.size(), 0.0), false);
    // The right input is silent, so a right output that follows the sine can only come from the
    // left channel.
    for (std::size_t i = 500; i < x.size(); ++i) ASSERT_EQ(o.right[i], o.left[i]);
}

TEST(OutputClipper, StereoReductionIsTheLargerChannel)
{
    auto c = clipper(OutputClipper::Hard, 0.0);
    double l = 0.2, r = 4.0;
    const double g = c->process(l, r, true);
    // The call that takes in the 4.0 already reports its 12.04 dB, although the audio comes out
    // four samples later. The 0.2 in the other channel must not lower the figure, whichever side
    // it is on.
    EXPECT_NEAR(g, 20.0 * std::log10(4.0), 1e-9);
    l = 4.0;
    r = 0.2;
    EXPECT_NEAR(c->process(l, r, true), 20.0 * std::log10(4.0), 1e-9);
}

TEST(OutputClipper, SoftKneeAliasesFarLessThanTheNaiveCurve)
{
    // The curve works in its knee while the output stays below the ceiling.
    const int n = 2048;
    // The sine makes exactly 213 cycles in 2048 samples, so its harmonics fall on whole bins.
    // Folded harmonics land between them: 7 * 213 = 1491 folds to bin 557, which is no multiple of
    // 213.
    const int bin = 213;
    auto c = clipper(OutputClipper::Soft, 0.0);
    const std::vector<double> x = blocktest::sine(3 * n, bin, n, 1.0);
    const Out o = run(*c, x, x, false);
    // Only the last of three stretches is measured, when the filters have settled and the signal
    // repeats every n samples.
    std::vector<double> clipped(o.left.begin() + 2 * n, o.left.end());
    std::vector<double> naive(static_cast<std::size_t>(n));
    ClipShape shape;
    for (int i = 0; i < n; ++i) naive[static_cast<std::size_t>(i)] = shape.clipCurve(x[static_cast<std::size_t>(i)]);
    // Makes sure the curve was really at work; an untouched sine would have no aliases and pass
    // the comparison for nothing.
    EXPECT_GT(*std::max_element(o.reduction.begin() + n, o.reduction.end()), 0.1);
    const double clippedDb = blocktest::aliasToHarmonicDb(clipped, bin, 0.375);
    const double naiveDb = blocktest::aliasToHarmonicDb(naive, bin, 0.375);
    EXPECT_LT(clippedDb, naiveDb - 30.0) << clippedDb << " vs " << naiveDb;
}

TEST(OutputClipper, ResetKeepsTheModeAndClearsTheSignal)
{
    auto c = clipper(OutputClipper::Off, 0.0);
    double l = 1.0, r = 1.0;
    c->process(l, r, true);
    c->reset();
    // Eight samples outlast the delay of four. A 1.0 left in it would come out at i = 3.
    for (int i = 0; i < 8; ++i) {
        l = 0.0;
        r = 0.0;
        c->process(l, r, true);
        ASSERT_EQ(l, 0.0);
    }
}

}  // namespace
