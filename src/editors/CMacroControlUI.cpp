/*
 * Backs the macro editor panel: a list of macros on the left, and for the selected macro a list of
 * its recorded events, each shown as a row of name label, state label and delay edit. Macro files,
 * names and identifiers belong to m_model; this panel mirrors its rows in the name list and keeps
 * each action row's event as JSON text in the row's user data, which ActionAt and
 * SaveSelectedMacro read back. Recording runs between BeginRecording and EndRecording: the key and
 * mouse hooks call RecordKeyEvent and RecordMouseEvent, which keep the last key and mouse message
 * per insertion kind to drop repeats, then place or replace a row. Every method that touches the
 * lists first needs FindControls to have found both of them.
 */
#include "editors/CMacroControlUI.h"

#include <algorithm>
#include <chrono>

#include "editors/CRedioMacroButtonUI.h"
#include "platform/JsonFile.h"
#include "profiles/KeyAssignmentTables.h"
#include "ui/CControlFactory.h"
#include "ui/CEditUI.h"
#include "ui/CLabelUI.h"
#include "ui/CListContainerElementUI.h"
#include "ui/CListLabelElementUI.h"
#include "ui/CListUI.h"
#include "ui/COptionUI.h"
#include "ui/CPaintManagerUI.h"

namespace korvalis {

namespace {

constexpr int kRowHeight = 30;
constexpr const char* kKeyboardStyle = "macro_label_keyboard_style";
constexpr const char* kMouseStyle = "macro_label_mouse_style";
constexpr const char* kDownStyle = "macro_label_down_style";
constexpr const char* kUpStyle = "macro_label_up_style";
constexpr const char* kTextStyle = "macro_label_text_style";

// Milliseconds of the steady clock cut to 32 bits, so the count wraps. Differences taken as
// uint32_t stay right across the wrap: last 0xFFFFFF00 and now 0x100 give now - last = 0x200, 512
// ms.
uint32_t SteadyMilliseconds()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The decimal digits at the start of text; 0 for none, saturating instead of wrapping.
uint64_t LeadingNumber(const std::string& text)
{
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        // Capping at 0xFFFFFFFF keeps v * 10 well inside 64 bits. Traced: "12a" gives 12, "" and
        // "x5" give 0, and twenty nines give 0xFFFFFFFF.
        v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(c - '0'), 0xFFFFFFFFull);
    }
    return v;
}

// A style given by name: applied through the window's styles, and kept as the label's user data
// (so that what a row shows can be read back without a window).
void ApplyStyle(CControlUI* control, const char* style, const CPaintManagerUI* manager)
{
    if (control == nullptr) {
        return;
    }
    // Set before the window check, so a control without a manager still records its style name.
    control->SetUserData(style);
    // A row is styled before it joins the window: the styles come from the panel's window.
    if (const std::string* list = manager != nullptr ? manager->GetStyle(style) : nullptr) {
        const std::string copy = *list;
        control->ApplyAttributeList(copy);
    }
}

// The text id of a key event's name (type 10: a key of row 8 on; type 9: a modifier of rows 0-7).
const char* KeyNameOf(const MacroEvent& e)
{
    if (e.type == kMacroKey) {
        for (size_t r = kKeyNameModifierRows; r < kKeyNameCodedRows; ++r) {
            // Key rows are searched from kKeyNameModifierRows up to kKeyNameCodedRows and must
            // match the low code with a zero high code. The modifier search below mirrors this:
            // rows below kKeyNameModifierRows, matching the high code with a zero low code.
            const KeyNameRow& row = kKeyNameTable[r];
            if (row.code.type == assign::kKeyboard && row.code.high == 0 && row.code.low == e.button) {
                return row.textId;
            }
        }
    } else if (e.type == kMacroModifierKey) {
        for (size_t r = 0; r < kKeyNameModifierRows; ++r) {
            const KeyNameRow& row = kKeyNameTable[r];
            if (row.code.type == assign::kKeyboard && row.code.low == 0 && row.code.high == e.button) {
                return row.textId;
            }
        }
    }
    return nullptr;
}

