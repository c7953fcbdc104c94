// The macro panel on its own: its layout from the skin over a macro folder, an injected clock,
// and recorded key and button event streams as the capture delivers them.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "common/TempDir.h"
#include "editors/CMacroControlUI.h"
#include "editors/CRedioMacroButtonUI.h"
#include "platform/JsonFile.h"
#include "ui/CDialogBuilder.h"
#include "ui/CEditUI.h"
#include "ui/CListUI.h"
#include "ui/COptionUI.h"
#include "ui/CResourceManager.h"

using namespace korvalis;

namespace {

// Scan codes of the keys that Rows shows as A, B and C.
constexpr uint8_t kScanA = 0x1E, kScanB = 0x30, kScanC = 0x2E;
// The default placement for Press and Release: add the event at the end of the list.
constexpr int kAppend = CMacroControlUI::kAppend;

// Each test builds a fresh panel from the skin layout over an empty temporary macro folder. The
// injected clock returns the member now, so a test sets recorded delays by adding to now between
// events.
class MacroControlTest : public ::testing::Test {
protected:
    MacroControlTest()
    {
        // Resetting before the load keeps resources from an earlier test out of this panel. The
        // destructor resets again.
        CResourceManager::Instance().Reset();
        CResourceManager::Instance().SetResourcePath(std::string(KORVALIS_TEST_DATA_DIR) + "/../data/skin/");
        // Registered before the builder reads the layout, which the cast below expects to yield a
        // CMacroControlUI.
        RegisterMacroControl();
        CDialogBuilder builder;
        std::unique_ptr<CControlUI> root(builder.Create("XML/CustomControlXML/MacroControl.xml"));
        EXPECT_FALSE(builder.HasErrors()) << builder.GetErrorText();
        // If the root is not a CMacroControlUI, the cast yields null and the EXPECT_NE below
        // reports it.
        panel.reset(dynamic_cast<CMacroControlUI*>(root.release()));
        EXPECT_NE(panel, nullptr);
        EXPECT_TRUE(panel->FindControls());
        // The lambda reads now on every call rather than copying it, so later changes to now reach
        // the panel.
        panel->SetClock([this] { return now; });
        // The trailing slash is needed because file names are appended to this folder path.
        panel->SetMacroFolder(dir.Path().string() + "/");
        panel->LoadMacroList();
    }
    ~MacroControlTest() override { CResourceManager::Instance().Reset(); }

    CEditUI* Edit(const char* name) { return dynamic_cast<CEditUI*>(panel->FindSubControl(name)); }
    // "down A 120" per row: action, name id, delay.
    std::string Rows()
    {
        std::string out;
        auto* list = dynamic_cast<CListUI*>(panel->FindSubControl("macro_action_list"));
        for (int i = 0; i < panel->ActionCount(); ++i) {
            const MacroEvent e = *panel->ActionAt(i);
            auto* row = dynamic_cast<CContainerUI*>(list->GetItemAt(i));
            std::string name = row->GetItemAt(0)->GetText();
            const std::string prefix = "keyboard_key_";
            if (name.rfind(prefix, 0) == 0) {
                name = name.substr(prefix.size());
            }
            out += (out.empty() ? "" : ", ") + e.action + " " + name + " " + std::to_string(e.delay);
        }
        return out;
    }
    // The helpers always pass false as the last argument of RecordKeyEvent.
    void Key(bool down, uint8_t scan, int kind = kAppend) { panel->RecordKeyEvent(kind, down, scan, false); }
    void Press(uint8_t scan, int kind = kAppend) { Key(true, scan, kind); }
    void Release(uint8_t scan, int kind = kAppend) { Key(false, scan, kind); }
    std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    test::TempDir dir;
    std::unique_ptr<CMacroControlUI> panel;
    // The clock starts at 1000; only differences between event times become delays.
    uint32_t now = 1000;
};

} // namespace

