/*
 * Routes the key-assignment editor's events from the main window to the current device page. Most
 * routes act only while the page has a selected key. Edits go through Save, which stores the
 * editor's record in the profile and marks the window changed. "key_butt_prosave" writes the
 * assignments to the device and clears the changed state.
 */
#include "app/KeyEditorRoutes.h"

#include "app/CMainWnd.h"
#include "devices/CHalvorynUSBDevice.h"
#include "device_link/DeviceKinds.h"
#include "editors/CKeySetControlUI.h"
#include "editors/KeySetRecords.h"
#include "platform/JsonFile.h"
#include "platform/Text.h"
#include "ui/COptionUI.h"

namespace korvalis::key_editor {

namespace {

// The function page of the keys tab. Clicks while another tab is shown are ignored.
constexpr int kKeysTab = 2;

CHalvorynUSBDevice* Page(CMainWnd& w)
{
    // Returns null when the current page is not a device page.
    return dynamic_cast<CHalvorynUSBDevice*>(w.CurrentPage());
}

// The current page's editor while a key of it is chosen.
CKeySetControlUI* Editor(CMainWnd& w, CHalvorynUSBDevice** page = nullptr)
{
    // The out-parameter is filled even when no key is selected and null is returned.
    CHalvorynUSBDevice* p = Page(w);
    if (page != nullptr) {
        *page = p;
    }
    if (p == nullptr || p->SelectedKey() < 0) {
        return nullptr;
    }
    return p->KeySetEditor();
}

bool IsMousePage(const CHalvorynUSBDevice& page)
{
    return page.DeviceType() == kDeviceMouse || page.DeviceType() == kDeviceMouseReceiver;
}

// Changed: the edit is kept in the profile but not on the device; the strip and the profile bar
// wait until it is written or dropped.
void SetChanged(CMainWnd& w, bool changed)
{
    // SetEditState's second argument is the inverse of changed.
    w.SetEditState(true, !changed);
}

} // namespace

void OnKeyClick(CMainWnd& w, int key)
{
    CHalvorynUSBDevice* page = Page(w);
    if (page == nullptr || page->GetFunctionPage() != kKeysTab) {
        return;
    }
    const std::string profile = page->GetProfilePath();
    // An empty profile path or a profile whose JSON reads as null leaves the selection unchanged.
    if (profile.empty() || ReadJsonFile(profile).isNull()) {
        return; // the profile cannot be read: nothing to edit it in
    }
    // On mouse pages, a key that IsOnlyLeftButton reports for the key list is not selected and
    // message_text_6 is shown.
    if (IsMousePage(*page) && IsOnlyLeftButton(page->KeyList(), key)) {
        w.Message("message_text_6"); // the mouse would have no left button left
        return;
    }
    page->SelectKey(key);
}

void Save(CMainWnd& w)
{
    CHalvorynUSBDevice* page = nullptr;
    CKeySetControlUI* editor = Editor(w, &page);
    if (editor == nullptr) {
        return;
    }
    // The current and default halves are joined into one record under the selected key. The window
    // is marked changed only when the store succeeds.
    const auto [current, defaults] = editor->BuildRecord();
    if (page->StoreKeyAssignment(page->SelectedKey(), JoinHalves(current, defaults))) {
        SetChanged(w, true);
    }
}

void OnButton(CMainWnd& w, TNotifyUI& msg)
{
    CHalvorynUSBDevice* page = nullptr;
    CKeySetControlUI* editor = Editor(w, &page);
    if (editor == nullptr || msg.pSender == nullptr) {
        return;
    }
    const std::string& name = msg.pSender->GetName();
    if (EqualsNoCase(name, "key_butt_keysave")) {
        Save(w);
    } else if (EqualsNoCase(name, "key_butt_keydefalut")) {
        // Default only refills the editor and marks the window changed. Cancel refills it from the
        // current record and clears the mark.
        editor->ShowDefault();
        SetChanged(w, true);
    } else if (EqualsNoCase(name, "key_butt_keycancel")) {
        editor->ShowCurrent();
        SetChanged(w, false);
    } else if (EqualsNoCase(name, "key_butt_prosave")) {
        // The result is always shown and the changed mark is always cleared. The page is refreshed
        // only for results 0 and -1.
        const int result = page->WriteKeyAssignments();
        w.ShowProfileWriteResult(result);
        if (result == 0 || result == -1) {
            page->RefreshPage();
        }
        SetChanged(w, false);
    }
}

void OnListChosen(CMainWnd& w, TNotifyUI& msg)
{
    CKeySetControlUI* editor = Editor(w);
    if (editor == nullptr || msg.pSender == nullptr) {
        return;
    }
    if (EqualsNoCase(msg.pSender->GetName(), "keyset_function_combo")) {
        editor->OnFunctionChosen();
    } else {
        editor->OnMacroEndChosen();
    }
    // The save follows as for every list of the editor (CMainWnd::Notify).
}

void OnModifierOption(CMainWnd& w, TNotifyUI& msg, int n)
{
    CKeySetControlUI* editor = Editor(w);
    auto* option = dynamic_cast<COptionUI*>(msg.pSender);
    if (editor == nullptr || option == nullptr) {
        return;
    }
    // The option's new state is passed on and saved at once.
    editor->OnModifierOption(n, option->IsSelected());
    Save(w);
}

void OnCapturedKey(CMainWnd& w, uint8_t scanCode, bool extended)
{
    CKeySetControlUI* editor = Editor(w);
    // Captured keys are ignored while the editor is hidden, and a key is saved only when the
    // editor accepts it.
    if (editor == nullptr || !editor->IsEditorShown()) {
        return;
    }
    if (editor->CaptureKey(scanCode, extended)) {
        Save(w);
    }
}

} // namespace korvalis::key_editor