const char* MouseNameOf(const MacroEvent& e)
{
    if (e.type == kMacroMouseButton) {
        // Rows 0-9 of MouseEventTable are matched by button. Move events use rows 10-13, matched
        // by the type byte rebuilt from the type plus 0x80 when the event is down.
        for (size_t r = 0; r < 10; ++r) {
            if (MouseEventTable[r].button == e.button) {
                return MouseEventTable[r].textId;
            }
        }
    } else if (e.type == kMacroMoveHorizontal || e.type == kMacroMoveVertical) {
        const int typeByte = e.type + (e.IsDown() ? 0x80 : 0);
        for (size_t r = 10; r < 14; ++r) {
            if (MouseEventTable[r].typeByte == typeByte) {
                return MouseEventTable[r].textId;
            }
        }
    }
    return nullptr;
}

// Index into m_lastKey and m_lastMouse, so each insertion kind tracks its own last key and
// message. Any other kind gives -1, and the record methods then drop the event.
int KindSlot(int kind)
{
    switch (kind) {
    case CMacroControlUI::kAppend: return 0;
    case CMacroControlUI::kInsertBefore: return 1;
    case CMacroControlUI::kInsertAfter: return 2;
    case CMacroControlUI::kReplace: return 3;
    default: return -1;
    }
}

} // namespace

void RegisterMacroControl()
{
    CControlFactory::Instance().RegisterControl("MacroControl", [] { return new CMacroControlUI(); });
    RegisterRedioMacroButton();
}

CMacroControlUI::CMacroControlUI() : m_clock(SteadyMilliseconds) {}

CControlUI* CMacroControlUI::Find(std::string_view name)
{
    return FindSubControl(name);
}

CEditUI* CMacroControlUI::FindEdit(std::string_view name)
{
    return dynamic_cast<CEditUI*>(FindSubControl(name));
}

bool CMacroControlUI::FindControls()
{
    // The lookup runs only on the first call; later calls reuse the stored pointers and only
    // report whether both lists were found.
    if (!m_searched) {
        m_searched = true;
        m_names = dynamic_cast<CListUI*>(Find("macro_name_list"));
        m_actions = dynamic_cast<CListUI*>(Find("macro_action_list"));
        m_nameEdit = FindEdit("macro_edit_macroname");
        m_fixedEdit = FindEdit("macro_fixed_time_edit");
        m_constantTime = dynamic_cast<COptionUI*>(Find("macro_check_time"));
        // A move the device cannot hold is refused at the edit, not wrapped to its low byte.
        for (const char* edit : {"mouse_x_left_edit", "mouse_x_right_edit", "mouse_y_up_edit", "mouse_y_down_edit"}) {
            if (CEditUI* e = FindEdit(edit)) {
                e->SetNumberOnly(true);
                e->SetNumberRange(0, kMaxMoveDistance);
            }
        }
        if (m_fixedEdit != nullptr) {
            m_fixedEdit->SetNumberOnly(true);
        }
    }
    return m_names != nullptr && m_actions != nullptr;
}

// ---- the macro list ----

void CMacroControlUI::LoadMacroList()
{
    // Without a folder the model has nothing to load, so the list keeps what it shows.
    if (!FindControls() || m_model.Folder().empty()) {
        return;
    }
    m_model.LoadMacroList();
    m_names->RemoveAll();
    for (const MacroListModel::Row& row : m_model.Rows()) {
        auto* item = new CListLabelElementUI();
        item->SetFixedHeight(kRowHeight);
        item->SetText(row.name);
        // The row's user data holds the macro's guid; SelectMacro and SaveSelectedMacro skip rows
        // whose user data is empty.
        item->SetUserData(row.guid);
        m_names->Add(item);
    }
    // The list is rebuilt with nothing selected, so the action area stays disabled until a macro
    // is selected.
    SetActionAreaEnabled(false);
}

int CMacroControlUI::GetSelectedMacro() const
{
    // -1 when the list is missing or empty; otherwise the list's own selection, which may also be
    // -1.
    return m_names != nullptr && m_names->GetCount() > 0 ? m_names->GetCurSel() : -1;
}

std::string CMacroControlUI::AddMacro()
{
    if (!FindControls()) {
        return {};
    }
    std::optional<std::string> name = m_model.AddMacro();
    if (!name) {
        return {};
    }
    auto* item = new CListLabelElementUI();
    item->SetFixedHeight(kRowHeight);
    item->SetText(*name);
    // Takes the guid of the model's last row, so this relies on AddMacro appending its new macro
    // at the end of Rows.
    item->SetUserData(m_model.Rows().back().guid);
    m_names->Add(item);
    m_names->SelectItem(m_names->GetCount() - 1, false, false);
    // Loads the new macro's actions and enables the action area.
    SelectMacro();
    return *name;
}

