#pragma once

#include "ui/CListContainerElementUI.h"
#include "ui/CListUI.h"

namespace korvalis {

class CMenuWnd;

// The list of a pop-up menu; its rows are CMenuElementUI.
class CMenuUI : public CListUI {
public:
    CMenuUI();
    std::string_view GetClass() const override { return "Menu"; }
    UIAccessibleRole GetAccessibleRole() const override { return UIAccessibleRole::kMenu; }
    // The size the menu window takes: the widest item (or the fixed width) by the sum of the
    // visible items' heights, plus the inset.
    UISize EstimateMenuSize();
    void SetMenuWnd(CMenuWnd* window) { m_pMenuWnd = window; }
    CMenuWnd* GetMenuWnd() const { return m_pMenuWnd; }

private:
    CMenuWnd* m_pMenuWnd = nullptr;
};

// One menu item: its name is what the owner window receives.
class CMenuElementUI : public CListContainerElementUI {
public:
    CMenuElementUI();
    std::string_view GetClass() const override { return "MenuElement"; }
    UIAccessibleRole GetAccessibleRole() const override { return UIAccessibleRole::kMenuItem; }
    bool IsChecked() const { return m_bChecked; }
    void SetChecked(bool checked)
    {
        m_bChecked = checked;
        Invalidate();
    }

    UISize EstimateSize(UISize available) override;
    // An item drawn by its child labels (no text of its own) is named by their texts.
    std::string GetAccessibleName() const override;
    bool Activate() override;
    void DoEvent(TEventUI& event) override;
    void PaintText(UIPainter& painter) override;
    AttributeResult SetAttribute(std::string_view name, std::string_view value) override;

private:
    bool m_bChecked = false;
};

} // namespace korvalis
