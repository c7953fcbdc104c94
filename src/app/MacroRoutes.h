#pragma once

#include <cstddef>
#include <string>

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
// The action menu and the menus it opens, as skin files.
inline constexpr const char* kMacroActionMenuFile = "XML/Menus/macro_action_menu.xml";
inline constexpr const char* kMacroRecordPreviousMenuFile = "XML/Menus/macro_record_previous_menu.xml";
inline constexpr const char* kMacroRecordLaterMenuFile = "XML/Menus/macro_record_later_menu.xml";
inline constexpr const char* kMacroMouseActionMenuFile = "XML/Menus/macro_mouse_action_menu.xml";

// A double click on an action row ("itemactivate" of "macro_action"): the action menu at the
// cursor.
void OnActionActivated(CMainWnd& w);
// A command of the action menu or of the menus it opens: record in front of or behind the
// selected action (kinds 8, 16) in a timing mode, replace it (kind 32), insert mouse actions.
// False for an item that is none of these.
bool OnMenuCommand(CMainWnd& w, const std::string& item);
// A "macro_delay" edit lost the focus: the macro is saved.
void OnDelayEdited(CMainWnd& w);
// A macro hook message: index into the hook message names (2..5 keys, 6..9 mouse buttons).
// False when no recording of the current page took it.
bool OnHookMessage(CMainWnd& w, size_t index, WPARAM wParam, LPARAM lParam);
// Leaves a recording that runs (the window closes or the page changes): hooks removed, saved.
void StopRecording(CMainWnd& w);

} // namespace macro_editor
} // namespace korvalis
