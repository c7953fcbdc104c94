// The recoil trail's geometry: where each bullet's dot lands in the control's rectangle.
#include <gtest/gtest.h>

#include "controls/CShootTrailUI.h"

using namespace korvalis;

TEST(ShootTrail, ThePathFitsTheRectangleFromATopMiddleStart)
{
    // Each case has 30 steps, so 31 points including the start. Every point must lie within the
    // 130 × 100 rectangle, edges included, whatever the direction or size of the steps.
    struct Case {
        const char* what;
        std::vector<UIPoint> steps;
    } cases[] = {
        {"a long pull downwards", std::vector<UIPoint>(30, UIPoint{1, 9})},
        {"a drift to the left", std::vector<UIPoint>(30, UIPoint{-8, 2})},
        {"upwards and right, the low bytes of large moves", std::vector<UIPoint>(30, UIPoint{255, -255})},
        {"no movement at all", std::vector<UIPoint>(30, UIPoint{0, 0})},
    };
    const UIRect rc{100, 50, 230, 150};
    for (const Case& c : cases) {
        CShootTrailUI trail;
        trail.SetPos(rc, false);
        trail.SetTrail(c.steps, 3);
        const std::vector<UIPoint> points = trail.Points();
        ASSERT_EQ(points.size(), 31u) << c.what;
        for (const UIPoint& p : points) {
            EXPECT_TRUE(p.x >= rc.left && p.x <= rc.right && p.y >= rc.top && p.y <= rc.bottom)
                << c.what << ": " << p.x << "," << p.y;
        }
        // The rectangle spans x 100..230, so the first point must be at x 165.
        EXPECT_EQ(points[0].x, (rc.left + rc.right) / 2) << c.what << ": the start is in the middle";
    }

    // A short pattern is not blown up: at most six pixels per count.
    CShootTrailUI trail;
    trail.SetPos(rc, false);
    // Two one-count steps downwards would be stretched to fill the rectangle, but the scale is
    // capped. So the third point lies 2 × kMaxScale below the first.
    trail.SetTrail({{0, 1}, {0, 1}}, 0);
    const std::vector<UIPoint> points = trail.Points();
    EXPECT_EQ(points[2].y - points[0].y, 2 * CShootTrailUI::kMaxScale);
}
