#pragma once
// The detectors of up to four bands on two channels side by side: lane 4 c + b is band b of
// channel c. Every lane follows exactly what a TransientDetector gives for its levels; the
// envelopes step four lanes at a time in AVX or two at a time in SSE2.

#include "engine/band_gains.h"
#include "engine/sliding_maximum.h"

namespace VarnossQZ {

// What one band's detector shows.
struct BandDetectorView {
    double fastEnvelope = 0.0;
    double slowEnvelope = 0.0;
    double holdEnvelope = 0.0;
    int window = 1;

    double fast() const { return fastEnvelope; }
    double slow() const { return slowEnvelope; }
    double hold() const { return holdEnvelope; }
    int windowLength() const { return window; }
};

class BandDetectors {
public:
    static constexpr int kLanes = 2 * kMaxBands;
    static constexpr int lane(int band, int channel) { return kMaxBands * channel + band; }

    BandDetectors();

    // Keeps the attack and sustain coefficients; clears the windows and the envelopes (allocates).
    void prepare(double sampleRate);
    // Both channels of a band.
    void setTimes(int band, double attackMs, double sustainMs, int windowLength);
    void reset();
    // The right channel's first `bands` bands continue from the left ones.
    void copyLeftToRight(int bands);

    // One sample of the split's bands (split[2 * band + channel], eight values whatever the
    // count; those beyond it are not used): linked, the left lanes follow the
    // louder channel of each band; else each channel its own. `threshold` per channel as for
    // TransientDetector::step. Bands from `bands` on rest (at zero after a reset).
    void step(const double split[], int bands, bool linked, const double threshold[2], bool wide);

    const double* fastLanes() const { return fast_; }
    const double* slowLanes() const { return slow_; }
    const double* holdLanes() const { return hold_; }
    BandDetectorView view(int band, int channel) const;

private:
    void stepEnvelopes(int first, int count, const double threshold[2]);
    void stepEnvelopesWide(int first, int count, const double threshold[2]);
    void stepLinkedWide(const double split[], int bands, const double threshold[2]);

    double sampleRate_ = 48000.0;
    SlidingMaximum windows_[kLanes];
    alignas(32) double peak_[kLanes] = {};
    alignas(32) double fast_[kLanes] = {};
    alignas(32) double slow_[kLanes] = {};
    alignas(32) double hold_[kLanes] = {};
    alignas(32) double rise_[kLanes] = {};
    alignas(32) double fall_[kLanes] = {};
    alignas(32) double attack_[kLanes] = {};
    alignas(32) double sustain_[kLanes] = {};
};

}  // namespace VarnossQZ
