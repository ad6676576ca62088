/*
 * Feeds made-up level sequences to the transient detector and checks its fast, slow and hold
 * envelopes and its transient flag, largely against closed-form exponentials. Several tests go
 * through a helper that repeats one level and leaves the state in the detector, so successive
 * calls within a test form one continuous signal whose sample counts add up. Those tests skip
 * prepare and rely on a 48 kHz default, where 480 samples are 10 ms. Some pass the envelopes on to
 * the gain computation to check the resulting decibels. The final two tests take single steps as
 * the reference and compare the pair and block forms with them bit for bit.
 */
#include "engine/transient_detector.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "block_signals.h"
#include "engine/gain_computation.h"

namespace {

using VarnossQZ::computeTransientGain;
using VarnossQZ::holdWindowSamples;
using VarnossQZ::thresholdLevelsFrom;
using VarnossQZ::TransientDetector;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Flags {
    std::vector<bool> transient;
};

// Element k of the result is the flag of the (k+1)th sample of this call, not of the detector's
// whole history. The default threshold of 0 lets a level of any size count as a transient.
Flags feed(TransientDetector& d, double level, int samples, double threshold = 0.0)
{
    Flags r;
    for (int i = 0; i < samples; ++i) r.transient.push_back(d.step(level, threshold));
    return r;
}

TEST(TransientDetector, ConstantLevelGivesNoGain)
{
    TransientDetector d;
    d.setTimes(10.0, 200.0, 480);
    // One second is 100 attack times and 5 sustain times, so even the slow envelope has settled to
    // far less than the 1e-12 tolerance.
    const Flags r = feed(d, 0.3, 48000);
    EXPECT_NEAR(d.fast(), 0.3, 1e-12);
    EXPECT_NEAR(d.slow(), 0.3, 1e-12);
    EXPECT_NEAR(d.hold(), 0.3, 1e-12);
    EXPECT_FALSE(r.transient.back());
    const auto g = computeTransientGain(1.0, 1.0, d.fast(), d.slow(), d.hold(), thresholdLevelsFrom(-60.0), 1e-12, true);
    // Exactly zero is required although the envelopes may differ by around 1e-12, so a tiny total
    // has to be flushed rather than passed on as gain.
    EXPECT_EQ(g.totalDb, 0.0);
}

TEST(TransientDetector, StepUpRaisesFastAtOnceAndSlowWithTheAttackTime)
{
    TransientDetector d;
    d.setTimes(10.0, 200.0, 480);
    feed(d, 0.0, 100);
    const Flags onset = feed(d, 0.5, 24);  // 5 time constants of 0.1 ms
    // After five time constants the fast envelope has reached 1 - exp(-5) = 0.99326 of the step,
    // just above the bound.
    EXPECT_GT(d.fast(), 0.5 * 0.993);
    EXPECT_TRUE(onset.transient[3]);
    // With the 24 samples before it this makes 480, one attack time, so the slow envelope should
    // stand at 0.632 of 0.5, about 0.316.
    feed(d, 0.5, 480 - 24);  // 10 ms in all
    EXPECT_NEAR(d.slow(), 0.5 * (1.0 - std::exp(-1.0)), 1e-3);
    // The gain follows the envelope ratio at full weight.
    const auto levels = thresholdLevelsFrom(-40.0);
    const auto g = computeTransientGain(1.0, 0.0, d.fast(), d.slow(), d.hold(), levels, 1e-12, false);
    // The ratio is about 1 / 0.632, or 4 dB. The fast level near 0.5 is -6 dB, well above the -40
    // dB threshold, hence a weight of 1.
    EXPECT_NEAR(g.attackGainDb, 20.0 * std::log10(d.fast() / d.slow()), 1e-9);
    // Once the slow envelope has caught up the transient is over.
    const Flags late = feed(d, 0.5, 4800);
    EXPECT_FALSE(late.transient.back());
}

TEST(TransientDetector, LevelBelowThresholdIsNoTransient)
{
    TransientDetector d;
    d.setTimes(10.0, 200.0, 480);
    feed(d, 0.0, 10);
    // The rise from zero has the same shape as a loud onset; only the threshold holds the flag
    // back. It is a linear level like the input, here ten times the level fed in.
    const Flags r = feed(d, 0.01, 200, 0.1);
    for (bool t : r.transient) EXPECT_FALSE(t);
}

TEST(TransientDetector, StepDownHoldsForTheWindowThenDecays)
{
    TransientDetector d;
    d.setTimes(10.0, 200.0, 480);
    feed(d, 0.5, 48000);
    // The window counts the current sample, so after 479 zeros one sample of 0.5 is still inside.
    // The next zero pushes it out and is the first step of decay.
    feed(d, 0.0, 479);  // the window still holds the level
    EXPECT_NEAR(d.fast(), 0.5, 1e-12);
    EXPECT_NEAR(d.hold(), 0.5, 1e-12);
    feed(d, 0.0, 960);  // 20 ms of decay
    // The expected values put the fall of the fast envelope at 20 ms and that of the hold envelope
    // at the 200 ms sustain time, so 960 samples are one time constant for the first and a tenth
    // for the second.
    EXPECT_NEAR(d.fast(), 0.5 * std::exp(-1.0), 1e-9);
    EXPECT_NEAR(d.hold(), 0.5 * std::exp(-0.1), 1e-9);
    // With a negative sustain amount the decay is cut at twice the ratio, at most 24 dB.
    const auto g = computeTransientGain(0.0, -1.0, d.fast(), d.slow(), d.hold(), thresholdLevelsFrom(-60.0), 1e-12, false);
    // The hold to fast ratio is exp(0.9), about 7.8 dB, and doubled about 15.6 dB, which is still
    // inside the 24 dB limit.
    EXPECT_NEAR(g.sustainGainDb, -2.0 * 20.0 * std::log10(d.hold() / d.fast()), 1e-9);
    feed(d, 0.0, 4800);
    const auto deep = computeTransientGain(0.0, -1.0, d.fast(), d.slow(), d.hold(), thresholdLevelsFrom(-60.0), 1e-12, false);
    // After 120 ms of decay the ratio is exp(5.4), about 47 dB; doubled it is far past the limit,
    // so the result is the limit exactly.
    EXPECT_EQ(deep.sustainGainDb, -24.0);
}

TEST(TransientDetector, HoldFollowsThePeakDownDuringATransient)
{
    TransientDetector d;
    // A window of one sample keeps no past peak, so the hold envelope reacts to the drop on the
    // very next sample.
    d.setTimes(10.0, 200.0, 1);
    feed(d, 0.0, 10);
    // One millisecond is ten time constants for the fast envelope but a tenth of one for the slow,
    // so the transient is still on when the level drops.
    feed(d, 1.0, 48);
    ASSERT_GT(d.hold(), 0.99);
    const Flags during = feed(d, 0.5, 1);
    ASSERT_TRUE(during.transient[0]);
    // The rate of 1e4 per second is a 0.1 ms time constant: one sample takes hold from 1.0 to
    // about 0.906. The tolerance is wide because hold had only nearly reached 1.0.
    EXPECT_NEAR(d.hold(), 0.5 + (1.0 - 0.5) * std::exp(-1e4 / 48000.0), 1e-2);

    // Without a transient the hold envelope decays with the sustain time instead.
    feed(d, 1.0, 48000);
    const double before = d.hold();
    const Flags calm = feed(d, 0.5, 1);
    ASSERT_FALSE(calm.transient[0]);
    EXPECT_NEAR(d.hold(), 0.5 + (before - 0.5) * std::exp(-5.0 / 48000.0), 1e-12);
}

TEST(TransientDetector, BurstsAreFlaggedEachTime)
{
    TransientDetector d;
    d.setTimes(5.0, 100.0, 240);
    for (int burst = 0; burst < 3; ++burst) {
        // The 200 ms of silence must bring the slow envelope low enough for the next burst to
        // stand out by its third sample, with no reset between bursts.
        feed(d, 0.0, 9600);
        const Flags r = feed(d, 0.8, 480);
        EXPECT_TRUE(r.transient[2]) << burst;
        EXPECT_GT(d.hold(), 0.79);
    }
}

TEST(TransientDetector, EnvelopesFlushToZeroAfterSilence)
{
    TransientDetector d;
    d.setTimes(1.0, 10.0, 48);
    feed(d, 1.0, 480);
    // Two seconds are some 200 time constants of the hold envelope, which alone would leave about
    // 1e-87. Reaching exactly zero therefore takes a flush of tiny values.
    feed(d, 0.0, 96000);
    EXPECT_EQ(d.fast(), 0.0);
    EXPECT_EQ(d.slow(), 0.0);
    EXPECT_EQ(d.hold(), 0.0);
}

TEST(TransientDetector, NonFiniteLevelCountsAsZero)
{
    TransientDetector a;
    TransientDetector b;
    const std::vector<double> x = blocktest::noise(2000, 1.0, 5u);
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The bad samples are 50, 147, 244 and so on. Since 97 is odd their parity alternates, so
        // infinity and NaN take turns.
        const bool bad = i % 97 == 50;
        const double level = std::fabs(x[i]);
        const double odd = i % 2 ? kNaN : std::numeric_limits<double>::infinity();
        ASSERT_EQ(a.step(bad ? odd : level, 0.1), b.step(bad ? 0.0 : level, 0.1));
        ASSERT_EQ(a.fast(), b.fast());
        ASSERT_EQ(a.slow(), b.slow());
        ASSERT_EQ(a.hold(), b.hold());
    }
}

