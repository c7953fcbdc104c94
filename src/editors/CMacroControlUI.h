#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "profiles/macro/MacroList.h"
#include "ui/CHorizontalLayoutUI.h"
#include "ui/UIGeometry.h"

// The macro panel of the keyboard and mouse pages ("MacroControlItem", element "MacroControl",
// layout "XML/CustomControlXML/MacroControl.xml"): the page's macro list (MacroListModel) in
// "macro_name_list", the selected macro's events as action rows in "macro_action_list", the
// recorder that turns captured key and button events into rows, and the list operations. The
// main window routes the panel's buttons, menus and the capture's events here.
//
// Action row ("macro_action", 30 high): label "macro_action_name" (event name, style kept as the
// label's user data), label "macro_action_state" (down/up or the move distance) and the delay
// edit "macro_delay". The row's user data is the styled JSON text of its event; saving takes
// the delay from the edit and everything else from the user data.
namespace korvalis {

class CEditUI;
class CListUI;
class COptionUI;

class CMacroControlUI : public CHorizontalLayoutUI {
public:
    // Recording kinds: what a captured event does with the action list.
    enum RecordKind : int { kAppend = 4, kInsertBefore = 8, kInsertAfter = 16, kReplace = 32 };
    // Timing modes of a recording.
    enum TimingMode : int { kMeasured = 1, kConstant = 2, kNoDelay = 3 };
    static constexpr int kMaxRecordedRows = 4000;
    static constexpr uint32_t kMaxDelay = 65535;
    static constexpr int kScrollTimer = 4101;
    // Pointer moves the device can hold: one byte of counts.
    static constexpr int kMaxMoveDistance = 255;

    using Clock = std::function<uint32_t()>; // milliseconds, wrapping

    CMacroControlUI();
    std::string_view GetClass() const override { return "MacroControl"; }

    // Looks up the child controls once; false when the layout lacks the two lists.
    bool FindControls();
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    // The macro list.
    void SetMacroFolder(const std::string& folder) { m_model.SetMacroFolder(folder); }
    void LoadMacroList();
    const MacroListModel& Model() const { return m_model; }
    std::vector<std::string> MacroNames() const { return m_model.Names(); }
    int GetSelectedMacro() const;
    std::string AddMacro(); // empty when none was added (50 macros)
    int DeleteMacro();      // the deleted row, -1 for none
    // Renames the selected macro to the text of "macro_edit_macroname".
    MacroListModel::RenameResult RenameMacro(int* row = nullptr, std::string* name = nullptr);
    Status ExportMacro(const std::string& destination);
    // Adds a macro from a macro file (checked and bounded by the model) and selects it; why says
    // what refused a file.
    Result<std::string> ImportMacro(const std::string& source, MacroImportRefusal* why = nullptr);

    // The selected macro's actions.
    void SelectMacro();
    void LoadMacroActions(const std::string& file);
    void SaveSelectedMacro();
    int ActionCount() const;
    int SelectedAction() const;
    void SelectAction(int row);
    // The event a row holds, its delay taken from the row's edit.
    std::optional<MacroEvent> ActionAt(int row) const;

    void MoveActionUp();
    void MoveActionDown();
    void MoveActionTop();
    void MoveActionBottom();
    void DeleteAction();
    void DeleteAllActions();

    // Recording.
    void BeginRecording(int mode);
    void EndRecording();
    bool IsRecording() const { return m_recording; }
    void ReadFixedDelay();
    uint32_t FixedDelay() const { return m_fixedDelay; }
    bool IsConstantTimeSelected() const;
    // A captured key: down is a press (key down or system key down).
    void RecordKeyEvent(int kind, bool down, uint8_t scanCode, bool extended);
    // A captured button: message 0x0201..0x0208, 0x020B, 0x020C; extraButton 1 back, 2 forward.
    void RecordMouseEvent(int kind, uint16_t message, int extraButton, UIPoint screenPoint);
    // The stop button's screen rectangle, for the stop-click filter.
    void SetStopButtonScreenRect(const UIRect& rect) { m_stopRect = rect; }
    // A hand-made mouse action: message as in the mouse event table, or 0x0200 with parameter
    // 0..3 for the four pointer moves. False (nothing inserted) for a move distance that is not
    // 0..255.
    bool InsertMouseAction(uint16_t message, int parameter);

    void DoEvent(TEventUI& event) override;

private:
    struct Recorded {
        MacroEvent event;
        std::string nameId;
        const char* nameStyle;
    };
    CControlUI* Find(std::string_view name);
    CEditUI* FindEdit(std::string_view name);
    CControlUI* MakeRow(const MacroEvent& event) const;
    void StyleRow(CControlUI* row, const MacroEvent& event) const;
    static void WriteRowEvent(CControlUI* row, const MacroEvent& event);
    static CEditUI* DelayEdit(CControlUI* row);
    void MoveAction(int from, int to);
    void SetActionAreaEnabled(bool enabled);
    void PlaceRecorded(int kind, const Recorded& recorded);
    void ReplaceSelected(const Recorded& recorded);
    uint32_t Now() const { return m_clock(); }
    void ScrollSelectedIntoView();

    MacroListModel m_model;
    Clock m_clock;
    bool m_searched = false;
    bool m_recording = false;
    int m_mode = kMeasured;
    uint32_t m_fixedDelay = 50;
    uint32_t m_lastEventTime = 0;
    // Per kind (4, 8, 16, 32): the last pressed key and the last mouse message (repeat filters).
    struct LastKey {
        bool set = false;
        uint8_t scan = 0;
        bool extended = false;
    };
    LastKey m_lastKey[4];
    uint16_t m_lastMouse[4] = {};
    UIRect m_stopRect{};

    CListUI* m_names = nullptr;
    CListUI* m_actions = nullptr;
    CEditUI* m_nameEdit = nullptr;
    CEditUI* m_fixedEdit = nullptr;
    COptionUI* m_constantTime = nullptr;
};

// Registers "MacroControl" with the control factory.
void RegisterMacroControl();

} // namespace korvalis