int CMacroControlUI::DeleteMacro()
{
    const int s = GetSelectedMacro();
    // The model deletes first; the list row is removed only when that succeeds, so list and model
    // keep the same order.
    if (s < 0 || m_model.DeleteMacro(s) < 0) {
        return -1;
    }
    m_names->RemoveAt(s);
    m_actions->RemoveAll();
    // After a delete the first remaining macro becomes the selection. With none left the action
    // list is already empty and the area is disabled.
    if (m_names->GetCount() > 0) {
        m_names->SelectItem(0, false, false);
        SelectMacro();
    } else {
        SetActionAreaEnabled(false);
    }
    return s;
}

MacroListModel::RenameResult CMacroControlUI::RenameMacro(int* row, std::string* name)
{
    if (!FindControls() || m_nameEdit == nullptr) {
        return MacroListModel::RenameResult::kIgnored;
    }
    const std::string text = m_nameEdit->GetText();
    const int s = GetSelectedMacro();
    // The model decides the outcome for the selected row, including s == -1. The list text, the
    // cleared edit and the out-parameters change only for kRenamed, and either out-parameter may
    // be null.
    const MacroListModel::RenameResult result = m_model.RenameMacro(s, text);
    if (result == MacroListModel::RenameResult::kRenamed) {
        m_names->GetItemAt(s)->SetText(text);
        m_nameEdit->SetText("");
        if (row != nullptr) {
            *row = s;
        }
        if (name != nullptr) {
            *name = text;
        }
    }
    return result;
}

Status CMacroControlUI::ExportMacro(const std::string& destination)
{
    const int s = GetSelectedMacro();
    if (s < 0) {
        return Error{"No macro is selected."};
    }
    return m_model.ExportMacro(s, destination);
}

Result<std::string> CMacroControlUI::ImportMacro(const std::string& source, MacroImportRefusal* why)
{
    if (!FindControls()) {
        return Error{"The macro panel is not ready."};
    }
    // A failed import returns the model's error unchanged, and the list is not touched.
    Result<std::string> name = m_model.ImportMacro(source, why);
    if (!name.Ok()) {
        return name;
    }
    auto* item = new CListLabelElementUI();
    item->SetFixedHeight(kRowHeight);
    item->SetText(name.Value());
    item->SetUserData(m_model.Rows().back().guid);
    m_names->Add(item);
    m_names->SelectItem(m_names->GetCount() - 1, false, false);
    SelectMacro();
    return name;
}

// Names that are not found are skipped, so a layout that lacks one of these controls still works.
void CMacroControlUI::SetActionAreaEnabled(bool enabled)
{
    for (const char* name : {"macro_action_layout", "mouse_move_layout", "macro_btn_export", "macro_btn_name_sub",
                             "macro_btn_name_edit"}) {
        if (CControlUI* c = Find(name)) {
            c->SetEnabled(enabled);
        }
    }
}

// ---- the action list ----

void CMacroControlUI::SelectMacro()
{
    if (!FindControls()) {
        return;
    }
    const int s = GetSelectedMacro();
    if (s < 0) {
        m_actions->RemoveAll();
        return;
    }
    // A row without a guid leaves the action list and the action area as they are.
    if (m_names->GetItemAt(s)->GetUserData().empty()) {
        return;
    }
    SetActionAreaEnabled(true);
    const std::string file = m_model.MacroFilePath(s);
    if (file.empty()) {
        m_actions->RemoveAll(); // an identifier that is not a file name: a macro without events
        return;
    }
    LoadMacroActions(file);
}

void CMacroControlUI::LoadMacroActions(const std::string& file)
{
    if (!FindControls()) {
        return;
    }
    m_actions->RemoveAll();
    // A file that cannot be read or is not a JSON object leaves the action list empty.
    const Json::Value doc = ReadJsonFile(file);
    if (!doc.isObject()) {
        return;
    }
    for (const MacroEvent& e : ReadMacroEvents(doc["Events"])) {
        m_actions->Add(MakeRow(e));
    }
}

