// Offline rendering as qzhost does it: the id=value settings it accepts, the requests it turns
// down, and output that lines up with the input.

#include "bundle_fixture.h"

#include "offline_render.h"

#include <algorithm>
#include <cmath>

namespace {

using qztest::BundleTest;

TEST(RenderSettings, AcceptsOnlyAnIdAndANormalizedValue)
{
    struct Case {
        const char* text;
        bool ok;
        Steinberg::Vst::ParamID id;
        double value;
    };
    const Case cases[] = {
        {"100=0.7", true, 100, 0.7},       {"1=1", true, 1, 1.0},          {"0=0", true, 0, 0.0},
        {"2075=0.25", true, 2075, 0.25},   {"100=1.5", false, 0, 0},       {"100=-0.1", false, 0, 0},
        {"100=nan", false, 0, 0},          {"100=inf", false, 0, 0},       {"100=0.5x", false, 0, 0},
        {"100=", false, 0, 0},             {"=0.5", false, 0, 0},          {"abc=0.5", false, 0, 0},
        {"-1=0.5", false, 0, 0},           {"4294967296=0.5", false, 0, 0}, {"100", false, 0, 0},
        {"100=0.5=0.5", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::pair<Steinberg::Vst::ParamID, double> setting{};
        ASSERT_EQ(qzhost::parseSetting(c.text, setting), c.ok);
        if (c.ok) {
            EXPECT_EQ(setting.first, c.id);
            EXPECT_EQ(setting.second, c.value);
        }
    }
}

TEST_F(BundleTest, RenderRefusesUnknownParametersAndUnusableChannelCounts)
{
    const std::vector<float> silence(1000, 0.0f);
    qzhost::RenderResult result;
    std::string error;
    qzhost::RenderRequest unknown;
    unknown.parameters = {{5, 0.5}};
    EXPECT_FALSE(qzhost::renderOffline(*module, {silence}, unknown, result, error));
    EXPECT_NE(error.find("5"), std::string::npos) << error;
    EXPECT_FALSE(qzhost::renderOffline(*module, {silence, silence, silence}, {}, result, error));
    EXPECT_FALSE(qzhost::renderOffline(*module, {silence, std::vector<float>(999)}, {}, result, error));
}

TEST_F(BundleTest, RenderKeepsLengthAndRateAndReportsTheGains)
{
    // A mono click train at 44.1 kHz, with blocks that do not divide the length.
    std::vector<float> clicks(10000, 0.0f);
    for (size_t i = 500; i < clicks.size(); i += 2205)
        clicks[i] = 0.25f;
    qzhost::RenderRequest request;
    request.sampleRate = 44100.0;
    request.blockSize = 333;
    request.parameters = {{100, 1.0}, {105, 1.0}}; // attack +100 %, lookahead 5 ms
    qzhost::RenderResult result;
    std::string error;
    ASSERT_TRUE(qzhost::renderOffline(*module, {clicks}, request, result, error)) << error;
    ASSERT_EQ(result.output.size(), 1u);
    ASSERT_EQ(result.output[0].size(), clicks.size());
    EXPECT_EQ(result.latency, 4u + uint32_t(std::lround(0.005 * 44100.0)));
    for (const float s : result.output[0])
        ASSERT_TRUE(std::isfinite(s));
    // The blocks cover the input and the latency tail, and each reports the three gains.
    EXPECT_EQ(result.readOnly.size(), (clicks.size() + result.latency + 332) / 333);
    double attackMax = 0;
    for (const auto& block : result.readOnly) {
        ASSERT_FALSE(std::isnan(block[0]) || std::isnan(block[1]) || std::isnan(block[2]));
        attackMax = std::max(attackMax, block[0]);
    }
    EXPECT_GT(attackMax, 0.5); // the attack was raised somewhere
}

} // namespace
