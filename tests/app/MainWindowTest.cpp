/*
 * Runs the main shell window headlessly. ShellFixture supplies a fake platform with monitor size,
 * tray, dialog answers and settings, plus a UI driver and Start(), which creates the window. Tests
 * act on the window through sent and posted messages, clicks on named controls and hand-built
 * notifications. They then check the host window's geometry, visibility and state, the tray
 * fields, the settings file, input hooks and worker slots. Call order matters: most checks need
 * Start() first, posted messages act only after driver.Pump(), and timer-driven steps act only
 * after driver.Advance() moves the virtual clock.
 */
#include "devices/CHalvorynUSBDevice.h"
#include "discovery/DeviceStrip.h"
#include "ShellTestSupport.h"

#include "app/DeviceHook.h"

#include "app/CAboutWnd.h"
#include "app/CMsgWnd.h"
#include "app/ShellWindows.h"
#include "ui/CButtonUI.h"
#include "ui/CLabelUI.h"
#include "ui/CMenuWnd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace korvalis::test {
namespace {

using testkit::UIDriver;

class MainWindowTest : public ShellFixture {
protected:
    // Sends rather than posts the menu click, because lParam points at a stack MenuCommand that
    // must still exist while the window handles it. Only the item name is filled in.
    void Menu(const std::string& item)
    {
        MenuCommand command{item, {}, {}, false};
        main->SendMessage(WM_MENUCLICK, 0, reinterpret_cast<LPARAM>(&command));
    }
    // Calls the window's Notify directly instead of going through the paint manager, so the sender
    // need not be in the window's layout. Tests pass free-standing labels whose names alone pick
    // the handler.
    void Notify(const std::string& type, CControlUI& sender)
    {
        TNotifyUI msg;
        msg.sType = type;
        msg.pSender = &sender;
        main->Notify(msg);
    }
};

// The cases put the switch to 144 just above 1500x960 in each dimension. 1500x1080 and 1920x960
// still give 96, while 1501x961 gives 144, so each bound is exclusive.
TEST(WindowFit, DpiByMonitorSize)
{
    struct Case {
        int w, h, dpi;
    };
    const Case cases[] = {{2560, 1440, 144}, {1920, 1080, 144}, {1366, 768, 96},
                          {1500, 1080, 96},  {1920, 960, 96},   {1501, 961, 144}};
    for (const Case& c : cases) {
        EXPECT_EQ(CMainWnd::FitDpiForScreen(c.w, c.h), c.dpi) << c.w << "x" << c.h;
    }
}

TEST_F(MainWindowTest, StartsTitledShownAndFittedWithTheTrayIcon)
{
    // The fake monitor is large by default, so the fit picks 1500x960 at 144 DPI. That is 1.5
    // times the 1000x640 base size used at 96 DPI (144/96 = 1.5).
    Start();
    HeadlessWindow* w = MainHost();
    EXPECT_EQ(w->Title(), "KORVALIS Control Center");
    EXPECT_TRUE(w->IsVisible());
    EXPECT_EQ(w->Geometry().Width(), 1500);
    EXPECT_EQ(w->Geometry().Height(), 960);
    EXPECT_EQ(main->GetDpi(), 144);
    EXPECT_TRUE(main->IsInitDone());
    EXPECT_TRUE(platform.trayShown);
    EXPECT_EQ(platform.trayMessage, kMsgTrayIcon);
    EXPECT_EQ(platform.trayTip, "KORVALIS Control Center");
    // The assertion stops the test before the next line could dereference a null control.
    ASSERT_NE(Find("No_device_Link"), nullptr);
    EXPECT_TRUE(Find("No_device_Link")->IsVisible()) << "no device is connected";
    for (const char* name :
         {"closebtn", "maxbtn", "restorebtn", "minbtn", "skinbtn", "gamemodebtn", "cloudbtn", "smarteyesbtn",
          "setbtn", "device_select_layout", "device_select_prev", "device_select_next", "device_switch",
          "device_power_switch", "nodevice_ok_btn", "control_light_status", "setting_progress", "str_test"}) {
        EXPECT_NE(Find(name), nullptr) << name;
    }
    // The streamed front() only runs when the expectation fails, that is, when the error list is
    // not empty.
    EXPECT_TRUE(main->GetSkinErrors().empty()) << main->GetSkinErrors().front().ToString();
}

TEST_F(MainWindowTest, SmallMonitorKeepsTheBaseSize)
{
    // The monitor must be set before Start() so that the first fit already sees the small screen.
    platform.monitor = {0, 0, 1366, 768};
    Start();
    EXPECT_EQ(MainHost()->Geometry().Width(), 1000);
    EXPECT_EQ(MainHost()->Geometry().Height(), 640);
    EXPECT_EQ(main->GetDpi(), 96);
}

TEST_F(MainWindowTest, DisplayChangeRefitsTheWindow)
{
    Start();
    ASSERT_EQ(main->GetDpi(), 144);
    platform.monitor = {0, 0, 1366, 768};
    // The display-change message runs the fit again with the new monitor: 1366x768 gives 96 DPI
    // and the 1000-pixel base width.
    main->SendMessage(kMsgDisplayChange, 0, 0);
    EXPECT_EQ(main->GetDpi(), 96);
    EXPECT_EQ(MainHost()->Geometry().Width(), 1000);
    EXPECT_TRUE(MainHost()->IsVisible());
    // The second half checks that a refit resizes a hidden window (back to 1500 wide) without
    // showing it.
    main->ShowWindow(false);
    platform.monitor = {0, 0, 2560, 1440};
    main->SendMessage(kMsgDisplayChange, 0, 0);
    EXPECT_EQ(MainHost()->Geometry().Width(), 1500);
    EXPECT_FALSE(MainHost()->IsVisible()) << "a hidden window stays hidden";
}

TEST_F(MainWindowTest, CloseButtonHidesToTheTrayAndOnlyTheTrayExitEnds)
{
    Start();
    // With a tray, the close button only hides the window: the program keeps running and the
    // window still exists.
    ASSERT_TRUE(driver.Click(*main, "closebtn"));
    EXPECT_FALSE(MainHost()->IsVisible());
    EXPECT_FALSE(scope.Host().QuitRequested());
    EXPECT_TRUE(main->IsWindow());

    // Right click on the tray icon: the menu opens 10 ms later at the pointer.
    main->PostMessage(kMsgTrayIcon, 0, kTrayRightButtonUp);
    // Pumping delivers the tray message, but the menu is opened by a 10 ms timer, so no popup
    // exists until the clock advances.
    driver.Pump();
    EXPECT_EQ(driver.NewestPopup(), nullptr);
    driver.Advance(10);
    HeadlessWindow* menu = driver.NewestPopup();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->IsVisible());
    // The popup is closed first so that only the exit command remains to be handled.
    menu->RequestClose();
    driver.Pump();

