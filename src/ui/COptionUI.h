#pragma once

#include "ui/CButtonUI.h"

namespace korvalis {

// A button that stays selected: alone it toggles; in a group ("group" attribute) clicking
// selects it and clears the others of the group. A selected option may show a page of a tab
// layout ("bindtablayoutname" and "bindtabindex").
class COptionUI : public CButtonUI {
public:
    ~COptionUI() override;
    std::string_view GetClass() const override { return "Option"; }
    // Alone a check box; in a group a radio button, or a page tab when it shows a page.
    UIAccessibleRole GetAccessibleRole() const override;
    uint32_t GetAccessibleState() const override;
    void DoEvent(TEventUI& event) override;

    bool IsSelected() const { return m_bSelected; }
    // Changes the selection; sends "selectchanged" when it changed and triggerEvent is set.
    // Selecting clears the other options of the group (with the same triggerEvent).
    virtual void Selected(bool selected, bool triggerEvent = true);

    const std::string& GetGroup() const { return m_sGroupName; }
    void SetGroup(std::string_view group);
    void SetSelectedImage(std::string_view image)
    {
        m_sSelectedImage = image;
        Invalidate();
    }
    const std::string& GetSelectedImage() const { return m_sSelectedImage; }
    void SetSelectedHotImage(std::string_view image)
    {
        m_sSelectedHotImage = image;
        Invalidate();
    }
    void SetSelectedTextColor(UIColor c)
    {
        m_dwSelectedTextColor = c;
        Invalidate();
    }
    void SetSelectedBkColor(UIColor c)
    {
        m_dwSelectedBkColor = c;
        Invalidate();
    }
    UIColor GetSelectedTextColor() const { return m_dwSelectedTextColor; }
    UIColor GetSelectedBkColor() const { return m_dwSelectedBkColor; }
    void BindTabLayout(std::string_view tabLayoutName, int index);
    int GetBindTabIndex() const { return m_iBindTabIndex; }

    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
    bool Activate() override;
    void PaintBkColor(UIPainter& painter) override;
    void PaintStatusImage(UIPainter& painter) override;
    void PaintText(UIPainter& painter) override;
    AttributeResult SetAttribute(std::string_view name, std::string_view value) override;

protected:
    void SelectBoundTab();

    bool m_bSelected = false;
    std::string m_sGroupName;
    SparseText m_sSelectedImage;
    SparseText m_sSelectedHotImage;
    SparseText m_sSelectedForeImage;
    UIColor m_dwSelectedTextColor = 0;
    UIColor m_dwSelectedBkColor = 0;
    SparseText m_sBindTabLayoutName;
    int m_iBindTabIndex = -1;
};

} // namespace korvalis
