#pragma once

#include "ui/UINotify.h"

// What the main window does with the recoil pattern editor of the current mouse page: its
// buttons (file operations through the host's dialogs, the write to the mouse), the gun and
// bullet options, the direction checks and the edits losing the focus. On any other page
// nothing happens. MainRoutes.cpp names the rows.
namespace korvalis {

class CMainWnd;

namespace shoot_editor {

// "shootdate_*" buttons and "bullet_selected_prev"/"bullet_selected_next".
void OnButton(CMainWnd& w, TNotifyUI& msg);
// "shoot_gun_op_" + n and "bullet_op_" + n; only the option that became selected acts.
void OnOption(CMainWnd& w, TNotifyUI& msg, int n);
// "bullet_x_check", "bullet_y_check": the check's text follows its state, nothing is stored.
void OnDirectionCheck(CMainWnd& w, TNotifyUI& msg);
// "bullet_x_eidt", "bullet_y_eidt", "bullet_delay_eidt" lost the focus: the bullet is stored.
void OnEditDone(CMainWnd& w);

} // namespace shoot_editor
} // namespace korvalis
