/*
 * Routes the main window's notifications to the recoil-pattern editor of the current page. Each
 * handler first finds the editor by casting the current page to the mouse device and asking it for
 * its editor, and does nothing when either is missing. File results are turned into a message key
 * by the fault they carry, with import and export faults worded apart. Only the save button talks
 * to the mouse itself.
 */
#include "app/ShootRoutes.h"

#include "app/CMainWnd.h"
#include "app/ShellPlatform.h"
#include "devices/mouse/CHalvorynMouseDevice.h"
#include "editors/CShootControlUI.h"
#include "platform/Text.h"
#include "ui/COptionUI.h"

namespace korvalis::shoot_editor {

namespace {

CHalvorynMouseDevice* Mouse(CMainWnd& w)
{
    // dynamic_cast yields null for any page that is not a mouse page, which keeps every handler
    // inert there.
    return dynamic_cast<CHalvorynMouseDevice*>(w.CurrentPage());
}

CShootControlUI* Editor(CMainWnd& w)
{
    CHalvorynMouseDevice* mouse = Mouse(w);
    return mouse != nullptr ? mouse->ShootEditor() : nullptr;
}

// The message a failed file operation shows; none for success.
const char* MessageOf(const PatternResult& result, bool exporting)
{
    // kNone and kNoSuchGun show nothing, and kTooLarge, kUnreadable and kNotAPattern all read as a
    // refusal when exporting. For example, an import that is too large shows
    // message_shoot_too_large, while an export with the same fault shows
    // message_shoot_export_refused.
    switch (result.fault) {
    case PatternFault::kNone:
        return nullptr;
    case PatternFault::kTooLarge:
        return exporting ? "message_shoot_export_refused" : "message_shoot_too_large";
    case PatternFault::kUnreadable:
    case PatternFault::kNotAPattern:
        return exporting ? "message_shoot_export_refused" : "message_shoot_import_refused";
    case PatternFault::kNoFactoryCopy:
        return "message_shoot_reset_failed";
    case PatternFault::kNotWritten:
        return exporting ? "message_shoot_export_failed" : "message_shoot_not_saved";
    case PatternFault::kNoSuchGun:
        return nullptr;
    }
    // Reached only for a fault value outside the listed cases.
    return nullptr;
}

void Show(CMainWnd& w, const PatternResult& result, bool exporting = false)
{
    if (const char* key = MessageOf(result, exporting)) {
        w.Message(key);
    }
}

} // namespace

void OnButton(CMainWnd& w, TNotifyUI& msg)
{
    CHalvorynMouseDevice* mouse = Mouse(w);
    CShootControlUI* editor = Editor(w);
    if (editor == nullptr || msg.pSender == nullptr) {
        return;
    }
    const std::string& name = msg.pSender->GetName();
    auto is = [&](const char* n) { return EqualsNoCase(name, n); };
    if (is("bullet_selected_prev")) {
        editor->PreviousBullet();
    } else if (is("bullet_selected_next")) {
        editor->NextBullet();
    } else if (is("shootdate_reset_btn")) {
        Show(w, editor->ResetGun(editor->SelectedGun()));
    } else if (is("shootdate_import_btn")) {
        if (std::optional<std::string> file = w.AskOpenFile(kShootFileFilter)) {
            Show(w, editor->ImportPattern(*file));
        }
    } else if (is("shootdate_export_btn")) {
        if (std::optional<std::string> file = w.AskSaveFile(kShootFileFilter)) {
            Show(w, editor->ExportPattern(*file), true);
        }
    } else if (is("shootdate_save_btn")) {
        // mouse cannot be null here, since editor was obtained from it.
        if (mouse->DownloadShootData() != kLinkOk) {
            w.Message("message_text_7");
        }
    }
}

void OnOption(CMainWnd& w, TNotifyUI& msg, int n)
{
    auto* option = dynamic_cast<COptionUI*>(msg.pSender);
    CShootControlUI* editor = Editor(w);
    if (editor == nullptr || option == nullptr || !option->IsSelected()) {
        return; // the option that lost the selection
    }
    // The name prefix tells gun options from bullet options. Picking a gun also redraws the bullet
    // view for that gun.
    if (IndexAfterPrefix(option->GetName(), "shoot_gun_op_") >= 0) {
        editor->SelectGun(n);
        editor->ShowBullet();
    } else {
        editor->SelectBullet(n);
    }
}

void OnDirectionCheck(CMainWnd& w, TNotifyUI& msg)
{
    CShootControlUI* editor = Editor(w);
    if (editor == nullptr || msg.pSender == nullptr) {
        return;
    }
    if (EqualsNoCase(msg.pSender->GetName(), "bullet_x_check")) {
        editor->ShowXDirection();
    } else {
        editor->ShowYDirection();
    }
}

void OnEditDone(CMainWnd& w)
{
    if (CShootControlUI* editor = Editor(w)) {
        if (!editor->StoreBullet()) {
            w.Message("message_shoot_not_saved");
        }
    }
}

} // namespace korvalis::shoot_editor
