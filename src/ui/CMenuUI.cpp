/*
 * Implements the menu list and its items. CMenuUI differs from CListUI only in its defaults and in
 * measuring the window size from its items. CMenuElementUI measures and paints its own text with a
 * check mark. It activates on button up by handing itself to the menu window it reaches through
 * its owner.
 */
#include "ui/CMenuUI.h"

#include "ui/CMenuWnd.h"
#include "ui/CPaintManagerUI.h"
#include "ui/UIPainter.h"

#include <algorithm>

namespace korvalis {

CMenuUI::CMenuUI()
{
    GetListInfo()->uTextStyle = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
    // Default hot background, which a skin can replace through itemhotbkcolor.
    GetListInfo()->dwHotBkColor = 0xFFE0E0E0;
}

UISize CMenuUI::EstimateMenuSize()
{
    UIRect inset = GetInset();
    int width = GetFixedWidth();
    int height = 0;
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* item = GetItemAt(i);
        if (!item->IsVisible()) {
            continue;
        }
        // Items are measured against a large bound. For example, heights 24 and 30 with 2 plus 2
        // padding each give 62 before the inset.
        UISize sz = item->EstimateSize({9999, 9999});
        UIRect pad = item->GetPadding();
        height += sz.cy + pad.top + pad.bottom;
        // Width grows from the items only when no fixed width is set.
        if (GetFixedWidth() == 0) {
            width = std::max(width, sz.cx + pad.left + pad.right);
        }
    }
    return {width + inset.left + inset.right, height + inset.top + inset.bottom};
}

CMenuElementUI::CMenuElementUI()
{
    m_uTextStyle = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
}

UISize CMenuElementUI::EstimateSize(UISize available)
{
    UISize size = CListContainerElementUI::EstimateSize(available);
    if (m_pManager != nullptr) {
        UIRect pad = GetTextPadding();
        UISize text = m_pManager->MeasureText(m_iFont, GetText());
        // Only axes without a fixed size are computed. For example, text of 60 by 16 with zero
        // padding, and Scale returning its argument, gives 84 by 28.
        if (size.cx == 0) {
            size.cx = text.cx + pad.left + pad.right + Scale(24);
        }
        if (size.cy == 0) {
            size.cy = text.cy + pad.top + pad.bottom + Scale(12);
        }
    }
    return size;
}

std::string CMenuElementUI::GetAccessibleName() const
{
    std::string name = CListContainerElementUI::GetAccessibleName();
    if (!name.empty()) {
        return name;
    }
    for (int i = 0; i < GetCount(); ++i) {
        const std::string part = GetItemAt(i)->GetText();
        if (!part.empty()) {
            name += (name.empty() ? "" : " ") + part;
        }
    }
    return name;
}

bool CMenuElementUI::Activate()
{
    if (!CControlUI::Activate()) {
        return false;
    }
    // Reaches the menu window only when the owner is a CMenuUI with a window attached.
    auto* menu = dynamic_cast<CMenuUI*>(GetOwner());
    if (menu != nullptr && menu->GetMenuWnd() != nullptr) {
        menu->GetMenuWnd()->OnItemClicked(this);
    }
    return true;
}

void CMenuElementUI::DoEvent(TEventUI& event)
{
    // The item fires on release inside its own rectangle, and releasing elsewhere does nothing.
    // Double clicks are swallowed.
    if (event.Type == UIEVENT_BUTTONUP) {
        if (IsEnabled() && m_rcItem.Contains(event.ptMouse)) {
            Activate();
        }
        return;
    }
    if (event.Type == UIEVENT_DBLCLICK) {
        return;
    }
    CListContainerElementUI::DoEvent(event);
}

void CMenuElementUI::PaintText(UIPainter& painter)
{
    std::string text = GetText();
    if (text.empty() || m_pManager == nullptr) {
        return;
    }
    TListInfoUI* info = GetOwner() != nullptr ? GetOwner()->GetListInfo() : nullptr;
    UIColor color = m_dwTextColor;
    // An explicit item colour wins; otherwise the hot or normal list colour is used, and disabled
    // items always take the manager's disabled colour.
    if (color == 0 && info != nullptr) {
        color = (m_uButtonState & UISTATE_HOT) != 0 && info->dwHotTextColor != 0 ? info->dwHotTextColor
                                                                                 : info->dwTextColor;
    }
    if (!IsEnabled()) {
        color = m_pManager->GetDefaultDisabledColor();
    } else if (color == 0) {
        color = m_pManager->GetDefaultFontColor();
    }
    UIRect rc = m_rcItem.Deflate(GetTextPadding());
    rc.left += Scale(20); // room for the check mark
    painter.DrawText(rc, text, GetPaintFont(m_iFont), color, m_uTextStyle);
    // A small square in the text colour, centred vertically in the left space reserved above.
    if (m_bChecked) {
        int cy = (m_rcItem.top + m_rcItem.bottom) / 2;
        painter.FillRect({m_rcItem.left + Scale(6), cy - Scale(3), m_rcItem.left + Scale(12), cy + Scale(3)},
                         color);
    }
}

AttributeResult CMenuElementUI::SetAttribute(std::string_view name, std::string_view value)
{
    if (name == "checked") {
        bool b = false;
        if (!ParseUIBool(value, b)) {
            return AttributeResult::kBadValue;
        }
        SetChecked(b);
        return AttributeResult::kApplied;
    }
    // align goes straight to CControlUI, skipping the container row's handling.
    if (name == "align") {
        return CControlUI::SetAttribute(name, value);
    }
    return CListContainerElementUI::SetAttribute(name, value);
}

} // namespace korvalis
