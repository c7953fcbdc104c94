#pragma once

#include <vector>

#include "ui/CControlUI.h"

namespace korvalis {

// The path a recoil pattern moves the pointer along: one dot per bullet where the pointer is
// after that bullet's moves, joined from the start, the chosen bullet marked. The owner gives
// the moves in pointer counts; the control scales them to fit its rectangle (at most kMaxScale
// pixels per count, so that a short pattern is not blown up) and keeps the start at the top in
// the middle when the path allows it.
class CShootTrailUI : public CControlUI {
public:
    static constexpr const char* kClassName = "ShootTrail";
    static constexpr int kMaxScale = 6;

    std::string_view GetClass() const override { return kClassName; }

    // Each step is one bullet's (dx, dy): right and down positive. Repaints only when the path
    // or the mark changed. selected < 0 marks nothing.
    void SetTrail(std::vector<UIPoint> steps, int selected);
    const std::vector<UIPoint>& Steps() const { return m_steps; }
    int Selected() const { return m_selected; }

    // Where the pointer is after each bullet, in window pixels for the current rectangle; the
    // start first.
    std::vector<UIPoint> Points() const;

    void PaintStatusImage(UIPainter& painter) override;
    UIAccessibleRole GetAccessibleRole() const override { return UIAccessibleRole::kGraphic; }

private:
    std::vector<UIPoint> m_steps;
    int m_selected = -1;
};

} // namespace korvalis
