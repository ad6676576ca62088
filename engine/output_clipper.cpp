/*
 * Clips in process(), one sample at a time, or in processSettled(), a run at a time once nothing
 * ramps; both have to give the same output and leave the same state. setModeAndCeiling() sets
 * targets, process() moves the current values toward them, and applyShape() copies those into the
 * one shape both antiderivative states point to. The filters can push the clipped signal past the
 * ceiling again, so a plain limit follows them. Until the first sample after a reset(), new
 * settings apply without a ramp.
 */
#include "engine/output_clipper.h"

#include "engine/dsp_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <immintrin.h>

namespace VarnossQZ {

namespace {

// Inputs beyond this are clipped to the ceiling all the same; bounding them keeps the
// oversampling filters and the antiderivatives far from overflow.
constexpr double kLargestClipInput = 1e15;

// NaN is not handled here; the callers pass values that have already been through finiteOrZero.
double clipInput(double x) { return std::clamp(x, -kLargestClipInput, kLargestClipInput); }

// Limits v to +-ceiling; returns the overshoot in dB (0 when within).
double limitToCeiling(double& v, double ceiling)
{
    const double a = std::fabs(v);
    // Written as a negation so that a NaN also leaves v alone. A level equal to the ceiling counts
    // as within.
    if (!(a > ceiling)) return 0.0;
    // With a ceiling of 0.5, an input of -1.0 gives 20 * log10(2), about 6.02 dB, and v becomes
    // -0.5.
    const double overshoot = 20.0 * std::log10(a / ceiling);
    v = v < 0.0 ? -ceiling : ceiling;
    return overshoot > 0.0 ? overshoot : 0.0;
}

// The clip input of a stereo sample (mono: the left one twice): non-finite as 0, bounded.
// `loudest` takes the largest finite magnitude.
inline __m128d boundPair(__m128d x, __m128d& loudest)
{
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), x);
    // The comparison is false for infinity and for NaN, so ANDing with this mask turns both into
    // 0.
    const __m128d finite = _mm_cmplt_pd(magnitude, _mm_set1_pd(std::numeric_limits<double>::infinity()));
    // Taken before the bound below, so the caller judges the curve by the real level and not by
    // the clamped one.
    loudest = _mm_max_pd(loudest, _mm_and_pd(finite, magnitude));
    // The mask goes on first, so no NaN reaches the min and max, whose result would then depend on
    // operand order.
    return _mm_min_pd(_mm_max_pd(_mm_and_pd(finite, x), _mm_set1_pd(-kLargestClipInput)), _mm_set1_pd(kLargestClipInput));
}

double largerLane(__m128d v)
{
    double lanes[2];
    _mm_storeu_pd(lanes, v);
    return std::max(lanes[0], lanes[1]);
}

// The run's clip inputs, left and right interleaved; returns the largest finite level.
template <bool Stereo>
double boundInputs(const double* left, const double* right, int count, double* run)
{
    __m128d loudest = _mm_setzero_pd();
    for (int i = 0; i < count; ++i) {
        // _mm_set_pd takes the high lane first, so the store below puts left at run[2 * i] and
        // right at run[2 * i + 1].
        const __m128d x = Stereo ? _mm_set_pd(right[i], left[i]) : _mm_set1_pd(left[i]);
        _mm_storeu_pd(run + 2 * i, boundPair(x, loudest));
    }
    return largerLane(loudest);
}

// boundPair on two stereo samples.
__attribute__((target("avx"))) inline __m256d boundPairs(__m256d x, __m256d& loudest)
{
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
    const __m256d finite = _mm256_cmp_pd(magnitude, _mm256_set1_pd(std::numeric_limits<double>::infinity()), _CMP_LT_OQ);
    loudest = _mm256_max_pd(loudest, _mm256_and_pd(finite, magnitude));
    return _mm256_min_pd(_mm256_max_pd(_mm256_and_pd(finite, x), _mm256_set1_pd(-kLargestClipInput)),
                         _mm256_set1_pd(kLargestClipInput));
}

