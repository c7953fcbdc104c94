// The mouse page's recoil tab driven through the main window, as a user would: the program under
// the headless host, the simulated mouse on its cable or its receiver, file dialogs answered by
// the test.
#include "ShellTestSupport.h"

#include <filesystem>
#include <thread>

#include "app/CMsgWnd.h"
#include "app/ShellWindows.h"
#include "devices/mouse/CHalvorynMouseDevice.h"
#include "editors/CShootControlUI.h"
#include "platform/JsonFile.h"
#include "platform/Paths.h"
#include "profiles/shoot/ShootPatterns.h"
#include "sim/DeviceFirmware.h"
#include "ui/COptionUI.h"
#include "ui/CTabLayoutUI.h"

using namespace korvalis;
using namespace korvalis::test;

namespace {

// Fixture for the recoil tab. It starts like the mouse page fixture, keeps the page's recoil
// editor, and dismisses every message box shown during a test, recording its text.
class MouseRecoilTabTest : public ShellFixture {
protected:
    void StartWith(sim::SimLink link)
    {
        // Here Plug gives a result object, checked through Ok().
        ASSERT_TRUE(desk->Plug(sim::DeviceKind::Mouse, link).Ok());
        Start();
        ASSERT_TRUE(WaitFor([&] {
            mouse = dynamic_cast<CHalvorynMouseDevice*>(main->CurrentPage());
            return mouse != nullptr && mouse->PageKeyMap()[0] != kMouseKeyNotFound;
        })) << "the mouse is found, shown and read";
        editor = mouse->ShootEditor();
        ASSERT_NE(editor, nullptr) << "the page holds the recoil editor";
        // On each idle pass, if the message window is visible, its text is appended to messages
        // and its confirm button clicked; true tells the host the pass did something. Any box a
        // test triggers is thus answered, and tests read messages to see what the user was told.
        scope.Host().SetIdleHandler([this] {
            auto* wnd = dynamic_cast<CMsgWnd*>(ShellWindows::Find("MsgWnd"));
            if (wnd == nullptr || !wnd->IsWindowVisible()) {
                return false;
            }
            messages.push_back(testkit::UIDriver::Find(*wnd, "MessageText")->GetText());
            EXPECT_TRUE(testkit::UIDriver(scope.Host()).Click(*wnd, "confirm_btn"));
            return true;
        });
    }
    // The idle handler captures this and writes to messages. It is cleared before the base
    // teardown so it cannot run against a fixture being torn down.
    void TearDown() override
    {
        scope.Host().SetIdleHandler({});
        ShellFixture::TearDown();
    }
    // Same polling as the mouse page fixture: up to 600 passes of 10 driver units each, checked
    // once more at the end.
    bool WaitFor(const std::function<bool()>& done)
    {
        for (int i = 0; i < 600 && !done(); ++i) {
            driver.Advance(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    CControlUI* Control(std::string_view name)
    {
        CControlUI* control = mouse->FindSubControl(name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    // When the control is missing, Control has already recorded the failure and nothing is sent.
    void Send(std::string_view name, std::string_view type = DUI_MSGTYPE_CLICK)
    {
        if (CControlUI* control = Control(name)) {
            main->m_PaintManager.SendNotify(control, type);
            driver.Pump();
        }
    }
    // A click on an option as the user makes it: a check toggles, an option of a group becomes
    // selected; then it tells.
    void Choose(std::string_view name)
    {
        if (auto* option = dynamic_cast<COptionUI*>(Control(name))) {
            option->Selected(option->GetGroup().empty() ? !option->IsSelected() : true, false);
            // The state is set first with false as the second argument. The SELECTCHANGED
            // notification comes from Send, so the handler sees the new state.
            Send(name, DUI_MSGTYPE_SELECTCHANGED);
        }
    }
    // The page takes an edit's text when it loses focus, hence KILLFOCUS after SetText.
    void Type(std::string_view edit, std::string_view text)
    {
        Control(edit)->SetText(text);
        Send(edit, DUI_MSGTYPE_KILLFOCUS);
    }
    std::string Text(std::string_view key) { return main->LanguageText(key); }
    std::shared_ptr<sim::DeviceFirmware> Firmware() { return desk->Firmware(sim::DeviceKind::Mouse); }
    // Counts logged host-to-device frames of 64 bytes whose code byte is kWriteShootData. Each
    // match adds 1 through the bool-to-size conversion. Tests clear the log first, so only frames
    // from the action under test are counted.
    size_t ShootFrames()
    {
        size_t n = 0;
        for (const sim::WireEntry& e : desk->Log()->Entries()) {
            n += e.direction == sim::WireDirection::HostToDevice && e.bytes.size() == 64 &&
                 e.bytes[frame::kCode] == command::kWriteShootData;
        }
        return n;
    }

    CHalvorynMouseDevice* mouse = nullptr;
    CShootControlUI* editor = nullptr;
    // Texts of the message boxes the idle handler answered, in the order they were shown.
    std::vector<std::string> messages;
};

} // namespace

TEST_F(MouseRecoilTabTest, ABulletEditedOnTheTabReachesTheMouse)
{
    StartWith(sim::SimLink::Cable);
    Choose("system_Op_tab");
    auto* pages = dynamic_cast<CTabLayoutUI*>(Control("device_function_switch"));
    ASSERT_NE(pages, nullptr);
    // The page now shown in the function switch must be the one that contains the editor.
    auto* shown = dynamic_cast<CContainerUI*>(pages->GetItemAt(pages->GetCurSel()));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->FindSubControl("ShootControlItem"), editor)
        << "the mouse's system tab holds the recoil editor";
    EXPECT_EQ(editor->SelectedGun(), 0);
    EXPECT_EQ(editor->SelectedBullet(), 0);

    Choose("shoot_gun_op_2");
    Choose("bullet_op_4");
    ASSERT_EQ(editor->SelectedGun(), 2);
    ASSERT_EQ(editor->SelectedBullet(), 4);
    // Choosing gun 2 also moves the picture switch to page 2.
    EXPECT_EQ(dynamic_cast<CTabLayoutUI*>(Control("shoot_image_display_switch"))->GetCurSel(), 2);
    // The check's starting state depends on the stored pattern. If it is already on, it is turned
    // off first, so the next toggle always goes from off to on and the label changes to the left
    // text.
    if (dynamic_cast<COptionUI*>(Control("bullet_x_check"))->IsSelected()) {
        Choose("bullet_x_check");
        EXPECT_EQ(Control("bullet_x_check")->GetRawText(), "mouse_move_to_right_text");
    }
    Choose("bullet_x_check");
    EXPECT_EQ(Control("bullet_x_check")->GetRawText(), "mouse_move_to_left_text");
    Type("bullet_x_eidt", "12");
    Type("bullet_y_eidt", "30");
    Type("bullet_delay_eidt", "80");
    // The stored bullet must carry the x check's flag and the three typed numbers: 12, 30 and 80.
    EXPECT_EQ(editor->Store().LoadBullet(2, 4), (Bullet{true, 12, false, 30, 80}));

    // The log is cleared so ShootFrames counts only the save's frames.
    desk->Log()->Clear();
    Send("shootdate_save_btn");
    EXPECT_TRUE(messages.empty()) << messages.front();
    const std::optional<std::vector<uint8_t>> block = BuildShootBlock(editor->Store().LoadPatternEvents());
    ASSERT_TRUE(block);
    ASSERT_EQ(block->size(), 2920u) << "the factory patterns hold 180 events each";
    const std::vector<uint8_t> memory = Firmware()->ShootMemory();
    EXPECT_EQ(std::vector<uint8_t>(memory.begin(), memory.begin() + 2920), *block);
    // 2920 bytes go out as 52 frames of 56 bytes (2912) plus one of 8, which makes 53 frames.
    EXPECT_EQ(ShootFrames(), 53u);

    // The next bullet and back: bullet 30 is the last one, previous goes back.
    Choose("bullet_op_29");
    Send("bullet_selected_next");
    EXPECT_EQ(editor->SelectedBullet(), 29);
    EXPECT_EQ(Control("bullet_select_index")->GetText(), "30");
    Send("bullet_selected_prev");
    EXPECT_EQ(editor->SelectedBullet(), 28);
}

TEST_F(MouseRecoilTabTest, FilesComeAndGoThroughTheDialogsAndBadOnesAreRefusedWithAMessage)
{
    StartWith(sim::SimLink::Cable);
    Choose("shoot_gun_op_1");
    // Both files are captured after gun 1 is chosen and before any import, so they serve as the
    // reference for refused imports and for the reset.
    const std::string gun1 = ReadWholeFile(editor->Store().PatternPath(1));
    const std::string gun0 = ReadWholeFile(editor->Store().PatternPath(0));

    // Each bad file must produce exactly one message and leave gun 1's file byte for byte
    // unchanged. The large case is kMaxPatternFileBytes + 1 spaces, one byte over the limit.
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"not JSON", "recoil? no", "message_shoot_import_refused"},
        {"another document", R"({"profilename":"p","profileUUID":"u"})", "message_shoot_import_refused"},
        {"too large", std::string(kMaxPatternFileBytes + 1, ' '), "message_shoot_too_large"},
    };
    for (const Case& c : cases) {
        // The test writes the file and then makes the platform's file dialog answer with its path.
        platform.dialogAnswer = home.WriteFile("bad.shoot", c.bytes).string();
        messages.clear();
        Send("shootdate_import_btn");
        ASSERT_EQ(messages.size(), 1u) << c.what;
        EXPECT_EQ(messages[0], Text(c.message)) << c.what;
        EXPECT_EQ(ReadWholeFile(editor->Store().PatternPath(1)), gun1) << c.what;
    }

    // Export, then import the exported file into gun 1: gun 1 becomes gun 0, the others stay.
    Choose("shoot_gun_op_0");
    const std::filesystem::path out = home.Path() / "gun0.shoot";
    platform.dialogAnswer = out.string();
    messages.clear();
    Send("shootdate_export_btn");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(ReadWholeFile(out), gun0);
    Choose("shoot_gun_op_1");
    Send("shootdate_import_btn");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(ReadWholeFile(editor->Store().PatternPath(1)), gun0);
    // Gun 0's file is read again to show that the export and import left it as it was.
    EXPECT_EQ(ReadWholeFile(editor->Store().PatternPath(0)), gun0);

    // A cancelled dialog does nothing; the factory pattern comes back with the reset button.
    platform.dialogAnswer.reset();
    Send("shootdate_import_btn");
    Send("shootdate_reset_btn");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(ReadWholeFile(editor->Store().PatternPath(1)), gun1);
}

TEST_F(MouseRecoilTabTest, OnAnUnlinkedReceiverNothingIsSentAndTheUserIsTold)
{
    StartWith(sim::SimLink::Receiver);
    // Snapshot taken while the mouse is still linked, so an unchanged memory later shows the save
    // wrote nothing.
    const std::vector<uint8_t> before = Firmware()->ShootMemory();
    ASSERT_TRUE(desk->SetLinked(sim::DeviceKind::Mouse, false).Ok());
    desk->Log()->Clear();
    Send("shootdate_save_btn");
    EXPECT_EQ(ShootFrames(), 0u);
    EXPECT_EQ(Firmware()->ShootMemory(), before);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], Text("message_text_7"));

