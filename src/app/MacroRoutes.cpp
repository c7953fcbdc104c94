/*
 * Routes notifications from the macro panel of the current keyboard or mouse page to that page's
 * CMacroControlUI. It keeps the key-set editor's macro names and the page's key assignments in
 * step with the macro list. A recording goes through three stages: StartRecording starts the
 * panel, notes the stop button's screen rectangle, installs hooks and locks editing. OnHookMessage
 * then passes hook records to the panel while it records. StopRecording ends the recording,
 * removes the hooks, unlocks editing and saves. OnMenuCommand matches an item against three tables
 * in a fixed order: follow-up menus, recording items, then hand-made mouse actions. Most edits end
 * with SaveSelectedMacro.
 */
#include "app/MacroRoutes.h"

#include <optional>
#include <string>
#include <vector>

#include "app/CMainWnd.h"
#include "app/DeviceHook.h"
#include "app/ShellPlatform.h"
#include "device_link/DeviceKinds.h"
#include "devices/CHalvorynUSBDevice.h"
#include "editors/CKeySetControlUI.h"
#include "editors/CMacroControlUI.h"
#include "platform/DebugLog.h"
#include "profiles/macro/MacroList.h"
#include "ui/CMenuWnd.h"

namespace korvalis::macro_editor {

namespace {

// The current page's panel on a keyboard or mouse page.
CMacroControlUI* Panel(CMainWnd& w, CHalvorynUSBDevice** page = nullptr)
{
    // The out-parameter is written even when the cast fails, so the caller sees a null page
    // together with a null panel.
    auto* p = dynamic_cast<CHalvorynUSBDevice*>(w.CurrentPage());
    if (page != nullptr) {
        *page = p;
    }
    if (p == nullptr) {
        return nullptr;
    }
    const int kind = p->DeviceType();
    // Any other kind gets no panel, which makes every route here do nothing.
    if (kind != kDeviceKeyboard && kind != kDeviceKeyboardReceiver && kind != kDeviceMouse && kind != kDeviceMouseReceiver) {
        return nullptr;
    }
    return p->MacroPanel();
}

// The recording kind of each hook message index (2..9), 0 for the others.
int KindOfHookMessage(size_t index)
{
    // Indices 2..5 and 6..9 repeat the kinds 4, 16, 8, 32. Indices 0, 1 and anything past the
    // table give 0, which OnHookMessage refuses.
    static constexpr int kKinds[] = {0, 0, 4, 16, 8, 32, 4, 16, 8, 32};
    return index < std::size(kKinds) ? kKinds[index] : 0;
}

void StartRecording(CMainWnd& w, CMacroControlUI& panel, int mode, int kind)
{
    panel.BeginRecording(mode);
    // The stop button was hidden until now: laid out first, so that the click that stops the
    // recording is known by its place and not recorded.
    w.m_PaintManager.UpdateLayout();
    // Shifts the control's position by the window rectangle's top-left. For example, a window at
    // (100,50) and a button at (10,20)-(80,40) give (110,70)-(180,90).
    if (CControlUI* stop = panel.FindSubControl("macro_btn_stopredio")) {
        const UIRect win = w.GetWindowRect();
        UIRect r = stop->GetPos();
        r.left += win.left;
        r.right += win.left;
        r.top += win.top;
        r.bottom += win.top;
        panel.SetStopButtonScreenRect(r);
    }
    // Hooks the recording kind. Editing stays locked with (true,false) until StopRecording sets
    // (true,true).
    w.Hook().InstallHooks(kind, &w, true, true);
    w.SetEditState(true, false);
}

// Asks, takes the keys that run the macro back to their defaults (later macros move down one
// number), deletes it, and writes the keys when any changed.
void DeleteMacro(CMainWnd& w, CHalvorynUSBDevice& page, CMacroControlUI& panel)
{
    // Only an answer of 1 goes on; any other answer leaves everything unchanged.
    if (w.Message("message_text_4", true) != 1) {
        return;
    }
    const int k = panel.GetSelectedMacro();
    if (k < 0) {
        return;
    }
    const std::vector<KeyAssignmentEntry> before = page.KeyList();
    // The second confirmation is asked only when some key runs the macro.
    if (KeysUseMacro(before, k) && w.Message("message_text_2", true) != 1) {
        return;
    }
    // Repairs a copy, so that before stays available to find exactly which entries changed.
    std::vector<KeyAssignmentEntry> keys = before;
    const bool changed = RepairMacroKeys(keys, k);
    // A negative result stops here; the repaired copy is then dropped and no key is stored.
    const int s = panel.DeleteMacro();
    if (s < 0) {
        return;
    }
    if (page.KeySetEditor() != nullptr) {
        page.KeySetEditor()->RemoveMacroName(s);
    }
    // When no key changed, only the list is refreshed and nothing is written to the device.
    if (!changed) {
        page.OnMacroListChanged();
        return;
    }
    // The copy has the same size as before; only the differing entries are stored.
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!(keys[i] == before[i])) {
            page.StoreKeyAssignment(static_cast<int>(i), keys[i]);
        }
    }
    page.OnMacroListChanged(); // after the keys moved down with the macros
    // One write after all entries are stored; its result is shown to the user.
    const int result = page.WriteKeyAssignments();
    w.ShowProfileWriteResult(result);
    page.RefreshPage();
}

