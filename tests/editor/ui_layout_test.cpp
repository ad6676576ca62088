// Window sizes from a logical size, a scale and the work area, and the limits of dragging.

#include "editor/ui_layout.h"

#include <gtest/gtest.h>

using namespace VarnossQZ;

// The expected layout lists scale, logical width and height, then physical width and height. For
// "auto fitted" the lower quotient, 920 / 580 = 1.586, is cut to 1.58; the height becomes 920 /
// 1.58 = 582 and the physical width 1040 * 1.58 = 1643. "fixed unfitted" keeps 2.0, so 1800 / 2 =
// 900 falls under the minimum and 960 is used, wider than the area.
TEST(UiLayout, FitsTheWorkAreaOrKeepsTheFixedScale)
{
    struct Case {
        const char* what;
        std::int32_t w, h;
        double s;
        std::int32_t aw, ah;
        bool fit;
        UiLayout want;
    };
    const Case cases[] = {
        // 1920 by 1040 work area less the margin: the fit lowers 2.0 to 1.58.
        {"auto fitted", 1040, 640, 2.0, 1800, 920, true, {1.58, 1040, 582, 1643, 920}},
        {"fixed unfitted", 1040, 640, 2.0, 1800, 920, false, {2.0, 960, 580, 1920, 1160}},
        {"no work area", 3840, 2400, 4.0, 0, 0, true, {4.0, 960, 600, 3840, 2400}},
        {"fit floor at 0.75", 1040, 640, 1.0, 600, 400, true, {0.75, 960, 580, 720, 435}},
        {"never raised", 1040, 640, 1.0, 1800, 920, true, {1.0, 1040, 640, 1040, 640}},
        {"requested clamped", 100, 9000, 1.0, 0, 0, true, {1.0, 960, 2400, 960, 2400}},
        {"area beyond the maximum", 1040, 640, 1.0, 5000, 3000, true, {1.0, 1040, 640, 1040, 640}},
    };
    for (const Case& c : cases) {
        const UiLayout got = computeUiLayout(c.w, c.h, c.s, c.aw, c.ah, c.fit);
        EXPECT_DOUBLE_EQ(got.scale, c.want.scale) << c.what;
        EXPECT_EQ(got.logicalWidth, c.want.logicalWidth) << c.what;
        EXPECT_EQ(got.logicalHeight, c.want.logicalHeight) << c.what;
        EXPECT_EQ(got.physicalWidth, c.want.physicalWidth) << c.what;
        EXPECT_EQ(got.physicalHeight, c.want.physicalHeight) << c.what;
    }
}

TEST(UiLayout, AvailableAreaAndFitScale)
{
    // Zero or less means an unknown area and stays 0, while a known length loses 120 but never
    // drops below 1.
    EXPECT_EQ(availableLength(0), 0);
    EXPECT_EQ(availableLength(-5), 0);
    EXPECT_EQ(availableLength(50), 1);
    EXPECT_EQ(availableLength(1920), 1800);
    EXPECT_DOUBLE_EQ(fitScaleFor(1800, 920), 1.58);
    EXPECT_DOUBLE_EQ(fitScaleFor(0, 0), 4.0);
    // 480 / 960 and 290 / 580 both give 0.5; the floor of 0.75 comes in only with computeUiLayout.
    EXPECT_DOUBLE_EQ(fitScaleFor(480, 290), 0.5); // no lower bound
}

TEST(UiLayout, DragLimitsFollowTheScale)
{
    struct Case { double s; PhysicalLimits want; };
    // The minimum is 960 by 580 times the scale, as in 580 * 1.15 = 667. The maximum scales too,
    // but stops at 3840 by 2400 physical.
    const Case cases[] = {
        {1.0, {960, 580, 3840, 2400}},
        {2.0, {1920, 1160, 3840, 2400}},
        {0.75, {720, 435, 2880, 1800}},
        {1.15, {1104, 667, 3840, 2400}},
        {4.0, {3840, 2320, 3840, 2400}},
    };
    for (const Case& c : cases) {
        const PhysicalLimits got = physicalLimits(c.s);
        EXPECT_EQ(got.minWidth, c.want.minWidth) << c.s;
        EXPECT_EQ(got.minHeight, c.want.minHeight) << c.s;
        EXPECT_EQ(got.maxWidth, c.want.maxWidth) << c.s;
        EXPECT_EQ(got.maxHeight, c.want.maxHeight) << c.s;
    }
    EXPECT_EQ(maxLogicalWidth(1.5), 2560);
    EXPECT_EQ(maxLogicalHeight(1.5), 1600);
    // 3840 / 0.75 would be 5120, so the logical maximum caps it.
    EXPECT_EQ(maxLogicalWidth(0.75), 3840);
}
