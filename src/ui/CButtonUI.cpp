/*
 * Drives a button through the HOT, PUSHED and CAPTURED bits of m_uButtonState. DoEvent changes the
 * bits and invalidates, and a release over the button (or a key) ends in Activate, which sends the
 * click. The paint methods choose a background colour, an image and a text colour from those bits
 * by fixed priority, treating a zero colour or an empty image as unset. SetAttribute maps skin
 * attribute names onto the same fields after parsing the value.
 */
#include "ui/CButtonUI.h"

#include "ui/CPaintManagerUI.h"
#include "ui/UIImageDescription.h"
#include "ui/UINotify.h"
#include "ui/UIPainter.h"

namespace korvalis {

bool CButtonUI::Activate()
{
    // No click is sent when the base class refuses activation.
    if (!CControlUI::Activate()) {
        return false;
    }
    SendNotify(DUI_MSGTYPE_CLICK);
    return true;
}

void CButtonUI::SetEnabled(bool enabled)
{
    CControlUI::SetEnabled(enabled);
    // Disabling clears every state bit, so the button cannot stay hot, pushed or captured and
    // starts idle when enabled again.
    if (!enabled) {
        m_uButtonState = 0;
    }
}

void CButtonUI::DoEvent(TEventUI& event)
{
    // With the mouse disabled, the event types strictly between MOUSEMOVE and KEYDOWN go to the
    // label unhandled; this relies on the order of the event type values. MOUSEMOVE and key events
    // are still handled below.
    if (!IsMouseEnabled() && event.Type > UIEVENT_MOUSEMOVE && event.Type < UIEVENT_KEYDOWN) {
        CLabelUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
        CLabelUI::DoEvent(event);
        return;
    case UIEVENT_KEYDOWN:
        // Space or Return activates directly without setting the pushed state; other keys fall
        // through to the label.
        if (IsKeyboardEnabled() && (event.chKey == UIKEY_SPACE || event.chKey == UIKEY_RETURN)) {
            Activate();
            return;
        }
        break;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
        // A press outside the item or while disabled is consumed without a state change. CAPTURED
        // lets later moves and the release be tracked even outside the rectangle.
        if (m_rcItem.Contains(event.ptMouse) && IsEnabled()) {
            m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
            Invalidate();
            // The double-click press also pushes and captures, so its release still sends a click
            // after this "dbclick".
            if (event.Type == UIEVENT_DBLCLICK) {
                SendNotify(DUI_MSGTYPE_DBCLICK);
            }
        }
        return;
    case UIEVENT_MOUSEMOVE:
        if ((m_uButtonState & UISTATE_CAPTURED) != 0) {
            bool inside = m_rcItem.Contains(event.ptMouse);
            // While captured, PUSHED follows the pointer in and out of the rectangle, and a
            // repaint is asked for only when the bits change.
            uint32_t state = inside ? (m_uButtonState | UISTATE_PUSHED) : (m_uButtonState & ~UISTATE_PUSHED);
            if (state != m_uButtonState) {
                m_uButtonState = state;
                Invalidate();
            }
        }
        return;
    case UIEVENT_BUTTONUP:
        if ((m_uButtonState & UISTATE_CAPTURED) != 0) {
            bool inside = m_rcItem.Contains(event.ptMouse);
            // A release clears both bits in every case, but activates only when the pointer is
            // still inside.
            m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
            Invalidate();
            if (inside) {
                Activate();
            }
        }
        return;
    case UIEVENT_MOUSEENTER:
        if (IsEnabled()) {
            m_uButtonState |= UISTATE_HOT;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSELEAVE:
        if ((m_uButtonState & UISTATE_HOT) != 0) {
            m_uButtonState &= ~UISTATE_HOT;
            Invalidate();
        }
        return;
    default:
        break;
    }
    CLabelUI::DoEvent(event);
}

void CButtonUI::PaintBkColor(UIPainter& painter)
{
    // Priority runs disabled, pushed, hot, then normal. A state colour of 0 counts as unset, so
    // when the button is pushed and hot with no pushed colour, the hot colour is used.
    UIColor color = m_dwBackColor;
    if (!IsEnabled() && m_dwDisabledBkColor != 0) {
        color = m_dwDisabledBkColor;
    } else if ((m_uButtonState & UISTATE_PUSHED) != 0 && m_dwPushedBkColor != 0) {
        color = m_dwPushedBkColor;
    } else if ((m_uButtonState & UISTATE_HOT) != 0 && m_dwHotBkColor != 0) {
        color = m_dwHotBkColor;
    }
    if (ColorA(color) == 0) {
        return;
    }
    if (m_nBorderRound > 0) {
        // The radius goes through Scale before painting; the rectangle is used as it is.
        painter.FillRoundRect(m_rcItem, Scale(m_nBorderRound), color);
    } else {
        painter.FillRect(m_rcItem, color);
    }
}

void CButtonUI::PaintStatusImage(UIPainter& painter)
{
    // The state's own image when the skin gives one, else the normal image.
    const std::string* image = &m_sNormalImage.Get();
    if (!IsEnabled()) {
        if (!m_sDisabledImage.empty()) {
            image = &m_sDisabledImage.Get();
        }
    } else if ((m_uButtonState & UISTATE_PUSHED) != 0 && !m_sPushedImage.empty()) {
        image = &m_sPushedImage.Get();
    } else if ((m_uButtonState & (UISTATE_HOT | UISTATE_PUSHED)) != 0 && !m_sHotImage.empty()) {
        image = &m_sHotImage.Get();
    } else if (IsFocused() && !m_sFocusedImage.empty()) {
        image = &m_sFocusedImage.Get();
    }
    if (!image->empty()) {
        DrawImage(painter, *image);
    }
    // The fore image is drawn after the status image so it lies over it; the hot fore image
    // replaces it only while hot.
    const std::string& fore =
        ((m_uButtonState & UISTATE_HOT) != 0 && !m_sHotForeImage.empty()) ? m_sHotForeImage : m_sForeImage;
    if (!fore.empty()) {
        DrawImage(painter, fore);
    }
}

void CButtonUI::PaintText(UIPainter& painter)
{
    UIColor color = 0;
    // Pushed wins over hot; 0 is passed on when neither state colour is set, leaving the choice to
    // ResolveTextColor.
    if ((m_uButtonState & UISTATE_PUSHED) != 0 && m_dwPushedTextColor != 0) {
        color = m_dwPushedTextColor;
    } else if ((m_uButtonState & UISTATE_HOT) != 0 && m_dwHotTextColor != 0) {
        color = m_dwHotTextColor;
    }
    PaintTextIn(painter, GetText(), ResolveTextColor(color));
}

AttributeResult CButtonUI::SetAttribute(std::string_view name, std::string_view value)
{
    // The value is parsed only to check it but stored as the raw text; a bad value leaves the
    // field unchanged.
    auto image = [&](auto& target) {
        UIImageDescription d;
        if (!ParseUIImageDescription(value, d)) {
            return AttributeResult::kBadValue;
        }
        target = value;
        Invalidate();
        return AttributeResult::kApplied;
    };
    // On a parse failure the target keeps its old colour and nothing is invalidated.
    auto color = [&](UIColor& target) {
        UIColor c = 0;
        if (!ParseUIColor(value, c)) {
            return AttributeResult::kBadValue;
        }
        target = c;
        Invalidate();
        return AttributeResult::kApplied;
    };
    if (name == "normalimage") {
        return image(m_sNormalImage);
    }
    if (name == "hotimage") {
        return image(m_sHotImage);
    }
    if (name == "pushedimage") {
        return image(m_sPushedImage);
    }
    if (name == "focusedimage") {
        return image(m_sFocusedImage);
    }
    if (name == "disabledimage") {
        return image(m_sDisabledImage);
    }
    if (name == "foreimage") {
        return image(m_sForeImage);
    }
    if (name == "hotforeimage") {
        return image(m_sHotForeImage);
    }
    if (name == "hotbkcolor") {
        return color(m_dwHotBkColor);
    }
    if (name == "pushedbkcolor") {
        return color(m_dwPushedBkColor);
    }
    if (name == "disabledbkcolor") {
        return color(m_dwDisabledBkColor);
    }
    if (name == "hottextcolor") {
        return color(m_dwHotTextColor);
    }
    if (name == "pushedtextcolor") {
        return color(m_dwPushedTextColor);
    }
    // Any other name is handled by the label.
    return CLabelUI::SetAttribute(name, value);
}

} // namespace korvalis