void ImportMacro(CMainWnd& w, CHalvorynUSBDevice& page, CMacroControlUI& panel)
{
    const std::optional<std::string> file = w.AskOpenFile(kMacroFileFilter);
    // A cancelled dialog or an empty path does nothing.
    if (!file || file->empty()) {
        return;
    }
    MacroImportRefusal why = MacroImportRefusal::kNone;
    const Result<std::string> name = panel.ImportMacro(*file, &why);
    if (!name) {
        DebugLine("macro import: " + name.ErrorMessage());
        // The refusal reason selects the message; kNone and any other reason fall back to the
        // general refusal. The error text is logged in every case.
        switch (why) {
        case MacroImportRefusal::kTooLarge: w.Message("message_macro_import_too_large"); break;
        case MacroImportRefusal::kListFull: w.Message("message_macro_import_full"); break;
        case MacroImportRefusal::kNotWritten: w.Message("message_export_failed"); break;
        default: w.Message("message_macro_import_refused"); break;
        }
        return;
    }
    // Only after a successful import is the name added to the key-set editor's list and the page
    // told.
    if (page.KeySetEditor() != nullptr) {
        page.KeySetEditor()->AddMacroName(name.Value());
    }
    page.OnMacroListChanged();
}

void ExportMacro(CMainWnd& w, CMacroControlUI& panel)
{
    // Without a selected macro, no file dialog opens.
    if (panel.GetSelectedMacro() < 0) {
        return;
    }
    const std::optional<std::string> file = w.AskSaveFile(kMacroFileFilter);
    if (!file || file->empty()) {
        return;
    }
    if (const Status done = panel.ExportMacro(*file); !done) {
        DebugLine("macro export: " + done.ErrorMessage());
        w.Message("message_macro_export_failed");
    }
}

// The recording kinds and timing modes of the action menu's recording items.
struct MenuRecording {
    const char* item;
    int kind;
    int mode; // 0: measured, or the constant delay when "macro_check_time" is selected
};
// A mode of 0 is resolved at click time. For example, "redio_later_record_time" becomes kConstant
// when "macro_check_time" is selected, otherwise kMeasured.
constexpr MenuRecording kMenuRecordings[] = {
    {"redio_previous_record_time", CMacroControlUI::kInsertBefore, 0},
    {"redio_previous_constant_time", CMacroControlUI::kInsertBefore, CMacroControlUI::kConstant},
    {"redio_previous_ignore_time", CMacroControlUI::kInsertBefore, CMacroControlUI::kNoDelay},
    {"redio_later_record_time", CMacroControlUI::kInsertAfter, 0},
    {"redio_later_constant_time", CMacroControlUI::kInsertAfter, CMacroControlUI::kConstant},
    {"redio_later_ignore_time", CMacroControlUI::kInsertAfter, CMacroControlUI::kNoDelay},
    {"macro_action_edit", CMacroControlUI::kReplace, CMacroControlUI::kNoDelay},
};

// The hand-made mouse actions of the menu: item name prefix, message pair, extra-button number.
struct MenuMouseButton {
    const char* button;
    uint16_t down;
    uint16_t up;
    int parameter;
};
// Forward and back share one message pair and differ only in the parameter, 0 or 1.
constexpr MenuMouseButton kMenuMouseButtons[] = {
    {"left", 0x0201, 0x0202, 0}, {"right", 0x0204, 0x0205, 0}, {"middle", 0x0207, 0x0208, 0},
    {"forward", 0x020B, 0x020C, 0}, {"back", 0x020B, 0x020C, 1},
};

