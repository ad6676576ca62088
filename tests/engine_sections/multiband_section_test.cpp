// The multiband section: band sums against the dry path, detection per band, fades.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/gain_computation_wide.h"
#include "engine/multiband_section.h"
#include "section_signals.h"

namespace VarnossQZ {
namespace {

// The arguments detectBands needs when detection should not matter: zero full-band levels and a
// very low threshold.
struct Neutral {
    ThresholdLevels levels = thresholdLevelsFrom(-80.0);
    double fast[2] = {0, 0};
    double hold[2] = {0, 0};
    BandGains gains;
};

// With no amounts every band gain is 1: the band sum equals the dry path sample for sample.
TEST(MultibandSection, NeutralBandSumMatchesTheDryPath)
{
    for (double rate : {44100.0, 96000.0}) {
        for (int phase : {0, 1}) {
            for (int bands = 2; bands <= 4; ++bands) {
                MultibandSection section;
                section.prepare(rate);
                section.setParameters(ShaperSettings{});
                section.setBandCountAndPhase(bands, phase, false);
                Neutral n;
                unsigned seed = 7;
                // The energy keeps the test honest: two silent outputs would also differ by
                // nothing, so the dry path must be shown to carry signal.
                double worst = 0, energy = 0;
                for (int i = 0; i < 12000; ++i) {
                    const double x[2] = {noise(seed), noise(seed)};
                    section.detectBands(x, true, n.fast, n.hold, n.levels, false, n.gains);
                    double sum[2], dry[2];
                    section.splitAndSum(x, x, sum, dry);
                    for (int c = 0; c < 2; ++c) {
                        worst = std::max(worst, std::fabs(sum[c] - dry[c]));
                        energy += dry[c] * dry[c];
                    }
                }
                // Phase 1 is allowed a thousand times the deviation of phase 0; neither is asked
                // to match to the last bit.
                EXPECT_LT(worst, phase == 1 ? 1e-6 : 1e-9) << rate << " " << phase << " " << bands;
                EXPECT_GT(energy, 100.0);
            }
        }
    }
}

TEST(MultibandSection, SummaryTakesTheStrongestBand)
{
    // Each group of fields gets its own contest between bands, and the values are chosen so that
    // signs, ties and the band count matter.
    BandGains g;
    g.bands[0][0].attackGainDb = 3;
    g.bands[1][0].attackGainDb = -5;
    g.bands[2][0].attackGainDb = 5;  // same magnitude: the lower band stays
    // Band 0 has the larger ratio but little weight. Ratio and weight are both expected from band
    // 1, so the pair must come from one band and the larger ratio alone does not win.
    g.bands[0][0].attackRatioDb = 10;
    g.bands[0][0].attackWeight = 0.1;
    g.bands[1][0].attackRatioDb = 4;
    g.bands[1][0].attackWeight = 1.0;
    g.bands[0][0].totalDb = 2;
    g.bands[1][0].totalDb = -6;
    g.bands[2][0].totalDb = 6;
    g.bands[3][0].totalDb = 20;  // beyond the count
    const auto s = MultibandSection::summarizeBands(g, 3, 0);
    // Magnitude decides and the sign is kept: 3 loses to -5, and the later 5 only ties.
    EXPECT_EQ(s.attackGainDb, -5);
    EXPECT_EQ(s.attackRatioDb, 4);
    EXPECT_EQ(s.attackWeight, 1.0);
    // The tie goes the other way here than for the attack gain: among 2, -6 and 6 the result is 6.
    // Once band 2 drops to 5, the -6 wins on magnitude. The 20 in band 3 must not count, since
    // only three bands are asked for.
    EXPECT_EQ(s.totalDb, 6);
    g.bands[2][0].totalDb = 5;
    EXPECT_EQ(MultibandSection::summarizeBands(g, 3, 0).totalDb, -6);
    // No bands at all gives zeros.
    const auto none = MultibandSection::summarizeBands(g, 0, 0);
    EXPECT_EQ(none.totalDb, 0);
    EXPECT_EQ(none.attackGainDb, 0);
}

TEST(MultibandSection, BandCountIsClamped)
{
    // Counts outside 2 to 4 go to the nearer end: -3 gives 2 and 9 gives 4.
    EXPECT_EQ(clampBandCount(-3), 2);
    EXPECT_EQ(clampBandCount(3), 3);
    EXPECT_EQ(clampBandCount(9), 4);
}

// Sets band 0 alone; the other bands keep their default amounts, which the tests below rely on
// being neutral.
ShaperSettings withBands(double attackBand0, double sustainBand0 = 0)
{
    ShaperSettings s;
    s.bands[0].attack = attackBand0;
    s.bands[0].sustain = sustainBand0;
    return s;
}

// Only the band with an amount gains, only where its own signal has a transient, and the band
// sum moves away from the dry path only in that band's frequencies.
TEST(MultibandSection, BandsAreSelective)
{
    const double rate = 48000;
    MultibandSection section;
    section.prepare(rate);
    section.setParameters(withBands(1.0));
    section.setBandCountAndPhase(3, 0, false);
    const ThresholdLevels levels = thresholdLevelsFrom(-60);
    // 0.5 is about -6 dB, far above the -60 dB threshold, so the full-band level does not hold
    // back any band and only the band's own signal decides.
    const double loud[2] = {0.5, 0.5};
    BandGains gains;
    double lowBoost = 0, otherDeviation = 0, highDifference = 0, lowDifference = 0;
    std::vector<double> difference;
    for (int i = 0; i < 24000; ++i) {
        // A steady 5 kHz tone and a 60 Hz burst starting at 0.25 s.
        const double low = i >= 12000 ? 0.5 * std::sin(2 * 3.141592653589793 * 60 * i / rate) : 0.0;
        const double x = 0.3 * std::sin(2 * 3.141592653589793 * 5000 * i / rate) + low;
        const double in[2] = {x, x};
        section.detectBands(in, true, loud, loud, levels, false, gains);
        // Band gains must be read after detectBands for this sample and before the next call
        // replaces them.
        lowBoost = std::max(lowBoost, section.bandGain(0, 0));
        for (int b = 1; b < 4; ++b)
            otherDeviation = std::max(otherDeviation, std::fabs(section.bandGain(b, 0) - 1.0));
        double sum[2], dry[2];
        section.splitAndSum(in, in, sum, dry);
        // The tone passes both paths alike, so what is left is what the low band's gain added.
        difference.push_back(sum[0] - dry[0]);
    }
    EXPECT_GT(lowBoost, 1.5);
    // Exactly 0: bands without an amount must have a gain of precisely 1 throughout. The loop
    // reaches band 3 too, which is beyond the three in use.
    EXPECT_EQ(otherDeviation, 0.0);
    // The difference (processed minus dry) holds the low band only.
    for (std::size_t i = 2; i < difference.size(); ++i) {
        // The second difference weighs by frequency: a sine is scaled by 2 - 2cos(w). At 48 kHz
        // that is about 0.00006 for 60 Hz and about 0.41 for 5 kHz, so even a small share of the
        // tone in the difference would break the 1 percent limit below.
        const double second = difference[i] - 2 * difference[i - 1] + difference[i - 2];
        highDifference = std::max(highDifference, std::fabs(second));
        lowDifference = std::max(lowDifference, std::fabs(difference[i]));
    }
    // Makes sure there is a difference to judge; the ratio test that follows would mean little on
    // near silence.
    EXPECT_GT(lowDifference, 0.05);
    EXPECT_LT(highDifference, lowDifference * 0.01);
}

// The threshold acts on the full-band level: below it no band gains, however loud it is.
TEST(MultibandSection, FullBandLevelGatesTheBands)
{
    for (bool above : {false, true}) {
        MultibandSection section;
        section.prepare(48000);
        section.setParameters(withBands(1.0));
        section.setBandCountAndPhase(2, 0, false);
        const ThresholdLevels levels = thresholdLevelsFrom(-20);
        // Against a threshold of -20 dB, 1.0 is 0 dB and 0.01 is -40 dB. The band's own input is
        // the same loud tone in both runs, so only this level can explain a different outcome.
        const double full[2] = {above ? 1.0 : 0.01, above ? 1.0 : 0.01};
        BandGains gains;
        // Starts at the neutral gain, so it records only boosts; with the gate closed it must
        // still be exactly 1.
        double peak = 1;
        for (int i = 0; i < 4800; ++i) {
            // 0.01 radians per sample is about 76 Hz at 48 kHz, which lies in the lowest band. The
            // silence before it gives the detector a clear onset.
            const double x = i >= 2400 ? 0.9 * std::sin(0.01 * i) : 0.0;
            const double in[2] = {x, x};
            section.detectBands(in, true, full, full, levels, false, gains);
            peak = std::max(peak, section.bandGain(0, 0));
        }
        if (above)
            EXPECT_GT(peak, 1.5);
        else
            EXPECT_EQ(peak, 1.0);
    }
}

TEST(MultibandSection, UnlinkingCarriesTheLeftStateToTheRight)
{
    MultibandSection section;
    section.prepare(48000);
    section.setParameters(withBands(0.5, 0.5));
    section.setBandCountAndPhase(4, 0, false);
    const ThresholdLevels levels = thresholdLevelsFrom(-60);
    const double full[2] = {0.5, 0.5};
    BandGains gains;
    unsigned seed = 2;
    for (int i = 0; i < 3000; ++i) {
        // The right input is a hundred times quieter than the left. A right detector that had
        // followed its own input would hold a plainly different state by the end of this loop.
        const double in[2] = {noise(seed), 0.01 * noise(seed)};
        section.detectBands(in, true, full, full, levels, false, gains);
    }
    // From the first unlinked sample both channels continue from the linked state.
    const double same[2] = {0.2, 0.2};
    // Both channels get the same value, so equal states before this sample give equal states after
    // it and the exact comparison below is fair.
    section.detectBands(same, false, full, full, levels, false, gains);
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(section.bandDetector(b, 1).fast(), section.bandDetector(b, 0).fast()) << b;
        EXPECT_EQ(section.bandDetector(b, 1).hold(), section.bandDetector(b, 0).hold()) << b;
        // Rules out that the channels agree merely because both are still at zero.
        EXPECT_GT(section.bandDetector(b, 0).fast(), 0.0) << b;
    }
}

// After a band-count or phase change that restarts the fade, both inputs ramp in over 5 ms.
TEST(MultibandSection, RestartedFadeRampsTheInputs)
{
    const double rate = 48000;
    // 5 ms at 48 kHz is 240 samples.
    const int fade = 240;
    for (int phase : {0, 1}) {
        MultibandSection faded, plain;
        for (MultibandSection* m : {&faded, &plain}) {
            m->prepare(rate);
            m->setParameters(ShaperSettings{});
        }
        // The last argument is the only difference between the two sections: one fades by itself,
        // the other gets input already multiplied by the ramp.
        faded.setBandCountAndPhase(3, phase, true);
        plain.setBandCountAndPhase(3, phase, false);
        unsigned seed = 4;
        for (int i = 0; i < 600; ++i) {
            const double x = noise(seed);
            // The first sample is already at 1/240 rather than 0, and sample 239 reaches 1. The
            // comparison is exact, so the section's ramp must follow this same count.
            const double f = i < fade ? (i + 1.0) / fade : 1.0;
            // The channels have opposite signs, so a mix-up between them would show. The left is
            // checked in the sum and the right in the dry path.
            const double in[2] = {x, -x};
            const double ramped[2] = {x * f, -x * f};
            double sumA[2], dryA[2], sumB[2], dryB[2];
            faded.splitAndSum(in, in, sumA, dryA);
            plain.splitAndSum(ramped, ramped, sumB, dryB);
            ASSERT_EQ(sumA[0], sumB[0]) << i;
            ASSERT_EQ(dryA[1], dryB[1]) << i;
        }
    }
}

TEST(MultibandSection, CrossoverSettings)
{
    MultibandSection section;
    section.prepare(48000);
    ShaperSettings s;
    s.crossover1 = 8000;
    s.crossover2 = 200;
    s.crossover3 = 2000;
    section.setParameters(s);
    section.setBandCountAndPhase(4, 0, false);
    // crossoverHz keeps the values in the order they were set, while crossoverFrequencies gives
    // them ascending: 8000, 200, 2000 becomes 200, 2000, 8000.
    EXPECT_EQ(section.crossoverHz()[0], 8000);
    EXPECT_EQ(section.crossoverFrequencies()[0], 200);
    EXPECT_EQ(section.crossoverFrequencies()[1], 2000);
    EXPECT_EQ(section.crossoverFrequencies()[2], 8000);

    // A value that is not finite is refused one by one: each such crossover keeps its last good
    // value, here 8000 and 200, instead of falling back to a default.
    s.crossover1 = std::nan("");
    s.crossover2 = INFINITY;
    section.setParameters(s);
    EXPECT_EQ(section.crossoverHz()[0], 8000);
    EXPECT_EQ(section.crossoverHz()[1], 200);

    // Two bands: the lowest band looks at 10 ms, the upper one at one period of its crossover.
    s = ShaperSettings{};
    s.crossover1 = 400;
    section.setParameters(s);
    section.setBandCountAndPhase(2, 0, false);
    // At 48 kHz 10 ms is 480 samples, and one period of 400 Hz is 48000 / 400 = 120. Band 2 is not
    // in use with two bands and has the 10 ms length.
    EXPECT_EQ(section.bandDetector(0, 0).windowLength(), 480);
    EXPECT_EQ(section.bandDetector(1, 1).windowLength(), 120);
    EXPECT_EQ(section.bandDetector(2, 0).windowLength(), 480);
    s.crossover1 = 30;  // a period longer than 20 ms is held to 20 ms
    section.setParameters(s);
    // A period of 30 Hz would be 1600 samples; the limit of 20 ms makes it 960. setParameters
    // alone must bring the new length, as the band count is not set again.
    EXPECT_EQ(section.bandDetector(1, 0).windowLength(), 960);
}

TEST(MultibandSection, ResetGivesTheOutputOfAFreshSection)
{
    // Starts from the same seed on each call, so two sections in equal states must give equal
    // vectors. It goes from linked to unlinked at 2000 and so ends unlinked, which reset has to
    // undo as well.
    const auto render = [](MultibandSection& m) {
        std::vector<double> out;
        const ThresholdLevels levels = thresholdLevelsFrom(-50);
        const double full[2] = {0.3, 0.2};
        BandGains gains;
        unsigned seed = 6;
        for (int i = 0; i < 5000; ++i) {
            const double in[2] = {noise(seed), noise(seed)};
            m.detectBands(in, i < 2000, full, full, levels, true, gains);
            double sum[2], dry[2];
            m.splitAndSum(in, in, sum, dry);
            // Collects both sums, both dry outputs and one band total. The total is filled in
            // because detectBands is called with force on.
            out.insert(out.end(), {sum[0], sum[1], dry[0], dry[1], gains.bands[2][1].totalDb});
        }
        return out;
    };
    ShaperSettings s;
    for (int b = 0; b < 4; ++b) {
        // Attack runs from -0.4 to 0.5 and sustain from 0.5 to -0.1 across the bands, so every
        // band has something to do.
        s.bands[b].attack = 0.3 * b - 0.4;
        s.bands[b].sustain = 0.5 - 0.2 * b;
    }
    for (int phase : {0, 1}) {
        MultibandSection fresh, used;
        for (MultibandSection* m : {&fresh, &used}) {
            m->prepare(48000);
            m->setParameters(s);
        }
        fresh.setBandCountAndPhase(4, phase, false);
        // The used section first runs with another band count, the other phase and a restarted
        // fade, then with the final layout. Traces of either run would show after the reset.
        used.setBandCountAndPhase(3, 1 - phase, true);
        render(used);
        used.setBandCountAndPhase(4, phase, false);
        render(used);
        used.setParameters(s);
        // Called after the final layout and parameters are set: reset is expected to clear the
        // running state and keep the settings, since nothing is set again before the render.
        used.reset();
        // Exact equality over 25000 values per section. The two calls work on different sections,
        // so the order in which they are evaluated does not matter.
        EXPECT_EQ(render(fresh), render(used)) << phase;
    }
}

TEST(MultibandSection, AudioSplitIsItsOwnCrossoverWhetherOrNotItFollowsTheDetection)
{
    // The audio split first gets exactly the detection input (as with no lookahead), then a
    // different one, then the same again; throughout it must be a crossover of its own fed with
    // the audio, weighted by the band gains. A reset lets it follow the detection again.
    const double rate = 48000;
    ShaperSettings settings;
    // Attack amounts of 0.7, 0.3, -0.1 and -0.5 with sustain of the opposite sign, so the sum is a
    // real weighting and not just the bands added up.
    for (int b = 0; b < 4; ++b)
        settings.bands[b] = {0.7 - 0.4 * b, -0.5 + 0.3 * b, 10.0, 200.0};
    MultibandSection section;
    section.prepare(rate);
    section.setParameters(settings);
    section.setBandCountAndPhase(4, 0, false);
    // The settings above leave the crossovers at their defaults, so these three must equal the
    // defaults of ShaperSettings. If those change, the reference splits elsewhere and the test
    // fails.
    const double crossovers[3] = {200, 2000, 8000};
    const ThresholdLevels levels = thresholdLevelsFrom(-60);

    // The second round uses other noise and a new reference, so it passes only if the reset at the
    // end of the first clears the filters completely.
    for (int round = 0; round < 2; ++round) {
        MinimumPhaseCrossover reference;
        reference.setSampleRate(rate);
        reference.design(4, crossovers);
        unsigned seed = 31 + round;
        double previous[2] = {0.0, 0.0};
        for (int i = 0; i < 6000; ++i) {
            const double burst = (i % 1200) < 150 ? 1.0 : 0.1;
            const double detection[2] = {burst * noise(seed), burst * noise(seed)};
            // In the middle stretch the audio is the detection one sample late. From 4000 the
            // inputs are equal again but the filters still remember different pasts, so sharing
            // the detection's bands at once would give wrong sums.
            const bool follows = i < 2000 || i >= 4000;
            const double audio[2] = {follows ? detection[0] : previous[0], follows ? detection[1] : previous[1]};
            // Updated after the audio has been chosen; earlier, the late signal would equal the
            // current one and the inputs would not part.
            previous[0] = detection[0];
            previous[1] = detection[1];
            const double fast[2] = {0.5, 0.5}, hold[2] = {0.4, 0.4};
            BandGains gains;
            section.detectBands(detection, true, fast, hold, levels, false, gains);
            double sum[2], dryOut[2];
            section.splitAndSum(audio, audio, sum, dryOut);

            // Four bands of two channels, interleaved: band b of channel c is at 2 * b + c.
            double bands[8];
            reference.process(audio, bands);
            for (int c = 0; c < 2; ++c) {
                // Added from the lowest band upward. The comparison is exact and the order of
                // floating-point additions can change the last bits, so the section has to add in
                // the same order.
                double want = 0.0;
                for (int b = 0; b < 4; ++b) {
                    const double g = section.bandGain(b, c);
                    want += g == 1.0 ? bands[2 * b + c] : bands[2 * b + c] * g;
                }
                ASSERT_EQ(sum[c], want) << "round " << round << " sample " << i << " channel " << c;
            }
        }
        section.reset();
    }
}

}  // namespace
}  // namespace VarnossQZ

