// The block forms the engine's chain runs on give exactly what their sample-by-sample forms give.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "block_signals.h"
#include "engine/gain_computation.h"
#include "engine/lookahead_delay.h"
#include "engine/processor_features.h"
#include "engine/scope_filter.h"
#include "engine/short_delay.h"

namespace {

using namespace VarnossQZ;

// Copies the bytes out, which is the defined way to read a double's bits. Comparing them tells
// -0.0 from 0.0 and lets equal NaNs match.
std::uint64_t bitsOf(double x)
{
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Goes field by field rather than over the whole object, so a failure names the field that
// differs. EXPECT lets the remaining fields be reported too.
void expectSameBits(const GainComputation& a, const GainComputation& b, int i)
{
    EXPECT_EQ(bitsOf(a.attackRatioDb), bitsOf(b.attackRatioDb)) << i;
    EXPECT_EQ(bitsOf(a.sustainRatioDb), bitsOf(b.sustainRatioDb)) << i;
    EXPECT_EQ(bitsOf(a.attackWeight), bitsOf(b.attackWeight)) << i;
    EXPECT_EQ(bitsOf(a.sustainWeight), bitsOf(b.sustainWeight)) << i;
    EXPECT_EQ(bitsOf(a.attackGainDb), bitsOf(b.attackGainDb)) << i;
    EXPECT_EQ(bitsOf(a.sustainGainDb), bitsOf(b.sustainGainDb)) << i;
    EXPECT_EQ(bitsOf(a.totalDb), bitsOf(b.totalDb)) << i;
}

// Detector values around and far from a threshold, with the odd ones a detector never gives.
struct GainInputs {
    // Parallel lists: index i of each one belongs to sample i, so they must grow together.
    std::vector<double> attack, sustain, fast, slow, hold;
};

// Draws levels relative to the threshold and overwrites some with odd values at intervals of 5, 7
// and 11 samples. As these intervals share no factor, odd values meet ordinary ones in changing
// combinations: at i = 23 fast is NaN while slow is 1e-12.
GainInputs gainInputs(std::size_t n, double thresholdDb, std::uint32_t seed)
{
    blocktest::Noise noise{seed};
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double odd[] = {0.0, -0.0, 1e-300, 1e-12, 1.0, 15.8, inf, nan};
    const double amounts[] = {0.0, -0.0, 1.0, -1.0, 0.6, -0.4, 1e-9};
    GainInputs in;
    for (std::size_t i = 0; i < n; ++i) {
        // Levels from 30 dB below to 30 dB above the threshold.
        auto level = [&] { return std::pow(10.0, (thresholdDb + 30.0 * noise.next()) / 20.0); };
        double f = level(), s = level(), h = level();
        // Since 5 and 8 share no factor, i % 8 reaches all eight odd values: samples 3, 8, 13 and
        // 18 take entries 3, 0, 5 and 2.
        if (i % 5 == 3) f = odd[i % 8];
        // Dividing by the interval counts the replacements, so successive ones step through the
        // odd values in order.
        if (i % 7 == 2) s = odd[(i / 7) % 8];
        if (i % 11 == 6) h = odd[(i / 11) % 8];
        in.fast.push_back(f);
        in.slow.push_back(s);
        in.hold.push_back(h);
        // Every third attack amount comes from the list, so both signed zeros and the full
        // strengths of 1 and -1 are met; the others are noise in -1 to 1.
        in.attack.push_back(i % 3 == 0 ? amounts[i % 7] : noise.next());
        in.sustain.push_back(i % 4 == 0 ? amounts[(i / 4) % 7] : noise.next());
    }
    return in;
}

TEST(TransientGainBlock, EverySampleAsTheSingleForm)
{
    // The block form is run with its wide flag off and on, and both must give the bits of the same
    // single form.
    for (bool wide : {false, true}) {
        for (double thresholdDb : {-80.0, -30.0, 0.0}) {
            for (bool force : {false, true}) {
                const ThresholdLevels levels = thresholdLevelsFrom(thresholdDb);
                // An odd count leaves a last sample outside the lanes.
                const int n = 301;
                const GainInputs in = gainInputs(n, thresholdDb, 77u + static_cast<std::uint32_t>(thresholdDb));
                std::vector<double> fields[7];
                // Starts every output at -1.0, so a sample the block form leaves out, such as the
                // last one outside the lanes, doesn't pass by holding leftovers of a right result.
                for (auto& f : fields) f.assign(n, -1.0);
                // The pointers follow the field order of GainComputation. The aggregate built from
                // the same seven arrays below depends on that order, and a swap in one place would
                // compare the wrong fields.
                const GainComputationRun run{fields[0].data(), fields[1].data(), fields[2].data(), fields[3].data(),
                                             fields[4].data(), fields[5].data(), fields[6].data()};
                computeTransientGainBlock(in.attack.data(), in.sustain.data(), in.fast.data(), in.slow.data(),
                                          in.hold.data(), n, levels, 1e-12, force, run, wide);
                for (int i = 0; i < n; ++i) {
                    SCOPED_TRACE(::testing::Message() << "threshold " << thresholdDb << " force " << force
                                                      << " wide " << wide);
                    const GainComputation single = computeTransientGain(
                        in.attack[i], in.sustain[i], in.fast[i], in.slow[i], in.hold[i], levels, 1e-12, force);
                    const GainComputation block{fields[0][i], fields[1][i], fields[2][i], fields[3][i],
                                                fields[4][i], fields[5][i], fields[6][i]};
                    expectSameBits(block, single, i);
                }
            }
        }
    }
}

TEST(LinearGainsBlock, EveryTotalAsThePairForm)
{
    // Neighbours are mixed on purpose: entries 0 and 1 are both zeros, of either sign, while 6 and
    // 7 pair a non-zero total with a zero. A form that takes several totals at once so meets lanes
    // that need the exponential beside lanes that don't.
    std::vector<double> totals = {0.0, -0.0, 24.0, -24.0, 1e-7, -1e-7, 6.0, 0.0, -3.5, 0.0, 0.0};
    blocktest::Noise noise{5u};
    for (int i = 0; i < 200; ++i) totals.push_back(i % 9 == 0 ? 0.0 : 24.0 * noise.next());
    totals.push_back(12.0);  // odd count
    for (bool wide : {false, true}) {
        std::vector<double> gains(totals.size());
        linearGainsBlock(totals.data(), gains.data(), static_cast<int>(totals.size()), wide);
        for (std::size_t i = 0; i < totals.size(); ++i) {
            double a, b;
            // Both inputs of the pair form get the same total, and its first output serves as the
            // reference.
            linearGains(totals[i], totals[i], a, b);
            EXPECT_EQ(bitsOf(gains[i]), bitsOf(a)) << i << (wide ? " wide" : "");
        }
        // A total of 0 dB has to give exactly 1, not a value close to it, so that it leaves the
        // signal's bits alone.
        EXPECT_EQ(gains[0], 1.0);
    }
}

// Block sizes that cross the delays' lengths and wrap their stores.
const int kBlockSizes[] = {1, 3, 4, 5, 16, 17, 64, 2, 33, 1, 100};

TEST(ShortDelayBlock, SameAsSampleBySampleForEveryLength)
{
    const std::vector<double> left = blocktest::noise(900, 1.0, 3u);
    const std::vector<double> right = blocktest::noise(900, 1.0, 4u);
    for (int length : {0, 1, 4, 7, 16}) {
        // A fresh pair for each length, kept over all blocks: the block form has to carry its
        // stored samples across block borders just as the sample form does.
        ShortDelay bySample, byBlock;
        bySample.setLength(length);
        byBlock.setLength(length);
        std::size_t pos = 0;
        for (int k = 0; pos < left.size(); ++k) {
            // Cycles through the sizes and cuts the last block to what is left. The sizes add up
            // to 246, so 900 samples take three rounds and part of a fourth, in which the block of
            // 100 is cut to 16.
            const int n = std::min<int>(kBlockSizes[k % std::size(kBlockSizes)], static_cast<int>(left.size() - pos));
            std::vector<double> outL(n), outR(n);
            byBlock.processBlock(left.data() + pos, right.data() + pos, outL.data(), outR.data(), n);
            for (int i = 0; i < n; ++i) {
                double l = left[pos + i], r = right[pos + i];
                // The sample form replaces its arguments by the delayed values, hence the copies.
                bySample.process(l, r);
                ASSERT_EQ(outL[i], l) << "length " << length << " sample " << pos + i;
                ASSERT_EQ(outR[i], r) << "length " << length << " sample " << pos + i;
            }
            pos += static_cast<std::size_t>(n);
        }
    }
}

TEST(LookaheadDelayBlock, SameAsSampleBySampleThroughDelayChanges)
{
    const std::vector<double> left = blocktest::noise(6000, 1.0, 8u);
    const std::vector<double> right = blocktest::noise(6000, 1.0, 9u);
    LookaheadDelay bySample, byBlock;
    for (LookaheadDelay* d : {&bySample, &byBlock}) {
        // At 48 kHz the first delay of 1 ms is 48 samples. No delay set later exceeds the 5.0
        // given here, which is 240 samples.
        d->prepare(48000.0, 5.0);
        d->setDelayMs(1.0);
    }
    // Changes land inside a crossfade, after it and at the very first sample.
    const double delays[] = {0.0, 5.0, 2.5, 0.0, 0.02};
    std::size_t pos = 0;
    for (int k = 0; pos < left.size(); ++k) {
        // Blocks 4, 13, 22 and so on change the delay, the first at sample 39. Both delays must be
        // told before the same sample, or their crossfades would run out of step.
        if (k % 9 == 4) {
            const double ms = delays[(k / 9) % std::size(delays)];
            bySample.setDelayMs(ms);
            byBlock.setDelayMs(ms);
        }
        // Tripled sizes reach 300 samples, more than the longest delay of 240, so a single block
        // can take in the whole delay.
        const int n = std::min<int>(kBlockSizes[k % std::size(kBlockSizes)] * 3, static_cast<int>(left.size() - pos));
        std::vector<double> l(left.begin() + pos, left.begin() + pos + n), r(right.begin() + pos, right.begin() + pos + n);
        // In place on odd blocks, from the inputs on even ones.
        if (k % 2) {
            // Input and output are the same memory here, so the block form must not overwrite a
            // sample it has yet to read.
            byBlock.processBlock(l.data(), r.data(), l.data(), r.data(), n);
        } else {
            const std::vector<double> inL = l, inR = r;
            byBlock.processBlock(inL.data(), inR.data(), l.data(), r.data(), n);
        }
        for (int i = 0; i < n; ++i) {
            double a = left[pos + i], b = right[pos + i];
            bySample.process(a, b);
            ASSERT_EQ(l[i], a) << pos + i;
            ASSERT_EQ(r[i], b) << pos + i;
        }
        pos += static_cast<std::size_t>(n);
    }
}

TEST(ScopeFilterBlock, SameAsSampleBySampleThroughTypeChanges)
{
    for (bool stereo : {true, false}) {
        const std::vector<double> left = blocktest::noise(4000, 1.0, 11u);
        const std::vector<double> right = blocktest::noise(4000, 1.0, 12u);
        std::vector<double> gains = blocktest::noise(4000, 1.0, 13u);
        // Of every 150 samples, 50 have a gain of exactly 1 and the other 100 lie between 0.5 and
        // 1.5, so the gain enters and leaves 1 inside blocks and between them.
        for (std::size_t i = 0; i < gains.size(); ++i) gains[i] = (i / 50) % 3 == 0 ? 1.0 : 1.0 + 0.5 * gains[i];
        ScopeFilter bySample, byBlock;
        for (ScopeFilter* f : {&bySample, &byBlock}) {
            f->prepare(48000.0);
            f->configure(ScopeFilter::Full, 2000.0, 1.0);
        }
        const int types[] = {ScopeFilter::Band, ScopeFilter::Full, ScopeFilter::High, ScopeFilter::Low, ScopeFilter::Full};
        std::size_t pos = 0;
        for (int k = 0; pos < left.size(); ++k) {
            // Every sixth block starts a new type, on both filters before the same sample. Block 5
            // goes to Band, block 11 to Full, and so on.
            if (k % 6 == 5) {
                const int type = types[(k / 6) % std::size(types)];
                bySample.configure(type, 2000.0, 1.0);
                byBlock.configure(type, 2000.0, 1.0);
            }
            const int n = std::min<int>(kBlockSizes[k % std::size(kBlockSizes)] * 2, static_cast<int>(left.size() - pos));
            // Every other block has no gains: a gain of 1 throughout.
            const bool withGains = k % 2 == 0;
            std::vector<double> l(left.begin() + pos, left.begin() + pos + n), r(right.begin() + pos, right.begin() + pos + n);
            const std::vector<double> inL = l, inR = r;
            // A null right output stands for mono, while the right input is still passed. Both
            // channels share one gain list, and null lists must act like the 1.0 used in the
            // reference.
            byBlock.applyGainBlock(inL.data(), inR.data(), l.data(), stereo ? r.data() : nullptr,
                                   withGains ? gains.data() + pos : nullptr, withGains ? gains.data() + pos : nullptr,
                                   n);
            for (int i = 0; i < n; ++i) {
                const double g = withGains ? gains[pos + i] : 1.0;
                // The sample form needs its crossfade moved on once per sample, ahead of both
                // channels. Doing it per channel would run the fade at twice the speed in stereo.
                bySample.stepCrossfade();
                ASSERT_EQ(l[i], bySample.applyGain(0, left[pos + i], g)) << pos + i;
                if (stereo) { ASSERT_EQ(r[i], bySample.applyGain(1, right[pos + i], g)) << pos + i; }
            }
            pos += static_cast<std::size_t>(n);
        }
    }
}

}  // namespace
