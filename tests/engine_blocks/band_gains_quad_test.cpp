// One channel's four band lanes in a single AVX pass against the two-lane gain computation, the
// linear gains and the band summary, over levels where some, all or no ratios need a log, tiny
// and zero totals, levels that are not numbers or not finite, and every way the results go out.

#include "engine/gain_computation_wide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/multiband_section.h"
#include "engine/processor_features.h"

namespace {

using namespace VarnossQZ;

// Both the pass and the lane form get this same floor, as a different one would change the bits of
// their ratios. Some levels below lie under it, such as 1e-20 and 1e-15.
constexpr double kFloor = 1e-12;
// Outputs are filled with this before a call and compared bit for bit afterwards, so a stray write
// and a missing one both show up.
constexpr double kUntouched = -777.25;  // what the pass must leave where it writes nothing
const double kNan = std::nan("");
const double kInf = HUGE_VAL;

// Comparing bytes makes equal NaNs match and tells -0.0 from 0.0, which == would get the wrong way
// round for this purpose. It relies on GainComputation having no padding bytes, whose contents
// would be arbitrary.
bool same(const GainComputation& x, const GainComputation& y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// The same bitwise rule as same(), for a single value: a NaN matches a NaN of the same bits, and a
// zero of the other sign is a difference.
bool sameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// Gives each of the seven fields the sentinel. A field added to GainComputation has to be set here
// as well, since same() compares the whole object.
GainComputation untouched()
{
    GainComputation g;
    g.attackRatioDb = g.sustainRatioDb = g.attackWeight = g.sustainWeight = kUntouched;
    g.attackGainDb = g.sustainGainDb = g.totalDb = kUntouched;
    return g;
}

// One row of detector input. Index l is the lane, which is also the band, so with fewer than four
// bands the last lanes still carry levels but belong to no band.
struct Levels {
    const char* name;
    double fast[4], slow[4], hold[4];
};

// Envelope levels per lane: which of the eight ratios are above 1 differs from row to row.
const Levels kLevels[] = {
    {"every ratio at or below 1", {0.5, 0.2, 0.1, 0.05}, {0.5, 0.3, 0.2, 0.05}, {0.5, 0.1, 0.05, 0.01}},
    {"attack ratios above 1 only", {0.5, 0.4, 0.3, 0.2}, {0.1, 0.1, 0.1, 0.1}, {0.2, 0.2, 0.2, 0.2}},
    {"sustain ratios above 1 only", {0.1, 0.1, 0.1, 0.1}, {0.2, 0.3, 0.4, 0.5}, {0.4, 0.3, 0.6, 0.9}},
    {"some lanes of each", {0.5, 0.1, 0.3, 0.1}, {0.1, 0.5, 0.3, 0.2}, {0.2, 0.5, 0.3, 0.15}},
    {"every ratio above 1", {0.5, 0.4, 0.3, 0.2}, {0.1, 0.2, 0.1, 0.05}, {0.9, 0.8, 0.7, 0.6}},
    {"barely above 1: tiny totals", {1.0000001, 0.3, 0.2, 0.1}, {1.0, 0.3, 0.2, 0.1}, {1.0, 0.3000001, 0.2, 0.1}},
    {"silence below the floor", {0.0, 0.0, 1e-20, 0.0}, {0.0, 1e-30, 0.0, 0.0}, {0.0, 0.0, 0.0, 1e-15}},
    {"attack ratio infinite", {1e300, 0.2, 1e300, 0.1}, {1e-300, 0.1, 0.0, 0.1}, {0.1, 0.1, 0.1, 0.1}},
    {"sustain ratio infinite", {0.0, 0.2, 1e-14, 0.1}, {0.1, 0.1, 0.1, 0.1}, {1e300, 0.3, 1e299, 0.1}},
    {"levels infinite", {kInf, 0.2, 0.1, kInf}, {0.1, kInf, 0.1, kInf}, {0.1, 0.1, kInf, kInf}},
    {"levels not numbers", {kNan, 0.2, 0.3, kNan}, {0.1, kNan, 0.1, kNan}, {0.4, 0.1, kNan, kNan}},
    {"every lane alike", {0.4, 0.4, 0.4, 0.4}, {0.1, 0.1, 0.1, 0.1}, {0.8, 0.8, 0.8, 0.8}},
    {"later lanes alike", {0.1, 0.4, 0.4, 0.4}, {0.1, 0.1, 0.1, 0.1}, {0.1, 0.8, 0.8, 0.8}},
};

// Strengths per lane for one channel. Apart from the NaN entries they stay within -1 to 1, the
// range the random tests draw from too.
struct Amounts {
    const char* name;
    double attack[4], sustain[4];
};

const Amounts kAmounts[] = {
    {"none", {0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}},
    {"signed zeros", {-0.0, 0.0, -0.0, 0.0}, {0.0, -0.0, -0.0, 0.0}},
    {"mixed", {0.5, 0.0, -0.7, 1.0}, {-0.3, 0.2, 0.0, -1.0}},
    {"attack only", {1.0, -1.0, 0.25, 0.6}, {0.0, 0.0, 0.0, 0.0}},
    {"sustain only", {0.0, 0.0, 0.0, 0.0}, {1.0, -1.0, 0.4, -0.1}},
    {"not numbers", {kNan, 0.5, 0.0, kNan}, {0.3, kNan, kNan, 0.0}},
    // Equal strengths of both signs: the summary takes the first.
    {"opposite signs", {0.5, -0.5, 0.5, -0.5}, {-0.25, 0.25, -0.25, 0.25}},
    {"opposite signs later", {-0.5, 0.5, -0.5, 0.5}, {0.25, 0.25, -0.25, -0.25}},
};

// Each pair is the attack weight, then the sustain weight. One pair holds for all four lanes of a
// call.
const double kWeights[][2] = {{1.0, 1.0}, {0.0, 0.0}, {0.5, 0.0}, {0.0, 0.8}, {kNan, 0.5}, {0.25, kNan}};

// The lane form the pass must match: two two-lane computations and the linear gains.
struct Expected {
    GainComputation lane[4];
    double gain[4];
};

// Builds the reference by calling the pair form for lanes 0 and 1 and then for lanes 2 and 3, with
// the pointers moved on by `first`. The linear gains follow from each lane's total.
Expected expectedLanes(const Levels& lv, const Amounts& am, const double w[2], bool force)
{
    Expected e;
    for (int first = 0; first < 4; first += 2) {
        // The pair form takes a weight per lane while the pass takes one per channel, so each
        // weight is doubled up here.
        const double wA[2] = {w[0], w[0]}, wS[2] = {w[1], w[1]};
        computeTransientGainPairWithWeights(am.attack + first, am.sustain + first, lv.fast + first, lv.slow + first,
                                            lv.hold + first, wA, wS, kFloor, force, e.lane[first],
                                            e.lane[first + 1]);
    }
    for (int l = 0; l < 4; ++l) {
        double unused;
        // linearGains converts two totals at a time. The second is given as 0.0 and its result
        // dropped, so that each lane's gain depends on that lane alone.
        linearGains(e.lane[l].totalDb, 0.0, e.gain[l], unused);
    }
    return e;
}

// The three places a call can write: all four lanes, the results and summaries by band and
// channel, and the linear gains by band and channel.
struct Outputs {
    GainQuadOutput lanes;
    BandGains out;
    double gains[kMaxBands][2];
};

// Fills every output with the sentinel. It must run before each call under test, because check()
// expects exact sentinels where nothing is to be written.
Outputs filledWithSentinels()
{
    Outputs o;
    // Each pointer leads to an array of four doubles, one per lane. An array left out of this list
    // would hold arbitrary values before the call.
    for (double* p : {o.lanes.attackRatioDb, o.lanes.sustainRatioDb, o.lanes.attackWeight, o.lanes.sustainWeight,
                      o.lanes.attackGainDb, o.lanes.sustainGainDb, o.lanes.totalDb, o.lanes.gain})
        for (int l = 0; l < 4; ++l) p[l] = kUntouched;
    for (auto& band : o.out.bands)
        for (auto& g : band) g = untouched();
    o.out.summary[0] = o.out.summary[1] = untouched();
    for (auto& band : o.gains) band[0] = band[1] = kUntouched;
    return o;
}

// Checks one call against the lane form; returns a description of the first difference.
std::string check(const Levels& lv, const Amounts& am, const double w[2], int bands, int channel, bool linked,
                  bool force)
{
    // Returns an empty string when everything agrees. The lanes are compared first, so a fault in
    // the computation is reported before the outputs that derive from it.
    Outputs o = filledWithSentinels();
    const BandQuadInput in{am.attack, am.sustain, lv.fast, lv.slow, lv.hold, w[0], w[1]};
    computeBandGainsQuad(in, bands, channel, linked, kFloor, force, o.lanes, o.out, o.gains);
    const Expected e = expectedLanes(lv, am, w, force);

    // All four lanes are checked whatever the band count is. With two bands, lanes 2 and 3 must
    // still match here, though nothing of them may reach the per-band outputs.
    for (int l = 0; l < 4; ++l) {
        if (!same(o.lanes.lane(l), e.lane[l])) return "lane " + std::to_string(l);
        if (!sameBits(o.lanes.gain[l], e.gain[l])) return "linear gain of lane " + std::to_string(l);
    }
    // The expected lanes go into channel 0 whichever channel the pass wrote, and summarizeBands is
    // asked for channel 0 to match. Just the first `bands` entries are filled, the ones the count
    // covers.
    BandGains inBands;
    for (int b = 0; b < bands; ++b) inBands.bands[b][0] = e.lane[b];
    const GainComputation whole = MultibandSection::summarizeBands(inBands, bands, 0);
    // Without force the pass has to deliver the summary as shownGainsOnly leaves it; with force it
    // has to deliver the whole one.
    const GainComputation summary = force ? whole : shownGainsOnly(whole);

    for (int c = 0; c < 2; ++c) {
        // Linked calls must write the same values to both channels. Otherwise the other channel
        // has to keep its sentinels.
        const bool written = linked || c == channel;
        for (int b = 0; b < kMaxBands; ++b) {
            const bool used = written && b < bands;
            // The linear gains are written with and without force, unlike the per-band results
            // below.
            if (!sameBits(o.gains[b][c], used ? e.gain[b] : kUntouched))
                return "gain of band " + std::to_string(b) + " channel " + std::to_string(c);
            // Per-band results are expected with force alone; without it they must stay untouched.
            // The conditional yields a temporary, which the reference keeps alive to the end of
            // the loop body.
            const GainComputation& want = used && force ? e.lane[b] : untouched();
            if (!same(o.out.bands[b][c], want))
                return "result of band " + std::to_string(b) + " channel " + std::to_string(c);
        }
        if (!same(o.out.summary[c], written ? summary : untouched())) return "summary of channel " + std::to_string(c);
    }
    return {};
}

TEST(BandGainsQuad, EveryLaneAndEveryOutputIsTheLaneForms)
{
    // The pass runs AVX instructions, which would stop the program on a processor that lacks them.
    if (!processorHasAvx()) GTEST_SKIP() << "no AVX on this processor";
    // The full cross product: 13 level rows, 8 amount rows, 6 weight pairs, 3 band counts, force
    // on and off, and 3 channel cases (linked once, unlinked for each channel), which makes 11232
    // calls.
    for (const Levels& lv : kLevels)
        for (const Amounts& am : kAmounts)
            for (const auto& w : kWeights)
                for (int bands = 2; bands <= 4; ++bands)
                    for (bool force : {false, true})
                        for (bool linked : {true, false})
                            for (int channel = 0; channel < (linked ? 1 : 2); ++channel) {
                                const std::string diff = check(lv, am, w, bands, channel, linked, force);
                                ASSERT_TRUE(diff.empty())
                                    << lv.name << ", amounts " << am.name << ", weights " << w[0] << " " << w[1]
                                    << ", " << bands << " bands, force " << force << ", linked " << linked
                                    << ", channel " << channel << ": " << diff;
                            }
}

// Levels drawn over 280 dB with specials now and then, the lanes each on their own, so the
// log and exp skips see every mix of lanes from one call to the next.
TEST(BandGainsQuad, RandomLevelsAreTheLaneForms)
{
    if (!processorHasAvx()) GTEST_SKIP() << "no AVX on this processor";
    // A fixed seed gives the same sequence on each run, so the index in a failure message leads
    // back to the same input.
    std::uint64_t state = 99;
    const auto uniform = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 53 bits scaled by 2 to the power -53 give a value from 0 up to but not including
        // 1, each one exact in a double.
        return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
    };
    const double specials[] = {0.0, kNan, kInf, 1e300, 1e-300};
    const auto level = [&] {
        const double u = uniform();
        // The draw that picks this case also picks the special: u below 0.02 times 250 lies below
        // 5, so 0.013 gives 3.25 and thus entry 3, 1e300. The remainder keeps the index in range
        // even if rounding reached 5.
        if (u < 0.02) return specials[static_cast<int>(u * 250.0) % 5];
        if (u < 0.3) return 0.25;  // equal levels: ratios of exactly 1
        // The exponent runs from -14 to 0, so the lowest levels fall under the floor of 1e-12.
        return std::pow(10.0, -14.0 + 14.0 * uniform());
    };
    for (int i = 0; i < 20000; ++i) {
        Levels lv{"random", {}, {}, {}};
        Amounts am{"random", {}, {}};
        for (int l = 0; l < 4; ++l) {
            lv.fast[l] = level();
            lv.slow[l] = level();
            lv.hold[l] = level();
            // About a fifth of the amounts are exactly 0 and the rest lie in -1 to 1, so zero and
            // non-zero strengths mix within one call.
            am.attack[l] = uniform() < 0.2 ? 0.0 : 2.0 * uniform() - 1.0;
            am.sustain[l] = uniform() < 0.2 ? 0.0 : 2.0 * uniform() - 1.0;
        }
        const double w[2] = {uniform() < 0.1 ? 0.0 : uniform(), uniform() < 0.1 ? 0.0 : uniform()};
        const int bands = 2 + i % 3;
        // The band count and linking both follow i % 3: unlinked calls have two bands, linked ones
        // three or four. The table test covers the other combinations.
        const bool force = i % 5 == 0, linked = i % 3 != 0;
        const std::string diff = check(lv, am, w, bands, linked ? 0 : i % 2, linked, force);
        ASSERT_TRUE(diff.empty()) << i << ": " << diff;
    }
}

}  // namespace

