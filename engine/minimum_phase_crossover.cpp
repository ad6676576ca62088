/*
 * Splits a stereo signal into bands with second-order sections and runs plain chains of such
 * sections. At each crossover two low-passes in a row take a band off and two high-passes pass the
 * remainder on; bands already taken off go through that crossover's allpass, so that all bands
 * keep the same phase and add up to an allpassed input. The crossover keeps two sets of states: a
 * sample reads one and writes the other, so the states before the last sample stay available.
 * Scalar, SSE2 and AVX forms do the same arithmetic in the same order and can follow one another
 * on the same states.
 */
#include "engine/minimum_phase_crossover.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "engine/dsp_math.h"
#include "engine/processor_features.h"

namespace VarnossQZ {

namespace {

// Clears a state below 1e-30 so that a decaying tail does not reach subnormal numbers, which are
// slow to compute with. NaN compares false and becomes 0 as well, so one bad input sample does not
// stay in the recursion.
double flushState(double v)
{
    // Also true for NaN.
    return std::fabs(v) >= 1e-30 ? v : 0.0;
}

__attribute__((always_inline)) inline __m128d flushStates(__m128d v)
{
    // Clearing the sign bit gives the magnitude; the comparison then yields all ones or all zeros
    // per lane, which keeps the value or makes it 0.
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), v);
    return _mm_and_pd(_mm_cmpge_pd(magnitude, _mm_set1_pd(1e-30)), v);  // NaN compares false
}

// processSection for both channels at once, operation for operation.
template <class Coefficients, class State>
__attribute__((always_inline)) inline __m128d processStereo(const Coefficients& c, State& s, __m128d x)
{
    // Both states are read before either is stored, because the new s1 needs the old s2. The
    // coefficients and the states may be the same object, as they are in the cascade.
    const __m128d s1 = _mm_load_pd(s.s1);
    const __m128d s2 = _mm_load_pd(s.s2);
    const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_load_pd(c.b0), x), s1);
    _mm_store_pd(s.s1, flushStates(_mm_add_pd(_mm_sub_pd(_mm_mul_pd(_mm_load_pd(c.b1), x),
                                                         _mm_mul_pd(_mm_load_pd(c.a1), y)), s2)));
    _mm_store_pd(s.s2, flushStates(_mm_sub_pd(_mm_mul_pd(_mm_load_pd(c.b2), x), _mm_mul_pd(_mm_load_pd(c.a2), y))));
    return y;
}

// The same from one set of states into another, the coefficients at `lane`.
template <class Coefficients>
__attribute__((always_inline)) inline __m128d processStereoInto(const Coefficients& c, int lane, const double* fromS1,
                                                               const double* fromS2, double* toS1, double* toS2,
                                                               __m128d x)
{
    // The states may lie at any pair of lanes, hence the unaligned access. The coefficients are
    // loaded aligned, so lane has to be even: 0 for the first pair, 2 for the second.
    const __m128d s1 = _mm_loadu_pd(fromS1);
    const __m128d s2 = _mm_loadu_pd(fromS2);
    const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_load_pd(c.b0 + lane), x), s1);
    _mm_storeu_pd(toS1, flushStates(_mm_add_pd(_mm_sub_pd(_mm_mul_pd(_mm_load_pd(c.b1 + lane), x),
                                                          _mm_mul_pd(_mm_load_pd(c.a1 + lane), y)), s2)));
    _mm_storeu_pd(toS2, flushStates(_mm_sub_pd(_mm_mul_pd(_mm_load_pd(c.b2 + lane), x),
                                               _mm_mul_pd(_mm_load_pd(c.a2 + lane), y))));
    return y;
}

// processSection on four lanes at once, operation for operation.
template <class Coefficients>
__attribute__((target("avx"), always_inline)) inline __m256d processWideInto(const Coefficients& c,
                                                                             const double* fromS1, const double* fromS2,
                                                                             double* toS1, double* toS2, __m256d x)
{
    // The ordered comparison is false for NaN, so this flush clears the same values as flushState.
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d floor = _mm256_set1_pd(1e-30);
    const auto flush = [&](__m256d v) __attribute__((target("avx"))) {
        return _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, v), floor, _CMP_GE_OQ), v);
    };
    const __m256d s1 = _mm256_loadu_pd(fromS1);
    const __m256d s2 = _mm256_loadu_pd(fromS2);
    const __m256d y = _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(c.b0), x), s1);
    _mm256_storeu_pd(toS1, flush(_mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(_mm256_load_pd(c.b1), x),
                                                             _mm256_mul_pd(_mm256_load_pd(c.a1), y)), s2)));
    _mm256_storeu_pd(toS2, flush(_mm256_sub_pd(_mm256_mul_pd(_mm256_load_pd(c.b2), x),
                                               _mm256_mul_pd(_mm256_load_pd(c.a2), y))));
    return y;
}

// processSection on the lanes of a register with the states in registers. Low- and high-pass
// sections have b2 equal to b0, so one product serves both; allpasses have b2 = 1, so b2 x is
// x itself (where a host flushes subnormal results to zero, 1 x can be 0 for a subnormal x; then
// x - a2 y rounds the same unless it is below the state floor and cleared anyway). sign and
// floor are -0 and 1e-30 in every lane.
template <bool allpass, class Coefficients>
__attribute__((always_inline)) inline __m128d stepStereo(const Coefficients& c, int lane, __m128d& s1, __m128d& s2,
                                                         __m128d x, __m128d sign, __m128d floor)
{
    const auto flush = [&](__m128d v) __attribute__((always_inline)) {
        return _mm_and_pd(_mm_cmpge_pd(_mm_andnot_pd(sign, v), floor), v);
    };
    // b0 x is formed once and used again for s2 in the low- and high-pass case. This holds only
    // while the design sets b2 to exactly b0.
    const __m128d bx = _mm_mul_pd(_mm_load_pd(c.b0 + lane), x);
    const __m128d y = _mm_add_pd(bx, s1);
    // s1 is replaced first because it takes the old s2; y was already formed from the old s1.
    s1 = flush(_mm_add_pd(_mm_sub_pd(_mm_mul_pd(_mm_load_pd(c.b1 + lane), x), _mm_mul_pd(_mm_load_pd(c.a1 + lane), y)),
                          s2));
    s2 = flush(_mm_sub_pd(allpass ? x : bx, _mm_mul_pd(_mm_load_pd(c.a2 + lane), y)));
    return y;
}

