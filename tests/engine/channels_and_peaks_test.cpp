// Channel handling (mono, stereo link) and the per-block gain peaks for the host's display.

#include <gtest/gtest.h>

#include "engine_signals.h"

namespace enginetest {
namespace {

// Sample counts derive from the rate parameter, so a test covers the same time span at each rate,
// not the same number of samples.
class Rates : public ::testing::TestWithParam<double> {};

TEST_P(Rates, MonoReadsAndWritesOnlyTheFirstChannel) {
    const double rate = GetParam();
    ShaperEngine mono, stereo;
    prepareWith(mono, rate, strongShaping());
    ShaperSettings linkedShaping = strongShaping();
    linkedShaping.stereoLink = true;
    prepareWith(stereo, rate, linkedShaping);
    // Only this engine has the editor open, so the exact comparison below also requires that the
    // flag leave the audio unchanged.
    mono.setEditorOpen(true);
    Stereo in = drumLoop(static_cast<std::size_t>(rate * 0.05), rate);
    // A sentinel in the second output exposes any write to it. The second input is null, so
    // reading it would dereference a null pointer.
    std::vector<float> untouched(in.size(), 12345.0f);
    std::vector<float> out(in.size());
    const float* inputs[2] = {in.left.data(), nullptr};
    float* outputs[2] = {out.data(), untouched.data()};
    BlockGainPeaks peaks;
    mono.processBlock(inputs, outputs, 1, static_cast<int>(in.size()), peaks);
    for (float v : untouched) ASSERT_EQ(v, 12345.0f);

    // Mono is the left channel of a linked stereo run whose right channel is the same.
    Stereo twin = in;
    twin.right = twin.left;
    Stereo both = run(stereo, twin, 2, static_cast<int>(in.size()));
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], both.left[i]) << i;
}

TEST_P(Rates, UnlinkingContinuesTheRightChannelFromTheLinkedState) {
    const double rate = GetParam();
    ShaperSettings linkedShaping = strongShaping();
    linkedShaping.stereoLink = true;
    ShaperSettings unlinked = linkedShaping;
    unlinked.stereoLink = false;
    Stereo in = drumLoop(static_cast<std::size_t>(rate * 0.1), rate);
    in.right = in.left;
    ShaperEngine engine;
    prepareWith(engine, rate, linkedShaping);
    // runWithChange cuts a block at the change: at 44.1 kHz, sample 2205 is reached by eleven
    // blocks of 200 and one of 5.
    Stereo out = runWithChange(engine, in, 2, 200, in.size() / 2, unlinked);
    // Equal channels stay equal only if the right detector took over the left one's state.
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out.left[i], out.right[i]) << i;
}

TEST_P(Rates, PeaksBelongToTheirBlock) {
    const double rate = GetParam();
    ShaperEngine engine;
    prepareWith(engine, rate, ShaperSettings{});
    const std::size_t n = static_cast<std::size_t>(rate * 0.01);
    // At 48 kHz this is 480 samples and drumLoop's first burst starts at 750, so the signal is
    // only the sine, peaking at 0.3 * 0.3 = 0.09.
    Stereo quiet = drumLoop(n, rate, 0.3);
    Stereo hot(n);
    // An amplitude of 1.5 is about 3.5 dB above full scale.
    for (std::size_t i = 0; i < n; ++i) hot.left[i] = hot.right[i] = (i % 2 == 0) ? 1.5f : -1.5f;
    BlockGainPeaks peaks;
    // With the block size equal to n, run makes a single processBlock call, so peaks describes
    // exactly this signal.
    run(engine, quiet, 2, static_cast<int>(n), &peaks);
    EXPECT_EQ(peaks.clipDb, 0.0);
    EXPECT_EQ(peaks.attackDb, 0.0);
    EXPECT_EQ(peaks.sustainDb, 0.0);
    run(engine, hot, 2, static_cast<int>(n), &peaks);
    EXPECT_GT(peaks.clipDb, 3.0);
    run(engine, quiet, 2, static_cast<int>(n), &peaks);
    EXPECT_EQ(peaks.clipDb, 0.0);
}

TEST_P(Rates, PeaksCarryTheSignedGainOfLargestMagnitude) {
    const double rate = GetParam();
    for (bool bands : {false, true}) {
        ShaperSettings s = bands ? multibandShaping(0) : strongShaping();
        s.attack = 1.0;
        s.sustain = -1.0;
        // multibandShaping gives its bands mixed signs, such as a negative attack in bands[2].
        // Overwriting them fixes the sign expected of each peak: attack up, sustain down.
        for (auto& b : s.bands) {
            b.attack = 1.0;
            b.sustain = -1.0;
        }
        ShaperEngine engine;
        prepareWith(engine, rate, s);
        Stereo in = drumLoop(static_cast<std::size_t>(rate * 0.2), rate, 0.5);
        double attack = 0.0, sustain = 0.0;
        std::size_t pos = 0;
        // run hands back only the last block's peaks, so this loop calls the engine itself to
        // check each block.
        while (pos < in.size()) {
            const int n = static_cast<int>(std::min<std::size_t>(256, in.size() - pos));
            const float* inputs[2] = {in.left.data() + pos, in.right.data() + pos};
            std::vector<float> l(static_cast<std::size_t>(n)), r(static_cast<std::size_t>(n));
            float* outputs[2] = {l.data(), r.data()};
            BlockGainPeaks peaks;
            engine.processBlock(inputs, outputs, 2, n, peaks);
            EXPECT_GE(peaks.attackDb, 0.0);
            EXPECT_LE(peaks.attackDb, 24.0);
            EXPECT_LE(peaks.sustainDb, 0.0);
            EXPECT_GE(peaks.sustainDb, -24.0);
            attack = std::max(attack, peaks.attackDb);
            sustain = std::min(sustain, peaks.sustainDb);
            pos += static_cast<std::size_t>(n);
        }
        // Judged over the whole signal, since a block without a burst may show little gain.
        EXPECT_GT(attack, 3.0) << bands;
        EXPECT_LT(sustain, -1.0) << bands;
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, Rates, ::testing::ValuesIn(kRates));

}  // namespace
}  // namespace enginetest
