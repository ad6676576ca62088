/*
 * Tracks the level of each band and channel: a sample becomes a bounded magnitude, a window turns
 * it into a peak, and the peak drives the fast, slow and hold envelopes. Values sit in lanes, the
 * left channels of the bands first and the right ones after them, so one vector instruction steps
 * several lanes. When linked, a band's louder channel feeds its left lane and the right lanes
 * stand still. Single steps and blocks, in two-lane or four-lane code, share the same window and
 * envelope state.
 */
#include "engine/band_detectors.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cmath>

#include "engine/dsp_math.h"
#include "engine/transient_detector.h"

namespace VarnossQZ {

namespace {

// std::max(left, right) lane by lane: the right one only where it is larger.
__attribute__((target("avx"))) inline __m256d select4Louder(__m256d left, __m256d right)
{
    const __m256d rightLouder = _mm256_cmp_pd(left, right, _CMP_LT_OQ);
    return _mm256_or_pd(_mm256_and_pd(rightLouder, right), _mm256_andnot_pd(rightLouder, left));
}

// safeMagnitude of both lanes, bounded as the detector bounds its level.
inline __m128d levelPair(const double* x)
{
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), _mm_loadu_pd(x));
    // False for infinity and NaN, so the mask turns both into 0, while a finite level is capped at
    // kMaxDetectorLevel.
    const __m128d finite = _mm_cmple_pd(magnitude, _mm_set1_pd(1.7976931348623157e308));
    return _mm_min_pd(_mm_and_pd(finite, magnitude), _mm_set1_pd(kMaxDetectorLevel));
}

}  // namespace

BandDetectors::BandDetectors()
{
    // setTimes reads the sample rate, so prepare has to run before it.
    prepare(48000.0);
    for (int b = 0; b < kMaxBands; ++b)
        setTimes(b, 10.0, 200.0, 480);
}

void BandDetectors::prepare(double sampleRate)
{
    sampleRate_ = sanitiseSampleRate(sampleRate);
    const int capacity = detectorWindowCapacity(sampleRate_);
    // attack_ and sustain_ are not recomputed here; after a change of sample rate setTimes must
    // run again for each band.
    for (int i = 0; i < kLanes; ++i) {
        windows_[i].prepare(capacity);
        rise_[i] = detectorRiseCoefficient(sampleRate_);
        fall_[i] = detectorFallCoefficient(sampleRate_);
        fast_[i] = slow_[i] = hold_[i] = peak_[i] = 0.0;
    }
}

void BandDetectors::setTimes(int band, double attackMs, double sustainMs, int windowLength)
{
    // Both channels get the same times, so a copied left state goes on identically in the right
    // lane given the same input and threshold.
    for (int c = 0; c < 2; ++c) {
        const int i = lane(band, c);
        attack_[i] = detectorTimeCoefficient(attackMs, sampleRate_);
        sustain_[i] = detectorTimeCoefficient(sustainMs, sampleRate_);
        windows_[i].setLength(windowLength);
    }
}

void BandDetectors::reset()
{
    for (int i = 0; i < kLanes; ++i) {
        windows_[i].reset();
        fast_[i] = slow_[i] = hold_[i] = peak_[i] = 0.0;
    }
}

// Linked steps advance only the left lanes, so this is what brings the right ones up to date for
// unlinked steps.
void BandDetectors::copyLeftToRight(int bands)
{
    for (int b = 0; b < std::min(bands, kMaxBands); ++b) {
        const int from = lane(b, 0), to = lane(b, 1);
        // peak_ is not copied, since a step writes the peaks of the lanes it advances before it
        // reads them.
        windows_[to].copyStateFrom(windows_[from]);
        fast_[to] = fast_[from];
        slow_[to] = slow_[from];
        hold_[to] = hold_[from];
    }
}

BandDetectorView BandDetectors::view(int band, int channel) const
{
    const int i = lane(band, channel);
    return {fast_[i], slow_[i], hold_[i], windows_[i].length()};
}

