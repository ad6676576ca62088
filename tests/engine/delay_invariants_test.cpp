// With nothing to shape and the clipper off the engine is a pure delay by its reported latency.

#include <gtest/gtest.h>

#include <string>

#include "engine_signals.h"

namespace enginetest {
namespace {

struct DelayCase {
    double rate;
    int channels;
    double lookaheadMs;
};

class NeutralDelay : public ::testing::TestWithParam<DelayCase> {};

TEST_P(NeutralDelay, OutputIsInputDelayedByLatency) {
    const DelayCase c = GetParam();
    ShaperEngine engine;
    // The comparison starts at sample 0, so the settings must be fully in force after reset; a
    // fade still running there would fail the test.
    engine.prepare(c.rate);
    ShaperSettings s = neutralSettings();
    s.lookahead = c.lookaheadMs;
    engine.setParameters(s, false);
    engine.reset();

    const std::size_t n = static_cast<std::size_t>(c.rate * 0.05);
    Stereo in = drumLoop(n, c.rate);
    Stereo out = run(engine, in, c.channels, 256);
    const int latency = engine.latencySamples();
    // The lookahead is rounded to whole samples and 4 fixed samples are added: 1.3 ms at 44.1 kHz
    // is 57.33, so 57 + 4 = 61.
    ASSERT_EQ(latency, static_cast<int>(std::lround(c.lookaheadMs * c.rate * 0.001)) + 4);
    for (std::size_t i = 0; i < n; ++i) {
        // The index is unsigned, so the comparison must come before the subtraction, which would
        // wrap around for the first samples.
        float expectL = i >= static_cast<std::size_t>(latency) ? in.left[i - latency] : 0.0f;
        ASSERT_EQ(out.left[i], expectL) << "sample " << i;
        if (c.channels == 2) {
            float expectR = i >= static_cast<std::size_t>(latency) ? in.right[i - latency] : 0.0f;
            ASSERT_EQ(out.right[i], expectR) << "sample " << i;
        }
    }
}

// Four rates, two channel counts and three lookaheads give 24 cases; 1.3 ms is there because it
// falls between samples.
std::vector<DelayCase> delayCases() {
    std::vector<DelayCase> cases;
    for (double rate : kRates)
        for (int channels : {1, 2})
            for (double ms : {0.0, 1.3, 5.0}) cases.push_back({rate, channels, ms});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(RatesChannelsLookahead, NeutralDelay, ::testing::ValuesIn(delayCases()));

struct PathDelayCase {
    double rate;
    int channels;
    NamedSettings path;
};

std::vector<PathDelayCase> pathDelayCases() {
    std::vector<PathDelayCase> cases;
    for (double rate : kRates)
        for (int channels : {1, 2})
            for (const NamedSettings& p : pathSettings()) cases.push_back({rate, channels, p});
    return cases;
}

// Test names must be unique and free of dots and spaces, so the rate goes through int: to_string
// on the double would give "48000.000000". A result is "strong_48000_mono".
std::string pathDelayName(const ::testing::TestParamInfo<PathDelayCase>& info) {
    return std::string(info.param.path.name) + "_" + std::to_string(static_cast<int>(info.param.rate)) + "_" +
           (info.param.channels == 1 ? "mono" : "stereo");
}

// Expects out to be in delayed by `latency`, from sample `from` on.
void expectDelayed(const Stereo& in, const Stereo& out, int channels, int latency, std::size_t from) {
    // A failed ASSERT returns from this helper only, not from the calling test, and it requires
    // the helper to return void.
    for (std::size_t i = from; i < in.size(); ++i) {
        ASSERT_EQ(out.left[i], delayed(in.left, i, static_cast<std::size_t>(latency))) << "sample " << i;
        if (channels == 2) {
            ASSERT_EQ(out.right[i], delayed(in.right, i, static_cast<std::size_t>(latency))) << "sample " << i;
        }
    }
}

class PathDelay : public ::testing::TestWithParam<PathDelayCase> {};

TEST_P(PathDelay, BypassIsTheInputDelayedByTheFullLatency) {
    const PathDelayCase c = GetParam();
    ShaperSettings s = c.path.settings;
    // Only the bypass flag changes, so the path's own lookahead, band and spectral delays still
    // count, and the dry signal has to wait for all of them.
    s.bypass = true;
    ShaperEngine engine;
    prepareWith(engine, c.rate, s);
    engine.setEditorOpen(true);
    Stereo in = drumLoop(static_cast<std::size_t>(c.rate * 0.06), c.rate, 0.9);
    Stereo out = run(engine, in, c.channels, 200);
    expectDelayed(in, out, c.channels, engine.latencySamples(), 0);
}

TEST_P(PathDelay, MixZeroIsTheAlignedDrySignal) {
    const PathDelayCase c = GetParam();
    ShaperSettings s = c.path.settings;
    // strongShaping sets 3 dB of output gain and a clipper, which would alter even a fully dry
    // mix, so both are neutralised along with the mix.
    s.mix = 0.0;
    s.clip = 0;
    s.output = 0.0;
    // Minimum-phase bands give the dry signal their phase; only a delay keeps it sample-exact.
    if (s.multiband && s.mbPhase == 0) GTEST_SKIP() << "dry signal is allpass-aligned, not delayed";
    ShaperEngine engine;
    prepareWith(engine, c.rate, s);
    Stereo in = drumLoop(static_cast<std::size_t>(c.rate * 0.06), c.rate, 0.9);
    Stereo out = run(engine, in, c.channels, 200);
    // The spectral section fades its inputs in over 5 ms after a reset.
    const std::size_t settle = engine.spectralActive() ? static_cast<std::size_t>(c.rate * 0.005) : 0;
    // An input sample faded at the start comes out one latency later, so the two spans add up. For
    // the spectral path at 48 kHz that is 240 + (96 + 512 + 4) = 852.
    expectDelayed(in, out, c.channels, engine.latencySamples(), settle + engine.latencySamples());
}

INSTANTIATE_TEST_SUITE_P(Paths, PathDelay, ::testing::ValuesIn(pathDelayCases()), pathDelayName);

TEST(Latency, FullLatencyOfEachPath) {
    for (double rate : kRates) {
        const int k = VarnossQZ::rateFactor(rate);
        // The 2 ms lookahead comes from strongShaping, on which both settings helpers build.
        const int lookahead = static_cast<int>(std::lround(2.0 * rate * 0.001));
        ShaperEngine engine;
        prepareWith(engine, rate, multibandShaping(1));
        // Linear phase adds 2560 * k - 1 samples: at 48 kHz the total is 96 + 2559 + 4 = 2659.
        // Minimum phase, checked next, adds none.
        EXPECT_EQ(engine.latencySamples(), lookahead + 2560 * k - 1 + 4) << rate;
        prepareWith(engine, rate, multibandShaping(0));
        EXPECT_EQ(engine.latencySamples(), lookahead + 4) << rate;
        prepareWith(engine, rate, spectralShaping(2));
        // The spectral section may be unavailable; the engine then has to leave its delay out of
        // the reported latency.
        const int spectral = engine.spectralAvailable() ? 4096 * k : 0;
        EXPECT_EQ(engine.latencySamples(), lookahead + spectral + 4) << rate;
        EXPECT_EQ(engine.spectralActive(), engine.spectralAvailable());
        // latencyFor takes the configuration as arguments and must agree with the latency of the
        // engine that has it applied.
        EXPECT_EQ(engine.latencyFor(2.0, false, 0, true, 2), lookahead + spectral + 4) << rate;
    }
}

TEST(Latency, ConfigurationLatencyByRateAndSection) {
    struct Row {
        double rate;
        bool multiband;
        int phase;
        bool spectral;
        int quality;
        int expected;
    };
    // These values leave out the lookahead and the fixed 4 samples. Section delays add up: linear
    // bands with quality 2 at 48 kHz give 2559 + 4096 = 6655. Quality 7 counts as 2, and a rate of
    // 0 or NaN gives the 48 kHz values.
    const Row rows[] = {
        {48000, false, 0, false, 1, 0},     {48000, true, 0, false, 1, 0},
        {48000, true, 1, false, 1, 2559},   {96000, true, 1, false, 1, 5119},
        {192000, true, 1, false, 1, 10239}, {48000, false, 0, true, 0, 512},
        {48000, false, 0, true, 1, 1536},   {48000, false, 0, true, 2, 4096},
        {44100, false, 0, true, 1, 1536},   {96000, false, 0, true, 2, 8192},
        {48000, true, 1, true, 2, 6655},    {48000, false, 0, true, 7, 4096},
        {0, true, 1, false, 1, 2559},       {std::nan(""), false, 0, true, 0, 512},
        {64000, true, 1, false, 0, 5119},   {63999, true, 1, false, 0, 2559},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ShaperEngine::configurationLatency(r.rate, r.multiband, r.phase, r.spectral, r.quality),
                  r.expected)
            << r.rate << " " << r.multiband << r.phase << r.spectral << r.quality;
}

TEST(Latency, DefaultsAtCommonRates) {
    ShaperEngine engine;
    EXPECT_EQ(engine.latencySamples(), 4);
    ShaperSettings s;
    s.lookahead = 5.0;
    engine.setParameters(s, false);
    // No prepare call has been made yet, and 5 ms gives 240 + 4, so the engine starts out at 48
    // kHz.
    EXPECT_EQ(engine.latencySamples(), 244);
    // prepare keeps the settings: the same 5 ms is now 480 samples.
    engine.prepare(96000.0);
    EXPECT_EQ(engine.latencySamples(), 484);
    EXPECT_EQ(engine.latencyFor(5.0, false, 0, false, 1), 484);
    // A lookahead of 99 ms is limited to 5 ms; unlimited it would be 9504 samples instead of 480.
    EXPECT_EQ(engine.latencyFor(99.0, true, 1, false, 1), 484 + 5119);
}

TEST(RateFactor, Steps) {
    EXPECT_EQ(VarnossQZ::rateFactor(44100.0), 1);
    EXPECT_EQ(VarnossQZ::rateFactor(63999.9), 1);
    EXPECT_EQ(VarnossQZ::rateFactor(64000.0), 2);
    // The factor goes from 2 straight to 4 at 128 kHz and stays there, even at 1536 kHz. Zero,
    // negative, infinite and absurdly high rates fall back to 1.
    EXPECT_EQ(VarnossQZ::rateFactor(127999.0), 2);
    EXPECT_EQ(VarnossQZ::rateFactor(128000.0), 4);
    EXPECT_EQ(VarnossQZ::rateFactor(0.0), 1);
    EXPECT_EQ(VarnossQZ::rateFactor(-96000.0), 1);
    EXPECT_EQ(VarnossQZ::rateFactor(INFINITY), 1);
    EXPECT_EQ(VarnossQZ::rateFactor(1e12), 1);
    EXPECT_EQ(VarnossQZ::rateFactor(1536000.0), 4);
}

}  // namespace
}  // namespace enginetest