namespace VarnossQZ {
namespace {

// The band results as a whole, as the editor would be given them.
BandGains resultsOf(const MultibandSection& section, int bands)
{
    // Reads the results from the section itself, which works with force off too. Bands from the
    // count upward keep the defaults of BandGains.
    BandGains g;
    for (int b = 0; b < bands; ++b)
        for (int c = 0; c < 2; ++c) g.bands[b][c] = section.bandResult(b, c);
    return g;
}

// A summary as it is given while the editor is closed.
GainComputation gainsOnly(const GainComputation& whole)
{
    // The remaining fields stay at their defaults instead of being copied. The tests compare whole
    // structs by their bytes, so the section must leave exactly these defaults there while force
    // is off.
    GainComputation g;
    g.attackGainDb = whole.attackGainDb;
    g.sustainGainDb = whole.sustainGainDb;
    return g;
}

// The four-lane gains give every band and channel exactly the two-lane results: band gains,
// band sums and every field the meters read, linked and unlinked, forced or not.
TEST(MultibandSection, WideGainsAreTheNarrowGains)
{
    if (!processorHasAvx()) GTEST_SKIP() << "no AVX on this processor";
    const ThresholdLevels levels = thresholdLevelsFrom(-50);
    for (int bands = 2; bands <= 4; ++bands) {
        for (bool force : {false, true}) {
            MultibandSection wide, narrow;
            ShaperSettings settings;
            // Covers both signs, an attack of 0 and a sustain of 0, so lanes that have nothing to
            // do on one side run next to busy ones.
            const double amounts[4][2] = {{0.6, -0.4}, {-0.8, 0.3}, {0.0, 0.9}, {1.0, 0.0}};
            for (int b = 0; b < 4; ++b) {
                settings.bands[b].attack = amounts[b][0];
                settings.bands[b].sustain = amounts[b][1];
            }
            for (MultibandSection* m : {&wide, &narrow}) {
                m->prepare(48000);
                m->setParameters(settings);
                m->setBandCountAndPhase(bands, 0, false);
            }
            wide.setWideInstructions(true);
            narrow.setWideInstructions(false);
            // Confirms that the two sections really use different forms; otherwise the test would
            // compare one form with itself and always pass.
            ASSERT_TRUE(wide.wideInstructions());
            ASSERT_FALSE(narrow.wideInstructions());
            unsigned seed = 11;
            BandGains gw, gn;
            for (int i = 0; i < 6000; ++i) {
                // Bursts over quiet noise; the second half unlinked with different channels.
                const double burst = (i % 1500) < 200 ? 0.8 : 0.01;
                const double x[2] = {burst * noise(seed), burst * noise(seed) * 0.5};
                // Bursts start at 0, 1500, 3000 and 4500, so the linked and the unlinked half see
                // two each.
                const bool linked = i < 3000;
                const double fast[2] = {std::fabs(x[0]) + 0.01, std::fabs(x[1]) + 0.01};
                // -50 dB is about 0.0032, so the left hold lies above the threshold and the right
                // one just below it; unlinked, the two channels take different sides.
                const double hold[2] = {0.02, 0.003};
                wide.detectBands(x, linked, fast, hold, levels, force, gw);
                narrow.detectBands(x, linked, fast, hold, levels, force, gn);
                // The narrow results are the yardstick for everything below: the wide band
                // results, the outputs under force and the summaries.
                const BandGains results = resultsOf(narrow, bands);
                for (int b = 0; b < bands; ++b) {
                    for (int c = 0; c < 2; ++c) {
                        const GainComputation w = wide.bandResult(b, c);
                        ASSERT_EQ(std::memcmp(&w, &results.bands[b][c], sizeof w), 0)
                            << bands << " " << force << " " << i << " band " << b << " channel " << c;
                        if (force) {
                            // Given out as a whole where the editor shows them.
                            ASSERT_EQ(std::memcmp(&gw.bands[b][c], &w, sizeof w), 0) << i << " " << b << " " << c;
                            ASSERT_EQ(std::memcmp(&gn.bands[b][c], &w, sizeof w), 0) << i << " " << b << " " << c;
                        }
                        ASSERT_EQ(wide.bandGain(b, c), narrow.bandGain(b, c)) << i << " " << b << " " << c;
                        // Ties the gain used on the audio to the stored result: it must be exactly
                        // what linearGain makes of it, not a value worked out apart.
                        ASSERT_EQ(wide.bandGain(b, c), linearGain(w)) << i << " " << b << " " << c;
                    }
                }
                for (int c = 0; c < 2; ++c) {
                    const GainComputation whole = MultibandSection::summarizeBands(results, bands, c);
                    // With force the summary carries every field, otherwise only the two gains
                    // with the rest at their defaults.
                    const GainComputation expected = force ? whole : gainsOnly(whole);
                    ASSERT_EQ(std::memcmp(&gn.summary[c], &expected, sizeof expected), 0) << i << " channel " << c;
                    ASSERT_EQ(std::memcmp(&gw.summary[c], &expected, sizeof expected), 0) << i << " channel " << c;
                }
                double sw[2], dw[2], sn[2], dn[2];
                wide.splitAndSum(x, x, sw, dw);
                narrow.splitAndSum(x, x, sn, dn);
                ASSERT_EQ(sw[0], sn[0]);
                ASSERT_EQ(sw[1], sn[1]);
            }
            // The last sample lies in a quiet stretch and the gain is still away from 1. Had all
            // gains been neutral, the comparisons above would have proved little.
            EXPECT_NE(wide.bandGain(0, 0), 1.0);
        }
    }
}

// The four-lane summary against the band-by-band one, on values that make the choice hard:
// equal magnitudes of both signs, signed zeros, NaN and infinities, and bands repeated to fill
// the lanes as the section does.
TEST(MultibandSection, FourLaneSummaryIsTheBandSummary)
{
    if (!processorHasAvx()) GTEST_SKIP() << "no AVX on this processor";
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    const double values[] = {0.0, -0.0, 3.0, -3.0, 1.5, -24.0, 24.0, 1e-7, nan, inf, -inf, 0.5};
    unsigned seed = 7;
    // A linear congruential generator; the unsigned overflow wraps and is intended. The lowest
    // bits of such a generator repeat after short periods, so the index is taken from bit 10
    // upward.
    auto pick = [&] {
        seed = seed * 1664525u + 1013904223u;
        return values[(seed >> 10) % (sizeof values / sizeof values[0])];
    };
    for (int n = 0; n < 20000; ++n) {
        // Runs through 2, 3 and 4 bands in turn.
        const int bands = 2 + n % 3;
        GainQuadOutput lanes;
        for (int i = 0; i < bands; ++i) {
            lanes.attackRatioDb[i] = pick();
            lanes.sustainRatioDb[i] = pick();
            lanes.attackWeight[i] = pick();
            lanes.sustainWeight[i] = pick();
            lanes.attackGainDb[i] = pick();
            lanes.sustainGainDb[i] = pick();
            lanes.totalDb[i] = pick();
            lanes.gain[i] = 1.0;
        }
        // Unused lanes repeat the last band. A copy can only tie with its original, so it must not
        // change the outcome whichever way ties are settled: with two bands, lanes 2 and 3 equal
        // lane 1.
        for (int i = bands; i < 4; ++i) {
            lanes.attackRatioDb[i] = lanes.attackRatioDb[bands - 1];
            lanes.sustainRatioDb[i] = lanes.sustainRatioDb[bands - 1];
            lanes.attackWeight[i] = lanes.attackWeight[bands - 1];
            lanes.sustainWeight[i] = lanes.sustainWeight[bands - 1];
            lanes.attackGainDb[i] = lanes.attackGainDb[bands - 1];
            lanes.sustainGainDb[i] = lanes.sustainGainDb[bands - 1];
            lanes.totalDb[i] = lanes.totalDb[bands - 1];
            lanes.gain[i] = 1.0;
        }
        BandGains gains;
        // Takes each lane out as an ordinary band result, so both summaries start from the same
        // numbers.
        for (int b = 0; b < bands; ++b) gains.bands[b][0] = lanes.lane(b);
        const GainComputation expected = MultibandSection::summarizeBands(gains, bands, 0);
        // Called without a count, so all four lanes take part; that is why the spare ones had to
        // be filled above.
        const GainComputation got = summarizeQuad(lanes);
        // Compared by bytes because NaN and signed zeros can be the right answer: == would reject
        // an equal NaN and let a wrong sign of zero through.
        ASSERT_EQ(std::memcmp(&got, &expected, sizeof expected), 0)
            << n << ": " << got.attackGainDb << " " << expected.attackGainDb << " / " << got.attackRatioDb << " "
            << expected.attackRatioDb << " / " << got.totalDb << " " << expected.totalDb;
    }
}

}  // namespace
}  // namespace VarnossQZ

