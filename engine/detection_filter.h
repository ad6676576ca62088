#pragma once
// The filter in front of the detectors: off, high-pass, low-pass or band-pass.

#include "engine/biquad.h"

#include <cstdint>

namespace VarnossQZ {

class DetectionFilter {
public:
    enum Type : std::int32_t { Off = 0, HighPass = 1, LowPass = 2, BandPass = 3 };

    DetectionFilter();

    void prepare(double sampleRate);
    // Redesigns when anything differs; clears the state only when the type changes.
    void configure(int type, double frequency, double q);

    double process(int channel, double x) { return type_ != Off ? biquad.process(channel, x) : x; }

    void reset() { biquad.reset(); }

    int type() const { return type_; }
    double frequency() const { return frequency_; }
    double q() const { return q_; }

private:
    void design();

    double sampleRate = 48000.0;
    std::int32_t type_ = Off;
    double frequency_ = 1000.0;
    double q_ = 1.0;
    Biquad biquad;
};

}  // namespace VarnossQZ
