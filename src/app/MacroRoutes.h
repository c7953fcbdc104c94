#pragma once

#include <cstddef>

#include "ui/UIDefines.h"
#include "ui/UINotify.h"

// What the main window does with the macro panel of the keyboard and mouse pages: its buttons,
// the macro list's selection, a delay edit losing the focus, and the recorder's hook messages.
// Every route acts on the current page's panel only. MainRoutes.cpp names the rows.
namespace korvalis {

class CMainWnd;

namespace macro_editor {

// "macro_btn_*" buttons of the panel.
void OnButton(CMainWnd& w, TNotifyUI& msg);
// "macro_name_list": the chosen macro's actions are shown.
void OnMacroChosen(CMainWnd& w);
// A "macro_delay" edit lost the focus: the macro is saved.
void OnDelayEdited(CMainWnd& w);
// A macro hook message: index into the hook message names (2..5 keys, 6..9 mouse buttons).
// False when no recording of the current page took it.
bool OnHookMessage(CMainWnd& w, size_t index, WPARAM wParam, LPARAM lParam);
// Leaves a recording that runs (the window closes or the page changes): hooks removed, saved.
void StopRecording(CMainWnd& w);

} // namespace macro_editor
} // namespace korvalis
