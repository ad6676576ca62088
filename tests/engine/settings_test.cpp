// Settings from outside are made safe before they reach the signal path.

#include <gtest/gtest.h>

#include <limits>

#include "engine_signals.h"

namespace enginetest {
namespace {

// Checks how the engine cleans up settings by handing it extreme, non-finite or switched-off
// values and reading back what it applied. Most tests go through prepareWith(), then look at
// currentSettings(), latency, band count or path. Where a stored value alone would not prove the
// point, they also render a drum loop and examine the samples. Each engine is local to a test, a
// row or a render, so no filter state passes between them.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Settings, NotANumberTakesTheLowerEndAndNonFiniteAmountsBecomeZero) {
    ShaperSettings s;
    s.attack = kNan;
    s.sustain = -kInf;
    s.attackTime = kNan;
    s.sustainTime = kNan;
    s.threshold = kNan;
    s.lookahead = kInf;
    s.mix = kNan;
    s.output = kNan;
    s.ceiling = kNan;
    s.detectFreq = kNan;
    s.detectQ = kNan;
    s.scopeFreq = kInf;
    s.scopeQ = kNan;
    s.detectFilter = 3;
    // Both filters are switched on and unlinked, so the bad frequencies and Q values reach filters
    // in use, the scope's own included.
    s.scope = 1;
    s.scopeLink = false;
    ShaperEngine engine;
    prepareWith(engine, 48000.0, s);
    const ShaperSettings& applied = engine.currentSettings();
    EXPECT_EQ(applied.attack, 0.0);
    EXPECT_EQ(applied.sustain, 0.0);
    // For the times, the threshold and the mix, not-a-number lands on the bottom of the range:
    // 0.1, 1, -120 and 0. The amounts above go to zero instead, which is the middle of their range
    // from -1 to 1.
    EXPECT_EQ(applied.attackTime, 0.1);
    EXPECT_EQ(applied.sustainTime, 1.0);
    EXPECT_EQ(applied.threshold, -120.0);
    EXPECT_EQ(applied.lookahead, 0.0);
    EXPECT_EQ(applied.mix, 0.0);
    // An infinite lookahead counts as none, which leaves the fixed 4 samples of delay.
    EXPECT_EQ(engine.latencySamples(), 4);

    // Output, ceiling and the filter values are not read back above; finite audio on both channels
    // is the evidence for them.
    Stereo in = drumLoop(4800, 48000.0, 0.9);
    engine.setEditorOpen(true);
    Stereo out = run(engine, in, 2, 64);
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out.left[i])) << i;
        ASSERT_TRUE(std::isfinite(out.right[i])) << i;
    }
}

TEST(Settings, RangesAreClamped) {
    ShaperSettings s;
    s.attack = 7.0;
    s.sustain = -3.0;
    s.attackTime = 1e6;
    s.sustainTime = 0.0;
    s.threshold = 20.0;
    s.lookahead = 11.0;
    s.mix = 1.5;
    s.multiband = true;
    s.mbBands = 9;
    ShaperEngine engine;
    prepareWith(engine, 48000.0, s);
    const ShaperSettings& applied = engine.currentSettings();
    EXPECT_EQ(applied.attack, 1.0);
    EXPECT_EQ(applied.sustain, -1.0);
    EXPECT_EQ(applied.attackTime, 500.0);
    EXPECT_EQ(applied.sustainTime, 1.0);
    EXPECT_EQ(applied.threshold, 0.0);
    EXPECT_EQ(applied.lookahead, 5.0);
    EXPECT_EQ(applied.mix, 1.0);
    EXPECT_EQ(engine.activeBandCount(), 4);
    // Lookahead is cut from 11 to 5 ms, which is 240 samples at 48 kHz, plus the fixed 4.
    EXPECT_EQ(engine.latencySamples(), 240 + 4);
    s.mbBands = -2;
    engine.setParameters(s, true);
    // Band counts are held between 2 and 4 while multiband is on; zero is reported only with it
    // off, as checked next.
    EXPECT_EQ(engine.activeBandCount(), 2);
    s.multiband = false;
    engine.setParameters(s, true);
    EXPECT_EQ(engine.activeBandCount(), 0);
}

