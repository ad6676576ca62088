#pragma once
// Turns the detector's envelope ratios into attack and sustain gains in dB, weighted by a
// 12 dB soft knee around the threshold and by the amounts.

#include <cmath>

namespace VarnossQZ {

struct ThresholdLevels {
    double thresholdDb = -80.0;
    double lowerLevel = 0.0;  // 6 dB below the threshold: the knee's lower end
    double upperLevel = 0.0;  // 6 dB above the threshold: the knee's upper end
    double level = 0.0;       // the threshold itself
};

ThresholdLevels thresholdLevelsFrom(double thresholdDb);

struct GainComputation {
    double attackRatioDb = 0.0;   // fast over slow, 0 unless above 1
    double sustainRatioDb = 0.0;  // hold over fast, 0 unless above 1
    double attackWeight = 0.0;
    double sustainWeight = 0.0;
    double attackGainDb = 0.0;
    double sustainGainDb = 0.0;
    double totalDb = 0.0;
};

// A negative sustain amount counts double.
inline double sustainFactor(double amount) { return amount >= 0.0 ? 1.0 : 2.0; }

// 0 below the knee, 1 above it, smoothstep in between (0.5 at the threshold).
double kneeWeight(double level, const ThresholdLevels& levels, double floor);
double kneeWeightDb(double levelDb, double thresholdDb);

// The linear gain of totalDb; exactly 1 at 0 dB so neutral settings leave the signal bit-exact.
inline double linearGain(const GainComputation& g)
{
    constexpr double kDbToNeper = 0.11512925464970228;  // ln(10) / 20
    return g.totalDb == 0.0 ? 1.0 : std::exp(g.totalDb * kDbToNeper);
}

GainComputation computeTransientGain(double attackAmount, double sustainAmount, double fast, double slow, double hold,
                                     const ThresholdLevels& levels, double floor, bool force);

// As computeTransientGain, with the knee weights given by the caller.
GainComputation computeTransientGainWithWeights(double attackAmount, double sustainAmount, double fast, double slow,
                                                double hold, double attackWeight, double sustainWeight, double floor,
                                                bool force);

}  // namespace VarnossQZ
