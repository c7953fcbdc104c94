#pragma once

#include "ui/WindowImplBase.h"

namespace korvalis {

class CMenuElementUI;
class CMenuUI;

// What a menu item click tells the owner window: WM_MENUCLICK (1145) is sent with lParam
// pointing at this record, valid during the call.
struct MenuCommand {
    std::string name;
    std::string text;
    std::string userData;
    bool checked = false;
};

// Where the menu lies relative to its point.
inline constexpr uint32_t eMenuAlignment_Left = 0x01;   // the menu's left edge at the point
inline constexpr uint32_t eMenuAlignment_Top = 0x02;    // its top edge at the point
inline constexpr uint32_t eMenuAlignment_Right = 0x04;  // its right edge at the point
inline constexpr uint32_t eMenuAlignment_Bottom = 0x08; // its bottom edge at the point

// A pop-up menu built from a layout whose root is <Menu> with <MenuElement> items. It deletes
// itself when it closes: after an item click, Escape, or when it loses activation.
class CMenuWnd : public WindowImplBase {
public:
    // Opens a menu at a screen point; xmlText, when given, is the layout instead of the file.
    // Null when the layout cannot be built.
    static CMenuWnd* CreateMenu(WindowImplBase* owner, std::string_view skinFile, UIPoint screenPt,
                                uint32_t align = eMenuAlignment_Left | eMenuAlignment_Top,
                                std::string_view xmlText = {});

    std::string GetWindowClassName() const override { return "MenuWnd"; }
    std::string GetSkinFile() override { return m_skinFile; }
    std::string GetSkinXml() override { return m_xml; }
    CMenuUI* GetMenu() const;

    // Called by an item.
    void OnItemClicked(CMenuElementUI* item);

    void OnHostActivate(bool active) override;
    void OnHostKey(const HostKeyEvent& event) override;
    void OnFinalMessage() override;

private:
    CMenuWnd() = default;

    WindowImplBase* m_owner = nullptr;
    std::weak_ptr<int> m_ownerAlive;
    std::string m_skinFile;
    std::string m_xml;
};

} // namespace korvalis