// For callers without the two constants at hand; the compiler can move them out of a loop once
// this is inlined.
template <bool allpass, class Coefficients>
__attribute__((always_inline)) inline __m128d stepStereo(const Coefficients& c, int lane, __m128d& s1, __m128d& s2,
                                                         __m128d x)
{
    return stepStereo<allpass>(c, lane, s1, s2, x, _mm_set1_pd(-0.0), _mm_set1_pd(1e-30));
}

// The same on four lanes.
template <bool allpass, class Coefficients>
__attribute__((target("avx"), always_inline)) inline __m256d stepWide(const Coefficients& c, __m256d& s1, __m256d& s2,
                                                                      __m256d x, __m256d sign, __m256d floor)
{
    const auto flush = [&](__m256d v) __attribute__((target("avx"), always_inline)) {
        return _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, v), floor, _CMP_GE_OQ), v);
    };
    const __m256d bx = _mm256_mul_pd(_mm256_load_pd(c.b0), x);
    const __m256d y = _mm256_add_pd(bx, s1);
    s1 = flush(_mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(_mm256_load_pd(c.b1), x),
                                           _mm256_mul_pd(_mm256_load_pd(c.a1), y)), s2));
    // As on two lanes, b2 is never read here. A section whose b2 is neither b0 nor 1 needs
    // processWideInto or processStereo instead.
    s2 = flush(_mm256_sub_pd(allpass ? x : bx, _mm256_mul_pd(_mm256_load_pd(c.a2), y)));
    return y;
}

// processSection on two lanes with s1 and s2 in one register (lanes 0, 1 and 2, 3), so that one
// four-lane flush serves both.
template <bool allpass, class Coefficients>
__attribute__((target("avx"), always_inline)) inline __m128d stepStereoPacked(const Coefficients& c, int lane,
                                                                              __m256d& s, __m128d x, __m256d sign,
                                                                              __m256d floor)
{
    // The packed register is split up for the arithmetic, since y needs s1 and the new s1 needs
    // s2.
    const __m128d s1 = _mm256_castpd256_pd128(s);
    const __m128d s2 = _mm256_extractf128_pd(s, 1);
    const __m128d bx = _mm_mul_pd(_mm_load_pd(c.b0 + lane), x);
    const __m128d y = _mm_add_pd(bx, s1);
    const __m128d n1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(_mm_load_pd(c.b1 + lane), x),
                                             _mm_mul_pd(_mm_load_pd(c.a1 + lane), y)), s2);
    const __m128d n2 = _mm_sub_pd(allpass ? x : bx, _mm_mul_pd(_mm_load_pd(c.a2 + lane), y));
    // Both new states are joined again before the flush, in the same order as they were loaded, so
    // the register can go straight into the next sample.
    const __m256d both = _mm256_insertf128_pd(_mm256_castpd128_pd256(n1), n2, 1);
    s = _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, both), floor, _CMP_GE_OQ), both);
    return y;
}

// Left and right share a filter, so each coefficient is written to two neighbouring lanes. With
// lane 0 and then lane 2, two different sections can sit side by side in one four-lane set.
template <class Stereo>
void spread(const SectionCoefficients& c, Stereo& s, int lane = 0)
{
    s.b0[lane] = s.b0[lane + 1] = c.b0;
    s.b1[lane] = s.b1[lane + 1] = c.b1;
    s.b2[lane] = s.b2[lane + 1] = c.b2;
    s.a1[lane] = s.a1[lane + 1] = c.a1;
    s.a2[lane] = s.a2[lane + 1] = c.a2;
}

// Runs `run` with k as a compile-time constant from first to last; any other k runs as last.
template <int first, int last, typename Run>
inline void withCount(int k, Run& run)
{
    if constexpr (first == last) {
        run(std::integral_constant<int, last>{});
    } else if (k == first) {
        run(std::integral_constant<int, first>{});
    } else {
        // Each level tests one value: from <1, 7> with k = 3 the calls go through 1 and 2 and run
        // at 3. A k below first also ends at last, so callers have to limit k beforehand.
        withCount<first + 1, last>(k, run);
    }
}

}  // namespace

// The transposed direct form II with two states per channel, which the vector forms follow. y must
// come first, as both new states feed it back through a1 and a2, and s1 must be renewed before s2
// is overwritten.
double processSection(const SectionCoefficients& c, SectionState& s, double x)
{
    const double y = c.b0 * x + s.s1;
    s.s1 = flushState(c.b1 * x - c.a1 * y + s.s2);
    s.s2 = flushState(c.b2 * x - c.a2 * y);
    return y;
}