namespace {

// A run of samples, each as one call of the per-sample pass would give it: runs of 1, odd and
// longer lengths, amounts the same throughout or moving from sample to sample, the lanes of a
// channel among both channels' lanes as the section keeps them.
TEST(BandGainsQuad, RunIsOneCallPerSample)
{
    if (!processorHasAvx()) GTEST_SKIP() << "no AVX on this processor";
    std::uint64_t state = 5;
    const auto uniform = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
    };
    const double specials[] = {0.0, kNan, kInf, 1e300};
    const auto level = [&] {
        const double u = uniform();
        // Four specials here, so u below 0.02 is scaled by 200 to land in 0 to 3.
        if (u < 0.02) return specials[static_cast<int>(u * 200.0) % 4];
        if (u < 0.2) return 0.125;
        return std::pow(10.0, -10.0 + 10.0 * uniform());
    };
    // Buffers are sized for this many samples whatever the run length, which leaves room to see
    // whether a shorter run writes past its end.
    constexpr int kMax = 40;
    constexpr int kStride = 8;  // both channels' four lanes per sample
    for (int n : {1, 2, 3, 7, 16, 33, kMax})
        for (int bands = 2; bands <= 4; ++bands)
            for (bool moving : {false, true})
                for (bool linked : {true, false})
                    for (int channel = 0; channel < (linked ? 1 : 2); ++channel) {
                        // Laid out sample by sample, eight lanes each: lanes 0 to 3 for channel 0,
                        // then 4 to 7 for channel 1.
                        std::vector<double> fast(kMax * kStride), slow(fast.size()), hold(fast.size());
                        for (std::size_t i = 0; i < fast.size(); ++i) {
                            fast[i] = level();
                            slow[i] = level();
                            hold[i] = level();
                        }
                        // Moving amounts change every sample, bands beyond the count at 0.
                        std::vector<double> attack(kMax * 4, 0.0), sustain(kMax * 4, 0.0);
                        for (int j = 0; j < kMax; ++j)
                            for (int b = 0; b < bands; ++b) {
                                // When the amounts don't move, sample 0 draws them and later
                                // samples copy that row, so each row holds what a step of 0 reads
                                // from the first.
                                attack[j * 4 + b] = moving || j == 0 ? 2.0 * uniform() - 1.0 : attack[b];
                                sustain[j * 4 + b] = moving || j == 0 ? 2.0 * uniform() - 1.0 : sustain[b];
                            }
                        std::vector<double> wA(kMax), wS(kMax);
                        for (int j = 0; j < kMax; ++j) {
                            wA[j] = uniform() < 0.1 ? 0.0 : uniform();
                            wS[j] = uniform() < 0.1 ? 1.0 : uniform();
                        }
                        // Channel 1 starts at lane 4 of each sample. Sample 2 of that channel is
                        // thus read from 2 * 8 + 4 = 20 onwards.
                        const int first = channel * 4;

                        std::vector<Outputs> perSample(n, filledWithSentinels());
                        for (int j = 0; j < n; ++j) {
                            const int amounts = moving ? j * 4 : 0;
                            const BandQuadInput in{attack.data() + amounts, sustain.data() + amounts,
                                                   fast.data() + j * kStride + first, slow.data() + j * kStride + first,
                                                   hold.data() + j * kStride + first, wA[j], wS[j]};
                            Outputs& o = perSample[j];
                            // Force is false because the run form has no such argument, and this
                            // is the form it must match.
                            computeBandGainsQuad(in, bands, channel, linked, kFloor, false, o.lanes, o.out, o.gains);
                        }

                        Outputs run = filledWithSentinels();
                        std::vector<double> runGains(kMax * kMaxBands * 2, kUntouched);
                        std::vector<double> attackGain(kMax, kUntouched), sustainGain(kMax, kUntouched);
                        // The step between amounts is 4 when they move and 0 when they don't, so
                        // the run then reads the first row again for each sample.
                        const BandQuadRun in{attack.data(),      sustain.data(),     moving ? 4 : 0,
                                             fast.data() + first, slow.data() + first, hold.data() + first,
                                             kStride,            wA.data(),          wS.data()};
                        // The flat vector is viewed as samples of bands of two channels. Element
                        // (j, b, c) sits at (j * kMaxBands + b) * 2 + c, the index the check below
                        // uses.
                        const BandQuadRunGains out{reinterpret_cast<double(*)[kMaxBands][2]>(runGains.data()),
                                                   attackGain.data(), sustainGain.data()};
                        computeBandGainsQuadRun(in, n, bands, channel, linked, kFloor, run.lanes, out);

                        const std::string where = "run of " + std::to_string(n) + ", " + std::to_string(bands) +
                                                  " bands, moving " + std::to_string(moving) + ", linked " +
                                                  std::to_string(linked) + ", channel " + std::to_string(channel);
                        for (int j = 0; j < kMax; ++j) {
                            for (int b = 0; b < kMaxBands; ++b)
                                for (int c = 0; c < 2; ++c) {
                                    // Past the run's end the sentinel must remain. Within it, the
                                    // per-sample outputs hold sentinels for unused bands and
                                    // channels, so those are checked by the same comparison.
                                    const double want = j < n ? perSample[j].gains[b][c] : kUntouched;
                                    ASSERT_TRUE(sameBits(runGains[(j * kMaxBands + b) * 2 + c], want))
                                        << where << ": sample " << j << " gain of band " << b << " channel " << c;
                                }
                            // Index 0 merely keeps the reference valid for samples past the run;
                            // their expected value is the sentinel, not this summary.
                            const GainComputation& summary = perSample[j < n ? j : 0].out.summary[channel];
                            ASSERT_TRUE(sameBits(attackGain[j], j < n ? summary.attackGainDb : kUntouched))
                                << where << ": sample " << j;
                            ASSERT_TRUE(sameBits(sustainGain[j], j < n ? summary.sustainGainDb : kUntouched))
                                << where << ": sample " << j;
                        }
                        // The run has one set of lane outputs for all its samples, and after the
                        // call it must hold those of the last sample.
                        const GainQuadOutput& last = perSample[n - 1].lanes;
                        for (int l = 0; l < 4; ++l) {
                            ASSERT_TRUE(same(run.lanes.lane(l), last.lane(l))) << where << ": lane " << l;
                            ASSERT_TRUE(sameBits(run.lanes.gain[l], last.gain[l])) << where << ": lane " << l;
                        }
                    }
}

}  // namespace
