// The multiband section in chunks against the same section sample by sample: every output,
// summary and state bit for bit, across amount changes, restarted fades, link changes,
// splits that part and meet again, the editor open or closed, and both instruction sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/multiband_section.h"
#include "section_signals.h"

namespace VarnossQZ {
namespace {

// Bit comparison: two NaNs with the same bits count as equal and 0.0 differs from -0.0, where ==
// would say the opposite on both. The inputs contain a NaN and infinities, so == could fail on
// results that agree.
bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Only the first two values of a band follow the scale. At 1 band 0 gets 0.8 and -0.6 and band 2
// gets -0.2 and 0.2, so both signs occur; 0 turns every amount off and -1 flips each sign. The
// last two values and the crossovers stay put, so a change of scale is a change of amounts alone.
ShaperSettings shaping(double scale)
{
    ShaperSettings s;
    for (int b = 0; b < kMaxBands; ++b)
        s.bands[b] = {scale * (0.8 - 0.5 * b), scale * (-0.6 + 0.4 * b), 2.0 + 3.0 * b, 40.0 + 30.0 * b};
    s.crossover1 = 150.0;
    s.crossover2 = 1500.0;
    s.crossover3 = 7000.0;
    return s;
}

// Toggled is linked except from kUnlinkFrom up to, but not including, kUnlinkTo.
enum class Link { Linked, Unlinked, Toggled };

struct Case {
    int phase;
    int bands;
    Link link;
    bool wide;
    int block;
    bool editor = false;  // force: the band results and whole summaries go out too
};

// Goes into each failure message so that the failing combination can be rerun alone. The link
// prints as its number: 0 linked, 1 unlinked, 2 toggled.
std::string nameOf(const Case& c)
{
    return "phase " + std::to_string(c.phase) + " bands " + std::to_string(c.bands) + " link " +
           std::to_string(static_cast<int>(c.link)) + " wide " + std::to_string(c.wide) + " block " +
           std::to_string(c.block) + " editor " + std::to_string(c.editor);
}

// Must reach beyond the last event, the second parting of audio and detection at 4701; 499 samples
// remain after it.
constexpr int kLength = 5200;
// Where something changes; chunks are cut there as the engine cuts its spans.
constexpr int kQuiet = 2000;      // the amounts go to 0
constexpr int kShaping = 2900;    // ...and back
constexpr int kRestart = 3600;    // other band count, fade restarted, splits shared again
// The unlinked stretch spans both amount changes, so those happen unlinked in the toggled cases.
// Blocks are cut at these two points in every case, toggled or not.
constexpr int kUnlinkFrom = 1100;
constexpr int kUnlinkTo = 3300;

// Indexed by channel, then sample. The chunk inputs point straight into these vectors, so they
// must stay alive and unresized while a test runs.
struct Signals {
    std::vector<double> detection[2], audio[2], dry[2], fast[2], hold[2];
};

// Bursts of noise; the audio follows the detection at first, parts from it mid-chunk, follows it
// again after the restart and parts once more.
Signals signals()
{
    Signals s;
    for (int c = 0; c < 2; ++c) {
        s.detection[c].resize(kLength);
        s.audio[c].resize(kLength);
        s.dry[c].resize(kLength);
        s.fast[c].resize(kLength);
        s.hold[c].resize(kLength);
    }
    unsigned seed = 5;
    for (int i = 0; i < kLength; ++i) {
        // 90 loud samples in every 700, the rest at a twentieth of the level, so the detectors see
        // repeated attacks and decays.
        const double burst = (i % 700) < 90 ? 1.0 : 0.05;
        for (int c = 0; c < 2; ++c) {
            s.detection[c][i] = burst * noise(seed);
            // With the noise at 0 this is 0.048 in a burst and 0.0024 between bursts. As an
            // amplitude the tests' -30 dB is about 0.032, so the level passes from one side to the
            // other.
            s.fast[c][i] = 0.04 * burst * (1.2 + noise(seed));
            s.hold[c][i] = 0.03 * (1.0 + noise(seed));
        }
    }
    for (int i = 0; i < kLength; ++i) {
        // 1003 and 4701 are not cut points. Counted from the cuts before them (0 and 3600) they
        // fall inside a block for sizes 7, 64 and 150, so the audio leaves the detection in the
        // middle of a chunk.
        const bool follows = i < 1003 || (i >= kRestart && i < 4701);
        for (int c = 0; c < 2; ++c) {
            // Where it does not follow, the audio is the detection three samples late: sample 1003
            // takes detection sample 1000.
            s.audio[c][i] = follows ? s.detection[c][i] : s.detection[c][std::max(0, i - 3)];
            s.dry[c][i] = 0.5 * s.audio[c][i];
        }
    }
    // Written after audio and dry were derived, so each bad value sits in one signal only. The
    // audio at 777 stays finite while the detection is NaN, which also makes the two inputs differ
    // there, ahead of 1003.
    s.detection[0][777] = NAN;
    s.audio[1][1500] = INFINITY;
    s.dry[0][1600] = -INFINITY;
    return s;
}

// Half open: sample 1099 is linked, 1100 to 3299 are not, 3300 is linked again. Asking once for
// the first sample of a block is enough because blocks are cut at both points.
bool linkedAt(const Case& c, int i)
{
    if (c.link == Link::Toggled)
        return i < kUnlinkFrom || i >= kUnlinkTo;
    return c.link == Link::Linked;
}

// Both sections of a comparison go through this same sequence, so they start in equal states. The
// last argument restarts the fade, so every run also begins inside one.
void prepared(MultibandSection& section, const Case& c)
{
    section.prepare(48000.0);
    section.setWideInstructions(c.wide);
    section.setParameters(shaping(1.0));
    section.setBandCountAndPhase(c.bands, c.phase, true);
}

// Acts only when i lands exactly on a change point, which the cutting of blocks ensures. Blocks of
// 7 counted on from 1100 would otherwise go from 1996 to 2003 and pass over 2000. Call it before
// processing sample i.
void change(MultibandSection& section, const Case& c, int i)
{
    if (i == kQuiet)
        section.setParameters(shaping(0.0));
    if (i == kShaping)
        section.setParameters(shaping(-1.0));
    // The count always really changes: 2 becomes 3, 3 becomes 4 and 4 becomes 2.
    if (i == kRestart)
        section.setBandCountAndPhase(c.bands == 4 ? 2 : c.bands + 1, c.phase, true);
}

// Compares detectors, band gains and whole band results for the bands in use. Both sections must
// have taken in the same number of samples; i is the first sample not yet processed, so a reported
// difference arose before it.
void expectSameState(const MultibandSection& a, const MultibandSection& b, const Case& c, int i)
{
    for (int band = 0; band < a.bandCount(); ++band) {
        for (int ch = 0; ch < 2; ++ch) {
            const BandDetectorView va = a.bandDetector(band, ch), vb = b.bandDetector(band, ch);
            ASSERT_TRUE(same(va.fast(), vb.fast()) && same(va.slow(), vb.slow()) && same(va.hold(), vb.hold()))
                << nameOf(c) << " sample " << i << " band " << band << " channel " << ch;
            ASSERT_TRUE(same(a.bandGain(band, ch), b.bandGain(band, ch))) << nameOf(c) << " sample " << i;
            const GainComputation ga = a.bandResult(band, ch), gb = b.bandResult(band, ch);
            ASSERT_EQ(std::memcmp(&ga, &gb, sizeof ga), 0) << nameOf(c) << " sample " << i << " band " << band;
        }
    }
}

TEST(MultibandChunk, ChunksGiveTheSampleBySampleResults)
{
    const Signals s = signals();
    const ThresholdLevels levels = thresholdLevelsFrom(-30.0);
    // Phase 0 gives 7 entries for each mix of bands, link and width, phase 1 gives 3. With AVX
    // that makes 126 + 54 = 180 cases, without it 90.
    std::vector<Case> cases;
    for (int phase : {0, 1})
        for (int bands : {2, 3, 4})
            for (Link link : {Link::Linked, Link::Unlinked, Link::Toggled})
                for (bool wide : {false, true})
                    for (int block : {1, 7, 64, 150}) {
                        // The wide form needs AVX; on other processors only the narrow cases run.
                        if (wide && !processorHasAvx())
                            continue;
                        // The linear split costs its set-up: fewer block sizes there.
                        if (phase == 1 && (block == 7 || block == 150))
                            continue;
                        cases.push_back({phase, bands, link, wide, block});
                        // The editor's outputs at a few block sizes.
                        if (block != 64)
                            cases.push_back({phase, bands, link, wide, block, true});
                    }

    for (const Case& c : cases) {
        // New sections for each case, so no state carries over from one combination to the next.
        MultibandSection perSample, chunked;
        prepared(perSample, c);
        prepared(chunked, c);
        int i = 0;
        while (i < kLength) {
            change(perSample, c, i);
            change(chunked, c, i);
            int n = std::min(c.block, kLength - i);
            // Shortens the block to the nearest cut inside it, whatever the order of the list,
            // since n only shrinks. With blocks of 150 the one at 1050 becomes 50 long and the
            // next starts at 1100. A cut at i itself must not count: n would become 0 and the loop
            // would stand still.
            for (int at : {kQuiet, kShaping, kRestart, kUnlinkFrom, kUnlinkTo})
                if (at > i && at < i + n)
                    n = at - i;
            const bool linked = linkedAt(c, i);

            // Runs longer than a chunk go in pieces.
            std::vector<double> sum[2], dry[2], attack[2], sustain[2];
            std::vector<GainComputation> summary[2];
            for (int ch = 0; ch < 2; ++ch) {
                sum[ch].resize(static_cast<std::size_t>(n));
                dry[ch].resize(static_cast<std::size_t>(n));
                attack[ch].resize(static_cast<std::size_t>(n));
                sustain[ch].resize(static_cast<std::size_t>(n));
                summary[ch].resize(static_cast<std::size_t>(n));
            }
            // One flat buffer in the layout sample, band, channel. totalAt repeats the arithmetic
            // of the array type used in the cast below, so the two must change together.
            std::vector<double> totals(static_cast<std::size_t>(n) * kMaxBands * 2);
            const auto totalAt = [&](int j, int band, int ch) {
                return totals[(static_cast<std::size_t>(j) * kMaxBands + band) * 2 + ch];
            };
            // While linked, the right channel gets the left channel's levels, in the chunk and in
            // the single samples alike.
            const int right = linked ? 0 : 1;
            const MultibandSection::ChunkInput in{{&s.detection[0][i], &s.detection[1][i]},
                                                  {&s.fast[0][i], &s.fast[right][i]},
                                                  {&s.hold[0][i], &s.hold[right][i]},
                                                  {&s.audio[0][i], &s.audio[1][i]},
                                                  {&s.dry[0][i], &s.dry[1][i]}};
            MultibandSection::ChunkOutput out{{sum[0].data(), sum[1].data()},
                                              {dry[0].data(), dry[1].data()},
                                              {attack[0].data(), attack[1].data()},
                                              {sustain[0].data(), sustain[1].data()}};
            // These pointers ask for the extra outputs. The other cases leave them out and check
            // only sums, dry signal and the two gains.
            if (c.editor) {
                out.bandTotalDb = reinterpret_cast<double(*)[kMaxBands][2]>(totals.data());
                out.summary[0] = summary[0].data();
                out.summary[1] = summary[1].data();
            }
            // The chunked section runs through the whole block first; the loop below then brings
            // the other one up to the same sample.
            chunked.processChunk(in, n, linked, levels, out);

            // Advances i as well, which is the only step of the outer loop. The chunk pointers
            // were taken before, so they still refer to the start of the block.
            for (int j = 0; j < n; ++j, ++i) {
                const double detection[2] = {s.detection[0][i], s.detection[1][i]};
                const double fast[2] = {s.fast[0][i], s.fast[right][i]};
                const double hold[2] = {s.hold[0][i], s.hold[right][i]};
                BandGains gains;
                perSample.detectBands(detection, linked, fast, hold, levels, c.editor, gains);
                const double audio[2] = {s.audio[0][i], s.audio[1][i]};
                const double dryIn[2] = {s.dry[0][i], s.dry[1][i]};
                double wantSum[2], wantDry[2];
                if (c.editor) {
                    for (int ch = 0; ch < 2; ++ch) {
                        ASSERT_EQ(std::memcmp(&summary[ch][j], &gains.summary[ch], sizeof(GainComputation)), 0)
                            << nameOf(c) << " sample " << i << " channel " << ch;
                        for (int band = 0; band < perSample.bandCount(); ++band)
                            ASSERT_TRUE(same(totalAt(j, band, ch), gains.bands[band][ch].totalDb))
                                << nameOf(c) << " sample " << i << " band " << band;
                    }
                }
                // Comes after detectBands for the same sample, because the band sum is weighted by
                // the gains found there.
                perSample.splitAndSum(audio, dryIn, wantSum, wantDry);
                for (int ch = 0; ch < 2; ++ch) {
                    ASSERT_TRUE(same(sum[ch][j], wantSum[ch])) << nameOf(c) << " sample " << i << " channel " << ch;
                    ASSERT_TRUE(same(dry[ch][j], wantDry[ch])) << nameOf(c) << " sample " << i << " channel " << ch;
                    ASSERT_TRUE(same(attack[ch][j], gains.summary[ch].attackGainDb)) << nameOf(c) << " sample " << i;
                    ASSERT_TRUE(same(sustain[ch][j], gains.summary[ch].sustainGainDb)) << nameOf(c) << " sample " << i;
                }
            }
            // State can be compared only at the end of a block, where both sections have reached
            // the same sample.
            expectSameState(perSample, chunked, c, i);
        }
    }
}

// The engine goes from chunks to single samples and back (a path fade runs sample by sample):
// both forms keep the same state, so they can take turns.
TEST(MultibandChunk, ChunksAndSingleSamplesTakeTurns)
{
    const Signals s = signals();
    const ThresholdLevels levels = thresholdLevelsFrom(-30.0);
    for (int phase : {0, 1}) {
        // Four bands, toggled link, and the wide form where the processor has it. This test does
        // not call change, so amounts and band count stay as prepared.
        const Case c{phase, 4, Link::Toggled, processorHasAvx(), 13};
        MultibandSection reference, mixed;
        prepared(reference, c);
        prepared(mixed, c);
        int turn = 0;
        for (int i = 0; i < kLength;) {
            const bool linked = linkedAt(c, i);
            const int right = linked ? 0 : 1;
            // One sample in the single form: detection first, then the split that uses its gains.
            // It serves both sections, so they differ only where a chunk takes the place of
            // thirteen such steps.
            const auto step = [&](MultibandSection& section, int at, double sum[2], double dry[2]) {
                const double detection[2] = {s.detection[0][at], s.detection[1][at]};
                const double fast[2] = {s.fast[0][at], s.fast[right][at]};
                const double hold[2] = {s.hold[0][at], s.hold[right][at]};
                BandGains gains;
                section.detectBands(detection, linked, fast, hold, levels, false, gains);
                const double audio[2] = {s.audio[0][at], s.audio[1][at]};
                const double dryIn[2] = {s.dry[0][at], s.dry[1][at]};
                section.splitAndSum(audio, dryIn, sum, dry);
            };
            // Chunks of 13 at the odd turns, single samples at the even ones.
            const bool chunk = turn++ % 2 == 1;
            // A run stops at the next link change, because processChunk takes one link flag for
            // all its samples. At 1092 only 8 samples are left before 1100, so n is 8.
            const int next = i < kUnlinkFrom ? kUnlinkFrom : (i < kUnlinkTo ? kUnlinkTo : kLength);
            const int n = std::min(13, next - i);
            // 16 places are enough for the longest run of 13.
            double sum[2][16], dry[2][16], attack[2][16], sustain[2][16];
            if (chunk) {
                const MultibandSection::ChunkInput in{{&s.detection[0][i], &s.detection[1][i]},
                                                      {&s.fast[0][i], &s.fast[right][i]},
                                                      {&s.hold[0][i], &s.hold[right][i]},
                                                      {&s.audio[0][i], &s.audio[1][i]},
                                                      {&s.dry[0][i], &s.dry[1][i]}};
                mixed.processChunk(in, n, linked, levels,
                                   {{sum[0], sum[1]}, {dry[0], dry[1]}, {attack[0], attack[1]},
                                    {sustain[0], sustain[1]}});
            }
            // The reference always goes sample by sample. On single turns the mixed section does
            // too and stores its results where a chunk would have put them, so one comparison
            // serves both kinds of turn.
            for (int j = 0; j < n; ++j) {
                double want[2], wantDry[2];
                step(reference, i + j, want, wantDry);
                if (!chunk) {
                    double got[2], gotDry[2];
                    step(mixed, i + j, got, gotDry);
                    sum[0][j] = got[0];
                    sum[1][j] = got[1];
                    dry[0][j] = gotDry[0];
                    dry[1][j] = gotDry[1];
                }
                for (int ch = 0; ch < 2; ++ch) {
                    ASSERT_TRUE(same(sum[ch][j], want[ch])) << "phase " << phase << " sample " << i + j;
                    ASSERT_TRUE(same(dry[ch][j], wantDry[ch])) << "phase " << phase << " sample " << i + j;
                }
            }
            i += n;
            // Checked after every turn, so a state left wrong by one form shows before the other
            // form continues from it.
            expectSameState(reference, mixed, c, i);
        }
    }
}

}  // namespace
}  // namespace VarnossQZ
