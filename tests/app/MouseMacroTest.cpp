// The mouse page's macro tab through the main window, on the simulated mouse: the key assignment
// editor's macro list follows an added, renamed and deleted macro, and a deleted macro takes the
// key that ran it back to its default, written to the mouse.
#include "ShellTestSupport.h"

#include <thread>

#include "app/CMsgWnd.h"
#include "app/ShellWindows.h"
#include "devices/mouse/CHalvorynMouseDevice.h"
#include "editors/CKeySetControlUI.h"
#include "editors/CMacroControlUI.h"
#include "profiles/DeviceDefaultTables.h"
#include "profiles/macro/MacroList.h"
#include "sim/DeviceFirmware.h"
#include "ui/CEditUI.h"
#include "ui/CListUI.h"

using namespace korvalis;
using namespace korvalis::test;

namespace {

// Plugs the simulated mouse and waits for its page before each test. An idle handler confirms
// every message window and counts them in questions.
class MouseMacroTest : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        ASSERT_TRUE(desk->Plug(sim::DeviceKind::Mouse));
        Start();
        // Polls up to 600 times, advancing simulated time by 10 ms and sleeping 1 ms of real time
        // each round.
        for (int i = 0; i < 600 && !Ready(); ++i) {
            driver.Advance(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(Ready()) << "the mouse is found, shown and read";
        // Every question is answered with OK.
        scope.Host().SetIdleHandler([this] {
            auto* wnd = dynamic_cast<CMsgWnd*>(ShellWindows::Find("MsgWnd"));
            if (wnd == nullptr || !wnd->IsWindowVisible()) {
                return false;
            }
            ++questions;
            EXPECT_TRUE(testkit::UIDriver(scope.Host()).Click(*wnd, "confirm_btn"));
            return true;
        });
    }
    void TearDown() override
    {
        scope.Host().SetIdleHandler({});
        ShellFixture::TearDown();
    }
    bool Ready()
    {
        mouse = dynamic_cast<CHalvorynMouseDevice*>(main->CurrentPage());
        // Ready needs the mouse page shown, its protocol open, key 2 mapped to a position and a
        // profile loaded. The test later reads the key matrix at key 2's position.
        return mouse != nullptr && mouse->Protocol().IsOpen() && mouse->PageKeyMap()[2] != kMouseKeyNotFound &&
               !mouse->CurrentProfileId().empty();
    }
    void Send(std::string_view name)
    {
        // Simulates a click by sending the click notification for the named control, then pumps so
        // the handlers' work runs.
        CControlUI* control = mouse->FindSubControl(name);
        ASSERT_NE(control, nullptr) << name;
        main->m_PaintManager.SendNotify(control, DUI_MSGTYPE_CLICK);
        driver.Pump();
    }
    std::vector<std::string> EditorNames()
    {
        std::vector<std::string> names;
        // Reads the item texts of the key editor's macro combo. If the combo is absent, the list
        // is empty.
        auto* list = dynamic_cast<CContainerUI*>(mouse->FindSubControl("keyset_macro_combo"));
        for (int i = 0; list != nullptr && i < list->GetCount(); ++i) {
            names.push_back(list->GetItemAt(i)->GetText());
        }
        return names;
    }

    CHalvorynMouseDevice* mouse = nullptr;
    int questions = 0;
};

} // namespace

TEST_F(MouseMacroTest, TheKeyEditorFollowsTheMacroListAndADeletedMacroFreesItsKey)
{
    CMacroControlUI* panel = mouse->MacroPanel();
    ASSERT_NE(panel, nullptr) << "the mouse page has its macro tab";
    Send("macro_btn_name_add");
    Send("macro_btn_name_add");
    // Each add names the new macro macro_N by its count.
    EXPECT_EQ(EditorNames(), (std::vector<std::string>{"macro_1", "macro_2"}));
    dynamic_cast<CEditUI*>(mouse->FindSubControl("macro_edit_macroname"))->SetText("Sweep");
    Send("macro_btn_name_edit");
    EXPECT_EQ(EditorNames(), (std::vector<std::string>{"macro_1", "Sweep"}));

    // The middle button runs "Sweep" and is written to the mouse.
    KeyAssignmentEntry middle = mouse->KeyList()[2];
    // The entry starts from key 2's current assignment, and only its type, high and low are
    // changed.
    middle.type = kAssignMacroEndMode;
    middle.high = 1;
    middle.low = 0;
    ASSERT_TRUE(mouse->StoreKeyAssignment(2, middle));
    // Stores the entry, then writes the key assignments to the simulated mouse. 0 is the expected
    // result of the write.
    ASSERT_EQ(mouse->WriteKeyAssignments(), 0);
    const std::vector<uint8_t> memory = desk->Firmware(sim::DeviceKind::Mouse)->MacroMemory();
    EXPECT_EQ(std::vector<uint8_t>(memory.begin(), memory.begin() + 6),
              (std::vector<uint8_t>{0xAA, 0x55, 0x16, 0x00, 0x01, 0x00}))
        << "one macro without events: 16 + 6 bytes";

    // Deleting it asks twice; the key goes back to the middle button, on the mouse too.
    dynamic_cast<CListUI*>(mouse->FindSubControl("macro_name_list"))->SelectItem(1, false, false);
    // Deleting the selected macro raises two confirmations, and the idle handler answers both.
    Send("macro_btn_name_sub");
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(EditorNames(), (std::vector<std::string>{"macro_1"}));
    // The deleted macro's key takes back the type and high of the default table's entry 2.
    EXPECT_EQ(mouse->KeyList()[2].type, kMouseDefaultKeyTable[2].type);
    EXPECT_EQ(mouse->KeyList()[2].high, kMouseDefaultKeyTable[2].high);
    const std::vector<uint8_t> matrix = desk->Firmware(sim::DeviceKind::Mouse)->KeyMatrix();
    // Each key takes 3 bytes in the firmware matrix, in the order type, high, low, starting at 3
    // times the key's mapped position.
    const uint32_t at = mouse->PageKeyMap()[2];
    EXPECT_EQ(std::vector<uint8_t>(matrix.begin() + 3 * at, matrix.begin() + 3 * at + 3),
              (std::vector<uint8_t>{kMouseDefaultKeyTable[2].type, kMouseDefaultKeyTable[2].high,
                                    kMouseDefaultKeyTable[2].low}));
}
