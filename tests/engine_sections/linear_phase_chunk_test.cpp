// The linear-phase crossover's chunk form gives the bits of the per-sample form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/linear_phase_crossover.h"
#include "section_signals.h"

namespace VarnossQZ {
namespace {

// Chunks of every awkward length (none, one, odd, the caller's 64, longer than a block) so that
// they start and end anywhere within the blocks; between chunks the frequencies, the band count
// and the state change as a host would change them.
TEST(LinearPhaseCrossoverChunks, MatchThePerSampleForm)
{
    struct Case {
        double rate;
        int partition;  // 48: no transforms of that size, never ready
        int bands;
        bool wide;
        int spare;  // output slots beyond the bands per sample, which stay untouched
    };
    const Case cases[] = {
        {48000, 512, 4, true, 0}, {48000, 512, 4, false, 3}, {44100, 512, 2, true, 1},
        {48000, 512, 8, true, 0}, {96000, 1024, 3, false, 0}, {48000, 48, 3, true, 2},
        {48000, 512, 1, true, 0},
    };
    const int chunkSizes[] = {0, 1, 5, 64, 63, 64, 17, 64, 2, 64, 511, 64, 700, 64, 0, 33, 64, 129};
    constexpr int kChunks = 150;
    constexpr double kSentinel = 12345.0;
    for (const Case& c : cases) {
        const int k = c.partition / 512 > 0 ? c.partition / 512 : 1;
        LinearPhaseCrossover perSample, chunked;
        double freqs[7] = {120, 900, 3000, 6000, 9000, 13000, 17000};
        for (LinearPhaseCrossover* split : {&perSample, &chunked}) {
            split->setWideInstructions(c.wide);
            split->setup(c.rate, 4096 * k, c.partition);
            split->setFrequencies(c.bands, freqs);
            split->reset();
        }
        unsigned seed = 17;
        int bands = c.bands;
        long sample = 0;
        double energy = 0.0;  // the comparison is not of silence
        for (int chunk = 0; chunk < kChunks; ++chunk) {
            // Changes between chunks, the same for both forms.
            if (chunk == 30 || chunk == 80) {
                freqs[0] *= 1.4;
                freqs[1] *= 0.9;
            }
            if (chunk == 55 || chunk == 105)
                bands = bands > 1 ? bands - 1 : 3;
            for (LinearPhaseCrossover* split : {&perSample, &chunked}) {
                if (chunk == 30 || chunk == 55 || chunk == 80 || chunk == 105)
                    split->setFrequencies(bands, freqs);
                if (chunk == 125)
                    split->reset();
            }
            const int n = chunkSizes[chunk % std::size(chunkSizes)];
            const int stride = 2 * bands + c.spare;
            std::vector<double> in(2 * static_cast<std::size_t>(n));
            for (int j = 0; j < n; ++j) {
                const bool loud = (sample + j) % 1500 < 40;
                in[2 * j] = (loud ? 1.7 : 0.25) * noise(seed);
                in[2 * j + 1] = (sample + j) == 3001 ? NAN : (sample + j) == 3002 ? -INFINITY : 0.3 * noise(seed);
            }
            std::vector<double> expected(static_cast<std::size_t>(n) * stride, kSentinel);
            std::vector<double> got(expected.size() + 2 * bands, kSentinel);
            for (int j = 0; j < n; ++j)
                perSample.processSample(&in[2 * j], &expected[static_cast<std::size_t>(j) * stride]);
            chunked.processChunk(in.data(), n, got.data(), stride);
            for (std::size_t i = expected.size(); i < got.size(); ++i)
                ASSERT_EQ(got[i], kSentinel) << "written past the chunk, rate " << c.rate;
            got.resize(expected.size());
            if (n > 0) {
                ASSERT_EQ(std::memcmp(got.data(), expected.data(), sizeof(double) * expected.size()), 0)
                    << c.rate << " Hz, " << c.bands << " bands, wide " << c.wide << ", chunk " << chunk
                    << " at sample " << sample;
            }
            for (int j = 0; j < n; ++j)
                for (int b = 0; b < 2 * bands; ++b)
                    energy += std::fabs(expected[static_cast<std::size_t>(j) * stride + b]);
            sample += n;
        }
        EXPECT_GT(sample, 2 * chunked.latency() + 4 * c.partition);
        EXPECT_GT(energy, 100.0) << c.rate << " Hz, " << c.bands << " bands";
    }
}

// Never set up: every band of every sample is silent, and nothing past them is written.
TEST(LinearPhaseCrossoverChunks, WithoutSetupGiveSilence)
{
    LinearPhaseCrossover split;
    const int bands = split.bandCount();
    const double in[2 * 5] = {1.0, -1.0, 0.5, 0.25, 2.0, 3.0, -4.0, 5.0, 6.0, 7.0};
    const int stride = 2 * bands + 1;
    std::vector<double> out(5 * static_cast<std::size_t>(stride), 9.0);
    split.processChunk(in, 5, out.data(), stride);
    for (int j = 0; j < 5; ++j) {
        for (int i = 0; i < 2 * bands; ++i)
            EXPECT_EQ(out[static_cast<std::size_t>(j * stride + i)], 0.0) << j << " " << i;
        EXPECT_EQ(out[static_cast<std::size_t>(j * stride + 2 * bands)], 9.0) << j;
    }
}

}  // namespace
}  // namespace VarnossQZ