    // After relinking, the same save must go through without a message and send all 53 frames.
    ASSERT_TRUE(desk->SetLinked(sim::DeviceKind::Mouse, true).Ok());
    messages.clear();
    Send("shootdate_save_btn");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(ShootFrames(), 53u) << "on the receiver too: 52 chunks of 56 bytes and one of 8";
}

TEST_F(MouseRecoilTabTest, AtTheSmallestWindowTheWholeEditorCanStillBeReached)
{
    StartWith(sim::SimLink::Cable);
    Choose("system_Op_tab");
    // Lays the window out again and checks that the control's rectangle lies wholly inside the
    // editor's rectangle.
    auto fits = [&](std::string_view name) {
        main->m_PaintManager.UpdateLayout();
        const UIRect shown = editor->GetPos();
        const UIRect r = Control(name)->GetPos();
        return r.left >= shown.left && r.right <= shown.right && r.top >= shown.top && r.bottom <= shown.bottom;
    };
    EXPECT_TRUE(fits("shootdate_save_btn")) << "the window's own size shows everything";
    // At the window's opening size the editor has no sideways scroll range.
    EXPECT_EQ(editor->GetScrollRange().cx, 0);

    CPaintManagerUI& pm = main->m_PaintManager;
    // 800 × 572 is scaled by the paint manager's DPI, so the window shrinks the same amount on any
    // display scale.
    main->ResizeClient(pm.ScaleValue(800), pm.ScaleValue(572)); // the smallest the window gets
    driver.Pump();
    EXPECT_FALSE(fits("shootdate_save_btn"));
    EXPECT_GT(editor->GetScrollRange().cx, 0) << "the editor scrolls sideways";
    // Scrolling the save button into view must also keep the x edit in view, so both are reachable
    // at once.
    editor->EnsureVisible(Control("shootdate_save_btn"));
    EXPECT_TRUE(fits("shootdate_save_btn"));
    EXPECT_TRUE(fits("bullet_x_eidt"));
}
