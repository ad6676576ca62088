/*
 * Works out how large the window and the page inside it may be. Logical lengths are the page's own
 * units; physical ones are window pixels, logical times scale. computeUiLayout settles the scale
 * first, then cuts the logical size to what fits at that scale, and last turns it into pixels. No
 * state is kept between calls.
 */
#include "editor/ui_layout.h"

#include "core/ui_size_state.h"

#include <algorithm>
#include <cmath>

namespace VarnossQZ {

namespace {

// The tolerance saves a length that should be 800 but came out a hair below it from dropping to
// 799. ceilLength subtracts it for the same reason.
std::int32_t floorLength(double x)
{
    return static_cast<std::int32_t>(std::floor(x + kUiScaleTolerance));
}

std::int32_t ceilLength(double x)
{
    return static_cast<std::int32_t>(std::ceil(x - kUiScaleTolerance));
}

std::int32_t effectiveAvailable(std::int32_t available, std::int32_t limit)
{
    // Zero, which availableLength gives for an unknown work area, leaves only the limit as the
    // bound.
    return available >= 1 && available <= limit ? available : limit;
}

// The logical length at scale s that fits the available length, within the editor's limits.
std::int32_t fitLogical(std::int32_t requested, std::int32_t lo, std::int32_t hi, std::int32_t available, double s)
{
    std::int32_t length = clampUiLength(requested, lo, hi);
    length = std::min(length, floorLength(available / s));
    // The minimum comes last and so wins, even if the window then exceeds the available length.
    return std::max(length, lo);
}

std::int32_t physicalLength(std::int32_t logical, double s, std::int32_t limit)
{
    return static_cast<std::int32_t>(std::min<long>(std::lround(logical * s), limit));
}

} // namespace

UiLayout computeUiLayout(std::int32_t logicalWidth, std::int32_t logicalHeight, double scale,
                         std::int32_t availableWidth, std::int32_t availableHeight, bool fit)
{
    const std::int32_t aw = effectiveAvailable(availableWidth, kUiMaxPhysicalWidth);
    const std::int32_t ah = effectiveAvailable(availableHeight, kUiMaxPhysicalHeight);
    double s = scale;
    if (fit) {
        const double f = std::min(double(ah) / kUiMinHeight, double(aw) / kUiMinWidth);
        // Rounded down to a whole percent so that the smallest page still fits: 1.337 becomes
        // 1.33. kUiMinScale is the floor even where that no longer fits.
        if (s > f)
            s = std::max(std::floor(f * 100.0 + kUiScaleTolerance) * 0.01, kUiMinScale);
    }
    UiLayout layout;
    layout.scale = s;
    layout.logicalWidth = fitLogical(logicalWidth, kUiMinWidth, kUiMaxWidth, aw, s);
    layout.logicalHeight = fitLogical(logicalHeight, kUiMinHeight, kUiMaxHeight, ah, s);
    layout.physicalWidth = physicalLength(layout.logicalWidth, s, kUiMaxPhysicalWidth);
    layout.physicalHeight = physicalLength(layout.logicalHeight, s, kUiMaxPhysicalHeight);
    return layout;
}

std::int32_t availableLength(std::int32_t workLength)
{
    if (workLength <= 0)
        return 0;
    // Kept at 1 or more, because 0 would read as unknown and lift the bound.
    return std::max(workLength - kUiWorkAreaMargin, 1);
}

double fitScaleFor(std::int32_t availableWidth, std::int32_t availableHeight)
{
    const std::int32_t aw = effectiveAvailable(availableWidth, kUiMaxPhysicalWidth);
    const std::int32_t ah = effectiveAvailable(availableHeight, kUiMaxPhysicalHeight);
    const double f = std::min(double(aw) / kUiMinWidth, double(ah) / kUiMinHeight);
    return std::floor(f * 100.0 + kUiScaleTolerance) * 0.01;
}

std::int32_t maxLogicalWidth(double scale)
{
    // At scale 2 this is half of kUiMaxWidth; at scale 1 or below it is kUiMaxWidth itself.
    return std::min(floorLength(kUiMaxWidth / scale), kUiMaxWidth);
}

std::int32_t maxLogicalHeight(double scale)
{
    return std::min(floorLength(kUiMaxHeight / scale), kUiMaxHeight);
}

PhysicalLimits physicalLimits(double s)
{
    PhysicalLimits limits;
    limits.minWidth = ceilLength(s * kUiMinWidth);
    limits.minHeight = ceilLength(s * kUiMinHeight);
    limits.maxWidth = std::min(floorLength(s * kUiMaxPhysicalWidth), kUiMaxPhysicalWidth);
    limits.maxHeight = std::min(floorLength(s * kUiMaxPhysicalHeight), kUiMaxPhysicalHeight);
    // If the two cross, the minimum wins. checkSizeConstraint passes both to std::clamp, which
    // needs the lower bound not to exceed the upper.
    limits.maxWidth = std::max(limits.maxWidth, limits.minWidth);
    limits.maxHeight = std::max(limits.maxHeight, limits.minHeight);
    return limits;
}

bool scalesDiffer(double a, double b)
{
    return std::fabs(a - b) > kUiScaleTolerance;
}

} // namespace VarnossQZ
