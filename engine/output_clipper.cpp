#include "engine/output_clipper.h"

#include "engine/dsp_math.h"

#include <algorithm>
#include <cmath>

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

void OutputClipper::processBlock(double* left, double* right, int count, bool stereo, double* reductionDb)
{
    for (int i = 0; i < count; ++i) {
        reductionDb[i] = process(left[i], right[i], stereo);
        if (!stereo) right[i] = left[i];
    }
}

}  // namespace VarnossQZ
