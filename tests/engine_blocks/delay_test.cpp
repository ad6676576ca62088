/*
 * Sends impulses, noise and counted samples through three stereo delays and compares the output
 * exactly with the input shifted in time. process() replaces its two arguments with the delayed
 * pair, so a test passes copies and reads the result from them. The lookahead delay is prepared
 * first and then given its delay: a value set before the first sample acts at once, a later one
 * crossfades. The last test runs one delay sample by sample and its twin by blocks, and both must
 * agree.
 */
#include "engine/alignment_delay.h"
#include "engine/lookahead_delay.h"
#include "engine/short_delay.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "block_signals.h"
#include "engine/dsp_math.h"

namespace {

using namespace VarnossQZ;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A NaN or zero rate falls back to 48000, so 2 ms gives 96 samples. A negative or NaN time or
// maximum gives 0. Results are whole samples: 44100 * 2.5 ms is 110.25, so 110. The 1e12 row shows
// a limit beyond maxMs, since 2000 ms would be 96000 samples but 48000 is expected.
TEST(LookaheadSamples, RoundsAndLimits)
{
    struct Case {
        double rate;
        double ms;
        double maxMs;
        int expected;
    };
    const Case cases[] = {
        {48000.0, 5.0, 5.0, 240},  {48000.0, 10.0, 5.0, 240}, {48000.0, -1.0, 5.0, 0},  {48000.0, kNaN, 5.0, 0},
        {kNaN, 5.0, 5.0, 240},     {0.0, 2.0, 5.0, 96},       {44100.0, 2.5, 5.0, 110}, {48000.0, 5.0, kNaN, 0},
        {48000.0, 1e12, 2000.0, 48000}, {192000.0, 5.0, 5.0, 960}, {48000.0, 1.0, -3.0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(lookaheadSamples(c.rate, c.ms, c.maxMs), c.expected) << c.rate << " " << c.ms;
}

struct Pair {
    double left;
    double right;
};

// Takes l and r by value because process() writes the delayed samples over its arguments.
Pair run(LookaheadDelay& d, double l, double r)
{
    d.process(l, r);
    return {l, r};
}

TEST(LookaheadDelay, DelaySetBeforeTheFirstSampleAppliesAtOnce)
{
    LookaheadDelay d;
    d.prepare(48000.0, 5.0);
    d.setDelayMs(5.0);
    EXPECT_EQ(d.reportedDelay(), 240);
    for (int i = 0; i < 600; ++i) {
        const Pair p = run(d, i == 0 ? 1.0 : 0.0, i == 1 ? -1.0 : 0.0);
        ASSERT_EQ(p.left, i == 240 ? 1.0 : 0.0) << i;
        ASSERT_EQ(p.right, i == 241 ? -1.0 : 0.0) << i;
    }
}

// Reference: a crossfade from delay `from` to `to` that started at sample `start`.
double faded(const std::vector<double>& x, std::size_t i, std::size_t start, int from, int to, int length)
{
    // Counting starts at 1, so the first faded sample already moves a little and the last, i =
    // start + length - 1, has t = 1 and is purely the new delay.
    const int k = static_cast<int>(i - start) + 1;
    const double t = smoothstep(static_cast<double>(k) / length);
    return (1.0 - t) * x[i - static_cast<std::size_t>(from)] + t * x[i - static_cast<std::size_t>(to)];
}

TEST(LookaheadDelay, ChangeWhileRunningCrossfadesOverTenMilliseconds)
{
    const std::vector<double> x = blocktest::noise(3000, 1.0, 31u);
    LookaheadDelay d;
    d.prepare(48000.0, 5.0);
    // These samples end the state in which a change is immediate, and show that the delay is 0
    // until one is set.
    for (std::size_t i = 0; i < 1000; ++i) ASSERT_EQ(run(d, x[i], -x[i]).left, x[i]);
    d.setDelayMs(5.0);
    EXPECT_EQ(d.reportedDelay(), 240);
    // The fade lasts 480 samples, 10 ms at 48000, so it covers 1000 to 1479 and the plain delay of
    // 240 follows from 1480.
    for (std::size_t i = 1000; i < 1480; ++i) {
        const Pair p = run(d, x[i], -x[i]);
        ASSERT_EQ(p.left, faded(x, i, 1000, 0, 240, 480)) << i;
        ASSERT_EQ(p.right, -faded(x, i, 1000, 0, 240, 480)) << i;
    }
    for (std::size_t i = 1480; i < x.size(); ++i) ASSERT_EQ(run(d, x[i], 0.0).left, x[i - 240]);
}

TEST(LookaheadDelay, ChangeDuringAFadeStartsWhenItEnds)
{
    const std::vector<double> x = blocktest::noise(3000, 1.0, 32u);
    LookaheadDelay d;
    d.prepare(48000.0, 5.0);
    d.setDelayMs(1.0);  // 48 samples, at once
    for (std::size_t i = 0; i < 500; ++i) run(d, x[i], 0.0);
    d.setDelayMs(5.0);
    for (std::size_t i = 500; i < 600; ++i) ASSERT_EQ(run(d, x[i], 0.0).left, faded(x, i, 500, 48, 240, 480));
    d.setDelayMs(2.0);  // queued
    // The reported delay is the latest request, even while the fade to 240 is still running.
    EXPECT_EQ(d.reportedDelay(), 96);
    for (std::size_t i = 600; i < 980; ++i) ASSERT_EQ(run(d, x[i], 0.0).left, faded(x, i, 500, 48, 240, 480));
    // The first fade began at 500 and ends after 480 samples, so the queued one starts at 980. It
    // fades from 240, the delay reached by then, and not from a mixture.
    for (std::size_t i = 980; i < 1460; ++i) ASSERT_EQ(run(d, x[i], 0.0).left, faded(x, i, 980, 240, 96, 480)) << i;
    for (std::size_t i = 1460; i < 2000; ++i) ASSERT_EQ(run(d, x[i], 0.0).left, x[i - 96]);
}

TEST(LookaheadDelay, ResetClearsAndMakesTheNextChangeImmediate)
{
    LookaheadDelay d;
    d.prepare(48000.0, 5.0);
    d.setDelayMs(2.0);
    // With a delay of 96 these 50 ones are still inside the ring at reset(). Were they kept, the
    // shorter delay of 24 would let them out in the loop below.
    for (int i = 0; i < 50; ++i) run(d, 1.0, 1.0);
    d.reset();
    d.setDelayMs(0.5);  // 24 samples
    for (int i = 0; i < 30; ++i) {
        const Pair p = run(d, i == 3 ? 1.0 : 0.0, 0.0);
        ASSERT_EQ(p.left, i == 27 ? 1.0 : 0.0) << i;
    }
}

TEST(LookaheadDelay, RingHoldsTheLongestDelayAtHighRates)
{
    LookaheadDelay d;
    d.prepare(192000.0, 5.0);
    d.setDelayMs(7.0);  // limited to 5 ms
    EXPECT_EQ(d.reportedDelay(), 960);
    // 5 ms at 192000 is 960 samples, so the impulse from sample 7 must come out at 967.
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(run(d, i == 7 ? 1.0 : 0.0, 0.0).left, i == 967 ? 1.0 : 0.0);
}

TEST(AlignmentDelay, DelaysExactlyWithinTheRing)
{
    AlignmentDelay d;
    // The request is 6655 samples. The ring grows to the next power of two, 8192, which makes the
    // mask 8191 and also the longest delay.
    d.prepare(4096 + 2560 - 1);
    EXPECT_EQ(d.mask(), 8191);
    d.setDelay(100000);
    EXPECT_EQ(d.delay(), 8191);
    d.setDelay(-3);
    EXPECT_EQ(d.delay(), 0);
    double l = 0.5, r = -0.5;
    d.process(l, r);
    EXPECT_EQ(l, 0.5);
    EXPECT_EQ(r, -0.5);

    d.setDelay(1000);
    // reset() clears the samples but keeps the delay of 1000. Without it the 0.5 processed above
    // would appear at i = 999.
    d.reset();
    for (int i = 0; i < 3000; ++i) {
        double a = i == 10 ? 1.0 : 0.0;
        double b = i == 20 ? 2.0 : 0.0;
        d.process(a, b);
        ASSERT_EQ(a, i == 1010 ? 1.0 : 0.0);
        ASSERT_EQ(b, i == 1020 ? 2.0 : 0.0);
    }
}

TEST(ShortDelay, DelaysByItsLength)
{
    ShortDelay d;
    d.setLength(4);
    for (int i = 0; i < 12; ++i) {
        double l = i == 0 ? 1.0 : 0.0;
        double r = i == 1 ? 1.0 : 0.0;
        d.process(l, r);
        EXPECT_EQ(l, i == 4 ? 1.0 : 0.0);
        EXPECT_EQ(r, i == 5 ? 1.0 : 0.0);
    }
    d.setLength(0);
    double l = 0.3, r = 0.4;
    d.process(l, r);
    EXPECT_EQ(l, 0.3);
    EXPECT_EQ(r, 0.4);
    // Lengths are limited to the range 0 to 16.
    d.setLength(40);
    EXPECT_EQ(d.length(), 16);
    d.setLength(-1);
    EXPECT_EQ(d.length(), 0);
}

}  // namespace

// Stands outside the unnamed namespace, yet still finds AlignmentDelay through the using directive
// in there.
TEST(AlignmentDelay, BlocksGiveWhatSamplesGive)
{
    struct Case {
        int capacity;
        int delay;
        int block;
        bool inPlace;
    };
    // The rows cover no delay, 127 samples on a capacity of 100, single-sample blocks, and blocks
    // longer than the delay or the requested capacity, where part of the output comes from the
    // same block.
    const Case cases[] = {{100, 0, 64, false}, {100, 37, 64, false}, {100, 127, 64, true},
                          {100, 120, 200, false}, {8, 5, 1, true}, {8, 0, 300, true}, {1000, 999, 777, false}};
    for (const Case& k : cases) {
        AlignmentDelay bySample, byBlock;
        bySample.prepare(k.capacity);
        byBlock.prepare(k.capacity);
        bySample.setDelay(k.delay);
        byBlock.setDelay(k.delay);
        std::vector<double> inL(k.block), inR(k.block), outL(k.block), outR(k.block);
        int counter = 0;
        for (int round = 0; round < 7; ++round) {
            // Uneven lengths, so that spans start anywhere in the ring.
            const int n = k.block - (round * 13) % k.block;
            for (int j = 0; j < n; ++j) {
                // The count runs on through all rounds, so each sample is unique and a stale or
                // misplaced one shows up. The right channel has its own sign and scale to reveal
                // swapped channels.
                inL[j] = ++counter;
                inR[j] = -0.5 * counter;
            }
            // Copies are taken before the in-place call below overwrites the inputs.
            std::vector<double> wantL(inL.begin(), inL.begin() + n), wantR(inR.begin(), inR.begin() + n);
            for (int j = 0; j < n; ++j) bySample.process(wantL[j], wantR[j]);
            if (k.inPlace) {
                byBlock.processBlock(inL.data(), inR.data(), inL.data(), inR.data(), n);
                outL = inL;
                outR = inR;
            } else {
                byBlock.processBlock(inL.data(), inR.data(), outL.data(), outR.data(), n);
            }
            for (int j = 0; j < n; ++j) {
                ASSERT_EQ(outL[j], wantL[j]) << k.capacity << " " << k.delay << " " << round << " " << j;
                ASSERT_EQ(outR[j], wantR[j]) << k.capacity << " " << k.delay << " " << round << " " << j;
            }
        }
    }
}