// The menus that the action menu's first three items open in its place.
struct FollowUpMenu {
    const char* item;
    const char* file;
};
constexpr FollowUpMenu kFollowUpMenus[] = {
    {"macro_menu_previous", kMacroRecordPreviousMenuFile},
    {"macro_menu_later", kMacroRecordLaterMenuFile},
    {"macro_menu_mouse", kMacroMouseActionMenuFile},
};

void OpenMenuAtCursor(CMainWnd& w, const char* file)
{
    IShellPlatform* platform = GetShellPlatform();
    // Without a platform, the menu opens at a default point.
    const UIPoint at = platform != nullptr ? platform->CursorPos() : UIPoint{};
    CMenuWnd::CreateMenu(&w, file, at);
}

} // namespace

void OnActionActivated(CMainWnd& w)
{
    CMacroControlUI* panel = Panel(w);
    // No action menu opens during a recording.
    if (panel == nullptr || panel->IsRecording()) {
        return;
    }
    OpenMenuAtCursor(w, kMacroActionMenuFile);
}

bool OnMenuCommand(CMainWnd& w, const std::string& item)
{
    for (const FollowUpMenu& m : kFollowUpMenus) {
        if (item == m.item) {
            if (Panel(w) != nullptr) {
                OpenMenuAtCursor(w, m.file);
            }
            // Follow-up items count as handled even when there is no panel.
            return true;
        }
    }
    for (const MenuRecording& r : kMenuRecordings) {
        if (item == r.item) {
            CMacroControlUI* panel = Panel(w);
            if (panel != nullptr && !panel->IsRecording()) {
                const int mode = r.mode != 0                       ? r.mode
                                 : panel->IsConstantTimeSelected() ? CMacroControlUI::kConstant
                                                                   : CMacroControlUI::kMeasured;
                StartRecording(w, *panel, mode, r.kind);
            }
            return true;
        }
    }
    for (const MenuMouseButton& b : kMenuMouseButtons) {
        // Matches a name prefix such as "right_". A suffix other than down, up or click returns
        // false at once, without trying the remaining buttons.
        const std::string prefix = std::string(b.button) + "_";
        if (item.rfind(prefix, 0) != 0) {
            continue;
        }
        const std::string what = item.substr(prefix.size());
        if (what != "down" && what != "up" && what != "click") {
            return false;
        }
        CMacroControlUI* panel = Panel(w);
        if (panel == nullptr || panel->IsRecording()) {
            // A matched item with no panel, or during a recording, is still reported as handled,
            // but nothing is inserted.
            return true;
        }
        // "right_click" inserts the down action and then the up action; "back_down" inserts only
        // the down action, with parameter 1.
        if (what != "up") {
            panel->InsertMouseAction(b.down, b.parameter);
        }
        if (what != "down") {
            panel->InsertMouseAction(b.up, b.parameter);
        }
        panel->SaveSelectedMacro();
        return true;
    }
    return false;
}

void StopRecording(CMainWnd& w)
{
    CMacroControlUI* panel = Panel(w);
    if (panel == nullptr || !panel->IsRecording()) {
        return;
    }
    // Ends the panel's recording before removing the hooks, then unlocks editing and saves.
    panel->EndRecording();
    w.Hook().RemoveHooks();
    w.SetEditState(true, true);
    panel->SaveSelectedMacro();
}

