/*
 * Checks that a ScopeFilter applies a gain only to the part of the signal its filter picks out, as
 * x + (g - 1) * h, where h is the filtered sample. The tests advance the crossfade once per sample
 * with stepCrossfade and then call applyGain for the channels they use. Separate Biquads, built
 * from the same designs and fed the same input, supply the expected h. A type set before the first
 * step applies at once; later changes fade over 480 samples at 48 kHz.
 */
#include "engine/scope_filter.h"

#include <gtest/gtest.h>

#include <vector>

#include "block_signals.h"
#include "engine/dsp_math.h"

namespace {

using namespace VarnossQZ;

// With a gain of 1 the filtered part is multiplied by zero, so the input must come back bit for
// bit, even while two types are being blended.
TEST(ScopeFilter, UnityGainIsExactlyTheInputForEveryType)
{
    const std::vector<double> x = blocktest::noise(2000, 1.0, 21u);
    ScopeFilter f;
    f.prepare(48000.0);
    f.configure(ScopeFilter::Band, 2000.0, 1.0);
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (i == 500) f.configure(ScopeFilter::High, 2000.0, 1.0);   // crossfade running
        if (i == 1200) f.configure(ScopeFilter::Full, 2000.0, 1.0);
        f.stepCrossfade();
        ASSERT_EQ(f.applyGain(0, x[i], 1.0), x[i]);
        ASSERT_EQ(f.applyGain(1, -x[i], 1.0), -x[i]);
    }
}

TEST(ScopeFilter, FullScalesTheWholeSignal)
{
    ScopeFilter f;
    f.configure(ScopeFilter::Full, 1000.0, 1.0);
    for (double x : blocktest::noise(200, 1.0)) {
        f.stepCrossfade();
        // The expected value is a single multiplication. Going through x + 0.7 * x could round
        // differently and fail the exact comparison.
        ASSERT_EQ(f.applyGain(0, x, 1.7), x * 1.7);
    }
}

TEST(ScopeFilter, OnlyTheFilteredPartIsScaled)
{
    ScopeFilter f;
    f.prepare(48000.0);
    f.configure(ScopeFilter::Band, 3000.0, 2.0);  // before the first sample: at once
    Biquad band = designBandPass(3000.0, 2.0, 48000.0);
    for (double x : blocktest::noise(1000, 1.0, 8u)) {
        f.stepCrossfade();
        ASSERT_EQ(f.applyGain(0, x, 2.0), x + (2.0 - 1.0) * band.process(0, x));
    }
}

TEST(ScopeFilter, TypeChangeCrossfadesOverTenMilliseconds)
{
    const double rate = 48000.0;
    const double g = 0.5;
    const std::vector<double> x = blocktest::noise(2000, 1.0, 13u);
    ScopeFilter f;
    f.prepare(rate);
    f.configure(ScopeFilter::Low, 1500.0, 1.0);
    // The low-pass and high-pass references use the Butterworth Q, not the 1.0 passed to
    // configure; the band-pass test above passes its Q on to the design.
    Biquad oldFilter = designLowPass(1500.0, kButterworthQ, rate);
    Biquad newFilter = designHighPass(1500.0, kButterworthQ, rate);
    for (std::size_t i = 0; i < 300; ++i) {
        f.stepCrossfade();
        f.applyGain(0, x[i], g);
        oldFilter.process(0, x[i]);
    }
    f.configure(ScopeFilter::High, 1500.0, 1.0);
    int blended = 0;
    for (std::size_t i = 300; i < x.size(); ++i) {
        f.stepCrossfade();
        const double y = f.applyGain(0, x[i], g);
        const double h = oldFilter.process(0, x[i]);
        const double e = newFilter.process(0, x[i]);  // the new filter starts cleared
        const double pure = x[i] + (g - 1.0) * e;
        // At i = 300 the blend is at 1/480 and at i = 779 it reaches 1, so 479 samples differ from
        // the new filter alone, or 480 if the last one rounds differently. A match before 470
        // samples have passed means the fade was too short.
        if (y != pure) {
            const double t = smoothstep(static_cast<double>(i - 299) / 480.0);
            ASSERT_NEAR(y, x[i] + (g - 1.0) * (h + (e - h) * t), 1e-9) << i;
            ++blended;
        } else {
            ASSERT_GE(i - 300, 470u) << "the blend ended early";
        }
    }
    EXPECT_GE(blended, 479);
    EXPECT_LE(blended, 480);
}

