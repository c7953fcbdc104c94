/*
 * Keeps a profile bar's drop-down, name field, menu and editor tabs in step with the
 * ProfileListModel it owns. Each public method first calls FindControls, which looks the children
 * up once and caches them. Most methods then ask the model to do the work and mirror its answer
 * into the drop-down, whose entries are the model's names in order, each name also stored as the
 * item's user data. Drop-down positions are the indices the model takes, so add and copy append
 * one entry, delete rebuilds the list, and rename rewrites a single item.
 */
#include "editors/CDeviceProfileUI.h"
#include "editors/CVoice6533ControlUI.h"

#include "platform/DebugLog.h"
#include "platform/Text.h"
#include "ui/CComboUI.h"
#include "ui/CControlFactory.h"
#include "ui/CListLabelElementUI.h"
#include "ui/COptionUI.h"

namespace korvalis {

namespace {
constexpr int kItemHeight = 30;
} // namespace

void RegisterEditorControls()
{
    // The factory makes a fresh bar for each "DeviceProfile" element of a layout; the headset
    // audio controls are registered in the same call.
    CControlFactory::Instance().RegisterControl("DeviceProfile", [] { return new CDeviceProfileUI(); });
    RegisterHeadsetAudioControls();
}

void CDeviceProfileUI::SetDeviceKind(int kind)
{
    m_deviceKind = kind;
    m_model.SetDeviceKind(kind);
}

void CDeviceProfileUI::SetPaths(const std::string& folder, const std::string& defaultProfilePath)
{
    m_model.SetPaths(folder, defaultProfilePath);
}

bool CDeviceProfileUI::FindControls()
{
    if (!m_searched) {
        // Set before the lookups, so the search runs only once: a call made before the children
        // exist caches nulls for good.
        m_searched = true;
        m_combo = dynamic_cast<CComboUI*>(FindSubControl("device_profile_combo"));
        m_nameEdit = FindSubControl("device_profile_name_edit");
        m_menu = FindSubControl("profile_menu_layout");
        // Option groups belong to the whole window: every page's bar gets a group of its own,
        // so that choosing a tab on one page leaves the other pages' tabs alone.
        const std::string group = Format("editor_tabs_%p", static_cast<void*>(this));
        for (const char* name : kEditorTabNames) {
            if (auto* tab = dynamic_cast<COptionUI*>(FindSubControl(name))) {
                tab->SetGroup(group);
            }
        }
    }
    // Only the drop-down is required; the name edit and the menu may be missing, and the methods
    // that use them check them separately.
    return m_combo != nullptr;
}

void CDeviceProfileUI::AppendItem(const std::string& name)
{
    auto* item = new CListLabelElementUI();
    item->SetText(name);
    item->SetUserData(name);
    item->SetFixedHeight(kItemHeight);
    // The item's position in the drop-down is the profile index used with the model.
    m_combo->Add(item);
}

void CDeviceProfileUI::FillDropDown()
{
    // Cleared first so the drop-down ends with exactly the model's names and nothing from an
    // earlier list.
    m_combo->RemoveAll();
    for (const std::string& name : m_model.Names()) {
        AppendItem(name);
    }
}

void CDeviceProfileUI::InitList()
{
    if (!FindControls()) {
        return;
    }
    m_model.InitList();
    FillDropDown();
    // The model's recorded index goes through SelectProfile, so after loading the drop-down, the
    // name field and the model's current profile agree.
    SelectProfile(m_model.GetSelectedIndex(), false);
    ApplyTabVisibility();
}

void CDeviceProfileUI::ApplyTabVisibility()
{
    // Hiding runs before showing, so a tab named by both lists ends up visible.
    for (std::string_view tab : HiddenEditorTabs(m_deviceKind)) {
        if (CControlUI* c = FindSubControl(tab)) {
            c->SetVisible(false);
        }
    }
    for (std::string_view tab : ShownEditorTabs(m_deviceKind)) {
        if (CControlUI* c = FindSubControl(tab)) {
            c->SetVisible(true);
        }
    }
}

bool CDeviceProfileUI::SelectProfile(int index, bool takeFocus)
{
    // The model is asked first; if it refuses the index, the drop-down keeps its old selection and
    // the name field is untouched.
    if (!FindControls() || !m_model.SelectProfile(index)) {
        return false;
    }
    m_combo->SelectItem(index, takeFocus, false);
    // The index is in range here because the model has just accepted it.
    SetNameText(m_model.Names()[static_cast<size_t>(index)]);
    return true;
}

int CDeviceProfileUI::GetSelectedIndex()
{
    // Read from the drop-down rather than the model, so it is the entry the user sees.
    return FindControls() ? m_combo->GetCurSel() : -1;
}

int CDeviceProfileUI::GetProfileCount()
{
    return FindControls() ? m_combo->GetCount() : 0;
}

std::string CDeviceProfileUI::GetNameText()
{
    FindControls();
    return m_nameEdit ? m_nameEdit->GetText() : std::string();
}

void CDeviceProfileUI::SetNameText(const std::string& text)
{
    FindControls();
    if (m_nameEdit) {
        m_nameEdit->SetText(text);
    }
}

void CDeviceProfileUI::ShowProfileMenu(bool show)
{
    FindControls();
    if (m_menu) {
        m_menu->SetVisible(show);
    }
}

bool CDeviceProfileUI::IsProfileMenuShown()
{
    FindControls();
    return m_menu && m_menu->IsOwnVisible();
}

bool CDeviceProfileUI::AddProfile()
{
    if (!FindControls()) {
        return false;
    }
    const std::optional<std::string> name = m_model.AddProfile();
    if (!name) {
        return false;
    }
    // The new name is appended as the last entry without rebuilding; the drop-down's selection
    // stays where it was.
    AppendItem(*name);
    return true;
}

bool CDeviceProfileUI::CopyProfile()
{
    if (!FindControls()) {
        return false;
    }
    const std::optional<std::string> name = m_model.CopyProfile(m_combo->GetCurSel());
    if (!name) {
        return false;
    }
    AppendItem(*name);
    return true;
}

bool CDeviceProfileUI::DeleteProfile()
{
    if (!FindControls()) {
        return false;
    }
    const int selected = m_combo->GetCurSel();
    const std::optional<int> next = m_model.DeleteProfile(selected);
    if (!next) {
        return false;
    }
    // The list is rebuilt rather than losing one item, since every entry after the deleted one
    // moves down a place; the model's answer says which entry to select, e.g. deleting entry 2
    // selects entry 1.
    FillDropDown();
    SelectProfile(*next, false);
    return true;
}

Status CDeviceProfileUI::ImportProfile(const std::string& fileName)
{
    if (!FindControls()) {
        return Error{"the profile bar has no drop-down"};
    }
    Result<std::string> name = m_model.ImportProfile(fileName);
    if (!name) {
        // The reason goes both to the debug log and back to the caller.
        DebugLine("profile import: " + name.ErrorMessage());
        return Error{name.ErrorMessage()};
    }
    AppendItem(name.Value());
    return Done{};
}

Status CDeviceProfileUI::ExportProfile(const std::string& fileName)
{
    if (!FindControls()) {
        return Error{"the profile bar has no drop-down"};
    }
    return m_model.ExportProfile(m_combo->GetCurSel(), fileName);
}

Status CDeviceProfileUI::ResetProfile()
{
    if (!FindControls()) {
        return Error{"the profile bar has no drop-down"};
    }
    return m_model.ResetProfile(m_combo->GetCurSel());
}

int CDeviceProfileUI::RenameProfile(const std::string& name)
{
    if (!FindControls()) {
        return ProfileListModel::kRenameNoSelection;
    }
    const int selected = m_combo->GetCurSel();
    const int result = m_model.RenameProfile(selected, name);
    // Only a successful rename touches the drop-down: the item takes the name as the model stored
    // it, and the combo is repainted. Any other result leaves the drop-down untouched.
    if (result == ProfileListModel::kRenamed) {
        if (CControlUI* item = m_combo->GetItemAt(selected)) {
            const std::string& stored = m_model.Names()[static_cast<size_t>(selected)];
            item->SetText(stored);
            item->SetUserData(stored);
            m_combo->Invalidate();
        }
    }
    return result;
}

void CDeviceProfileUI::SelectTab(int n)
{
    FindControls();
    // All eight tabs are looked up before anything changes, so a bar missing one of them is left
    // as it was.
    COptionUI* tabs[8] = {};
    for (size_t i = 0; i < 8; ++i) {
        tabs[i] = dynamic_cast<COptionUI*>(FindSubControl(kEditorTabNames[i]));
        if (!tabs[i]) {
            return; // not until all eight exist
        }
    }
    for (int i = 0; i < 8; ++i) {
        // Worked cases: n = 3 selects the third tab and deselects the other seven; n = 0 or n = 9
        // selects none, deselects the first seven and leaves the eighth as it was.
        if (i + 1 == n) {
            tabs[i]->Selected(true, false);
        } else if (i < 7 || (n >= 1 && n <= 8)) {
            tabs[i]->Selected(false, false);
        }
    }
}

} // namespace korvalis
