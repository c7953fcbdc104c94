/*
 * Builds a list from two children of a vertical layout: a header at index 0 and a scrolling body
 * at index 1. The item API is redirected to the body, so indices count rows only. Adds, removals
 * and moves keep m_iCurSel and each row's index in step through Reindex. The list acts as the
 * rows' owner: rows call SelectItem on click and read m_ListInfo, whose column rectangles SetPos
 * copies from the header items after layout.
 */
#include "ui/CListUI.h"

#include "ui/CPaintManagerUI.h"
#include "ui/UINotify.h"

namespace korvalis {

CListUI::CListUI() : m_pHeader(new CListHeaderUI), m_pList(new CVerticalLayoutUI)
{
    // Called on the base class so the header and body become the layout's own children rather than
    // rows.
    CVerticalLayoutUI::AddAt(m_pHeader, 0);
    CVerticalLayoutUI::AddAt(m_pList, 1);
    m_pList->EnableScrollBar(true, false);
    m_pHeader->SetVisible(false); // shown once it has columns
}

CControlUI* CListUI::GetItemAt(int index) const
{
    return m_pList->GetItemAt(index);
}
int CListUI::GetItemIndex(const CControlUI* control) const
{
    return m_pList->GetItemIndex(control);
}
int CListUI::GetCount() const
{
    return m_pList->GetCount();
}

bool CListUI::SetItemIndex(CControlUI* control, int newIndex)
{
    int old = m_pList->GetItemIndex(control);
    if (!m_pList->SetItemIndex(control, newIndex)) {
        return false;
    }
    // For example, with row 2 selected, moving row 0 to index 3 means old 0 is not the selection.
    // The selected row shifts to 1, and the scan below finds it by its Select state.
    CControlUI* selected = old == m_iCurSel ? control : nullptr;
    Reindex(0);
    if (selected != nullptr) {
        m_iCurSel = newIndex;
    } else if (m_iCurSel >= 0) {
        // The selected row may have moved by one.
        for (int i = 0; i < GetCount(); ++i) {
            auto* item = dynamic_cast<IListItemUI*>(GetItemAt(i));
            if (item != nullptr && item->IsSelected()) {
                m_iCurSel = i;
            }
        }
    }
    return true;
}

void CListUI::Reindex(int from)
{
    for (int i = from; i < m_pList->GetCount(); ++i) {
        if (auto* item = dynamic_cast<IListItemUI*>(m_pList->GetItemAt(i))) {
            item->SetIndex(i);
        }
    }
}

bool CListUI::Add(CControlUI* control)
{
    if (control == nullptr) {
        return false;
    }
    // The new header goes in at the old header's child position, and nColumns follows its item
    // count.
    if (auto* header = dynamic_cast<CListHeaderUI*>(control)) {
        // A skin's own header replaces the built-in one.
        int pos = CContainerUI::GetItemIndex(m_pHeader);
        CContainerUI::RemoveAt(pos);
        m_pHeader = header;
        bool ok = CVerticalLayoutUI::AddAt(header, pos);
        m_ListInfo.nColumns = header->GetCount();
        return ok;
    }
    if (dynamic_cast<CListHeaderItemUI*>(control) != nullptr) {
        bool ok = m_pHeader->Add(control);
        m_ListInfo.nColumns = m_pHeader->GetCount();
        return ok;
    }
    return AddAt(control, GetCount());
}

bool CListUI::AddAt(CControlUI* control, int index)
{
    if (control == nullptr || dynamic_cast<CListHeaderUI*>(control) != nullptr ||
        dynamic_cast<CListHeaderItemUI*>(control) != nullptr) {
        // Headers and header items are accepted only through Add and only at the end index;
        // anything else is refused.
        return control != nullptr && index == GetCount() && Add(control);
    }
    if (!m_pList->AddAt(control, index)) {
        return false;
    }
    if (auto* item = dynamic_cast<IListItemUI*>(control)) {
        item->SetOwner(this);
    }
    // Rows from index onward shift by one, and so does a selection at or after it; for example,
    // selection 3 with an insert at 1 becomes 4.
    Reindex(index);
    if (m_iCurSel >= index) {
        ++m_iCurSel;
    }
    return true;
}

bool CListUI::Remove(CControlUI* control, bool doNotDestroy)
{
    int index = GetItemIndex(control);
    return index >= 0 && RemoveAt(index, doNotDestroy);
}

bool CListUI::RemoveAt(int index, bool doNotDestroy)
{
    CControlUI* control = GetItemAt(index);
    if (control == nullptr) {
        return false;
    }
    // A detached row loses its owner and its selection, so it keeps nothing from this list.
    if (doNotDestroy) {
        if (auto* item = dynamic_cast<IListItemUI*>(control)) {
            item->SetOwner(nullptr);
            item->Select(false);
        }
    }
    if (!m_pList->RemoveAt(index, doNotDestroy)) {
        return false;
    }
    if (index == m_iCurSel) {
        m_iCurSel = -1; // the selection went with the row
    } else if (index < m_iCurSel) {
        --m_iCurSel;
    }
    Reindex(index);
    return true;
}

void CListUI::RemoveAll()
{
    m_iCurSel = -1;
    m_pList->RemoveAll();
}

// index -1 clears the selection, and selecting the current row returns true with no notification.
// For a row that is not a list item, the old row is already deselected when false is returned and
// the selection stays -1.
bool CListUI::SelectItem(int index, bool takeFocus, bool triggerEvent)
{
    if (index < -1 || index >= GetCount()) {
        return false;
    }
    if (index == m_iCurSel) {
        return true;
    }
    int old = m_iCurSel;
    if (auto* previous = dynamic_cast<IListItemUI*>(GetItemAt(old))) {
        previous->Select(false);
    }
    m_iCurSel = index;
    if (index >= 0) {
        CControlUI* control = GetItemAt(index);
        auto* item = dynamic_cast<IListItemUI*>(control);
        if (item == nullptr) {
            m_iCurSel = -1;
            return false;
        }
        item->Select(true);
        EnsureVisible(index);
        if (takeFocus && m_pManager != nullptr) {
            control->SetFocus();
        }
    }
    NotifyAccessible(UIAccessibleEvent::kSelection);
    if (triggerEvent) {
        // wParam carries the new index and the last argument the old one.
        SendNotify(DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(m_iCurSel), old);
    }
    return true;
}

void CListUI::EnsureVisible(int index)
{
    if (CControlUI* control = GetItemAt(index)) {
        // Any pending layout is run first so the row's position is current before scrolling.
        if (m_pManager != nullptr && m_pManager->IsUpdateNeeded()) {
            m_pManager->UpdateLayout();
        }
        m_pList->EnsureVisible(control);
    }
}

void CListUI::Scroll(int dx, int dy)
{
    UISize pos = m_pList->GetScrollPos();
    m_pList->SetScrollPos({pos.cx + dx, pos.cy + dy});
}

void CListUI::SetScrollPos(UISize pos)
{
    m_pList->SetScrollPos(pos);
}

void CListUI::SetPos(const UIRect& rc, bool needInvalidate)
{
    // The header shows once it has columns, unless the skin hides it.
    m_pHeader->SetVisible(m_pHeader->GetCount() > 0 && !m_bHeaderHidden);
    CVerticalLayoutUI::SetPos(rc, needInvalidate);
    // With the header hidden, nColumns is 0 and text rows fall back to one text. Otherwise
    // rcColumn mirrors each header item's position after layout.
    m_ListInfo.nColumns = m_pHeader->IsVisible() ? m_pHeader->GetCount() : 0;
    m_ListInfo.rcColumn.clear();
    for (int i = 0; i < m_ListInfo.nColumns; ++i) {
        m_ListInfo.rcColumn.push_back(m_pHeader->GetItemAt(i)->GetPos());
    }
}

void CListUI::DoEvent(TEventUI& event)
{
    if (event.Type == UIEVENT_KEYDOWN && IsEnabled()) {
        switch (event.chKey) {
        case UIKEY_UP:
            // Up from -1 or 0 selects row 0, and Down on the last row stays there. On an empty
            // list, Down and End select -1, which clears the selection.
            SelectItem(m_iCurSel > 0 ? m_iCurSel - 1 : 0, true);
            return;
        case UIKEY_DOWN:
            SelectItem(m_iCurSel + 1 < GetCount() ? m_iCurSel + 1 : GetCount() - 1, true);
            return;
        case UIKEY_HOME:
            SelectItem(GetCount() > 0 ? 0 : -1, true);
            return;
        case UIKEY_END:
            SelectItem(GetCount() - 1, true);
            return;
        case UIKEY_RETURN:
            if (CControlUI* item = GetItemAt(m_iCurSel)) {
                item->Activate();
            }
            return;
        default:
            break;
        }
    }
    if (event.Type == UIEVENT_SCROLLWHEEL) {
        // Scrolls the rows; a list with nothing to scroll passes the wheel on to its parent (the
        // body itself passes unused events up to the list, so it is not asked).
        if (m_pList->GetScrollRange().cy > 0) {
            // A wParam of 0 scrolls up one line; any other value scrolls down.
            event.wParam == 0 ? m_pList->LineUp() : m_pList->LineDown();
            return;
        }
        CVerticalLayoutUI::DoEvent(event);
        return;
    }
    CVerticalLayoutUI::DoEvent(event);
}

AttributeResult CListUI::SetAttribute(std::string_view name, std::string_view value)
{
    // Item attributes go to the list info first and repaint the rows; only unknown names fall
    // through.
    AttributeResult info = SetListInfoAttribute(m_ListInfo, name, value);
    if (info != AttributeResult::kUnknownName) {
        Invalidate();
        return info;
    }
    bool b = false;
    if (name == "header") {
        // Any value other than hidden lets the header show again; SetPos applies the actual
        // visibility.
        m_bHeaderHidden = value == "hidden";
        NeedUpdate();
        return AttributeResult::kApplied;
    }
    if (name == "vscrollbar" || name == "hscrollbar") {
        if (!ParseUIBool(value, b)) {
            return AttributeResult::kBadValue;
        }
        if (name == "vscrollbar") {
            m_pList->EnableScrollBar(b, m_pList->IsHScrollEnabled());
        } else {
            m_pList->EnableScrollBar(m_pList->IsVScrollEnabled(), b);
        }
        return AttributeResult::kApplied;
    }
    return CVerticalLayoutUI::SetAttribute(name, value);
}

} // namespace korvalis
