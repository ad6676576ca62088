// The linear-phase crossover: exact complementarity, latency, symmetry, kernel changes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/linear_phase_crossover.h"
#include "engine/multiband_section.h"
#include "engine/processor_features.h"
#include "section_signals.h"

namespace VarnossQZ {
namespace {

// Tests the convolving crossover against the property that defines it: the bands add up to the
// input delayed by a fixed latency. The helper gives the factor by which kernel and partition grow
// with the rate, so the tests set up 4096 and 512 times that factor. Frequencies are set after
// setup, and a reset then starts the new kernels with empty history; a change without a reset
// takes effect at a block boundary. Output is interleaved by band and channel, and the top band is
// the delayed input less the lower ones.
int rateFactorFor(double rate)
{
    return rate >= 128000 ? 4 : rate >= 64000 ? 2 : 1;
}

// The latency is one partition plus half of the symmetric kernel: 512 + 2047 = 2559, and 1024 +
// 4095 = 5119 from 64000 Hz on. The steps lie exactly at 64000 and 128000. Zero, negative, NaN and
// infinite rates fall back to the smallest value; rateFactorFor would give 4 for infinity, so it
// does not cover that case.
TEST(LinearPhaseCrossover, LatencyByRate)
{
    EXPECT_EQ(LinearPhaseCrossover::linearPhaseLatency(44100), 2559);
    EXPECT_EQ(LinearPhaseCrossover::linearPhaseLatency(63999.99), 2559);
    EXPECT_EQ(LinearPhaseCrossover::linearPhaseLatency(64000), 5119);
    EXPECT_EQ(LinearPhaseCrossover::linearPhaseLatency(127999), 5119);
    EXPECT_EQ(LinearPhaseCrossover::linearPhaseLatency(128000), 10239);
    EXPECT_EQ(LinearPhaseCrossover::linearPhaseLatency(0), 2559);
    EXPECT_EQ(LinearPhaseCrossover::linearPhaseLatency(-1), 2559);
    EXPECT_EQ(LinearPhaseCrossover::linearPhaseLatency(std::nan("")), 2559);
    EXPECT_EQ(LinearPhaseCrossover::linearPhaseLatency(INFINITY), 2559);
}

// Bands sum to the input delayed by the reported latency, and the lower bands are the
// designed filters (an impulse comes out at the latency, not earlier).
TEST(LinearPhaseCrossover, BandsSumToTheDelayedInput)
{
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        const int k = rateFactorFor(rate);
        LinearPhaseCrossover split;
        split.setup(rate, 4096 * k, 512 * k);
        ASSERT_TRUE(split.ready());
        const int latency = LinearPhaseCrossover::linearPhaseLatency(rate);
        EXPECT_EQ(split.latency(), latency);
        for (int bands = 2; bands <= 4; ++bands) {
            const double freqs[3] = {200, 2000, 8000};
            split.setFrequencies(bands, freqs);
            split.reset();
            const int length = latency + 3 * 512 * k;
            std::vector<double> input(static_cast<std::size_t>(length));
            unsigned seed = 3;
            for (double& v : input)
                v = noise(seed);
            double worst = 0, lowEnergy = 0;
            for (int n = 0; n < length; ++n) {
                const double in[2] = {input[n], -input[n]};
                double out[16];
                split.processSample(in, out);
                const double expected = n >= latency ? input[n - latency] : 0.0;
                for (int c = 0; c < 2; ++c) {
                    double sum = 0;
                    for (int b = 0; b < bands; ++b)
                        sum += out[2 * b + c];
                    worst = std::max(worst, std::fabs(sum - (c == 0 ? expected : -expected)));
                }
                lowEnergy += out[0] * out[0];
            }
            EXPECT_LT(worst, 1e-5) << rate << " Hz, " << bands << " bands";
            // The sum alone would also be right if the lower bands were silent and the top band
            // carried everything, so the lowest band has to contain something.
            EXPECT_GT(lowEnergy, 0.2);
        }
    }
}

// The highest band is exactly the delayed input minus the lower bands added from the lowest up,
// and the AVX convolution gives the bits of the SSE2 one, through frequency changes (with their
// cross-fades), band counts that change within a block, non-finite input and a reset.
TEST(LinearPhaseCrossover, HighestBandIsTheExactRestAndBothInstructionSetsAgree)
{
    struct Case {
        double rate;
        int bands;
    };
    const Case cases[] = {{48000, 2}, {48000, 4}, {44100, 8}, {96000, 3}};
    for (const Case& c : cases) {
        const int k = rateFactorFor(c.rate);
        LinearPhaseCrossover forms[2];
        forms[1].setWideInstructions(false);
        EXPECT_FALSE(forms[1].wideInstructions());
        EXPECT_EQ(forms[0].wideInstructions(), processorHasAvx());
        double freqs[7] = {120, 900, 3000, 6000, 9000, 13000, 17000};
        for (auto& split : forms) {
            split.setup(c.rate, 4096 * k, 512 * k);
            split.setFrequencies(c.bands, freqs);
            split.reset();
        }
        const int latency = forms[0].latency();
        const int length = 9000 * k;
        std::vector<double> input[2];
        unsigned seed = 21;
        for (int n = 0; n < length; ++n) {
            const bool spike = n % 1700 < 30;
            input[0].push_back((spike ? 1.5 : 0.2) * noise(seed));
            // Two non-finite samples in the right channel. They have to be replaced by zero before
            // the transforms, where a single NaN would spread over the whole block.
            input[1].push_back(n == 777 ? NAN : n == 778 ? INFINITY : 0.3 * noise(seed));
        }
        int bands = c.bands;
        for (int n = 0; n < length; ++n) {
            // Both points lie inside a block, at the lower rates in samples 2048 to 2559 and 5120
            // to 5631, so the change has to wait for the block and then cross-fade.
            if (n == 2100 * k || n == 5300 * k + 37) {
                freqs[0] *= 1.5;
                for (auto& split : forms)
                    split.setFrequencies(bands, freqs);
            }
            if (n == 3000 * k + 100 || n == 3000 * k + 900) {
                // Two bands go to 3 and back to 2, four go to 3 and then 2, eight to 7 and then 6,
                // and three to 2 and back to 3.
                bands = bands == 2 ? 3 : bands - 1;
                for (auto& split : forms)
                    split.setFrequencies(bands, freqs);
            }
            if (n == 7000 * k) {
                for (auto& split : forms)
                    split.reset();
            }
            const double in[2] = {input[0][n], input[1][n]};
            double out[2][16];
            for (int f = 0; f < 2; ++f)
                forms[f].processSample(in, out[f]);
            ASSERT_EQ(std::memcmp(out[0], out[1], sizeof(double) * 2 * bands), 0) << c.rate << " Hz, sample " << n;
            // The delay line is empty after the reset. The 2000 * k samples that remain are fewer
            // than the latency of 2560 * k - 1, so the delayed input is zero to the end and an old
            // sample that survived would show.
            const int since = n >= 7000 * k ? n - 7000 * k : n;
            for (int ch = 0; ch < 2; ++ch) {
                const double x = since >= latency ? input[ch][n - latency] : 0.0;
                const double delayed = std::isfinite(x) ? x : 0.0;
                double sum = 0.0;
                // Added from the lowest band up because floating-point sums depend on their order;
                // another order could differ in the last bit and fail the exact comparison.
                for (int b = 0; b + 1 < bands; ++b)
                    sum += out[0][2 * b + ch];
                ASSERT_EQ(out[0][2 * (bands - 1) + ch], delayed - sum) << c.rate << " Hz, sample " << n;
            }
        }
    }
}

TEST(LinearPhaseCrossover, ImpulseResponseIsSymmetricAboutTheLatency)
{
    LinearPhaseCrossover split;
    split.setup(48000, 4096, 512);
    const double freqs[2] = {500, 4000};
    split.setFrequencies(3, freqs);
    split.reset();
    std::vector<double> low, mid;
    // Long enough for the whole response: its last tap comes at 2559 + 2047 = 4606, and the rest
    // has to be silent.
    for (int n = 0; n < 2559 + 2048 + 512; ++n) {
        const double in[2] = {n == 0 ? 1.0 : 0.0, 0.0};
        double out[6];
        split.processSample(in, out);
        low.push_back(out[0]);
        mid.push_back(out[2]);
    }
    const int centre = 2559;
    double peak = 0;
    for (int t = 1; t <= 2047; ++t) {
        EXPECT_NEAR(low[centre - t], low[centre + t], 1e-6) << t;
        EXPECT_NEAR(mid[centre - t], mid[centre + t], 1e-6) << t;
        peak = std::max(peak, std::fabs(low[centre + t]));
    }
    EXPECT_GT(low[centre], peak);  // the zero-phase peak sits on the centre tap
    // Nothing before the first tap, nothing after the last (4095 taps in all), up to the
    // rounding of the float transforms.
    for (int n = 0; n < centre - 2047; ++n)
        EXPECT_NEAR(low[n], 0.0, 1e-14);
    for (std::size_t n = centre + 2048; n < low.size(); ++n)
        EXPECT_NEAR(low[n], 0.0, 1e-14);
    // Far from the centre the response still has to rise clearly above the 1e-14 allowed outside
    // it, which shows that the kernel really uses its length.
    EXPECT_GT(std::fabs(low[centre - 1800]), 1e-12);
}

// The magnitude of each band follows its Linkwitz-Riley response.
TEST(LinearPhaseCrossover, BandsSelectTheirFrequencies)
{
    LinearPhaseCrossover split;
    split.setup(48000, 4096, 512);
    const double freqs[3] = {200, 2000, 8000};
    split.setFrequencies(4, freqs);
    split.reset();
    const double probe[4] = {60, 700, 4000, 15000};
    for (int target = 0; target < 4; ++target) {
        split.reset();
        double energy[4] = {};
        for (int n = 0; n < 12000; ++n) {
            const double x = std::sin(2 * 3.141592653589793 * probe[target] * n / 48000);
            const double in[2] = {x, x};
            double out[8];
            split.processSample(in, out);
            // The response has fully arrived after 4606 samples, so the second half is steady. A
            // sine of amplitude A sums to 3000 * A * A over 6000 samples, which here hold a whole
            // number of half periods for each probe; the root of the energy over 3000 is thus the
            // gain of the band.
            if (n >= 6000) {
                for (int b = 0; b < 4; ++b)
                    energy[b] += out[2 * b] * out[2 * b];
            }
        }
        const double expected = bandMagnitude(target, 4, freqs, probe[target]);
        EXPECT_NEAR(std::sqrt(energy[target] / 3000.0), expected, 0.02) << probe[target];
        for (int b = 0; b < 4; ++b) {
            if (b != target) {
                EXPECT_LT(energy[b], energy[target] * 0.02) << "probe " << probe[target] << " band " << b;
            }
        }
    }
}

// The low-pass is 1 / (1 + (f / fc)^4), so an octave above the crossover gives 1/17, and the
// high-pass is the rest up to 1. Magnitudes rather than powers add to 1, which is what bands
// without phase differences need to sum flat. A crossover at 0 lets nothing through the low-pass.
TEST(LinearPhaseCrossover, MagnitudeFunctions)
{
    EXPECT_DOUBLE_EQ(lowPassMagnitude(1000, 1000), 0.5);
    EXPECT_DOUBLE_EQ(highPassMagnitude(1000, 1000), 0.5);
    EXPECT_DOUBLE_EQ(lowPassMagnitude(2000, 1000), 1.0 / 17.0);
    EXPECT_EQ(lowPassMagnitude(100, 0), 0.0);
    const double f[3] = {100, 1000, 5000};
    EXPECT_EQ(bandMagnitude(0, 1, f, 50), 1.0);
    for (double hz : {30.0, 300.0, 3000.0, 12000.0}) {
        double sum = 0;
        for (int b = 0; b < 4; ++b)
            sum += bandMagnitude(b, 4, f, hz);
        EXPECT_NEAR(sum, 1.0, 1e-12);
    }
}

// A change of frequencies cross-fades within one block from the old kernels to the new ones;
// the bands keep summing to the delayed input throughout.
TEST(LinearPhaseCrossover, FrequencyChangeCrossFadesOverOneBlock)
{
    // A switchAt of -1 is not reached, so such a run keeps its first kernels. worstSum starts
    // again at 0 in each call, so a check after several runs sees the last one alone.
    const auto run = [](const double* first, const double* second, int bandsAfter, int switchAt,
                        std::vector<double>& lowOut, double& worstSum) {
        LinearPhaseCrossover split;
        split.setup(48000, 4096, 512);
        split.setFrequencies(3, first);
        split.reset();
        unsigned seed = 11;
        std::vector<double> input;
        worstSum = 0;
        for (int n = 0; n < 8192; ++n) {
            if (n == switchAt)
                split.setFrequencies(bandsAfter, second);
            const double x = noise(seed);
            input.push_back(x);
            const double in[2] = {x, x};
            double out[16];
            split.processSample(in, out);
            const int bands = split.bandCount();
            double sum = 0;
            for (int b = 0; b < bands; ++b)
                sum += out[2 * b];
            const double expected = n >= 2559 ? input[n - 2559] : 0.0;
            worstSum = std::max(worstSum, std::fabs(sum - expected));
            lowOut.push_back(out[0]);
        }
    };
    // Just the lower crossover moves, so the change is visible in the lowest band, which is the
    // one recorded.
    const double a[2] = {300, 3000};
    const double b[2] = {800, 3000};
    std::vector<double> onlyA, onlyB, changed;
    double worst = 0;
    run(a, a, 3, -1, onlyA, worst);
    run(b, b, 3, -1, onlyB, worst);
    // Change during block 4 (samples 2048..2559): block 4 is processed with both sets and read
    // out during block 5 as a linear cross-fade.
    run(a, b, 3, 2100, changed, worst);
    EXPECT_LT(worst, 1e-5);
    for (int n = 0; n < 2560; ++n)
        ASSERT_NEAR(changed[n], onlyA[n], 1e-7) << n;
    for (int i = 0; i < 512; ++i) {
        const int n = 2560 + i;
        // The weight is taken at the middle of each sample, from about 0.001 to 0.999, so neither
        // end of the block is purely the old or the new kernel.
        const double t = (i + 0.5) / 512.0;
        ASSERT_NEAR(changed[n], onlyA[n] + t * (onlyB[n] - onlyA[n]), 1e-6) << n;
    }
    for (int n = 3072; n < 8192; ++n)
        ASSERT_NEAR(changed[n], onlyB[n], 1e-7) << n;

    // A change of the band count switches without a cross-fade.
    std::vector<double> fourBands, switched;
    const double c[3] = {800, 3000, 9000};
    LinearPhaseCrossover reference;
    // Switching at sample 0 gives four bands before any audio has gone in, and so a reference
    // without a transition. The other run has to match it from 2560 on, the very block in which
    // the frequency change above was still fading.
    run(c, c, 4, 0, fourBands, worst);
    run(a, c, 4, 2100, switched, worst);
    EXPECT_LT(worst, 1e-5);
    for (int n = 2560; n < 3072; ++n)
        ASSERT_NEAR(switched[n], fourBands[n], 1e-7) << n;
}

TEST(LinearPhaseCrossover, OneBandIsTheDelayedInput)
{
    LinearPhaseCrossover split;
    split.setup(48000, 4096, 512);
    // One band has no crossover, so no frequencies are read and null is allowed. The equalities
    // below are exact because nothing is subtracted from the delayed input.
    split.setFrequencies(1, nullptr);
    split.reset();
    for (int n = 0; n < 3000; ++n) {
        const double in[2] = {n == 5 ? 1.0 : 0.0, n == 6 ? -1.0 : 0.0};
        double out[2];
        split.processSample(in, out);
        EXPECT_EQ(out[0], n == 5 + 2559 ? 1.0 : 0.0);
        EXPECT_EQ(out[1], n == 6 + 2559 ? -1.0 : 0.0);
    }
}

// Without FFT setups the crossover is not ready: the lower bands are silent and the top band
// carries the whole input with the same delay.
TEST(LinearPhaseCrossover, FailedSetupPassesTheDelayedInput)
{
    LinearPhaseCrossover split;
    split.setup(48000, 4096, 48);  // 96-point transforms do not exist
    EXPECT_FALSE(split.ready());
    const double freqs[2] = {200, 2000};
    split.setFrequencies(3, freqs);
    const int latency = split.latency();
    EXPECT_EQ(latency, 48 + 2047);
    for (int round = 0; round < 2; ++round) {
        for (int n = 0; n < latency + 200; ++n) {
            // The ramp gives each input sample its own value, so a wrong delay shows as a wrong
            // number, and starting at 1 tells the first sample from silence. The NaN on the right
            // has to come out as 0.
            const double in[2] = {static_cast<double>(n + 1), NAN};
            double out[6];
            split.processSample(in, out);
            EXPECT_EQ(out[0], 0.0);
            EXPECT_EQ(out[2], 0.0);
            EXPECT_EQ(out[4], n >= latency ? static_cast<double>(n - latency + 1) : 0.0);
            EXPECT_EQ(out[5], 0.0);
        }
        split.reset();  // clears the delay line even while not ready
    }
}

TEST(LinearPhaseCrossover, ResetGivesTheOutputOfAFreshInstance)
{
    const double freqs[3] = {150, 1500, 6000};
    const auto render = [&](LinearPhaseCrossover& split) {
        std::vector<double> out;
        unsigned seed = 5;
        for (int n = 0; n < 4000; ++n) {
            const double in[2] = {noise(seed), noise(seed)};
            double o[8];
            split.processSample(in, o);
            out.insert(out.end(), o, o + 8);
        }
        return out;
    };
    LinearPhaseCrossover fresh, used;
    fresh.setup(48000, 4096, 512);
    fresh.setFrequencies(4, freqs);
    fresh.reset();
    used.setup(48000, 4096, 512);
    used.setFrequencies(2, freqs);
    used.reset();
    render(used);
    used.setFrequencies(4, freqs);
    // Comes after the change to four bands, so the reset has to clear the audio of the two-band
    // run and leave no pending kernel change behind.
    used.reset();
    const auto a = render(fresh);
    const auto b = render(used);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(a[i], b[i]) << i;
}

}  // namespace
}  // namespace VarnossQZ
