/*
 * Draws a recoil pattern as a chain of dots. SetTrail stores the per-bullet moves, Points turns
 * their running sums into pixel positions inside the control's rectangle, and PaintStatusImage
 * joins those positions with lines, dots each one and enlarges the chosen bullet. Points is
 * recomputed on every paint, so a resize takes effect without a new SetTrail.
 */
#include "controls/CShootTrailUI.h"

#include <algorithm>

#include "ui/CPaintManagerUI.h"
#include "ui/UIPainter.h"

namespace korvalis {

namespace {

constexpr UIColor kPathColour = 0xFF4A5363;
constexpr UIColor kDotColour = 0xFFC9CED6;
constexpr UIColor kStartColour = 0xFF8B93A1;
constexpr UIColor kMarkColour = 0xFFFF5A1F;

} // namespace

void CShootTrailUI::SetTrail(std::vector<UIPoint> steps, int selected)
{
    // Comparing before the move lets an unchanged trail skip the repaint.
    if (steps == m_steps && selected == m_selected) {
        return;
    }
    m_steps = std::move(steps);
    m_selected = selected;
    Invalidate();
}

std::vector<UIPoint> CShootTrailUI::Points() const
{
    // The path in counts, from the start at (0, 0).
    int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    int64_t x = 0, y = 0;
    std::vector<std::pair<int64_t, int64_t>> counts{{0, 0}};
    for (const UIPoint& s : m_steps) {
        x += s.x;
        y += s.y;
        counts.emplace_back(x, y);
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    const int dpi = m_pManager != nullptr ? m_pManager->GetDPI() : 96;
    // A 10-pixel margin at 96 DPI, 15 at 144.
    const int margin = 10 * dpi / 96;
    const UIRect& rc = GetPos();
    const int64_t width = std::max(1, rc.Width() - 2 * margin);
    const int64_t height = std::max(1, rc.Height() - 2 * margin);
    // Wide enough for the path on both sides of the start, so that the start stays in the middle
    // whenever the path fits that way.
    const int64_t halfSpan = std::max<int64_t>({1, -minX, maxX});
    // Each span is at least 1, so a flat or empty path never divides by zero.
    const int64_t spanY = std::max<int64_t>(1, maxY - minY);
    const double maxScale = static_cast<double>(kMaxScale) * dpi / 96;
    // Example at 96 DPI in a 100x100 rectangle with steps (2,3) and (-4,1): the counts are (0,0),
    // (2,3), (-2,4), halfSpan is 2 and spanY is 4. Width and height of 80 would allow 20 pixels
    // per count, so kMaxScale 6 wins.
    const double scale = std::min({maxScale, static_cast<double>(width) / (2 * halfSpan),
                                   static_cast<double>(height) / spanY});
    const double originX = rc.left + margin + width / 2.0;
    // Shifting by -minY*scale puts the highest point on the top margin; in the example the points
    // come out as (50,10), (62,28), (38,34).
    const double originY = rc.top + margin - minY * scale;
    std::vector<UIPoint> points;
    points.reserve(counts.size());
    for (const auto& [cx, cy] : counts) {
        points.push_back({static_cast<int>(originX + cx * scale), static_cast<int>(originY + cy * scale)});
    }
    return points;
}

void CShootTrailUI::PaintStatusImage(UIPainter& painter)
{
    if (m_steps.empty()) {
        return;
    }
    const int dpi = m_pManager != nullptr ? m_pManager->GetDPI() : 96;
    auto px = [dpi](int v) { return std::max(1, v * dpi / 96); };
    const std::vector<UIPoint> points = Points();
    for (size_t i = 1; i < points.size(); ++i) {
        painter.DrawLine(points[i - 1], points[i], px(2), kPathColour);
    }
    auto dot = [&](UIPoint p, int radius, UIColor colour) {
        const int r = px(radius);
        painter.FillRoundRect({p.x - r, p.y - r, p.x + r + 1, p.y + r + 1}, r, colour);
    };
    dot(points[0], 3, kStartColour);
    for (size_t i = 1; i < points.size(); ++i) {
        dot(points[i], 2, kDotColour);
    }
    // points[0] is the start, so bullet m_selected sits at index m_selected + 1; an index past the
    // last bullet marks nothing.
    if (m_selected >= 0 && static_cast<size_t>(m_selected) + 1 < points.size()) {
        dot(points[static_cast<size_t>(m_selected) + 1], 4, kMarkColour);
    }
}

} // namespace korvalis
