/*
 * Moves one key's assignment between the editor's controls and two cached halves, the current and
 * the default record. FindControls caches every child once. ReadFields gathers the controls into a
 * KeySetFields, and ShowFields writes one back. The rules that turn records into fields and fields
 * into records come from KeySetRecords (ShowKeyRecord, BuildKeyRecord, CaptureKeyRecord), which
 * also receive MacroCount. Function items carry their function number as user data, and that
 * number is also the index of the function's tab.
 */
#include "editors/CKeySetControlUI.h"

#include <charconv>

#include "platform/Text.h"
#include "ui/CComboUI.h"
#include "ui/CControlFactory.h"
#include "ui/CEditUI.h"
#include "ui/CListLabelElementUI.h"
#include "ui/COptionUI.h"
#include "ui/CResourceManager.h"
#include "ui/CTabLayoutUI.h"

namespace korvalis {

namespace fn = keyset_function;

namespace {

constexpr int kMacroItemHeight = 30;

// Reads an item's user data as a whole decimal number: "7" gives 7, while "7a", an empty text or a
// null item give -1.
int FunctionNumberOf(CControlUI* item)
{
    if (item == nullptr) {
        return -1;
    }
    const std::string& data = item->GetUserData();
    int n = -1;
    auto [end, ec] = std::from_chars(data.data(), data.data() + data.size(), n);
    // Both checks are needed: from_chars stops at the first non-digit without an error, so end
    // must also reach the end of the text.
    return ec == std::errc() && end == data.data() + data.size() ? n : -1;
}

int Selected(CComboUI* combo)
{
    return combo != nullptr ? combo->GetCurSel() : -1;
}

// Selects a row without a notification; a position the list does not have selects nothing.
void Select(CComboUI* combo, int position)
{
    if (combo == nullptr) {
        return;
    }
    // SelectItem may refuse a row too. In every failing case the list is cleared to no selection
    // instead of keeping a stale one; for a list of 4 rows, position 4 or -1 clears it.
    if (position < 0 || position >= combo->GetCount() || !combo->SelectItem(position, false, false)) {
        combo->SelectItem(-1, false, false);
    }
}

std::string TextOf(CEditUI* edit)
{
    return edit != nullptr ? edit->GetText() : std::string();
}

void SetTextOf(CEditUI* edit, const std::string& text)
{
    // An edit that already shows the text is left alone.
    if (edit != nullptr && edit->GetText() != text) {
        edit->SetText(text);
    }
}

} // namespace

void RegisterKeySetControl()
{
    CControlFactory::Instance().RegisterControl("KeySetControl", [] { return new CKeySetControlUI(); });
}

CControlUI* CKeySetControlUI::Find(std::string_view name)
{
    return FindSubControl(name);
}

CComboUI* CKeySetControlUI::FindCombo(std::string_view name)
{
    return dynamic_cast<CComboUI*>(FindSubControl(name));
}

CEditUI* CKeySetControlUI::FindEdit(std::string_view name)
{
    return dynamic_cast<CEditUI*>(FindSubControl(name));
}

bool CKeySetControlUI::FindControls()
{
    if (!m_searched) {
        // Set before the lookups, so the search is done once; children added later are never
        // found.
        m_searched = true;
        m_layout = Find("keyset_layout");
        m_functions = FindCombo("keyset_function_combo");
        // The order matters to SetButtonsEnabled: default, save, cancel, save to device.
        m_buttons = {Find("key_butt_keydefalut"), Find("key_butt_keysave"), Find("key_butt_keycancel"),
                     Find("key_butt_prosave")};
        m_tabs = dynamic_cast<CTabLayoutUI*>(Find("function_switch_tablayout"));
        m_mouseKeys = FindCombo("keyset_mousekey_combo");
        m_tiltDirection = FindCombo("keyset_mouseswing_combo");
        m_tiltCount = FindEdit("keyset_mouseswing_num_edit");
        m_tiltDelay = FindEdit("keyset_mouseswing_delay_edit");
        m_tiltSpeed = FindEdit("keyset_mouseswing_speed_edit");
        m_wheelDirection = FindCombo("keyset_mousewheel_combo");
        m_wheelCount = FindEdit("keyset_mousewheel_num_edit");
        m_wheelDelay = FindEdit("keyset_mousewheel_delay_edit");
        m_wheelSpeed = FindEdit("keyset_mousewheel_speed_edit");
        m_dpiKeys = FindCombo("keyset_mousedpi_combo");
        m_fireInterval = FindEdit("keyset_mousefire_interval_edit");
        m_fireCount = FindEdit("keyset_mousefire_num_edit");
        m_keyText = FindEdit("keyset_keyboard_text_edit");
        m_media = FindCombo("keyset_media_combo");
        m_system = FindCombo("keyset_system_combo");
        m_macros = FindCombo("keyset_macro_combo");
        m_macroEnd = FindCombo("keyset_macro_over_combo");
        m_macroRepeatLayout = Find("keyset_macro_cycle_layout");
        m_macroRepeat = FindEdit("keyset_macro_cycle_edit");
        m_guns = FindCombo("keyset_gunkey_combo");
        m_combinations = FindCombo("keyset_combokey_combo");
    }
    // Only the function list is required; every other child may be null and is checked where it is
    // used.
    return m_functions != nullptr;
}

void CKeySetControlUI::SetDeviceKind(int kind)
{
    m_deviceKind = kind;
    if (!FindControls()) {
        return;
    }
    for (int i = 0; i < m_functions->GetCount(); ++i) {
        CControlUI* item = m_functions->GetItemAt(i);
        const int n = FunctionNumberOf(item);
        // Only the DPI and gun items change. On kind 1 they are hidden, so SelectFunction cannot
        // pick them; on any other kind they are shown again.
        if (n == fn::kDpi || n == fn::kGun) {
            item->SetVisible(kind != 1);
        }
    }
}

void CKeySetControlUI::ShowEditor(bool show)
{
    FindControls();
    if (m_layout != nullptr) {
        m_layout->SetVisible(show);
    }
}

bool CKeySetControlUI::IsEditorShown()
{
    FindControls();
    return m_layout != nullptr && m_layout->IsVisible();
}

// --- macro list ------------------------------------------------------------------------------------

void CKeySetControlUI::SetMacroNames(std::span<const std::string> names)
{
    FindControls();
    if (m_macros == nullptr) {
        return;
    }
    // Rebuilt from scratch and left with no selection, so no earlier macro stays chosen.
    m_macros->RemoveAll();
    for (const std::string& name : names) {
        AddMacroName(name);
    }
    m_macros->SelectItem(-1, false, false);
}

void CKeySetControlUI::AddMacroName(const std::string& name)
{
    FindControls();
    // Empty names are not added.
    if (m_macros == nullptr || name.empty()) {
        return;
    }
    auto* item = new CListLabelElementUI();
    item->SetFixedHeight(kMacroItemHeight);
    item->SetText(name);
    m_macros->Add(item);
}

void CKeySetControlUI::RemoveMacroName(int position)
{
    FindControls();
    if (m_macros != nullptr && position >= 0 && position < m_macros->GetCount()) {
        m_macros->RemoveAt(position);
    }
}

void CKeySetControlUI::RenameMacroName(int position, const std::string& name)
{
    FindControls();
    // A blank name leaves the item's text as it was; after a change the combo is repainted.
    if (m_macros != nullptr && position >= 0 && position < m_macros->GetCount() && !name.empty()) {
        m_macros->GetItemAt(position)->SetText(name);
        m_macros->Invalidate();
    }
}

int CKeySetControlUI::MacroCount()
{
    FindControls();
    return m_macros != nullptr ? m_macros->GetCount() : 0;
}

// --- the key -----------------------------------------------------------------------------------

void CKeySetControlUI::LoadKey(const KeyHalfRecord& current, const KeyHalfRecord& defaults)
{
    // Both halves are stored before showing, since ShowRecord passes the default half to the
    // rules.
    m_current = current;
    m_default = defaults;
    ShowRecord(m_current);
}

void CKeySetControlUI::ShowDefault()
{
    ShowRecord(m_default);
}

void CKeySetControlUI::ShowCurrent()
{
    ShowRecord(m_current);
}

void CKeySetControlUI::ShowRecord(const KeyHalfRecord& record)
{
    if (!FindControls()) {
        return;
    }
    // The rules may hand back a replacement current half (newCurrent), which then replaces the
    // cached one. The controls are filled from the resulting fields, and the editor is shown only
    // when the device offers the function those fields name.
    ShownKeyRecord shown = ShowKeyRecord(record, m_default, ReadFields(), MacroCount());
    if (shown.newCurrent) {
        m_current = *shown.newCurrent;
    }
    ShowFields(shown.fields);
    ShowEditor(SelectFunction(shown.fields.function));
}

std::pair<KeyHalfRecord, KeyHalfRecord> CKeySetControlUI::BuildRecord()
{
    if (FindControls()) {
        // Without the controls, the cached halves are returned unchanged.
        m_current = BuildKeyRecord(ReadFields(), m_current, m_default, MacroCount());
    }
    return {m_current, m_default};
}

// --- fields <-> controls ---------------------------------------------------------------------------

int CKeySetControlUI::ChosenFunction()
{
    if (!FindControls()) {
        return -1;
    }
    const int sel = m_functions->GetCurSel();
    // A combo position is not a function number; the number comes from the item's user data.
    return sel >= 0 ? FunctionNumberOf(m_functions->GetItemAt(sel)) : -1;
}

bool CKeySetControlUI::SelectFunction(int n)
{
    if (!FindControls()) {
        return false;
    }
    for (int i = 0; i < m_functions->GetCount(); ++i) {
        CControlUI* item = m_functions->GetItemAt(i);
        // A hidden item counts as missing, so a keyboard cannot select the DPI or gun function
        // even when the record names it.
        if (FunctionNumberOf(item) == n && item->IsOwnVisible()) {
            m_functions->SelectItem(i, false, false);
            if (m_tabs != nullptr) {
                // The tab layout is indexed by function number, so its tabs must be in
                // function-number order.
                m_tabs->SelectItem(n, false);
            }
            return true;
        }
    }
    return false;
}

KeySetFields CKeySetControlUI::ReadFields()
{
    KeySetFields s;
    if (!FindControls()) {
        return s;
    }
    // Lists with no selection read as -1 and missing edits as empty text, so the rules see absent
    // controls as unset.
    s.function = ChosenFunction();
    s.mouseButton = Selected(m_mouseKeys);
    s.tiltDirection = Selected(m_tiltDirection);
    s.tiltCount = TextOf(m_tiltCount);
    s.tiltDelay = TextOf(m_tiltDelay);
    s.tiltSpeed = TextOf(m_tiltSpeed);
    s.wheelDirection = Selected(m_wheelDirection);
    s.wheelCount = TextOf(m_wheelCount);
    s.wheelDelay = TextOf(m_wheelDelay);
    s.wheelSpeed = TextOf(m_wheelSpeed);
    s.dpiKey = Selected(m_dpiKeys);
    s.fireInterval = TextOf(m_fireInterval);
    s.fireCount = TextOf(m_fireCount);
    s.modifier = SelectedModifier();
    // The key comes from the stored text id, not from the edit's displayed text, which is the
    // looked-up name; only whether the edit is empty is read from it.
    s.keyTextId = m_keyTextId;
    s.keyTextEmpty = TextOf(m_keyText).empty();
    s.media = Selected(m_media);
    s.system = Selected(m_system);
    s.macro = Selected(m_macros);
    s.macroEnd = Selected(m_macroEnd);
    s.macroRepeatShown = m_macroRepeatLayout != nullptr && m_macroRepeatLayout->IsOwnVisible();
    s.macroRepeat = TextOf(m_macroRepeat);
    s.gun = Selected(m_guns);
    s.combination = Selected(m_combinations);
    return s;
}

void CKeySetControlUI::ShowFields(const KeySetFields& s)
{
    if (!FindControls()) {
        return;
    }
    // The function itself is not selected here: ShowRecord and CaptureKey do that through
    // SelectFunction, which also switches the tab.
    Select(m_mouseKeys, s.mouseButton);
    Select(m_tiltDirection, s.tiltDirection);
    SetTextOf(m_tiltCount, s.tiltCount);
    SetTextOf(m_tiltDelay, s.tiltDelay);
    SetTextOf(m_tiltSpeed, s.tiltSpeed);
    Select(m_wheelDirection, s.wheelDirection);
    SetTextOf(m_wheelCount, s.wheelCount);
    SetTextOf(m_wheelDelay, s.wheelDelay);
    SetTextOf(m_wheelSpeed, s.wheelSpeed);
    Select(m_dpiKeys, s.dpiKey);
    SetTextOf(m_fireInterval, s.fireInterval);
    SetTextOf(m_fireCount, s.fireCount);
    SelectModifier(s.modifier);
    // An empty key text also clears the stored id, so a later ReadFields gives an empty id.
    SetKeyText(s.keyTextEmpty ? std::string() : s.keyTextId);
    Select(m_media, s.media);
    Select(m_system, s.system);
    Select(m_macros, s.macro);
    Select(m_macroEnd, s.macroEnd);
    if (m_macroRepeatLayout != nullptr) {
        m_macroRepeatLayout->SetVisible(s.macroRepeatShown);
    }
    SetTextOf(m_macroRepeat, s.macroRepeat);
    Select(m_guns, s.gun);
    Select(m_combinations, s.combination);
}

COptionUI* CKeySetControlUI::ModifierOption(int n)
{
    return dynamic_cast<COptionUI*>(FindSubControl(Format("key_ComBox_check_%d", n)));
}

void CKeySetControlUI::SelectModifier(int n)
{
    for (int i = 0; i < kModifierOptions; ++i) {
        // Only options whose state differs are changed. n = -1, or any number outside 0..4,
        // deselects all five; missing options are skipped.
        if (COptionUI* option = ModifierOption(i); option != nullptr && option->IsSelected() != (i == n)) {
            option->Selected(i == n, false);
        }
    }
}

int CKeySetControlUI::SelectedModifier()
{
    // The lowest selected option is returned; -1 when none is selected.
    for (int i = 0; i < kModifierOptions; ++i) {
        if (COptionUI* option = ModifierOption(i); option != nullptr && option->IsSelected()) {
            return i;
        }
    }
    return -1;
}

void CKeySetControlUI::SetKeyText(const std::string& textId)
{
    FindControls();
    m_keyTextId = textId;
    if (m_keyText != nullptr) {
        // Resource text is turned off so the looked-up name is shown as it is, not taken as
        // another text key.
        m_keyText->SetResourceText(false);
        SetTextOf(m_keyText, textId.empty() ? std::string() : CResourceManager::Instance().GetText(textId));
    }
}

void CKeySetControlUI::SetButtonsEnabled(bool enabled)
{
    FindControls();
    // Starts at 1, so the default button at index 0 keeps its state while the other three follow
    // enabled.
    for (size_t i = 1; i < m_buttons.size(); ++i) {
        if (m_buttons[i] != nullptr) {
            m_buttons[i]->SetEnabled(enabled);
        }
    }
}

// --- the user's choices ------------------------------------------------------------------------------

void CKeySetControlUI::OnFunctionChosen()
{
    const int n = ChosenFunction();
    // With no selection, or an item without a valid number, nothing happens.
    if (n < 0) {
        return;
    }
    if (m_tabs != nullptr) {
        m_tabs->SelectItem(n, false);
    }
    // Choosing the keyboard function starts with no captured key and no modifier, so an earlier
    // key is not carried over.
    if (n == fn::kKeyboard) {
        SetKeyText({});
        SelectModifier(-1);
    }
}

void CKeySetControlUI::OnMacroEndChosen()
{
    FindControls();
    if (m_macroRepeatLayout != nullptr) {
        // The repeat count is shown only while the macro end choice is kMacroEndRepeat.
        m_macroRepeatLayout->SetVisible(Selected(m_macroEnd) == kMacroEndRepeat);
    }
}

void CKeySetControlUI::OnModifierOption(int n, bool selected)
{
    // Deselecting an option leaves the others as they are; selecting one clears the rest.
    if (selected) {
        SelectModifier(n);
    }
}

bool CKeySetControlUI::CaptureKey(uint8_t scanCode, bool extended)
{
    if (!FindControls()) {
        return false;
    }
    // The rules decide from the scan code and the current fields whether the key is taken; nothing
    // changes before they answer.
    std::optional<CapturedKey> captured =
        CaptureKeyRecord(scanCode, extended, ReadFields(), m_current, m_default, MacroCount());
    if (!captured) {
        return false;
    }
    // Only the function, modifier and key text controls are updated, and then the new current half
    // is stored; the other controls keep what they show.
    SelectFunction(captured->fields.function);
    SelectModifier(captured->fields.modifier);
    SetKeyText(captured->fields.keyTextEmpty ? std::string() : captured->fields.keyTextId);
    SetCurrent(captured->current);
    return true;
}

} // namespace korvalis
