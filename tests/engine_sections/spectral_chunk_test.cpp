// The spectral splitter's chunk form against the per-sample form: the same bits for any run of
// chunk sizes, across frame boundaries, the fade-in, quality, gain, link and display changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "engine/processor_features.h"
#include "engine/spectral_splitter.h"
#include "section_signals.h"

namespace VarnossQZ {
namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

SpectralSettings gains(double transientDb, double tonalDb, double sensitivityDb, bool linked)
{
    SpectralSettings s;
    s.transientDb = transientDb;
    s.tonalDb = tonalDb;
    s.sensitivityDb = sensitivityDb;
    s.linked = linked;
    return s;
}

// Noise with clicks, a little tone, and a few samples that are not finite.
struct StereoInput {
    std::vector<double> wetL, wetR, dryL, dryR;
};

// The dry channels are derived from the wet ones before the non-finite values go in, so dryL stays
// finite while wetL, wetR and dryR carry their own bad samples.
StereoInput makeInput(int length)
{
    StereoInput in;
    unsigned seed = 77;
    for (int i = 0; i < length; ++i) {
        const double click = i % 1200 < 8 ? 0.9 : 0.0;
        const double l = 0.3 * noise(seed) + 0.2 * std::sin(0.031 * i) + click;
        const double r = 0.3 * noise(seed) + 0.1 * std::sin(0.017 * i) - click;
        in.wetL.push_back(l);
        in.wetR.push_back(r);
        in.dryL.push_back(0.5 * l + 0.1);
        in.dryR.push_back(-0.5 * r);
    }
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int odd[] = {1000, 2333, 4101};
    for (int i : odd) {
        if (i < length) {
            in.wetL[i] = nan;
            in.dryR[i] = -inf;
            in.wetR[i + 1] = inf;
        }
    }
    return in;
}

// Rows must be in rising order of at, because the test looks only at the next one.
struct Change {
    int at;  // sample index where it takes effect (a chunk ends there)
    int quality;
    SpectralSettings settings;
    bool display;
};

// The caller keeps one quality per splitter and starts it at -1, so the first change configures;
// later rows with the same quality change gains and display without a configure() call.
void apply(SpectralSplitter& s, const Change& c, int& quality)
{
    if (c.quality != quality) {
        s.configure(c.quality);
        quality = c.quality;
    }
    s.setGains(c.settings);
    s.setDisplayActive(c.display);
}

TEST(SpectralChunk, ChunksGiveTheBitsOfSingleSamples)
{
    struct Case {
        double rate;
        // A size of 0 checks the empty chunk. Each list needs a positive size too, or pos would
        // stop advancing.
        std::vector<int> chunkSizes;  // cycled
    };
    const Case cases[] = {
        {48000, {0, 1, 37, 64, 0, 255}},
        {48000, {64}},
        {48000, {1, 513, 3}},
        {96000, {63, 64, 1, 1100, 0}},
        {44100, {129, 7, 64}},
    };
    // Quality first at 1, then 0, then 2: the changes land inside hops, not only at frames.
    const Change changes[] = {
        {0, 1, gains(6, -9, 3, true), true},
        {3000, 1, gains(-12, 4, -6, false), true},
        {5000, 0, gains(3, -3, 0, true), false},
        {8200, 0, gains(0, 0, 0, true), false},  // equal gains: masks not needed
        {9700, 2, gains(9, -20, 12, false), false},
        {15000, 2, gains(-3, 6, 0, true), true},
    };
    // The last quality change is at 9700, which leaves 10300 samples, more than the 8192 of
    // latency that quality 2 has at 96 kHz.
    const int length = 20000;
    const StereoInput input = makeInput(length);

    for (bool wide : {false, true}) {
        if (wide && !processorHasAvx())
            continue;
        for (const Case& k : cases) {
            SpectralSplitter single, chunked;
            for (SpectralSplitter* s : {&single, &chunked}) {
                s->setWideInstructions(wide);
                s->prepare(k.rate);
                ASSERT_TRUE(s->ready());
            }
            int qSingle = -1, qChunked = -1;
            StereoInput a = input, b = input;
            std::size_t nextChange = 0, nextChunk = 0;
            int pos = 0;
            while (pos < length) {
                // One row per pass is enough: a second row at the same position would cut the next
                // n to 0 and be applied on the following pass.
                if (nextChange < std::size(changes) && changes[nextChange].at <= pos) {
                    apply(single, changes[nextChange], qSingle);
                    apply(chunked, changes[nextChange], qChunked);
                    ++nextChange;
                }
                int n = k.chunkSizes[nextChunk++ % k.chunkSizes.size()];
                // Ends the chunk at the next change. With chunks of 64, the 46th ends at 2944, and
                // the next one is cut to 56 to stop at 3000.
                if (nextChange < std::size(changes))
                    n = std::min(n, changes[nextChange].at - pos);
                n = std::min(n, length - pos);
                for (int j = pos; j < pos + n; ++j)
                    single.processSample(a.wetL[j], a.wetR[j], a.dryL[j], a.dryR[j]);
                chunked.processChunk(b.wetL.data() + pos, b.wetR.data() + pos, b.dryL.data() + pos,
                                     b.dryR.data() + pos, n);
                pos += n;
                // Taking the levels also clears them, so both splitters must be read at the same
                // position to stay comparable.
                if (nextChunk % 5 == 0) {
                    const SpectralBandLevels la = single.takeBandLevels(), lb = chunked.takeBandLevels();
                    for (int band = 0; band < kSpectralDisplayBands; ++band) {
                        ASSERT_EQ(la.transientDb[band], lb.transientDb[band]) << pos;
                        ASSERT_EQ(la.tonalDb[band], lb.tonalDb[band]) << pos;
                    }
                }
            }
            // Two equal NaNs in wetL would pass sameBits, but they would make this sum NaN and
            // fail the check below.
            double energy = 0;
            for (int j = 0; j < length; ++j) {
                ASSERT_TRUE(sameBits(a.wetL[j], b.wetL[j])) << "wide " << wide << " rate " << k.rate << " at " << j;
                ASSERT_TRUE(sameBits(a.wetR[j], b.wetR[j])) << "wide " << wide << " rate " << k.rate << " at " << j;
                ASSERT_TRUE(sameBits(a.dryL[j], b.dryL[j])) << "wide " << wide << " rate " << k.rate << " at " << j;
                ASSERT_TRUE(sameBits(a.dryR[j], b.dryR[j])) << "wide " << wide << " rate " << k.rate << " at " << j;
                energy += a.wetL[j] * a.wetL[j];
            }
            EXPECT_GT(energy, 1.0);  // the comparison saw real output, not silence
            for (int c = 0; c < 2; ++c)
                for (int bin = 0; bin <= single.fftSize() / 2; ++bin)
                    ASSERT_EQ(single.transientMasks(c)[bin], chunked.transientMasks(c)[bin]);
        }
    }
}

TEST(SpectralChunk, NotPreparedPassesTheChunkUntouched)
{
    SpectralSplitter s;
    // The NaN is why the result is compared by bits: it would not equal itself under ==.
    std::vector<double> wl{0.5, NAN, -1}, wr{2, 3, 4}, dl{-0.25, 0, 1}, dr{9, 8, 7};
    const auto copies = std::vector<std::vector<double>>{wl, wr, dl, dr};
    s.processChunk(wl.data(), wr.data(), dl.data(), dr.data(), 3);
    const std::vector<double>* after[] = {&wl, &wr, &dl, &dr};
    for (int c = 0; c < 4; ++c)
        for (int j = 0; j < 3; ++j)
            EXPECT_TRUE(sameBits((*after[c])[j], copies[c][j]));
}

}  // namespace
}  // namespace VarnossQZ