TEST(ScopeFilter, ReturningTypeStartsFromAClearedFilter)
{
    const double g = 2.0;
    const std::vector<double> x = blocktest::noise(2000, 1.0, 14u);
    ScopeFilter f;
    f.prepare(48000.0);
    f.configure(ScopeFilter::Low, 1500.0, 1.0);
    Biquad high = designHighPass(1500.0, kButterworthQ, 48000.0);
    for (std::size_t i = 0; i < 1000; ++i) {
        if (i == 300) f.configure(ScopeFilter::High, 1500.0, 1.0);
        f.stepCrossfade();
        f.applyGain(0, x[i], g);
        if (i >= 300) high.process(0, x[i]);
    }
    // Back to the low-pass, which last ran long ago: it must not replay its old state.
    f.configure(ScopeFilter::Low, 1500.0, 1.0);
    // A new Biquad has no history, so the match fails if the low-pass resumes with what it held
    // when its fade-out ended, around sample 780.
    Biquad low = designLowPass(1500.0, kButterworthQ, 48000.0);
    for (std::size_t i = 1000; i < 1100; ++i) {
        f.stepCrossfade();
        const double y = f.applyGain(0, x[i], g);
        const double h = high.process(0, x[i]);
        const double e = low.process(0, x[i]);
        const double t = smoothstep(static_cast<double>(i - 999) / 480.0);
        ASSERT_NEAR(y, x[i] + (g - 1.0) * (h + (e - h) * t), 1e-9) << i;
    }
}

TEST(ScopeFilter, ChangeDuringAFadeWaitsForItsEnd)
{
    ScopeFilter f;
    f.prepare(48000.0);
    f.configure(ScopeFilter::Full, 1000.0, 1.0);
    f.stepCrossfade();
    f.configure(ScopeFilter::Band, 1000.0, 1.0);
    for (int i = 0; i < 100; ++i) f.stepCrossfade();
    f.configure(ScopeFilter::Low, 1000.0, 1.0);
    f.stepCrossfade();
    // type() gives the type being faded to. Low was asked for after 100 of the 480 steps, so it
    // has to wait while Band fades in.
    EXPECT_EQ(f.type(), ScopeFilter::Band);
    // This makes 491 steps since the fade to Band began, enough for it to end and for the waiting
    // Low to take over.
    for (int i = 0; i < 390; ++i) f.stepCrossfade();
    EXPECT_EQ(f.type(), ScopeFilter::Low);
}

TEST(ScopeFilter, ResetMakesTheNextTypeImmediate)
{
    ScopeFilter f;
    f.prepare(48000.0);
    f.configure(ScopeFilter::Band, 1000.0, 1.0);
    for (int i = 0; i < 10; ++i) f.stepCrossfade();
    f.configure(ScopeFilter::High, 1000.0, 1.0);
    f.reset();
    // The reset ends the running fade and settles on the type asked for last.
    EXPECT_EQ(f.type(), ScopeFilter::High);
    f.configure(ScopeFilter::Full, 1000.0, 1.0);
    EXPECT_EQ(f.type(), ScopeFilter::Full);
    f.stepCrossfade();
    // Full takes over without a blend after the reset, so one step later the whole sample is
    // doubled.
    EXPECT_EQ(f.applyGain(0, 0.25, 2.0), 0.5);
}

}  // namespace
