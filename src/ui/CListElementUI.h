#pragma once

#include "ui/IListUI.h"

namespace korvalis {

// The base of rows that are plain controls. A click selects the row through its owner (the
// owner sends "itemselect") and sends "itemclick"; a double click or Return sends
// "itemactivate" from the row.
class CListElementUI : public CControlUI, public IListItemUI {
public:
    std::string_view GetClass() const override { return "ListElement"; }
    UIAccessibleRole GetAccessibleRole() const override { return UIAccessibleRole::kListItem; }
    uint32_t GetAccessibleState() const override;

    int GetIndex() const override { return m_iIndex; }
    void SetIndex(int index) override { m_iIndex = index; }
    IListOwnerUI* GetOwner() const override { return m_pOwner; }
    void SetOwner(IListOwnerUI* owner) override { m_pOwner = owner; }
    bool IsSelected() const override { return m_bSelected; }
    bool Select(bool select = true) override;
    bool IsHot() const { return (m_uButtonState & UISTATE_HOT) != 0; }

    bool Activate() override;
    void DoEvent(TEventUI& event) override;
    void PaintBkColor(UIPainter& painter) override;
    void PaintBkImage(UIPainter& painter) override;

    // Shared by every kind of row: event handling and the row background.
    static bool HandleRowEvent(CControlUI* self, IListItemUI* item, uint32_t& state, TEventUI& event);
    static void PaintRowBackground(CControlUI* self, const IListItemUI* item, uint32_t state,
                                   UIPainter& painter);

protected:
    int m_iIndex = -1;
    IListOwnerUI* m_pOwner = nullptr;
    bool m_bSelected = false;
    uint32_t m_uButtonState = 0;
};

} // namespace korvalis
