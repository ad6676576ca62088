#pragma once
// How big one instance's editor is and how it is scaled, with the limits every reader and
// writer of such a record applies.

#include <cmath>
#include <cstdint>

namespace VarnossQZ {

inline constexpr std::int32_t kUiModeAuto = 0;
inline constexpr std::int32_t kUiModeFixed = 1;

inline constexpr std::int32_t kUiMinWidth = 960;
inline constexpr std::int32_t kUiMaxWidth = 3840;
inline constexpr std::int32_t kUiDefaultWidth = 1040;
inline constexpr std::int32_t kUiMinHeight = 580;
inline constexpr std::int32_t kUiMaxHeight = 2400;
inline constexpr std::int32_t kUiDefaultHeight = 640;
inline constexpr double kUiMinScale = 0.75;
inline constexpr double kUiMaxAutoScale = 4.0;
inline constexpr double kUiMaxFixedScale = 2.0;

struct UiSizeState {
    std::int32_t mode = kUiModeAuto;
    double scale = 1.0;
    std::int32_t width = kUiDefaultWidth;   // logical pixels
    std::int32_t height = kUiDefaultHeight; // logical pixels
};

// Whole percent, halves away from zero, as a product with 0.01 (115 gives 1.1500000000000001).
inline double roundScale(double x)
{
    return std::round(x * 100.0) * 0.01;
}

inline double sanitizeScale(double x, double maxScale)
{
    if (!std::isfinite(x) || !(x > 0.0))
        return 1.0;
    const double rounded = roundScale(x);
    if (rounded < kUiMinScale)
        return kUiMinScale;
    if (rounded > maxScale)
        return maxScale;
    return rounded;
}

inline double sanitizeAutoScale(double x)
{
    return sanitizeScale(x, kUiMaxAutoScale);
}

inline double sanitizeFixedScale(double x)
{
    return sanitizeScale(x, kUiMaxFixedScale);
}

inline std::int32_t clampUiLength(std::int32_t value, std::int32_t lo, std::int32_t hi)
{
    return value < lo ? lo : (value > hi ? hi : value);
}

inline UiSizeState sanitizeUiSize(const UiSizeState& state)
{
    UiSizeState s;
    s.mode = state.mode == kUiModeFixed ? kUiModeFixed : kUiModeAuto;
    s.scale = s.mode == kUiModeFixed ? sanitizeFixedScale(state.scale) : sanitizeAutoScale(state.scale);
    s.width = clampUiLength(state.width, kUiMinWidth, kUiMaxWidth);
    s.height = clampUiLength(state.height, kUiMinHeight, kUiMaxHeight);
    return s;
}

} // namespace VarnossQZ
