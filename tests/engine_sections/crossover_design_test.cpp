// Crossover frequency rules and the minimum-phase band split.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <complex>
#include <numbers>
#include <vector>

#include "engine/minimum_phase_crossover.h"
#include "section_signals.h"

namespace VarnossQZ {
namespace {

// Holds the frequency rules, the single filter sections and the minimum-phase split to exact
// expectations. The helper asks for one band more than there are frequencies and fills the output
// with -1 first, so an unwritten slot shows up. Several split tests rebuild the cascade from
// designCrossoverSection and processSection and compare it with process(), whose output is
// interleaved as two times the band plus the channel. The rebuilt cascade keeps its states in
// local arrays, which have to persist from sample to sample like the split's own.
std::vector<double> sanitised(std::vector<double> in, double rate)
{
    std::vector<double> out(in.size(), -1.0);
    sanitiseCrossovers(static_cast<int>(in.size()) + 1, in.data(), out.data(), rate, 20.0, 20000.0,
                       0.3333333333333333);
    return out;
}

// The last argument of sanitiseCrossovers is the least spacing in octaves: a third gives the
// factor 2^(1/3) = 1.2599, so three inputs of 1000 become 1000, 1259.9 and 1587.4. At 8000 Hz the
// highest result is 3600, 0.45 of the rate; at 48000 and 96000 Hz the 20000 passed in is the cap.
TEST(SanitiseCrossovers, FollowsOrderSpacingAndRange)
{
    struct Case {
        std::vector<double> in;
        double rate;
        std::vector<double> expected;
    };
    const double nan = std::nan("");
    // NaN counts as the lowest frequency, so NaN and 500 give 20 and 500. Where spacing upwards
    // would pass the top, the highest frequency stays there and the others move down from it:
    // 3000, 3500 and 3600 at 8000 Hz give 2267.9, 2857.3 and 3600.
    const Case cases[] = {
        {{8000, 200, 2000}, 48000, {200, 2000, 8000}},
        {{1000, 1000, 1000}, 48000, {1000, 1259.9210498948732, 1587.4010519681997}},
        {{200, 2000, 8000}, 8000, {200, 2000, 3600}},
        {{5, 10}, 48000, {20, 20 * 1.2599210498948732}},
        {{30000}, 96000, {20000}},
        {{nan, 500}, 48000, {20, 500}},
        // Too narrow a range: the top wins over the spacing, the floor wins last.
        {{20000, 20000, 20000}, 48000, {20000 / 1.2599210498948732 / 1.2599210498948732, 20000 / 1.2599210498948732, 20000}},
        {{3000, 3500, 3600}, 8000, {3600 / 1.2599210498948732 / 1.2599210498948732, 3600 / 1.2599210498948732, 3600}},
    };
    for (const Case& c : cases) {
        const auto out = sanitised(c.in, c.rate);
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-9 * c.expected[i]) << "case " << c.in[0] << " index " << i;
    }
}

TEST(SanitiseCrossovers, OneBandWritesNothing)
{
    double in[1] = {1000};
    double out[1] = {-1};
    sanitiseCrossovers(1, in, out, 48000, 20, 20000, 0.3333333333333333);
    EXPECT_EQ(out[0], -1);
    sanitiseCrossovers(0, in, out, 48000, 20, 20000, 0.3333333333333333);
    EXPECT_EQ(out[0], -1);
}

TEST(CrossoverSection, DesignsMatchTheirResponses)
{
    const double rate = 48000, f = 1000;
    // Evaluates the transfer function on the unit circle at z^-1 = e^(-jw). The leading
    // denominator coefficient is taken as 1, so the sections have to be designed normalised.
    const auto magnitude = [&](const SectionCoefficients& s, double hz) {
        const double w = 2 * std::numbers::pi * hz / rate;
        const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
        return std::abs((s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2));
    };
    const auto lp = designCrossoverSection(0, f, rate);
    const auto hp = designCrossoverSection(1, f, rate);
    // Kind 0 is the low-pass and 1 the high-pass; 7 has to act as an allpass, like the 2 used by
    // the split tests.
    const auto ap = designCrossoverSection(7, f, rate);
    // Two such sections in a row, as the split uses them, give 0.5 at the crossover, so the low
    // and the high side meet at equal level.
    EXPECT_NEAR(magnitude(lp, f), std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(magnitude(hp, f), std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(magnitude(lp, 10), 1.0, 1e-6);
    EXPECT_NEAR(magnitude(hp, 20000), 1.0, 1e-2);
    for (double hz : {20.0, 500.0, 1000.0, 7000.0, 19000.0})
        EXPECT_NEAR(magnitude(ap, hz), 1.0, 1e-12);
    // Out-of-range and NaN frequencies still give stable sections.
    for (double hz : {-5.0, 1e9, std::nan("")}) {
        // a2 is the product of the two poles, so its magnitude has to be below 1 for the section
        // to decay. A NaN in a2 fails too, since its comparison with 1.0 is false.
        const auto s = designCrossoverSection(0, hz, rate);
        EXPECT_TRUE(std::isfinite(s.b0) && std::isfinite(s.a1) && std::fabs(s.a2) < 1.0);
    }
}

// The doubled low-pass and high-pass of one crossover add up to an allpass, and each lower band
// also passes the allpasses of the crossovers above it. The sum is therefore the input through one
// allpass per crossover. With one band there is none, and the output has to match the input.
TEST(MinimumPhaseCrossover, BandsSumToTheInputThroughTheAllpasses)
{
    for (int bands = 1; bands <= 8; ++bands) {
        MinimumPhaseCrossover split;
        split.setSampleRate(44100);
        const double freqs[7] = {100, 400, 1500, 3000, 6000, 10000, 15000};
        split.design(bands, freqs);

        SectionCoefficients allpass[7];
        SectionState states[7][2] = {};
        // Read back from the split because design() may move frequencies to keep the spacing and
        // range rules; the reference needs the ones in effect.
        for (int i = 0; i < bands - 1; ++i)
            allpass[i] = designCrossoverSection(2, split.frequencies()[i], 44100);

        double worst = 0;
        unsigned seed = 1;
        for (int n = 0; n < 4000; ++n) {
            const double l = noise(seed);
            const double in[2] = {l, n == 10 ? 1.0 : 0.0};
            double out[16];
            split.process(in, out);
            for (int c = 0; c < 2; ++c) {
                double sum = 0;
                for (int b = 0; b < bands; ++b)
                    sum += out[2 * b + c];
                double reference = in[c];
                for (int i = 0; i < bands - 1; ++i)
                    reference = processSection(allpass[i], states[i][c], reference);
                worst = std::max(worst, std::fabs(sum - reference));
            }
        }
        EXPECT_LT(worst, 1e-9) << bands << " bands";
    }
}

TEST(MinimumPhaseCrossover, SeparatesBands)
{
    MinimumPhaseCrossover split;
    split.setSampleRate(48000);
    const double freqs[3] = {200, 2000, 8000};
    split.design(4, freqs);
    const double probe[4] = {50, 700, 4000, 16000};
    for (int target = 0; target < 4; ++target) {
        split.reset();
        double energy[4] = {};
        for (int n = 0; n < 48000; ++n) {
            const double x = std::sin(2 * std::numbers::pi * probe[target] * n / 48000);
            const double in[2] = {x, x};
            double out[8];
            split.process(in, out);
            // The first half second lets the filters settle. Over the remaining 24000 samples a
            // unit sine has an energy of about 12000, so the other bands have to stay below
            // roughly 120, which is 20 dB down.
            if (n >= 24000) {
                for (int b = 0; b < 4; ++b)
                    energy[b] += out[2 * b] * out[2 * b];
            }
        }
        for (int b = 0; b < 4; ++b) {
            if (b != target) {
                EXPECT_LT(energy[b], energy[target] * 0.01) << "probe " << probe[target] << " band " << b;
            }
        }
    }
}

// The state of a recursive filter shrinks by degrees and can linger among the smallest values a
// double holds. The test asks for zero itself, about four seconds after the impulse, and looks at
// the last frame, since each call overwrites out.
TEST(MinimumPhaseCrossover, DecaysToExactSilence)
{
    MinimumPhaseCrossover split;
    split.setSampleRate(48000);
    const double freqs[1] = {1000};
    split.design(2, freqs);
    double out[4];
    const double impulse[2] = {1.0, 1.0};
    split.process(impulse, out);
    const double silence[2] = {0.0, 0.0};
    for (int n = 0; n < 200000; ++n)
        split.process(silence, out);
    for (double v : out)
        EXPECT_EQ(v, 0.0);
}

TEST(MinimumPhaseCrossover, WideAndBaselinePathsAgreeExactly)
{
    // The AVX path (where the processor has it) against the SSE2 one and against the sections
    // stepped one by one, for every band count, through loud noise and into silence.
    const double freqs[7] = {90, 400, 1300, 3000, 6500, 11000, 16000};
    for (int bands = 1; bands <= 8; ++bands) {
        MinimumPhaseCrossover wide, baseline;
        for (MinimumPhaseCrossover* split : {&wide, &baseline}) {
            split->setSampleRate(48000);
            split->design(bands, freqs);
        }
        // Asking for the wide path does not guarantee it. Without AVX both objects run the same
        // code, and the comparison with the single sections is what still tests something.
        baseline.setWideInstructions(false);
        wide.setWideInstructions(true);
        if (!wide.wideInstructions())
            std::printf("no AVX on this processor: only the SSE2 path is checked\n");

        const double* used = baseline.frequencies();
        // low and high are indexed by crossover, stage and channel, all by band, later crossover
        // and channel: the same allpass runs on a different signal in each band and needs a state
        // for each.
        SectionState low[7][2][2] = {}, high[7][2][2] = {}, all[7][7][2] = {};
        unsigned seed = 5;
        for (int n = 0; n < 6000; ++n) {
            const double in[2] = {n < 5000 ? 3.0 * noise(seed) : 0.0,
                                  n < 4000 ? 0.5 * noise(seed) : 0.0};
            double a[16], b[16];
            wide.process(in, a);
            baseline.process(in, b);
            for (int c = 0; c < 2; ++c) {
                double x = in[c];
                for (int i = 0; i < bands - 1; ++i) {
                    const SectionCoefficients lp = designCrossoverSection(0, used[i], 48000);
                    const SectionCoefficients hp = designCrossoverSection(1, used[i], 48000);
                    // The band has to be taken from x before the high-pass turns x into the input
                    // of the next crossover.
                    double l = processSection(lp, low[i][0][c], x);
                    l = processSection(lp, low[i][1][c], l);
                    x = processSection(hp, high[i][0][c], x);
                    x = processSection(hp, high[i][1][c], x);
                    // With four bands, band 0 passes the allpasses of crossovers 1 and 2, band 1
                    // that of crossover 2, and bands 2 and 3 none.
                    for (int j = i + 1; j < bands - 1; ++j)
                        l = processSection(designCrossoverSection(2, used[j], 48000), all[i][j][c], l);
                    ASSERT_EQ(b[2 * i + c], l) << bands << " bands, sample " << n;
                }
                ASSERT_EQ(b[2 * (bands - 1) + c], x) << bands << " bands, sample " << n;
            }
            for (int k = 0; k < 2 * bands; ++k)
                ASSERT_EQ(a[k], b[k]) << bands << " bands, sample " << n << ", output " << k;
        }
    }
}

}  // namespace
}  // namespace VarnossQZ

namespace VarnossQZ {
namespace {

// Each section's state against processSection stepped on its own, while the band count changes
// without a reset: sections out of use keep their states and take up again from them.
TEST(MinimumPhaseCrossover, BandCountChangesKeepEverySectionsState)
{
    const double freqs[7] = {120, 500, 1800, 5000, 9000, 13000, 17000};
    // Four bands run crossovers 0 to 2, two bands run crossover 0 alone, and five bands then take
    // up 1 and 2 again from the states the first round left.
    const int counts[] = {4, 2, 5, 8, 3, 4, 1, 6};
    for (bool wide : {false, true}) {
        MinimumPhaseCrossover split;
        split.setSampleRate(48000);
        split.setWideInstructions(wide);
        if (wide && !split.wideInstructions()) continue;
        SectionState low[7][2][2] = {}, high[7][2][2] = {}, all[7][7][2] = {};
        unsigned seed = 21;
        for (int round = 0; round < 8; ++round) {
            const int bands = counts[round];
            split.design(bands, freqs);
            const double* used = split.frequencies();
            for (int n = 0; n < 300 + 37 * round; ++n) {
                const double in[2] = {noise(seed), 0.3 * noise(seed)};
                double out[16];
                split.process(in, out);
                for (int c = 0; c < 2; ++c) {
                    double x = in[c];
                    for (int i = 0; i < bands - 1; ++i) {
                        const SectionCoefficients lp = designCrossoverSection(0, used[i], 48000);
                        const SectionCoefficients hp = designCrossoverSection(1, used[i], 48000);
                        double l = processSection(lp, low[i][0][c], x);
                        l = processSection(lp, low[i][1][c], l);
                        x = processSection(hp, high[i][0][c], x);
                        x = processSection(hp, high[i][1][c], x);
                        for (int j = i + 1; j < bands - 1; ++j)
                            l = processSection(designCrossoverSection(2, used[j], 48000), all[i][j][c], l);
                        ASSERT_EQ(out[2 * i + c], l) << wide << " round " << round << " sample " << n;
                    }
                    ASSERT_EQ(out[2 * (bands - 1) + c], x) << wide << " round " << round << " sample " << n;
                }
            }
        }
    }
}

// A crossover that takes over another's states from before its last sample continues from
// there exactly like one that had the same input all along.
TEST(MinimumPhaseCrossover, TakesOverTheStatesFromBeforeTheLastSample)
{
    const double freqs[3] = {200, 2000, 8000};
    for (bool wide : {false, true}) {
        MinimumPhaseCrossover first, follower, reference;
        for (MinimumPhaseCrossover* split : {&first, &follower, &reference}) {
            split->setSampleRate(48000);
            split->design(4, freqs);
            split->setWideInstructions(wide);
        }
        unsigned seed = 8;
        double out[8], want[8];
        for (int n = 0; n < 900; ++n) {
            const double in[2] = {noise(seed), noise(seed)};
            first.process(in, out);
            // The reference stops one sample short, at 899, so it holds the states that first had
            // before its last sample.
            if (n < 899) reference.process(in, want);
        }
        follower.copyStateBeforeLastSampleFrom(first);
        for (int n = 0; n < 500; ++n) {
            const double in[2] = {noise(seed), -noise(seed)};
            follower.process(in, out);
            reference.process(in, want);
            for (int k = 0; k < 8; ++k) ASSERT_EQ(out[k], want[k]) << wide << " sample " << n << " output " << k;
        }
    }
}

}  // namespace
}  // namespace VarnossQZ
