#pragma once

#include "ui/CContainerUI.h"
#include "ui/IListUI.h"

namespace korvalis {

class CComboWnd;

// A drop-down list. Its items (normally CListLabelElementUI) are children that are not shown
// in place: the combo shows the selected item's text, and a click opens a pop-up window with the
// items. Choosing one there, or Up/Down/the wheel on the combo, selects it with "itemselect".
class CComboUI : public CContainerUI, public IListOwnerUI {
public:
    CComboUI();
    ~CComboUI() override;
    std::string_view GetClass() const override { return "Combo"; }
    UIAccessibleRole GetAccessibleRole() const override { return UIAccessibleRole::kComboBox; }
    std::string GetAccessibleName() const override;
    std::string GetAccessibleValue() const override { return GetText(); }
    uint32_t GetAccessibleState() const override;

    TListInfoUI* GetListInfo() override { return &m_ListInfo; }
    int GetCurSel() const override { return m_iCurSel; }
    bool SelectItem(int index, bool takeFocus = false, bool triggerEvent = true) override;
    CControlUI* GetOwnerControl() override { return this; }

    bool AddAt(CControlUI* control, int index) override;
    bool RemoveAt(int index, bool doNotDestroy = false) override;
    void RemoveAll() override;
    bool SetItemIndex(CControlUI* control, int newIndex) override;

    std::string GetText() const override;
    // The drop-down size; a height of 0 fits the items.
    UISize GetDropBoxSize() const { return m_szDropBox; }
    void SetDropBoxSize(UISize size) { m_szDropBox = size; }
    bool IsDroppedDown() const { return m_pWindow != nullptr; }
    // Opens the pop-up (as a click does); false when the combo cannot open now.
    bool DropDown();
    void CloseDropDown();

    bool Activate() override;
    void DoEvent(TEventUI& event) override;
    void DoPaint(UIPainter& painter, const UIRect& dirty) override;
    void PaintStatusImage(UIPainter& painter) override;
    void PaintText(UIPainter& painter) override;
    AttributeResult SetAttribute(std::string_view name, std::string_view value) override;

private:
    friend class CComboWnd;
    void Reindex();
    void LayoutChildren(const UIRect& inner) override;

    TListInfoUI m_ListInfo;
    int m_iCurSel = -1;
    UISize m_szDropBox{0, 150};
    CComboWnd* m_pWindow = nullptr;
    uint32_t m_uButtonState = 0;
    std::string m_sNormalImage;
    std::string m_sHotImage;
    std::string m_sPushedImage;
    std::string m_sDisabledImage;
};

} // namespace korvalis
