// With nothing to shape and the clipper off the engine is a pure delay by its reported latency.

#include <gtest/gtest.h>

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
    engine.prepare(c.rate);
    ShaperSettings s = neutralSettings();
    s.lookahead = c.lookaheadMs;
    engine.setParameters(s, false);
    engine.reset();

    const std::size_t n = static_cast<std::size_t>(c.rate * 0.05);
    Stereo in = drumLoop(n, c.rate);
    Stereo out = run(engine, in, c.channels, 256);
    const int latency = engine.latencySamples();
    ASSERT_EQ(latency, static_cast<int>(std::lround(c.lookaheadMs * c.rate * 0.001)) + 4);
    for (std::size_t i = 0; i < n; ++i) {
        float expectL = i >= static_cast<std::size_t>(latency) ? in.left[i - latency] : 0.0f;
        ASSERT_EQ(out.left[i], expectL) << "sample " << i;
        if (c.channels == 2) {
            float expectR = i >= static_cast<std::size_t>(latency) ? in.right[i - latency] : 0.0f;
            ASSERT_EQ(out.right[i], expectR) << "sample " << i;
        }
    }
}

std::vector<DelayCase> delayCases() {
    std::vector<DelayCase> cases;
    for (double rate : kRates)
        for (int channels : {1, 2})
            for (double ms : {0.0, 1.3, 5.0}) cases.push_back({rate, channels, ms});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(RatesChannelsLookahead, NeutralDelay, ::testing::ValuesIn(delayCases()));

TEST(Latency, ConfigurationLatencyByRateAndSection) {
    struct Row {
        double rate;
        bool multiband;
        int phase;
        bool spectral;
        int quality;
        int expected;
    };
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
    EXPECT_EQ(engine.latencySamples(), 244);
    engine.prepare(96000.0);
    EXPECT_EQ(engine.latencySamples(), 484);
    EXPECT_EQ(engine.latencyFor(5.0, false, 0, false, 1), 484);
    EXPECT_EQ(engine.latencyFor(99.0, true, 1, false, 1), 484 + 5119);
}

TEST(RateFactor, Steps) {
    EXPECT_EQ(VarnossQZ::rateFactor(44100.0), 1);
    EXPECT_EQ(VarnossQZ::rateFactor(63999.9), 1);
    EXPECT_EQ(VarnossQZ::rateFactor(64000.0), 2);
    EXPECT_EQ(VarnossQZ::rateFactor(127999.0), 2);
    EXPECT_EQ(VarnossQZ::rateFactor(128000.0), 4);
    EXPECT_EQ(VarnossQZ::rateFactor(0.0), 1);
    EXPECT_EQ(VarnossQZ::rateFactor(-96000.0), 1);
    EXPECT_EQ(VarnossQZ::rateFactor(INFINITY), 1);
}

}  // namespace
}  // namespace enginetest