void BandDetectors::stepEach(const double split[], int bands, bool linked, const double threshold[2], bool wide)
{
    const int count = std::clamp(bands, 1, kMaxBands);
    // split holds left and right side by side, so band 2 is at split[4] and split[5].
    for (int b = 0; b < count; ++b) {
        const __m128d level = levelPair(split + 2 * b);
        if (linked) {
            const double left = _mm_cvtsd_f64(level);
            const double right = _mm_cvtsd_f64(_mm_unpackhi_pd(level, level));
            peak_[b] = windows_[b].push(left < right ? right : left);
        } else {
            peak_[lane(b, 0)] = windows_[lane(b, 0)].push(_mm_cvtsd_f64(level));
            peak_[lane(b, 1)] = windows_[lane(b, 1)].push(_mm_cvtsd_f64(_mm_unpackhi_pd(level, level)));
        }
    }
    // The envelope code steps every band's lane, so unused bands are fed a level of 0 and none
    // left over from earlier.
    for (int b = count; b < kMaxBands; ++b)
        peak_[lane(b, 0)] = peak_[lane(b, 1)] = 0.0;
    const int lanes = linked ? kMaxBands : kLanes;
    if (wide)
        stepEnvelopesWide(lanes, threshold);
    else
        stepEnvelopes(lanes, threshold);
}

void BandDetectors::stepEnvelopes(int count, const double threshold[2])
{
    // Each channel has one threshold: pairs 0 and 2 take threshold[0], 4 and 6 take threshold[1].
    for (int i = 0; i < count; i += 2) {
        // These loads and the stores below need 16-byte aligned arrays; the four-lane form needs
        // 32.
        const CoefficientsPair k{_mm_load_pd(rise_ + i), _mm_load_pd(fall_ + i), _mm_load_pd(attack_ + i),
                                 _mm_load_pd(sustain_ + i)};
        const EnvelopesPair next =
            stepEnvelopesPair({_mm_load_pd(fast_ + i), _mm_load_pd(slow_ + i), _mm_load_pd(hold_ + i)},
                              _mm_load_pd(peak_ + i), k, _mm_set1_pd(threshold[i / kMaxBands]));
        _mm_store_pd(fast_ + i, next.fast);
        _mm_store_pd(slow_ + i, next.slow);
        _mm_store_pd(hold_ + i, next.hold);
    }
}

__attribute__((target("avx"))) void BandDetectors::stepEnvelopesWide(int count, const double threshold[2])
{
    for (int i = 0; i < count; i += 4)
        stepQuad(i, threshold[i / kMaxBands]);
}

// Linked: every band's level (its louder channel) at once, then the windows and the envelopes.
__attribute__((target("avx"))) void BandDetectors::stepLinkedWide(const double split[], int count,
                                                                 const double threshold[2])
{
    const int bands = std::clamp(count, 1, kMaxBands);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d largest = _mm256_set1_pd(1.7976931348623157e308);
    const __m256d bound = _mm256_set1_pd(kMaxDetectorLevel);
    const auto level = [&](__m256d x) __attribute__((target("avx"))) {
        const __m256d magnitude = _mm256_andnot_pd(sign, x);
        const __m256d finite = _mm256_cmp_pd(magnitude, largest, _CMP_LE_OQ);
        return _mm256_min_pd(_mm256_and_pd(finite, magnitude), bound);
    };
    // All eight values are read whatever the band count, so split must be that long even for one
    // band.
    const __m256d low = level(_mm256_loadu_pd(split));       // bands 0, 1: left, right
    const __m256d high = level(_mm256_loadu_pd(split + 4));  // bands 2, 3
    // Lanes: bands 0, 2, 1, 3; of equal channels either is the same value.
    const __m256d left = _mm256_unpacklo_pd(low, high);
    const __m256d right = _mm256_unpackhi_pd(low, high);
    alignas(32) double louder[4];
    _mm256_store_pd(louder, select4Louder(left, right));
    // The unpacking works within each half of the vector: louder[1] is band 2 and louder[2] is
    // band 1.
    if (bands == kMaxBands) {
        peak_[0] = windows_[0].push(louder[0]);
        peak_[1] = windows_[1].push(louder[2]);
        peak_[2] = windows_[2].push(louder[1]);
        peak_[3] = windows_[3].push(louder[3]);
    } else {
        // order[b] is where band b sits in louder.
        const int order[4] = {0, 2, 1, 3};
        for (int b = 0; b < bands; ++b)
            peak_[b] = windows_[b].push(louder[order[b]]);
        for (int b = bands; b < kMaxBands; ++b)
            peak_[b] = 0.0;
    }
    stepQuad(0, threshold[0]);
}