// Relies on the row layout from MakeRow: exactly three children with the delay edit third. Any
// other row gives nullptr, and callers then keep the delay stored in the row's JSON.
CEditUI* CMacroControlUI::DelayEdit(CControlUI* row)
{
    auto* c = dynamic_cast<CContainerUI*>(row);
    return c != nullptr && c->GetCount() == 3 ? dynamic_cast<CEditUI*>(c->GetItemAt(2)) : nullptr;
}

void CMacroControlUI::WriteRowEvent(CControlUI* row, const MacroEvent& event)
{
    // The row's user data is the single stored copy of its event. The delay edit's text overrides
    // the stored delay when ActionAt or SaveSelectedMacro reads it back.
    row->SetUserData(ToStyledJson(MacroEventToJson(event, DelayFormat::kText)));
}

// Children are added in the order name, state, delay. StyleRow reads items 0 and 1 and DelayEdit
// reads item 2, so this order must not change.
CControlUI* CMacroControlUI::MakeRow(const MacroEvent& event) const
{
    auto* row = new CListContainerElementUI();
    row->SetName("macro_action");
    row->SetFixedHeight(kRowHeight);
    row->SetAttribute("childvalign", "vcenter");
    auto* name = new CLabelUI();
    name->SetName("macro_action_name");
    name->SetAttribute("resourcetext", "true");
    auto* state = new CLabelUI();
    state->SetName("macro_action_state");
    state->SetAttribute("resourcetext", "true");
    auto* delay = new CEditUI();
    delay->SetName("macro_delay");
    ApplyStyle(delay, kTextStyle, GetManager());
    // Clears the style name that ApplyStyle just stored as the edit's user data.
    delay->SetUserData("");
    delay->SetBkColor(0xFF444444);
    delay->SetFixedHeight(25);
    // Six characters and the range 0..kMaxDelay bound what can be typed; ActionAt and
    // SaveSelectedMacro clamp again in case the text is out of range.
    delay->SetMaxChar(6);
    delay->SetNumberOnly(true);
    delay->SetNumberRange(0, static_cast<int>(kMaxDelay));
    delay->SetAttribute("accname", "macro_delay_name");
    row->Add(name);
    row->Add(state);
    row->Add(delay);
    StyleRow(row, event);
    delay->SetText(std::to_string(DisplayDelay(event.delay)));
    WriteRowEvent(row, event);
    return row;
}

void CMacroControlUI::StyleRow(CControlUI* rowControl, const MacroEvent& e) const
{
    auto* row = static_cast<CContainerUI*>(rowControl);
    CControlUI* name = row->GetItemAt(0);
    CControlUI* state = row->GetItemAt(1);
    // Every row first gets the down or up state, and the branches below override it for some mouse
    // types.
    ApplyStyle(state, e.IsDown() ? kDownStyle : kUpStyle, GetManager());
    state->SetText(e.IsDown() ? "macro_state_down_text" : "macro_state_up_text");
    name->SetText("");
    if (e.type == kMacroKey || e.type == kMacroModifierKey) {
        ApplyStyle(name, kKeyboardStyle, GetManager());
        if (const char* id = KeyNameOf(e)) {
            name->SetText(id);
        }
    } else if (e.type >= 1 && e.type <= 5) {
        ApplyStyle(name, kMouseStyle, GetManager());
        // For move events the state label shows e.button, the distance, as plain text. Turning off
        // resourcetext stops that number from being looked up as a text id.
        if (e.type == kMacroMoveHorizontal || e.type == kMacroMoveVertical) {
            ApplyStyle(state, kTextStyle, GetManager());
            state->SetAttribute("resourcetext", "false");
            state->SetText(std::to_string(e.button));
        } else if (e.type == 2 || e.type == 3) {
            ApplyStyle(state, kTextStyle, GetManager());
            state->SetText("");
        }
        if (const char* id = MouseNameOf(e)) {
            name->SetText(id);
        }
    } else {
        // Types outside the key and 1-5 ranges get an empty style name and no name text.
        ApplyStyle(name, "", GetManager());
    }
}

int CMacroControlUI::ActionCount() const
{
    return m_actions != nullptr ? m_actions->GetCount() : 0;
}

int CMacroControlUI::SelectedAction() const
{
    return m_actions != nullptr ? m_actions->GetCurSel() : -1;
}

void CMacroControlUI::SelectAction(int row)
{
    if (m_actions != nullptr) {
        m_actions->SelectItem(row, false, false);
    }
}