    // Sending "exit" as the tray menu would quits with code 0, destroys the window and removes the
    // tray icon.
    Menu("exit");
    driver.Pump();
    EXPECT_TRUE(scope.Host().QuitRequested());
    EXPECT_EQ(scope.Host().QuitCode(), 0);
    EXPECT_FALSE(main->IsWindow());
    EXPECT_FALSE(platform.trayShown) << "the tray icon goes with the window";
}

TEST_F(MainWindowTest, WithoutATrayTheCloseButtonMinimises)
{
    // The fake platform reports no tray before Start(), so no icon is shown and close falls back
    // to minimising.
    platform.trayAvailable = false;
    Start();
    EXPECT_FALSE(platform.trayShown);
    ASSERT_TRUE(driver.Click(*main, "closebtn"));
    driver.Pump();
    EXPECT_TRUE(main->IsMinimized());
    EXPECT_FALSE(scope.Host().QuitRequested());
    // The window manager's close ends the program then.
    MainHost()->RequestClose();
    driver.Pump();
    EXPECT_TRUE(scope.Host().QuitRequested());
    EXPECT_EQ(scope.Host().QuitCode(), 0);
}

TEST_F(MainWindowTest, WithoutATrayGotItMinimisesInsteadOfHiding)
{
    platform.trayAvailable = false;
    Start();
    // Without a tray, the no-device dialog's button minimises and the window stays visible on the
    // task bar.
    ASSERT_TRUE(driver.Click(*main, "nodevice_ok_btn"));
    driver.Pump();
    EXPECT_TRUE(main->IsMinimized());
    EXPECT_TRUE(MainHost()->IsVisible()) << "still on the task bar, so it can be brought back";
}

TEST_F(MainWindowTest, WithATrayGotItHidesToTheTray)
{
    Start();
    // With a tray, the same button hides the window completely.
    ASSERT_TRUE(driver.Click(*main, "nodevice_ok_btn"));
    driver.Pump();
    EXPECT_FALSE(MainHost()->IsVisible());
}

