// Properties of the processed signal that hold for every path, rate and channel count.

#include <gtest/gtest.h>

#include <string>

#include "engine_signals.h"

namespace enginetest {
namespace {

// Runs the engine over a grid of rates, channel counts and processing paths and checks properties
// that need no recorded values. Most tests render related signals through separately prepared
// engines and compare them sample by sample, with exact equality rather than a tolerance. PathCase
// feeds the PathInvariant tests through allCases(); a second, smaller grid drives the ceiling
// test. Engines carry state from block to block, so each render starts with its own.
struct PathCase {
    double rate;
    int channels;
    NamedSettings path;
};

// GoogleTest needs unique names made of letters, digits and underscores, so the rate is printed as
// a whole number, giving for example name_48000_mono. Rates that differ only in their fraction
// would collide.
std::string caseName(const ::testing::TestParamInfo<PathCase>& info) {
    return std::string(info.param.path.name) + "_" + std::to_string(static_cast<int>(info.param.rate)) + "_" +
           (info.param.channels == 1 ? "mono" : "stereo");
}

std::vector<PathCase> allCases() {
    std::vector<PathCase> cases;
    for (double rate : kRates)
        for (int channels : {1, 2})
            for (const NamedSettings& p : pathSettings()) cases.push_back({rate, channels, p});
    return cases;
}

// The fraction is dropped: 0.05 s at 48 kHz gives 2400 samples.
std::size_t samplesFor(double rate, double seconds) {
    return static_cast<std::size_t>(rate * seconds);
}

// Stops at the first difference. An ASSERT in a helper leaves the helper alone, so the calling
// test carries on after a failure. The right channel is ignored for mono.
void expectSame(const Stereo& a, const Stereo& b, int channels) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a.left[i], b.left[i]) << "left sample " << i;
        if (channels == 2) { ASSERT_EQ(a.right[i], b.right[i]) << "right sample " << i; }
    }
}

class PathInvariant : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathInvariant, EditorOpenLeavesAudioUnchanged) {
    const PathCase c = GetParam();
    Stereo in = drumLoop(samplesFor(c.rate, 0.05), c.rate);
    ShaperEngine closed, open;
    prepareWith(closed, c.rate, c.path.settings);
    prepareWith(open, c.rate, c.path.settings);
    // The two engines are prepared alike; the calls on this one are all that sets them apart.
    open.setEditorOpen(true);
    open.setMonitorMode(0);
    expectSame(run(closed, in, c.channels, 128), run(open, in, c.channels, 128), c.channels);
}

TEST_P(PathInvariant, BlockSizeDoesNotMatter) {
    const PathCase c = GetParam();
    const std::size_t n = samplesFor(c.rate, 0.05);
    Stereo in = drumLoop(n, c.rate);
    // A configuration change part way through makes the fades cross block boundaries too.
    ShaperSettings change = c.path.settings;
    change.multiband = !change.multiband;
    change.attack = -0.3;
    change.lookahead = 4.0;
    change.bypass = true;
    // At 48 kHz this is sample 800, a multiple of neither 7 nor 64, so the change does not line up
    // with those block grids.
    const std::size_t at = n / 3;
    Stereo reference;
    // 4096 must stay first, because its result becomes the reference for the others.
    for (int block : {4096, 1, 7, 64}) {
        ShaperEngine engine;
        prepareWith(engine, c.rate, c.path.settings);
        Stereo out = runWithChange(engine, in, c.channels, block, at, change);
        if (block == 4096) {
            reference = out;
        } else {
            SCOPED_TRACE("block " + std::to_string(block));
            expectSame(reference, out, c.channels);
        }
    }
}

TEST_P(PathInvariant, NegatedInputGivesNegatedOutput) {
    const PathCase c = GetParam();
    Stereo in = drumLoop(samplesFor(c.rate, 0.05), c.rate, 0.9);
    Stereo negated = in;
    for (std::size_t i = 0; i < in.size(); ++i) {
        negated.left[i] = -in.left[i];
        negated.right[i] = -in.right[i];
    }
    ShaperEngine a, b;
    prepareWith(a, c.rate, c.path.settings);
    prepareWith(b, c.rate, c.path.settings);
    Stereo outA = run(a, in, c.channels, 256);
    Stereo outB = run(b, negated, c.channels, 256);
    for (std::size_t i = 0; i < in.size(); ++i) {
        // Exact equality demands that no offset or rounding depends on the sign of the signal.
        ASSERT_EQ(outB.left[i], -outA.left[i]) << i;
        if (c.channels == 2) { ASSERT_EQ(outB.right[i], -outA.right[i]) << i; }
    }
}

