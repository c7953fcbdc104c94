// The shell's windows on the real Qt host, driven by Qt input events as a user's clicks arrive.
#include "app/CMainWnd.h"
#include "app/CMsgWnd.h"
#include "app/ShellMessages.h"
#include "app/ShellPlatform.h"
#include "app/ShellWindows.h"
#include "common/TempDir.h"
#include "platform/Paths.h"
#include "ui/CResourceManager.h"
#include "ui/qt/QtHost.h"
#include "ui/testkit/UITestKit.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include "QtTestSupport.h"

#include <gtest/gtest.h>

namespace korvalis {


namespace {

// Clicks at the centre of the named control's laid-out rectangle, so the control must already be
// positioned; for left 10, right 90, top 20, bottom 40 the click lands at (50, 30). A failed
// ASSERT here returns only from this function, not from the calling test.
void ClickControl(WindowImplBase& window, const char* name)
{
    CControlUI* control = window.m_PaintManager.FindControl(name);
    ASSERT_NE(control, nullptr) << name;
    const UIRect& rc = control->GetPos();
    QPointF at((rc.left + rc.right) / 2.0, (rc.top + rc.bottom) / 2.0);
    // The cast holds only while the Qt host is installed, which SetUp does before any window is
    // created.
    QtClick(static_cast<QtHostWindow*>(window.GetHostWindow())->Widget(), at);
}

class QtShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Makes sure the QApplication exists before any widget is made.
        TestApplication();
        // The previous host is kept so TearDown can put it back; windows created after SetHost
        // live on the Qt host.
        previous = CPaintManagerUI::GetHost();
        CPaintManagerUI::SetHost(&host);
        ASSERT_TRUE(CResourceManager::Instance().SetResourcePath(ProgramDataFolder() + "skin/"));
        CResourceManager::Instance().LoadLanguage("lan_en.xml");
        // The owner is created and shown before any test runs, so the message windows open over a
        // visible top-level window.
        ASSERT_TRUE(owner.Create(nullptr, "owner", HostWindowKind::kTopLevel, {0, 0, 600, 400}));
        owner.ShowWindow(true);
    }
    void TearDown() override
    {
        // The window is destroyed first, then Qt delivers the events that the destruction queued,
        // and only then are the resources and the host reset.
        owner.DestroyWindow();
        QCoreApplication::processEvents();
        CResourceManager::Instance().Reset();
        CPaintManagerUI::SetHost(previous);
    }

    // Shows the message window over no owner and clicks button once it is up.
    int AnswerWith(const char* button)
    {
        // ShowMessage returns only once the message window has closed, so the click is queued
        // beforehand: 20 ms later the timer fires inside that window's loop, looks it up by name
        // and clicks the button. A failed ASSERT in the lambda leaves only the lambda.
        QTimer::singleShot(20, [button] {
            WindowImplBase* wnd = ShellWindows::Find("MsgWnd");
            ASSERT_NE(wnd, nullptr);
            ClickControl(*wnd, button);
        });
        return ShowMessage(&owner, "", "message_text_22", 96, true, MessageButtons::kOkCancel);
    }