// What a new user meets: no button that does nothing, tooltips in words, no file written
// before the user changes something.
TEST_F(MainWindowTest, TheFirstScreenHasOnlyWorkingButtonsReadableTipsAndWritesNothing)
{
    Start();
    // Each icon must be visible exactly when the window has a click handler for its name, so a
    // shown button always does something.
    for (const char* name : {"gamemodebtn", "cloudbtn", "smarteyesbtn", "skinbtn", "setbtn"}) {
        EXPECT_EQ(Find(name)->IsVisible(), main->HasClickHandler(name)) << name;
    }
    for (const char* name : {"minbtn", "maxbtn", "closebtn"}) {
        EXPECT_TRUE(Find(name)->IsVisible()) << name;
    }
    EXPECT_EQ(Find("minbtn")->GetToolTip(), "Minimize");
    EXPECT_EQ(Find("closebtn")->GetToolTip(), "Close to the tray");

    // The settings file must not exist after start-up alone. The first language change (wParam 0,
    // index 0) creates it and stores 2052 under LANGUAGE.
    const std::string settings = SettingsStore().Path();
    EXPECT_FALSE(std::filesystem::exists(settings)) << "nothing changed yet";
    main->SendMessage(kMsgLanguageChanged, 0, 0);
    EXPECT_TRUE(std::filesystem::exists(settings)) << "the first change writes it";
    EXPECT_EQ(SettingsStore().GetInt("LANGUAGE", 0), 2052);
}

TEST_F(MainWindowTest, StartedHiddenStaysInTheTrayWithTheDevicesOpenUntilWoken)
{
    // The keyboard is plugged in before the window exists, so the first scan can find it.
    ASSERT_TRUE(desk->Plug(sim::DeviceKind::Keyboard));
    main = std::make_unique<CMainWnd>();
    // Start() is skipped because SetStartHidden must be called before Create.
    main->SetStartHidden(true);
    ASSERT_TRUE(main->Create(nullptr, CMainWnd::kTitle, HostWindowKind::kTopLevel, {0, 0, 800, 572}));
    driver.Pump();
    driver.Advance(100);
    EXPECT_TRUE(platform.trayShown);
    EXPECT_FALSE(MainHost()->IsVisible());
    EXPECT_TRUE(main->DevicesStarted()) << "no picture is painted, the devices open all the same";
    // The first scan finds the keyboard and opens it; the window stays in the tray.
    bool open = false;
    // Each round moves the virtual clock by 10 ms and also sleeps 1 ms of real time, up to 600
    // rounds. The loop stops as soon as the first keyboard page reports its protocol open.
    for (int i = 0; i < 600 && !open; ++i) {
        driver.Advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto& pages = main->Strip()->KeyboardPages();
        open = !pages.empty() && pages.front()->Protocol().IsOpen();
    }
    EXPECT_TRUE(open) << "the keyboard is opened without the window";
    driver.Advance(500);
    EXPECT_FALSE(MainHost()->IsVisible()) << "the end of the first scan does not bring the window up";

    // Message MsgInstance with lParam 1 is the wake sent by a second copy. It shows and restores
    // the window that started hidden.
    main->PostMessage(Messages().MsgInstance, 0, 1); // a second start
    driver.Pump();
    EXPECT_TRUE(MainHost()->IsVisible());
    EXPECT_FALSE(main->IsMinimized());
}

TEST_F(MainWindowTest, StartedHiddenWithoutATrayTheWindowIsMinimised)
{
    // Without a tray, starting hidden means starting minimised, and the devices are still started.
    platform.trayAvailable = false;
    main = std::make_unique<CMainWnd>();
    main->SetStartHidden(true);
    ASSERT_TRUE(main->Create(nullptr, CMainWnd::kTitle, HostWindowKind::kTopLevel, {0, 0, 800, 572}));
    driver.Pump();
    driver.Advance(500);
    EXPECT_TRUE(MainHost()->IsVisible());
    EXPECT_TRUE(main->IsMinimized()) << "reachable from the task bar";
    EXPECT_TRUE(main->DevicesStarted());
}

TEST_F(MainWindowTest, WakeFromASecondCopyBringsTheHiddenWindowBack)
{
    Start();
    // The link is hidden here to prove the wake refreshes the no-device notice, as well as
    // showing, restoring and raising the window.
    Find("No_device_Link")->SetVisible(false);
    main->ShowWindow(false);
    int fronts = MainHost()->BroughtToFront();
    main->PostMessage(Messages().MsgInstance, 0, 1);
    driver.Pump();
    EXPECT_TRUE(MainHost()->IsVisible());
    EXPECT_FALSE(main->IsMinimized());
    EXPECT_GT(MainHost()->BroughtToFront(), fronts);
    EXPECT_TRUE(Find("No_device_Link")->IsVisible());
}