std::optional<MacroEvent> CMacroControlUI::ActionAt(int row) const
{
    if (m_actions == nullptr || row < 0 || row >= m_actions->GetCount()) {
        return std::nullopt;
    }
    CControlUI* r = m_actions->GetItemAt(row);
    const Json::Value v = ParseJsonText(r->GetUserData());
    if (!v.isObject()) {
        return std::nullopt;
    }
    MacroEvent e = ReadMacroEvent(v);
    if (CEditUI* edit = DelayEdit(r)) {
        // An edited delay wins over the stored one, capped at kMaxDelay: text "70000x" reads as
        // 70000 before the cap.
        e.delay = static_cast<int64_t>(std::min<uint64_t>(LeadingNumber(edit->GetText()), kMaxDelay));
    }
    return e;
}

void CMacroControlUI::SaveSelectedMacro()
{
    if (!FindControls()) {
        return;
    }
    const int s = GetSelectedMacro();
    if (s < 0 || m_names->GetItemAt(s)->GetUserData().empty()) {
        return;
    }
    std::vector<MacroEvent> events;
    for (int i = 0; i < m_actions->GetCount(); ++i) {
        CControlUI* row = m_actions->GetItemAt(i);
        // The first row without an event ends the save, so no later row is written.
        if (row->GetUserData().empty()) {
            break;
        }
        CEditUI* edit = DelayEdit(row);
        std::string t = edit != nullptr ? edit->GetText() : std::string();
        // An empty delay edit is saved as 0 and written back as "0".
        if (t.empty()) {
            t = "0";
        }
        const uint64_t delay = std::min<uint64_t>(LeadingNumber(t), kMaxDelay);
        if (edit != nullptr) {
            // Writing the clamped value back makes the edit show exactly what is saved.
            edit->SetText(std::to_string(delay));
        }
        const Json::Value v = ParseJsonText(row->GetUserData());
        if (!v.isObject()) {
            // A row whose JSON does not parse is left out of the save, though its edit text has
            // still been normalised above.
            continue;
        }
        MacroEvent e = ReadMacroEvent(v);
        e.delay = static_cast<int64_t>(delay);
        WriteRowEvent(row, e);
        events.push_back(e);
    }
    m_model.SaveEvents(s, events);
}

void CMacroControlUI::MoveAction(int from, int to)
{
    // The row is rebuilt from ActionAt, so an edited delay that has not been saved moves with it.
    std::optional<MacroEvent> e = ActionAt(from);
    if (!e) {
        return;
    }
    // The removal comes first, so `to` is an index into the shortened list. With 5 rows, moving
    // row 1 to 4 removes it, leaving 4 rows, and AddAt at 4 puts it last.
    m_actions->RemoveAt(from);
    m_actions->AddAt(MakeRow(*e), to);
    m_actions->SelectItem(to, false, false);
    ScrollSelectedIntoView();
}

void CMacroControlUI::MoveActionUp()
{
    const int s = SelectedAction();
    if (s > 0) {
        MoveAction(s, s - 1);
    }
}

void CMacroControlUI::MoveActionDown()
{
    const int s = SelectedAction();
    // Refuses when nothing is selected or the last row is selected.
    if (s != -1 && s < ActionCount() - 1) {
        MoveAction(s, s + 1);
    }
}

void CMacroControlUI::MoveActionTop()
{
    const int s = SelectedAction();
    if (s > 0) {
        MoveAction(s, 0);
    }
}

void CMacroControlUI::MoveActionBottom()
{
    const int s = SelectedAction();
    if (s != -1 && s < ActionCount() - 1) {
        MoveAction(s, ActionCount() - 1);
    }
}

void CMacroControlUI::DeleteAction()
{
    const int s = SelectedAction();
    if (s != -1) {
        m_actions->RemoveAt(s);
    }
}

void CMacroControlUI::DeleteAllActions()
{
    if (m_actions != nullptr) {
        m_actions->RemoveAll();
        // Clears the selection as well, so later moves and deletes find none.
        m_actions->SelectItem(-1, false, false);
    }
}

void CMacroControlUI::ScrollSelectedIntoView()
{
    const int s = SelectedAction();
    if (s >= 0) {
        m_actions->EnsureVisible(s);
    }
}

// ---- recording ----

bool CMacroControlUI::IsConstantTimeSelected() const
{
    return m_constantTime != nullptr && m_constantTime->IsSelected();
}

