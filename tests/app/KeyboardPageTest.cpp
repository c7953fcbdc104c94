// The keyboard page and its profile bar driven through the main window, as a user would: the
// program under the headless host, the simulated keyboard on its cable.
#include "ShellTestSupport.h"

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/CMsgWnd.h"
#include "app/DeviceHook.h"
#include "app/DesktopSettings.h"
#include "app/ShellWindows.h"
#include "devices/keyboard/CHalvorynKeyboardDevice.h"
#include "discovery/DeviceStrip.h"
#include "editors/CDeviceProfileUI.h"
#include "editors/CKeySetControlUI.h"
#include "editors/CMacroControlUI.h"
#include "ui/CEditUI.h"
#include "ui/CListUI.h"
#include "ui/CMenuUI.h"
#include "ui/CMenuWnd.h"
#include "platform/JsonFile.h"
#include "platform/Paths.h"
#include "sim/DeviceFirmware.h"
#include "ui/CComboUI.h"
#include "ui/COptionUI.h"

using namespace korvalis;
using namespace korvalis::test;

namespace {

// Starts the program with a simulated keyboard on its cable. It answers every message box itself
// and records each box's text, so tests can count questions and refusals.
class KeyboardPageTest : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // The keyboard is plugged in before Start, so the program finds it at startup.
        ASSERT_TRUE(desk->Plug(sim::DeviceKind::Keyboard));
        Start();
        // Waits until the shown page is the keyboard's and all 104 of its keys have been read from
        // it.
        ASSERT_TRUE(WaitFor([&] {
            kb = dynamic_cast<CHalvorynKeyboardDevice*>(main->CurrentPage());
            return kb != nullptr && kb->DeviceKeyCount() == 104;
        })) << "the keyboard is found, shown and read";
        bar = kb->ProfileBar();
        ASSERT_NE(bar, nullptr);
        // At each idle moment, a visible message window is answered: its text goes to messages,
        // and confirm or cancel is clicked as answerCancel says. Returning true reports that a box
        // was handled.
        scope.Host().SetIdleHandler([this] {
            auto* wnd = dynamic_cast<CMsgWnd*>(ShellWindows::Find("MsgWnd"));
            if (wnd == nullptr || !wnd->IsWindowVisible()) {
                return false;
            }
            messages.push_back(testkit::UIDriver::Find(*wnd, "MessageText")->GetText());
            EXPECT_TRUE(testkit::UIDriver(scope.Host()).Click(*wnd, answerCancel ? "cancel_btn" : "confirm_btn"));
            return true;
        });
    }
    void TearDown() override
    {
        // The handler captures this, so it is cleared before the fixture is torn down.
        scope.Host().SetIdleHandler({});
        ShellFixture::TearDown();
    }

    bool WaitFor(const std::function<bool()>& done)
    {
        // At most 600 rounds of 10 ms of driver time, about six simulated seconds. The 1 ms real
        // sleep gives the device's own threads time to run. The last call gives the outcome.
        for (int i = 0; i < 600 && !done(); ++i) {
            driver.Advance(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    // A notification from one of the keyboard page's own controls (names repeat across pages).
    void Send(std::string_view name, std::string_view type = DUI_MSGTYPE_CLICK)
    {
        // Searched within the keyboard page only, because other pages use the same control names.
        CControlUI* control = kb->FindSubControl(name);
        ASSERT_NE(control, nullptr) << name;
        main->m_PaintManager.SendNotify(control, type);
        // Pump runs what the notification posted before the test checks the result.
        driver.Pump();
    }
    // Names in list order, as the bar's model holds them.
    std::vector<std::string> Names() const { return bar->Model().Names(); }
    // The profile list file holds JSON, despite its extension.
    Json::Value List() { return ReadJsonFile(UserDataFolder("keyboard") + "ProfileList.ini"); }
    // The simulated keyboard's own state, read directly to see what reached the device.
    std::shared_ptr<sim::DeviceFirmware> Firmware() { return desk->Firmware(sim::DeviceKind::Keyboard); }
    // Texts in the program's current language, so the checks do not depend on which language that
    // is.
    std::string Text(std::string_view key) { return main->LanguageText(key); }

    CHalvorynKeyboardDevice* kb = nullptr;
    CDeviceProfileUI* bar = nullptr;
    std::vector<std::string> messages;
    bool answerCancel = false;
};

} // namespace

TEST_F(KeyboardPageTest, BarOperationsFollowTheProfileRules)
{
    EXPECT_EQ(Names(), std::vector<std::string>{"profile1"});
    EXPECT_EQ(bar->GetNameText(), "profile1");
    EXPECT_FALSE(bar->IsProfileMenuShown());
    // Opens the profile menu.
    Send("profile_fun_spread_btn");
    EXPECT_TRUE(bar->IsProfileMenuShown());

    // Add up to 50; the 51st is refused.
    for (int i = 0; i < 55; ++i) {
        Send("device_add_btn");
    }
    EXPECT_EQ(bar->GetProfileCount(), 50);
    EXPECT_EQ(Names()[1], "profile2");
    // Adding never moves the bar's selection away from entry 0.
    EXPECT_EQ(bar->GetSelectedIndex(), 0) << "the view keeps its selection";
    // profileselect is zero-based: 49 is the fiftieth and newest entry.
    EXPECT_EQ(List()["profileselect"].asInt(), 49) << "the file names the newest entry";

    // Copy: "profile1 copy", then "profile1 copy copy" (copy has no limit).
    Send("device_copy_btn");
    Send("device_copy_btn");
    // The copies are appended after the 50 added entries, at indices 50 and 51.
    EXPECT_EQ(Names().at(50), "profile1 copy");
    EXPECT_EQ(Names().at(51), "profile1 copy copy");

    // Rename: another entry's name in other letter case is refused, a blank name too, the
    // entry's own name in other case is taken.
    bar->SetNameText("PROFILE2");
    Send("device_profile_edit_save_btn");
    bar->SetNameText("   ");
    Send("device_profile_edit_save_btn");
    // Each refusal shows one message box: message_text_5 for the taken name, message_text_25 for
    // the blank one.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], Text("message_text_5"));
    EXPECT_EQ(messages[1], Text("message_text_25"));
    bar->SetNameText("Profile1");
    Send("device_profile_edit_save_btn");
    EXPECT_EQ(Names()[0], "Profile1");
    EXPECT_EQ(messages.size(), 2u);

    // Delete the selected entry 0: entry 0 (the old profile2) becomes current and its document
    // is gone from the folder.
    const std::string firstId = bar->GetCurrentProfileId();
    Send("device_sub_btn");
    EXPECT_FALSE(std::filesystem::exists(UserDataFolder("keyboard") + firstId + ".Json"));
    EXPECT_EQ(Names()[0], "profile2");
    EXPECT_EQ(bar->GetSelectedIndex(), 0);
    EXPECT_EQ(kb->CurrentProfileId(), bar->GetCurrentProfileId());
    EXPECT_EQ(List()["profileselect"].asInt(), 0);
}

TEST_F(KeyboardPageTest, ImportRefusesAHostileFileAndExportWritesTheDocument)
{
    // Not a profile: an array, a document with an identifier that is a path, and broken JSON.
    for (const char* text : {"[1,2,3]", R"({"profilename":"x","profileUUID":"../../etc/passwd","Device":[]})",
                             "{\"profilename\": "}) {
        // Each of the three files is offered through the faked file dialog.
        const std::filesystem::path file = home.WriteFile("hostile.json", text);
        platform.dialogAnswer = file.string();
        messages.clear();
        const std::vector<std::string> before = Names();
        Send("device_import_btn");
        // Only the document with the path-like identifier is a well-formed profile. The other two
        // are refused with one message each and leave the list unchanged.
        if (std::string(text).find("passwd") == std::string::npos) {
            EXPECT_EQ(Names(), before) << text;
            ASSERT_EQ(messages.size(), 1u) << text;
            EXPECT_EQ(messages[0], Text("message_import_refused"));
        } else {
            // A profile whose identifier is not ours: imported under a fresh identifier.
            ASSERT_EQ(Names().size(), before.size() + 1);
            // The imported profile is named after its file, not after its profilename member.
            EXPECT_EQ(Names().back(), "hostile");
            EXPECT_TRUE(messages.empty());
        }
    }
    // The path-like identifier created nothing outside the data folder.
    EXPECT_FALSE(std::filesystem::exists(home.Path() / "etc"));

    const std::filesystem::path out = home.Path() / "out.json";
    platform.dialogAnswer = out.string();
    Send("device_export_btn");
    const Json::Value exported = ReadJsonFile(out.string());
    EXPECT_EQ(exported["profileUUID"].asString(), bar->GetCurrentProfileId());
    EXPECT_TRUE(exported["Device"].isArray());
}

TEST_F(KeyboardPageTest, SwitchingAndResettingWriteTheProfileToTheKeyboard)
{
    Send("profile_fun_spread_btn");
    Send("device_add_btn");
    // The new profile uses the host-drawn audio mode; switching to it writes entry 0's code.
    Json::Value list = List();
    const std::string newId = list["profilelist"][1]["profileUUID"].asString();
    Json::Value doc = ReadJsonFile(UserDataFolder("keyboard") + newId + ".Json");
    doc["Device"][0]["LightInfo"]["SelectItem"] = 29;
    doc["Device"][0]["SystemStages"]["PollingRate"] = 2;
    WriteJsonFile(UserDataFolder("keyboard") + newId + ".Json", doc);

    // The user picks entry 1 in the drop-down; 400 ms later the page switches.
    auto* combo = dynamic_cast<CComboUI*>(kb->FindSubControl("device_profile_combo"));
    ASSERT_NE(combo, nullptr);
    combo->SelectItem(1, false, true);
    driver.Pump();
    EXPECT_TRUE(kb->CurrentProfileId() != newId) << "not before the timer";
    driver.Advance(400);
    EXPECT_EQ(kb->CurrentProfileId(), newId);
    // As these checks read it, byte 1 of the firmware parameters is the lighting code that was
    // sent and byte 22 is the polling rate.
    const std::vector<uint8_t> p = Firmware()->Parameters();
    EXPECT_EQ(p[1], 0) << "SelectItem 29 sends the code of entry 0";
    EXPECT_EQ(p[22], 2) << "polling rate of the new profile";
    EXPECT_TRUE(messages.empty());

    // Reset asks first; declining changes nothing.
    answerCancel = true;
    // With answerCancel set, the idle handler clicks cancel on the reset question.
    Send("device_reset_btn");
    EXPECT_EQ(ReadJsonFile(UserDataFolder("keyboard") + newId + ".Json")["Device"][0]["LightInfo"]["SelectItem"].asInt(),
              29);
    answerCancel = false;
    Send("device_reset_btn");
    EXPECT_EQ(ReadJsonFile(UserDataFolder("keyboard") + newId + ".Json")["Device"][0]["LightInfo"]["SelectItem"].asInt(),
              1);
    EXPECT_EQ(Firmware()->Parameters()[22], 0) << "the reset profile went to the keyboard";
    // Both presses asked; the first question showed message_text_22.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], Text("message_text_22"));
}

TEST_F(KeyboardPageTest, SystemTabOptionsAreStoredAndSent)
{
    auto* tab = dynamic_cast<COptionUI*>(kb->FindSubControl("system_Op_tab"));
    tab->Selected(true, true);
    driver.Pump();
    // Function page 4 is the system tab.
    EXPECT_EQ(kb->GetFunctionPage(), 4);

    auto* polling = dynamic_cast<COptionUI*>(kb->FindSubControl("polling_rate_option_3"));
    ASSERT_NE(polling, nullptr);
    polling->Selected(true, true);
    driver.Pump();
    // The polling option is sent at once as parameter byte 22.
    EXPECT_EQ(Firmware()->Parameters()[22], 3);
    EXPECT_EQ(kb->SystemStages().pollingRate, 3);

    auto* win = dynamic_cast<COptionUI*>(kb->FindSubControl("winlockflag_option"));
    win->Selected(true, true);
    driver.Pump();
    EXPECT_EQ(Firmware()->Parameters()[21], 1);

    auto* delay = dynamic_cast<COptionUI*>(kb->FindSubControl("repeat_delay_check_2"));
    const auto before = Firmware()->Counters().commands;
    delay->Selected(true, true);
    driver.Pump();
    EXPECT_EQ(kb->SystemStages().repeatDelay, 2);
    // The repeat delay is only stored: no command reaches the keyboard, yet the label shows 750ms
    // for option 2 and the profile file holds the setting.
    EXPECT_EQ(Firmware()->Counters().commands, before) << "the repeat delay stays in the profile";
    EXPECT_NE(kb->FindSubControl("repeat_delay_time_label1")->GetText().find("750ms"), std::string::npos);
    // GetProfilePath names the current profile's document, which holds both system settings.
    const Json::Value saved = ReadJsonFile(kb->GetProfilePath());
    EXPECT_EQ(saved["Device"][0]["SystemStages"]["RepeatDelay"].asInt(), 2);
    EXPECT_EQ(saved["Device"][0]["SystemStages"]["WinFlag"].asInt(), 1);

    kb->FindSubControl("repeat_input_richedit")->SetText("aaaa");
    // reset_repeat_btn clears the field used to try out the repeat.
    Send("reset_repeat_btn");
    EXPECT_EQ(kb->FindSubControl("repeat_input_richedit")->GetText(), "");
}

TEST_F(KeyboardPageTest, ProfileSwitchOnTheKeyboardShowsOnThePage)
{
    // The simulated keyboard reports a change from its own side. The test then waits until the
    // device object reads back active profile 3.
    ASSERT_TRUE(desk->Notify(sim::DeviceKind::Keyboard, 0x1103));
    ASSERT_TRUE(WaitFor([&] { return kb->ActiveProfile() == 3; }));
    driver.Advance(20); // the page follows at its next frame
    EXPECT_EQ(kb->FindSubControl("keyboard_onboard_profile")->GetText(), "Profile on the keyboard: 3");
    EXPECT_EQ(kb->LightInfo().blue, 255) << "profile 3's lighting read back";
}

TEST_F(KeyboardPageTest, DefaultButtonAsksAndWritesTheDefaults)
{
    // Called directly rather than through the option, to set a non-default rate first.
    kb->OnPollingRateOption(3);
    EXPECT_EQ(Firmware()->Parameters()[22], 3);
    Send("default_btn");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], Text("message_text_22"));
    // After the confirmed question, polling rate 0 is both on the keyboard and in the page.
    EXPECT_EQ(Firmware()->Parameters()[22], 0);
    EXPECT_EQ(kb->SystemStages().pollingRate, 0);
}

