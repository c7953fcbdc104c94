/*
 * Builds and runs a pop-up menu window that owns itself, over a layout whose root must be a
 * CMenuUI. CreateMenu allocates the window and creates it as a popup on a one-pixel rectangle. It
 * then checks the root, copies the owner's DPI, and sizes the window from the list's estimate,
 * clamped to the screen work area, before showing it. Items report clicks through OnItemClicked,
 * which copies the item's data, closes the menu and sends the copy to the owner while the owner's
 * alive token holds. Losing activation or pressing Escape also closes the menu, and OnFinalMessage
 * frees the object.
 */
#include "ui/CMenuWnd.h"

#include "platform/DebugLog.h"
#include "ui/CMenuUI.h"

#include <algorithm>

namespace korvalis {

CMenuWnd* CMenuWnd::CreateMenu(WindowImplBase* owner, std::string_view skinFile, UIPoint screenPt,
                               uint32_t align, std::string_view xmlText)
{
    auto* menu = new CMenuWnd;
    menu->m_owner = owner;
    if (owner != nullptr) {
        // The weak token lets OnItemClicked find out later whether the owner was destroyed, which
        // the raw m_owner pointer alone cannot show.
        menu->m_ownerAlive = owner->GetAliveToken();
    }
    menu->m_skinFile = skinFile;
    menu->m_xml = xmlText;
    if (!menu->Create(owner, "menu", HostWindowKind::kPopup,
                      {screenPt.x, screenPt.y, screenPt.x + 1, screenPt.y + 1})) {
        DebugLine("menu " + std::string(skinFile) + " could not be built");
        // No window was made, so nothing will call OnFinalMessage and the object is freed here
        // directly.
        delete menu;
        return nullptr;
    }
    CMenuUI* list = menu->GetMenu();
    if (list == nullptr) {
        DebugLine("menu " + std::string(skinFile) + " has no <Menu> root");
        menu->DestroyWindow(); // deletes it
        return nullptr;
    }
    list->SetMenuWnd(menu);
    if (owner != nullptr) {
        menu->m_PaintManager.SetDPI(owner->m_PaintManager.GetDPI());
        menu->m_PaintManager.UpdateLayout();
    }
    UISize size = list->EstimateMenuSize();
    int left = (align & eMenuAlignment_Right) != 0 ? screenPt.x - size.cx : screenPt.x;
    int top = (align & eMenuAlignment_Bottom) != 0 ? screenPt.y - size.cy : screenPt.y;
    UIRect screen = menu->GetHostWindow()->ScreenWorkArea();
    // The menu is clamped into the work area. With a screen from 0 to 1920 and a menu 200 wide
    // asked at x=1850, left = min(1850, 1720) = 1720. The outer max keeps left at screen.left even
    // when the menu is wider than the screen.
    left = std::max(screen.left, std::min(left, screen.right - size.cx));
    top = std::max(screen.top, std::min(top, screen.bottom - size.cy));
    menu->MoveWindow({left, top, left + size.cx, top + size.cy});
    menu->ShowWindow(true, true);
    return menu;
}

CMenuUI* CMenuWnd::GetMenu() const
{
    return dynamic_cast<CMenuUI*>(m_PaintManager.GetRoot());
}

void CMenuWnd::OnItemClicked(CMenuElementUI* item)
{
    if (!IsWindow()) {
        return;
    }
    // The item's data is copied into a local record before Close, so the record handed to the
    // owner does not depend on the item.
    MenuCommand command{item->GetName(), item->GetText(), item->GetUserData(), item->IsChecked()};
    Close(0);
    if (m_owner != nullptr && !m_ownerAlive.expired() && m_owner->IsWindow()) {
        m_owner->SendMessage(WM_MENUCLICK, 0, reinterpret_cast<LPARAM>(&command));
    }
}

void CMenuWnd::OnHostActivate(bool active)
{
    WindowImplBase::OnHostActivate(active);
    if (!active && IsWindow()) {
        Close(0);
    }
}

void CMenuWnd::OnHostKey(const HostKeyEvent& event)
{
    if (event.kind == HostKeyEvent::kDown && event.key == UIKEY_ESCAPE) {
        Close(0);
        return;
    }
    WindowImplBase::OnHostKey(event);
}

void CMenuWnd::OnFinalMessage()
{
    delete this;
}

} // namespace korvalis