TEST_F(MainWindowTest, TrayLeftClickTogglesAndIsIgnoredWhileTheSystemSleeps)
{
    Start();
    // A tray left click toggles visibility, so two clicks end with the window shown again.
    main->PostMessage(kMsgTrayIcon, 0, kTrayLeftButtonUp);
    driver.Pump();
    EXPECT_FALSE(MainHost()->IsVisible());
    main->PostMessage(kMsgTrayIcon, 0, kTrayLeftButtonUp);
    driver.Pump();
    EXPECT_TRUE(MainHost()->IsVisible());

    // SendMessage acts at once, so no Pump is needed. Between suspend and resume, a tray click
    // changes nothing; after resume the toggle works again.
    main->SendMessage(kMsgPowerBroadcast, kPowerSuspend, 0);
    EXPECT_FALSE(main->IsAwake());
    main->SendMessage(kMsgTrayIcon, 0, kTrayLeftButtonUp);
    EXPECT_TRUE(MainHost()->IsVisible()) << "ignored while asleep";
    main->SendMessage(kMsgPowerBroadcast, kPowerResumeAutomatic, 0);
    main->SendMessage(kMsgTrayIcon, 0, kTrayLeftButtonUp);
    EXPECT_FALSE(MainHost()->IsVisible());
}

TEST_F(MainWindowTest, TitleBarButtonsChangeTheWindowState)
{
    Start();
    ASSERT_TRUE(driver.Click(*main, "maxbtn"));
    EXPECT_EQ(MainHost()->State(), HostWindowState::kMaximized);
    // The restore returns the window to normal first, so the minimise button is checked starting
    // from a normal window.
    main->SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    ASSERT_TRUE(driver.Click(*main, "minbtn"));
    EXPECT_EQ(MainHost()->State(), HostWindowState::kMinimized);
    main->ShowWindow(true);
    // The window is shown again first; with a tray, the no-device button then hides it.
    ASSERT_TRUE(driver.Click(*main, "nodevice_ok_btn"));
    EXPECT_FALSE(MainHost()->IsVisible());
}

// The end of the first device scan wakes the window as a second copy would; a window the user
// maximised meanwhile stays maximised (the wake only refreshes what it shows).
TEST_F(MainWindowTest, TheFirstScansWakeKeepsAMaximisedWindowMaximised)
{
    Start();
    ASSERT_TRUE(driver.Click(*main, "maxbtn"));
    ASSERT_EQ(MainHost()->State(), HostWindowState::kMaximized);
    // lParam 2 refreshes the window and leaves it maximised, while lParam 1 restores it from
    // maximised and keeps it visible.
    main->SendMessage(Messages().MsgInstance, 0, 2); // what the first scan's end posts
    EXPECT_EQ(MainHost()->State(), HostWindowState::kMaximized);
    main->SendMessage(Messages().MsgInstance, 0, 1); // a second copy brings it back
    EXPECT_NE(MainHost()->State(), HostWindowState::kMaximized);
    EXPECT_TRUE(MainHost()->IsVisible());
}

TEST_F(MainWindowTest, LightOwnerToggledByClickAndBySiblingPrograms)
{
    Start();
    CControlUI* status = Find("control_light_status");
    ASSERT_NE(status, nullptr);
    // The raw text is the language key; GetText returns its translation for the current language.
    EXPECT_EQ(status->GetRawText(), "控制灯光");
    EXPECT_EQ(status->GetText(), "Lighting: controlled by this program") << "the key is translated";
    ASSERT_TRUE(driver.Click(*main, "control_light_status"));
    EXPECT_FALSE(main->IsLightOwner());
    EXPECT_EQ(status->GetRawText(), "不控制灯光");

    // The message number is assigned at registration, so it is read from the table and not written
    // as a constant. Only (1, 1) is shown acting here; the other pairs leave the owner flag as it
    // was.
    const uint32_t set = Messages().MsgLightOwnerSet;
    main->SendMessage(set, 1, 1);
    EXPECT_TRUE(main->IsLightOwner());
    main->SendMessage(set, 0, 0); // wParam must be 1
    EXPECT_TRUE(main->IsLightOwner());
    main->SendMessage(set, 1, 7); // only 0 and 1 mean something
    EXPECT_TRUE(main->IsLightOwner());
}

TEST_F(MainWindowTest, LightOwnerDrivesHostLightingOfThePreCreatedPages)
{
    Start();
    ASSERT_NE(main->Strip(), nullptr);
    // Keyboard and mouse pages are joined into one list, so each state change can check that every
    // pre-created page follows it.
    std::vector<CHalvorynUSBDevice*> pages = main->Strip()->KeyboardPages();
    const auto& mice = main->Strip()->MousePages();
    pages.insert(pages.end(), mice.begin(), mice.end());
    ASSERT_EQ(pages.size(), 2u) << "the keyboard and mouse pages exist from start-up";
    auto all = [&](bool on) {
        return std::all_of(pages.begin(), pages.end(), [&](auto* p) { return p->IsHostLighting() == on; });
    };
    // Host lighting follows the owner flag: off after the status click, on again after (1, 1). It
    // also goes off on suspend and comes back on resume.
    EXPECT_TRUE(all(true));
    ASSERT_TRUE(driver.Click(*main, "control_light_status"));
    EXPECT_TRUE(all(false));
    main->SendMessage(Messages().MsgLightOwnerSet, 1, 1);
    EXPECT_TRUE(all(true));
    main->SendMessage(kMsgPowerBroadcast, kPowerSuspend, 0);
    EXPECT_TRUE(all(false)) << "nothing drives the lights while the system sleeps";
    main->SendMessage(kMsgPowerBroadcast, kPowerResumeAutomatic, 0);
    EXPECT_TRUE(all(true));
}