// Turns any input into ascending frequencies for count - 1 crossovers: one pass upwards makes room
// from below, one downwards makes room below the top. With a ratio of 2, a minimum of 100 and a
// top of 1000, three values of 900 become 900, 1800, 3600 and then 250, 500, 1000. in and out may
// be the same array, since each element is read before it is written.
void sanitiseCrossovers(int count, const double* in, double* out, double sampleRate,
                        double minHz, double maxHz, double spacingOctaves)
{
    const int n = std::clamp(count, 1, kMaxCrossoverBands);
    const int m = n - 1;
    // A single band has no crossover, and out is left untouched.
    if (m < 1)
        return;
    const double rate = sanitiseSampleRate(sampleRate);
    // The top stays below half the sample rate: at 44100 Hz it is at most 19845 Hz. A maxHz of NaN
    // fails the comparison and also gives 0.45 of the rate.
    const double top = maxHz <= 0.45 * rate ? maxHz : 0.45 * rate;
    // A spacing in octaves becomes a factor between neighbours: 1 octave is 2, half an octave
    // about 1.414.
    const double ratio = std::pow(2.0, spacingOctaves);

    // Values that are not finite are replaced before the sort, because NaN has no place in an
    // ordering and would break std::sort.
    for (int i = 0; i < m; ++i)
        out[i] = std::isfinite(in[i]) ? in[i] : minHz;
    std::sort(out, out + m);
    out[0] = std::max(out[0], minHz);
    for (int i = 1; i < m; ++i)
        out[i] = std::max(out[i], out[i - 1] * ratio);
    // Only the last value needs the limit; the downward pass carries it to the others where they
    // stand too close.
    out[m - 1] = std::min(out[m - 1], top);
    for (int i = m - 2; i >= 0; --i)
        out[i] = std::min(out[i], out[i + 1] / ratio);
    // With too many crossovers for the range, the downward pass can push the first below the
    // minimum. It is raised again and the spacing to the second gives way: 75, 150, 300 with a
    // minimum of 100 becomes 100, 150, 300.
    out[0] = std::max(out[0], std::min(minHz, top));
}

// Type 0 is a low-pass, 1 a high-pass and any other value an allpass, all with the same
// denominator. That shared denominator is what lets the allpass match the phase of a low- and
// high-pass pair run twice.
SectionCoefficients designCrossoverSection(int type, double frequency, double sampleRate)
{
    const double rate = sanitiseSampleRate(sampleRate);
    const double highest = 0.49 * rate;
    // NaN would pass through std::clamp, so it is caught first. The upper limit keeps w below pi,
    // where sin(w) would reach 0 and the poles would come to lie on the unit circle.
    const double f = std::isnan(frequency) ? highest : std::clamp(frequency, 1.0, highest);

    const double w = 6.283185307179586 * f / rate;
    const double c = std::cos(w);
    // sin(w) / (2 Q) with Q = 0.7071, the Butterworth value. One section is then 3 dB down at the
    // crossover and two in a row 6 dB, so that the low and high band, in phase there, add up to
    // full level.
    const double alpha = std::sin(w) * 0.7071067811865475;
    const double d = 1.0 + alpha;

    SectionCoefficients s;
    // At a quarter of the sample rate c is 0 and alpha 0.7071, so b0 = b2 = 0.2929, b1 = 0.5858,
    // a1 = 0 and a2 = 0.1716. The gain at 0 Hz is (0.2929 + 0.5858 + 0.2929) / 1.1716 = 1.
    if (type == 0) {
        s.b0 = (1.0 - c) / 2.0 / d;
        s.b1 = (1.0 - c) / d;
        s.b2 = s.b0;
    } else if (type == 1) {
        s.b0 = (1.0 + c) / 2.0 / d;
        s.b1 = -(1.0 + c) / d;
        s.b2 = s.b0;
    } else {
        // The numerator is the denominator in reverse order, which gives a gain of 1 at every
        // frequency. b2 is (1 + alpha) / d and is written as exactly 1, because the fast forms
        // leave the product out and setSection recognises an allpass by it.
        s.b0 = (1.0 - alpha) / d;
        s.b1 = -2.0 * c / d;
        s.b2 = 1.0;
    }
    s.a1 = -2.0 * c / d;
    s.a2 = (1.0 - alpha) / d;
    return s;
}

// Sets new frequencies without clearing the states, so a running signal goes on through the new
// coefficients. The array must hold one value less than the limited band count; it is copied first
// and then sorted and spaced, so its order does not matter.
void MinimumPhaseCrossover::design(int bandCount, const double* frequencies)
{
    const int count = std::clamp(bandCount, 1, kMaxCrossoverBands);
    // Sections out of use hold the same states in both sets, so they come back as they were left.
    if (count != bandCount_)
        copyStates(states_[current_], bandCount_ - 1);
    // The new count is stored after the copy above, which still needs the old one. Going from 4
    // bands to 2, crossovers 1 and 2 stop being written while the sets keep swapping; with equal
    // copies it makes no difference which set is current when they return.
    bandCount_ = count;
    double scratch[kMaxCrossovers] = {};
    for (int i = 0; i < bandCount_ - 1; ++i)
        scratch[i] = frequencies[i];
    sanitiseCrossovers(bandCount_, scratch, frequencies_, sampleRate_, kCrossoverMinHz,
                       kCrossoverMaxHz, kCrossoverSpacingOctaves);
    designSections();
}

void MinimumPhaseCrossover::designSections()
{
    // Until this is set, processBlock goes sample by sample through the forms that read b2,
    // because the block forms rely on the b2 values that the design gives.
    designed_ = true;
    for (int i = 0; i < bandCount_ - 1; ++i) {
        lowPass_[i] = designCrossoverSection(0, frequencies_[i], sampleRate_);
        highPass_[i] = designCrossoverSection(1, frequencies_[i], sampleRate_);
        allpass_[i] = designCrossoverSection(2, frequencies_[i], sampleRate_);
        // Low-pass in lanes 0 and 1 and high-pass in lanes 2 and 3, so one four-lane step computes
        // both sides of a split. The allpass fills all four lanes, as it serves two bands at a
        // time.
        spread(lowPass_[i], splitCoefficients_[i], 0);
        spread(highPass_[i], splitCoefficients_[i], 2);
        spread(allpass_[i], allpassCoefficients_[i], 0);
        spread(allpass_[i], allpassCoefficients_[i], 2);
    }
}

// The limits depend on the rate, so the frequencies are limited and the sections designed afresh.
// It starts from the values left by the last design, not from those first asked for, and clears
// the states, which belong to the old rate.
void MinimumPhaseCrossover::setSampleRate(double sampleRate)
{
    sampleRate_ = sanitiseSampleRate(sampleRate);
    double stored[kMaxCrossovers];
    std::copy(frequencies_, frequencies_ + kMaxCrossovers, stored);
    design(bandCount_, stored);
    reset();
}