TEST(DesktopSettings, EachDesktopGetsItsOwnSettingsProgram)
{
    struct Case {
        const char* desktop;
        DesktopSettingsPage page;
        const char* program;
        size_t tried;
    };
    // A colon-separated value containing GNOME is handled as GNOME. An unknown or empty desktop
    // gets six candidate programs, led by gnome-control-center.
    const Case cases[] = {
        {"GNOME", DesktopSettingsPage::kKeyboard, "gnome-control-center", 1},
        {"ubuntu:GNOME", DesktopSettingsPage::kMouse, "gnome-control-center", 1},
        {"KDE", DesktopSettingsPage::kMouse, "systemsettings", 1},
        {"XFCE", DesktopSettingsPage::kKeyboard, "xfce4-keyboard-settings", 1},
        {"Hyprland", DesktopSettingsPage::kKeyboard, "gnome-control-center", 6},
        {"", DesktopSettingsPage::kMouse, "gnome-control-center", 6},
    };
    for (const Case& c : cases) {
        const auto commands = DesktopSettingsCommands(c.desktop, c.page);
        ASSERT_EQ(commands.size(), c.tried) << c.desktop;
        EXPECT_EQ(commands[0][0], c.program) << c.desktop;
    }
    // The second argument names the settings page to open.
    EXPECT_EQ(DesktopSettingsCommands("KDE", DesktopSettingsPage::kMouse)[0][1], "kcm_mouse");
    EXPECT_EQ(DesktopSettingsCommands("GNOME", DesktopSettingsPage::kKeyboard)[0][1], "keyboard");
}