TEST(TransientDetector, TimesThatAreNotPositiveFollowAtOnce)
{
    for (double t : {0.0, -5.0, kNaN}) {
        TransientDetector d;
        d.setTimes(t, t, 1);
        d.step(0.0, 0.0);
        d.step(0.7, 0.0);
        EXPECT_EQ(d.slow(), 0.7);
        // 200 samples let the envelopes settle at 0.7 first; then a single sample at 0.2 must
        // bring hold down exactly, without a trace of the old level.
        for (int i = 0; i < 200; ++i) d.step(0.7, 0.0);
        d.step(0.2, 0.0);
        EXPECT_EQ(d.hold(), 0.2);
    }
}

TEST(TransientDetector, WindowLengthIsClampedToTheCapacity)
{
    TransientDetector d;
    d.prepare(48000.0);
    EXPECT_EQ(d.windowCapacity(), 960);
    // The return value is the length really in use, kept between 1 and the capacity. The capacity
    // is 20 ms, 960 samples at 48 kHz, and a rate that is not finite falls back to that size.
    EXPECT_EQ(d.setTimes(10.0, 200.0, 100000), 960);
    EXPECT_EQ(d.setTimes(10.0, 200.0, 0), 1);
    d.prepare(std::numeric_limits<double>::infinity());
    EXPECT_EQ(d.windowCapacity(), 960);
    d.prepare(96000.0);
    EXPECT_EQ(d.windowCapacity(), 1920);
}