// boundInputs with four samples per pass; up to three left over go through the two-lane form, so
// count need not be a multiple of four. It may only be called where the processor has AVX.
template <bool Stereo>
__attribute__((target("avx"))) double boundInputsWide(const double* left, const double* right, int count, double* run)
{
    __m256d most = _mm256_setzero_pd();
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d l = _mm256_loadu_pd(left + i);
        const __m256d r = Stereo ? _mm256_loadu_pd(right + i) : l;
        // The unpacks work inside each 128-bit half: l0 l1 l2 l3 and r0 r1 r2 r3 give l0 r0 l2 r2
        // here and l1 r1 l3 r3 below.
        const __m256d even = boundPairs(_mm256_unpacklo_pd(l, r), most);  // samples 0 and 2
        const __m256d odd = boundPairs(_mm256_unpackhi_pd(l, r), most);  // samples 1 and 3
        // 0x20 joins the two lower halves into l0 r0 l1 r1 and 0x31 the two upper ones into l2 r2
        // l3 r3, which restores the sample order.
        _mm256_storeu_pd(run + 2 * i, _mm256_permute2f128_pd(even, odd, 0x20));
        _mm256_storeu_pd(run + 2 * i + 4, _mm256_permute2f128_pd(even, odd, 0x31));
    }
    // Both halves hold left in the lower lane and right in the upper one, so they fold into one
    // pair that the remaining samples carry on.
    __m128d loudest = _mm_max_pd(_mm256_castpd256_pd128(most), _mm256_extractf128_pd(most, 1));
    for (; i < count; ++i) {
        const __m128d x = Stereo ? _mm_set_pd(right[i], left[i]) : _mm_set1_pd(left[i]);
        _mm_storeu_pd(run + 2 * i, boundPair(x, loudest));
    }
    return largerLane(loudest);
}

// The run's results to the channels (mono: the left one to both); returns the largest output
// magnitude of the channels that count.
template <bool Stereo>
double writeOutputs(const double* run, int count, double* left, double* right)
{
    const __m128d sign = _mm_set1_pd(-0.0);
    __m128d loudest = _mm_setzero_pd();
    for (int i = 0; i < count; ++i) {
        const __m128d v = _mm_loadu_pd(run + 2 * i);
        loudest = _mm_max_pd(loudest, _mm_andnot_pd(sign, v));
        _mm_storel_pd(left + i, v);
        if (Stereo)
            _mm_storeh_pd(right + i, v);
        else
            _mm_storel_pd(right + i, v);
    }
    // In mono the right lane ran through its own state, which may still differ after a stretch of
    // stereo. It is not output, so its level must not count.
    if (!Stereo) return _mm_cvtsd_f64(loudest);
    return largerLane(loudest);
}