void OnButton(CMainWnd& w, TNotifyUI& msg)
{
    CHalvorynUSBDevice* page = nullptr;
    CMacroControlUI* panel = Panel(w, &page);
    // Without a panel or a sender, nothing happens; a non-null panel also guarantees that page is
    // set.
    if (panel == nullptr || msg.pSender == nullptr) {
        return;
    }
    const std::string name = msg.pSender->GetName();
    if (name == "macro_btn_starredio") {
        StartRecording(w, *panel, panel->IsConstantTimeSelected() ? CMacroControlUI::kConstant
                                                                   : CMacroControlUI::kMeasured,
                       CMacroControlUI::kAppend);
    } else if (name == "macro_btn_stopredio") {
        StopRecording(w);
    } else if (name == "macro_btn_name_add") {
        const std::string added = panel->AddMacro();
        // An empty name means nothing was added, so the names and the page stay as they were.
        if (added.empty()) {
            return;
        }
        if (page->KeySetEditor() != nullptr) {
            page->KeySetEditor()->AddMacroName(added);
        }
        page->OnMacroListChanged();
    } else if (name == "macro_btn_name_edit") {
        int row = -1;
        std::string renamed;
        // A used name shows a message; an ignored rename changes nothing.
        switch (panel->RenameMacro(&row, &renamed)) {
        case MacroListModel::RenameResult::kRenamed:
            if (page->KeySetEditor() != nullptr) {
                page->KeySetEditor()->RenameMacroName(row, renamed);
            }
            page->OnMacroListChanged(); // key texts name the macro
            break;
        case MacroListModel::RenameResult::kNameUsed:
            w.Message("message_text_5");
            break;
        case MacroListModel::RenameResult::kIgnored:
            break;
        }
    } else if (name == "macro_btn_name_sub") {
        DeleteMacro(w, *page, *panel);
    } else if (name == "macro_btn_import") {
        ImportMacro(w, *page, *panel);
    } else if (name == "macro_btn_export") {
        ExportMacro(w, *panel);
    } else if (name == "macro_btn_save") {
        panel->SaveSelectedMacro();
    } else if (name == "macro_btn_cancel") {
        // Runs the same SelectMacro as a choice in the macro list.
        panel->SelectMacro();
    } else {
        // The remaining action edits share the save at the end; an unknown name returns without
        // saving.
        if (name == "macro_btn_up") {
            panel->MoveActionUp();
        } else if (name == "macro_btn_down") {
            panel->MoveActionDown();
        } else if (name == "macro_btn_uptop") {
            panel->MoveActionTop();
        } else if (name == "macro_btn_downbottom") {
            panel->MoveActionBottom();
        } else if (name == "macro_btn_delete") {
            panel->DeleteAction();
        } else if (name == "macro_btn_deleteall") {
            panel->DeleteAllActions();
        } else if (name == "macro_inset_moveleftkey_btn" || name == "macro_inset_moverightkey_btn" ||
                   name == "macro_inset_moveupkey_btn" || name == "macro_inset_movedownkey_btn") {
            // The direction, from 0 for left to 3 for down, is passed as the parameter of message
            // 0x0200.
            const int direction = name == "macro_inset_moveleftkey_btn"    ? 0
                                  : name == "macro_inset_moverightkey_btn" ? 1
                                  : name == "macro_inset_moveupkey_btn"    ? 2
                                                                           : 3;
            if (!panel->InsertMouseAction(0x0200, direction)) {
                return; // a distance the device cannot hold: the edit keeps it for correction
            }
        } else {
            return;
        }
        panel->SaveSelectedMacro();
    }
}

void OnMacroChosen(CMainWnd& w)
{
    if (CMacroControlUI* panel = Panel(w)) {
        panel->SelectMacro();
    }
}

void OnDelayEdited(CMainWnd& w)
{
    if (CMacroControlUI* panel = Panel(w)) {
        panel->SaveSelectedMacro();
    }
}

bool OnHookMessage(CMainWnd& w, size_t index, WPARAM wParam, LPARAM lParam)
{
    const int kind = KindOfHookMessage(index);
    CMacroControlUI* panel = Panel(w);
    // Refused for an unknown index, no panel, no running recording, or an empty record pointer.
    if (kind == 0 || panel == nullptr || !panel->IsRecording() || lParam == 0) {
        return false;
    }
    // Indices 2..5 carry keyboard records; 6..9 carry mouse records.
    if (index <= 5) {
        const auto* key = reinterpret_cast<const HookKeyRecord*>(lParam);
        // Only the key-down and system-key-down parameters count as down; every other parameter is
        // recorded as up.
        const bool down = wParam == kHookKeyDown || wParam == kHookSysKeyDown;
        // Bit 0 of the record's flags is passed as the extended flag.
        panel->RecordKeyEvent(kind, down, static_cast<uint8_t>(key->scanCode), (key->flags & 1) != 0);
    } else {
        const auto* mouse = reinterpret_cast<const HookMouseRecord*>(lParam);
        // The upper 16 bits of mouseData go in as the data value, with the pointer's x and y.
        panel->RecordMouseEvent(kind, static_cast<uint16_t>(wParam), static_cast<int>(mouse->mouseData >> 16),
                                {mouse->x, mouse->y});
    }
    // True means the recording took this message.
    return true;
}

} // namespace korvalis::macro_editor