TEST(Settings, SectionsThatAreOffDoNotMakeAConfigurationChange) {
    ShaperSettings s;
    ShaperEngine engine;
    prepareWith(engine, 48000.0, s);
    Stereo in = drumLoop(480, 48000.0);
    // The engine has processed audio before the changes arrive, so they meet a running signal.
    run(engine, in, 2, 480);
    s.mbBands = 4;
    s.mbPhase = 1;
    s.quality = 2;
    engine.setParameters(s, false);
    // Multiband and spectral are both off here, so their band count, phase and quality must not
    // start a fade. Turning spectral on afterwards must, which shows that the first check can
    // fail.
    EXPECT_EQ(engine.currentPath(), VarnossQZ::EnginePath::Basic);
    s.spectral = true;
    engine.setParameters(s, false);
    EXPECT_EQ(engine.currentPath(), VarnossQZ::EnginePath::FadeOut);
}

// With Scope Link on, a scope that is not Full follows the detection filter's frequency and Q,
// as long as the detection filter is not off; otherwise it keeps its own.
TEST(Settings, ScopeLinkFollowsTheDetectionFilter) {
    struct Row {
        bool link;
        int detectFilter;
        int scope;
        bool followsDetect;
    };
    // The linked rows take each scope value from 1 to 3, then the detection filter off; the last
    // two rows have the link off.
    const Row rows[] = {
        {true, 3, 1, true},   {true, 1, 2, true},   {true, 2, 3, true},
        {true, 0, 1, false},  {false, 3, 1, false}, {false, 1, 2, false},
    };
    const double rate = 48000.0;
    Stereo in = drumLoop(static_cast<std::size_t>(rate * 0.05), rate, 0.8);
    // A new engine for each render keeps the three results of a row comparable.
    auto render = [&](const ShaperSettings& s) {
        ShaperEngine engine;
        prepareWith(engine, rate, s);
        return run(engine, in, 2, 128);
    };
    for (const Row& r : rows) {
        ShaperSettings s = strongShaping();
        s.scopeLink = r.link;
        s.detectFilter = r.detectFilter;
        s.scope = r.scope;
        ShaperSettings own = s;
        own.scopeLink = false;
        // Both references have the link off and differ in scope frequency and Q alone. For the row
        // {true, 3, 1}, the linked render must equal the one with the detection values copied in.
        ShaperSettings detect = own;
        detect.scopeFreq = s.detectFreq;
        detect.scopeQ = s.detectQ;
        const Stereo out = render(s);
        const Stereo expected = render(r.followsDetect ? detect : own);
        const Stereo other = render(r.followsDetect ? own : detect);
        EXPECT_EQ(out.left, expected.left) << r.link << r.detectFilter << r.scope;
        EXPECT_EQ(out.right, expected.right) << r.link << r.detectFilter << r.scope;
        // Without this the equalities could pass when both references sound alike. It needs
        // strongShaping() to give the two filters different frequency or Q.
        EXPECT_NE(out.left, other.left) << r.link << r.detectFilter << r.scope;
    }
}

TEST(Settings, NonPositiveOrNonFiniteRatesCountAs48k) {
    for (double rate : {0.0, -44100.0, kNan, kInf}) {
        ShaperEngine engine;
        engine.prepare(rate);
        EXPECT_EQ(engine.currentSampleRate(), 48000.0) << rate;
        ShaperSettings s;
        s.lookahead = 5.0;
        engine.setParameters(s, false);
        // 5 ms at the substituted 48 kHz is 240 samples, plus 4.
        EXPECT_EQ(engine.latencySamples(), 244) << rate;
    }
}

}  // namespace
}  // namespace enginetest