TEST_F(MainWindowTest, DpiEditIsClampedWhenItLosesTheFocus)
{
    Start();
    struct Case {
        const char* typed;
        const char* shown;
    };
    // The cases show the edit is clamped to 200..6500 when it loses focus. Empty, non-numeric and
    // negative input all become the lower bound 200, and 9000 becomes 6500.
    const Case cases[] = {{"100", "200"}, {"9000", "6500"}, {"3200", "3200"}, {"", "200"},
                          {"abc", "200"}, {"-5", "200"},    {"6500", "6500"}};
    // Only the control's name decides which handler runs, so a plain label is enough to receive
    // the clamped text.
    CLabelUI edit;
    edit.SetName("zynto_DPI_edit_3");
    for (const Case& c : cases) {
        edit.SetText(c.typed);
        Notify(DUI_MSGTYPE_KILLFOCUS, edit);
        EXPECT_EQ(edit.GetText(), c.shown) << "typed \"" << c.typed << "\"";
    }
}

TEST_F(MainWindowTest, ProfileChoiceStartsTheSwitchTimerAndKeyEditTogglesCapture)
{
    Start();
    DebugCapture debug;
    CLabelUI combo;
    combo.SetName("device_profile_combo");
    // The timer count is taken as a baseline, because other timers may already be running after
    // Start().
    size_t timers = scope.Host().ActiveTimers();
    Notify(DUI_MSGTYPE_ITEMSELECT, combo);
    EXPECT_EQ(scope.Host().ActiveTimers(), timers + 1) << "timer 1055";
    // After 400 ms of virtual time the count is back to the baseline, so the timer fired once and
    // removed itself.
    driver.Advance(400);
    EXPECT_EQ(scope.Host().ActiveTimers(), timers) << "one-shot";

    // The key edit's focus installs the capture hook (kind 1) and takes the windows' keys; losing
    // the focus gives them back.
    CLabelUI keyEdit;
    keyEdit.SetName("keyset_keyboard_text_edit");
    // Focus on the key edit installs the kind-1 hook after a pump and adds a raw-input tap on the
    // host.
    Notify(DUI_MSGTYPE_SETFOCUS, keyEdit);
    driver.Pump();
    EXPECT_TRUE(main->Hook().IsInstalled());
    EXPECT_EQ(main->Hook().Kind(), 1);
    EXPECT_TRUE(scope.Host().HasRawInputTap());
    // WM_ACTIVATE with wParam 0 is a deactivation. It removes the hook immediately, and a new
    // focus installs it again.
    main->SendMessage(WM_ACTIVATE, 0, 0); // the user turns to another window
    EXPECT_FALSE(main->Hook().IsInstalled()) << "no keys held for a window the user left";
    Notify(DUI_MSGTYPE_SETFOCUS, keyEdit);
    driver.Pump();
    EXPECT_TRUE(main->Hook().IsInstalled());
    Notify(DUI_MSGTYPE_KILLFOCUS, keyEdit);
    driver.Pump();
    EXPECT_FALSE(main->Hook().IsInstalled());
    EXPECT_FALSE(scope.Host().HasRawInputTap());
}

