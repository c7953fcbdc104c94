/*
 * Tests the modal message window, the one-line JSON automation interface, worker slots, and
 * program start-up and shutdown through RunShell. Message and automation tests reuse ShellFixture.
 * Message checks run from the host's idle handler, which fires inside the modal loop, so the
 * window can be read and answered before ShowMessage returns. Start-up tests build a private XDG
 * and program directory tree with a fake platform. They check the single-instance wake, font load
 * and unload order, SIGTERM handling, and the registries of control classes and message names.
 */
#include "ShellTestSupport.h"

#include "app/Automation.h"
#include "app/CMsgWnd.h"
#include "app/ShellStartup.h"
#include "app/ShellWindows.h"
#include "app/WorkerSlots.h"
#include "platform/JsonFile.h"
#include "platform/SingleInstance.h"
#include "ui/CButtonUI.h"
#include "ui/CControlFactory.h"
#include "ui/CMenuWnd.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace korvalis::test {
namespace {

using testkit::UIDriver;

class MessageWindowTest : public ShellFixture {
protected:
    // Shows the message window and, once it is up, records it and clicks button (none: close it
    // through the window manager).
    int Run(std::string_view title, std::string_view text, int dpi, bool isKey, MessageButtons buttons,
            const char* button)
    {
        // seen is reset so a run in which the window never shows leaves the defaults.
        seen = {};
        scope.Host().SetIdleHandler([&, button] {
            auto* wnd = dynamic_cast<CMsgWnd*>(ShellWindows::Find("MsgWnd"));
            if (wnd == nullptr || !wnd->IsWindowVisible()) {
                return false;
            }
            seen.title = UIDriver::Find(*wnd, "MessageTitle")->GetText();
            seen.text = UIDriver::Find(*wnd, "MessageText")->GetText();
            seen.cancelShown = UIDriver::Find(*wnd, "cancel_btn")->IsVisible();
            // The owner's enabled state is read while the message is up; the tests expect it to be
            // disabled until the message closes.
            seen.ownerEnabled = MainHost()->IsEnabled();
            seen.dpi = wnd->m_PaintManager.GetDPI();
            // "escape" presses the Esc key, any other name clicks that button, and null closes
            // through the window manager.
            if (button != nullptr && std::string_view(button) == "escape") {
                UIDriver(scope.Host()).PressKey(*wnd, UIKEY_ESCAPE);
            } else if (button != nullptr) {
                EXPECT_TRUE(UIDriver(scope.Host()).Click(*wnd, button)) << button;
            } else {
                UIDriver::HostWindowOf(*wnd)->RequestClose();
            }
            return true;
        });
        // ShowMessage blocks in its own loop until the window closes, then returns the answer.
        int answer = ShowMessage(main.get(), title, text, dpi, isKey, buttons);
        scope.Host().SetIdleHandler({});
        return answer;
    }

