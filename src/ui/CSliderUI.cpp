/*
 * Adds a draggable thumb to the progress bar. The thumb rectangle and the pointer-to-value mapping
 * use the same travel (control size minus thumb size), so a value maps to a position and back.
 * DoEvent turns presses, drags, wheel and keys into SetValue calls plus notifications. The hot and
 * captured flags in m_uButtonState pick the thumb image when painting. PaintStatusImage draws the
 * bar through CProgressUI, then the thumb on top.
 */
#include "ui/CSliderUI.h"

#include "ui/UIImageDescription.h"
#include "ui/UINotify.h"
#include "ui/UIPainter.h"

#include <algorithm>

namespace korvalis {

UISize CSliderUI::GetThumbSize() const
{
    // m_szThumb holds unscaled sizes; they are scaled on each call.
    return {Scale(m_szThumb.cx), Scale(m_szThumb.cy)};
}

// The offset is travel * done / span, computed in 64 bits so large ranges cannot overflow.
// Example: width 110 and thumb 10 give travel 100; range 0..200 at value 50 puts the thumb 25 past
// the left edge. A zero span keeps the thumb at the start.
UIRect CSliderUI::GetThumbRect() const
{
    UISize thumb = GetThumbSize();
    int64_t span = int64_t(m_nMax) - m_nMin;
    int64_t done = int64_t(m_nValue) - m_nMin;
    if (m_bHorizontal) {
        // A thumb wider than the control gets zero travel and stays at the left edge.
        int travel = std::max(0, m_rcItem.Width() - thumb.cx);
        int left = m_rcItem.left + (span > 0 ? static_cast<int>(travel * done / span) : 0);
        int top = m_rcItem.top + (m_rcItem.Height() - thumb.cy) / 2;
        return {left, top, left + thumb.cx, top + thumb.cy};
    }
    int travel = std::max(0, m_rcItem.Height() - thumb.cy);
    // Vertical sliders count up from the bottom, so the minimum sits at the bottom.
    int top = m_rcItem.bottom - thumb.cy - (span > 0 ? static_cast<int>(travel * done / span) : 0);
    int left = m_rcItem.left + (m_rcItem.Width() - thumb.cx) / 2;
    return {left, top, left + thumb.cx, top + thumb.cy};
}

// Inverse of GetThumbRect, taking the pointer as the thumb's centre. Travel is at least 1 so the
// division is defined, and SetChangeStep keeps m_nStep at least 1.
int CSliderUI::ValueAt(UIPoint pt) const
{
    UISize thumb = GetThumbSize();
    int64_t span = int64_t(m_nMax) - m_nMin;
    int64_t travel;
    int64_t offset;
    if (m_bHorizontal) {
        travel = std::max(1, m_rcItem.Width() - thumb.cx);
        offset = pt.x - m_rcItem.left - thumb.cx / 2;
    } else {
        travel = std::max(1, m_rcItem.Height() - thumb.cy);
        offset = m_rcItem.bottom - thumb.cy / 2 - pt.y;
    }
    offset = std::clamp<int64_t>(offset, 0, travel);
    // Rounded to the nearest step.
    int64_t raw = (offset * span * 2 + travel) / (travel * 2);
    int64_t stepped = (raw + m_nStep / 2) / m_nStep * m_nStep;
    // Stepping is relative to the minimum and can overshoot. For example, range 0..95 with step 10
    // turns raw 95 into 100, which the clamp brings back to 95.
    return static_cast<int>(std::clamp<int64_t>(m_nMin + stepped, m_nMin, m_nMax));
}

void CSliderUI::DoEvent(TEventUI& event)
{
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
        // A press outside the control does nothing, and the event still does not reach
        // CProgressUI.
        if (IsEnabled() && m_rcItem.Contains(event.ptMouse)) {
            m_uButtonState |= UISTATE_CAPTURED | UISTATE_PUSHED;
            m_nValueAtPress = m_nValue;
            // A press on the track jumps there; a press on the thumb only grabs it.
            if (!GetThumbRect().Contains(event.ptMouse)) {
                int value = ValueAt(event.ptMouse);
                if (value != m_nValue) {
                    SetValue(value);
                    SendNotify(DUI_MSGTYPE_MOVEVALUECHANGED);
                }
            }
            Invalidate();
        }
        return;
    case UIEVENT_MOUSEMOVE:
        // Values follow the pointer only while captured; each distinct new value sends
        // movevaluechanged.
        if ((m_uButtonState & UISTATE_CAPTURED) != 0) {
            int value = ValueAt(event.ptMouse);
            if (value != m_nValue) {
                SetValue(value);
                SendNotify(DUI_MSGTYPE_MOVEVALUECHANGED);
            }
        }
        return;
    case UIEVENT_BUTTONUP:
        // Each captured press ends with one valuechanged on release, even when the value never
        // moved.
        if ((m_uButtonState & UISTATE_CAPTURED) != 0) {
            m_uButtonState &= ~(UISTATE_CAPTURED | UISTATE_PUSHED);
            Invalidate();
            SendNotify(DUI_MSGTYPE_VALUECHANGED);
        }
        return;
    case UIEVENT_SCROLLWHEEL:
        if (IsEnabled()) {
            // A wParam of 0 steps up and any other value steps down. valuechanged is sent even
            // when clamping at an end left the value unchanged.
            SetValue(m_nValue + (event.wParam == 0 ? m_nStep : -m_nStep));
            SendNotify(DUI_MSGTYPE_VALUECHANGED);
        }
        return;
    case UIEVENT_KEYDOWN:
        if (IsEnabled()) {
            int before = m_nValue;
            if (event.chKey == UIKEY_LEFT || event.chKey == UIKEY_DOWN) {
                SetValue(m_nValue - m_nStep);
            } else if (event.chKey == UIKEY_RIGHT || event.chKey == UIKEY_UP) {
                SetValue(m_nValue + m_nStep);
            } else if (event.chKey == UIKEY_HOME) {
                SetValue(m_nMin);
            } else if (event.chKey == UIKEY_END) {
                SetValue(m_nMax);
            } else {
                // Unhandled keys, and every key while disabled, go on to CProgressUI::DoEvent.
                break;
            }
            if (m_nValue != before) {
                SendNotify(DUI_MSGTYPE_VALUECHANGED);
            }
            return;
        }
        break;
    case UIEVENT_MOUSEENTER:
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
        return;
    case UIEVENT_MOUSELEAVE:
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
        return;
    default:
        break;
    }
    CProgressUI::DoEvent(event);
}