TEST_P(PathInvariant, NonFiniteInputCountsAsSilence) {
    const PathCase c = GetParam();
    const std::size_t n = samplesFor(c.rate, 0.05);
    Stereo clean = drumLoop(n, c.rate);
    Stereo dirty = clean;
    const float bad[] = {NAN, INFINITY, -INFINITY};
    // With 2400 samples the bad groups start at 240, 582 and so on up to 2292. The furthest write
    // is 4 samples after a start, so it stays inside the signal. The counter k rotates which bad
    // value comes first.
    for (std::size_t i = n / 10, k = 0; i < n; i += n / 7, ++k) {
        for (std::size_t j = 0; j < 3; ++j) {
            // Left takes offsets 0, 1 and 2, right takes 0, 2 and 4. A group therefore has samples
            // with both channels bad and samples with just one bad. The clean copy gets zeros at
            // the same places.
            dirty.left[i + j] = bad[(k + j) % 3];
            dirty.right[i + 2 * j] = bad[(k + 2 * j) % 3];
            clean.left[i + j] = 0.0f;
            clean.right[i + 2 * j] = 0.0f;
        }
    }
    ShaperEngine a, b;
    prepareWith(a, c.rate, c.path.settings);
    prepareWith(b, c.rate, c.path.settings);
    a.setEditorOpen(true);
    b.setEditorOpen(true);
    Stereo outClean = run(a, clean, c.channels, 100);
    Stereo outDirty = run(b, dirty, c.channels, 100);
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(std::isfinite(outDirty.left[i])) << i;
        // The right output is not judged in mono.
        ASSERT_TRUE(std::isfinite(outDirty.right[i]) || c.channels == 1) << i;
    }
    expectSame(outClean, outDirty, c.channels);
}

TEST_P(PathInvariant, SilenceAfterBurstBecomesExactlyZero) {
    const PathCase c = GetParam();
    Stereo in = drumLoop(samplesFor(c.rate, 0.2), c.rate, 0.9);
    // The burst lasts 0.02 s, which leaves 0.16 s for delays and decays to run out before the
    // check begins at 0.18 s.
    std::fill(in.left.begin() + static_cast<std::ptrdiff_t>(samplesFor(c.rate, 0.02)), in.left.end(), 0.0f);
    std::fill(in.right.begin() + static_cast<std::ptrdiff_t>(samplesFor(c.rate, 0.02)), in.right.end(), 0.0f);
    ShaperEngine engine;
    prepareWith(engine, c.rate, c.path.settings);
    engine.setEditorOpen(true);
    Stereo out = run(engine, in, c.channels, 512);
    for (std::size_t i = samplesFor(c.rate, 0.18); i < out.size(); ++i) {
        ASSERT_EQ(out.left[i], 0.0f) << i;
        if (c.channels == 2) { ASSERT_EQ(out.right[i], 0.0f) << i; }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, PathInvariant, ::testing::ValuesIn(allCases()), caseName);

// One combination for the ceiling test; ceilingDb is converted to a linear limit there.
struct CeilingCase {
    double rate;
    int channels;
    int clip;
    double ceilingDb;
};

class CeilingBound : public ::testing::TestWithParam<CeilingCase> {};

TEST_P(CeilingBound, OutputNeverExceedsCeiling) {
    const CeilingCase c = GetParam();
    ShaperSettings s = strongShaping();
    // Attack, mix and output are raised so that the signal really reaches the clipper, which the
    // lower bound at the end relies on.
    s.attack = 1.0;
    s.mix = 1.0;
    s.output = 18.0;
    s.clip = c.clip;
    s.ceiling = c.ceilingDb;
    ShaperEngine engine;
    prepareWith(engine, c.rate, s);
    Stereo in = drumLoop(samplesFor(c.rate, 0.1), c.rate, 1.0);
    Stereo out = run(engine, in, c.channels, 333);
    // Converted to float because the output is compared in float; -9.5 dB gives about 0.335.
    const float ceiling = static_cast<float>(std::pow(10.0, c.ceilingDb / 20.0));
    float peak = 0.0f;
    for (std::size_t i = 0; i < out.size(); ++i) {
        peak = std::max(peak, std::fabs(out.left[i]));
        if (c.channels == 2) peak = std::max(peak, std::fabs(out.right[i]));
    }
    EXPECT_LE(peak, ceiling);
    // A silent or far too quiet output would satisfy the upper bound, so the peak must also come
    // above nine tenths of the ceiling.
    EXPECT_GT(peak, ceiling * 0.9f);
}

std::vector<CeilingCase> ceilingCases() {
    std::vector<CeilingCase> cases;
    for (double rate : kRates)
        for (int channels : {1, 2})
            for (int clip : {1, 2})
                for (double ceiling : {0.0, -9.5}) cases.push_back({rate, channels, clip, ceiling});
    return cases;
}

// No name function is given, so GoogleTest numbers the cases; changing the loop order above
// renumbers them.
INSTANTIATE_TEST_SUITE_P(ClipModes, CeilingBound, ::testing::ValuesIn(ceilingCases()));

}  // namespace
}  // namespace enginetest
