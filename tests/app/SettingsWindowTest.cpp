/*
 * Drives the settings window through the main window under the headless host, with update answers
 * served by a local HTTP server that reads a JSON file the test writes. It checks how rows and
 * status texts follow those answers, how languages switch fonts and texts, where the window opens,
 * what closing during a check does, how the server address is edited, and how the autostart entry
 * is written. WithSettingsWindow installs an idle handler, clicks "setbtn" and runs the given
 * checks once the window is visible and its check has finished. It then closes the window and
 * removes the handler. PlugAndWait plugs simulated devices and pumps until enough strip entries
 * have open protocols.
 */
#include "ShellTestSupport.h"

#include "app/CSetWnd.h"
#include "app/CUpdateInfoListItemUI.h"
#include "app/ShellWindows.h"
#include "common/LocalHttpServer.h"
#include "devices/CHalvorynUSBDevice.h"
#include "discovery/CDeviceOptionUI.h"
#include "discovery/DeviceStrip.h"
#include "platform/Autostart.h"
#include "platform/JsonFile.h"
#include "platform/Text.h"
#include "ui/CButtonUI.h"
#include "ui/CComboUI.h"
#include "ui/CMenuWnd.h"
#include "ui/COptionUI.h"
#include "ui/CTabLayoutUI.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <thread>

namespace korvalis::test {
namespace {

using testkit::UIDriver;

class SettingsWindowTest : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        setenv("no_proxy", "127.0.0.1,localhost", 1); // the machine's proxy stays out of these tests
    }

