// Switching bypass, monitor and configuration while running: how long the fades last and
// where they land.

#include <gtest/gtest.h>

#include <string>

#include "engine_signals.h"

namespace enginetest {
namespace {

using VarnossQZ::EnginePath;

// Runs `n` samples of `in` from `pos` on.
void advance(ShaperEngine& engine, const Stereo& in, Stereo& out, std::size_t& pos, std::size_t n, int channels) {
    // pos moves on for the caller, so successive calls join into one continuous run. Nothing
    // checks the end of the signal: pos + n must not exceed its size. Blocks of 97 rarely line up
    // with the fade lengths, so fades begin and end inside blocks.
    while (n > 0) {
        const int block = static_cast<int>(std::min<std::size_t>(n, 97));
        const float* inputs[2] = {in.left.data() + pos, in.right.data() + pos};
        float* outputs[2] = {out.left.data() + pos, out.right.data() + pos};
        BlockGainPeaks peaks;
        engine.processBlock(inputs, outputs, channels, block, peaks);
        pos += static_cast<std::size_t>(block);
        n -= static_cast<std::size_t>(block);
    }
}

int samplesOf(double rate, double ms) {
    // Half samples round away from zero: 5 ms at 44.1 kHz is 220.5, giving 221. The checks
    // therefore leave a sample or two of slack around the end of a fade.
    return static_cast<int>(std::lround(rate * ms * 0.001));
}

class RateFade : public ::testing::TestWithParam<double> {};

TEST_P(RateFade, BypassReachesTheDrySignalAfterTenMsAndComesBackExactly) {
    const double rate = GetParam();
    const ShaperSettings shaping = strongShaping();
    ShaperSettings bypassed = shaping;
    bypassed.bypass = true;
    const std::size_t n = static_cast<std::size_t>(rate * 0.12);
    Stereo in = drumLoop(n, rate, 0.9);

    ShaperEngine reference;
    prepareWith(reference, rate, shaping);
    // The reference runs in blocks of 64 and the engine under test in blocks of 97 or less, so the
    // exact match also requires output that does not depend on block size.
    Stereo expected = run(reference, in, 2, 64);

    ShaperEngine engine;
    prepareWith(engine, rate, shaping);
    Stereo out(n);
    std::size_t pos = 0;
    // At 48 kHz bypass lasts from sample 1440 to 2880, three times the 480 samples of the fade, so
    // the dry stretch is long enough to measure.
    const std::size_t on = n / 4, off = n / 2;
    const int fade = samplesOf(rate, 10.0);
    advance(engine, in, out, pos, on, 2);
    engine.setParameters(bypassed, false);
    advance(engine, in, out, pos, off - on, 2);
    engine.setParameters(shaping, false);
    advance(engine, in, out, pos, n - off, 2);

    const int latency = engine.latencySamples();
    std::size_t firstDry = 0;
    for (std::size_t i = on; i < off; ++i) {
        const bool dry = out.left[i] == delayed(in.left, i, latency) && out.right[i] == delayed(in.right, i, latency);
        // Any sample that is not dry discards the candidate, so a chance match during the fade
        // does not count and the result is the start of the last unbroken dry stretch. Zero can
        // mean "none" because the search begins at on, which is above 0.
        if (!dry) firstDry = 0;
        else if (firstDry == 0) firstDry = i;
    }
    ASSERT_GT(firstDry, 0u);
    // The fade ends within a sample of 10 ms and is dry from there on.
    EXPECT_GE(firstDry - on, static_cast<std::size_t>(fade - 2));
    // At 48 kHz the dry stretch must begin 478 to 481 samples after the switch.
    EXPECT_LE(firstDry - on, static_cast<std::size_t>(fade + 1));
    // Everything behind the bypass kept running: once the fade back ends it is as if nothing happened.
    for (std::size_t i = off + fade + 1; i < n; ++i) {
        ASSERT_EQ(out.left[i], expected.left[i]) << i;
        ASSERT_EQ(out.right[i], expected.right[i]) << i;
    }
    // The way back must be a fade too: until shortly before its end the output still differs from
    // the reference. Every seventh sample is enough to show that.
    for (std::size_t i = off; i < off + fade - 2; i += 7) ASSERT_NE(out.left[i], expected.left[i]) << i;
}

TEST_P(RateFade, ConfigurationChangeFadesOutAndInOverFiveMsEach) {
    const double rate = GetParam();
    ShaperSettings basic = neutralSettings();
    ShaperSettings bands = basic;
    bands.multiband = true;
    bands.mbPhase = 1;
    const std::size_t n = static_cast<std::size_t>(rate * 0.05);
    Stereo in = drumLoop(n, rate, 0.5);
    ShaperEngine engine;
    prepareWith(engine, rate, basic);
    Stereo out(n);
    std::size_t pos = 0;
    const int half = samplesOf(rate, 5.0);
    advance(engine, in, out, pos, 200, 2);
    ASSERT_EQ(engine.currentPath(), EnginePath::Basic);
    ASSERT_EQ(engine.latencySamples(), 4);

    engine.setParameters(bands, false);
    // setParameters starts the fade before another block runs. The new latency is reported at
    // once, while the applied configuration stays the old one until the output has faded out.
    EXPECT_EQ(engine.currentPath(), EnginePath::FadeOut);
    EXPECT_EQ(engine.latencySamples(), 4 + 2560 * VarnossQZ::rateFactor(rate) - 1);
    EXPECT_FALSE(engine.appliedConfiguration().multiband);
    advance(engine, in, out, pos, static_cast<std::size_t>(half - 2), 2);
    EXPECT_EQ(engine.currentPath(), EnginePath::FadeOut);
    // Fading out, the output is the delayed input scaled by a linear ramp down.
    for (int k = 0; k + 4 < half - 2; ++k) {
        // The ramp acts before the fixed 4-sample delay, so gain step k shows up at 200 + k + 4.
        // At 48 kHz, k = 120 gives a gain of 0.5. The loop bound keeps i within the samples
        // already rendered.
        const std::size_t i = 200 + static_cast<std::size_t>(k) + 4;
        const double gain = 1.0 - static_cast<double>(k) / (0.005 * rate);
        ASSERT_NEAR(out.left[i], in.left[i - 4] * gain, 1e-6) << k;
    }
    // These steps straddle each border by two samples. At 48 kHz the checks fall 238, 242, 478 and
    // 482 samples after the change: fading out, fading in, still fading in, done. The
    // configuration is swapped at the turning point, where the gain is zero.
    advance(engine, in, out, pos, 4, 2);
    EXPECT_EQ(engine.currentPath(), EnginePath::FadeIn);
    EXPECT_TRUE(engine.appliedConfiguration().multiband);
    advance(engine, in, out, pos, static_cast<std::size_t>(half - 4), 2);
    EXPECT_EQ(engine.currentPath(), EnginePath::FadeIn);
    advance(engine, in, out, pos, 4, 2);
    EXPECT_EQ(engine.currentPath(), EnginePath::Full);
}

TEST_P(RateFade, ReturningDuringTheFadeOutTurnsItAround) {
    const double rate = GetParam();
    // Clip off, so no filter memory downstream of the fade remembers it.
    ShaperSettings basic = strongShaping();
    basic.clip = 0;
    ShaperSettings bands = basic;
    bands.multiband = true;
    const std::size_t n = static_cast<std::size_t>(rate * 0.06);
    Stereo in = drumLoop(n, rate, 0.7);
    ShaperEngine reference;
    prepareWith(reference, rate, basic);
    Stereo expected = run(reference, in, 2, 50);

    ShaperEngine engine;
    prepareWith(engine, rate, basic);
    Stereo out(n);
    std::size_t pos = 0;
    const int half = samplesOf(rate, 5.0);
    advance(engine, in, out, pos, 300, 2);
    engine.setParameters(bands, false);
    // The fade-out gets only halfway, 120 of 240 samples at 48 kHz, so the old configuration is
    // still the applied one when it is asked for again.
    advance(engine, in, out, pos, static_cast<std::size_t>(half / 2), 2);
    engine.setParameters(basic, false);
    EXPECT_EQ(engine.currentPath(), EnginePath::FadeIn);
    EXPECT_FALSE(engine.appliedConfiguration().multiband);
    // The gain climbs back from where it stood, taking as long as it fell. A fade starting from
    // silence would need the full half and still be running here.
    advance(engine, in, out, pos, static_cast<std::size_t>(half / 2 + 2), 2);
    EXPECT_EQ(engine.currentPath(), EnginePath::Basic);
    advance(engine, in, out, pos, n - pos, 2);
    // Nothing was rebuilt, so once the gain is back the output is the uninterrupted one.
    for (std::size_t i = 300 + static_cast<std::size_t>(half) + 8; i < n; ++i) {
        ASSERT_EQ(out.left[i], expected.left[i]) << i;
        ASSERT_EQ(out.right[i], expected.right[i]) << i;
    }
}

TEST_P(RateFade, ListenMonitorFadesInThenSwitchesThroughSilence) {
    const double rate = GetParam();
    ShaperSettings s = strongShaping();
    s.detectFilter = 0;
    const std::size_t n = static_cast<std::size_t>(rate * 0.1);
    Stereo in = drumLoop(n, rate, 0.9);
    ShaperEngine engine;
    prepareWith(engine, rate, s);
    engine.setEditorOpen(true);
    // Set after the reset, so the monitor fades in over 10 ms instead of being there from the
    // first sample.
    engine.setMonitorMode(1);
    Stereo out(n);
    std::size_t pos = 0;
    const int fade = samplesOf(rate, 10.0);
    advance(engine, in, out, pos, static_cast<std::size_t>(fade + 1), 2);
    EXPECT_EQ(engine.monitorModeShown(), 1);
    advance(engine, in, out, pos, static_cast<std::size_t>(fade), 2);
    // Listening to the unfiltered detection signal: the input, delayed like the audio.
    const int latency = engine.latencySamples();
    for (std::size_t i = static_cast<std::size_t>(fade + 1); i < pos; ++i) {
        ASSERT_EQ(out.left[i], delayed(in.left, i, latency)) << i;
        ASSERT_EQ(out.right[i], delayed(in.right, i, latency)) << i;
    }

    engine.setMonitorMode(2);
    // The old monitor has to fade out before the new one appears, so mode 1 is still shown two
    // samples before the end of the fade and mode 2 two samples after it.
    advance(engine, in, out, pos, static_cast<std::size_t>(fade - 2), 2);
    EXPECT_EQ(engine.monitorModeShown(), 1);
    advance(engine, in, out, pos, 4, 2);
    EXPECT_EQ(engine.monitorModeShown(), 2);

    // Closing the editor asks for no monitor; it fades out and the normal output returns.
    engine.setEditorOpen(false);
    engine.setMonitorMode(0);
    // Mode 2 is only about two samples into its own fade-in here, yet one fade length must be
    // enough to get back to mode 0.
    advance(engine, in, out, pos, static_cast<std::size_t>(fade + 1), 2);
    EXPECT_EQ(engine.monitorModeShown(), 0);
}

// The delta monitor is processed minus dry, taken before output gain and clipper and delayed
// like them: with the clipper off, the normal output minus the gained delta is the gained dry signal.
TEST_P(RateFade, DeltaMonitorIsProcessedMinusDry) {
    const double rate = GetParam();
    ShaperSettings s = strongShaping();
    s.clip = 0;
    s.output = 3.0;
    // 3 dB is a factor of about 1.4125, matching s.output above.
    const double gain = std::pow(10.0, 3.0 / 20.0);
    const std::size_t n = static_cast<std::size_t>(rate * 0.08);
    Stereo in = drumLoop(n, rate, 0.9);
    ShaperEngine normal, delta;
    prepareWith(normal, rate, s);
    prepareWith(delta, rate, s);
    normal.setEditorOpen(true);
    delta.setEditorOpen(true);
    delta.setMonitorMode(2);
    const Stereo a = run(normal, in, 2, 97);
    const Stereo b = run(delta, in, 2, 97);
    ASSERT_EQ(delta.monitorModeShown(), 2);
    const int latency = normal.latencySamples();
    std::size_t shaped = 0;
    // The delta monitor was switched on after the reset, so the first 10 ms still hold its fade-in
    // and are skipped.
    for (std::size_t i = static_cast<std::size_t>(samplesOf(rate, 10.0)) + 1; i < n; ++i) {
        const double dryL = delayed(in.left, i, static_cast<std::size_t>(latency));
        const double dryR = delayed(in.right, i, static_cast<std::size_t>(latency));
        // With dry 0.2 and processed 0.3 the delta is 0.1: the normal output 0.4238 minus 1.4125 *
        // 0.1 leaves 0.2825, which is 1.4125 * 0.2. The tolerance covers float rounding.
        ASSERT_NEAR(a.left[i] - gain * b.left[i], gain * dryL, 1e-5) << i;
        ASSERT_NEAR(a.right[i] - gain * b.right[i], gain * dryR, 1e-5) << i;
        if (std::fabs(b.left[i]) > 1e-3) ++shaped;
    }
    // The shaping did something, so the delta is not silence.
    EXPECT_GT(shaped, n / 20);
}

TEST_P(RateFade, MixAndOutputSettleOnTheirTargets) {
    const double rate = GetParam();
    ShaperSettings s = strongShaping();
    s.clip = 0;
    ShaperSettings dry = s;
    dry.mix = 0.0;
    dry.output = -6.0;
    const std::size_t n = static_cast<std::size_t>(rate * 0.35);
    Stereo in = drumLoop(n, rate, 0.8);
    ShaperEngine engine;
    prepareWith(engine, rate, s);
    // The change comes at sample 64, half a block of 128, so the first block is cut short there.
    Stereo out = runWithChange(engine, in, 2, 128, 64, dry);
    // A 10 ms one-pole: well on its way after 10 ms, exactly on target after about 20 time constants.
    const std::size_t tail = static_cast<std::size_t>(rate * 0.25);
    const int latency = engine.latencySamples();
    for (std::size_t i = tail; i < n; ++i) {
        const double x = static_cast<double>(delayed(in.left, i, latency));
        // The comparison is exact, so any remainder of the shaped signal or of the old gain would
        // fail it. The product is formed in double and rounded to float once; -6 dB is a factor of
        // about 0.501.
        ASSERT_EQ(out.left[i], static_cast<float>(x * static_cast<double>(std::pow(10.0, -6.0 / 20.0)))) << i;
    }
}

TEST_P(RateFade, ANewAlignmentReplaysNothingStale) {
    const double rate = GetParam();
    ShaperSettings aligned = multibandShaping(1);
    // With bypass on in both configurations the output is the delayed input alone, so whatever
    // sounds after the input falls silent must come from the delay.
    aligned.bypass = true;
    ShaperSettings basic = aligned;
    basic.multiband = false;
    const std::size_t n = static_cast<std::size_t>(rate * 0.3);
    Stereo in = drumLoop(n, rate, 0.8);
    const std::size_t quiet = n / 3;
    std::fill(in.left.begin() + static_cast<std::ptrdiff_t>(quiet), in.left.end(), 0.0f);
    std::fill(in.right.begin() + static_cast<std::ptrdiff_t>(quiet), in.right.end(), 0.0f);

    ShaperEngine engine;
    prepareWith(engine, rate, aligned);
    Stereo out(n);
    std::size_t pos = 0;
    // All of the drums go in while the long alignment is active, which leaves its delay holding
    // sound at the moment of the switch.
    advance(engine, in, out, pos, quiet, 2);
    engine.setParameters(basic, false);
    advance(engine, in, out, pos, n / 3, 2);
    ASSERT_EQ(engine.currentPath(), EnginePath::Basic);
    // Switching back makes the long delay active again. Had it kept the old drums, they would be
    // heard now, 100 ms after the input went silent.
    engine.setParameters(aligned, false);
    advance(engine, in, out, pos, n - pos, 2);
    ASSERT_EQ(engine.currentPath(), EnginePath::Full);
    // Once the short path took over, the bypass carries only the silence that came in.
    const std::size_t from = quiet + static_cast<std::size_t>(samplesOf(rate, 5.0)) + 8;
    // The old path may still play delayed drums during its 5 ms fade-out, so the check starts just
    // after that and runs across the second switch to the end.
    for (std::size_t i = from; i < n; ++i) {
        ASSERT_EQ(out.left[i], 0.0f) << i;
        ASSERT_EQ(out.right[i], 0.0f) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, RateFade, ::testing::ValuesIn(kRates));

}  // namespace
}  // namespace enginetest
