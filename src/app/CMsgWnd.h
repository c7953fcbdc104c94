#pragma once

#include "ui/WindowImplBase.h"

#include <string>
#include <string_view>

namespace korvalis {

class CControlUI;

enum class MessageButtons { kOk = 0, kOkCancel = 1 };

// The program's message box: a title, a text (a language key or a finished text) and OK, or OK
// and Cancel. Lives on the heap and deletes itself after its window is gone.
class CMsgWnd : public WindowImplBase {
public:
    static constexpr const char* kClassName = "MsgWnd";
    static constexpr const char* kTitle = "msgwnd";

    CMsgWnd();
    ~CMsgWnd() override;

    std::string GetWindowClassName() const override { return kClassName; }
    std::string GetSkinFile() override { return "XML_MSG"; }
    void InitWindow() override;
    void OnFinalMessage() override;
    void Notify(TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(uint32_t uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
    // Escape answers as Cancel does.
    void OnHostKey(const HostKeyEvent& event) override;

    void SetTitle(std::string_view title);
    void SetMessageText(std::string_view text, bool isKey);
    void SetDpi(int dpi);
    // 0: OK only; 1: OK and Cancel; anything else leaves the layout as it is.
    void SetButtons(int mode);
    int GetDpi() const { return m_dpi; }

private:
    CControlUI* m_pCloseBtn = nullptr;
    int m_dpi = 96;
};

// Shows a modal message window over parent; 1 when "confirm_btn" closed it, 0 otherwise.
int ShowMessage(WindowImplBase* parent, std::string_view title, std::string_view text, int dpi,
                bool textIsKey, MessageButtons buttons);

} // namespace korvalis
