#pragma once

#include "ui/IListUI.h"
#include "ui/WindowImplBase.h"

#include <vector>

namespace korvalis {

class CComboUI;

// The pop-up list of a combo box: one row per visible item of the combo, below it (above it
// when the screen ends). Choosing a row selects the combo's item and closes the pop-up; so does
// losing activation or Escape. It deletes itself when closed.
class CComboWnd : public WindowImplBase, public IListOwnerUI {
public:
    explicit CComboWnd(CComboUI* combo);

    bool Open();
    // The combo lets go of the pop-up (closing, or being destroyed).
    void Dismiss();

    std::string GetWindowClassName() const override { return "ComboWnd"; }
    std::string GetSkinFile() override { return "combo drop-down"; }
    std::string GetSkinXml() override;
    void InitWindow() override;
    void OnHostActivate(bool active) override;
    void OnHostKey(const HostKeyEvent& event) override;
    void OnFinalMessage() override;

    TListInfoUI* GetListInfo() override;
    int GetCurSel() const override;
    bool SelectItem(int index, bool takeFocus = false, bool triggerEvent = true) override;
    CControlUI* GetOwnerControl() override;

private:
    CComboUI* m_pCombo;
    TListInfoUI m_fallbackInfo;
    std::vector<int> m_comboIndex; // row → item of the combo
    int m_iCurSel = -1;
};

} // namespace korvalis