TEST_F(MacroControlTest, MacroListOperationsKeepTheFileAndTheButtons)
{
    // With no macro yet, the name controls start disabled.
    EXPECT_FALSE(panel->FindSubControl("macro_btn_name_sub")->IsEnabled());
    EXPECT_EQ(panel->AddMacro(), "macro_1");
    EXPECT_EQ(panel->AddMacro(), "macro_2");
    // AddMacro selects the macro it adds, so the second one leaves row 1 selected.
    EXPECT_EQ(panel->GetSelectedMacro(), 1);
    EXPECT_TRUE(panel->FindSubControl("macro_action_layout")->IsEnabled());
    EXPECT_TRUE(panel->FindSubControl("macro_btn_export")->IsEnabled());

    Edit("macro_edit_macroname")->SetText("MACRO_2");
    EXPECT_EQ(panel->RenameMacro(), MacroListModel::RenameResult::kNameUsed); // its own name in other case
    Edit("macro_edit_macroname")->SetText("Boss fight");
    int row = -1;
    std::string name;
    EXPECT_EQ(panel->RenameMacro(&row, &name), MacroListModel::RenameResult::kRenamed);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(name, "Boss fight");
    // A successful rename clears the name edit.
    EXPECT_EQ(Edit("macro_edit_macroname")->GetText(), "");

    // A reload shows what was written.
    panel->LoadMacroList();
    EXPECT_EQ(panel->MacroNames(), (std::vector<std::string>{"macro_1", "Boss fight"}));
    // A reload leaves no macro selected.
    EXPECT_EQ(panel->GetSelectedMacro(), -1);

    auto* names = dynamic_cast<CListUI*>(panel->FindSubControl("macro_name_list"));
    names->SelectItem(0, false, false);
    // Deleting row 0 of two returns 0, the row that is selected afterwards. Deleting the last
    // macro returns -1 and disables the action and name controls.
    EXPECT_EQ(panel->DeleteMacro(), 0);
    EXPECT_EQ(panel->MacroNames(), (std::vector<std::string>{"Boss fight"}));
    EXPECT_EQ(panel->DeleteMacro(), 0); // row 0 was selected again
    EXPECT_EQ(panel->DeleteMacro(), -1);
    EXPECT_FALSE(panel->FindSubControl("macro_action_layout")->IsEnabled());
    EXPECT_FALSE(panel->FindSubControl("macro_btn_name_edit")->IsEnabled());
}

TEST_F(MacroControlTest, SavedActionsLoadBackAndAnEmptyDelayIsSavedAsZero)
{
    panel->AddMacro();
    // Hand-made actions take the fixed delay, 50 here, as event 1 in the saved file shows.
    panel->InsertMouseAction(0x0201, 0);
    panel->InsertMouseAction(0x0202, 0);
    ASSERT_EQ(panel->ActionCount(), 2);
    auto* list = dynamic_cast<CListUI*>(panel->FindSubControl("macro_action_list"));
    auto* edit = dynamic_cast<CEditUI*>(dynamic_cast<CContainerUI*>(list->GetItemAt(0))->GetItemAt(2));
    edit->SetText("");
    panel->SaveSelectedMacro();
    // Saving writes the blank delay as 0 into both the file and the edit.
    EXPECT_EQ(edit->GetText(), "0");

    const Json::Value doc = ReadJsonFile(panel->Model().MacroFilePath(0));
    ASSERT_TRUE(doc.isObject());
    // The file stores delays as strings and the version as 64.
    EXPECT_EQ(doc["Version"].asInt(), 64);
    EXPECT_EQ(doc["MacroName"].asString(), "macro_1");
    ASSERT_EQ(doc["Events"].size(), 2u);
    EXPECT_EQ(doc["Events"][0]["Delay"].asString(), "0");
    EXPECT_EQ(doc["Events"][0]["Action"].asString(), "down");
    EXPECT_EQ(doc["Events"][1]["Delay"].asString(), "50");
    EXPECT_EQ(doc["Events"][1]["Type"].asInt(), 1);

    panel->DeleteAllActions();
    panel->SelectMacro(); // the file replaces what was not saved
    // The first row's delay of 0 comes from the saved file, not from the discarded list.
    EXPECT_EQ(Rows(), "down mouse_key_left 0, up mouse_key_left 50");
}