TEST(TransientDetector, CopyStateContinuesIdentically)
{
    TransientDetector a;
    TransientDetector b;
    const std::vector<double> x = blocktest::noise(3000, 1.0, 9u);
    for (std::size_t i = 0; i < 1000; ++i) a.step(std::fabs(x[i]), 0.0);
    // Neither detector had its times set, so both run on the defaults and the copied state alone
    // decides whether they agree from here on.
    b.copyStateFrom(a);
    for (std::size_t i = 1000; i < x.size(); ++i) {
        ASSERT_EQ(a.step(std::fabs(x[i]), 0.1), b.step(std::fabs(x[i]), 0.1));
        ASSERT_EQ(a.hold(), b.hold());
    }
}

TEST(HoldWindowSamples, OnePeriodOfTheEdgeWithinOneToTwentyMs)
{
    struct Case {
        double rate;
        double edge;
        int expected;
    };
    // An edge of 100 Hz at 48 kHz gives one period, 480 samples. 10 Hz would give 4800 and is cut
    // to 20 ms, 960; 5000 Hz would give 9.6 and is raised to 1 ms, 48. An edge of zero or NaN
    // means 10 ms, and an unusable rate counts as 48 kHz, so -1 with 200 Hz gives 240.
    const Case cases[] = {
        {48000.0, 0.0, 480},       {48000.0, 100.0, 480},  {48000.0, 1000.0, 48},
        {48000.0, 10.0, 960},      {48000.0, 5000.0, 48},  {44100.0, 50.0, 882},
        {48000.0, kNaN, 480},      {kNaN, 0.0, 480},       {-1.0, 200.0, 240},
        {10.0, 0.0, 480},          {96000.0, 618.0, 155},  {1e12, 0.0, 480},
    };
    for (const Case& c : cases) EXPECT_EQ(holdWindowSamples(c.rate, c.edge), c.expected) << c.rate << " " << c.edge;
}

}  // namespace