TEST_F(KeyboardPageTest, WithoutDesktopSettingsTheUserIsTold)
{
    // A PATH that points at an empty folder leaves no settings program to start, which must end in
    // a message rather than silence.
    ScopedEnv path("PATH", (home.Path() / "empty").string());
    Send("windowdeviceset_0");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], Text("message_desktop_settings_missing"));
}

TEST_F(KeyboardPageTest, TheKeyPictureIsReachedChosenAndOpenedWithTheKeyboardAlone)
{
    // Keys go to the main window, with optional modifier flags.
    auto press = [&](uint32_t key, uint16_t modifiers = 0) { driver.PressKey(*main, key, modifiers); };
    auto focus = [&] { return main->m_PaintManager.GetFocus(); };
    // Tab reaches the picture once: its first key, named as a screen reader says it.
    CControlUI* first = nullptr;
    // Tab is pressed up to 80 times, until the focus lands on a key button.
    for (int i = 0; i < 80 && first == nullptr; ++i) {
        press(UIKEY_TAB);
        if (focus() != nullptr && focus()->GetClass() == "DeviceKeyButton") {
            first = focus();
        }
    }
    ASSERT_NE(first, nullptr) << "Tab reaches the key picture";
    press(UIKEY_TAB);
    EXPECT_NE(focus()->GetClass(), "DeviceKeyButton") << "the picture is one stop of the Tab key";
    // Shift+Tab comes back to the same first key. That key is key_0, with the accessible name "Key
    // " plus its label and a button role.
    press(UIKEY_TAB, UIKEYSTATE_SHIFT);
    ASSERT_EQ(focus(), first);
    EXPECT_EQ(first->GetName(), "key_0");
    EXPECT_EQ(first->GetAccessibleName(), "Key " + first->GetText());
    EXPECT_EQ(first->GetAccessibleRole(), UIAccessibleRole::kButton);

    // The arrows move along the row and down to the next one; Enter opens the key as a click does.
    press(UIKEY_RIGHT);
    CControlUI* right = focus();
    ASSERT_NE(right, first);
    EXPECT_EQ(right->GetClass(), "DeviceKeyButton");
    EXPECT_GT(right->GetPos().left, first->GetPos().left);
    // Right moves to a key further right whose top is within one key height, that is, in the same
    // row.
    EXPECT_LT(std::abs(right->GetPos().top - first->GetPos().top), first->GetHeight());
    press(UIKEY_DOWN);
    CControlUI* below = focus();
    EXPECT_GT(below->GetPos().top, right->GetPos().top);
    // Counts click notifications only from here on.
    testkit::NotificationRecorder clicks(main->m_PaintManager);
    press(UIKEY_RETURN);
    press(UIKEY_SPACE);
    // Enter and Space each produce one click notification for the focused key.
    EXPECT_EQ(clicks.Count("click", below->GetName()), 2) << "Enter and Space press the key as a click does";
    EXPECT_TRUE(main->m_PaintManager.IsFocusRingShown());

    // Every stop of the Tab key on the page has a name a screen reader can say.
    for (CControlUI* c : main->m_PaintManager.GetFocusOrder()) {
        EXPECT_FALSE(c->GetAccessibleName().empty()) << c->GetClass() << " \"" << c->GetName() << "\"";
    }
}

