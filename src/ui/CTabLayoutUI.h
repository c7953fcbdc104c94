#pragma once

#include "ui/CContainerUI.h"

namespace korvalis {

// Pages on top of each other; only the selected one is shown.
class CTabLayoutUI : public CContainerUI {
public:
    std::string_view GetClass() const override { return "TabLayout"; }

    int GetCurSel() const { return m_iCurSel; }
    // Shows page index; sends "tabselect" (wParam new, lParam old) when it changed and
    // triggerEvent is set. False for an index outside the pages.
    bool SelectItem(int index, bool triggerEvent = true);
    bool SelectItem(CControlUI* control, bool triggerEvent = true);

    bool AddAt(CControlUI* control, int index) override;
    bool RemoveAt(int index, bool doNotDestroy = false) override;
    void RemoveAll() override;
    AttributeResult SetAttribute(std::string_view name, std::string_view value) override;

protected:
    void LayoutChildren(const UIRect& inner) override;
    void ApplySelection();

    int m_iCurSel = -1;
    int m_iInitSel = -1; // "selectedid" read before the pages were added
};

} // namespace korvalis
