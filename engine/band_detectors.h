#pragma once
// The detectors of up to four bands on two channels side by side: lane 4 c + b is band b of
// channel c. Every lane follows exactly what a TransientDetector gives for its levels; the
// envelopes step four lanes at a time in AVX or two at a time in SSE2.

#include <immintrin.h>

#include "engine/band_gains.h"
#include "engine/envelope_lanes.h"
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
    void step(const double split[], int bands, bool linked, const double threshold[2], bool wide)
    {
        if (wide && linked)
            stepLinkedWide(split, bands, threshold);
        else
            stepEach(split, bands, linked, threshold, wide);
    }

    // step for n <= kMaxBlock samples in turn: split + j * stride holds sample j's bands and
    // threshold[c][j] channel c's threshold for it. The lanes after sample j go to fast, slow
    // and hold + j * kLanes (linked: lanes 0 .. 3, the others are left as they were).
    static constexpr int kMaxBlock = 64;
    void stepBlock(const double* split, int stride, int n, int bands, bool linked, const double* const threshold[2],
                   bool wide, double* fast, double* slow, double* hold);

    const double* fastLanes() const { return fast_; }
    const double* slowLanes() const { return slow_; }
    const double* holdLanes() const { return hold_; }
    BandDetectorView view(int band, int channel) const;

private:
    void stepEach(const double split[], int bands, bool linked, const double threshold[2], bool wide);
    // The envelopes of lanes 0 .. count - 1.
    void stepEnvelopes(int count, const double threshold[2]);
    void stepEnvelopesWide(int count, const double threshold[2]);
    void stepLinkedWide(const double split[], int bands, const double threshold[2]);
    // A block's levels into levelRows_, one row per sample: linked the louder channel of each band.
    void levelRows(const double* split, int stride, int n, bool linked);
    __attribute__((target("avx"))) void levelRowsWide(const double* split, int stride, int n, bool linked);
    // The envelopes of lanes 0 .. lanes - 1 over a block from blockPeaks_, the states in registers.
    void envelopesBlock(int lanes, int n, const double* const threshold[2], double* fast, double* slow, double* hold);
    __attribute__((target("avx"))) void envelopesBlockWide(int lanes, int n, const double* const threshold[2],
                                                            double* fast, double* slow, double* hold);
    // The envelopes of lanes first .. first + 3.
    __attribute__((target("avx"), always_inline)) void stepQuad(int first, double threshold)
    {
        const CoefficientsQuad k{_mm256_load_pd(rise_ + first), _mm256_load_pd(fall_ + first),
                                 _mm256_load_pd(attack_ + first), _mm256_load_pd(sustain_ + first)};
        const EnvelopesQuad next = stepEnvelopesQuad(
            {_mm256_load_pd(fast_ + first), _mm256_load_pd(slow_ + first), _mm256_load_pd(hold_ + first)},
            _mm256_load_pd(peak_ + first), k, _mm256_set1_pd(threshold));
        _mm256_store_pd(fast_ + first, next.fast);
        _mm256_store_pd(slow_ + first, next.slow);
        _mm256_store_pd(hold_ + first, next.hold);
    }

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
    // A block's levels and the windows' maxima, sample by sample.
    alignas(32) double levelRows_[kMaxBlock * kLanes] = {};
    alignas(32) double blockPeaks_[kMaxBlock * kLanes] = {};
};

}  // namespace VarnossQZ
