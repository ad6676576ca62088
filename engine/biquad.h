#pragma once
// Second-order section in transposed direct form II with two channels of state, and the
// high-pass, low-pass and band-pass designs (RBJ formulas, with clamps that keep every design stable).

#include <cmath>

namespace VarnossQZ {

inline constexpr double kButterworthQ = 0.7071067811865476;

struct BiquadState {
    double s1 = 0.0;
    double s2 = 0.0;
};

struct Biquad {
    // a0 normalised to 1; the defaults pass the signal unchanged.
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    BiquadState state[2];

    // Channel 0 for any channel <= 0, else channel 1. A non-finite input counts as 0; an output
    // or state that is not finite clears the channel's state (the sample then gives 0).
    double process(int channel, double x)
    {
        BiquadState& s = state[channel <= 0 ? 0 : 1];
        if (!std::isfinite(x)) x = 0.0;
        const double y = b0 * x + s.s1;
        const double n1 = b1 * x - a1 * y + s.s2;
        const double n2 = b2 * x - a2 * y;
        if (!(std::isfinite(y) && std::isfinite(n1) && std::isfinite(n2))) {
            s = BiquadState{};
            return std::isfinite(y) ? y : 0.0;
        }
        if (std::fabs(n1) < 1e-30 && std::fabs(n2) < 1e-30) {
            s = BiquadState{};
        } else {
            s.s1 = n1;
            s.s2 = n2;
        }
        return y;
    }

    // The same step on a caller's state pair; each state below 1e-30 is flushed on its own.
    double processMono(double x, BiquadState& s) const
    {
        if (!std::isfinite(x)) x = 0.0;
        const double y = b0 * x + s.s1;
        const double n1 = b1 * x - a1 * y + s.s2;
        const double n2 = b2 * x - a2 * y;
        if (!(std::isfinite(y) && std::isfinite(n1) && std::isfinite(n2))) {
            s = BiquadState{};
            return std::isfinite(y) ? y : 0.0;
        }
        s.s1 = std::fabs(n1) < 1e-30 ? 0.0 : n1;
        s.s2 = std::fabs(n2) < 1e-30 ? 0.0 : n2;
        return y;
    }

    void reset()
    {
        state[0] = BiquadState{};
        state[1] = BiquadState{};
    }

    // Takes the other section's coefficients and keeps this one's state.
    void setCoefficients(const Biquad& design)
    {
        b0 = design.b0;
        b1 = design.b1;
        b2 = design.b2;
        a1 = design.a1;
        a2 = design.a2;
    }
};

// Not finite -> 1000 Hz, then 10 Hz .. 0.45 x rate.
double clampFilterFrequency(double frequency, double sampleRate);

// Designs come with cleared state. Q is clamped to 0.1..40.
Biquad designHighPass(double frequency, double q, double sampleRate);
Biquad designLowPass(double frequency, double q, double sampleRate);
Biquad designBandPass(double frequency, double q, double sampleRate);  // 0 dB at the centre

// Lower -3 dB edge of the band-pass.
double bandPassLowEdge(double frequency, double q);
// The lowest frequency a detection filter lets through: the high-pass frequency, the band-pass
// low edge, or 0 (no edge) for off and low-pass.
double detectionLowEdge(int type, double frequency, double q);

}  // namespace VarnossQZ