void StereoSectionCascade::setSection(int index, const SectionCoefficients& coefficients)
{
    if (index < 0 || index >= kMaxSections)
        return;
    spread(coefficients, sections_[index]);
    // Wide blocks read two neighbouring sections from one entry: section 5 goes to pair 2, lanes 2
    // and 3. When the maximum is odd, the last section has no partner and is read from sections_
    // instead. b2 is not kept here, because this path runs allpasses only.
    if (index / 2 < kMaxSections / 2) {
        PairedCoefficients& p = paired_[index / 2];
        const int lane = 2 * (index % 2);
        p.b0[lane] = p.b0[lane + 1] = coefficients.b0;
        p.b1[lane] = p.b1[lane + 1] = coefficients.b1;
        p.a1[lane] = p.a1[lane + 1] = coefficients.a1;
        p.a2[lane] = p.a2[lane + 1] = coefficients.a2;
    }
    // An exact comparison is enough, since the allpass design stores the constant 1. The bit must
    // follow each change of the section, or processBlock would leave out a b2 that matters.
    if (coefficients.b2 == 1.0)
        allpassForms_ |= 1u << index;
    else
        allpassForms_ &= ~(1u << index);
}

// Left travels in lane 0 and right in lane 1. The states are updated in place, and a count of 0 or
// less returns the input unchanged.
void StereoSectionCascade::process(int count, double& left, double& right)
{
    __m128d x = _mm_set_pd(right, left);
    for (int i = 0; i < std::min(count, kMaxSections); ++i)
        x = processStereo(sections_[i], sections_[i], x);
    _mm_storel_pd(&left, x);
    _mm_storeh_pd(&right, x);
}

// The same steps as process, compiled for AVX so that a caller in wide code stays within one
// instruction set. It must not be called on a processor without AVX.
__attribute__((target("avx"))) void StereoSectionCascade::processWide(int count, double& left, double& right)
{
    __m128d x = _mm_set_pd(right, left);
    for (int i = 0; i < std::min(count, kMaxSections); ++i)
        x = processStereo(sections_[i], sections_[i], x);
    _mm_storel_pd(&left, x);
    _mm_storeh_pd(&right, x);
}

void StereoSectionCascade::processBlock(int count, double* left, double* right, int n, bool wide)
{
    const int k = std::min(count, kMaxSections);
    if (n <= 0 || k <= 0)
        return;
    // One bit for each section in use: k = 3 gives binary 111. Sections beyond k may be of any
    // kind without ruling out the fast path.
    const unsigned used = (1u << k) - 1;
    // A lone sample costs less on its own than a block's set-up.
    if (n == 1 || (allpassForms_ & used) != used) {
        // This path reads b2 from the section, so it also handles low- and high-passes.
        for (int j = 0; j < n; ++j) {
            if (wide)
                processWide(k, left[j], right[j]);
            else
                process(k, left[j], right[j]);
        }
        return;
    }
    const auto run = [&](auto sections) {
        if (wide)
            processBlockWide<decltype(sections)::value>(left, right, n);
        else
            processBlockNarrow<decltype(sections)::value>(left, right, n);
    };
    // k lies between 1 and the maximum here, so withCount meets its exact value. The fixed count
    // lets the loops over the sections unroll.
    withCount<1, 7>(k, run);
}

// Section by section, the states in registers; inlined into both instruction sets' forms.
template <int count>
__attribute__((always_inline)) inline void StereoSectionCascade::processStraight(double* left, double* right, int n)
{
    // Local copies let the compiler keep the states in registers; in sections_ they could alias
    // the sample arrays and would have to be stored for each sample.
    __m128d s1[count], s2[count];
#pragma GCC unroll 8
    for (int i = 0; i < count; ++i) {
        s1[i] = _mm_load_pd(sections_[i].s1);
        s2[i] = _mm_load_pd(sections_[i].s2);
    }
    for (int j = 0; j < n; ++j) {
        // A sample passes all sections before the next is read, so the output can replace the
        // input in the same arrays.
        __m128d x = _mm_set_pd(right[j], left[j]);
#pragma GCC unroll 8
        for (int i = 0; i < count; ++i)
            x = stepStereo<true>(sections_[i], 0, s1[i], s2[i], x);
        _mm_storel_pd(left + j, x);
        _mm_storeh_pd(right + j, x);
    }
#pragma GCC unroll 8
    // sections_ holds the old states until here, so the loop above must not be left early.
    for (int i = 0; i < count; ++i) {
        _mm_store_pd(sections_[i].s1, s1[i]);
        _mm_store_pd(sections_[i].s2, s2[i]);
    }
}

template <int count>
void StereoSectionCascade::processBlockNarrow(double* left, double* right, int n)
{
    processStraight<count>(left, right, n);
}

