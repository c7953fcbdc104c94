#pragma once

#include <cstdint>

#include "ui/UINotify.h"

// What the main window does with the key assignment editor's notifications: the operations of
// the current page's editor, the page's key list and the device write, and the editing state
// (unsaved key edits lock the device strip and the profile bar). MainRoutes.cpp names the rows.
namespace korvalis {

class CMainWnd;

namespace key_editor {

// "key_" + n on the current page: on the keys tab the key is chosen for editing; a mouse's only
// left button cannot be.
void OnKeyClick(CMainWnd& w, int key);
// The editor's controls into the chosen key of the page's profile (nothing to the device yet).
void Save(CMainWnd& w);
// "key_butt_keysave", "key_butt_keydefalut", "key_butt_keycancel", "key_butt_prosave".
void OnButton(CMainWnd& w, TNotifyUI& msg);
// "keyset_function_combo", "keyset_macro_over_combo": shown before the save that follows.
void OnListChosen(CMainWnd& w, TNotifyUI& msg);
// "key_ComBox_check_" + n changed; then saved.
void OnModifierOption(CMainWnd& w, TNotifyUI& msg, int n);
// A key pressed while the key capture runs (set-1 make code, extended flag); ignored unless it
// is a key the editor takes.
void OnCapturedKey(CMainWnd& w, uint8_t scanCode, bool extended);

} // namespace key_editor
} // namespace korvalis
