/*
 * Builds the skin picker pop-up from its layout, places it under an anchor control, and turns
 * clicks on its buttons into skin changes that are broadcast through SkinObserver and then stored.
 * Open creates the window, registers it with ShellWindows and shows it; OnFinalMessage removes it
 * and deletes the object, so the frame owns itself once shown. Losing activation or pressing
 * Escape closes it. The owner is held as a raw pointer next to its alive token, and the token is
 * checked before the owner is handed to the file dialog.
 */
#include "app/CSkinFrame.h"

#include "app/ShellPlatform.h"
#include "app/ShellWindows.h"
#include "platform/DebugLog.h"
#include "platform/Text.h"
#include "ui/CControlUI.h"
#include "ui/CTabLayoutUI.h"

#include <algorithm>

namespace korvalis {

CSkinFrame* CSkinFrame::Open(WindowImplBase* owner, CControlUI* anchor)
{
    auto* frame = new CSkinFrame;
    frame->m_owner = owner;
    if (owner != nullptr) {
        frame->m_ownerAlive = owner->GetAliveToken();
    }
    // The 1x1 rectangle is only a starting size: MoveWindow replaces it once the layout's initial
    // size is known. On failure the object is deleted here and the caller gets null.
    if (!frame->Create(owner, "skinframe", HostWindowKind::kPopup, {0, 0, 1, 1})) {
        DebugLine("skin.xml: the skin picker could not be built");
        delete frame;
        return nullptr;
    }
    if (owner != nullptr) {
        frame->m_PaintManager.SetDPI(owner->m_PaintManager.GetDPI());
    }
    // The layout's initial size, placed with its right edge on the anchor's and its top on the
    // anchor's bottom, kept on the screen.
    const UISize size = frame->m_PaintManager.GetInitSize();
    UIRect ownerRect = owner != nullptr ? owner->GetWindowRect() : UIRect{};
    UIRect a = anchor != nullptr ? anchor->GetPos() : UIRect{};
    // Example: owner left 100, anchor right 300, width 200 gives left 200, so the picker's right
    // edge lands at 400, the anchor's right edge in screen terms.
    int left = ownerRect.left + a.right - size.cx;
    int top = ownerRect.top + a.bottom;
    UIRect screen = frame->GetHostWindow()->ScreenWorkArea();
    if (!screen.IsEmpty()) {
        // With a work area 0..1920, left 1800 and width 200, min(1800, 1720) moves the picker to
        // 1720; a picker wider than the area is held at screen.left by the max.
        left = std::max(screen.left, std::min(left, screen.right - size.cx));
        top = std::max(screen.top, std::min(top, screen.bottom - size.cy));
    }
    frame->MoveWindow({left, top, left + size.cx, top + size.cy});
    // Registered before it is shown; OnFinalMessage removes the same pointer.
    ShellWindows::Add(frame);
    frame->ShowWindow(true, false);
    return frame;
}

void CSkinFrame::Notify(TNotifyUI& msg)
{
    if (msg.sType == DUI_MSGTYPE_CLICK) {
        HandleClick(msg.pSender);
    }
    // The base class still receives every notification, clicks included.
    WindowImplBase::Notify(msg);
}

void CSkinFrame::ShowPage(int page)
{
    // Does nothing when the layout has no control named skin_tab or it is not a tab layout.
    if (auto* tab = dynamic_cast<CTabLayoutUI*>(m_PaintManager.FindControl("skin_tab"))) {
        tab->SelectItem(page);
    }
}

void CSkinFrame::Apply(const SkinChangedParam& param)
{
    // Receivers are told before the choice is stored, so a failed store still changes the current
    // skin and is only logged.
    SkinObserver().Broadcast(param);
    if (!SaveSkinChoice(param)) {
        DebugLine("skin: the choice could not be stored");
    }
}

void CSkinFrame::HandleClick(CControlUI* control)
{
    if (control == nullptr) {
        return;
    }
    const std::string& name = control->GetName();
    if (EqualsNoCase(name, "skin_image_btn")) {
        // An image button's own background image is the picture that becomes the skin.
        Apply({false, 0, control->GetBkImage()});
    } else if (EqualsNoCase(name, "skin_color_btn")) {
        // A colour button carries its colour as its background colour; the picture is left empty.
        Apply({true, control->GetBkColor(), {}});
    } else if (EqualsNoCase(name, "skin_color")) {
        ShowPage(1);
    } else if (EqualsNoCase(name, "skin_image")) {
        ShowPage(0);
    } else if (EqualsNoCase(name, "skin_reset")) {
        Apply({false, 0, kDefaultSkinImage});
    } else if (EqualsNoCase(name, "skin_Custom")) {
        IShellPlatform* platform = GetShellPlatform();
        // The dialog takes the focus, which closes the picker: nothing of it is touched after the
        // dialog unless it is still there.
        std::weak_ptr<int> alive = GetAliveToken();
        // The owner is the dialog's parent only while its alive token lives; otherwise the dialog
        // gets no parent.
        std::optional<std::string> file =
            platform != nullptr
                ? platform->OpenFileDialog(m_ownerAlive.expired() ? nullptr : m_owner, kSkinImageFilter)
                : std::nullopt;
        // A quote cannot stand in an image description; such a picture is refused with a line.
        if (file && !file->empty() && file->front() == '/' && file->find('\'') == std::string::npos) {
            Apply({false, 0, *file});
        } else if (file) {
            DebugLine("skin: picture refused (not a full path without quotes): " + *file);
        }
        // The picker closes after a custom pick whether the picture was taken or refused.
        if (!alive.expired() && IsWindow()) {
            Close(0);
        }
    }
}

void CSkinFrame::OnHostActivate(bool active)
{
    WindowImplBase::OnHostActivate(active);
    // Clicking outside the pop-up deactivates it, which closes it.
    if (!active && IsWindow()) {
        Close(0);
    }
}

void CSkinFrame::OnHostKey(const HostKeyEvent& event)
{
    if (event.kind == HostKeyEvent::kDown && event.key == UIKEY_ESCAPE) {
        // Returning here keeps Escape from the base class.
        Close(0);
        return;
    }
    WindowImplBase::OnHostKey(event);
}

void CSkinFrame::OnFinalMessage()
{
    ShellWindows::Remove(this);
    // After this the pointer Open returned no longer refers to a live object.
    delete this;
}

} // namespace korvalis
