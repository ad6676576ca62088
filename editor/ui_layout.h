#pragma once
// How a logical page size and a scale become a window size, within the monitor's work area
// and the editor's limits.

#include <cstdint>

namespace VarnossQZ {

inline constexpr std::int32_t kUiMaxPhysicalWidth = 3840;
inline constexpr std::int32_t kUiMaxPhysicalHeight = 2400;
// Kept free around the editor inside the work area, per axis, in physical pixels.
inline constexpr std::int32_t kUiWorkAreaMargin = 120;
// Added before flooring and subtracted before ceiling a scaled length; two scales closer than
// this are the same.
inline constexpr double kUiScaleTolerance = 1e-9;

struct UiLayout {
    double scale = 1.0;
    std::int32_t logicalWidth = 0;
    std::int32_t logicalHeight = 0;
    std::int32_t physicalWidth = 0;
    std::int32_t physicalHeight = 0;
};

// Available lengths of 0 mean no work area is known.
UiLayout computeUiLayout(std::int32_t logicalWidth, std::int32_t logicalHeight, double scale,
                         std::int32_t availableWidth, std::int32_t availableHeight, bool fit);

// The area the editor may take from a work-area length: 0 when none is known.
std::int32_t availableLength(std::int32_t workLength);

// The largest scale, in whole percent, at which the smallest page fits the available area.
double fitScaleFor(std::int32_t availableWidth, std::int32_t availableHeight);

// The largest logical lengths at a scale.
std::int32_t maxLogicalWidth(double scale);
std::int32_t maxLogicalHeight(double scale);

struct PhysicalLimits {
    std::int32_t minWidth = 0;
    std::int32_t minHeight = 0;
    std::int32_t maxWidth = 0;
    std::int32_t maxHeight = 0;
};

// The window sizes the user may drag to at a scale.
PhysicalLimits physicalLimits(double scale);

bool scalesDiffer(double a, double b);

} // namespace VarnossQZ