// ---- the key assignment editor on the keyboard page ------------------------------------------

namespace {

constexpr int kKeyOne = 22; // the page key of "1" (20 00 1E by default)

KeyCode CodeOf(const KeyAssignmentEntry& e)
{
    // Only the three code bytes, so entries compare by their code alone.
    return {e.type, e.high, e.low};
}

// Chooses the function item carrying number n in the editor's function list, as the user does.
void ChooseFunction(CHalvorynKeyboardDevice* kb, int n)
{
    auto* functions = dynamic_cast<CComboUI*>(kb->FindSubControl("keyset_function_combo"));
    ASSERT_NE(functions, nullptr);
    // The function is found by the number in each item's user data, not by its position. The test
    // fails if no item carries n.
    for (int i = 0; i < functions->GetCount(); ++i) {
        if (functions->GetItemAt(i)->GetUserData() == std::to_string(n)) {
            functions->SelectItem(i);
            return;
        }
    }
    FAIL() << "no function " << n;
}

} // namespace

TEST_F(KeyboardPageTest, KeyEditorTakesACapturedKeyAndWritesItToTheKeyboard)
{
    // Function page 2 is the key assignment tab.
    kb->SelectFunctionPage(2);
    CKeySetControlUI* editor = kb->KeySetEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->IsEditorShown()) << "hidden until a key is chosen";
    Send("key_" + std::to_string(kKeyOne));
    ASSERT_TRUE(editor->IsEditorShown());
    EXPECT_EQ(editor->ChosenFunction(), keyset_function::kDefault) << "the key's own default";
    EXPECT_FALSE(kb->FindSubControl("key_butt_keysave")->IsEnabled());

    // Choosing the keyboard function saves a keyboard code without a key at once, shown as off.
    ChooseFunction(kb, keyset_function::kKeyboard);
    driver.Pump();
    EXPECT_EQ(CodeOf(kb->KeyList()[kKeyOne]), (KeyCode{0x20, 0x00, 0x00}));
    EXPECT_EQ(kb->KeyButtons()[kKeyOne]->GetText(), Text("close_text"));
    // An edit not yet on the keyboard keeps the window busy, enables the device save and locks the
    // profile bar.
    EXPECT_FALSE(main->IsIdle()) << "an edit not on the keyboard yet";
    EXPECT_TRUE(kb->FindSubControl("key_butt_prosave")->IsEnabled());
    EXPECT_FALSE(bar->IsEnabled()) << "the profile bar waits for the edit";

    // The key edit takes the focus: the capture runs; right Ctrl selects the Ctrl option.
    main->SendMessage(kMsgKeyCapture, 1, 0);
    ASSERT_TRUE(scope.Host().HasRawInputTap());
    auto press = [&](uint32_t evdev) {
        scope.Host().InjectRawKey(evdev, true);
        scope.Host().InjectRawKey(evdev, false);
        driver.Pump();
    };
    press(97); // KEY_RIGHTCTRL
    EXPECT_EQ(editor->SelectedModifier(), 1);
    EXPECT_EQ(CodeOf(kb->KeyList()[kKeyOne]), (KeyCode{0x20, 0x01, 0x00})) << "stored as left Ctrl";
    press(30); // KEY_A
    // A fills the key byte with 0x04 and keeps the modifier.
    EXPECT_EQ(CodeOf(kb->KeyList()[kKeyOne]), (KeyCode{0x20, 0x01, 0x04}));
    EXPECT_EQ(kb->FindSubControl("keyset_keyboard_text_edit")->GetText(), Text("keyboard_key_A"));
    EXPECT_EQ(kb->KeyButtons()[kKeyOne]->GetText(), Text("keyboard_key_LCtrl") + "+" + Text("keyboard_key_A"));
    EXPECT_EQ(kb->KeyButtons()[kKeyOne]->GetToolTip(), kb->KeyButtons()[kKeyOne]->GetText());
    press(0x2FF); // a key the tables do not know changes nothing
    EXPECT_EQ(CodeOf(kb->KeyList()[kKeyOne]), (KeyCode{0x20, 0x01, 0x04}));
    main->SendMessage(kMsgKeyCapture, 0, 0);
    EXPECT_FALSE(scope.Host().HasRawInputTap()) << "the keys go back to the windows";

    // The Shift option instead of Ctrl.
    auto* shift = dynamic_cast<COptionUI*>(kb->FindSubControl("key_ComBox_check_2"));
    ASSERT_NE(shift, nullptr);
    // Shift replaces Ctrl rather than adding to it: 0x02, not 0x03.
    shift->Selected(true);
    driver.Pump();
    EXPECT_EQ(editor->SelectedModifier(), 2) << "one option at a time";
    EXPECT_EQ(CodeOf(kb->KeyList()[kKeyOne]), (KeyCode{0x20, 0x02, 0x04}));
    EXPECT_EQ(CodeOf(kb->ProfileData().GetKeyList()[kKeyOne]), (KeyCode{0x20, 0x02, 0x04})) << "in the profile";

    // Save to device: the keyboard's key matrix holds the new code.
    const uint8_t deviceKey = kb->KeyMaps().pageToKey[kKeyOne];
    ASSERT_NE(deviceKey, kNoDeviceKey);
    Send("key_butt_prosave");
    const std::vector<uint8_t> matrix = Firmware()->KeyMatrix();
    ASSERT_GT(matrix.size(), 3u * deviceKey + 2);
    EXPECT_EQ(matrix[3 * deviceKey], 0x20);
    EXPECT_EQ(matrix[3 * deviceKey + 1], 0x02);
    EXPECT_EQ(matrix[3 * deviceKey + 2], 0x04);
    EXPECT_TRUE(messages.empty());
    // A successful save clears the busy state and disables the key save button again.
    EXPECT_TRUE(main->IsIdle());
    EXPECT_FALSE(kb->FindSubControl("key_butt_keysave")->IsEnabled());

    // Default shows the key's own code again, and saving it brings the default back.
    Send("key_butt_keydefalut");
    EXPECT_EQ(editor->ChosenFunction(), keyset_function::kDefault);
    Send("key_butt_keysave");
    EXPECT_EQ(CodeOf(kb->KeyList()[kKeyOne]), (KeyCode{0x20, 0x00, 0x1E}));
}