TEST_F(MainWindowTest, RecordingHooksSendTheirKindsMessagesForKeysAndButtons)
{
    Start();
    DebugCapture debug;
    // Kind 16 (insert after): keys and mouse buttons, each with its own message.
    ASSERT_EQ(main->Hook().InstallHooks(16, main.get(), true, true), 1);
    HostRawInput key;
    key.kind = HostRawInput::kKeyDown;
    key.evdevCode = 56; // left Alt: a system key
    ASSERT_TRUE(scope.Host().InjectRawInput(key));
    HostRawInput button;
    button.kind = HostRawInput::kButtonUp;
    button.button = 4; // forward
    ASSERT_TRUE(scope.Host().InjectRawInput(button));
    // Each debug line holds the hook's message name and the Win32 message number. 0x104 is the
    // system-key-down message, as left Alt produces; 0x20c is the extra-button-up message.
    EXPECT_TRUE(debug.Contains("hook message WM_HOOK_KEY_KBMACROLATER_MSG 0x104"));
    EXPECT_TRUE(debug.Contains("hook message WM_HOOK_KEY_MSMACROLATER_MSG 0x20c"));
    // Kind 1 (key capture) has no mouse message; without the keyboard part it installs nothing.
    ASSERT_EQ(main->Hook().InstallHooks(1, main.get(), true, true), 1);
    // The captured lines are cleared so the next check only sees output from after the kind-1
    // install.
    debug.lines.clear();
    ASSERT_TRUE(scope.Host().InjectRawInput(button));
    EXPECT_FALSE(debug.Contains("hook message"));
    // A failed install of kind 3 also leaves the earlier kind-1 hook removed: nothing stays
    // installed and the host tap is gone.
    EXPECT_EQ(main->Hook().InstallHooks(3, main.get(), true, true), 0) << "no such kind";
    EXPECT_FALSE(main->Hook().IsInstalled());
    EXPECT_FALSE(scope.Host().HasRawInputTap());
}

TEST_F(MainWindowTest, EveryRowOfAnUnbuiltOwnerIsRoutedAndNamesIt)
{
    Start();
    DebugCapture debug;
    int rows = 0;
    // Rows that have a handler are skipped. Each remaining row gets a sender matching its name,
    // with "7" appended for prefix rows so that an indexed name is formed. The debug output must
    // then name the row's owner.
    for (const MainRoute& route : main->Routes()) {
        if (route.handler) {
            continue;
        }
        CLabelUI sender;
        sender.SetName(route.match == RouteMatch::kPrefix ? route.name + "7" : route.name);
        debug.lines.clear();
        Notify(route.type, sender);
        EXPECT_TRUE(debug.Contains(route.owner)) << route.type << " " << sender.GetName();
        ++rows;
    }
    EXPECT_GT(rows, 0) << "the loop saw the rows still waiting for their owners";
}

TEST_F(MainWindowTest, CaseSensitiveRowsIgnoreOtherSpellings)
{
    Start();
    // The lambda finds the click row with this exact name. On a miss it records a failure and
    // returns the first row, so it still hands back a valid reference.
    auto row = [&](std::string_view name) -> const MainRoute& {
        for (const MainRoute& r : main->Routes()) {
            if (r.type == DUI_MSGTYPE_CLICK && r.name == name) {
                return r;
            }
        }
        ADD_FAILURE() << name;
        return main->Routes().front();
    };
    EXPECT_TRUE(RouteMatches(row("profile_fun_spread_btn"), "profile_fun_spread_btn"));
    EXPECT_FALSE(RouteMatches(row("profile_fun_spread_btn"), "PROFILE_FUN_SPREAD_BTN"));
    // The "key_" prefix row matches KEY_12 regardless of case, but it does not match key12, which
    // lacks the underscore.
    EXPECT_TRUE(RouteMatches(row("device_add_btn"), "DEVICE_ADD_BTN")) << "this one ignores case";
    EXPECT_TRUE(RouteMatches(row("key_"), "KEY_12"));
    EXPECT_FALSE(RouteMatches(row("key_"), "key12"));
}

TEST(MainRoutes, IndexedNamesSplitAtTheLastUnderscore)
{
    struct Case {
        const char* name;
        const char* prefix;
        int index;
    };
    // The cases show the split. The text after the last underscore is read as the index: a
    // non-numeric tail gives 0 and keeps the whole name up to that underscore as the prefix. No
    // underscore gives an empty prefix. An overflowing number gives 0, and "-3" parses as -3.
    const Case cases[] = {
        {"key_12", "key_", 12}, {"DPI_slider_3", "DPI_slider_", 3},    {"key_butt_keysave", "key_butt_", 0},
        {"closebtn", "", 0},    {"color_option_", "color_option_", 0}, {"key_99999999999", "key_", 0},
        {"key_-3", "key_", -3}};
    for (const Case& c : cases) {
        auto [prefix, index] = SplitIndexedName(c.name);
        EXPECT_EQ(prefix, c.prefix) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
    }
}

