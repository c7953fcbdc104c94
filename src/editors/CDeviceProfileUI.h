#pragma once

#include <string>

#include "platform/Result.h"
#include "profiles/ProfileList.h"
#include "ui/CHorizontalLayoutUI.h"

// The profile bar every device page holds ("DeviceProfileItem"): the drop-down of the model's
// profiles, the name field, the operations menu and the row of editor tabs. The list itself and
// every file it touches belong to ProfileListModel; this control keeps the drop-down, the name
// field and the tabs in step with it. The main window routes the bar's buttons and the
// drop-down's selection here; the page reloads itself from GetCurrentProfileId.
namespace korvalis {

class CComboUI;
class CControlUI;

class CDeviceProfileUI : public CHorizontalLayoutUI {
public:
    std::string_view GetClass() const override { return "DeviceProfile"; }

    void SetDeviceKind(int kind);
    int GetDeviceKind() const { return m_deviceKind; }
    // folder ends with "/".
    void SetPaths(const std::string& folder, const std::string& defaultProfilePath);

    // Reads (or creates) the list, fills the drop-down, selects the recorded profile and shows
    // the tabs of the device kind.
    void InitList();
    // Selects entry index in the drop-down and as the current profile; false for no such entry.
    bool SelectProfile(int index, bool takeFocus = false);
    // The drop-down's selected index; -1 without the drop-down or a selection.
    int GetSelectedIndex();
    const std::string& GetCurrentProfileId() const { return m_model.GetCurrentProfileId(); }
    std::string CurrentProfilePath() const { return m_model.CurrentProfilePath(); }
    // Entries of the drop-down (the profiles shown).
    int GetProfileCount();

    std::string GetNameText();
    void SetNameText(const std::string& text);
    void ShowProfileMenu(bool show);
    bool IsProfileMenuShown();

    // The operations. Each leaves the drop-down's selection and the current profile as they were
    // unless said otherwise; the recorded selection of the file follows the model.
    bool AddProfile();    // false at 50 profiles
    bool CopyProfile();   // the selected entry
    bool DeleteProfile(); // the selected entry; the entry before it becomes selected and current
    // A profile document chosen by the user; the error says why a file is refused.
    Status ImportProfile(const std::string& fileName);
    Status ExportProfile(const std::string& fileName);
    Status ResetProfile(); // the selected entry, back to the default profile
    // 1 renamed, 0 another entry has the name, 2 blank name, -1 nothing selected.
    int RenameProfile(const std::string& name);

    // Makes tab n (1..8) the one selected editor tab; other numbers clear the first seven.
    void SelectTab(int n);

    const ProfileListModel& Model() const { return m_model; }

private:
    bool FindControls();
    void FillDropDown();
    void AppendItem(const std::string& name);
    void ApplyTabVisibility();

    ProfileListModel m_model;
    int m_deviceKind = 0;
    bool m_searched = false;
    CComboUI* m_combo = nullptr;
    CControlUI* m_nameEdit = nullptr;
    CControlUI* m_menu = nullptr;
};

// Registers the editing controls with the control factory ("DeviceProfile", …).
void RegisterEditorControls();

} // namespace korvalis