TEST_F(KeyboardPageTest, AFailedKeyWriteIsShownAndTheEditStaysInTheProfile)
{
    kb->SelectFunctionPage(2);
    Send("key_" + std::to_string(kKeyOne));
    ChooseFunction(kb, keyset_function::kMedia);
    auto* media = dynamic_cast<CComboUI*>(kb->FindSubControl("keyset_media_combo"));
    ASSERT_NE(media, nullptr);
    media->SelectItem(1); // play/pause
    driver.Pump();
    // Play/pause is stored in the profile as media code 30 CD 00.
    EXPECT_EQ(CodeOf(kb->KeyList()[kKeyOne]), (KeyCode{0x30, 0xCD, 0x00}));
    sim::SimFault fault;
    fault.kind = sim::FaultKind::StatusError;
    fault.code = command::kWriteKeyMatrix;
    // The fault is set on the cable link: the key matrix write is answered with an error status.
    ASSERT_TRUE(desk->AddFault(sim::DeviceKind::Keyboard, sim::SimLink::Cable, fault));
    Send("key_butt_prosave");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], Text("message_text_7"));
    EXPECT_EQ(CodeOf(kb->KeyList()[kKeyOne]), (KeyCode{0x30, 0xCD, 0x00})) << "the edit stays in the profile";
    EXPECT_TRUE(main->IsIdle()) << "the failure is reported; the strip is free again";
}