TEST_F(MainWindowTest, PrivateMessagesOfTheWindow)
{
    Start();
    auto* setbtn = dynamic_cast<CButtonUI*>(Find("setbtn"));
    ASSERT_NE(setbtn, nullptr);
    // A badge image is set first, so the clear message has something to remove.
    setbtn->SetForeImage("common/badge.svg");
    main->SendMessage(kMsgClearSettingsBadge, 0, 0);
    EXPECT_EQ(setbtn->GetForeImage(), "");

    EXPECT_FALSE(Find("setting_progress")->IsVisible());
    main->SendMessage(kMsgShowProgress, 0, 0);
    EXPECT_TRUE(Find("setting_progress")->IsVisible());

    EXPECT_EQ(main->GetLanguageIndex(), 1) << "English from LANG";
    // wParam picks the language index: 0 gives the Chinese text and 1 gives the English text for
    // the same key.
    main->SendMessage(kMsgLanguageChanged, 0, 0);
    EXPECT_EQ(main->GetLanguageIndex(), 0);
    EXPECT_EQ(main->LanguageText("nodevice_ok_text"), "知道了");
    main->SendMessage(kMsgLanguageChanged, 1, 0);
    EXPECT_EQ(main->LanguageText("nodevice_ok_text"), "Got it");
}

TEST_F(MainWindowTest, SavedLanguageWinsOverTheDesktopsAndUnknownIdsGiveTheFirst)
{
    Start();
    // Start-up itself saves the current index, 1. Saving 2052 reads back as 0, and the unknown 520
    // also falls back to 0.
    EXPECT_EQ(main->ReadSavedLanguage(), 1) << "saved by the start-up";
    SettingsStore store;
    ASSERT_TRUE(store.SetInt("LANGUAGE", 2052));
    EXPECT_EQ(main->ReadSavedLanguage(), 0);
    ASSERT_TRUE(store.SetInt("LANGUAGE", 520));
    EXPECT_EQ(main->ReadSavedLanguage(), 0);
}

TEST_F(MainWindowTest, ChineseDesktopStartsInChinese)
{
    // ScopedEnv sets LANG only for this test. A zh_CN desktop starts at index 0 with the Chinese
    // button text.
    ScopedEnv zh("LANG", "zh_CN.UTF-8");
    Start();
    EXPECT_EQ(main->GetLanguageIndex(), 0);
    EXPECT_EQ(Find("nodevice_ok_btn")->GetText(), "知道了");
}

TEST_F(MainWindowTest, ProfileImportTakesOnlyProfileDocuments)
{
    Start();
    struct Case {
        const char* what;
        const char* content; // null: the user cancels
        bool taken;
    };
    const Case cases[] = {
        {"a profile", R"({"profilename":"FPS","profileUUID":"2026_01_01_00_00_00_000"})", true},
        {"no UUID", R"({"profilename":"FPS"})", false},
        {"an array", R"([{"profilename":"FPS","profileUUID":"x"}])", false},
        {"not JSON", "profilename profileUUID", false},
        {"empty file", "", false},
        {"cancelled", nullptr, false},
    };
    // A case with content writes it to a file and makes the fake dialog return that path. A null
    // content clears the answer, which acts as a cancel.
    for (const Case& c : cases) {
        if (c.content != nullptr) {
            platform.dialogAnswer = home.WriteFile("import.json", c.content).string();
        } else {
            platform.dialogAnswer.reset();
        }
        // The cases show that a document is returned only for a JSON object carrying both
        // profilename and profileUUID.
        std::optional<Json::Value> doc = main->AskProfileToImport();
        EXPECT_EQ(doc.has_value(), c.taken) << c.what;
    }
}

TEST_F(MainWindowTest, MaximiseSwapsTheMaxAndRestoreButtons)
{
    Start();
    ASSERT_TRUE(driver.Click(*main, "maxbtn"));
    EXPECT_FALSE(Find("maxbtn")->IsVisible());
    EXPECT_TRUE(Find("restorebtn")->IsVisible());
    ASSERT_TRUE(driver.Click(*main, "restorebtn"));
    EXPECT_TRUE(Find("maxbtn")->IsVisible());
    EXPECT_FALSE(Find("restorebtn")->IsVisible());
}

TEST_F(MainWindowTest, BrokenLanguageListFallsBackToTheFirstEntryWithoutHarm)
{
    namespace fs = std::filesystem;
    // A private program folder gets a link to the real skin and a Language.config written per
    // case. KORVALIS_DATA_DIR points start-up at this folder.
    fs::path program = home.Path() / "program";
    fs::create_directories(program / "DefaultData");
    fs::create_directory_symlink(fs::canonical(ProgramDataFolder() + "skin"), program / "skin");
    ScopedEnv dataDir("KORVALIS_DATA_DIR", program.string());
    // Each config is broken in a different way: not an object, a list that is not an array, bad
    // entries (wrong type, out of range, string id), and text that does not parse.
    const char* configs[] = {
        "[1, 2, 3]",
        R"({"Language": {"Language_ID": 1033}})",
        R"({"Language": [7, {"Language_ID": 18446744073709551615}, {"Language_ID": "1033"}]})",
        "{ not json",
    };
    for (const char* text : configs) {
        home.WriteFile("program/DefaultData/Language.config", text);
        Start();
        EXPECT_EQ(main->ReadSavedLanguage(), 0) << text;
        EXPECT_EQ(main->GetLanguageIndex(), 0) << text;
        EXPECT_EQ(Find("nodevice_ok_btn")->GetText(), "Got it")
            << "the English texts of start-up stay: " << text;
        // The window is destroyed and released so that the next Start() builds a fresh one, which
        // reads the next config.
        main->DestroyWindow();
        main.reset();
    }
}