// Two sections share a register by working on different samples: at step t section k takes
// sample t - k, so section 2g + 1 takes what section 2g gave one step before. The first and
// last steps of a block leave the states of the sections without a sample as they are; they
// cost more than they save on short blocks, which go section by section.
template <int count>
__attribute__((target("avx"))) void StereoSectionCascade::processBlockWide(double* left, double* right, int n)
{
    // A block takes n + count - 1 steps, of which 2 (count - 1) are partial: 4 sections and 32
    // samples make 35 steps with 6 partial ones. The limit also ensures n >= count - 1, which the
    // three loops over t need. A single section has no partial steps and stays here at any length.
    if (count > 1 && n < 8 * count) {
        processStraight<count>(left, right, n);
        return;
    }
    constexpr int pairs = count / 2;
    // Arrays need at least one element, so a count of 1 keeps an unused slot. An odd count leaves
    // its last section outside the pairs, in lastStates.
    constexpr int slots = pairs > 0 ? pairs : 1;
    constexpr bool single = count % 2 != 0;
    const PairedCoefficients* c = paired_;
    __m256d s1[slots], s2[slots], y[slots];
#pragma GCC unroll 4
    // Section 2g lies in the lower half and 2g + 1 in the upper half of each register. y keeps the
    // outputs of the step before, which are the inputs of the next sections.
    for (int g = 0; g < pairs; ++g) {
        const Pair& a = sections_[2 * g];
        const Pair& b = sections_[2 * g + 1];
        s1[g] = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(a.s1)), _mm_load_pd(b.s1), 1);
        s2[g] = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(a.s2)), _mm_load_pd(b.s2), 1);
        y[g] = _mm256_setzero_pd();
    }
    Pair& last = sections_[count - 1];
    __m256d lastStates = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(last.s1)), _mm_load_pd(last.s2), 1);

    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d floor = _mm256_set1_pd(1e-30);
    // Section s holds sample t - s at step t, and has nothing to do when that index lies outside
    // the block.
    const auto active = [n](int t, int section) { return t - section >= 0 && t - section < n; };
    const auto step = [&](int t, auto full) __attribute__((target("avx"), always_inline)) {
        // After the last sample the input is zero instead of a read past the arrays. In full steps
        // t is known to be below n and the test disappears at compile time.
        const __m128d x = full || t < n ? _mm_set_pd(right[t], left[t]) : _mm_setzero_pd();
        __m128d ys = _mm_setzero_pd();
        // The odd last section goes first, since it needs the output its predecessor gave in the
        // step before, and the loop below overwrites that.
        if constexpr (single) {
            const __m128d in = pairs > 0 ? _mm256_extractf128_pd(y[slots - 1], 1) : x;
            if (full || active(t, count - 1))
                ys = stepStereoPacked<true>(last, 0, lastStates, in, sign, floor);
        }
#pragma GCC unroll 4
        // Downwards for the same reason: pair g reads y[g - 1] from the previous step before that
        // pair is renewed.
        for (int g = pairs - 1; g >= 0; --g) {
            // Pair 0 takes the new sample for section 0 and the earlier output of section 0 for
            // section 1. Any other pair takes the upper half of the pair before it and its own
            // lower half, so each section gets what its predecessor gave one step earlier.
            const __m256d in = g == 0 ? _mm256_permute2f128_pd(_mm256_castpd128_pd256(x), y[0], 0x20)
                                      : _mm256_permute2f128_pd(y[g > 0 ? g - 1 : 0], y[g], 0x21);
            if (full) {
                y[g] = stepWide<true>(c[g], s1[g], s2[g], in, sign, floor);
            } else {
                // In partial steps the new states go into copies first, and the blend takes over
                // only the halves whose section holds a sample. Outputs of idle sections need no
                // masking: if section s is idle at step t, section s + 1 is idle at t + 1 and
                // ignores them.
                __m256d n1 = s1[g], n2 = s2[g];
                y[g] = stepWide<true>(c[g], n1, n2, in, sign, floor);
                const long long low = active(t, 2 * g) ? -1 : 0;
                const long long high = active(t, 2 * g + 1) ? -1 : 0;
                const __m256d keep = _mm256_castsi256_pd(_mm256_set_epi64x(high, high, low, low));
                s1[g] = _mm256_blendv_pd(s1[g], n1, keep);
                s2[g] = _mm256_blendv_pd(s2[g], n2, keep);
            }
        }
        // A sample leaves count - 1 steps after it entered, so with 4 sections sample 0 is written
        // at step 3. The write is never ahead of the read at t, which makes working in place
        // possible.
        const int o = t - (count - 1);
        if (full || (o >= 0 && o < n)) {
            const __m128d r = single ? ys : _mm256_extractf128_pd(y[slots - 1], 1);
            _mm_storel_pd(left + o, r);
            _mm_storeh_pd(right + o, r);
        }
    };
    // The pipeline fills, runs full and empties. With 4 sections and 32 samples these are steps 0
    // to 2, 3 to 31 and 32 to 34.
    int t = 0;
    for (; t < count - 1; ++t)
        step(t, std::false_type{});
    for (; t < n; ++t)
        step(t, std::true_type{});
    for (; t < n + count - 1; ++t)
        step(t, std::false_type{});

#pragma GCC unroll 4
    // By now each section has seen all n samples, so the stored states are those that
    // section-by-section processing leaves.
    for (int g = 0; g < pairs; ++g) {
        _mm_store_pd(sections_[2 * g].s1, _mm256_castpd256_pd128(s1[g]));
        _mm_store_pd(sections_[2 * g].s2, _mm256_castpd256_pd128(s2[g]));
        _mm_store_pd(sections_[2 * g + 1].s1, _mm256_extractf128_pd(s1[g], 1));
        _mm_store_pd(sections_[2 * g + 1].s2, _mm256_extractf128_pd(s2[g], 1));
    }
    if constexpr (single) {
        _mm_store_pd(last.s1, _mm256_castpd256_pd128(lastStates));
        _mm_store_pd(last.s2, _mm256_extractf128_pd(lastStates, 1));
    }
}

// Clears the states alone; the coefficients and the allpass bits stay.
void StereoSectionCascade::reset()
{
    for (Pair& p : sections_)
        p.s1[0] = p.s1[1] = p.s2[0] = p.s2[1] = 0.0;
}

MinimumPhaseCrossover::MinimumPhaseCrossover() { setWideInstructions(true); }

// The request is granted only if the processor has AVX. wide_ guards the calls to this class's AVX
// forms, so it must not be set in another way.
void MinimumPhaseCrossover::setWideInstructions(bool on) { wide_ = on && processorHasAvx(); }

// Takes one left and right pair and writes 2 values per band into out, from the lowest band to the
// highest.
void MinimumPhaseCrossover::process(const double in[2], double out[])
{
    const __m128d x = _mm_loadu_pd(in);
    const States& from = states_[current_];
    States& to = states_[current_ ^ 1];
    if (!wide_) {
        processSplits(x, from, to, out);
    } else {
        // Each count gets its own unrolled form; the default stands for 7 crossovers.
        switch (bandCount_ - 1) {
        case 0: processSplitsWide<0>(x, from, to, out); break;
        case 1: processSplitsWide<1>(x, from, to, out); break;
        case 2: processSplitsWide<2>(x, from, to, out); break;
        case 3: processSplitsWide<3>(x, from, to, out); break;
        case 4: processSplitsWide<4>(x, from, to, out); break;
        case 5: processSplitsWide<5>(x, from, to, out); break;
        case 6: processSplitsWide<6>(x, from, to, out); break;
        default: processSplitsWide<7>(x, from, to, out); break;
        }
    }
    // The set just written becomes the current one. The other still holds the states before this
    // sample, for copyStateBeforeLastSampleFrom.
    current_ ^= 1;
}