template <bool Stereo>
__attribute__((target("avx"))) double writeOutputsWide(const double* run, int count, double* left, double* right)
{
    const __m256d sign = _mm256_set1_pd(-0.0);
    __m256d most = _mm256_setzero_pd();
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d first = _mm256_loadu_pd(run + 2 * i);      // samples 0, 1
        const __m256d second = _mm256_loadu_pd(run + 2 * i + 4); // samples 2, 3
        // From L0 R0 L1 R1 and L2 R2 L3 R3 these make L0 R0 L2 R2 and L1 R1 L3 R3; the unpacks
        // then give L0 to L3 and R0 to R3.
        const __m256d low = _mm256_permute2f128_pd(first, second, 0x20);   // samples 0, 2
        const __m256d high = _mm256_permute2f128_pd(first, second, 0x31);  // samples 1, 3
        const __m256d l = _mm256_unpacklo_pd(low, high);
        const __m256d r = Stereo ? _mm256_unpackhi_pd(low, high) : l;
        if (Stereo)
            most = _mm256_max_pd(most, _mm256_max_pd(_mm256_andnot_pd(sign, l), _mm256_andnot_pd(sign, r)));
        else
            most = _mm256_max_pd(most, _mm256_andnot_pd(sign, l));
        _mm256_storeu_pd(left + i, l);
        _mm256_storeu_pd(right + i, r);
    }
    __m128d loudest = _mm_max_pd(_mm256_castpd256_pd128(most), _mm256_extractf128_pd(most, 1));
    // Mono keeps its leftover samples in a scalar, because a two-lane maximum would let the right
    // lane in.
    double tail = 0.0;
    for (; i < count; ++i) {
        const __m128d v = _mm_loadu_pd(run + 2 * i);
        _mm_storel_pd(left + i, v);
        if (Stereo) {
            _mm_storeh_pd(right + i, v);
            loudest = _mm_max_pd(loudest, _mm_andnot_pd(_mm_set1_pd(-0.0), v));
        } else {
            _mm_storel_pd(right + i, v);
            tail = std::max(tail, std::fabs(_mm_cvtsd_f64(v)));
        }
    }
    return std::max(largerLane(loudest), tail);
}

}  // namespace

// Members are built in the order the header declares them: the shape, then the states that take
// its address, then the oversampler that is given the states. Reordering the declarations would
// break this chain.
OutputClipper::OutputClipper()
    : adaa{{&shape_, 0.0}, {&shape_, 0.0}},
      oversampler(4, adaa[0], adaa[1], 0.1, -80.0, 0.05)
{
    dry.setLength(kLatency);
    prepare(48000.0);
}

void OutputClipper::prepare(double rate)
{
    sampleRate = sanitiseSampleRate(rate);
    // The ramps take 10 ms: 480 samples at 48 kHz, a step of about 0.0021. The lower bound of one
    // sample keeps the step at 1 or less.
    rampStep = 1.0 / std::max(0.01 * sampleRate, 1.0);
    // A time constant of 10 ms: at 48 kHz the coefficient is about 0.9979, and after 480 samples
    // some 37% of the distance to the new ceiling is left.
    ceilingCoeff = std::exp(-1.0 / (0.01 * sampleRate));
    reset();
}

// The antiderivative form works on the difference from the previous input, so that value has to go
// back to 0 together with the filters.
void OutputClipper::clearOversampling()
{
    oversampler.reset();
    adaa[0].previous = 0.0;
    adaa[1].previous = 0.0;
}

// Has to follow each change of ceilingCurrent or hardnessCurrent, or the oversampler keeps
// clipping with the old curve. The knee is a fixed fraction of the ceiling, so the curve keeps its
// proportions at each level.
void OutputClipper::applyShape()
{
    shape_.ceiling = ceilingCurrent;
    shape_.knee = ceilingCurrent * kKneeRatio;
    shape_.hardness = hardnessCurrent;
}

// Mode and targets survive, and so do the current ceiling and hardness; the next
// setModeAndCeiling() snaps those because started is false again.
void OutputClipper::reset()
{
    clearOversampling();
    dry.reset();
    onMix = mode != Off ? 1.0 : 0.0;
    active = mode != Off;
    started = false;
    warmup = 0;
}

void OutputClipper::setModeAndCeiling(int newMode, double ceilingDb)
{
    mode = newMode;
    // Off leaves the hardness target as it was, so the curve does not morph while the clipper
    // fades out.
    if (mode != Off) hardnessTarget = mode == Hard ? 1.0 : 0.0;
    // -6 dB gives about 0.501. The lower bound keeps the ceiling at 0.001 or more, which the
    // division in limitToCeiling() needs.
    ceilingTarget = std::pow(10.0, clampNanLow(ceilingDb, -60.0, 6.0) / 20.0);

    if (!started) {
        ceilingCurrent = ceilingTarget;
        active = mode != Off;
        onMix = active ? 1.0 : 0.0;
        hardnessCurrent = hardnessPosition = hardnessTarget;
        applyShape();
        return;
    }
    // If the mode comes back before a fade-out has ended, the clipper is still active: this branch
    // is skipped and onMix climbs again from where it stands.
    if (mode != Off && !active) {
        // Switching on: start the filters from silence and let them fill before fading in.
        clearOversampling();
        // The clipper is not heard yet, so ceiling and curve can jump to their targets.
        ceilingCurrent = ceilingTarget;
        hardnessCurrent = hardnessPosition = hardnessTarget;
        applyShape();
        active = true;
        warmup = 256;
    }
}

