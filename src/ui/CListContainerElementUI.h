/*
 * Declares the container row. It keeps the list-item state in plain fields that the owning list
 * fills in, and its behaviour lives in the .cpp.
 */
#pragma once

#include "ui/CHorizontalLayoutUI.h"
#include "ui/IListUI.h"

namespace korvalis {

// A row that holds other controls (labels, buttons, edits) laid out left to right.
class CListContainerElementUI : public CHorizontalLayoutUI, public IListItemUI {
public:
    std::string_view GetClass() const override { return "ListContainerElement"; }
    UIAccessibleRole GetAccessibleRole() const override { return UIAccessibleRole::kListItem; }
    uint32_t GetAccessibleState() const override;

    int GetIndex() const override { return m_iIndex; }
    void SetIndex(int index) override { m_iIndex = index; }
    IListOwnerUI* GetOwner() const override { return m_pOwner; }
    void SetOwner(IListOwnerUI* owner) override { m_pOwner = owner; }
    bool IsSelected() const override { return m_bSelected; }
    bool Select(bool select = true) override;

    bool Activate() override;
    void DoEvent(TEventUI& event) override;
    void PaintBkColor(UIPainter& painter) override;

protected:
    // Position among the list's rows; it stays -1 until the owner's Reindex sets it.
    int m_iIndex = -1;
    // Not owned. The list sets it on add and clears it when a row is removed without being
    // destroyed.
    IListOwnerUI* m_pOwner = nullptr;
    bool m_bSelected = false;
    // UISTATE_ bits. HandleRowEvent sets UISTATE_HOT on mouse enter and clears it on mouse leave.
    uint32_t m_uButtonState = 0;
};

} // namespace korvalis