TEST_F(MacroControlTest, LoadedEventsAreNamedAndOddValuesAreSafe)
{
    const std::string file = (dir / "x.mac").string();
    // Odd values: a delay above 65535 and a negative delay both load as 65535, an empty delay
    // loads as 0, and Type 3 with Button 1 gets an empty name.
    std::ofstream(file) << R"({"Events":[
        {"Action":"down","Button":4,"Type":10,"Delay":"70000"},
        {"Action":"up","Button":2,"Type":9,"Delay":"-5"},
        {"Action":"down","Button":12,"Type":4,"Delay":"7"},
        {"Action":"up","Button":8,"Type":1,"Delay":""},
        {"Action":"down","Button":1,"Type":3,"Delay":"1"}]})";
    panel->LoadMacroActions(file);
    EXPECT_EQ(Rows(), "down A 65535, up LShift 65535, down mouse_move_to_left_text 7, up mouse_key_back 0, down  1");
    auto* list = dynamic_cast<CListUI*>(panel->FindSubControl("macro_action_list"));
    auto* move = dynamic_cast<CContainerUI*>(list->GetItemAt(2));
    // A move row shows its distance, 12, in the second cell, styled as text while the first cell
    // gets the mouse style.
    EXPECT_EQ(move->GetItemAt(1)->GetText(), "12");
    EXPECT_EQ(move->GetItemAt(1)->GetUserData(), "macro_label_text_style");
    EXPECT_EQ(move->GetItemAt(0)->GetUserData(), "macro_label_mouse_style");
    EXPECT_EQ(dynamic_cast<CContainerUI*>(list->GetItemAt(0))->GetItemAt(0)->GetUserData(), "macro_label_keyboard_style");

    std::ofstream((dir / "bad.mac").string()) << "{not json";
    panel->LoadMacroActions((dir / "bad.mac").string());
    // Text that is not JSON loads no actions.
    EXPECT_EQ(panel->ActionCount(), 0);
}

TEST_F(MacroControlTest, RecordingTimingModes)
{
    panel->AddMacro();
    // Measured: A down, 120 ms, A up, 300 ms, B down, 40 ms, B up.
    panel->BeginRecording(CMacroControlUI::kMeasured);
    auto* stop = dynamic_cast<CRedioMacroButtonUI*>(panel->FindSubControl("macro_btn_stopredio"));
    ASSERT_NE(stop, nullptr) << "the stop button pulses while a recording runs";
    EXPECT_TRUE(stop->IsPulsing());
    // While recording, the start button is hidden and the delay edit is disabled. EndRecording
    // restores both.
    EXPECT_FALSE(panel->FindSubControl("macro_btn_starredio")->IsOwnVisible());
    EXPECT_TRUE(panel->FindSubControl("macro_btn_stopredio")->IsOwnVisible());
    EXPECT_FALSE(panel->FindSubControl("macro_tab_macrodelay_edit")->IsEnabled());
    now += 10;
    Press(kScanA);
    now += 120;
    Release(kScanA);
    now += 300;
    Press(kScanB);
    now += 40;
    Release(kScanB);
    panel->EndRecording();
    EXPECT_FALSE(stop->IsPulsing());
    EXPECT_TRUE(panel->FindSubControl("macro_btn_starredio")->IsOwnVisible());
    EXPECT_TRUE(panel->FindSubControl("macro_tab_macrodelay_edit")->IsEnabled());
    EXPECT_EQ(Rows(), "down A 120, up A 300, down B 40, up B 0");

    // Constant 30.
    panel->DeleteAllActions();
    Edit("macro_fixed_time_edit")->SetText("30");
    panel->BeginRecording(CMacroControlUI::kConstant);
    Press(kScanA);
    Release(kScanA);
    Press(kScanB);
    panel->EndRecording();
    // Constant mode writes the fixed edit's value to every row whatever the clock says.
    EXPECT_EQ(Rows(), "down A 30, up A 30, down B 30");

    // A fixed delay the device cannot hold is cut, in the edit too; no delay at all in mode 3.
    Edit("macro_fixed_time_edit")->SetText("70000");
    panel->BeginRecording(CMacroControlUI::kConstant);
    // The clamp happens at BeginRecording and is written back into the edit.
    EXPECT_EQ(Edit("macro_fixed_time_edit")->GetText(), "65535");
    EXPECT_EQ(panel->FixedDelay(), 65535u);
    panel->EndRecording();
    panel->DeleteAllActions();
    panel->BeginRecording(CMacroControlUI::kNoDelay);
    now += 500;
    Press(kScanC);
    now += 500;
    Release(kScanC);
    EXPECT_EQ(Rows(), "down C 0, up C 0");

    // A pause longer than the device holds is cut to 65535.
    panel->DeleteAllActions();
    panel->BeginRecording(CMacroControlUI::kMeasured);
    Press(kScanA);
    now += 100000;
    Release(kScanA);
    // A 100000 ms gap is cut to 65535.
    EXPECT_EQ(Rows(), "down A 65535, up A 0");
}