// in holds left and right alternately, and stride is the distance in doubles between the outputs
// of two samples. Band b of sample j starts at out[j * stride + 2 * b]: with a stride of 8, band 1
// of sample 3 is at 26 and 27. The stride should be at least twice the band count, or samples
// would overwrite each other's bands.
void MinimumPhaseCrossover::processBlock(const double* in, int n, double* out, int stride)
{
    if (n <= 0)
        return;
    // Loading and storing the states costs about as much as one sample on its own.
    if (n <= 2 || !designed_) {
        for (int j = 0; j < n; ++j)
            process(in + 2 * j, out + j * stride);
        return;
    }
    const auto run = [&](auto crossovers) {
        if (wide_)
            processBlockWide<decltype(crossovers)::value>(in, n, out, stride);
        else
            processBlockNarrow<decltype(crossovers)::value>(in, n, out, stride);
    };
    withCount<0, 7>(bandCount_ - 1, run);
}

// The states stay in registers over the block; they go to memory once before the last sample
// (into the set process would have left them in) and once after it.
template <int crossovers>
void MinimumPhaseCrossover::processBlockNarrow(const double* in, int n, double* out, int stride)
{
    // With no crossover the arrays still need one element; the loops then do nothing and the input
    // is copied to the single band.
    constexpr int slots = crossovers > 0 ? crossovers : 1;
    __m128d split1[slots][2][2], split2[slots][2][2];  // crossover, stage, low- or high-pass
    __m128d all1[slots][slots], all2[slots][slots];    // crossover, band below it
    const auto load = [&](const States& s) __attribute__((always_inline)) {
#pragma GCC unroll 8
        for (int j = 0; j < crossovers; ++j) {
            for (int k = 0; k < 2; ++k) {
                for (int h = 0; h < 2; ++h) {
                    // h = 0 is the low-pass in lanes 0 and 1, h = 1 the high-pass in lanes 2 and
                    // 3, matching the layout of the coefficients.
                    split1[j][k][h] = _mm_load_pd(s.splits[j][k].s1 + 2 * h);
                    split2[j][k][h] = _mm_load_pd(s.splits[j][k].s2 + 2 * h);
                }
            }
#pragma GCC unroll 8
            // Crossover j has allpass states just for the bands below it, 0 to j - 1. With 3
            // crossovers that makes 0 + 1 + 2 = 3 allpasses.
            for (int i = 0; i < j; ++i) {
                all1[j][i] = _mm_load_pd(s.allpasses[j].s1 + 2 * i);
                all2[j][i] = _mm_load_pd(s.allpasses[j].s2 + 2 * i);
            }
        }
    };
    const auto store = [&](States& s) __attribute__((always_inline)) {
#pragma GCC unroll 8
        for (int j = 0; j < crossovers; ++j) {
            for (int k = 0; k < 2; ++k) {
                for (int h = 0; h < 2; ++h) {
                    _mm_store_pd(s.splits[j][k].s1 + 2 * h, split1[j][k][h]);
                    _mm_store_pd(s.splits[j][k].s2 + 2 * h, split2[j][k][h]);
                }
            }
#pragma GCC unroll 8
            for (int i = 0; i < j; ++i) {
                _mm_store_pd(s.allpasses[j].s1 + 2 * i, all1[j][i]);
                _mm_store_pd(s.allpasses[j].s2 + 2 * i, all2[j][i]);
            }
        }
    };
    const auto sample = [&](const double* src, double* dst) __attribute__((always_inline)) {
        __m128d x = _mm_loadu_pd(src);
        __m128d lows[slots];
#pragma GCC unroll 8
        // The bands split off so far pass this crossover's allpass before the new split adds its
        // own low band, which must not go through it.
        for (int j = 0; j < crossovers; ++j) {
#pragma GCC unroll 8
            for (int i = 0; i < j; ++i)
                lows[i] = stepStereo<true>(allpassCoefficients_[j], 0, all1[j][i], all2[j][i], lows[i]);
            const SplitCoefficients& c = splitCoefficients_[j];
            // The low band is taken before x is overwritten, as both sides filter the same input.
            // What is left in x is the input of the next crossover.
            const __m128d low = stepStereo<false>(c, 0, split1[j][0][0], split2[j][0][0], x);
            lows[j] = stepStereo<false>(c, 0, split1[j][1][0], split2[j][1][0], low);
            x = stepStereo<false>(c, 2, split1[j][0][1], split2[j][0][1], x);
            x = stepStereo<false>(c, 2, split1[j][1][1], split2[j][1][1], x);
        }
#pragma GCC unroll 8
        for (int i = 0; i < crossovers; ++i)
            _mm_storeu_pd(dst + 2 * i, lows[i]);
        _mm_storeu_pd(dst + 2 * crossovers, x);
    };
    // The sets are used as if process had swapped them for each sample. With current_ = 0 and n =
    // 5, the states before the last sample go to set 0 and the final ones to set 1, which becomes
    // current; with n = 4 it is the other way round.
    load(states_[current_]);
    for (int j = 0; j + 1 < n; ++j)
        sample(in + 2 * j, out + j * stride);
    store(states_[current_ ^ (n & 1) ^ 1]);
    sample(in + 2 * (n - 1), out + (n - 1) * stride);
    store(states_[current_ ^ (n & 1)]);
    current_ ^= n & 1;
}

