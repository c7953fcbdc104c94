/*
 * Shows the about window's title-bar buttons and version label and registers the window with
 * ShellWindows for its lifetime. InitWindow adds the window to the registry and looks up the
 * title-bar controls once; both OnFinalMessage and the destructor remove it. Title-bar clicks
 * become system commands, and OnSysCommand keeps the maximise and restore buttons in step with the
 * host window's state.
 */
#include "app/CAboutWnd.h"

#include "app/ShellMessages.h"
#include "app/ShellWindows.h"
#include "platform/Text.h"
#include "ui/CControlUI.h"

namespace korvalis {

CAboutWnd::CAboutWnd() = default;

CAboutWnd::~CAboutWnd()
{
    // The window leaves the registry here as well as in OnFinalMessage, so it is removed whichever
    // of the two runs.
    ShellWindows::Remove(this);
}

void CAboutWnd::InitWindow()
{
    ShellWindows::Add(this);
    // Each lookup is null when the skin lacks that control; UpdateMaxRestore uses the max and
    // restore pointers.
    m_pCloseBtn = m_PaintManager.FindControl("closebtn");
    m_pMaxBtn = m_PaintManager.FindControl("maxbtn");
    m_pRestoreBtn = m_PaintManager.FindControl("restorebtn");
    m_pMinBtn = m_PaintManager.FindControl("minbtn");
    m_pMenuBtn = m_PaintManager.FindControl("menubtn");
}

void CAboutWnd::OnFinalMessage()
{
    ShellWindows::Remove(this);
}

void CAboutWnd::SetVersionLabel(std::string_view version)
{
    // The probe control turns the "software_rev_text" key into text in the current language.
    // Without a probe the prefix stays empty, so version "V1.2" gives the label "V1.2".
    CControlUI* probe = m_PaintManager.FindControl("text_test");
    CControlUI* label = m_PaintManager.FindControl("software_ver_label");
    if (label == nullptr) {
        return;
    }
    std::string prefix;
    if (probe != nullptr) {
        probe->SetResourceText(true);
        probe->SetText("software_rev_text");
        prefix = probe->GetText();
    }
    // Plain text: the label keeps the language it was given until the window opens again.
    label->SetResourceText(false);
    label->SetText(prefix + std::string(version));
}

void CAboutWnd::Notify(TNotifyUI& msg)
{
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender != nullptr) {
        const std::string& name = msg.pSender->GetName();
        if (EqualsNoCase(name, "closebtn")) {
            Close(0);
            return;
        }
        if (EqualsNoCase(name, "minbtn")) {
            SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
            return;
        }
        if (EqualsNoCase(name, "maxbtn")) {
            SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
            return;
        }
        if (EqualsNoCase(name, "restorebtn")) {
            SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
            return;
        }
        // "menubtn" and "homepage_btn" have no action.
    }
    WindowImplBase::Notify(msg);
}

LRESULT CAboutWnd::HandleCustomMessage(uint32_t uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled)
{
    // Relayout and repaint so that resource texts show in the new language.
    if (uMsg == kMsgLanguageChanged) {
        m_PaintManager.NeedUpdate();
        m_PaintManager.Invalidate();
        bHandled = true;
        return 0;
    }
    return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

LRESULT CAboutWnd::OnSysCommand(WPARAM wParam, LPARAM, bool& bHandled)
{
    // The low four bits of a system command's wParam are masked off before comparing.
    if ((wParam & 0xFFF0) == SC_CLOSE) {
        // The window manager's close ends the about window only. (Ending the whole program's
        // loop here, as a close of this window once did, would quit the program from a
        // secondary window.)
        Close(0);
        bHandled = true;
        return 0;
    }
    // The buttons are swapped only when the default handling changed the maximised state.
    bool wasMaximized = GetHostWindow() != nullptr && GetHostWindow()->State() == HostWindowState::kMaximized;
    DefaultSysCommand(wParam);
    bool isMaximized = GetHostWindow() != nullptr && GetHostWindow()->State() == HostWindowState::kMaximized;
    if (wasMaximized != isMaximized) {
        UpdateMaxRestore();
    }
    bHandled = true;
    return 0;
}

void CAboutWnd::UpdateMaxRestore()
{
    // With no host window the state counts as not maximised, so the max button shows.
    bool maximized = GetHostWindow() != nullptr && GetHostWindow()->State() == HostWindowState::kMaximized;
    if (m_pMaxBtn != nullptr) {
        m_pMaxBtn->SetVisible(!maximized);
    }
    if (m_pRestoreBtn != nullptr) {
        m_pRestoreBtn->SetVisible(maximized);
    }
}

} // namespace korvalis
