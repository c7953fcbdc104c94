#pragma once

#include "ui/WindowImplBase.h"

#include <string_view>

namespace korvalis {

class CControlUI;

// The about window: the program's name and its version label. Run modally by the main window.
class CAboutWnd : public WindowImplBase {
public:
    static constexpr const char* kClassName = "AboutWnd";

    CAboutWnd();
    ~CAboutWnd() override;

    std::string GetWindowClassName() const override { return kClassName; }
    std::string GetSkinFile() override { return "AboutWnd.xml"; }
    void InitWindow() override;
    void OnFinalMessage() override;
    void Notify(TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(uint32_t uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
    LRESULT OnSysCommand(WPARAM wParam, LPARAM lParam, bool& bHandled) override;

    // "software_rev_text" in the current language followed by version.
    void SetVersionLabel(std::string_view version);

private:
    void UpdateMaxRestore();

    CControlUI* m_pCloseBtn = nullptr;
    CControlUI* m_pMaxBtn = nullptr;
    CControlUI* m_pRestoreBtn = nullptr;
    CControlUI* m_pMinBtn = nullptr;
    CControlUI* m_pMenuBtn = nullptr;
};

} // namespace korvalis
