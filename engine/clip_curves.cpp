/*
 * Evaluates the clipper's curve and its antiderivative and builds the anti-aliased step from them.
 * Hardness blends curve and integral alike, so one stays the derivative of the other. adaaStep
 * reads the shape through the state's pointer, which must be set, and leaves its input there for
 * the next call.
 */
#include "engine/clip_curves.h"

#include <cmath>

namespace VarnossQZ {

double ClipShape::softClip(double x) const
{
    const double a = std::fabs(x);
    if (a <= knee) return x;
    const double span = ceiling - knee;
    const double y = knee + span * std::tanh((a - knee) / span);
    return x < 0.0 ? -y : y;
}

double ClipShape::hardClip(double x) const
{
    if (x > ceiling) return ceiling;
    if (x < -ceiling) return -ceiling;
    return x;
}

double ClipShape::clipCurve(double x) const
{
    if (hardness <= 0.0) return softClip(x);
    if (hardness >= 1.0) return hardClip(x);
    const double s = softClip(x);
    return s + (hardClip(x) - s) * hardness;
}

double logCosh(double a)
{
    const double m = std::fabs(a);
    // cosh(1000) would overflow; this form gives 1000 - 0.6931 = 999.3069.
    return m + std::log1p(std::exp(-2.0 * m)) - 0.6931471805599453;
}

double ClipShape::softClipIntegral(double x) const
{
    const double a = std::fabs(x);
    if (a <= knee) return x * x / 2.0;
    const double span = ceiling - knee;
    // At the knee logCosh is 0 and knee * knee / 2 remains, so the two pieces join without a step.
    return (a - knee / 2.0) * knee + span * span * logCosh((a - knee) / span);
}

double ClipShape::hardClipIntegral(double x) const
{
    const double a = std::fabs(x);
    if (a > ceiling) return ceiling * a - ceiling * ceiling / 2.0;
    return x * x / 2.0;
}

double ClipShape::clipCurveIntegral(double x) const
{
    if (hardness <= 0.0) return softClipIntegral(x);
    if (hardness >= 1.0) return hardClipIntegral(x);
    const double s = softClipIntegral(x);
    return s + (hardClipIntegral(x) - s) * hardness;
}

double ClipShape::reductionAboveKneeDb(double level) const
{
    const double y = clipCurve(level);
    if (!(y > 0.0)) return 0.0;
    return 20.0 * std::log10(level / y);
}

namespace {

bool sameShape(const ClipShape& a, const ClipShape& b)
{
    return a.ceiling == b.ceiling && a.knee == b.knee && a.hardness == b.hardness;
}

double integralOf(AdaaState& state, double x)
{
    AdaaState::Integral& cached = state.integral;
    // The shape is compared too, since a value from another curve would break the difference in
    // adaaStep.
    if (cached.x == x && sameShape(cached.shape, *state.shape)) return cached.value;
    return state.shape->clipCurveIntegral(x);
}

}  // namespace

double adaaStep(AdaaState& state, double x)
{
    const ClipShape& shape = *state.shape;
    const double b = shape.ceiling >= shape.knee ? shape.knee : shape.ceiling;
    const double p = state.previous;
    double y;
    // While both inputs are in the linear part, the quotient of x * x / 2 is just the mean: 0.2 to
    // 0.4 gives 0.3.
    if (std::fabs(x) <= b && std::fabs(p) <= b) {
        y = (x + p) / 2.0;
    } else if (std::fabs(x - p) > 1e-7) {
        const double ix = shape.clipCurveIntegral(x);
        y = (ix - integralOf(state, p)) / (x - p);
        state.integral.x = x;
        state.integral.shape = shape;
        state.integral.value = ix;
    } else {
        // Dividing by so small a difference would magnify rounding errors, so the curve is read at
        // the midpoint.
        y = shape.clipCurve((x + p) / 2.0);
    }
    state.previous = x;
    return y;
}

}  // namespace VarnossQZ
