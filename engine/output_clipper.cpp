#include "engine/output_clipper.h"

#include "engine/dsp_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <emmintrin.h>

namespace VarnossQZ {

namespace {

// Inputs beyond this are clipped to the ceiling all the same; bounding them keeps the
// oversampling filters and the antiderivatives far from overflow.
constexpr double kLargestClipInput = 1e15;

double clipInput(double x) { return std::clamp(x, -kLargestClipInput, kLargestClipInput); }

// Limits v to +-ceiling; returns the overshoot in dB (0 when within).
double limitToCeiling(double& v, double ceiling)
{
    const double a = std::fabs(v);
    if (!(a > ceiling)) return 0.0;
    const double overshoot = 20.0 * std::log10(a / ceiling);
    v = v < 0.0 ? -ceiling : ceiling;
    return overshoot > 0.0 ? overshoot : 0.0;
}

}  // namespace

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
    rampStep = 1.0 / std::max(0.01 * sampleRate, 1.0);
    ceilingCoeff = std::exp(-1.0 / (0.01 * sampleRate));
    reset();
}

void OutputClipper::clearOversampling()
{
    oversampler.reset();
    adaa[0].previous = 0.0;
    adaa[1].previous = 0.0;
}

void OutputClipper::applyShape()
{
    shape_.ceiling = ceilingCurrent;
    shape_.knee = ceilingCurrent * kKneeRatio;
    shape_.hardness = hardnessCurrent;
}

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
    if (mode != Off) hardnessTarget = mode == Hard ? 1.0 : 0.0;
    ceilingTarget = std::pow(10.0, clampNanLow(ceilingDb, -60.0, 6.0) / 20.0);

    if (!started) {
        ceilingCurrent = ceilingTarget;
        active = mode != Off;
        onMix = active ? 1.0 : 0.0;
        hardnessCurrent = hardnessPosition = hardnessTarget;
        applyShape();
        return;
    }
    if (mode != Off && !active) {
        // Switching on: start the filters from silence and let them fill before fading in.
        clearOversampling();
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
    dry.process(dL, dR);

    if (!active) {
        left = dL;
        right = dR;
        return 0.0;
    }
    if (warmup > 0) {
        --warmup;
        double l = clipInput(inL), r = clipInput(stereo ? inR : inL);
        oversampler.clipOversampled(l, r);
        left = dL;
        right = dR;
        return 0.0;
    }

    bool shapeChanged = false;
    if (ceilingCurrent != ceilingTarget) {
        const double s = (ceilingCurrent - ceilingTarget) * ceilingCoeff;
        ceilingCurrent = std::fabs(s) < ceilingTarget * 1e-9 ? ceilingTarget : ceilingTarget + s;
        shapeChanged = true;
    }
    if (hardnessCurrent != hardnessTarget) {
        hardnessPosition = hardnessPosition < hardnessTarget ? hardnessPosition + rampStep : hardnessPosition - rampStep;
        hardnessPosition = std::clamp(hardnessPosition, 0.0, 1.0);
        const bool reached = hardnessTarget >= 1.0 ? hardnessPosition >= hardnessTarget : hardnessPosition <= hardnessTarget;
        hardnessCurrent = reached ? hardnessTarget : smoothstep(hardnessPosition);
        if (reached) hardnessPosition = hardnessTarget;
        shapeChanged = true;
    }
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
        if (onMix <= 0.0 && mode == Off) {
            active = false;
            clearOversampling();
        }
    }

    double reduction = shape_.clipReductionDb(std::fabs(inL));
    if (stereo) reduction = std::max(reduction, shape_.clipReductionDb(std::fabs(inR)));
    return onMix > 0.0 ? std::max(reduction, overshoot) : 0.0;
}

bool OutputClipper::settled() const
{
    return active && warmup == 0 && mode != Off && onMix >= 1.0 && ceilingCurrent == ceilingTarget &&
           hardnessCurrent == hardnessTarget;
}

void OutputClipper::processBlock(double* left, double* right, int count, bool stereo, double* reductionDb)
{
    int done = 0;
    while (done < count) {
        if (!settled()) {
            reductionDb[done] = process(left[done], right[done], stereo);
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
    const int pushed = count <= length ? count : length + (count - length) % length;
    for (int i = count - pushed; i < count; ++i) {
        double l = finiteOrZero(left[i]);
        double r = finiteOrZero(right[i]);
        dry.process(l, r);
    }

    // Bounded inputs; the largest finite level decides whether the curve takes anything off.
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
    const __m128d largestInput = _mm_set1_pd(kLargestClipInput);
    __m128d loudest = _mm_setzero_pd();
    for (int i = 0; i < count; ++i) {
        const __m128d x = stereo ? _mm_set_pd(right[i], left[i]) : _mm_set1_pd(left[i]);
        const __m128d magnitude = _mm_andnot_pd(sign, x);
        const __m128d finite = _mm_cmplt_pd(magnitude, infinity);
        loudest = _mm_max_pd(loudest, _mm_and_pd(finite, magnitude));
        const __m128d bounded = _mm_min_pd(_mm_max_pd(_mm_and_pd(finite, x), _mm_xor_pd(sign, largestInput)), largestInput);
        _mm_store_pd(run_ + 2 * i, bounded);
    }
    double levels[2];
    _mm_storeu_pd(levels, loudest);
    const double kneeReached = shape_.knee * 0.999999999999;
    const bool curveActs = levels[0] > kneeReached || levels[1] > kneeReached;
    if (curveActs) {
        for (int i = 0; i < count; ++i) {
            double reduction = shape_.clipReductionDb(std::fabs(finiteOrZero(left[i])));
            if (stereo) reduction = std::max(reduction, shape_.clipReductionDb(std::fabs(finiteOrZero(right[i]))));
            reductionDb[i] = reduction;
        }
    }

    oversampler.clipOversampledBlock(run_, count);

    __m128d loudestOut = _mm_setzero_pd();
    for (int i = 0; i < count; ++i) loudestOut = _mm_max_pd(loudestOut, _mm_andnot_pd(sign, _mm_load_pd(run_ + 2 * i)));
    _mm_storeu_pd(levels, loudestOut);
    const double ceiling = ceilingCurrent;
    if (levels[0] > ceiling || (stereo && levels[1] > ceiling)) {
        for (int i = 0; i < count; ++i) {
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
            reductionDb[i] = std::max(curveActs ? reductionDb[i] : 0.0, overshoot);
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        const double vL = run_[2 * i];
        left[i] = vL;
        right[i] = stereo ? run_[2 * i + 1] : vL;
        reductionDb[i] = curveActs ? std::max(reductionDb[i], 0.0) : 0.0;
    }
}

}  // namespace VarnossQZ