TEST_F(MacroControlTest, RecordingFiltersAndPlacement)
{
    panel->AddMacro();
    panel->BeginRecording(CMacroControlUI::kMeasured);
    // Auto-repeat: only one down and one up.
    Press(kScanA);
    Press(kScanA);
    Press(kScanA);
    now += 120;
    Release(kScanA);
    // Repeated downs of a held key collapse into one down. The 120 ms is measured from the first
    // press.
    EXPECT_EQ(Rows(), "down A 120, up A 0");
    // A key outside the table is ignored.
    panel->RecordKeyEvent(kAppend, true, 0x7F, true);
    EXPECT_EQ(panel->ActionCount(), 2);
    panel->EndRecording();

    // Insert before A up: C down, C up in front of it, A up stays selected, A down's delay measured.
    panel->SelectAction(1);
    panel->BeginRecording(CMacroControlUI::kMeasured);
    now += 70;
    Press(kScanC, CMacroControlUI::kInsertBefore);
    now += 20;
    Release(kScanC, CMacroControlUI::kInsertBefore);
    // A down's delay changes from 120 to 70, the gap between A up at 1120 and C down at 1190,
    // because the row before the inserted events takes the measured gap.
    EXPECT_EQ(Rows(), "down A 70, down C 20, up C 0, up A 0");
    EXPECT_EQ(panel->SelectedAction(), 3);
    panel->EndRecording();

    // Insert after without a selection records nothing; replace keeps the action and the delay.
    panel->SelectAction(-1);
    panel->BeginRecording(CMacroControlUI::kNoDelay);
    Press(kScanB, CMacroControlUI::kInsertAfter);
    // With kInsertAfter and no selected row, nothing is added.
    EXPECT_EQ(panel->ActionCount(), 4);
    panel->EndRecording();
    panel->DeleteAllActions();
    const std::string file = (dir / "r.mac").string();
    std::ofstream(file) << R"({"Events":[{"Action":"down","Button":4,"Type":10,"Delay":"80"}]})";
    panel->LoadMacroActions(file);
    panel->SelectAction(0);
    panel->BeginRecording(CMacroControlUI::kNoDelay);
    Press(kScanB, CMacroControlUI::kReplace);
    // Replace swaps in the new key but keeps the row's action and its delay of 80, and a mouse
    // event replaces it the same way.
    EXPECT_EQ(Rows(), "down B 80");
    panel->RecordMouseEvent(CMacroControlUI::kReplace, 0x0204, 0, {0, 0});
    EXPECT_EQ(Rows(), "down mouse_key_right 80");
    panel->EndRecording();
}

TEST_F(MacroControlTest, MouseRecordingFilters)
{
    panel->AddMacro();
    // Clicks inside this screen rectangle are taken as the click that stops recording and are not
    // recorded.
    panel->SetStopButtonScreenRect({100, 100, 180, 130});
    panel->BeginRecording(CMacroControlUI::kNoDelay);
    panel->RecordMouseEvent(kAppend, 0x020B, 1, {0, 0}); // back down
    panel->RecordMouseEvent(kAppend, 0x020B, 2, {0, 0}); // forward down while back is held
    panel->RecordMouseEvent(kAppend, 0x020C, 1, {0, 0}); // back up
    panel->RecordMouseEvent(kAppend, 0x020B, 3, {0, 0}); // no such extra button
    panel->RecordMouseEvent(kAppend, 0x020A, 0, {0, 0}); // the wheel is no macro event
    panel->RecordMouseEvent(kAppend, 0x0201, 0, {120, 110}); // the click on the stop button
    panel->RecordMouseEvent(kAppend, 0x0202, 0, {120, 110});
    panel->EndRecording();
    // Only back down and back up remain. The second extra button pressed while back is held,
    // button 3, the wheel, and both stop-button clicks are all dropped.
    EXPECT_EQ(Rows(), "down mouse_key_back 0, up mouse_key_back 0");
}