double OutputClipper::process(double& left, double& right, bool stereo)
{
    started = true;
    const double inL = finiteOrZero(left);
    const double inR = finiteOrZero(right);

    double dL = inL, dR = inR;
    // The ring is fed in each state, also while the clipper is off, so that it holds a continuous
    // signal whenever a crossfade needs it.
    dry.process(dL, dR);

    if (!active) {
        left = dL;
        right = dR;
        return 0.0;
    }
    if (warmup > 0) {
        --warmup;
        // Only the filling of the filters matters here; the results in l and r are dropped and the
        // dry signal goes out.
        double l = clipInput(inL), r = clipInput(stereo ? inR : inL);
        oversampler.clipOversampled(l, r);
        left = dL;
        right = dR;
        return 0.0;
    }

    bool shapeChanged = false;
    if (ceilingCurrent != ceilingTarget) {
        const double s = (ceilingCurrent - ceilingTarget) * ceilingCoeff;
        // Within a billionth of the target the glide lands on it exactly. settled() compares for
        // equality and would otherwise hold the block form back for longer.
        ceilingCurrent = std::fabs(s) < ceilingTarget * 1e-9 ? ceilingTarget : ceilingTarget + s;
        shapeChanged = true;
    }
    if (hardnessCurrent != hardnessTarget) {
        // The linear position is kept apart from the smoothed hardness, so a mode change halfway
        // turns the ramp around without a jump.
        hardnessPosition = hardnessPosition < hardnessTarget ? hardnessPosition + rampStep : hardnessPosition - rampStep;
        hardnessPosition = std::clamp(hardnessPosition, 0.0, 1.0);
        const bool reached = hardnessTarget >= 1.0 ? hardnessPosition >= hardnessTarget : hardnessPosition <= hardnessTarget;
        hardnessCurrent = reached ? hardnessTarget : smoothstep(hardnessPosition);
        if (reached) hardnessPosition = hardnessTarget;
        shapeChanged = true;
    }
    // Comes before the oversampler runs, so this sample is already clipped with the moved curve.
    if (shapeChanged) applyShape();

    onMix = std::clamp(mode != Off ? onMix + rampStep : onMix - rampStep, 0.0, 1.0);

    // Mono runs the left input through both channels; only the left result is used.
    double vL = clipInput(inL), vR = clipInput(stereo ? inR : inL);
    oversampler.clipOversampled(vL, vR);
    double overshoot = limitToCeiling(vL, ceilingCurrent);
    if (stereo) {
        overshoot = std::max(overshoot, limitToCeiling(vR, ceilingCurrent));
    } else {
        vR = vL;
    }

    if (onMix >= 1.0) {
        left = vL;
        right = vR;
    } else {
        const double t = smoothstep(onMix);
        left = dL + (vL - dL) * t;
        right = dR + (vR - dR) * t;
        // This sample is fully dry already. From the next one on the inactive branch gives the
        // same signal without running the filters.
        if (onMix <= 0.0 && mode == Off) {
            active = false;
            clearOversampling();
        }
    }

    // Read from the curve at the present input, which is ahead of the delayed output; the
    // overshoot comes from the output itself.
    double reduction = shape_.clipReductionDb(std::fabs(inL));
    if (stereo) reduction = std::max(reduction, shape_.clipReductionDb(std::fabs(inR)));
    return onMix > 0.0 ? std::max(reduction, overshoot) : 0.0;
}

