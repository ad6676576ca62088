#pragma once
// The bands' gain computation four lanes at a time in AVX, for processors that have it
// (processorHasAvx). Each lane is exactly what computeTransientGainPairWithWeights and
// linearGains give for it.

#include "engine/band_gains.h"
#include "engine/gain_computation.h"

namespace VarnossQZ {

struct GainQuadInput {
    double attackAmount[4];
    double sustainAmount[4];
    double fast[4];
    double slow[4];
    double hold[4];
    double attackWeight[4];
    double sustainWeight[4];
};

// The fields of four GainComputations, lane by lane, and their linear gains.
struct GainQuadOutput {
    double attackRatioDb[4];
    double sustainRatioDb[4];
    double attackWeight[4];
    double sustainWeight[4];
    double attackGainDb[4];
    double sustainGainDb[4];
    double totalDb[4];
    double gain[4];

    GainComputation lane(int i) const
    {
        GainComputation g;
        g.attackRatioDb = attackRatioDb[i];
        g.sustainRatioDb = sustainRatioDb[i];
        g.attackWeight = attackWeight[i];
        g.sustainWeight = sustainWeight[i];
        g.attackGainDb = attackGainDb[i];
        g.sustainGainDb = sustainGainDb[i];
        g.totalDb = totalDb[i];
        return g;
    }
};

void computeTransientGainQuadWithWeights(const GainQuadInput& in, double floor, bool force, GainQuadOutput& out);

// The summary over the four lanes as bands in order, exactly what MultibandSection::summarizeBands
// gives for them: the strongest attack and sustain gains and ratios (the first of equals), the
// total of the largest magnitude.
GainComputation summarizeQuad(const GainQuadOutput& lanes);
// The same over the first `bands` lanes only.
GainComputation summarizeQuad(const GainQuadOutput& lanes, int bands);

// One channel's four bands, lane b band b, as the multiband detection needs them: every lane
// (exactly computeTransientGainQuadWithWeights' lane) goes to `lanes`, the linear gains of the
// first `bands` bands to gains[b][channel]; linked, to both channels. Only with `force` (the
// editor shows them) do the results also go to out.bands[b][channel] and does out.summary[channel]
// hold the whole summary; else the summary holds just its attack and sustain gains, the rest 0.
struct BandQuadInput {
    const double* attackAmount;  // four lanes each
    const double* sustainAmount;
    const double* fast;
    const double* slow;
    const double* hold;
    double attackWeight;
    double sustainWeight;
};
void computeBandGainsQuad(const BandQuadInput& in, int bands, int channel, bool linked, double floor, bool force,
                          GainQuadOutput& lanes, BandGains& out, double gains[][2]);

// computeBandGainsQuad without force for n samples of one channel in a row, each exactly as
// that call gives it: sample j's lanes start at j * laneStride in fast, slow and hold, its
// amounts at j * amountStride (0: the same amounts throughout), its knee weights at j. Its linear
// gains go to gains[j] as the per-sample call's go to gains (the first `bands` bands; linked,
// both channels), its summary's attack and sustain gains to attackGainDb[j] and sustainGainDb[j];
// `lanes` ends with the last sample's lanes.
struct BandQuadRun {
    const double* attackAmount;
    const double* sustainAmount;
    int amountStride;
    const double* fast;
    const double* slow;
    const double* hold;
    int laneStride;
    const double* attackWeight;
    const double* sustainWeight;
};
struct BandQuadRunGains {
    double (*gains)[kMaxBands][2];
    double* attackGainDb;
    double* sustainGainDb;
};
void computeBandGainsQuadRun(const BandQuadRun& in, int n, int bands, int channel, bool linked, double floor,
                             GainQuadOutput& lanes, const BandQuadRunGains& out);

// What the editor does not show of a summary left out: its attack and sustain gains alone.
inline GainComputation shownGainsOnly(const GainComputation& g)
{
    GainComputation s;
    s.attackGainDb = g.attackGainDb;
    s.sustainGainDb = g.sustainGainDb;
    return s;
}

}  // namespace VarnossQZ
