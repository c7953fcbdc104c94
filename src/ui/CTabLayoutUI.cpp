/*
 * Shows one child page at a time. m_iCurSel holds the selected index and is adjusted on every add
 * and remove; ApplySelection makes only that page visible, leaving floating children alone. A
 * "selectedid" read before the pages exist is parked in m_iInitSel and applied by AddAt once
 * enough pages exist. Layout gives each visible page the whole inner rectangle minus its padding.
 */
#include "ui/CTabLayoutUI.h"

#include "ui/CPaintManagerUI.h"
#include "ui/UINotify.h"

namespace korvalis {

bool CTabLayoutUI::SelectItem(int index, bool triggerEvent)
{
    if (index < 0 || index >= GetCount()) {
        return false;
    }
    // Selecting the current page again returns true with no update or event.
    if (index == m_iCurSel) {
        return true;
    }
    int old = m_iCurSel;
    m_iCurSel = index;
    ApplySelection();
    NeedParentUpdate();
    if (triggerEvent) {
        SendNotify(DUI_MSGTYPE_TABSELECT, static_cast<WPARAM>(m_iCurSel), old);
    }
    return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* control, bool triggerEvent)
{
    return SelectItem(GetItemIndex(control), triggerEvent);
}

void CTabLayoutUI::ApplySelection()
{
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* item = m_items[static_cast<size_t>(i)];
        if (item->IsFloat()) {
            continue;
        }
        item->SetVisible(i == m_iCurSel);
    }
}

bool CTabLayoutUI::AddAt(CControlUI* control, int index)
{
    if (!CContainerUI::AddAt(control, index)) {
        return false;
    }
    // A parked selection waits for enough pages. With selectedid 2, the third AddAt selects index
    // 2; until then m_iCurSel stays -1 and every page is hidden.
    if (m_iInitSel >= 0) {
        if (GetCount() > m_iInitSel) {
            m_iCurSel = m_iInitSel;
            m_iInitSel = -1;
        }
    } else if (m_iCurSel < 0) {
        m_iCurSel = index;
    } else if (index <= m_iCurSel) {
        // An insert at or before the selection shifts it, so the same page stays selected.
        ++m_iCurSel;
    }
    ApplySelection();
    return true;
}

bool CTabLayoutUI::RemoveAt(int index, bool doNotDestroy)
{
    if (!CContainerUI::RemoveAt(index, doNotDestroy)) {
        return false;
    }
    // Removing a page before the selection, or the selected last page, moves the index down by
    // one. Removing the selected page in the middle keeps the index, so the next page is selected.
    // An emptied layout ends at -1.
    if (index < m_iCurSel || m_iCurSel >= GetCount()) {
        --m_iCurSel;
    }
    if (m_iCurSel < 0 && GetCount() > 0) {
        m_iCurSel = 0;
    }
    ApplySelection();
    return true;
}

void CTabLayoutUI::RemoveAll()
{
    m_iCurSel = -1;
    m_iInitSel = -1;
    CContainerUI::RemoveAll();
}

AttributeResult CTabLayoutUI::SetAttribute(std::string_view name, std::string_view value)
{
    if (name == "selectedid") {
        int n = 0;
        if (!ParseUIInt(value, n)) {
            return AttributeResult::kBadValue;
        }
        // Children may not exist yet while the skin is read; remembered and applied as they come.
        if (n >= 0 && !SelectItem(n, false)) {
            m_iInitSel = n;
        }
        return AttributeResult::kApplied;
    }
    return CContainerUI::SetAttribute(name, value);
}

void CTabLayoutUI::LayoutChildren(const UIRect& inner)
{
    // Pulls a selection past the end back to the last page before laying out.
    if (m_iCurSel >= GetCount()) {
        m_iCurSel = GetCount() - 1;
        ApplySelection();
    }
    for (CControlUI* item : m_items) {
        if (!item->IsVisible()) {
            continue;
        }
        if (item->IsFloat()) {
            LayoutFloat(item);
            continue;
        }
        item->SetPos(inner.Deflate(item->GetPadding()), false);
    }
    ProcessScrollBar(inner, 0, 0);
}

} // namespace korvalis