void BandDetectors::stepBlock(const double* split, int stride, int n, int bands, bool linked,
                              const double* const threshold[2], bool wide, double* fast, double* slow, double* hold)
{
    // Row n - 1 is read below, so an empty block has to stop here; n must also fit the rows of
    // levelRows_ and blockPeaks_.
    if (n <= 0)
        return;
    const int count = std::clamp(bands, 1, kMaxBands);
    // Stage by stage: the levels row by row, each window over its lane of the rows, then the
    // envelopes.
    if (wide)
        levelRowsWide(split, stride, n, linked);
    else
        levelRows(split, stride, n, linked);
    // Where a lane's level is in a row: unlinked as in the split; linked, the four-lane form
    // has bands 0, 2, 1, 3.
    const int rowLength = linked ? kMaxBands : kLanes;
    // Unlinked, lane 5 is band 1 right, at 2 * 1 + 1 = 3; linked and wide, lane 1 is at place 2.
    const auto inRow = [&](int i) {
        if (!linked)
            return 2 * (i % kMaxBands) + i / kMaxBands;
        return wide ? (i == 1 ? 2 : (i == 2 ? 1 : i)) : i;
    };
    const int lanes = linked ? kMaxBands : kLanes;
    // Each window depends only on its own lane, so taking the whole block through one window at a
    // time gives what sample order would.
    for (int i = 0; i < lanes; ++i) {
        if (i % kMaxBands < count) {
            windows_[i].pushBlock(levelRows_ + inRow(i), rowLength, n, blockPeaks_ + i, kLanes);
        } else {
            for (int j = 0; j < n; ++j)
                blockPeaks_[j * kLanes + i] = 0.0;
        }
    }
    // Leaves the stepped lanes of peak_ as single steps would: with n = 64 they take row 63.
    for (int i = 0; i < lanes; ++i)
        peak_[i] = blockPeaks_[(n - 1) * kLanes + i];
    if (wide)
        envelopesBlockWide(lanes, n, threshold, fast, slow, hold);
    else
        envelopesBlock(lanes, n, threshold, fast, slow, hold);
}

void BandDetectors::levelRows(const double* split, int stride, int n, bool linked)
{
    for (int j = 0; j < n; ++j) {
        const double* x = split + static_cast<std::ptrdiff_t>(j) * stride;
        // At b = 2 the pairs start at x + 4 and x + 6, and the linked levels of bands 2 and 3 land
        // in places 2 and 3, so this form keeps band order.
        for (int b = 0; b < kMaxBands; b += 2) {
            const __m128d low = levelPair(x + 2 * b);
            const __m128d high = levelPair(x + 2 * b + 2);
            if (linked) {
                const __m128d left = _mm_unpacklo_pd(low, high);
                const __m128d right = _mm_unpackhi_pd(low, high);
                _mm_storeu_pd(levelRows_ + j * kMaxBands + b, selectPair(_mm_cmplt_pd(left, right), right, left));
            } else {
                _mm_storeu_pd(levelRows_ + j * kLanes + 2 * b, low);
                _mm_storeu_pd(levelRows_ + j * kLanes + 2 * b + 2, high);
            }
        }
    }
}

