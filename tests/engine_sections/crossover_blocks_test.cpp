// The block forms of the minimum-phase split and of the allpass cascade against their per-sample
// forms: bit for bit, for every band count, block sizes from 0 to 64, both instruction sets,
// across redesigns, and with the states taken over afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/minimum_phase_crossover.h"
#include "section_signals.h"

namespace VarnossQZ {
namespace {

// The sizes add up to 322 samples. Empty blocks, single samples, odd lengths and repeated full
// blocks follow one another, so state passes between blocks of very different lengths.
constexpr int kSizes[] = {0, 1, 7, 64, 33, 2, 64, 0, 5, 64, 63, 1, 1, 17};

// Comparing patterns lets two identical NaNs pass as equal and tells -0.0 from 0.0; comparing
// doubles would do neither.
std::uint64_t bits(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Loud noise, then noise near the state floor, then silence, with one infinity and one NaN.
std::vector<double> stereoInput(int samples, unsigned seed)
{
    std::vector<double> in(2 * static_cast<std::size_t>(samples));
    for (int j = 0; j < samples; ++j) {
        // Each 300 samples hold 150 loud ones, 100 at 3e-30 and 50 of silence.
        const double scale = j % 300 < 150 ? 2.0 : j % 300 < 250 ? 3e-30 : 0.0;
        in[2 * j] = scale * noise(seed);
        in[2 * j + 1] = scale * 0.5 * noise(seed);
    }
    // Infinity goes to the left channel of sample 123, in a loud stretch, and NaN to the right
    // channel of sample 277, in silence. Shorter inputs stay finite.
    if (samples > 300) {
        in[2 * 123] = std::numeric_limits<double>::infinity();
        in[2 * 277 + 1] = std::numeric_limits<double>::quiet_NaN();
    }
    return in;
}

int totalOf(const int* sizes, int count)
{
    int total = 0;
    for (int i = 0; i < count; ++i) total += sizes[i];
    return total;
}

// A split into n bands needs n - 1 frequencies; the rest of the array is zero. The seven places
// are enough for eight bands.
struct Round {
    int bands;
    double freqs[7];
};

// Band counts change between rounds without a reset, as automation does.
const Round kRounds[] = {
    {2, {900}},
    {3, {150, 3000}},
    {4, {200, 2000, 8000}},
    {4, {260, 1700, 9000}},
    {8, {60, 200, 700, 2000, 5000, 9000, 15000}},
    {5, {100, 800, 3000, 9000}},
    {1, {}},
    {6, {80, 300, 1000, 3500, 11000}},
    {7, {50, 150, 500, 1600, 4000, 8000}},
    {2, {5000}},
    {8, {40, 120, 400, 1200, 3600, 8000, 16000}},
};

TEST(MinimumPhaseCrossoverBlock, MatchesTheSampleBySampleForm)
{
    const int samplesPerRound = totalOf(kSizes, std::size(kSizes));
    for (bool wide : {false, true}) {
        MinimumPhaseCrossover blocked, reference;
        for (MinimumPhaseCrossover* split : {&blocked, &reference}) {
            split->setSampleRate(48000);
            split->setWideInstructions(wide);
        }
        // Asking for wide instructions does not guarantee them. If the split still reports them
        // off, the pass is skipped, as it would only repeat the narrow one.
        if (wide && !blocked.wideInstructions()) continue;
        unsigned seed = 3;
        int roundIndex = 0;
        for (const Round& round : kRounds) {
            // Both splits are redesigned at the same sample and keep their running states, so the
            // change itself is compared as well.
            blocked.design(round.bands, round.freqs);
            reference.design(round.bands, round.freqs);
            const std::vector<double> in = stereoInput(samplesPerRound, seed + roundIndex);
            // A stride with room to spare in some rounds: the gaps must stay as they are.
            const int stride = 2 * round.bands + (roundIndex % 2) * 3;
            // In odd rounds the stride has three spare places: round 1 with 3 bands writes 6
            // values and then skips 3. This value marks the places that must stay untouched.
            const double sentinel = -1234.5;
            int at = 0;
            for (int n : kSizes) {
                // The extra element catches a write past the end, and also gives an empty block
                // something to check.
                std::vector<double> out(static_cast<std::size_t>(n * stride + 1), sentinel);
                blocked.processBlock(in.data() + 2 * at, n, out.data(), stride);
                for (int j = 0; j < n; ++j) {
                    // Room for eight bands of two channels each, the largest round.
                    double want[16];
                    reference.process(in.data() + 2 * (at + j), want);
                    for (int k = 0; k < stride; ++k) {
                        const double expected = k < 2 * round.bands ? want[k] : sentinel;
                        ASSERT_EQ(bits(out[j * stride + k]), bits(expected))
                            << "wide " << wide << " round " << roundIndex << " block " << n << " sample " << j
                            << " output " << k;
                    }
                }
                ASSERT_EQ(out[n * stride], sentinel);
                // The position runs on through the whole round, so both splits see each sample
                // once and in the same order.
                at += n;
            }
            ++roundIndex;
        }
    }
}

// After blocks, another crossover takes over the states (the current ones, or those from before
// the last sample) exactly as from one stepped sample by sample.
TEST(MinimumPhaseCrossoverBlock, LeavesTheStatesForTakingOver)
{
    // The state before the last sample needs care at each of these lengths. With a last block of 0
    // that sample belongs to the 64 before it, so an empty block must not disturb what was saved.
    const int lastSizes[] = {1, 2, 9, 64, 0};
    for (bool wide : {false, true}) {
        for (const Round& round : kRounds) {
            for (int last : lastSizes) {
                for (bool beforeLast : {false, true}) {
                    MinimumPhaseCrossover blocked, reference, follower, referenceFollower;
                    for (MinimumPhaseCrossover* split : {&blocked, &reference, &follower, &referenceFollower}) {
                        split->setSampleRate(44100);
                        split->setWideInstructions(wide);
                        split->design(round.bands, round.freqs);
                    }
                    if (wide && !blocked.wideInstructions()) continue;
                    const int sizes[] = {37, 64, last};
                    const int total = totalOf(sizes, 3);
                    // The longest input is 37 + 64 + 64 + 40 = 205 samples, below the 300 from
                    // which infinity and NaN are mixed in, so the values here are finite.
                    const std::vector<double> in = stereoInput(total + 40, 11u + static_cast<unsigned>(last));
                    // Holds the largest block, 64 samples of 16 outputs. The outputs are not
                    // looked at here; only the states left behind matter.
                    std::vector<double> scratch(64 * 16);
                    int at = 0;
                    for (int n : sizes) {
                        blocked.processBlock(in.data() + 2 * at, n, scratch.data(), 2 * round.bands);
                        at += n;
                    }
                    for (int j = 0; j < total; ++j) reference.process(in.data() + 2 * j, scratch.data());
                    if (beforeLast) {
                        // The follower is now one sample behind its source. It is therefore
                        // compared with the other follower, which lags by the same sample, and not
                        // with the source.
                        follower.copyStateBeforeLastSampleFrom(blocked);
                        referenceFollower.copyStateBeforeLastSampleFrom(reference);
                    } else {
                        follower.copyStateFrom(blocked);
                        referenceFollower.copyStateFrom(reference);
                    }
                    for (int j = total; j < total + 40; ++j) {
                        double a[16], b[16], c[16], d[16];
                        follower.process(in.data() + 2 * j, a);
                        referenceFollower.process(in.data() + 2 * j, b);
                        // The block-driven split also goes on sample by sample, which shows that
                        // its own state was left complete and not just the copies of it.
                        blocked.process(in.data() + 2 * j, c);
                        reference.process(in.data() + 2 * j, d);
                        for (int k = 0; k < 2 * round.bands; ++k) {
                            ASSERT_EQ(bits(a[k]), bits(b[k])) << "wide " << wide << " bands " << round.bands
                                                              << " last block " << last << " before last "
                                                              << beforeLast << " sample " << j;
                            ASSERT_EQ(bits(c[k]), bits(d[k])) << "wide " << wide << " bands " << round.bands
                                                              << " last block " << last << " sample " << j;
                        }
                    }
                }
            }
        }
    }
}

TEST(StereoSectionCascadeBlock, MatchesTheSampleBySampleForm)
{
    // The sections are designed from this list by index, so it needs at least as many entries as
    // the cascade has sections.
    const double freqs[7] = {70, 250, 900, 2600, 6000, 11000, 17000};
    for (bool wide : {false, true}) {
        // A crossover made just for this question tells whether wide instructions are available,
        // since the cascade gets the choice with each call.
        if (wide && !MinimumPhaseCrossover().wideInstructions()) continue;
        for (int count = 0; count <= StereoSectionCascade::kMaxSections; ++count) {
            // Allpasses as the dry path has them, or any sections at all, and the other way
            // round in the second pass.
            for (bool allpasses : {true, false}) {
                StereoSectionCascade blocked, reference;
                // Sets every section of both cascades, including those beyond the count in use, so
                // the two differ only in how they are stepped.
                const auto design = [&](double shift, bool asAllpasses) {
                    for (int i = 0; i < StereoSectionCascade::kMaxSections; ++i) {
                        // Type 2 is the allpass; the mixed set runs through types 0, 1 and 2 in
                        // turn.
                        const int type = asAllpasses ? 2 : i % 3;
                        const SectionCoefficients c = designCrossoverSection(type, freqs[i] * shift, 48000);
                        blocked.setSection(i, c);
                        reference.setSection(i, c);
                    }
                };
                design(1.0, allpasses);
                const int total = totalOf(kSizes, std::size(kSizes));
                // Twice the total of the sizes, because the two passes read on through one input
                // instead of starting again.
                const std::vector<double> in = stereoInput(2 * total, 7u + static_cast<unsigned>(count));
                int at = 0;
                for (int pass = 0; pass < 2; ++pass) {
                    for (int n : kSizes) {
                        std::vector<double> left(static_cast<std::size_t>(n) + 1, -7.0);
                        std::vector<double> right(static_cast<std::size_t>(n) + 1, -7.0);
                        for (int j = 0; j < n; ++j) {
                            left[j] = in[2 * (at + j)];
                            right[j] = in[2 * (at + j) + 1];
                        }
                        // Works in place on separate channels, so the reference below has to fetch
                        // its samples from the input again.
                        blocked.processBlock(count, left.data(), right.data(), n, wide);
                        for (int j = 0; j < n; ++j) {
                            double l = in[2 * (at + j)], r = in[2 * (at + j) + 1];
                            // The reference uses the same instruction set as the block, so any
                            // difference comes from the block form itself.
                            if (wide)
                                reference.processWide(count, l, r);
                            else
                                reference.process(count, l, r);
                            ASSERT_EQ(bits(left[j]), bits(l)) << "wide " << wide << " count " << count
                                                              << " block " << n << " sample " << j;
                            ASSERT_EQ(bits(right[j]), bits(r)) << "wide " << wide << " count " << count
                                                               << " block " << n << " sample " << j;
                        }
                        ASSERT_EQ(left[n], -7.0);
                        ASSERT_EQ(right[n], -7.0);
                        at += n;
                        // A sample by sample step in between continues from the block's states.
                        double l = 0.25, r = -0.25, l2 = 0.25, r2 = -0.25;
                        // The plain step is used even in the wide pass, so the narrow and wide
                        // forms must share one layout of the states. Both cascades take this extra
                        // sample to stay in step.
                        blocked.process(count, l, r);
                        reference.process(count, l2, r2);
                        ASSERT_EQ(bits(l), bits(l2));
                        ASSERT_EQ(bits(r), bits(r2));
                    }
                    // Allpasses become mixed sections and the other way round, while the
                    // frequencies rise by 1.3. The highest goes from 17000 to 22100 Hz, still
                    // below half the sample rate, 24000 Hz.
                    design(1.3, !allpasses);  // the sections change, their states stay
                }
            }
        }
    }
}

}  // namespace
}  // namespace VarnossQZ
