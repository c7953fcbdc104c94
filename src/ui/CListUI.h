#pragma once

#include "ui/CListHeaderUI.h"
#include "ui/CVerticalLayoutUI.h"
#include "ui/IListUI.h"

namespace korvalis {

// A list: an optional header of columns over a scrolling body of rows (CListLabelElementUI,
// CListTextElementUI, CListContainerElementUI). Item operations (Add, GetItemAt, GetCount …)
// address the rows; a header or header item added to the list goes to the header.
class CListUI : public CVerticalLayoutUI, public IListOwnerUI {
public:
    CListUI();
    std::string_view GetClass() const override { return "List"; }
    UIAccessibleRole GetAccessibleRole() const override { return UIAccessibleRole::kList; }

    CListHeaderUI* GetHeader() const { return m_pHeader; }
    CVerticalLayoutUI* GetList() const { return m_pList; }

    TListInfoUI* GetListInfo() override { return &m_ListInfo; }
    int GetCurSel() const override { return m_iCurSel; }
    bool SelectItem(int index, bool takeFocus = false, bool triggerEvent = true) override;
    CControlUI* GetOwnerControl() override { return this; }

    CControlUI* GetItemAt(int index) const override;
    int GetItemIndex(const CControlUI* control) const override;
    bool SetItemIndex(CControlUI* control, int newIndex) override;
    int GetCount() const override;
    bool Add(CControlUI* control) override;
    bool AddAt(CControlUI* control, int index) override;
    bool Remove(CControlUI* control, bool doNotDestroy = false) override;
    bool RemoveAt(int index, bool doNotDestroy = false) override;
    void RemoveAll() override;

    // Scrolls the body so that row index is shown.
    void EnsureVisible(int index);
    // Scrolls the body by dx, dy pixels.
    void Scroll(int dx, int dy);
    void SetScrollPos(UISize pos) override;

    void SetPos(const UIRect& rc, bool needInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    AttributeResult SetAttribute(std::string_view name, std::string_view value) override;

private:
    void Reindex(int from);

    CListHeaderUI* m_pHeader;
    CVerticalLayoutUI* m_pList;
    TListInfoUI m_ListInfo;
    int m_iCurSel = -1;
    bool m_bHeaderHidden = false; // "header" attribute "hidden"
};

} // namespace korvalis