TEST_F(KeyboardPageTest, KeyboardKeysOfferNoDpiOrGunFunctionsAndSuchCodesHideTheEditor)
{
    kb->SelectFunctionPage(2);
    CKeySetControlUI* editor = kb->KeySetEditor();
    ASSERT_NE(editor, nullptr);
    auto* functions = dynamic_cast<CComboUI*>(kb->FindSubControl("keyset_function_combo"));
    ASSERT_NE(functions, nullptr);
    for (int i = 0; i < functions->GetCount(); ++i) {
        const std::string& n = functions->GetItemAt(i)->GetUserData();
        // Function items 4 and 10 are hidden for keyboard keys; every other item stays visible.
        EXPECT_EQ(functions->GetItemAt(i)->IsOwnVisible(), n != "4" && n != "10") << "function " << n;
    }
    KeyAssignmentEntry dpi = kb->KeyList()[kKeyOne];
    dpi.type = 0x13;
    dpi.high = 0x01;
    // A code of type 0x13 is stored straight into the profile, without the editor.
    ASSERT_TRUE(kb->StoreKeyAssignment(kKeyOne, dpi));
    Send("key_" + std::to_string(kKeyOne));
    // Clicking that key leaves the editor hidden, while key 23, with an ordinary code, shows it.
    EXPECT_FALSE(editor->IsEditorShown());
    Send("key_23");
    EXPECT_TRUE(editor->IsEditorShown());

    // On the lighting tab a key click does not choose a key.
    kb->SelectFunctionPage(1);
    Send("key_" + std::to_string(kKeyOne));
    // On page 1 the click on kKeyOne leaves key 23 selected.
    EXPECT_EQ(kb->SelectedKey(), 23);
}

TEST_F(KeyboardPageTest, MacroIsAddedRecordedFromTheKeyboardAndSaved)
{
    CMacroControlUI* panel = kb->MacroPanel();
    ASSERT_NE(panel, nullptr) << "the keyboard's macro tab holds the panel";
    Send("macro_btn_name_add");
    ASSERT_EQ(panel->MacroNames(), (std::vector<std::string>{"macro_1"}));
    EXPECT_EQ(kb->KeySetEditor()->MacroCount(), 1) << "the key editor offers the new macro";

    auto* constant = dynamic_cast<COptionUI*>(kb->FindSubControl("macro_check_time"));
    ASSERT_NE(constant, nullptr);
    // A constant delay of 30 for every recorded event.
    constant->Selected(true);
    dynamic_cast<CEditUI*>(kb->FindSubControl("macro_fixed_time_edit"))->SetText("30");
    Send("macro_btn_starredio");
    ASSERT_TRUE(panel->IsRecording());
    ASSERT_TRUE(scope.Host().HasRawInputTap()) << "the keys are captured while recording";
    EXPECT_FALSE(main->IsIdle());
    // Each key sends two downs, as auto-repeat does, and then one up. The saved macro keeps one
    // down and one up per key.
    for (uint32_t evdev : {30u, 48u}) { // KEY_A, KEY_B
        scope.Host().InjectRawKey(evdev, true);
        scope.Host().InjectRawKey(evdev, true); // auto-repeat
        scope.Host().InjectRawKey(evdev, false);
        driver.Pump();
    }
    Send("macro_btn_stopredio");
    EXPECT_FALSE(panel->IsRecording());
    EXPECT_FALSE(scope.Host().HasRawInputTap()) << "the keys go back to the windows";
    EXPECT_TRUE(main->IsIdle());

    const Json::Value doc = ReadJsonFile(panel->Model().MacroFilePath(0));
    ASSERT_TRUE(doc.isObject()) << "stopping saves the macro";
    ASSERT_EQ(doc["Events"].size(), 4u);
    const char* actions[] = {"down", "up", "down", "up"};
    const int buttons[] = {4, 4, 5, 5};
    for (Json::ArrayIndex i = 0; i < 4; ++i) {
        EXPECT_EQ(doc["Events"][i]["Action"].asString(), actions[i]);
        EXPECT_EQ(doc["Events"][i]["Button"].asInt(), buttons[i]);
        EXPECT_EQ(doc["Events"][i]["Type"].asInt(), 10);
        EXPECT_EQ(doc["Events"][i]["Delay"].asString(), "30");
    }

    // Assigned to the key "1" and saved to the keyboard: its macro memory holds the block.
    kb->SelectFunctionPage(2);
    Send("key_" + std::to_string(kKeyOne));
    ChooseFunction(kb, keyset_function::kMacro);
    auto* macros = dynamic_cast<CComboUI*>(kb->FindSubControl("keyset_macro_combo"));
    ASSERT_NE(macros, nullptr);
    macros->SelectItem(0);
    driver.Pump();
    // The macro function gives the key type 0x70 with high byte 0.
    EXPECT_EQ(CodeOf(kb->KeyList()[kKeyOne]).type, 0x70);
    EXPECT_EQ(CodeOf(kb->KeyList()[kKeyOne]).high, 0);
    Send("key_butt_prosave");
    // The test checks the macro memory's fixed head, the bytes at offsets 16 to 19 and the sixteen
    // bytes from offset 22.
    const std::vector<uint8_t> memory = Firmware()->MacroMemory();
    ASSERT_GE(memory.size(), 38u);
    const std::vector<uint8_t> head(memory.begin(), memory.begin() + 6);
    EXPECT_EQ(head, (std::vector<uint8_t>{0xAA, 0x55, 0x26, 0x00, 0x01, 0x00}));
    EXPECT_EQ(memory[16], 0x12);
    EXPECT_EQ(memory[17], 0x00);
    EXPECT_EQ(memory[18], 0x04);
    EXPECT_EQ(memory[19], 0x00);
    const std::vector<uint8_t> events(memory.begin() + 22, memory.begin() + 38);
    EXPECT_EQ(events, (std::vector<uint8_t>{0x1E, 0x00, 0x8A, 0x04, 0x1E, 0x00, 0x0A, 0x04, 0x1E, 0x00, 0x8A, 0x05,
                                            0x1E, 0x00, 0x0A, 0x05}));
    EXPECT_TRUE(messages.empty());

    // Deleting the macro asks twice (it is in use), takes the key back to its default and writes it.
    dynamic_cast<CListUI*>(kb->FindSubControl("macro_name_list"))->SelectItem(0, false, false);
    Send("macro_btn_name_sub");
    EXPECT_EQ(messages, (std::vector<std::string>{Text("message_text_4"), Text("message_text_2")}));
    EXPECT_TRUE(panel->MacroNames().empty());
    EXPECT_EQ(kb->KeySetEditor()->MacroCount(), 0);
    EXPECT_EQ(CodeOf(kb->KeyList()[kKeyOne]), (KeyCode{0x20, 0x00, 0x1E}));
    const std::vector<uint8_t> matrix = Firmware()->KeyMatrix();
    const uint8_t deviceKey = kb->KeyMaps().pageToKey[kKeyOne];
    ASSERT_GT(matrix.size(), 3u * deviceKey + 2);
    EXPECT_EQ(matrix[3 * deviceKey], 0x20);
    EXPECT_EQ(matrix[3 * deviceKey + 2], 0x1E);
}