void CSliderUI::PaintStatusImage(UIPainter& painter)
{
    CProgressUI::PaintStatusImage(painter);
    UIRect thumb = GetThumbRect();
    const std::string* image = &m_sThumbImage;
    // Pushed wins over hot, and each is used only when set; without any image the colour is filled
    // only with nonzero alpha, so the default colour 0 draws nothing.
    if ((m_uButtonState & UISTATE_CAPTURED) != 0 && !m_sThumbPushedImage.empty()) {
        image = &m_sThumbPushedImage;
    } else if ((m_uButtonState & UISTATE_HOT) != 0 && !m_sThumbHotImage.empty()) {
        image = &m_sThumbHotImage;
    }
    if (!image->empty()) {
        DrawImage(painter, *image, &thumb);
    } else if (ColorA(m_dwThumbColor) != 0) {
        painter.FillRect(thumb, m_dwThumbColor);
    }
}

AttributeResult CSliderUI::SetAttribute(std::string_view name, std::string_view value)
{
    UIImageDescription d;
    UISize s;
    UIColor c = 0;
    int n = 0;
    // The description is parsed only to validate it; the original string is stored.
    if (name == "thumbimage" || name == "thumbhotimage" || name == "thumbpushedimage") {
        if (!ParseUIImageDescription(value, d)) {
            return AttributeResult::kBadValue;
        }
        (name == "thumbimage"      ? m_sThumbImage
         : name == "thumbhotimage" ? m_sThumbHotImage
                                   : m_sThumbPushedImage) = value;
        Invalidate();
    } else if (name == "thumbsize") {
        if (!ParseUISize(value, s) || s.cx < 0 || s.cy < 0) {
            return AttributeResult::kBadValue;
        }
        SetThumbSize(s);
    } else if (name == "thumbcolor") {
        if (!ParseUIColor(value, c)) {
            return AttributeResult::kBadValue;
        }
        m_dwThumbColor = c;
    } else if (name == "step") {
        // A step of zero or less is refused here, while SetChangeStep alone would turn it into 1.
        if (!ParseUIInt(value, n) || n <= 0) {
            return AttributeResult::kBadValue;
        }
        SetChangeStep(n);
    } else {
        return CProgressUI::SetAttribute(name, value);
    }
    return AttributeResult::kApplied;
}

// A disabled slider returns false and keeps its value. Otherwise it returns true even when the
// clamped value did not change, and notifies only on a change.
bool CSliderUI::SetAccessibleRangeValue(int value)
{
    if (!IsEnabled()) {
        return false;
    }
    int before = m_nValue;
    SetValue(value);
    if (m_nValue != before) {
        SendNotify(DUI_MSGTYPE_VALUECHANGED);
    }
    return true;
}

bool CSliderUI::GetAccessibleRange(UIAccessibleRange& range) const
{
    range = {m_nValue, m_nMin, m_nMax, m_nStep};
    return true;
}

} // namespace korvalis
