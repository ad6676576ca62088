#include "engine/halfband_oversampler.h"

#include <algorithm>
#include <cmath>

namespace VarnossQZ {

namespace {

constexpr double kPi = 3.141592653589793;
// Each series below converges long before this; it only guards against a bad design input.
constexpr int kMaxSeriesTerms = 200;

}  // namespace

HalfbandCoefficients designHalfbandCoefficients(double transition, double attenuationDb)
{
    // Outside 0..0.5 the design has no meaning; keep it to a usable band.
    const double tw = clampNanLow(transition, 0.001, 0.499);
    const double k = std::pow(std::tan(0.7853981633974483 - tw * 1.5707963267948966), 2.0);

    // Nome of the elliptic modulus.
    const double f = std::pow(1.0 - k * k, 0.25);
    const double e = (1.0 - f) / (1.0 + f) / 2.0;
    const double e4 = e * e * e * e;
    const double q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));

    // Order: odd, at least 3.
    double d = std::pow(10.0, 0.1 * clampNanLow(attenuationDb, -300.0, 0.0));
    d = d / (1.0 - d);
    const double orderEstimate = std::ceil(std::log(d * d / 16.0) / std::log(q));
    int n = std::isfinite(orderEstimate) ? static_cast<int>(std::clamp(orderEstimate, 0.0, 99.0)) : 3;
    if (n % 2 == 0) n += 1;
    if (n <= 1) n = 3;
    const int m = (n - 1) / 2;

    HalfbandCoefficients result;
    result.chainA.reserve(static_cast<std::size_t>((m + 1) / 2));
    result.chainB.reserve(static_cast<std::size_t>(m / 2));
    for (int j = 1; j <= m; ++j) {
        double num = 0.0;
        for (int i = 0; i < kMaxSeriesTerms; ++i) {
            const double sign = (i % 2 == 0) ? 1.0 : -1.0;
            const double term = std::pow(q, static_cast<double>(i) * (i + 1)) * sign *
                                std::sin((2.0 * i + 1.0) * kPi * j / n);
            num += term;
            if (std::fabs(term) <= 1e-100) break;
        }
        num *= 2.0 * std::pow(q, 0.25);

        double den = 0.0;
        for (int i = 1; i < kMaxSeriesTerms; ++i) {
            const double sign = (i % 2 == 0) ? 1.0 : -1.0;
            const double term = std::pow(q, static_cast<double>(i) * i) * sign * std::cos(2.0 * kPi * i * j / n);
            den += term;
            if (std::fabs(term) <= 1e-100) break;
        }
        den = 1.0 + 2.0 * den;

        const double w = (num / den) * (num / den);
        const double x = std::sqrt((1.0 - w / k) * (1.0 - w * k)) / (1.0 + w);
        const double coefficient = (1.0 - x) / (1.0 + x);
        if (j % 2 == 1) {
            result.chainA.push_back(coefficient);
        } else {
            result.chainB.push_back(coefficient);
        }
    }
    return result;
}

void HalfbandFilter::design(const HalfbandCoefficients& coefficients)
{
    chainA.assign(coefficients.chainA.size(), AllpassSection{});
    for (std::size_t i = 0; i < chainA.size(); ++i) chainA[i].coefficient = coefficients.chainA[i];
    chainB.assign(coefficients.chainB.size(), AllpassSection{});
    for (std::size_t i = 0; i < chainB.size(); ++i) chainB[i].coefficient = coefficients.chainB[i];
    delayedInput = 0.0;
}

void HalfbandFilter::reset()
{
    for (AllpassSection& s : chainA) s.reset();
    for (AllpassSection& s : chainB) s.reset();
    delayedInput = 0.0;
}

HalfbandOversampler::HalfbandOversampler(int factor, AdaaState& state, double transition, double attenuationDb,
                                         double firstStageTransition)
    : adaa(&state)
{
    int stageCount = 0;
    for (int f = factor; f > 1; f /= 2) ++stageCount;
    factor_ = 1 << stageCount;
    stages.resize(static_cast<std::size_t>(stageCount));
    for (int s = 0; s < stageCount; ++s) {
        const double tw = (s == 0 && firstStageTransition > 0.0) ? firstStageTransition : transition;
        const HalfbandCoefficients design = designHalfbandCoefficients(tw, attenuationDb);
        stages[static_cast<std::size_t>(s)].up.design(design);
        stages[static_cast<std::size_t>(s)].down.design(design);
    }
    bufferA.assign(static_cast<std::size_t>(factor_), 0.0);
    bufferB.assign(static_cast<std::size_t>(factor_), 0.0);
}

double HalfbandOversampler::clipOversampled(double x)
{
    double* a = bufferA.data();
    double* b = bufferB.data();
    a[0] = x;
    int n = 1;
    for (HalfbandStage& stage : stages) {
        for (int i = 0; i < n; ++i) stage.up.interpolate(a[i], b[2 * i], b[2 * i + 1]);
        std::swap(a, b);
        n *= 2;
    }
    for (int i = 0; i < n; ++i) a[i] = adaaStep(*adaa, a[i]);
    for (auto stage = stages.rbegin(); stage != stages.rend(); ++stage) {
        for (int i = 0; i < n / 2; ++i) b[i] = stage->down.decimate(a[2 * i], a[2 * i + 1]);
        std::swap(a, b);
        n /= 2;
    }
    return a[0];
}

void HalfbandOversampler::reset()
{
    for (HalfbandStage& stage : stages) {
        stage.up.reset();
        stage.down.reset();
    }
    std::fill(bufferA.begin(), bufferA.end(), 0.0);
    std::fill(bufferB.begin(), bufferB.end(), 0.0);
}

}  // namespace VarnossQZ