void CMacroControlUI::ReadFixedDelay()
{
    if (m_fixedEdit == nullptr) {
        return;
    }
    uint64_t v = LeadingNumber(m_fixedEdit->GetText());
    // The edit is rewritten only when its number differs from the stored delay. A larger value is
    // clamped to kMaxDelay both in the edit and in m_fixedDelay.
    if (v != m_fixedDelay) {
        v = std::min<uint64_t>(v, kMaxDelay);
        m_fixedEdit->SetText(std::to_string(v));
        m_fixedDelay = static_cast<uint32_t>(v);
    }
}

void CMacroControlUI::BeginRecording(int mode)
{
    FindControls();
    m_mode = mode;
    // The time baseline starts now, so in measured mode the first event's delay counts from the
    // start of the recording.
    m_lastEventTime = Now();
    if (mode == kConstant) {
        ReadFixedDelay();
    }
    // Every slot's last key and mouse message are reset, so the first event of a new recording is
    // never taken as a repeat.
    for (auto& k : m_lastKey) {
        k = {};
    }
    std::fill(std::begin(m_lastMouse), std::end(m_lastMouse), 0);
    auto lock = [this](const char* name, bool locked) {
        if (auto* c = dynamic_cast<CContainerUI*>(Find(name))) {
            c->SetMouseEnabled(!locked);
            c->SetMouseChildEnabled(!locked);
        }
    };
    // The macro tab and action list stop taking mouse input, so clicks during the recording cannot
    // change the selection that insertions depend on.
    lock("macro_name_tab", true);
    lock("macro_action_list", true);
    for (const char* name : {"macro_tab_macroaction_edit", "macro_tab_macrodelay_edit"}) {
        if (CControlUI* c = Find(name)) {
            c->SetEnabled(false);
        }
    }
    if (CControlUI* c = Find("macro_btn_starredio")) {
        c->SetVisible(false);
    }
    if (CControlUI* c = Find("macro_btn_stopredio")) {
        c->SetVisible(true);
        if (auto* pulse = dynamic_cast<CRedioMacroButtonUI*>(c)) {
            pulse->StartPulse(); // the only timer of a recording: it shows that one runs
        }
    }
    // Set after all the controls are locked.
    m_recording = true;
}

void CMacroControlUI::EndRecording()
{
    // Undoes each change of BeginRecording; the last key and mouse state stay until the next
    // BeginRecording.
    for (const char* name : {"macro_name_tab", "macro_action_list"}) {
        if (auto* c = dynamic_cast<CContainerUI*>(Find(name))) {
            c->SetMouseEnabled(true);
            c->SetMouseChildEnabled(true);
        }
    }
    for (const char* name : {"macro_tab_macroaction_edit", "macro_tab_macrodelay_edit"}) {
        if (CControlUI* c = Find(name)) {
            c->SetEnabled(true);
        }
    }
    if (CControlUI* c = Find("macro_btn_starredio")) {
        c->SetVisible(true);
    }
    if (CControlUI* c = Find("macro_btn_stopredio")) {
        c->SetVisible(false);
        if (auto* pulse = dynamic_cast<CRedioMacroButtonUI*>(c)) {
            pulse->StopPulse();
        }
    }
    m_recording = false;
}

void CMacroControlUI::RecordKeyEvent(int kind, bool down, uint8_t scanCode, bool extended)
{
    const int slot = KindSlot(kind);
    if (slot < 0 || !FindControls()) {
        return;
    }
    // Replacing needs a selected row to replace.
    if (kind == kReplace && SelectedAction() < 0) {
        return;
    }
    LastKey& last = m_lastKey[slot];
    // Compared per insertion kind: a second down of the same key is dropped, and its up clears the
    // slot. An up for any other key is still recorded.
    const bool same = last.set && last.scan == scanCode && last.extended == extended;
    if (down) {
        if (same) {
            return; // auto-repeat
        }
        last = {true, scanCode, extended};
    } else if (same) {
        last = {};
    }
    // The first table row matching both the scan code and the extended flag decides the event. A
    // low code makes a key event and a high code a modifier event; a row with neither, or no
    // matching row, records nothing.
    for (size_t r = 0; r < kKeyNameScanRows; ++r) {
        const KeyNameRow& row = kKeyNameTable[r];
        if (row.scanCode != scanCode || row.extended != extended) {
            continue;
        }
        Recorded rec;
        rec.event.action = down ? "down" : "up";
        if (row.code.low != 0) {
            rec.event.button = row.code.low;
            rec.event.type = kMacroKey;
        } else if (row.code.high != 0) {
            rec.event.button = row.code.high;
            rec.event.type = kMacroModifierKey;
        } else {
            return;
        }
        rec.nameId = row.textId;
        rec.nameStyle = kKeyboardStyle;
        if (kind == kReplace) {
            ReplaceSelected(rec);
        } else {
            PlaceRecorded(kind, rec);
        }
        return;
    }
}