namespace VarnossQZ {
namespace {

// Lanes beyond the band count hold anything at all (as the four-lane pass computes every lane);
// the summary of the first lanes is still the band summary.
TEST(MultibandSection, FourLaneSummaryLeavesOutTheLanesBeyondTheBands)
{
    if (!processorHasAvx()) GTEST_SKIP() << "no AVX on this processor";
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    // Spare lanes draw from this same list, so they often hold a larger magnitude, an infinity or
    // a NaN that would change the result if it were looked at.
    const double values[] = {0.0, -0.0, 3.0, -3.0, 1.5, -24.0, 24.0, 1e-7, nan, inf, -inf, 0.5, 30.0, -30.0};
    unsigned seed = 17;
    auto pick = [&] {
        seed = seed * 1664525u + 1013904223u;
        return values[(seed >> 10) % (sizeof values / sizeof values[0])];
    };
    for (int n = 0; n < 30000; ++n) {
        // Here a single band occurs too: the counts go 1, 2, 3, 4 in turn.
        const int bands = 1 + n % 4;
        GainQuadOutput lanes;
        for (int i = 0; i < 4; ++i) {
            lanes.attackRatioDb[i] = pick();
            lanes.sustainRatioDb[i] = pick();
            lanes.attackWeight[i] = pick();
            lanes.sustainWeight[i] = pick();
            lanes.attackGainDb[i] = pick();
            lanes.sustainGainDb[i] = pick();
            lanes.totalDb[i] = pick();
            // The gain is arbitrary as well, since the summary must not depend on it.
            lanes.gain[i] = pick();
        }
        BandGains gains;
        // All four lanes are copied, and the count passed to each summary is what has to keep the
        // spare ones out.
        for (int b = 0; b < 4; ++b) gains.bands[b][0] = lanes.lane(b);
        const GainComputation expected = MultibandSection::summarizeBands(gains, bands, 0);
        const GainComputation got = summarizeQuad(lanes, bands);
        ASSERT_EQ(std::memcmp(&got, &expected, sizeof expected), 0)
            << n << " bands " << bands << ": " << got.attackGainDb << " " << expected.attackGainDb << " / "
            << got.attackRatioDb << " " << expected.attackRatioDb << " / " << got.totalDb << " " << expected.totalDb;
    }
}

}  // namespace
}  // namespace VarnossQZ

