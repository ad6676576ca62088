#pragma once
// The clipper's curves: a soft curve (linear up to a knee 1 dB below the ceiling, then a tanh
// shoulder toward the ceiling) and a hard clamp, blended by hardness, with their antiderivatives
// for first-order antiderivative anti-aliasing.

namespace VarnossQZ {

inline constexpr double kKneeRatio = 0.8912509381337456;  // 1 dB below the ceiling

struct ClipShape {
    double ceiling = 1.0;
    double knee = kKneeRatio;
    double hardness = 0.0;  // 0 soft .. 1 hard

    double softClip(double x) const;
    double hardClip(double x) const;
    double clipCurve(double x) const;
    double softClipIntegral(double x) const;
    double hardClipIntegral(double x) const;
    double clipCurveIntegral(double x) const;
    // dB the static curve takes off a level (>= 0); 0 below the knee, which most levels are.
    double clipReductionDb(double level) const
    {
        if (!reduces(level)) return 0.0;
        return reductionAboveKneeDb(level);
    }
    // Whether the static curve takes anything off a level.
    bool reduces(double level) const { return level > knee * 0.999999999999 && level > 0.0; }
    double reductionAboveKneeDb(double level) const;
};

// log(cosh a) without overflow.
double logCosh(double a);

struct AdaaState {
    AdaaState(const ClipShape* curveShape = nullptr, double previousInput = 0.0)
        : shape(curveShape), previous(previousInput)
    {
    }

    const ClipShape* shape;
    double previous;  // the last oversampled input

    // The antiderivative last computed, kept with its input and shape so that a run of samples
    // in the curved region evaluates it once per sample.
    struct Integral {
        double x = 0.0;
        ClipShape shape{-1.0, -1.0, -1.0};
        double value = 0.0;
    } integral;
};

// One anti-aliased step of the curve between the previous input and x.
double adaaStep(AdaaState& state, double x);

}  // namespace VarnossQZ