TEST_F(MacroControlTest, HandMadeMouseActionsAndListOperations)
{
    panel->AddMacro();
    // A click on an empty list: down at row 0, up after it, both with the fixed delay.
    EXPECT_TRUE(panel->InsertMouseAction(0x0201, 0));
    EXPECT_TRUE(panel->InsertMouseAction(0x0202, 0));
    EXPECT_EQ(Rows(), "down mouse_key_left 50, up mouse_key_left 50");
    // A move the device cannot hold is refused, not wrapped to 44.
    Edit("mouse_x_left_edit")->SetText("300");
    // An X move above 255 makes InsertMouseAction return false and add no row.
    EXPECT_FALSE(panel->InsertMouseAction(0x0200, 0));
    Edit("mouse_x_left_edit")->SetText("255");
    EXPECT_TRUE(panel->InsertMouseAction(0x0200, 0));
    EXPECT_TRUE(panel->InsertMouseAction(0x020B, 1)); // back down
    EXPECT_EQ(Rows(), "down mouse_key_left 50, up mouse_key_left 50, down mouse_move_to_left_text 50, down mouse_key_back 50");
    // The move distance is stored in the button field.
    EXPECT_EQ(panel->ActionAt(2)->button, 255);

    panel->SelectAction(0);
    panel->MoveActionUp(); // nothing above row 0
    EXPECT_EQ(panel->SelectedAction(), 0);
    // MoveActionBottom takes left down from row 0 to the end, and the selection follows it to row
    // 3.
    panel->MoveActionBottom();
    EXPECT_EQ(panel->SelectedAction(), 3);
    panel->MoveActionDown(); // nothing below the last row
    EXPECT_EQ(Rows(), "up mouse_key_left 50, down mouse_move_to_left_text 50, down mouse_key_back 50, down mouse_key_left 50");
    panel->MoveActionTop();
    // MoveActionTop brings left down back to row 0, and MoveActionDown then puts it at row 1 with
    // the selection.
    panel->MoveActionDown();
    EXPECT_EQ(Rows(), "up mouse_key_left 50, down mouse_key_left 50, down mouse_move_to_left_text 50, down mouse_key_back 50");
    EXPECT_EQ(panel->SelectedAction(), 1);
    panel->DeleteAction();
    EXPECT_EQ(panel->ActionCount(), 3);
    panel->DeleteAllActions();
    EXPECT_EQ(panel->ActionCount(), 0);
    // Clearing all actions also clears the selection.
    EXPECT_EQ(panel->SelectedAction(), -1);
}

TEST_F(MacroControlTest, RecordingStopsAddingRowsAt4000)
{
    panel->AddMacro();
    std::string events = R"({"Events":[)";
    // The loaded list holds one row less than kMaxRecordedRows, leaving room for a single recorded
    // event.
    for (int i = 0; i < CMacroControlUI::kMaxRecordedRows - 1; ++i) {
        events += std::string(i == 0 ? "" : ",") + R"({"Action":"down","Button":4,"Type":10,"Delay":"1"})";
    }
    const std::string file = (dir / "long.mac").string();
    std::ofstream(file) << events << "]}";
    panel->LoadMacroActions(file);
    ASSERT_EQ(panel->ActionCount(), CMacroControlUI::kMaxRecordedRows - 1);
    panel->BeginRecording(CMacroControlUI::kNoDelay);
    Press(kScanB);
    Release(kScanB);
    panel->RecordMouseEvent(kAppend, 0x0201, 0, {0, 0});
    panel->EndRecording();
    // B down fills the last place, so B up and the left click are dropped and the count stops at
    // the limit.
    EXPECT_EQ(panel->ActionCount(), CMacroControlUI::kMaxRecordedRows);
    EXPECT_EQ(panel->ActionAt(CMacroControlUI::kMaxRecordedRows - 1)->action, "down") << "only B down found room";
}