    struct Seen {
        std::string title, text;
        bool cancelShown = false;
        bool ownerEnabled = true;
        int dpi = 0;
    } seen;
};

TEST_F(MessageWindowTest, AnswersOneOnlyForTheConfirmButton)
{
    Start();
    struct Case {
        const char* button;
        int answer;
    };
    const Case cases[] = {
        {"confirm_btn", 1}, {"cancel_btn", 0}, {"closebtn", 0}, {"escape", 0}, {nullptr, 0}};
    for (const Case& c : cases) {
        // Only confirm_btn answers 1. Cancel, close, Esc and the window-manager close all answer
        // 0, re-enable the owner and remove the window.
        EXPECT_EQ(Run("", "message_text_22", 96, true, MessageButtons::kOkCancel, c.button), c.answer)
            << (c.button ? c.button : "window manager close");
        EXPECT_FALSE(seen.ownerEnabled) << "the main window waits";
        EXPECT_TRUE(MainHost()->IsEnabled());
        EXPECT_EQ(ShellWindows::Find("MsgWnd"), nullptr);
    }
}

TEST_F(MessageWindowTest, TitleTextAndButtons)
{
    Start();
    // With isKey true the text is a language key and is translated. An empty title leaves the
    // layout's "Notice".
    Run("", "message_text_22", 96, true, MessageButtons::kOkCancel, "confirm_btn");
    EXPECT_EQ(seen.title, "Notice") << "an empty title keeps the layout's";
    EXPECT_EQ(seen.text, "Restore the default settings? Your current changes will be lost.");
    EXPECT_TRUE(seen.cancelShown);

    // With isKey false the text is shown verbatim, and kOk hides the cancel button.
    Run("Profile", "Writing failed (error -102).", 96, false, MessageButtons::kOk, "closebtn");
    EXPECT_EQ(seen.title, "Profile");
    EXPECT_EQ(seen.text, "Writing failed (error -102).") << "a finished text is shown as it is";
    EXPECT_FALSE(seen.cancelShown);
}

TEST_F(MessageWindowTest, UnsupportedDpiIsRefusedWithItsDebugLine)
{
    Start();
    DebugCapture debug;
    // A DPI of 100 is not accepted: a debug line is written and the window stays at 96.
    Run("", "message_text_7", 100, true, MessageButtons::kOk, "confirm_btn");
    EXPECT_TRUE(debug.Contains("MSG_WND DPI SET ERROR"));
    EXPECT_EQ(seen.dpi, 96);
}

TEST_F(MessageWindowTest, ProfileWriteFailureFormatsTheLanguageText)
{
    Start();
    scope.Host().SetIdleHandler([&] {
        auto* wnd = ShellWindows::Find("MsgWnd");
        if (wnd == nullptr || !wnd->IsWindowVisible()) {
            return false;
        }
        seen.text = UIDriver::Find(*wnd, "MessageText")->GetText();
        UIDriver(scope.Host()).Click(*wnd, "confirm_btn");
        return true;
    });
    // A positive count formats the overflow text with that number, a negative value gives the
    // generic write failure, and 0 opens no window, so the cleared text stays empty.
    main->ShowProfileWriteResult(3);
    EXPECT_EQ(seen.text,
              "The macros are too long for the keyboard's memory: about 3 events more than it holds were not written.");
    main->ShowProfileWriteResult(-1);
    EXPECT_EQ(seen.text,
              "The settings could not be written to the device. Check the connection and try again.");
    seen.text.clear();
    main->ShowProfileWriteResult(0);
    EXPECT_EQ(seen.text, "") << "success shows nothing";
    scope.Host().SetIdleHandler({});
}

// ---- automation ----------------------------------------------------------------------------

class AutomationTest : public ShellFixture {
protected:
    Json::Value Ask(const std::string& line)
    {
        // A fresh Automation is made for each line. The answer must fit on one line and parse as a
        // JSON object.
        Automation automation(scope.Host(), &platform);
        std::string answer = automation.HandleLine(line);
        EXPECT_EQ(answer.find('\n'), std::string::npos) << "one line";
        Json::Value v = ParseJsonText(answer);
        EXPECT_TRUE(v.isObject()) << answer;
        return v;
    }
    // Depth-first search by the "name" field, returning the first match in document order.
    static const Json::Value* FindNode(const Json::Value& node, const std::string& name)
    {
        if (node["name"].asString() == name) {
            return &node;
        }
        for (const Json::Value& child : node["children"]) {
            if (const Json::Value* found = FindNode(child, name)) {
                return found;
            }
        }
        return nullptr;
    }
};

TEST_F(AutomationTest, TreeDumpsEveryControlWithItsState)
{
    Start();
    Json::Value answer = Ask(R"({"cmd":"tree","window":"MainWnd"})");
    ASSERT_TRUE(answer["ok"].asBool());
    const Json::Value* close = FindNode(answer["tree"], "closebtn");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ((*close)["class"].asString(), "Button");
    EXPECT_TRUE((*close)["visible"].asBool());
    EXPECT_TRUE((*close)["enabled"].asBool());
    ASSERT_EQ((*close)["rect"].size(), 4u);
    // rect holds four numbers; the third must be greater than the first, so the control has a
    // width.
    EXPECT_GT((*close)["rect"][2].asInt(), (*close)["rect"][0].asInt());
    const Json::Value* progress = FindNode(answer["tree"], "setting_progress");
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE((*progress)["value"].isInt());
    EXPECT_FALSE((*progress)["visible"].asBool());
    const Json::Value* status = FindNode(answer["tree"], "control_light_status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ((*status)["text"].asString(), "Lighting: controlled by this program");
}

TEST_F(AutomationTest, ClickGoesThroughTheInputPath)
{
    Start();
    Json::Value answer = Ask(R"({"cmd":"click","control":"closebtn"})");
    ASSERT_TRUE(answer["ok"].asBool()) << answer["error"].asString();
    // The click is queued rather than run while the answer is built, so the window only hides
    // after a pump.
    EXPECT_TRUE(MainHost()->IsVisible()) << "queued, not run inside the answer";
    driver.Pump();
    EXPECT_FALSE(MainHost()->IsVisible());
    EXPECT_FALSE(Ask(R"({"cmd":"state"})")["visible"].asBool());
}

TEST_F(AutomationTest, PostByRegisteredNameAndNotifyByControlName)
{
    Start();
    main->ShowWindow(false);
    // "VESPRAN TKL" is the name MsgInstance is registered under, so posting it with lParam 1 wakes
    // the hidden window.
    ASSERT_TRUE(Ask(R"({"cmd":"post","msg":"VESPRAN TKL","wparam":0,"lparam":1})")["ok"].asBool());
    driver.Pump();
    EXPECT_TRUE(MainHost()->IsVisible());

    ASSERT_TRUE(Ask(R"({"cmd":"notify","control":"control_light_status","type":"click"})")["ok"].asBool());
    driver.Pump();
    EXPECT_FALSE(main->IsLightOwner());

    ASSERT_TRUE(Ask(R"({"cmd":"snapshot","window":"MainWnd","path":"/tmp/x.png"})")["ok"].asBool());
    EXPECT_EQ(platform.snapshots, std::vector<std::string>{"/tmp/x.png"});
}

TEST_F(AutomationTest, TypeClicksIntoAnEditAndTypesThroughTheKeyPath)
{
    // An inline XML window is registered with ShellWindows so automation can find it as "FormWnd".
    // The recorder counts its notifications.
    testkit::XmlWindow form{R"(<Window size="300,100"><VerticalLayout>
        <Edit name="macro_name" height="30" text="ab"/><Button name="other" height="30"/></VerticalLayout></Window>)",
                            "FormWnd"};
    ASSERT_TRUE(form.Create(nullptr, "form", HostWindowKind::kTopLevel, {0, 0, 300, 100}));
    form.ShowWindow(true);
    ShellWindows::Add(&form);
    testkit::NotificationRecorder recorder(form.m_PaintManager);
    // The edit starts with "ab", so "abc宏" shows the typed text lands at the end after the click
    // gives the edit focus.
    Json::Value answer = Ask(R"({"cmd":"type","window":"FormWnd","control":"macro_name","text":"c宏"})");
    ASSERT_TRUE(answer["ok"].asBool()) << answer["error"].asString();
    driver.Pump();
    EXPECT_EQ(UIDriver::Find(form, "macro_name")->GetText(), "abc宏");
    EXPECT_TRUE(UIDriver::Find(form, "macro_name")->IsFocused());
    ASSERT_TRUE(Ask(R"({"cmd":"click","window":"FormWnd","control":"other"})")["ok"].asBool());
    driver.Pump();
    // Clicking the other button takes the focus away, and the edit reports exactly one kill-focus.
    EXPECT_EQ(recorder.Count("killfocus", "macro_name"), 1);
    // The form is removed from the registry before it is destroyed, so no registered entry
    // outlives the window.
    ShellWindows::Remove(&form);
    form.DestroyWindow();
}

TEST_F(AutomationTest, HoverMakesAButtonHot)
{
    Start();
    auto* close = dynamic_cast<CButtonUI*>(Find("closebtn"));
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(Ask(R"({"cmd":"hover","control":"closebtn"})")["ok"].asBool());
    driver.Pump();
    // Hovering sets the hot bit in the button state.
    EXPECT_NE(close->GetButtonState() & UISTATE_HOT, 0u);
}

TEST_F(AutomationTest, BadCommandsGetAClearError)
{
    Start();
    const char* lines[] = {
        "not json",
        "[1,2]",
        R"({"cmd":"fly"})",
        R"({"cmd":"tree","window":"NoSuchWnd"})",
        R"({"cmd":"click","control":"no_such_control"})",
        R"({"cmd":"post","msg":"never registered"})",
        R"({"cmd":"notify","control":"closebtn"})",
        R"({"cmd":"snapshot"})",
        "{\"cmd\":\"type\",\"control\":\"closebtn\",\"text\":\"\xff\"}", // not UTF-8
        R"({"cmd":"click","control":"restorebtn"})",
        R"({"cmd":"post","msg":{}})",
        R"({"cmd":"post","msg":-1})",
        R"({"cmd":"post","msg":99999999999999999999})",
        R"({"cmd":"post","msg":1145,"lparam":4096})", // the menu click message takes a pointer
        R"({"cmd":"post","msg":1145})",
        R"({"cmd":"key","key":-4})",
        R"({"cmd":"click","control":5})",
        R"({"cmd":"key","key":"nonsense"})",
        R"({"cmd":"menu"})",
        R"({"cmd":7})",
        "",
        "{\"cmd\":\"tree\"",
    };
    // Every bad line must answer with ok false and a non-empty error. restorebtn counts as bad
    // because it is hidden while the window is not maximised.
    for (const char* line : lines) {
        Json::Value answer = Ask(line);
        EXPECT_FALSE(answer["ok"].asBool()) << line;
        EXPECT_FALSE(answer["error"].asString().empty()) << line;
    }
    // Pumping runs anything that was queued anyway, and the main window must survive it.
    driver.Pump();
    EXPECT_TRUE(main->IsWindow());
}

// ---- worker slots ------------------------------------------------------------------------------

TEST(WorkerSlots, StopEndsWorkersAndLeavesStuckOnesBehindSafely)
{
    // The cases show slots 0 and 8 are in range, while 20 and -1 are rejected, and a busy slot
    // refuses a second worker.
    WorkerSlots slots;
    std::atomic<bool> quick{false};
    EXPECT_TRUE(slots.Start(0, [&](WorkerParam& p) {
        p.stop.Wait();
        quick = true;
    }));
    EXPECT_FALSE(slots.Start(0, [](WorkerParam&) {})) << "slot busy";
    EXPECT_FALSE(slots.Start(20, [](WorkerParam&) {})) << "out of range";
    EXPECT_FALSE(slots.Start(-1, [](WorkerParam&) {}));
    // The release event is shared with the slot-8 worker, which waits only on it and not on its
    // stop event.
    auto release = std::make_shared<Event>();
    EXPECT_TRUE(slots.Start(8, [release](WorkerParam& p) {
        release->Wait(); // ignores its stop event
        p.stop.IsSet();  // still safe to touch its parameters
    }));
    DebugCapture debug;
    // StopAll reports per slot: ended for the worker that obeyed, timed out for the one still
    // waiting, and empty for unused slots. Each outcome also writes a debug line.
    auto results = slots.StopAll();
    EXPECT_TRUE(quick);
    EXPECT_EQ(results[0], WorkerSlots::StopResult::kEnded);
    EXPECT_EQ(results[8], WorkerSlots::StopResult::kTimedOut);
    EXPECT_EQ(results[1], WorkerSlots::StopResult::kEmpty);
    EXPECT_TRUE(debug.Contains("所有对象处于激发状态"));
    EXPECT_TRUE(debug.Contains("所有对象处于非激发状态，超时"));
    // Releasing the stuck worker and sleeping 20 ms lets its thread finish before the test
    // returns.
    release->Set();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// ---- start-up ----------------------------------------------------------------------------------

class StartupTest : public ::testing::Test {
protected:
    // home is declared before the ScopedEnv members, so it exists when their initialisers call
    // home.Path(). The variables point the runtime, config, data and program directories under it.
    StartupTest()
        : runtime("XDG_RUNTIME_DIR", (home.Path() / "run").string()),
          config("XDG_CONFIG_HOME", (home.Path() / "config").string()),
          data("XDG_DATA_HOME", (home.Path() / "data").string()),
          program("KORVALIS_DATA_DIR", (home.Path() / "program").string())
    {
        namespace fs = std::filesystem;
        fs::create_directories(home.Path() / "run");
        // The runtime directory gets owner-only permissions, as the XDG base-directory rules
        // require.
        fs::permissions(home.Path() / "run", fs::perms::owner_all);
        // The program folder: the real skin and data, and two of the four private fonts.
        fs::create_directories(home.Path() / "program" / "Font");
        std::string real = std::string(KORVALIS_TEST_DATA_DIR) + "/../data/";
        fs::create_directory_symlink(fs::canonical(real + "skin"), home.Path() / "program" / "skin");
        fs::create_directory_symlink(fs::canonical(real + "DefaultData"),
                                     home.Path() / "program" / "DefaultData");
        // Only two of the four font files exist, so start-up must skip the missing ones.
        home.WriteFile("program/Font/Varidera-Regular.otf", "font");
        home.WriteFile("program/Font/NotoSansCJKtc-Regular.otf", "font");
    }

    TempDir home;
    ScopedEnv runtime, config, data, program;
    testkit::HeadlessHostScope scope;
    FakeShellPlatform platform;
};

TEST_F(StartupTest, SecondCopyWakesTheFirstAndEndsWithZero)
{
    SingleInstance first("korvalis-test-instance");
    // The test takes the primary role itself. A reader thread then polls for up to 200 rounds of 5
    // ms for what the second copy sends.
    ASSERT_TRUE(first.TryBecomePrimary());
    std::optional<std::string> received;
    std::thread reader([&] {
        for (int i = 0; i < 200 && !received; ++i) {
            received = first.AcceptMessage();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    ShellOptions options;
    options.instanceName = "korvalis-test-instance";
    // RunShell finds a primary, sends "wake" and returns 0 without opening a window. It still adds
    // and removes the fonts, in reverse order.
    EXPECT_EQ(RunShell(scope.Host(), platform, options), 0);
    reader.join();
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(*received, "wake");
    EXPECT_TRUE(scope.Host().Windows().empty()) << "no second window";
    EXPECT_EQ(platform.fontsRemoved,
              (std::vector<std::string>{"NotoSansCJKtc-Regular.otf", "Varidera-Regular.otf"}));
}

TEST_F(StartupTest, FirstCopyRunsUntilTheTrayExitAndUnwindsInOrder)
{
    ShellOptions options;
    options.instanceName = "korvalis-test-first";
    bool exited = false;
    int wakes = 0;
    // The handler waits for the window's initialisation. On its first pass it plays a second copy;
    // on the second pass it sends the tray exit.
    scope.Host().SetIdleHandler([&] {
        CMainWnd* main = CMainWnd::Instance();
        if (main == nullptr || !main->IsInitDone() || exited) {
            return false;
        }
        if (wakes == 0) {
            // A second copy knocks: the first one serves it from its loop.
            SingleInstance second("korvalis-test-first");
            EXPECT_FALSE(second.TryBecomePrimary());
            std::thread knock([&] { second.SendToPrimary("wake", std::chrono::milliseconds(500)); });
            // The fake loop's descriptor callbacks are run by hand while a knock thread sends
            // "wake" with a 500 ms limit, for up to 100 rounds.
            for (int i = 0; i < 100 && !platform.watches.empty(); ++i) {
                for (auto& [fd, fn] : platform.watches) {
                    fn();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            knock.join();
            ++wakes;
            return true;
        }
        MenuCommand exit{"exit", {}, {}, false};
        main->SendMessage(WM_MENUCLICK, 0, reinterpret_cast<LPARAM>(&exit));
        exited = true;
        return true;
    });
    EXPECT_EQ(RunShell(scope.Host(), platform, options), 0);
    EXPECT_TRUE(exited);
    // Fonts are added in the listed order, skipping missing files, and removed in reverse order.
    EXPECT_EQ(platform.fontsAdded,
              (std::vector<std::string>{"Varidera-Regular.otf", "NotoSansCJKtc-Regular.otf"}))
        << "missing fonts are skipped, the others load in order";
    EXPECT_EQ(platform.fontsRemoved,
              (std::vector<std::string>{"NotoSansCJKtc-Regular.otf", "Varidera-Regular.otf"}));
    EXPECT_EQ(CMainWnd::Instance(), nullptr);
    // After shutdown no window instance remains and the instance socket watch is gone.
    EXPECT_TRUE(platform.watches.empty()) << "the instance socket is no longer watched";
}

TEST_F(StartupTest, TerminateSignalEndsTheProgramLikeTheTrayExit)
{
    ShellOptions options;
    options.instanceName = "korvalis-test-signal";
    bool signalled = false;
    scope.Host().SetIdleHandler([&] {
        CMainWnd* main = CMainWnd::Instance();
        if (main == nullptr || !main->IsInitDone()) {
            return false;
        }
        if (!signalled) {
            signalled = true;
            std::raise(SIGTERM);
        }
        // The UI loop sees the signal pipe readable.
        auto watches = platform.watches;
        for (auto& [fd, fn] : watches) {
            fn();
        }
        return true;
    });
    EXPECT_EQ(RunShell(scope.Host(), platform, options), 0);
    EXPECT_TRUE(signalled);
    EXPECT_EQ(CMainWnd::Instance(), nullptr);
    EXPECT_TRUE(platform.watches.empty());
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    // After shutdown the SIGTERM disposition is the default again.
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "the old handler is back";
}

TEST(ShellControls, BuiltClassesRegisterUnderTheirNamesAndEveryClassNamesItsLayer)
{
    // All 24 listed classes must name a layer that starts with "src/". Registration returns 6, one
    // per built class named in the message.
    EXPECT_EQ(ShellControlClasses().size(), 24u);
    EXPECT_EQ(RegisterShellControls(), 6)
        << "key button, selection panel, audio level display, update row, strip item, power display";
    for (const ShellControlClass& c : ShellControlClasses()) {
        EXPECT_EQ(std::string_view(c.layer).substr(0, 4), "src/") << c.name;
    }
    EXPECT_TRUE(CControlFactory::Instance().IsRegistered("HalvorynKeyboardDevice"));
    // The factory looks classes up by their C-prefixed names. GetClass then returns a different,
    // shorter name.
    std::unique_ptr<CControlUI> row(CControlFactory::Instance().CreateControl("CUpdateInfoListItemUI"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetClass(), "UpdateInfoListItemUI");
    std::unique_ptr<CControlUI> key(CControlFactory::Instance().CreateControl("CDeviceKeyButtonUI"));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetClass(), "DeviceKeyButton");
}

TEST(ShellMessagesTable, NamesKeepTheirSpellingAndGetRegisteredNumbers)
{
    // Both register functions run before Messages() is read, so every number in the table is
    // assigned.
    RegisterInstanceMessage();
    RegisterShellMessages();
    const ShellMessages& m = Messages();
    for (uint32_t id : {m.MsgInstance, m.MsgSettingsRelay, m.MsgLightOwnerAnnounce, m.MsgLightOwnerSet,
                        m.MsgWorkToolQuery, m.MsgRecorderCommand}) {
        EXPECT_TRUE(IsRegisteredMessageNumber(id)) << id;
    }
    EXPECT_NE(m.MsgLightOwnerSet, m.MsgRecorderCommand);
    EXPECT_EQ(FindRegisteredMessage("{4695579F-999A-41d4-9FAF-EFFCE93EBE19}"), m.MsgRecorderCommand);
    // Looking up an unregistered name returns 0, and registering an existing name again returns
    // the same number.
    EXPECT_EQ(FindRegisteredMessage("{4695579F-999A-41d4-9FAF-EFFCE93EBF19}"), 0u) << "EBE19, not EBF19";
    EXPECT_EQ(FindRegisteredMessage("Game_Death"), m.game[3]);
    EXPECT_EQ(WindowImplBase::RegisterWindowMessage("VESPRAN TKL"), m.MsgInstance)
        << "same name, same number";
}

} // namespace
} // namespace korvalis::test