__attribute__((target("avx"))) void BandDetectors::levelRowsWide(const double* split, int stride, int n, bool linked)
{
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d largest = _mm256_set1_pd(1.7976931348623157e308);
    const __m256d bound = _mm256_set1_pd(kMaxDetectorLevel);
    const auto level = [&](__m256d x) __attribute__((target("avx"), always_inline)) {
        const __m256d magnitude = _mm256_andnot_pd(sign, x);
        const __m256d finite = _mm256_cmp_pd(magnitude, largest, _CMP_LE_OQ);
        return _mm256_min_pd(_mm256_and_pd(finite, magnitude), bound);
    };
    for (int j = 0; j < n; ++j) {
        const double* x = split + static_cast<std::ptrdiff_t>(j) * stride;
        const __m256d low = level(_mm256_loadu_pd(x));       // bands 0, 1: left, right
        const __m256d high = level(_mm256_loadu_pd(x + 4));  // bands 2, 3
        // Linked rows come out as bands 0, 2, 1, 3, which inRow in stepBlock undoes; unlinked rows
        // keep the order of the split.
        if (linked) {
            _mm256_storeu_pd(levelRows_ + j * kMaxBands,
                             select4Louder(_mm256_unpacklo_pd(low, high), _mm256_unpackhi_pd(low, high)));
        } else {
            _mm256_storeu_pd(levelRows_ + j * kLanes, low);
            _mm256_storeu_pd(levelRows_ + j * kLanes + 4, high);
        }
    }
}

void BandDetectors::envelopesBlock(int lanes, int n, const double* const threshold[2], double* fastOut,
                                   double* slowOut, double* holdOut)
{
    // Goes through time for one pair of lanes before the next, which lets the envelopes stay in
    // registers; the pairs do not affect one another, so the result is that of stepping row by
    // row.
    for (int i = 0; i < lanes; i += 2) {
        // One threshold per sample here; linked blocks stop before lane 4 and do not read
        // threshold[1].
        const double* t = threshold[i / kMaxBands];
        const CoefficientsPair k{_mm_load_pd(rise_ + i), _mm_load_pd(fall_ + i), _mm_load_pd(attack_ + i),
                                 _mm_load_pd(sustain_ + i)};
        EnvelopesPair e{_mm_load_pd(fast_ + i), _mm_load_pd(slow_ + i), _mm_load_pd(hold_ + i)};
        for (int j = 0; j < n; ++j) {
            e = stepEnvelopesPair(e, _mm_load_pd(blockPeaks_ + j * kLanes + i), k, _mm_set1_pd(t[j]));
            // Output rows are kLanes apart even when linked, and then their right half is left
            // unwritten.
            _mm_storeu_pd(fastOut + j * kLanes + i, e.fast);
            _mm_storeu_pd(slowOut + j * kLanes + i, e.slow);
            _mm_storeu_pd(holdOut + j * kLanes + i, e.hold);
        }
        // Stored only after the last row, so the next block or single step goes on from there.
        _mm_store_pd(fast_ + i, e.fast);
        _mm_store_pd(slow_ + i, e.slow);
        _mm_store_pd(hold_ + i, e.hold);
    }
}

__attribute__((target("avx"))) void BandDetectors::envelopesBlockWide(int lanes, int n,
                                                                     const double* const threshold[2],
                                                                     double* fastOut, double* slowOut, double* holdOut)
{
    for (int i = 0; i < lanes; i += 4) {
        const double* t = threshold[i / kMaxBands];
        const CoefficientsQuad k{_mm256_load_pd(rise_ + i), _mm256_load_pd(fall_ + i), _mm256_load_pd(attack_ + i),
                                 _mm256_load_pd(sustain_ + i)};
        EnvelopesQuad e{_mm256_load_pd(fast_ + i), _mm256_load_pd(slow_ + i), _mm256_load_pd(hold_ + i)};
        for (int j = 0; j < n; ++j) {
            // A row is eight doubles, 64 bytes, so each aligned load stays aligned if blockPeaks_
            // is.
            e = stepEnvelopesQuad(e, _mm256_load_pd(blockPeaks_ + j * kLanes + i), k, _mm256_set1_pd(t[j]));
            _mm256_storeu_pd(fastOut + j * kLanes + i, e.fast);
            _mm256_storeu_pd(slowOut + j * kLanes + i, e.slow);
            _mm256_storeu_pd(holdOut + j * kLanes + i, e.hold);
        }
        _mm256_store_pd(fast_ + i, e.fast);
        _mm256_store_pd(slow_ + i, e.slow);
        _mm256_store_pd(hold_ + i, e.hold);
    }
}

}  // namespace VarnossQZ