    QtHost host;
    Host* previous = nullptr;
    // A black 600×400 window built from inline XML; it is the owner of every message window these
    // tests show.
    testkit::XmlWindow owner{R"(<Window size="600,400"><VerticalLayout bkcolor="#FF000000"/></Window>)"};
};

TEST_F(QtShellTest, MessageWindowAnswersThroughRealClicks)
{
    // Confirm answers 1; cancel and the close button both answer 0. Afterwards no message window
    // is left registered and the owner accepts input again.
    EXPECT_EQ(AnswerWith("confirm_btn"), 1);
    EXPECT_EQ(AnswerWith("cancel_btn"), 0);
    EXPECT_EQ(AnswerWith("closebtn"), 0);
    EXPECT_EQ(ShellWindows::Find("MsgWnd"), nullptr);
    EXPECT_TRUE(static_cast<QtHostWindow*>(owner.GetHostWindow())->Widget()->IsInputEnabled())
        << "the owner takes input again";
}

TEST_F(QtShellTest, MainWindowIsTitledAndFittedOnTheQtHost)
{
    // The messages are registered before the window is created.
    RegisterInstanceMessage();
    RegisterShellMessages();
    test::TempDir home;
    // Config and data directories point into a temporary home, so the window reads and writes none
    // of the user's files.
    test::ScopedEnv config("XDG_CONFIG_HOME", (home.Path() / "config").string());
    test::ScopedEnv data("XDG_DATA_HOME", (home.Path() / "data").string());
    CMainWnd main;
    ASSERT_TRUE(main.Create(nullptr, CMainWnd::kTitle, HostWindowKind::kTopLevel, {0, 0, 800, 572}));
    QWidget* widget = static_cast<QtHostWindow*>(main.GetHostWindow())->Widget();
    EXPECT_EQ(widget->windowTitle(), QStringLiteral("KORVALIS Control Center"));
    bool fitted = false;
    // The 400 ms timer bounds the modal loop: RunModalLoop returns once the flag is set, which
    // gives the window time to show and resize.
    QTimer::singleShot(400, [&] { fitted = true; });
    host.RunModalLoop([&] { return fitted; });
    EXPECT_TRUE(widget->isVisible());
    // The offscreen screen is 800 × 600: DPI 96 and the base size.
    EXPECT_EQ(widget->size(), QSize(1000, 640));
    // The Qt widget carries no system frame.
    EXPECT_TRUE((widget->windowFlags() & Qt::FramelessWindowHint) == Qt::FramelessWindowHint);
    main.DestroyWindow();
}

// A desktop with a tray and nothing else.
class TrayOnlyPlatform : public IShellPlatform {
public:
    int AddPrivateFont(const std::string&) override { return -1; }
    void RemovePrivateFont(int) override {}
    bool IsTrayAvailable() const override { return true; }
    // trayShown records whether the icon is up: ShowTrayIcon sets it, RemoveTrayIcon clears it,
    // and the test below reads it. Dialogs return no file, fonts fail with -1, and the monitor is
    // 800×600.
    void ShowTrayIcon(WindowImplBase*, uint32_t, const std::string&, const std::string&) override { trayShown = true; }
    void RemoveTrayIcon() override { trayShown = false; }
    std::optional<std::string> OpenFileDialog(WindowImplBase*, const FileFilter&) override { return std::nullopt; }
    std::optional<std::string> SaveFileDialog(WindowImplBase*, const FileFilter&) override { return std::nullopt; }
    UIPoint CursorPos() const override { return {0, 0}; }
    UIRect MonitorRect(WindowImplBase&) const override { return {0, 0, 800, 600}; }
    void WatchReadable(int, std::function<void()>) override {}
    void UnwatchReadable(int) override {}
    void WatchDisplayChanges(std::function<void()>) override {}
    bool WriteSnapshot(WindowImplBase&, const std::string&) override { return false; }
    bool trayShown = false;
};

// Started by the session's autostart entry: Qt never paints the hidden window, and the devices
// must not wait for that paint.
TEST_F(QtShellTest, MainWindowStartedHiddenStaysInTheTrayWithItsDevicesStarted)
{
    RegisterInstanceMessage();
    RegisterShellMessages();
    test::TempDir home;
    test::ScopedEnv config("XDG_CONFIG_HOME", (home.Path() / "config").string());
    test::ScopedEnv data("XDG_DATA_HOME", (home.Path() / "data").string());
    TrayOnlyPlatform tray;
    // Installed before Create so the window starts on this platform; it is cleared only after the
    // inner block has destroyed main.
    SetShellPlatform(&tray);
    {
        CMainWnd main;
        // Must come before Create.
        main.SetStartHidden(true);
        ASSERT_TRUE(main.Create(nullptr, CMainWnd::kTitle, HostWindowKind::kTopLevel, {0, 0, 800, 572}));
        QWidget* widget = static_cast<QtHostWindow*>(main.GetHostWindow())->Widget();
        bool waited = false;
        QTimer::singleShot(400, [&] { waited = true; });
        // The loop runs for 400 ms with the widget never shown. By then the tray icon must be up,
        // the widget hidden and the devices started, none of which may depend on a paint.
        host.RunModalLoop([&] { return waited; });
        EXPECT_TRUE(tray.trayShown);
        EXPECT_FALSE(widget->isVisible());
        EXPECT_TRUE(main.DevicesStarted());
        main.DestroyWindow();
    }
    SetShellPlatform(nullptr);
}

} // namespace
} // namespace korvalis
