/*
 * A modal message window. ShowMessage creates it over a parent window, fills in the title and
 * text, sets the DPI and the buttons, centres it and runs it modally, returning 1 only when
 * "confirm_btn" closed it. The window registers itself with ShellWindows in InitWindow. It
 * unregisters at its final message, where it deletes itself, and again in the destructor.
 */
#include "app/CMsgWnd.h"

#include "app/ShellWindows.h"
#include "platform/DebugLog.h"
#include "platform/Text.h"
#include "ui/CControlUI.h"

namespace korvalis {

CMsgWnd::CMsgWnd() = default;

CMsgWnd::~CMsgWnd()
{
    // On the normal path this runs right after OnFinalMessage's own Remove, because that method
    // ends with delete this.
    ShellWindows::Remove(this);
}

void CMsgWnd::InitWindow()
{
    ShellWindows::Add(this);
    m_pCloseBtn = m_PaintManager.FindControl("closebtn");
}

void CMsgWnd::OnFinalMessage()
{
    ShellWindows::Remove(this);
    delete this;
}

void CMsgWnd::Notify(TNotifyUI& msg)
{
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender != nullptr) {
        const std::string& name = msg.pSender->GetName();
        if (EqualsNoCase(name, "closebtn")) {
            Close(0);
            return;
        }
        if (EqualsNoCase(name, "confirm_btn")) {
            Close(1);
            return;
        }
        if (EqualsNoCase(name, "cancel_btn")) {
            Close(0);
            return;
        }
    }
    WindowImplBase::Notify(msg);
}

LRESULT CMsgWnd::HandleCustomMessage(uint32_t uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled)
{
    if (uMsg == WM_DPICHANGED) {
        // The new DPI is taken from the low 16 bits of wParam. Cached images are dropped so that
        // they are drawn again at that scale.
        m_PaintManager.SetDPI(static_cast<int>(wParam & 0xFFFF));
        m_PaintManager.ClearImageCache();
        m_PaintManager.NeedUpdate();
        m_PaintManager.Invalidate();
        bHandled = true;
        return 0;
    }
    return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void CMsgWnd::OnHostKey(const HostKeyEvent& event)
{
    if (event.kind == HostKeyEvent::kDown && event.key == UIKEY_ESCAPE) {
        Close(0);
        return;
    }
    WindowImplBase::OnHostKey(event);
}

void CMsgWnd::SetTitle(std::string_view title)
{
    // An empty title leaves the skin's own label text in place; the same holds for an empty
    // message text.
    if (title.empty()) {
        return;
    }
    if (CControlUI* label = m_PaintManager.FindControl("MessageTitle")) {
        label->SetText(title);
    }
}

void CMsgWnd::SetMessageText(std::string_view text, bool isKey)
{
    if (text.empty()) {
        return;
    }
    if (CControlUI* label = m_PaintManager.FindControl("MessageText")) {
        // isKey marks the text as a resource key rather than literal text, and it is set before
        // the text arrives.
        label->SetResourceText(isKey);
        label->SetText(text);
    }
}

void CMsgWnd::SetDpi(int dpi)
{
    if (dpi == m_dpi) {
        return;
    }
    // A value IsSupportedDpi rejects falls back to 96, which is still applied to every window.
    if (!CPaintManagerUI::IsSupportedDpi(dpi)) {
        DebugLine("MSG_WND DPI SET ERROR");
        dpi = 96;
    }
    m_dpi = dpi;
    // The value applies to every window of the process, as the message window always did.
    CPaintManagerUI::SetAllDPI(dpi);
    UISize size = m_PaintManager.GetInitSize();
    // The window is resized only when the skin gives an initial size.
    if (size.cx > 0 && size.cy > 0) {
        ResizeClient(size.cx, size.cy);
    }
}

void CMsgWnd::SetButtons(int mode)
{
    CControlUI* cancel = m_PaintManager.FindControl("cancel_btn");
    CControlUI* confirm = m_PaintManager.FindControl("confirm_btn");
    // Mode 0 shows OK only and mode 1 shows OK and cancel. Any other value leaves both buttons as
    // the skin defines them.
    if (mode == 0) {
        if (cancel != nullptr) {
            cancel->SetVisible(false);
        }
        if (confirm != nullptr) {
            confirm->SetVisible(true);
        }
    } else if (mode == 1) {
        if (cancel != nullptr) {
            cancel->SetVisible(true);
        }
        if (confirm != nullptr) {
            confirm->SetVisible(true);
        }
    }
}

int ShowMessage(WindowImplBase* parent, std::string_view title, std::string_view text, int dpi,
                bool textIsKey, MessageButtons buttons)
{
    auto* wnd = new CMsgWnd;
    // A failed Create returns 0, the same as cancel.
    if (!wnd->Create(parent, CMsgWnd::kTitle, HostWindowKind::kTool)) {
        delete wnd;
        return 0;
    }
    wnd->SetTitle(title);
    wnd->SetMessageText(text, textIsKey);
    wnd->SetDpi(dpi);
    wnd->SetButtons(static_cast<int>(buttons));
    wnd->CenterWindow();
    // The window deletes itself when it is gone; only the code is used afterwards.
    int code = wnd->ShowModal();
    // Close, cancel and Escape all close with 0; any code other than 1 maps to 0.
    return code == 1 ? 1 : 0;
}

} // namespace korvalis