void CMacroControlUI::RecordMouseEvent(int kind, uint16_t message, int extraButton, UIPoint screenPoint)
{
    const int slot = KindSlot(kind);
    if (slot < 0 || !FindControls()) {
        return;
    }
    if (kind == kReplace && SelectedAction() < 0) {
        return;
    }
    int found = -1;
    // Rows 0-5 are matched by message alone.
    for (int r = 0; r < 6; ++r) {
        if (MouseEventTable[r].message == message) {
            found = r;
            break;
        }
    }
    // The two messages 0x020B and 0x020C need extraButton to pick a row: 2 starts at row 6 and 1
    // at row 8, and 0x020C takes the second row. Traced: extraButton 1 with 0x020C gives row 9;
    // any other extraButton value gives no row.
    if (found < 0 && (message == 0x020B || message == 0x020C)) {
        const int first = extraButton == 2 ? 6 : extraButton == 1 ? 8 : -1;
        if (first >= 0) {
            found = first + (message == 0x020C ? 1 : 0);
        }
    }
    if (found < 0) {
        return;
    }
    const MouseEventRow& row = MouseEventTable[found];
    // Repeats are detected by the table row's message per insertion kind.
    if (m_lastMouse[slot] == row.message) {
        return; // repeat, or the other extra button while one is held
    }
    m_lastMouse[slot] = row.message;
    // The stop-rect check comes after m_lastMouse is updated, so the stop click's down and up
    // still count for repeat detection.
    if ((message == 0x0201 || message == 0x0202) && m_stopRect.Contains(screenPoint)) {
        return; // the click that stops the recording
    }
    Recorded rec;
    rec.event.button = row.button;
    // The low seven bits of the type byte are the event type and the top bit marks a down event.
    rec.event.type = row.typeByte & 0x7F;
    rec.event.action = (row.typeByte & 0x80) != 0 ? "down" : "up";
    rec.nameId = row.textId;
    rec.nameStyle = kMouseStyle;
    if (kind == kReplace) {
        ReplaceSelected(rec);
    } else {
        PlaceRecorded(kind, rec);
    }
}

void CMacroControlUI::ReplaceSelected(const Recorded& rec)
{
    const int s = SelectedAction();
    // Only button and type are taken from the recording. The row's action, delay and other fields
    // come from its stored JSON, or from a default MacroEvent when that does not parse.
    CControlUI* row = m_actions->GetItemAt(s);
    const Json::Value v = ParseJsonText(row->GetUserData());
    MacroEvent e = v.isObject() ? ReadMacroEvent(v) : MacroEvent{};
    e.button = rec.event.button;
    e.type = rec.event.type;
    StyleRow(row, e);
    WriteRowEvent(row, e);
}

