/*
 * Implements a progress bar whose value stays clamped into [min, max]. The filled part is derived
 * from the value's share of the range and painted with the fore colour and/or the clipped fore
 * image. Value changes repaint and notify accessibility, and skin attributes are parsed here, with
 * unknown ones passed to the label base.
 */
#include "ui/CProgressUI.h"

#include "ui/UIImageDescription.h"
#include "ui/UIPainter.h"

#include <algorithm>

namespace korvalis {

// An inverted range is refused with no change, while min equal to max is allowed; the current
// value is pulled into the new range.
bool CProgressUI::SetRange(int minValue, int maxValue)
{
    if (maxValue < minValue) {
        return false;
    }
    m_nMin = minValue;
    m_nMax = maxValue;
    m_nValue = std::clamp(m_nValue, m_nMin, m_nMax);
    Invalidate();
    return true;
}

void CProgressUI::SetValue(int value)
{
    value = std::clamp(value, m_nMin, m_nMax);
    // Only a real change repaints and raises kValueChanged, so repeating the same value does
    // nothing.
    if (value != m_nValue) {
        m_nValue = value;
        Invalidate();
        NotifyAccessible(UIAccessibleEvent::kValueChanged);
    }
}

bool CProgressUI::GetAccessibleRange(UIAccessibleRange& range) const
{
    range = {m_nValue, m_nMin, m_nMax, 1};
    return true;
}

UIRect CProgressUI::FilledRect() const
{
    UIRect rc = m_rcItem;
    // The subtraction is done in 64 bits so it cannot overflow, for example when the range is
    // INT_MIN to INT_MAX.
    int64_t span = int64_t(m_nMax) - m_nMin;
    if (span <= 0) {
        return m_nValue >= m_nMax ? rc : UIRect{};
    }
    int64_t done = int64_t(m_nValue) - m_nMin;
    if (m_bHorizontal) {
        // With width 200, range 0..50 and value 20, right = left + 200*20/50 = left + 80; the
        // division truncates.
        rc.right = rc.left + static_cast<int>(rc.Width() * done / span);
    } else {
        // Vertical bars fill upward from the bottom edge.
        rc.top = rc.bottom - static_cast<int>(rc.Height() * done / span);
    }
    return rc;
}

void CProgressUI::PaintStatusImage(UIPainter& painter)
{
    UIRect filled = FilledRect();
    if (filled.IsEmpty()) {
        return;
    }
    if (ColorA(m_dwForeColor) != 0) {
        painter.FillRect(filled, m_dwForeColor);
    }
    if (!m_sForeImage.empty()) {
        // The image spans the whole control; only its filled part shows.
        painter.PushClip(filled);
        DrawImage(painter, m_sForeImage);
        painter.PopClip();
    }
}

AttributeResult CProgressUI::SetAttribute(std::string_view name, std::string_view value)
{
    int n = 0;
    bool b = false;
    UIColor c = 0;
    UIImageDescription d;
    if (name == "hor") {
        if (!ParseUIBool(value, b)) {
            return AttributeResult::kBadValue;
        }
        SetHorizontal(b);
    } else if (name == "min") {
        if (!ParseUIInt(value, n)) {
            return AttributeResult::kBadValue;
        }
        SetMinValue(n);
    } else if (name == "max") {
        if (!ParseUIInt(value, n)) {
            return AttributeResult::kBadValue;
        }
        SetMaxValue(n);
    } else if (name == "value") {
        if (!ParseUIInt(value, n)) {
            return AttributeResult::kBadValue;
        }
        SetValue(n);
    } else if (name == "foreimage") {
        // The description is parsed only to validate it; the raw string is what gets stored.
        if (!ParseUIImageDescription(value, d)) {
            return AttributeResult::kBadValue;
        }
        SetForeImage(value);
    } else if (name == "forecolor") {
        if (!ParseUIColor(value, c)) {
            return AttributeResult::kBadValue;
        }
        SetForeColor(c);
    } else {
        return CLabelUI::SetAttribute(name, value);
    }
    return AttributeResult::kApplied;
}

} // namespace korvalis