// As above with the low- and high-pass of each split side by side, and each crossover's
// allpass on two bands at a time: bands 2p and 2p + 1 share a register from the split that
// makes the second of them.
template <int crossovers>
__attribute__((target("avx"))) void MinimumPhaseCrossover::processBlockWide(const double* in, int n, double* out,
                                                                           int stride)
{
    constexpr int slots = crossovers > 0 ? crossovers : 1;
    constexpr int pairSlots = crossovers / 2 + 1;
    __m256d split1[slots][2], split2[slots][2];          // crossover, stage
    __m256d pair1[slots][pairSlots], pair2[slots][pairSlots];  // crossover j, bands 2p, 2p + 1 (p < j / 2)
    __m256d odd[slots];  // crossover j (odd) on band j - 1: s1 in lanes 0, 1, s2 in lanes 2, 3
    const auto load = [&](const States& s) __attribute__((target("avx"), always_inline)) {
#pragma GCC unroll 8
        for (int j = 0; j < crossovers; ++j) {
            for (int k = 0; k < 2; ++k) {
                split1[j][k] = _mm256_load_pd(s.splits[j][k].s1);
                split2[j][k] = _mm256_load_pd(s.splits[j][k].s2);
            }
#pragma GCC unroll 4
            // The loop has a fixed length so that it unrolls, and the test picks the pairs that
            // exist. For j = 5, pairs 0 and 1 cover bands 0 to 3, and band 4 is kept in odd.
            for (int p = 0; p < pairSlots; ++p) {
                if (p < j / 2) {
                    pair1[j][p] = _mm256_load_pd(s.allpasses[j].s1 + 4 * p);
                    pair2[j][p] = _mm256_load_pd(s.allpasses[j].s2 + 4 * p);
                }
            }
            // An odd j has an odd number of bands below it, so band j - 1 stands alone. Its two
            // states share one register for stepStereoPacked.
            if (j % 2 != 0) {
                odd[j] = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(s.allpasses[j].s1 + 2 * (j - 1))),
                                              _mm_load_pd(s.allpasses[j].s2 + 2 * (j - 1)), 1);
            }
        }
    };
    const auto store = [&](States& s) __attribute__((target("avx"), always_inline)) {
#pragma GCC unroll 8
        for (int j = 0; j < crossovers; ++j) {
            for (int k = 0; k < 2; ++k) {
                _mm256_store_pd(s.splits[j][k].s1, split1[j][k]);
                _mm256_store_pd(s.splits[j][k].s2, split2[j][k]);
            }
#pragma GCC unroll 4
            for (int p = 0; p < pairSlots; ++p) {
                if (p < j / 2) {
                    _mm256_store_pd(s.allpasses[j].s1 + 4 * p, pair1[j][p]);
                    _mm256_store_pd(s.allpasses[j].s2 + 4 * p, pair2[j][p]);
                }
            }
            if (j % 2 != 0) {
                _mm_store_pd(s.allpasses[j].s1 + 2 * (j - 1), _mm256_castpd256_pd128(odd[j]));
                _mm_store_pd(s.allpasses[j].s2 + 2 * (j - 1), _mm256_extractf128_pd(odd[j], 1));
            }
        }
    };
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d floor = _mm256_set1_pd(1e-30);
    const auto sample = [&](const double* src, double* dst) __attribute__((target("avx"), always_inline)) {
        // Lanes 0, 1 the input of the low-pass, lanes 2, 3 that of the high-pass.
        __m256d both = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(src));
        __m256d pairs[pairSlots];
#pragma GCC unroll 8
        for (int j = 0; j < crossovers; ++j) {
            const SplitCoefficients& a = allpassCoefficients_[j];
#pragma GCC unroll 4
            for (int p = 0; p < pairSlots; ++p) {
                if (p < j / 2)
                    pairs[p] = stepWide<true>(a, pair1[j][p], pair2[j][p], pairs[p], sign, floor);
            }
            // Band j - 1 is the low half of both, from the split before.
            const __m128d single = j % 2 != 0 ? stepStereoPacked<true>(a, 0, odd[j], _mm256_castpd256_pd128(both), sign, floor)
                                              : _mm256_castpd256_pd128(both);
            // The low half may be dropped here: for an odd j it was just taken into single, and
            // for an even j the split before already placed it in pairs. At j = 0 both halves hold
            // the input from the broadcast.
            if (j > 0)
                both = _mm256_permute2f128_pd(both, both, 0x11);  // the high band goes on
            const SplitCoefficients& c = splitCoefficients_[j];
            // The first and second stage use the same coefficients but their own states.
            both = stepWide<false>(c, split1[j][0], split2[j][0], both, sign, floor);
            both = stepWide<false>(c, split1[j][1], split2[j][1], both, sign, floor);
            // The new low band joins the one before it, which has already passed this crossover's
            // allpass: at j = 3, bands 2 and 3 become pair 1. From the next crossover on they are
            // filtered together.
            if (j % 2 != 0)
                pairs[j / 2] = _mm256_insertf128_pd(_mm256_castpd128_pd256(single), _mm256_castpd256_pd128(both), 1);
        }
#pragma GCC unroll 4
        // With 3 crossovers, pair 0 holds bands 0 and 1, and both still holds bands 2 and 3. With
        // 2 crossovers the last low band is already in a pair, so only the high half is left to
        // write.
        for (int p = 0; p < crossovers / 2; ++p)
            _mm256_storeu_pd(dst + 4 * p, pairs[p]);
        if constexpr (crossovers % 2 != 0)
            _mm256_storeu_pd(dst + 2 * (crossovers - 1), both);  // the last low band and the high band
        else
            _mm_storeu_pd(dst + 2 * crossovers, _mm256_extractf128_pd(both, 1));
    };
    load(states_[current_]);
    for (int j = 0; j + 1 < n; ++j)
        sample(in + 2 * j, out + j * stride);
    // The same choice of sets as in the narrow form, so the two can alternate between blocks.
    store(states_[current_ ^ (n & 1) ^ 1]);
    sample(in + 2 * (n - 1), out + (n - 1) * stride);
    store(states_[current_ ^ (n & 1)]);
    current_ ^= n & 1;
}

