#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "editors/KeySetRecords.h"
#include "ui/CHorizontalLayoutUI.h"

// The key assignment editor every keyboard and mouse page holds ("KeySetControlItem", element
// "KeySetControl", layout "XML/CustomControlXML/KeySetControl.xml"): the function drop-down, one
// tab per function with its lists and number edits, the modifier options and the captured key's
// name, and the save, default, cancel and save-to-device buttons. It keeps the current and the
// default half of the key being edited; the rules live in KeySetRecords, this control moves
// them between its controls and the page. The main window routes its notifications here and
// hands the result to the page (MainRoutes.cpp).
namespace korvalis {

class CComboUI;
class CControlUI;
class CEditUI;
class COptionUI;
class CTabLayoutUI;

class CKeySetControlUI : public CHorizontalLayoutUI {
public:
    static constexpr int kModifierOptions = 5;

    std::string_view GetClass() const override { return "KeySetControl"; }

    // Looks up the child controls once; false when the layout lacks the function list.
    bool FindControls();
    // 1 keyboard, 2 mouse. The keyboard has no DPI and gun keys: those functions are hidden.
    void SetDeviceKind(int kind);
    int GetDeviceKind() const { return m_deviceKind; }
    void ShowEditor(bool show);
    bool IsEditorShown();

    // The macro list, kept in step with the page's macros; positions are the macro numbers.
    void SetMacroNames(std::span<const std::string> names);
    void AddMacroName(const std::string& name);
    void RemoveMacroName(int position);
    void RenameMacroName(int position, const std::string& name);
    int MacroCount();

    // The key being edited.
    void LoadKey(const KeyHalfRecord& current, const KeyHalfRecord& defaults);
    void ShowDefault();
    void ShowCurrent();
    void SetCurrent(const KeyHalfRecord& current) { m_current = current; }
    const KeyHalfRecord& Current() const { return m_current; }
    const KeyHalfRecord& Default() const { return m_default; }
    void ShowRecord(const KeyHalfRecord& record);
    // Reads the controls into the current half and returns the current and default halves.
    std::pair<KeyHalfRecord, KeyHalfRecord> BuildRecord();

    void SelectModifier(int n);
    int SelectedModifier();
    // Shows the language text of a key name in "keyset_keyboard_text_edit" (empty id: clears it).
    void SetKeyText(const std::string& textId);
    void SetButtonsEnabled(bool enabled);

    // The user's choices the main window routes here (each is followed by a save there).
    void OnFunctionChosen();
    void OnMacroEndChosen();
    // A modifier option changed: a selected one becomes the only one.
    void OnModifierOption(int n, bool selected);
    // A key press captured while "keyset_keyboard_text_edit" has the focus: false when the key
    // is not one the editor takes (then nothing changed and nothing is to be saved).
    bool CaptureKey(uint8_t scanCode, bool extended);

    // The fields as the controls hold them now, and filling the controls from fields.
    KeySetFields ReadFields();
    void ShowFields(const KeySetFields& fields);
    // The function number of the chosen function item; -1 for none.
    int ChosenFunction();

private:
    CControlUI* Find(std::string_view name);
    CComboUI* FindCombo(std::string_view name);
    CEditUI* FindEdit(std::string_view name);
    COptionUI* ModifierOption(int n);
    // Selects the function item of number n and shows its tab; false when the device has no
    // such function (the item is hidden or missing).
    bool SelectFunction(int n);

    bool m_searched = false;
    int m_deviceKind = 0;
    KeyHalfRecord m_current;
    KeyHalfRecord m_default;
    std::string m_keyTextId; // the name shown in the key edit

    CControlUI* m_layout = nullptr;
    CComboUI* m_functions = nullptr;
    CTabLayoutUI* m_tabs = nullptr;
    std::array<CControlUI*, 4> m_buttons{}; // default, save, cancel, save to device
    CComboUI* m_mouseKeys = nullptr;
    CComboUI* m_tiltDirection = nullptr;
    CEditUI* m_tiltCount = nullptr;
    CEditUI* m_tiltDelay = nullptr;
    CEditUI* m_tiltSpeed = nullptr;
    CComboUI* m_wheelDirection = nullptr;
    CEditUI* m_wheelCount = nullptr;
    CEditUI* m_wheelDelay = nullptr;
    CEditUI* m_wheelSpeed = nullptr;
    CComboUI* m_dpiKeys = nullptr;
    CEditUI* m_fireInterval = nullptr;
    CEditUI* m_fireCount = nullptr;
    CEditUI* m_keyText = nullptr;
    CComboUI* m_media = nullptr;
    CComboUI* m_system = nullptr;
    CComboUI* m_macros = nullptr;
    CComboUI* m_macroEnd = nullptr;
    CControlUI* m_macroRepeatLayout = nullptr;
    CEditUI* m_macroRepeat = nullptr;
    CComboUI* m_guns = nullptr;
    CComboUI* m_combinations = nullptr;
};

// Registers "KeySetControl" with the control factory.
void RegisterKeySetControl();

} // namespace korvalis
