#pragma once
// Linear ramp of an amount toward its target over a fixed number of samples; the last step lands
// exactly on the target. A target set before the first step after a snap applies at once.

#include <cstdint>

namespace VarnossQZ {

class ParameterRamp {
public:
    void setTarget(double x)
    {
        if (x == targetValue) return;
        targetValue = x;
        if (active) {
            remaining = length;
            step = (x - currentValue) / length;
        } else {
            currentValue = x;
            remaining = 0;
        }
    }

    double next()
    {
        active = true;
        if (remaining <= 0) return currentValue;
        remaining -= 1;
        currentValue = remaining == 0 ? targetValue : currentValue + step;
        return currentValue;
    }

    // No step left and at x: every next() gives x.
    bool settledAt(double x) const { return remaining <= 0 && currentValue == x; }
    // Stepped since the last snap with no step left: every next() gives current() and changes nothing.
    bool resting() const { return active && remaining <= 0; }

    void setLength(int n) { length = n < 1 ? 1 : n; }

    void snap()
    {
        currentValue = targetValue;
        remaining = 0;
        active = false;
    }

    double current() const { return currentValue; }
    double target() const { return targetValue; }

private:
    double currentValue = 0.0;
    double targetValue = 0.0;
    double step = 0.0;
    std::int32_t length = 480;
    std::int32_t remaining = 0;
    bool active = false;
};

}  // namespace VarnossQZ
