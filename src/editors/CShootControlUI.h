#pragma once

#include <array>
#include <string>
#include <vector>

#include "profiles/shoot/ShootPatterns.h"
#include "ui/CHorizontalLayoutUI.h"

// The recoil pattern editor of the mouse page ("ShootControlItem", element "ShootControl",
// layout "XML/CustomControlXML/ShootControl.xml"): four guns, each a pattern file of 30 bullets
// (ShootPatternStore), one bullet at a time in the editor: its horizontal and vertical move with
// their directions and the pause after it. The main window routes the editor's notifications
// here (src/app/ShootRoutes.cpp); the page writes the four patterns to the mouse
// (CHalvorynMouseDevice::DownloadShootData).
//
// Every edit is stored in the gun's file when an edit loses the focus (StoreBullet); a direction
// check only changes its own text until then. The editor runs nothing by itself: no timer, and
// a control is only touched when what it shows changes.
namespace korvalis {

class CControlUI;
class CEditUI;
class CLabelUI;
class COptionUI;
class CShootTrailUI;
class CTabLayoutUI;

class CShootControlUI : public CHorizontalLayoutUI {
public:
    static constexpr int kGunCount = korvalis::kGunCount;
    static constexpr int kBulletCount = korvalis::kBulletCount;

    std::string_view GetClass() const override { return "ShootControl"; }

    void SetUserFolder(const std::string& folder) { m_store.SetUserFolder(folder); }
    void SetDefaultFolder(const std::string& folder) { m_store.SetDefaultFolder(folder); }
    const ShootPatternStore& Store() const { return m_store; }

    // Finds the controls, then restores from the factory copies every gun whose file cannot be
    // read.
    void LoadPatterns();
    // True when every control the editor names was found in its layout.
    bool ControlsFound() const { return m_controlsFound; }

    void SelectGun(int n);
    void SelectBullet(int n);
    void PreviousBullet() { SelectBullet(m_bullet - 1); }
    void NextBullet() { SelectBullet(m_bullet + 1); }
    int SelectedGun() const { return m_gun; }
    int SelectedBullet() const { return m_bullet; }

    // The selected gun's selected bullet into the editor, and the editor back into the file.
    void ShowBullet();
    Status StoreBullet();
    void ShowXDirection();
    void ShowYDirection();

    PatternResult ResetGun(int gun);
    // An empty path does nothing (the user cancelled) and counts as success.
    PatternResult ImportPattern(const std::string& path);
    PatternResult ExportPattern(const std::string& path);

private:
    bool FindControls();
    COptionUI* GunOption(int n);
    COptionUI* BulletOption(int n);
    void ShowLowByteTip();
    // The gun's path on "shoot_trail", as the mouse moves it: each bullet's low bytes.
    void ShowTrail();

    ShootPatternStore m_store;
    int m_gun = 0;
    int m_bullet = -1;
    // What the editor shows, as read from the file: an edit left unchanged stores it back as it
    // was, even when the edit alone would not accept it.
    Bullet m_shown;
    std::vector<Bullet> m_bullets; // the selected gun's, as last read or stored

    bool m_searched = false;
    bool m_controlsFound = false;
    std::array<COptionUI*, kGunCount> m_gunOptions{};
    std::array<COptionUI*, kBulletCount> m_bulletOptions{};
    CTabLayoutUI* m_pictures = nullptr;
    CControlUI* m_editLayout = nullptr;
    CLabelUI* m_index = nullptr;
    COptionUI* m_xCheck = nullptr;
    COptionUI* m_yCheck = nullptr;
    CEditUI* m_xEdit = nullptr;
    CEditUI* m_yEdit = nullptr;
    CEditUI* m_delayEdit = nullptr;
    CControlUI* m_lowByteTip = nullptr;
    CLabelUI* m_lowByteValues = nullptr;
    CShootTrailUI* m_trail = nullptr;
};

// Registers "ShootControl" and the trail it draws ("ShootTrail") with the control factory.
void RegisterShootControl();

} // namespace korvalis