// The exact comparisons work because each ramp lands on its target and does not merely approach
// it.
bool OutputClipper::settled() const
{
    return active && warmup == 0 && mode != Off && onMix >= 1.0 && ceilingCurrent == ceilingTarget &&
           hardnessCurrent == hardnessTarget;
}

void OutputClipper::processBlock(double* left, double* right, int count, bool stereo, double* reductionDb)
{
    int done = 0;
    while (done < count) {
        // Asked again after each single sample, so the block form takes over as soon as the last
        // ramp lands, even in the middle of a block.
        if (!settled()) {
            reductionDb[done] = process(left[done], right[done], stereo);
            // While off or warming up, process() writes the delayed right input in mono too, so
            // the copy is needed to keep both channels equal.
            if (!stereo) right[done] = left[done];
            ++done;
            continue;
        }
        const int n = std::min(count - done, HalfbandOversampler::kBlockLength);
        processSettled(left + done, right + done, n, stereo, reductionDb + done);
        done += n;
    }
}

void OutputClipper::processSettled(double* left, double* right, int count, bool stereo, double* reductionDb)
{
    started = true;

    // The dry ring only has to end as the sample form leaves it: its last samples, pushed so
    // that its position moves on by count.
    const int length = dry.length();
    // With a length of 4 and a count of 10, 4 + 6 % 4 = 6 samples are pushed: the ring holds the
    // last four and its position has moved by 2, as after 10.
    const int pushed = count <= length ? count : length + (count - length) % length;
    for (int i = count - pushed; i < count; ++i) {
        double l = finiteOrZero(left[i]);
        double r = finiteOrZero(right[i]);
        dry.process(l, r);
    }

    // The largest finite level decides whether the curve takes anything off anywhere.
    const bool wide = oversampler.wideInstructions();
    const double loudest = wide ? (stereo ? boundInputsWide<true>(left, right, count, run_)
                                          : boundInputsWide<false>(left, right, count, run_))
                                : (stereo ? boundInputs<true>(left, right, count, run_)
                                          : boundInputs<false>(left, right, count, run_));
    const bool curveActs = shape_.reduces(loudest);
    if (curveActs) {
        for (int i = 0; i < count; ++i) {
            // Reads the channels as they came in, so this loop has to run before writeOutputs
            // overwrites them in place.
            double reduction = shape_.clipReductionDb(std::fabs(finiteOrZero(left[i])));
            if (stereo) reduction = std::max(reduction, shape_.clipReductionDb(std::fabs(finiteOrZero(right[i]))));
            reductionDb[i] = reduction;
        }
    }

    oversampler.clipOversampledBlock(run_, count);

    const double loudestOut = wide ? (stereo ? writeOutputsWide<true>(run_, count, left, right)
                                             : writeOutputsWide<false>(run_, count, left, right))
                                   : (stereo ? writeOutputs<true>(run_, count, left, right)
                                             : writeOutputs<false>(run_, count, left, right));
    const double ceiling = ceilingCurrent;
    if (loudestOut > ceiling) {
        for (int i = 0; i < count; ++i) {
            // run_ still holds the results before limiting, so the loop starts from them and
            // replaces what writeOutputs stored.
            double vL = run_[2 * i];
            double vR = run_[2 * i + 1];
            double overshoot = limitToCeiling(vL, ceiling);
            if (stereo) {
                overshoot = std::max(overshoot, limitToCeiling(vR, ceiling));
            } else {
                vR = vL;
            }
            left[i] = vL;
            right[i] = vR;
            // Without curve action nothing has been written to reductionDb yet, so 0 stands in for
            // it.
            reductionDb[i] = std::max(curveActs ? reductionDb[i] : 0.0, overshoot);
        }
    } else if (!curveActs) {
        std::fill(reductionDb, reductionDb + count, 0.0);
    }
}

}  // namespace VarnossQZ