    // Plugs the devices and pumps until their pages have open links.
    void PlugAndWait(std::initializer_list<sim::DeviceKind> kinds)
    {
        for (sim::DeviceKind kind : kinds) {
            ASSERT_TRUE(desk->Plug(kind));
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            driver.Pump();
            size_t open = 0;
            for (CDeviceOptionUI* item : main->Strip()->Items()) {
                open += item != nullptr && item->Device() != nullptr && item->Device()->Protocol().IsOpen()
                            ? 1
                            : 0;
            }
            if (open >= kinds.size()) {
                return;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "the devices did not come up";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Opens the settings window from "setbtn"; inspect runs inside it once the check is done.
    // Gives the number of times inspect ran.
    int WithSettingsWindow(const std::function<void(CSetWnd&)>& inspect)
    {
        int ran = 0;
        // The handler acts once, and only when the window is visible and no longer checking. A
        // return of 0 means the window never reached that state during the click.
        scope.Host().SetIdleHandler([&] {
            auto* set = dynamic_cast<CSetWnd*>(ShellWindows::Find("SetWnd"));
            if (set == nullptr || !set->IsWindowVisible() || set->IsChecking() || ran > 0) {
                return false;
            }
            ++ran;
            inspect(*set);
            // The inspection may already have closed the window itself, so SC_CLOSE is sent only
            // if it still exists.
            if (set->IsWindow()) {
                set->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            return true;
        });
        EXPECT_TRUE(driver.Click(*main, "setbtn"));
        scope.Host().SetIdleHandler({});
        driver.Pump();
        return ran;
    }

    // Reads four sub-controls in a fixed order. A missing one gives "?", which no expected text
    // matches, so the comparison shows which one is absent.
    static std::vector<std::string> RowTexts(CUpdateInfoListItemUI& row)
    {
        std::vector<std::string> texts;
        for (const char* name : {"check_name_select", "OldRev", "updateRev", "update_status_text"}) {
            CControlUI* c = row.FindSubControl(name);
            texts.push_back(c != nullptr ? c->GetText() : "?");
        }
        return texts;
    }

    std::string Badge()
    {
        auto* setbtn = dynamic_cast<CButtonUI*>(Find("setbtn"));
        return setbtn != nullptr ? setbtn->GetForeImage() : "?";
    }
};

TEST_F(SettingsWindowTest, ListsTheDevicesAndTheProgramWithTheServersAnswers)
{
    Start();
    PlugAndWait({sim::DeviceKind::Keyboard, sim::DeviceKind::Mouse});
    std::vector<UpdateEntry> entries = main->BuildUpdateList();
    // One firmware entry per plugged device, then the program, whose code is "ALL" and whose
    // version is the installed one.
    ASSERT_EQ(entries.size(), 3u) << "two firmware entries and the program";
    EXPECT_EQ(entries.back().firmwareCode, "ALL");
    EXPECT_EQ(entries.back().version, ReadInstalledVersion());
    const uint16_t keyboardVersion = desk->Device(sim::DeviceKind::Keyboard, sim::SimLink::Cable)->Version();
    const uint16_t mouseVersion = desk->Device(sim::DeviceKind::Mouse, sim::SimLink::Cable)->Version();
    // Compared as a set because the two firmware entries may come in either order.
    std::set<int32_t> firmware = {entries[0].version, entries[1].version};
    EXPECT_EQ(firmware, (std::set<int32_t>{keyboardVersion, mouseVersion}));

    // First firmware: newer; second: malformed answer; program: the same version.
    Json::Value answers;
    // Newer by one, written as four hex digits; for example, version 0x0102 is answered "0103".
    answers[MakeAppKey(entries[0])]["version"] = Format("%04x", entries[0].version + 1);
    answers[MakeAppKey(entries[0])]["name"] = "fw";
    answers[MakeAppKey(entries[0])]["path"] = "/files/fw.bin";
    // A string holding cut-off JSON, not an object, so the answer for this entry cannot be read as
    // one.
    answers[MakeAppKey(entries[1])] = "{\"version\": ";
    // The program's own version in decimal, so its row finds nothing newer.
    answers[MakeAppKey(entries[2])]["version"] = std::to_string(entries[2].version);
    answers[MakeAppKey(entries[2])]["version_name"] = "same";
    answers[MakeAppKey(entries[2])]["name"] = "AP";
    home.WriteFile("answers.json", ToStyledJson(answers));
    LocalHttpServer server({"--answers", (home.Path() / "answers.json").string()});
    // The override points the update check at the local server instead of any configured one.
    main->updateServerOverride = server.Url("");

    const int ran = WithSettingsWindow([&](CSetWnd& set) {
        std::vector<CUpdateInfoListItemUI*> rows = set.Rows();
        ASSERT_EQ(rows.size(), 3u);
        // Row 0 shows the name, the installed version text, the offered version as "V" plus four
        // hex digits, and the status text.
        EXPECT_EQ(RowTexts(*rows[0]),
                  (std::vector<std::string>{std::string(entries[0].displayName),
                                            InstalledVersionText(entries[0].version, true),
                                            Format("V%04x", entries[0].version + 1), "Update available"}));
        EXPECT_EQ(rows[0]->GetStatus(), 1);
        EXPECT_TRUE(rows[0]->IsChecked()) << "an update is offered checked";
        // The row keeps the download path from the answer in its user data.
        EXPECT_EQ(rows[0]->GetUserData(), "/files/fw.bin");
        EXPECT_EQ(rows[1]->GetStatus(), 7) << "a malformed answer is no update";
        EXPECT_EQ(RowTexts(*rows[1])[3], "Up to date");
        EXPECT_FALSE(rows[1]->FindSubControl("updateRev")->IsVisible());
        // A checked program entry shows its version as the number it was asked with.
        EXPECT_EQ(RowTexts(*rows[2]),
                  (std::vector<std::string>{"AP", Format("V%d", ReadInstalledVersion()), "", "Up to date"}));
        EXPECT_EQ(set.LastStatusShown(), CSetWnd::kShowHaveUpdate);
        EXPECT_EQ(UIDriver::Find(set, "Update_Status_text")->GetText(), "Updates are available");
        // Having an update puts the badge on the main window's settings button.
        EXPECT_EQ(Badge(), "file='common/icons/badge.svg' dest='26,4,36,14'");
        EXPECT_TRUE(UIDriver::Find(set, "update_fw_and_ap")->IsVisible());

        // Unchecking the only checked row hides the update button; checking shows it again.
        rows[0]->SetChecked(false);
        EXPECT_FALSE(UIDriver::Find(set, "update_fw_and_ap")->IsVisible());
        rows[0]->SetChecked(true);
        // Update leads to the confirmation page (tab 1). OK returns to tab 0 and leaves the row at
        // status 3 with the update button disabled.
        ASSERT_TRUE(UIDriver(scope.Host()).Click(set, "update_fw_and_ap"));
        auto* tab = UIDriver::FindAs<CTabLayoutUI>(set, "get_update_tab_layout");
        EXPECT_EQ(tab->GetCurSel(), 1) << "the confirmation page";
        ASSERT_TRUE(UIDriver(scope.Host()).Click(set, "update_OK_btn"));
        EXPECT_EQ(tab->GetCurSel(), 0);
        EXPECT_EQ(rows[0]->GetStatus(), 3);
        EXPECT_EQ(RowTexts(*rows[0])[3], "Waiting to download");
        EXPECT_FALSE(UIDriver::Find(set, "update_fw_and_ap")->IsEnabled());

        // Closing is refused while a row waits for its download.
        ASSERT_TRUE(UIDriver(scope.Host()).Click(set, "closebtn"));
        UIDriver(scope.Host()).Pump();
        EXPECT_TRUE(set.IsWindow());
    });
    EXPECT_EQ(ran, 1);
    // The helper's SC_CLOSE is sent after the refused click and does close the window, while the
    // main window stays open.
    EXPECT_EQ(ShellWindows::Find("SetWnd"), nullptr) << "the system close still closes it";
    EXPECT_TRUE(main->IsWindow()) << "and only it";
    // Finishing a check writes the day into the update time file.
    Json::Value date = ReadJsonFile(CSetWnd::UpdateTimeFile());
    EXPECT_EQ(date["updatelasttime"]["value"].asString(), CSetWnd::TodayText());
}

TEST_F(SettingsWindowTest, NoLinkCountsAsFailureAndTheServerCanBeOff)
{
    Start();
    // Nothing listens here: every entry fails, so the window says there is no information.
    main->updateServerOverride = "http://127.0.0.1:1";
    int ran = WithSettingsWindow([&](CSetWnd& set) {
        std::vector<CUpdateInfoListItemUI*> rows = set.Rows();
        // Without plugged devices the list holds only the program's row.
        ASSERT_EQ(rows.size(), 1u) << "only the program without devices";
        EXPECT_EQ(rows[0]->GetStatus(), 7);
        EXPECT_EQ(RowTexts(*rows[0])[1], ProgramVersionText());
        EXPECT_EQ(set.LastStatusShown(), CSetWnd::kShowNoInfo);
        EXPECT_EQ(UIDriver::Find(set, "Update_Status_text")->GetText(),
                  "The update server could not be reached");
        EXPECT_FALSE(UIDriver::Find(set, "update_fw_and_ap")->IsVisible());
    });
    EXPECT_EQ(ran, 1);

    // No server set at all: nothing is asked, and the window says why.
    main->updateServerOverride.clear();
    // A null value unsets the variable for the scope. With the override cleared too, no server is
    // set.
    ScopedEnv none("KORVALIS_UPDATE_URL", nullptr);
    ran = WithSettingsWindow([&](CSetWnd& set) {
        EXPECT_EQ(set.LastStatusShown(), CSetWnd::kShowServerOff);
        EXPECT_EQ(UIDriver::Find(set, "Update_Status_text")->GetText(),
                  "Update check off: no update server is set");
        EXPECT_FALSE(UIDriver::Find(set, "update_status_ring")->IsVisible());
        ASSERT_EQ(set.Rows().size(), 1u);
    });
    EXPECT_EQ(ran, 1);
}

TEST_F(SettingsWindowTest, UpToDateShowsThePreviousCheckAndFollowsTheLanguage)
{
    // The previous check's day is written before Start so the window can show it when everything
    // is up to date.
    home.WriteFile("data/KORVALISControlCenter/updatetime.config",
                   R"({"updatelasttime": {"value": "2026-1-2"}})");
    Start();
    auto* setbtn = dynamic_cast<CButtonUI*>(Find("setbtn"));
    setbtn->SetForeImage("file='common/icons/badge.svg'");
    LocalHttpServer server; // answers {} to everything: no newer version
    main->updateServerOverride = server.Url("");
    int ran = WithSettingsWindow([&](CSetWnd& set) {
        EXPECT_EQ(set.LastStatusShown(), CSetWnd::kShowUpToDate);
        EXPECT_EQ(UIDriver::Find(set, "Update_Status_text")->GetText(),
                  "Everything is up to date. Last checked: 2026-1-2");
        // The selector lists every language; choosing Thai switches the program.
        auto* combo = UIDriver::FindAs<CComboUI>(set, "Language_combox_info");
        ASSERT_NE(combo, nullptr);
        // Sixteen languages, index 1 chosen at start; 15 is the last one.
        EXPECT_EQ(combo->GetCount(), 16);
        EXPECT_EQ(combo->GetCurSel(), 1);
        // Choosing an item changes the main window's language and font at once. The window's
        // texts, the status line included, are redrawn in the new language.
        combo->SelectItem(15);
        EXPECT_EQ(main->GetLanguageIndex(), 15);
        EXPECT_EQ(main->FontFace(), "Noto Sans Thai,Noto Sans");
        EXPECT_EQ(UIDriver::Find(set, "Update_Status_text")->GetText(),
                  "ทุกอย่างเป็นเวอร์ชันล่าสุด ตรวจสอบล่าสุดเมื่อ 2026-1-2");
        EXPECT_EQ(UIDriver::Find(set, "setwnd_title")->GetText(), "การตั้งค่า");
    });
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(setbtn->GetForeImage(), "") << "up to date clears the badge";
    // The stored setting is not the combo index: index 15 saves 1054.
    EXPECT_EQ(SettingsStore().GetInt("LANGUAGE", 0), 1054);
}

TEST_F(SettingsWindowTest, FontsFollowTheLanguageRules)
{
    Start();
    ASSERT_EQ(main->GetLanguageIndex(), 1);
    struct Step {
        int index;
        bool rebuilt;
        const char* face;
    } steps[] = {
        {1, false, "Noto Sans,Noto Sans Symbols,Noto Sans CJK JP"}, // the same language does nothing
        {15, true, "Noto Sans Thai,Noto Sans"},
        {3, true, "Noto Sans,Noto Sans Symbols,Noto Sans CJK JP"},  // from Thai back to the default face
        {4, false, "Noto Sans,Noto Sans Symbols,Noto Sans CJK JP"}, // between default-face languages: kept
        {2, true, "Noto Sans CJK TC,Noto Sans"},
        {0, true, "Noto Sans CJK SC,Noto Sans"},
        {5, true, "Noto Sans,Noto Sans Symbols,Noto Sans CJK JP"},
    };
    // Traced through the table, the font is rebuilt exactly when the face changes. Going from 1 to
    // 15 to 3 changes the face each time, 3 to 4 keeps it, and an unchanged language changes
    // nothing.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.index);
        const int before = main->FontRebuilds();
        // The stored value is reset to 1 before every step, so the check after the first step
        // shows that a same-language message writes nothing.
        SettingsStore().SetInt("LANGUAGE", 1);
        main->SendMessage(kMsgLanguageChanged, static_cast<WPARAM>(s.index), 0);
        EXPECT_EQ(main->FontRebuilds() - before, s.rebuilt ? 1 : 0);
        EXPECT_EQ(main->FontFace(), s.face);
        EXPECT_EQ(main->GetLanguageIndex(), s.index);
        if (s.index == 1) {
            EXPECT_EQ(SettingsStore().GetInt("LANGUAGE", 0), 1) << "nothing is written for the same language";
        }
    }
    // The last step leaves index 5, the index a de locale picks in the locale test, so the lookup
    // returns that language's text.
    EXPECT_EQ(main->LanguageText("nodevice_ok_text"), "Verstanden");
}

TEST_F(SettingsWindowTest, OpensBesideFromTheButtonAndCentredFromTheMenuOrMessage)
{
    Start();
    main->updateServerOverride = "http://127.0.0.1:1";
    const UIRect mainRect = main->GetWindowRect();
    const int dpi = main->GetDpi();
    // Scales 96-DPI sizes to the window's DPI; at 144 DPI, 630 becomes 945.
    auto scaled = [&](int v) { return v * dpi / 96; };
    UIRect at;
    std::string capture;
    EXPECT_EQ(WithSettingsWindow([&](CSetWnd& set) {
                  at = set.GetWindowRect();
                  capture = set.m_PaintManager.FindControl("key_capture_source")->GetText();
              }),
              1);
    EXPECT_EQ(capture, main->LanguageText("key_capture_window_text")) << "no input devices in the tests";
    EXPECT_EQ(at.Width(), scaled(630));
    EXPECT_EQ(at.Height(), scaled(548));
    // From the button, the window opens with its right edge 30 scaled pixels inside the main
    // window's right edge and its top 60 below the main window's top.
    EXPECT_EQ(at.right, mainRect.right - scaled(30));
    EXPECT_EQ(at.top, mainRect.top + scaled(60));

    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "menu" : "message 3093");
        int ran = 0;
        scope.Host().SetIdleHandler([&] {
            auto* set = dynamic_cast<CSetWnd*>(ShellWindows::Find("SetWnd"));
            if (set == nullptr || !set->IsWindowVisible() || set->IsChecking() || ran > 0) {
                return false;
            }
            ++ran;
            at = set->GetWindowRect();
            set->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
            return true;
        });
        if (way == 0) {
            // The command's address travels in LPARAM, pointing at this stack object.
            MenuCommand command{"setwnd_menu", {}, {}, false};
            main->SendMessage(WM_MENUCLICK, 0, reinterpret_cast<LPARAM>(&command));
        } else {
            main->SendMessage(kMsgOpenSettingsCentred, 0, 0);
        }
        scope.Host().SetIdleHandler({});
        driver.Pump();
        EXPECT_EQ(ran, 1);
        // The sums of opposite edges are compared, which doubles the offset. A limit of 2
        // therefore allows the centres to differ by at most 1 pixel.
        EXPECT_LE(std::abs((at.left + at.right) - (mainRect.left + mainRect.right)), 2);
        EXPECT_LE(std::abs((at.top + at.bottom) - (mainRect.top + mainRect.bottom)), 2);
    }
}

TEST_F(SettingsWindowTest, ClosingWhileTheServerIsSilentEndsTheCheck)
{
    Start();
    // The slow server keeps the check running, so the handler finds the window still checking when
    // it clicks "laterbtn".
    LocalHttpServer server({"--slow"});
    main->updateServerOverride = server.Url("");
    DebugCapture debug;
    int closed = 0;
    scope.Host().SetIdleHandler([&] {
        auto* set = dynamic_cast<CSetWnd*>(ShellWindows::Find("SetWnd"));
        if (set == nullptr || !set->IsWindowVisible() || closed > 0) {
            return false;
        }
        EXPECT_TRUE(set->IsChecking());
        EXPECT_EQ(set->LastStatusShown(), CSetWnd::kShowChecking);
        ++closed;
        UIDriver(scope.Host()).Click(*set, "laterbtn");
        return true;
    });
    ASSERT_TRUE(driver.Click(*main, "setbtn"));
    scope.Host().SetIdleHandler({});
    driver.Pump();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(ShellWindows::Find("SetWnd"), nullptr);
    // The captured debug output must hold either of the two given texts once the check has ended
    // after the close.
    EXPECT_TRUE(debug.Contains("所有对象处于激发状态") || debug.Contains("所有对象处于非激发状态，超时"));
}

TEST_F(SettingsWindowTest, TheServerIsSetInTheWindowAndRelayedProgressReachesTheRow)
{
    // With the variable unset before Start, the window opens with no server set, as the first
    // check inside confirms.
    ScopedEnv none("KORVALIS_UPDATE_URL", nullptr);
    Start();
    Json::Value answers;
    UpdateEntry app = main->BuildUpdateList().back();
    answers[MakeAppKey(app)]["version"] = std::to_string(app.version + 1);
    answers[MakeAppKey(app)]["version_name"] = "9.9.9";
    answers[MakeAppKey(app)]["name"] = "AP";
    home.WriteFile("answers.json", ToStyledJson(answers));
    LocalHttpServer server({"--answers", (home.Path() / "answers.json").string()});
    int ran = WithSettingsWindow([&](CSetWnd& set) {
        ASSERT_EQ(set.LastStatusShown(), CSetWnd::kShowServerOff);
        UIDriver d(scope.Host());
        // Not an address: shown as such, nothing stored.
        ASSERT_TRUE(d.TypeInto(set, "update_server_edit", "updates.example"));
        ASSERT_TRUE(d.Leave(set, "update_server_edit"));
        EXPECT_EQ(UIDriver::Find(set, "Update_Status_text")->GetText(),
                  "Enter an address that starts with http:// or https://");
        EXPECT_EQ(SettingsStore().GetString("UpdateServer", "none"), "none");
        // A real one: stored, and the list is checked again against it.
        UIDriver::Find(set, "update_server_edit")->SetText("");
        ASSERT_TRUE(d.TypeInto(set, "update_server_edit", server.Url("/")));
        ASSERT_TRUE(d.PressKey(set, UIKEY_RETURN));
        // The address is typed with a trailing "/" and stored without it, equal to server.Url("").
        EXPECT_EQ(SettingsStore().GetString("UpdateServer", ""), server.Url(""));
        // Return starts a new check. The inspection waits up to 10 s for it to end before reading
        // the rows.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (set.IsChecking() && std::chrono::steady_clock::now() < end) {
            d.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(set.IsChecking());
        std::vector<CUpdateInfoListItemUI*> rows = set.Rows();
        ASSERT_EQ(rows.size(), 1u) << "the list is built again, not added to";
        EXPECT_EQ(rows[0]->GetStatus(), 1);
        EXPECT_EQ(rows[0]->GetNewVersion(), "9.9.9");

        // A download of the confirmed row reports through the relayed message.
        set.SetCurrentRow(0);
        const uint32_t relay = Messages().MsgSettingsRelay;
        ASSERT_NE(relay, 0u);
        // A relay with 4 and 55 shows "55%"; 2 sets status 8; 1 sets status 7. On that last one
        // the row takes the new version as its old one, is unchecked, and the window reports
        // everything up to date.
        main->SendMessage(relay, 4, 55);
        d.Pump(); // the main window posts it on
        EXPECT_EQ(rows[0]->FindSubControl("update_progress_value")->GetText(), "55%");
        main->SendMessage(relay, 2, 0);
        d.Pump(); // the main window posts it on
        EXPECT_EQ(rows[0]->GetStatus(), 8);
        main->SendMessage(relay, 1, 0);
        d.Pump(); // the main window posts it on
        EXPECT_EQ(rows[0]->GetStatus(), 7);
        EXPECT_EQ(rows[0]->FindSubControl("OldRev")->GetText(), "9.9.9");
        EXPECT_FALSE(rows[0]->IsChecked());
        EXPECT_EQ(set.LastStatusShown(), CSetWnd::kShowUpToDate);
    });
    EXPECT_EQ(ran, 1);
}

TEST(SettingsWindowLocale, TheDesktopLocalePicksTheLanguage)
{
    struct Case {
        const char* lang;
        int index;
    } cases[] = {{"zh_TW.UTF-8", 2},
                 {"zh_HK", 2},
                 {"zh_CN.UTF-8", 0},
                 {"zh", 0},
                 {"pt_BR.UTF-8", 8},
                 {"pt_PT", 8},
                 {"th_TH.UTF-8", 15},
                 {"de_AT@euro", 5},
                 {"sv_SE", 1},
                 {"C", 1},
                 {"", 1}};
    TempDir home;
    // An empty config home means no saved choice exists, and with LC_ALL and LC_MESSAGES unset
    // only LANG decides.
    ScopedEnv config("XDG_CONFIG_HOME", home.Path().string());
    ScopedEnv lcAll("LC_ALL", nullptr);
    ScopedEnv lcMessages("LC_MESSAGES", nullptr);
    CMainWnd probe;
    for (const Case& c : cases) {
        // Each case sets LANG only for its own pass, and the same probe is asked again.
        ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(probe.ReadSavedLanguage(), c.index) << c.lang;
    }
}

TEST_F(SettingsWindowTest, TheStartUpOptionWritesAndRemovesTheAutostartEntry)
{
    Start();
    main->updateServerOverride = "http://127.0.0.1:1";
    // The fixture's config home lies under home/config. The assertion ties the autostart path to
    // it.
    const std::string entry = (home.Path() / "config" / "autostart" / "korvalis-control-center.desktop").string();
    ASSERT_EQ(AutostartEntryPath(), entry);

    int ran = WithSettingsWindow([&](CSetWnd& set) {
        auto* option = dynamic_cast<COptionUI*>(UIDriver::Find(set, "autostart_option"));
        ASSERT_NE(option, nullptr);
        EXPECT_TRUE(option->IsVisible());
        EXPECT_EQ(option->GetText(), "Start with the desktop session, in the tray");
        EXPECT_FALSE(option->IsSelected()) << "off until the user switches it on";
        EXPECT_TRUE(driver.Click(set, "autostart_option"));
        EXPECT_TRUE(option->IsSelected());
    });
    EXPECT_EQ(ran, 1);
    const std::string text = ReadTextFile(entry);
    // Switching on writes a desktop entry whose Exec starts the program with --hidden.
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=korvalis-control-center --hidden\n"), std::string::npos) << text;
    EXPECT_TRUE(IsAutostartOn());

    // The next opening shows it on; switching off removes the entry.
    ran = WithSettingsWindow([&](CSetWnd& set) {
        auto* option = dynamic_cast<COptionUI*>(UIDriver::Find(set, "autostart_option"));
        ASSERT_NE(option, nullptr);
        EXPECT_TRUE(option->IsSelected());
        EXPECT_TRUE(driver.Click(set, "autostart_option"));
        EXPECT_FALSE(option->IsSelected());
    });
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(std::filesystem::exists(entry));

    // An entry the session switched off ("Hidden=true") shows as off.
    ASSERT_TRUE(SetAutostart(true));
    ASSERT_TRUE(ReplaceFileAtomically(entry, ReadTextFile(entry) + "Hidden=true\n"));
    ran = WithSettingsWindow([&](CSetWnd& set) {
        EXPECT_FALSE(dynamic_cast<COptionUI*>(UIDriver::Find(set, "autostart_option"))->IsSelected());
    });
    EXPECT_EQ(ran, 1);
}

} // namespace
} // namespace korvalis::test