namespace VarnossQZ {
namespace {

// Full-band levels and inputs that are not numbers or not finite now and then: the four-lane
// pass still gives exactly the two-lane results and summaries.
TEST(MultibandSection, WideGainsAreTheNarrowGainsForUnruledLevels)
{
    if (!processorHasAvx()) GTEST_SKIP() << "no AVX on this processor";
    // A NaN, both infinities, a finite value whose square overflows, and both zeros.
    const double specials[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -0.0, 0.0};
    const ThresholdLevels levels = thresholdLevelsFrom(-40);
    for (int bands = 2; bands <= 4; ++bands) {
        MultibandSection wide, narrow;
        ShaperSettings settings;
        for (int b = 0; b < 4; ++b) {
            settings.bands[b].attack = 0.9 - 0.5 * b;
            settings.bands[b].sustain = -0.7 + 0.4 * b;
        }
        for (MultibandSection* m : {&wide, &narrow}) {
            m->prepare(44100);
            m->setParameters(settings);
            m->setBandCountAndPhase(bands, 0, false);
        }
        wide.setWideInstructions(true);
        narrow.setWideInstructions(false);
        unsigned seed = 23;
        BandGains gw, gn;
        for (int i = 0; i < 4000; ++i) {
            double x[2] = {(i % 900 < 120 ? 0.9 : 0.02) * noise(seed), 0.3 * noise(seed)};
            double fast[2] = {std::fabs(x[0]) + 0.02, std::fabs(x[1]) + 0.01};
            double hold[2] = {0.05, 0.004};
            // Drawn from the seed after the noise has been made, so the bad values fall at
            // scattered but repeatable samples.
            const unsigned pick = seed >> 20;
            // The same number picks the sample, the channel and the value: 74 is a multiple of 37,
            // is even and leaves 2 when divided by 6, so fast[0] becomes -HUGE_VAL. The two lines
            // below shift the number first, so their choice of value is not tied to the channel in
            // this way.
            if (pick % 37 == 0) fast[pick % 2] = specials[pick % 6];
            if (pick % 41 == 0) hold[pick % 2] = specials[(pick >> 3) % 6];
            // Comes after fast was derived from x, so a bad input can meet an ordinary level; the
            // two kinds of fault are also tested apart.
            if (pick % 53 == 0) x[pick % 2] = specials[(pick >> 5) % 6];
            // Changes every 700 samples, so linking and unlinking happen several times with bad
            // values possibly still in the detectors.
            const bool linked = (i / 700) % 2 == 0;
            // Force is on for every third sample, so the full and the short output alternate
            // within one run.
            wide.detectBands(x, linked, fast, hold, levels, i % 3 == 0, gw);
            narrow.detectBands(x, linked, fast, hold, levels, i % 3 == 0, gn);
            for (int b = 0; b < bands; ++b)
                for (int c = 0; c < 2; ++c) {
                    const GainComputation w = wide.bandResult(b, c), n = narrow.bandResult(b, c);
                    ASSERT_EQ(std::memcmp(&w, &n, sizeof w), 0)
                        << bands << " sample " << i << " band " << b << " channel " << c;
                    // gw and gn live across samples. Where force is off, both forms must therefore
                    // treat the band results of earlier samples in the same way, not merely fill
                    // them alike when asked.
                    ASSERT_EQ(std::memcmp(&gw.bands[b][c], &gn.bands[b][c], sizeof(GainComputation)), 0)
                        << bands << " sample " << i << " band " << b << " channel " << c;
                    ASSERT_EQ(std::memcmp(&gw.summary[c], &gn.summary[c], sizeof(GainComputation)), 0)
                        << bands << " sample " << i << " channel " << c;
                }
            double sw[2], dw[2], sn[2], dn[2];
            wide.splitAndSum(x, x, sw, dw);
            narrow.splitAndSum(x, x, sn, dn);
            // By bytes, since a bad input can make the sums NaN and ASSERT_EQ would then fail even
            // on identical outputs.
            ASSERT_EQ(std::memcmp(sw, sn, sizeof sw), 0) << i;
            ASSERT_EQ(std::memcmp(dw, dn, sizeof dw), 0) << i;
        }
    }
}

}  // namespace
}  // namespace VarnossQZ