// Finishes one band at a time instead of one crossover at a time; the bands do not depend on each
// other's allpasses, so the results agree with the other forms.
void MinimumPhaseCrossover::processSplits(__m128d x, const States& from, States& to, double out[])
{
    const int n = bandCount_;
    for (int i = 0; i < n - 1; ++i) {
        const SplitCoefficients& c = splitCoefficients_[i];
        const SplitState& f0 = from.splits[i][0];
        const SplitState& f1 = from.splits[i][1];
        SplitState& t0 = to.splits[i][0];
        SplitState& t1 = to.splits[i][1];
        __m128d low = processStereoInto(c, 0, f0.s1, f0.s2, t0.s1, t0.s2, x);
        low = processStereoInto(c, 0, f1.s1, f1.s2, t1.s1, t1.s2, low);
        x = processStereoInto(c, 2, f0.s1 + 2, f0.s2 + 2, t0.s1 + 2, t0.s2 + 2, x);
        x = processStereoInto(c, 2, f1.s1 + 2, f1.s2 + 2, t1.s1 + 2, t1.s2 + 2, x);
        // Band i passes the allpasses of the crossovers above its own, with its states at lanes 2i
        // and 2i + 1. With 4 bands, band 0 takes those of crossovers 1 and 2, band 1 that of
        // crossover 2, and the upper two none.
        for (int j = i + 1; j < n - 1; ++j) {
            const AllpassStates& f = from.allpasses[j];
            AllpassStates& t = to.allpasses[j];
            low = processStereoInto(allpassCoefficients_[j], 0, f.s1 + 2 * i, f.s2 + 2 * i, t.s1 + 2 * i,
                                    t.s2 + 2 * i, low);
        }
        _mm_storeu_pd(out + 2 * i, low);
    }
    _mm_storeu_pd(out + 2 * (n - 1), x);
}

// The low- and high-pass of each split side by side (both take the same input), and each
// crossover's allpass on two of the bands below it at a time. The count is fixed so that
// the loops unroll.
template <int crossovers>
__attribute__((target("avx"))) void MinimumPhaseCrossover::processSplitsWide(__m128d x, const States& from,
                                                                            States& to, double out[])
{
    constexpr int n = crossovers + 1;
    __m128d lows[kMaxCrossovers + 1];
#pragma GCC unroll 8
    for (int j = 0; j < n - 1; ++j) {
        const SplitCoefficients& a = allpassCoefficients_[j];
        const AllpassStates& fa = from.allpasses[j];
        AllpassStates& ta = to.allpasses[j];
        int i = 0;
#pragma GCC unroll 4
        // Two finished low bands share a register: for j = 3, bands 0 and 1 go together and band 2
        // follows alone below.
        for (; i + 1 < j; i += 2) {
            __m256d pair = _mm256_insertf128_pd(_mm256_castpd128_pd256(lows[i]), lows[i + 1], 1);
            pair = processWideInto(a, fa.s1 + 2 * i, fa.s2 + 2 * i, ta.s1 + 2 * i, ta.s2 + 2 * i, pair);
            lows[i] = _mm256_castpd256_pd128(pair);
            lows[i + 1] = _mm256_extractf128_pd(pair, 1);
        }
        if (i < j)
            lows[i] = processStereoInto(a, 0, fa.s1 + 2 * i, fa.s2 + 2 * i, ta.s1 + 2 * i, ta.s2 + 2 * i, lows[i]);

        const SplitCoefficients& c = splitCoefficients_[j];
        const SplitState& f0 = from.splits[j][0];
        const SplitState& f1 = from.splits[j][1];
        SplitState& t0 = to.splits[j][0];
        SplitState& t1 = to.splits[j][1];
        // The same input in both halves, so the low-pass and high-pass of the split run in one
        // step.
        __m256d both = _mm256_insertf128_pd(_mm256_castpd128_pd256(x), x, 1);
        both = processWideInto(c, f0.s1, f0.s2, t0.s1, t0.s2, both);
        both = processWideInto(c, f1.s1, f1.s2, t1.s1, t1.s2, both);
        lows[j] = _mm256_castpd256_pd128(both);
        x = _mm256_extractf128_pd(both, 1);
    }
#pragma GCC unroll 8
    for (int i = 0; i < n - 1; ++i)
        _mm_storeu_pd(out + 2 * i, lows[i]);
    _mm_storeu_pd(out + 2 * (n - 1), x);
}

// Copies the sections of the first crossovers and leaves those above as they are. from may be one
// of this object's own sets, which is then skipped, as in design.
void MinimumPhaseCrossover::copyStates(const States& from, int crossovers)
{
    // Into both sets: the one in use and the one the next sample writes.
    for (States& to : states_) {
        if (&to == &from)
            continue;
        for (int i = 0; i < crossovers; ++i) {
            to.splits[i][0] = from.splits[i][0];
            to.splits[i][1] = from.splits[i][1];
            to.allpasses[i] = from.allpasses[i];
        }
    }
}

// Takes over states but not coefficients, as many crossovers as the other has in use. Both sets
// here become equal, so current_ needs no matching.
void MinimumPhaseCrossover::copyStateFrom(const MinimumPhaseCrossover& other)
{
    copyStates(other.states_[other.current_], other.bandCount_ - 1);
}

// The set that is not current holds the other's states before its last sample, so this crossover
// can process that sample itself with its own coefficients. Once the other has been reset both its
// sets are equal, and this does the same as copyStateFrom until its next sample.
void MinimumPhaseCrossover::copyStateBeforeLastSampleFrom(const MinimumPhaseCrossover& other)
{
    copyStates(other.states_[other.current_ ^ 1], other.bandCount_ - 1);
}

// Both sets are cleared, so current_ can stay as it is. Frequencies and coefficients are kept.
void MinimumPhaseCrossover::reset()
{
    states_[0] = States{};
    states_[1] = States{};
}

}  // namespace VarnossQZ