// A recording holds the keys (and, from the kernel's devices, the keyboards) only while it runs:
// the keyboard leaving and the window closing both end it.
TEST_F(KeyboardPageTest, TheCaptureEndsWhenTheKeyboardLeavesOrTheWindowCloses)
{
    Send("macro_btn_name_add");
    Send("macro_btn_starredio");
    ASSERT_TRUE(kb->MacroPanel()->IsRecording());
    ASSERT_TRUE(scope.Host().HasRawInputTap());
    ASSERT_TRUE(desk->Unplug(sim::DeviceKind::Keyboard));
    EXPECT_TRUE(WaitFor([&] { return !scope.Host().HasRawInputTap(); })) << "the keyboard left";

    ASSERT_TRUE(desk->Plug(sim::DeviceKind::Keyboard));
    // After replugging, the same page object comes back with its keys read.
    ASSERT_TRUE(WaitFor([&] { return main->CurrentPage() == kb && kb->DeviceKeyCount() == 104; }));
    Send("macro_btn_starredio");
    ASSERT_TRUE(scope.Host().HasRawInputTap());
    main->DestroyWindow();
    // The tap is checked only after the host's posted work has run.
    scope.Host().ProcessPosted();
    EXPECT_FALSE(scope.Host().HasRawInputTap()) << "the window closed";
}