TEST_F(MainWindowTest, EditStateLocksTheStripWhileEditing)
{
    Start();
    // (true, false) disables the device strip and makes the window not idle. (true, true) enables
    // the strip again. (false, false) leaves the strip as it is.
    main->SetEditState(true, false);
    EXPECT_FALSE(Find("device_select_layout")->IsEnabled());
    EXPECT_FALSE(main->IsIdle());
    main->SetEditState(true, true);
    EXPECT_TRUE(Find("device_select_layout")->IsEnabled());
    main->SetEditState(false, false);
    EXPECT_TRUE(Find("device_select_layout")->IsEnabled()) << "without the strip flag it is left alone";
}

TEST_F(MainWindowTest, AboutWindowShowsTheVersionAndOpensOnce)
{
    Start();
    std::string label;
    int opened = 0;
    // The idle handler runs while the about window's modal loop is active, so Menu() below returns
    // only after the handler has clicked close. Until the window is visible it returns false.
    scope.Host().SetIdleHandler([&] {
        auto* about = dynamic_cast<CAboutWnd*>(ShellWindows::Find("AboutWnd"));
        if (about == nullptr || !about->IsWindowVisible()) {
            return false;
        }
        ++opened;
        // A language change while it is open re-renders it; the label keeps the prefix it got.
        main->SendMessage(kMsgLanguageChanged, 0, 0);
        label = UIDriver::Find(*about, "software_ver_label")->GetText();
        EXPECT_EQ(UIDriver::Find(*about, "about_title")->GetText(), "关于") << "resource texts follow";
        Menu("about_menu"); // a second request while one is open does nothing
        UIDriver(scope.Host()).Click(*about, "closebtn");
        return true;
    });
    Menu("about_menu");
    scope.Host().SetIdleHandler({});
    // The handler ran once, so the second request made while the window was open opened nothing.
    // The window is gone afterwards and the main window survives.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(label, "Software version: " + CMainWnd::VersionText());
    EXPECT_EQ(ShellWindows::Find("AboutWnd"), nullptr);
    EXPECT_TRUE(main->IsWindow());
}

TEST_F(MainWindowTest, TrayExitWhileTheAboutWindowIsOpenEndsCleanly)
{
    Start();
    // The IsWindow check stops the handler from sending "exit" again once the main window is
    // destroyed.
    scope.Host().SetIdleHandler([&] {
        auto* about = ShellWindows::Find("AboutWnd");
        if (about == nullptr || !about->IsWindowVisible() || !main->IsWindow()) {
            return false;
        }
        Menu("exit");
        return true;
    });
    Menu("about_menu");
    scope.Host().SetIdleHandler({});
    driver.Pump();
    // Exiting from inside the about window's loop closes it, destroys the main window and quits
    // with code 0.
    EXPECT_EQ(ShellWindows::Find("AboutWnd"), nullptr);
    EXPECT_FALSE(main->IsWindow());
    EXPECT_TRUE(scope.Host().QuitRequested());
    EXPECT_EQ(scope.Host().QuitCode(), 0);
}

TEST_F(MainWindowTest, WorkersStartAtInitAndStopWithTheWindow)
{
    std::atomic<bool> ran{false};
    std::atomic<bool> stopped{false};
    main = std::make_unique<CMainWnd>();
    // The worker must be replaced before Create, because the workers start during initialisation.
    // It waits on its stop event in 1 ms steps and records both that it started and that it ended.
    main->detectionWorker = [&](WorkerParam& p) {
        ran = true;
        while (!p.stop.WaitFor(std::chrono::milliseconds(1))) {
        }
        stopped = true;
    };
    ASSERT_TRUE(main->Create(nullptr, CMainWnd::kTitle, HostWindowKind::kTopLevel, {0, 0, 800, 572}));
    driver.Pump();
    EXPECT_TRUE(main->Workers().IsRunning(CMainWnd::kSlotDetection));
    // The exit must signal the stop event and wait for the worker: stopped is true and the
    // detection slot is free once exit has run.
    Menu("exit");
    driver.Pump();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(main->Workers().IsRunning(CMainWnd::kSlotDetection));
}

} // namespace
} // namespace korvalis::test