void CMacroControlUI::PlaceRecorded(int kind, const Recorded& rec)
{
    const int n = ActionCount();
    const int s = SelectedAction();
    // Rows beyond kMaxRecordedRows are dropped, and inserting before or after needs a selected
    // row.
    if (n >= kMaxRecordedRows || (kind != kAppend && s < 0)) {
        return;
    }
    uint32_t d = 0;
    // d is the delay written to the row in front of the new one, the wait before this event.
    // Constant mode uses the fixed delay, measured mode the time since the last event capped at
    // kMaxDelay, and any other mode leaves 0.
    if (m_mode == kConstant) {
        d = m_fixedDelay;
    } else if (m_mode == kMeasured) {
        const uint32_t now = Now();
        d = std::min<uint32_t>(now - m_lastEventTime, kMaxDelay);
        m_lastEventTime = now;
    }
    MacroEvent e = rec.event;
    // Append with 3 rows: at 3, before 2. Before, with row 1 selected: at 1, before 0. After, with
    // row 1 selected: at 2, before 1.
    int at = n;
    int before = n - 1;
    if (kind == kInsertBefore) {
        at = s;
        before = s - 1;
    } else if (kind == kInsertAfter) {
        at = s + 1;
        before = s;
    }
    // The new row gets the fixed delay only in constant mode when the list already had rows;
    // otherwise 0, until a later event sets its wait.
    e.delay = (n == 0 || m_mode != kConstant) ? 0 : m_fixedDelay;
    CControlUI* row = MakeRow(e);
    m_actions->AddAt(row, at);
    if (before >= 0) {
        CControlUI* prev = m_actions->GetItemAt(before);
        const Json::Value v = ParseJsonText(prev->GetUserData());
        if (v.isObject()) {
            MacroEvent pe = ReadMacroEvent(v);
            pe.delay = d;
            WriteRowEvent(prev, pe);
            if (CEditUI* edit = DelayEdit(prev)) {
                edit->SetText(std::to_string(d));
            }
        }
    }
    // Append: the new last row; after: the new row; before: the row that was selected, so that
    // further events keep going in front of it in recording order.
    m_actions->SelectItem(kind == kInsertBefore ? s + 1 : at, false, false);
    if (CPaintManagerUI* pm = GetManager()) {
        // The scroll runs later from DoEvent, after the list has laid out the new row.
        pm->SetTimer(this, kScrollTimer, 50);
    }
}

bool CMacroControlUI::InsertMouseAction(uint16_t message, int parameter)
{
    if (!FindControls()) {
        return false;
    }
    MacroEvent e;
    int typeByte = 0;
    if (message == 0x0200) {
        static constexpr const char* kEdits[4] = {"mouse_x_left_edit", "mouse_x_right_edit", "mouse_y_up_edit",
                                                   "mouse_y_down_edit"};
        static constexpr int kTypes[4] = {0x84, 0x04, 0x85, 0x05};
        // A move takes parameter 0-3 to pick both its edit and its type byte; the types with 0x80
        // set are stored as "down".
        if (parameter < 0 || parameter > 3) {
            return false;
        }
        CEditUI* edit = FindEdit(kEdits[parameter]);
        const std::string text = edit != nullptr ? edit->GetText() : std::string();
        const uint64_t distance = LeadingNumber(text);
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
            distance > static_cast<uint64_t>(kMaxMoveDistance)) {
            return false; // the device keeps one byte: 300 would become a move of 44
        }
        typeByte = kTypes[parameter];
        e.button = static_cast<int32_t>(distance);
    } else {
        int found = -1;
        if (message == 0x020B || message == 0x020C) {
            // Parameter 1 picks rows 8/9 and any other value rows 6/7; 0x020C takes the second row
            // of the pair.
            found = (parameter == 1 ? 8 : 6) + (message == 0x020C ? 1 : 0);
        } else {
            // Without a break the last table row with the message wins.
            for (int r = 0; r < 6; ++r) {
                if (MouseEventTable[r].message == message) {
                    found = r;
                }
            }
        }
        if (found < 0) {
            return false;
        }
        typeByte = MouseEventTable[found].typeByte;
        e.button = MouseEventTable[found].button;
    }
    e.type = typeByte & 0x7F;
    e.action = (typeByte & 0x80) != 0 ? "down" : "up";
    // Every inserted action gets the fixed delay last read by ReadFixedDelay, and none is
    // measured.
    e.delay = m_fixedDelay;
    const int n = ActionCount();
    // The action goes after the selected row, after row 0 when nothing is selected, or at 0 in an
    // empty list. Traced: 4 rows with no selection put it at 1.
    const int s = std::max(SelectedAction(), 0);
    m_actions->SelectItem(-1, false, false);
    m_actions->AddAt(MakeRow(e), n == 0 ? 0 : s + 1);
    m_actions->SelectItem(n == 0 ? 0 : s + 1, false, false);
    ScrollSelectedIntoView();
    return true;
}

void CMacroControlUI::DoEvent(TEventUI& event)
{
    // The scroll timer is one-shot: it is killed on its first tick, and the tick is not passed on
    // to the base class.
    if (event.Type == UIEVENT_TIMER && event.wParam == kScrollTimer) {
        if (CPaintManagerUI* pm = GetManager()) {
            pm->KillTimer(this, kScrollTimer);
        }
        ScrollSelectedIntoView();
        return;
    }
    CHorizontalLayoutUI::DoEvent(event);
}

} // namespace korvalis