TEST_F(KeyboardPageTest, ActionMenusImportAndExportGoThroughTheMainWindow)
{
    CMacroControlUI* panel = kb->MacroPanel();
    ASSERT_NE(panel, nullptr);
    kb->SelectFunctionPage(3); // the macro tab
    Send("macro_btn_name_add");
    ASSERT_EQ(panel->MacroNames(), (std::vector<std::string>{"macro_1"}));

    // "left_click" on an empty list: left down and left up, saved.
    MenuCommand click{"left_click", {}, {}, false};
    // The menu command arrives as a WM_MENUCLICK message whose lParam points at it.
    main->SendMessage(WM_MENUCLICK, 0, reinterpret_cast<LPARAM>(&click));
    ASSERT_EQ(panel->ActionCount(), 2);
    EXPECT_EQ(ReadJsonFile(panel->Model().MacroFilePath(0))["Events"].size(), 2u) << "saved at once";

    // A double click on a row opens the action menu; its first item opens the timing menu, whose
    // "no delays" item records in front of the selected action.
    auto menuOpen = [&](const char* name) -> WindowImplBase* {
        HeadlessWindow* popup = driver.NewestPopup();
        auto* window = popup != nullptr ? dynamic_cast<CMenuWnd*>(popup->Events()) : nullptr;
        return window != nullptr && window->IsWindow() && window->GetMenu() != nullptr &&
                       window->GetMenu()->GetName() == name
                   ? window
                   : nullptr;
    };
    auto* list = dynamic_cast<CListUI*>(kb->FindSubControl("macro_action_list"));
    // Row 1 is the left button's release.
    panel->SelectAction(1);
    main->m_PaintManager.SendNotify(list->GetItemAt(1), DUI_MSGTYPE_ITEMACTIVATE);
    driver.Pump();
    WindowImplBase* actionMenu = menuOpen("macro_action_menu");
    ASSERT_NE(actionMenu, nullptr) << "the action menu opens at the cursor";
    ASSERT_TRUE(driver.Click(*actionMenu, "macro_menu_previous"));
    WindowImplBase* timingMenu = menuOpen("macro_record_previous_menu");
    ASSERT_NE(timingMenu, nullptr);
    ASSERT_TRUE(driver.Click(*timingMenu, "redio_previous_ignore_time"));
    ASSERT_TRUE(panel->IsRecording());
    EXPECT_TRUE(scope.Host().HasRawInputTap());
    scope.Host().InjectRawKey(30, true); // A
    scope.Host().InjectRawKey(30, false);
    driver.Pump();
    // The click on the stop button reaches the capture too, and is not recorded.
    const UIRect stop = kb->FindSubControl("macro_btn_stopredio")->GetPos();
    ASSERT_FALSE(stop.IsEmpty()) << "the stop button is laid out where it is seen";
    const UIRect window = main->GetWindowRect();
    // Raw input uses screen coordinates: the window origin plus the control's centre.
    const UIPoint at{window.left + (stop.left + stop.right) / 2, window.top + (stop.top + stop.bottom) / 2};
    scope.Host().InjectRawInput({HostRawInput::kButtonDown, 0, false, 0, at});
    scope.Host().InjectRawInput({HostRawInput::kButtonUp, 0, false, 0, at});
    driver.Pump();
    // The notification is what actually stops the recording.
    Send("macro_btn_stopredio");
    const Json::Value events = ReadJsonFile(panel->Model().MacroFilePath(0))["Events"];
    ASSERT_EQ(events.size(), 4u);
    // Order now: left down, A down, A up, left up. The last event has type 1.
    EXPECT_EQ(events[1]["Button"].asInt(), 4) << "A went in front of the left button's release";
    EXPECT_EQ(events[2]["Button"].asInt(), 4);
    EXPECT_EQ(events[3]["Type"].asInt(), 1);

    // The mouse menu: its items are named by the button and what happens to it; "back_click"
    // puts the back button's press and release behind the selected action.
    MenuCommand mouseMenu{"macro_menu_mouse", {}, {}, false};
    // With action 3 selected, the back button's pair lands at indices 4 and 5.
    panel->SelectAction(3);
    main->SendMessage(WM_MENUCLICK, 0, reinterpret_cast<LPARAM>(&mouseMenu));
    WindowImplBase* buttons = menuOpen("macro_mouse_action_menu");
    ASSERT_NE(buttons, nullptr);
    CControlUI* backClick = testkit::UIDriver::Find(*buttons, "back_click");
    ASSERT_NE(backClick, nullptr);
    EXPECT_EQ(backClick->GetAccessibleName(), Text("mouse_key_back") + " " + Text("macro_menu_click_text"));
    ASSERT_TRUE(driver.Click(*buttons, "back_click"));
    ASSERT_EQ(panel->ActionCount(), 6);
    EXPECT_EQ(panel->ActionAt(4)->button, 0x08);
    EXPECT_EQ(panel->ActionAt(4)->action, "down");
    EXPECT_EQ(panel->ActionAt(5)->action, "up");
    // Removed again, higher index first so the lower one does not shift. This leaves the four
    // events that the export is compared with.
    panel->SelectAction(5);
    panel->DeleteAction();
    panel->SelectAction(4);
    panel->DeleteAction();
    panel->SaveSelectedMacro();

    // Export writes the macro's file; import takes it back as a new macro the key editor offers.
    const std::string exported = (home.Path() / "out.mac").string();
    // Export and import both take their path from the faked dialog answer.
    platform.dialogAnswer = exported;
    Send("macro_btn_export");
    EXPECT_EQ(ReadJsonFile(exported)["Events"], events);
    Send("macro_btn_import");
    EXPECT_EQ(panel->MacroNames(), (std::vector<std::string>{"macro_1", "macro_2"}));
    EXPECT_EQ(kb->KeySetEditor()->MacroCount(), 2);
    EXPECT_EQ(ReadJsonFile(panel->Model().MacroFilePath(1))["Events"], events);
    EXPECT_TRUE(messages.empty());

    // A file too large to be a macro, and one that is not a macro, are refused with their reason.
    const std::string big = (home.Path() / "big.mac").string();
    // One byte over kMaxMacroFileBytes. The second refused path is home's "data", which is not a
    // macro file; the two messages come in that order.
    std::ofstream(big) << std::string(kMaxMacroFileBytes + 1, ' ');
    platform.dialogAnswer = big;
    Send("macro_btn_import");
    platform.dialogAnswer = (home.Path() / "data").string();
    Send("macro_btn_import");
    EXPECT_EQ(messages, (std::vector<std::string>{Text("message_macro_import_too_large"),
                                                  Text("message_macro_import_refused")}));
    EXPECT_EQ(panel->MacroNames().size(), 2u) << "nothing was added";

    // A rename reaches the key editor's list and the key labels that name the macro.
    dynamic_cast<CListUI*>(kb->FindSubControl("macro_name_list"))->SelectItem(1, false, false);
    dynamic_cast<CEditUI*>(kb->FindSubControl("macro_edit_macroname"))->SetText("Reload");
    Send("macro_btn_name_edit");
    EXPECT_EQ(panel->MacroNames(), (std::vector<std::string>{"macro_1", "Reload"}));
    kb->SelectFunctionPage(2);
    Send("key_" + std::to_string(kKeyOne));
    ChooseFunction(kb, keyset_function::kMacro);
    auto* macros = dynamic_cast<CComboUI*>(kb->FindSubControl("keyset_macro_combo"));
    ASSERT_NE(macros, nullptr);
    ASSERT_EQ(macros->GetCount(), 2);
    EXPECT_EQ(macros->GetItemAt(1)->GetText(), "Reload");

    // Closing the window to the tray ends a recording that runs: no key stays held behind it.
    kb->SelectFunctionPage(3);
    Send("macro_btn_starredio");
    ASSERT_TRUE(panel->IsRecording());
    main->OnCloseButton();
    EXPECT_FALSE(panel->IsRecording());
    // Both the hook and the raw input tap are released.
    EXPECT_FALSE(main->Hook().IsInstalled());
    EXPECT_FALSE(scope.Host().HasRawInputTap());
    EXPECT_TRUE(main->IsIdle()) << "the strip and the profile bar are free again";
}
