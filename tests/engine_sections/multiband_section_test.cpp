// The multiband section: band sums against the dry path, detection per band, fades.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/multiband_section.h"

namespace VarnossQZ {
namespace {

double noise(unsigned& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / 16777216.0 - 0.5;
}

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
                EXPECT_LT(worst, phase == 1 ? 1e-6 : 1e-9) << rate << " " << phase << " " << bands;
                EXPECT_GT(energy, 100.0);
            }
        }
    }
}

TEST(MultibandSection, SummaryTakesTheStrongestBand)
{
    BandGains g;
    g.bands[0][0].attackGainDb = 3;
    g.bands[1][0].attackGainDb = -5;
    g.bands[2][0].attackGainDb = 5;  // same magnitude: the lower band stays
    g.bands[0][0].attackRatioDb = 10;
    g.bands[0][0].attackWeight = 0.1;
    g.bands[1][0].attackRatioDb = 4;
    g.bands[1][0].attackWeight = 1.0;
    g.bands[0][0].totalDb = 2;
    g.bands[1][0].totalDb = -6;
    g.bands[2][0].totalDb = 6;
    g.bands[3][0].totalDb = 20;  // beyond the count
    const auto s = MultibandSection::summarizeBands(g, 3, 0);
    EXPECT_EQ(s.attackGainDb, -5);
    EXPECT_EQ(s.attackRatioDb, 4);
    EXPECT_EQ(s.attackWeight, 1.0);
    EXPECT_EQ(s.totalDb, 6);
    g.bands[2][0].totalDb = 5;
    EXPECT_EQ(MultibandSection::summarizeBands(g, 3, 0).totalDb, -6);
    const auto none = MultibandSection::summarizeBands(g, 0, 0);
    EXPECT_EQ(none.totalDb, 0);
    EXPECT_EQ(none.attackGainDb, 0);
}

TEST(MultibandSection, BandCountIsClamped)
{
    EXPECT_EQ(clampBandCount(-3), 2);
    EXPECT_EQ(clampBandCount(3), 3);
    EXPECT_EQ(clampBandCount(9), 4);
}

}  // namespace
}  // namespace VarnossQZ
