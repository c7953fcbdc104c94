/*
 * Turns a container into a drop-down list. The children stay in m_items but get no space in the
 * combo, which paints only the selected item's text. m_iCurSel is a position in m_items. Adding,
 * removing and reordering keep it on the same child, and Reindex renumbers the list items after
 * each change. A click, Enter or Space toggles the CComboWnd pop-up through Activate. The combo
 * closes the pop-up before its items change and when it is destroyed.
 */
#include "ui/CComboUI.h"

#include "ui/CComboWnd.h"
#include "ui/CPaintManagerUI.h"
#include "ui/UIImageDescription.h"
#include "ui/UINotify.h"
#include "ui/UIPainter.h"

namespace korvalis {

CComboUI::CComboUI()
{
    m_uTextStyle = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
}

CComboUI::~CComboUI()
{
    // Dismisses any open pop-up so that it does not outlive the combo it points back to.
    CloseDropDown();
}

// Indexes are container positions, so a child that is not a list item still uses up a number. Only
// list items receive the index and this combo as owner.
void CComboUI::Reindex()
{
    for (int i = 0; i < static_cast<int>(m_items.size()); ++i) {
        if (auto* item = dynamic_cast<IListItemUI*>(m_items[static_cast<size_t>(i)])) {
            item->SetIndex(i);
            item->SetOwner(this);
        }
    }
}

bool CComboUI::AddAt(CControlUI* control, int index)
{
    if (!CContainerUI::AddAt(control, index)) {
        return false;
    }
    // Inserting at or before the selection moves it down: with the selection at 2, inserting at 1
    // makes it 3. With no selection (-1), nothing changes.
    if (m_iCurSel >= index) {
        ++m_iCurSel;
    }
    Reindex();
    return true;
}

bool CComboUI::RemoveAt(int index, bool doNotDestroy)
{
    // The pop-up's rows map to item positions that the removal would shift, so the pop-up is
    // closed first.
    CloseDropDown();
    if (!CContainerUI::RemoveAt(index, doNotDestroy)) {
        return false;
    }
    if (index == m_iCurSel) {
        m_iCurSel = -1;
    } else if (index < m_iCurSel) {
        --m_iCurSel;
    }
    Reindex();
    Invalidate();
    return true;
}

void CComboUI::RemoveAll()
{
    // The base RemoveAll calls the base RemoveAt directly, bypassing this override. The selection
    // is therefore cleared here once, not per item.
    CloseDropDown();
    m_iCurSel = -1;
    CContainerUI::RemoveAll();
}

bool CComboUI::SetItemIndex(CControlUI* control, int newIndex)
{
    // The selected child is remembered by pointer and found again after the move. With no
    // selection, GetItemAt gives nullptr and GetItemIndex maps it back to -1.
    CControlUI* selected = GetItemAt(m_iCurSel);
    if (!CContainerUI::SetItemIndex(control, newIndex)) {
        return false;
    }
    Reindex();
    m_iCurSel = GetItemIndex(selected);
    return true;
}

bool CComboUI::SelectItem(int index, bool takeFocus, bool triggerEvent)
{
    // -1 is accepted and clears the selection. Any other index must name a list item.
    if (index < -1 || index >= GetCount()) {
        return false;
    }
    if (index >= 0 && dynamic_cast<IListItemUI*>(GetItemAt(index)) == nullptr) {
        return false;
    }
    // Focus is taken even when the index is already selected; that case then returns true without
    // a notification.
    if (takeFocus) {
        SetFocus();
    }
    if (index == m_iCurSel) {
        return true;
    }
    int old = m_iCurSel;
    if (auto* previous = dynamic_cast<IListItemUI*>(GetItemAt(old))) {
        previous->Select(false);
    }
    m_iCurSel = index;
    if (auto* item = dynamic_cast<IListItemUI*>(GetItemAt(index))) {
        item->Select(true);
    }
    Invalidate();
    NotifyAccessible(UIAccessibleEvent::kValueChanged);
    if (triggerEvent) {
        // Carries the new index first and then the previous one, which may be -1.
        SendNotify(DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(m_iCurSel), old);
    }
    return true;
}

std::string CComboUI::GetAccessibleName() const
{
    // With no explicit accessible name, the tooltip names the combo.
    return m_sAccName.empty() ? GetToolTip() : CControlUI::GetAccessibleName();
}

uint32_t CComboUI::GetAccessibleState() const
{
    return CContainerUI::GetAccessibleState() | UIACC_HASPOPUP | (IsDroppedDown() ? UIACC_EXPANDED : 0);
}

std::string CComboUI::GetText() const
{
    CControlUI* item = GetItemAt(m_iCurSel);
    return item != nullptr ? item->GetText() : std::string();
}

bool CComboUI::DropDown()
{
    // Refuses while a pop-up is already open, or when the combo is hidden, disabled or not in a
    // hosted window.
    if (m_pWindow != nullptr || !IsVisible() || !IsEnabled() || m_pManager == nullptr ||
        m_pManager->GetWindow() == nullptr) {
        return false;
    }
    m_pWindow = new CComboWnd(this);
    if (!m_pWindow->Open()) {
        CloseDropDown();
        return false;
    }
    SendNotify(DUI_MSGTYPE_DROPDOWN);
    return true;
}

void CComboUI::CloseDropDown()
{
    if (m_pWindow != nullptr) {
        // m_pWindow is cleared before Dismiss, so IsDroppedDown is already false and a nested
        // CloseDropDown during the window's teardown does nothing.
        CComboWnd* window = m_pWindow;
        m_pWindow = nullptr;
        window->Dismiss();
    }
}

bool CComboUI::Activate()
{
    if (!CControlUI::Activate()) {
        return false;
    }
    // An open pop-up is closed instead of reopened, so a second click toggles it.
    if (m_pWindow != nullptr) {
        CloseDropDown();
        return true;
    }
    return DropDown();
}

void CComboUI::DoEvent(TEventUI& event)
{
    switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
        CControlUI::DoEvent(event);
        return;
    case UIEVENT_BUTTONDOWN:
        // Pressing only marks the combo pushed and captured. The pop-up opens on release, and only
        // if the release is still inside the combo.
        if (IsEnabled() && m_rcItem.Contains(event.ptMouse)) {
            m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
            Invalidate();
        }
        return;
    case UIEVENT_BUTTONUP:
        if ((m_uButtonState & UISTATE_CAPTURED) != 0) {
            m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
            Invalidate();
            if (m_rcItem.Contains(event.ptMouse)) {
                Activate();
            }
        }
        return;
    case UIEVENT_MOUSEMOVE:
        // Swallowed, so the container's scroll-bar dragging never runs on a combo.
        return;
    case UIEVENT_KEYDOWN:
        if (!IsEnabled()) {
            return;
        }
        // Up stops at the first item and Down at the last; with no selection, Down picks item 0. A
        // non-list item in the way makes SelectItem refuse, so the keys stop there.
        if (event.chKey == UIKEY_UP && m_iCurSel > 0) {
            SelectItem(m_iCurSel - 1);
        } else if (event.chKey == UIKEY_DOWN && m_iCurSel + 1 < GetCount()) {
            SelectItem(m_iCurSel + 1);
        } else if (event.chKey == UIKEY_RETURN || event.chKey == UIKEY_SPACE) {
            Activate();
        }
        return;
    case UIEVENT_SCROLLWHEEL:
        if (IsEnabled()) {
            // A wheel wParam of 0 moves to the previous item; any other value moves to the next.
            int next = m_iCurSel + (event.wParam == 0 ? -1 : 1);
            if (next >= 0 && next < GetCount()) {
                SelectItem(next);
            }
        }
        return;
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
    CContainerUI::DoEvent(event);
}

void CComboUI::LayoutChildren(const UIRect&)
{
    // Items are shown in the pop-up, not in place.
    for (CControlUI* item : m_items) {
        // Every item gets an empty rectangle, and the base layout with its scroll-range update is
        // not run.
        item->SetPos({}, false);
    }
}

void CComboUI::DoPaint(UIPainter& painter, const UIRect& dirty)
{
    // Only the control's own painting runs. CContainerUI::DoPaint is skipped, so the children are
    // never drawn in the combo.
    CControlUI::DoPaint(painter, dirty);
}

void CComboUI::PaintStatusImage(UIPainter& painter)
{
    // A disabled combo uses the disabled image if one is set, otherwise the normal image. When
    // enabled, pushed wins over hot, and a missing state image falls back to the normal one.
    const std::string* image = &m_sNormalImage;
    if (!IsEnabled()) {
        if (!m_sDisabledImage.empty()) {
            image = &m_sDisabledImage;
        }
    } else if ((m_uButtonState & UISTATE_PUSHED) != 0 && !m_sPushedImage.empty()) {
        image = &m_sPushedImage;
    } else if ((m_uButtonState & UISTATE_HOT) != 0 && !m_sHotImage.empty()) {
        image = &m_sHotImage;
    }
    if (!image->empty()) {
        DrawImage(painter, *image);
    }
}

void CComboUI::PaintText(UIPainter& painter)
{
    std::string text = GetText();
    if (text.empty()) {
        return;
    }
    // The colour is the combo's own, else the list's text colour, else the manager's default; 0
    // counts as unset.
    UIColor color = m_dwTextColor != 0 ? m_dwTextColor
                                       : (m_ListInfo.dwTextColor != 0 ? m_ListInfo.dwTextColor
                                                                      : m_pManager->GetDefaultFontColor());
    if (!IsEnabled()) {
        color = m_dwDisabledTextColor != 0 ? m_dwDisabledTextColor : m_pManager->GetDefaultDisabledColor();
    }
    painter.DrawText(m_rcItem.Deflate(GetTextPadding()), text, GetPaintFont(m_iFont), color, m_uTextStyle);
}

AttributeResult CComboUI::SetAttribute(std::string_view name, std::string_view value)
{
    AttributeResult info = SetListInfoAttribute(m_ListInfo, name, value);
    if (info != AttributeResult::kUnknownName) {
        return info;
    }
    UIImageDescription d;
    UISize s;
    if (name == "normalimage" || name == "hotimage" || name == "pushedimage" || name == "disabledimage") {
        // The string is only checked by parsing; it is stored as written.
        if (!ParseUIImageDescription(value, d)) {
            return AttributeResult::kBadValue;
        }
        (name == "normalimage"   ? m_sNormalImage
         : name == "hotimage"    ? m_sHotImage
         : name == "pushedimage" ? m_sPushedImage
                                 : m_sDisabledImage) = value;
        Invalidate();
        return AttributeResult::kApplied;
    }
    if (name == "dropboxsize") {
        if (!ParseUISize(value, s) || s.cx < 0 || s.cy < 0) {
            return AttributeResult::kBadValue;
        }
        SetDropBoxSize(s);
        return AttributeResult::kApplied;
    }
    if (name == "selectedid") {
        int n = 0;
        if (!ParseUIInt(value, n)) {
            return AttributeResult::kBadValue;
        }
        // Selects without taking focus or sending itemselect.
        SelectItem(n, false, false);
        return AttributeResult::kApplied;
    }
    return CContainerUI::SetAttribute(name, value);
}

} // namespace korvalis
