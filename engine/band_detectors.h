#pragma once
// The detectors of up to four bands on two channels side by side: lane 4 c + b is band b of
// channel c. Every lane follows exactly what a TransientDetector gives for its levels; the
// envelopes step four lanes at a time in AVX or two at a time in SSE2.

#include <immintrin.h>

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
        const __m256d peak = _mm256_load_pd(peak_ + first);
        const __m256d rise = _mm256_load_pd(rise_ + first);
        const __m256d fall = _mm256_load_pd(fall_ + first);
        const __m256d fast = envelopeQuad(_mm256_load_pd(fast_ + first), peak, rise, fall);
        const __m256d slow = envelopeQuad(_mm256_load_pd(slow_ + first), peak, _mm256_load_pd(attack_ + first), fall);
        const __m256d transient = _mm256_and_pd(
            _mm256_cmp_pd(fast, _mm256_mul_pd(slow, _mm256_set1_pd(1.4125375446227544)), _CMP_GT_OQ),
            _mm256_cmp_pd(fast, _mm256_set1_pd(threshold), _CMP_GE_OQ));
        const __m256d holdFall = selectQuad(transient, rise, _mm256_load_pd(sustain_ + first));
        _mm256_store_pd(fast_ + first, fast);
        _mm256_store_pd(slow_ + first, slow);
        _mm256_store_pd(hold_ + first, envelopeQuad(_mm256_load_pd(hold_ + first), peak, rise, holdFall));
    }
    __attribute__((target("avx"), always_inline)) static __m256d selectQuad(__m256d mask, __m256d yes, __m256d no)
    {
        return _mm256_or_pd(_mm256_and_pd(mask, yes), _mm256_andnot_pd(mask, no));
    }
    // envelopeStep on four lanes: the same operations in the same order.
    __attribute__((target("avx"), always_inline)) static __m256d envelopeQuad(__m256d current, __m256d target,
                                                                              __m256d rising, __m256d falling)
    {
        const __m256d c = selectQuad(_mm256_cmp_pd(current, target, _CMP_LT_OQ), rising, falling);
        const __m256d next = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(current, target), c), target);
        return _mm256_and_pd(_mm256_cmp_pd(next, _mm256_set1_pd(1e-30), _CMP_GE_OQ), next);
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