namespace {

TEST(TransientDetector, PairStepIsExactlyTwoSingleSteps)
{
    struct Case {
        double attackMs[2], sustainMs[2];
        int window[2];
        double threshold[2];
    };
    // The two lanes mostly get different settings, so a mix-up between them shows. A threshold of
    // 1e300 is out of reach for the levels fed here.
    const Case cases[] = {
        {{10.0, 10.0}, {200.0, 200.0}, {480, 480}, {0.0, 0.0}},
        {{0.1, 500.0}, {1.0, 10000.0}, {1, 960}, {0.05, 1e300}},
        {{3.0, 40.0}, {50.0, 900.0}, {48, 7}, {1e300, 0.2}},
    };
    const double specials[] = {kNaN, std::numeric_limits<double>::infinity(), 1e6, 0.0, 1e-40, -0.0};
    for (const Case& c : cases) {
        TransientDetector single[2], pair[2];
        for (int i = 0; i < 2; ++i) {
            single[i].setTimes(c.attackMs[i], c.sustainMs[i], c.window[i]);
            pair[i].setTimes(c.attackMs[i], c.sustainMs[i], c.window[i]);
        }
        unsigned seed = 12345;
        for (int n = 0; n < 20000; ++n) {
            double level[2];
            for (double& x : level) {
                seed = seed * 1664525u + 1013904223u;
                // The upper 24 bits of the seed divided by 2^24 give a value from 0 up to but not
                // including 1. Out of every 1800 samples 600 are loud, and the other 1200 are two
                // separate decays from 1e-3 to about 1e-16.
                const double u = static_cast<double>(seed >> 8) / 16777216.0;
                // Bursts, decays into the flush region, and now and then a value the detector must tame.
                x = (n / 600) % 3 == 0 ? u : u * 1e-3 * std::exp(-0.05 * (n % 600));
                if (seed % 97 == 0) x = specials[(seed >> 3) % 6];
            }
            single[0].step(level[0], c.threshold[0]);
            single[1].step(level[1], c.threshold[1]);
            TransientDetector::stepPair(pair[0], pair[1], level[0], level[1], c.threshold[0], c.threshold[1]);
            for (int i = 0; i < 2; ++i) {
                // Comparing bits tells 0.0 from -0.0, which a comparison of doubles would treat as
                // equal.
                ASSERT_EQ(std::bit_cast<std::uint64_t>(pair[i].fast()), std::bit_cast<std::uint64_t>(single[i].fast())) << n;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(pair[i].slow()), std::bit_cast<std::uint64_t>(single[i].slow())) << n;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(pair[i].hold()), std::bit_cast<std::uint64_t>(single[i].hold())) << n;
            }
        }
    }
}

}  // namespace

namespace {

TEST(TransientDetector, BlockStepIsExactlySingleSteps)
{
    struct Case {
        double attackMs, sustainMs;
        int window;
        double threshold;
        int block;
    };
    // The block of 64 is shorter than its window of 480, so the window reaches over several
    // blocks, while 257 is far longer than its window of 7.
    const Case cases[] = {
        {10.0, 200.0, 480, 0.0, 64}, {0.1, 10000.0, 1, 0.05, 1}, {40.0, 1.0, 7, 1e300, 257}, {3.0, 50.0, 48, 0.2, 5},
    };
    const double specials[] = {kNaN, std::numeric_limits<double>::infinity(), 1e6, 0.0, 1e-40, -0.0};
    auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    for (const Case& c : cases) {
        TransientDetector single, block;
        single.setTimes(c.attackMs, c.sustainMs, c.window);
        block.setTimes(c.attackMs, c.sustainMs, c.window);
        std::vector<double> levels(c.block), fast(c.block), slow(c.block), hold(c.block);
        unsigned seed = 777;
        // The final block runs past 20000 when the size does not divide it: 78 blocks of 257 make
        // 20046 samples.
        for (int start = 0; start < 20000; start += c.block) {
            for (int j = 0; j < c.block; ++j) {
                const int n = start + j;
                seed = seed * 1664525u + 1013904223u;
                const double u = static_cast<double>(seed >> 8) / 16777216.0;
                levels[j] = (n / 600) % 3 == 0 ? u : u * 1e-3 * std::exp(-0.05 * (n % 600));
                if (seed % 97 == 0) levels[j] = specials[(seed >> 3) % 6];
            }
            block.stepBlock(levels.data(), c.block, c.threshold, fast.data(), slow.data(), hold.data());
            for (int j = 0; j < c.block; ++j) {
                single.step(levels[j], c.threshold);
                ASSERT_EQ(bits(fast[j]), bits(single.fast())) << start + j;
                ASSERT_EQ(bits(slow[j]), bits(single.slow())) << start + j;
                ASSERT_EQ(bits(hold[j]), bits(single.hold())) << start + j;
            }
            // The getters must match too, since they show the state from which the next block or
            // single step goes on.
            ASSERT_EQ(bits(block.fast()), bits(single.fast()));
            ASSERT_EQ(bits(block.slow()), bits(single.slow()));
            ASSERT_EQ(bits(block.hold()), bits(single.hold()));
        }
    }
}

}  // namespace
