// What screen readers see of the framework's windows through Qt's accessibility API, and the
// windows driven by Qt key events alone.
#include "app/CMainWnd.h"
#include "app/CMsgWnd.h"
#include "app/ShellMessages.h"
#include "app/ShellStartup.h"
#include "app/ShellWindows.h"
#include "common/TempDir.h"
#include "discovery/CDeviceOptionUI.h"
#include "platform/Paths.h"
#include "platform/hid/HidBackendFactory.h"
#include "sim/SimHidBackend.h"
#include "sim/SimWorld.h"
#include "ui/COptionUI.h"
#include "ui/CResourceManager.h"
#include "ui/qt/QtAccessible.h"
#include "ui/qt/QtHost.h"
#include "ui/testkit/UITestKit.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>

#include "QtTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace korvalis {
namespace {

// Reaches the Qt widget behind a framework window; the cast holds because SetUp installs the Qt
// host before any window is created, so every host window here is a QtHostWindow.
QtWindowWidget* WidgetOf(WindowImplBase& window)
{
    return static_cast<QtHostWindow*>(window.GetHostWindow())->Widget();
}

// Framework strings are std::string, and QString::fromStdString reads them as UTF-8, so they
// compare directly with the text the accessible nodes report.
QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Compares one accessible node and everything below it with the framework's control; counts
// the nodes seen.
void ExpectSameTree(QAccessibleInterface* iface, CControlUI* control, int& nodes)
{
    // An ASSERT in a void helper returns only from this call, so a failure stops this branch of
    // the walk while the caller's loop goes on.
    ASSERT_NE(iface, nullptr);
    ASSERT_NE(control, nullptr);
    ++nodes;
    // Prefixed to every failure message (class, then the quoted name) so a mismatch deep in the
    // tree names its control.
    const std::string where = std::string(control->GetClass()) + " \"" + control->GetName() + "\"";
    ASSERT_TRUE(iface->isValid()) << where;
    EXPECT_EQ(iface->role(), QtAccessibleControl::ToQtRole(control->GetAccessibleRole())) << where;
    EXPECT_EQ(iface->text(QAccessible::Name), Q(control->GetAccessibleName())) << where;
    // Each Qt state flag must agree with the framework's bit both ways, set where set and clear
    // where clear; disabled and invisible come from IsEnabled and IsVisible rather than from the
    // bit mask.
    const uint32_t bits = control->GetAccessibleState();
    const QAccessible::State s = iface->state();
    EXPECT_EQ(bool(s.focused), (bits & UIACC_FOCUSED) != 0) << where;
    EXPECT_EQ(bool(s.focusable), (bits & UIACC_FOCUSABLE) != 0) << where;
    EXPECT_EQ(bool(s.checked), (bits & UIACC_CHECKED) != 0) << where;
    EXPECT_EQ(bool(s.selected), (bits & UIACC_SELECTED) != 0) << where;
    EXPECT_EQ(bool(s.disabled), !control->IsEnabled()) << where;
    EXPECT_EQ(bool(s.invisible), !control->IsVisible()) << where;
    UIAccessibleRange range;
    // Only controls that report a range must offer a Qt value interface; the current and maximum
    // values are compared as integers, and the minimum is not checked.
    if (control->GetAccessibleRange(range)) {
        QAccessibleValueInterface* value = iface->valueInterface();
        ASSERT_NE(value, nullptr) << where;
        EXPECT_EQ(value->currentValue().toInt(), range.value) << where;
        EXPECT_EQ(value->maximumValue().toInt(), range.max) << where;
    }
    // Only the size is compared, and only for shown controls with a non-empty position, since
    // hidden or not yet laid out controls have no rectangle worth checking.
    if (control->IsVisible() && !control->GetPos().IsEmpty()) {
        EXPECT_EQ(iface->rect().size(), QSize(control->GetWidth(), control->GetHeight())) << where;
    }
    // Counts must match before the loop, so child(i) and GetAccessibleChildAt(i) index the same
    // range; each child must name this node as parent and sit at the same index, and the walk then
    // recurses pairwise.
    ASSERT_EQ(iface->childCount(), control->GetAccessibleChildCount()) << where;
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        ASSERT_NE(child, nullptr) << where << " child " << i;
        EXPECT_EQ(child->parent(), iface) << where << " child " << i;
        EXPECT_EQ(iface->indexOfChild(child), i) << where;
        ExpectSameTree(child, control->GetAccessibleChildAt(i), nodes);
    }
}

// The accessible node of a named control, found by walking the accessible tree.
QAccessibleInterface* FindByName(QAccessibleInterface* iface, CControlUI* target)
{
    // Matches by identity: only a QtAccessibleControl wrapping exactly the target counts. Other
    // node kinds, such as the window node, are still searched through; depth-first, the first hit
    // wins, and nullptr means not found.
    if (auto* control = dynamic_cast<QtAccessibleControl*>(iface); control && control->Control() == target) {
        return iface;
    }
    for (int i = 0; i < iface->childCount(); ++i) {
        if (QAccessibleInterface* found = FindByName(iface->child(i), target)) {
            return found;
        }
    }
    return nullptr;
}

// Press, then release, then one processEvents pass, so work queued in answer to the key runs
// before the caller reads the focus.
void SendKey(QWidget* widget, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
    QCoreApplication::processEvents();
}

// One event as the listener received it; the interface pointer is raw and is read only while its
// window still exists.
struct RecordedEvent {
    QAccessible::Event type;
    QAccessibleInterface* iface;
};
// Global because RecordEvent is handed over as a free function; TearDown empties it so no test
// sees another's events.
std::vector<RecordedEvent> g_recorded;

void RecordEvent(QAccessibleEvent* event)
{
    g_recorded.push_back({event->type(), event->accessibleInterface()});
}

class QtAccessibilityTest : public ::testing::Test {
protected:
    // The order matters. The Qt application exists before the Qt host is installed, and the
    // previous host is kept for TearDown. Skin resources and the English language file are loaded
    // so text lookups in the tests match. The simulated HID backend over desk becomes the default,
    // so devices come from the simulated desk.
    void SetUp() override
    {
        TestApplication();
        previous = CPaintManagerUI::GetHost();
        CPaintManagerUI::SetHost(&host);
        ASSERT_TRUE(CResourceManager::Instance().SetResourcePath(ProgramDataFolder() + "skin/"));
        CResourceManager::Instance().LoadLanguage("lan_en.xml");
        RegisterInstanceMessage();
        RegisterShellMessages();
        RegisterShellControls();
        SetDefaultHidBackend(std::make_shared<sim::SimHidBackend>(desk));
    }
    // Undoes SetUp in reverse: the window is destroyed and pending Qt events drained while the Qt
    // host is still installed, and only then are the backend, resources, host and listener reset.
    void TearDown() override
    {
        if (main && main->IsWindow()) {
            main->DestroyWindow();
        }
        main.reset();
        QCoreApplication::processEvents();
        SetDefaultHidBackend(nullptr);
        CResourceManager::Instance().Reset();
        CPaintManagerUI::SetHost(previous);
        QtAccessibleBridge::SetListener(nullptr);
        g_recorded.clear();
    }

    // Spins the host's modal loop until done() holds or the single-shot timer sets timedOut after
    // ms (default 6000). It then returns done() itself, so running out of time yields false.
    bool WaitFor(const std::function<bool()>& done, int ms = 6000)
    {
        QElapsedTimer timer;
        timer.start();
        bool timedOut = false;
        QTimer::singleShot(ms, [&] { timedOut = true; });
        host.RunModalLoop([&] { return done() || timedOut; });
        return done();
    }

    // Creates an 800×572 top-level main window, then gives the event loop 300 ms to work through
    // what creation queued before the test reads the control tree.
    void StartMain()
    {
        main = std::make_unique<CMainWnd>();
        ASSERT_TRUE(main->Create(nullptr, CMainWnd::kTitle, HostWindowKind::kTopLevel, {0, 0, 800, 572}));
        bool shown = false;
        QTimer::singleShot(300, [&] { shown = true; });
        host.RunModalLoop([&] { return shown; });
    }

    QtHost host;
    Host* previous = nullptr;
    test::TempDir home;
    // home is declared first, so it is constructed before these and its path exists. Config, data
    // and runtime directories point into it for each test, so files placed by these variables land
    // in a throwaway directory.
    test::ScopedEnv config{"XDG_CONFIG_HOME", (home.Path() / "config").string()};
    test::ScopedEnv data{"XDG_DATA_HOME", (home.Path() / "data").string()};
    test::ScopedEnv runtime{"XDG_RUNTIME_DIR", home.Path().string()};
    // Shared with the SimHidBackend made in SetUp; a test plugs devices into it before StartMain.
    std::shared_ptr<sim::SimWorld> desk = std::make_shared<sim::SimWorld>();
    std::unique_ptr<CMainWnd> main;
};

TEST_F(QtAccessibilityTest, TheMainWindowsAccessibleTreeIsTheControlTree)
{
    StartMain();
    QtWindowWidget* widget = WidgetOf(*main);
    // The window node sits one level above the framework tree: its first child is compared with
    // the paint manager's root control.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("KORVALIS Control Center"));
    ASSERT_GE(window->childCount(), 1);
    int nodes = 0;
    ExpectSameTree(window->child(0), main->m_PaintManager.GetRoot(), nodes);
    // More than 40 nodes makes a tree that was cut short fail, not just a mismatched one.
    EXPECT_GT(nodes, 40);
    EXPECT_EQ(window->child(0)->parent(), window);

    // Icon buttons are named by their tool tips in the user's language.
    CControlUI* close = main->m_PaintManager.FindControl("closebtn");
    QAccessibleInterface* closeNode = FindByName(window, close);
    ASSERT_NE(closeNode, nullptr);
    EXPECT_EQ(closeNode->role(), QAccessible::Button);
    EXPECT_EQ(closeNode->text(QAccessible::Name), Q(CResourceManager::Instance().GetText("close_tip")));
    EXPECT_FALSE(closeNode->text(QAccessible::Name).isEmpty());
    // The close button's centre, taken from its reported rectangle, must hit some node of the
    // window; only that a node is found is checked.
    EXPECT_EQ(window->childAt(closeNode->rect().center().x(), closeNode->rect().center().y()) != nullptr, true);

    // Every focusable control that is shown has a name a screen reader can say.
    for (CControlUI* c : main->m_PaintManager.GetFocusOrder()) {
        EXPECT_FALSE(c->GetAccessibleName().empty()) << c->GetClass() << " \"" << c->GetName() << "\"";
    }
}

TEST_F(QtAccessibilityTest, ChangesReachQtAsEventsOnlyWhileAClientListens)
{
    StartMain();
    QtWindowWidget* widget = WidgetOf(*main);
    CControlUI* version = main->m_PaintManager.FindControl("status_version");
    ASSERT_NE(version, nullptr);

    // Nobody listens: no interface is made and nothing is sent.
    QtAccessibleBridge::SetListener(nullptr);
    // An unchanged interface count shows that a change with no listener creates no accessible
    // interface.
    size_t before = widget->Accessible()->InterfaceCount();
    version->SetText("v9");
    EXPECT_EQ(widget->Accessible()->InterfaceCount(), before);
    EXPECT_TRUE(g_recorded.empty());

    // With a listener, SetText records a NameChanged event whose interface already reports the new
    // text.
    QtAccessibleBridge::SetListener(&RecordEvent);
    version->SetText("v10");
    ASSERT_FALSE(g_recorded.empty());
    EXPECT_EQ(g_recorded.back().type, QAccessible::NameChanged);
    ASSERT_NE(g_recorded.back().iface, nullptr);
    EXPECT_EQ(g_recorded.back().iface->text(QAccessible::Name), QStringLiteral("v10"));

    g_recorded.clear();
    CControlUI* close = main->m_PaintManager.FindControl("closebtn");
    // SetFocus must emit a Focus event whose node reports focused and is also the node the window
    // returns as focusChild, so the event and a direct query agree.
    close->SetFocus();
    ASSERT_FALSE(g_recorded.empty());
    EXPECT_EQ(g_recorded.back().type, QAccessible::Focus);
    EXPECT_TRUE(g_recorded.back().iface->state().focused);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(widget)->focusChild(), g_recorded.back().iface);

    g_recorded.clear();
    CControlUI* restore = main->m_PaintManager.FindControl("restorebtn");
    // Showing and then hiding restorebtn records ObjectShow and then ObjectHide; only the latest
    // event is checked each time.
    restore->SetVisible(true);
    ASSERT_FALSE(g_recorded.empty());
    EXPECT_EQ(g_recorded.back().type, QAccessible::ObjectShow);
    restore->SetVisible(false);
    EXPECT_EQ(g_recorded.back().type, QAccessible::ObjectHide);
    EXPECT_TRUE(g_recorded.back().iface->state().invisible);

    // An interface of a control that is gone answers as invalid, never with the old control.
    QAccessibleInterface* node = widget->Accessible()->InterfaceFor(main->m_PaintManager.FindControl("str_test"));
    ASSERT_NE(node, nullptr);
    QAccessible::Id id = QAccessible::uniqueId(node);
    main->DestroyWindow();
    EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
    QtAccessibleBridge::SetListener(nullptr);
}

TEST_F(QtAccessibilityTest, TheMessageWindowIsReadAndAnsweredThroughTheAccessibilityApi)
{
    StartMain();
    QtAccessibleBridge::SetListener(&RecordEvent);
    int nodes = 0;
    bool walked = false;
    // ShowMessage runs its own loop and returns only when the message is answered, so the checks
    // are scheduled 50 ms ahead and run inside that loop while the message window exists. An
    // ASSERT here leaves the lambda early and walked stays false.
    QTimer::singleShot(50, [&] {
        auto* wnd = ShellWindows::Find("MsgWnd");
        ASSERT_NE(wnd, nullptr);
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(WidgetOf(*wnd));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->role(), QAccessible::Dialog);
        ExpectSameTree(window->child(0), wnd->m_PaintManager.GetRoot(), nodes);
        QAccessibleInterface* text = FindByName(window, wnd->m_PaintManager.FindControl("MessageText"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->role(), QAccessible::StaticText);
        EXPECT_EQ(text->text(QAccessible::Name), Q(CResourceManager::Instance().GetText("message_text_22")));
        QAccessibleInterface* cancel = FindByName(window, wnd->m_PaintManager.FindControl("cancel_btn"));
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(QAccessible::Name), Q(CResourceManager::Instance().GetText("cancel_text")));
        ASSERT_NE(cancel->actionInterface(), nullptr);
        walked = true;
        // Pressing cancel through the action interface answers the message, so ShowMessage returns
        // the 0 checked below.
        cancel->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    });
    int code = ShowMessage(main.get(), "", "message_text_22", 96, true, MessageButtons::kOkCancel);
    EXPECT_TRUE(walked);
    EXPECT_EQ(code, 0);
    EXPECT_GT(nodes, 6);
    QtAccessibleBridge::SetListener(nullptr);
}

TEST_F(QtAccessibilityTest, EveryButtonOfTheMessageWindowIsReachedAndPressedWithTheKeyboard)
{
    StartMain();
    // Each answer: Tab until the button has the focus, then Enter or Space; Escape cancels.
    // Shift+Tab arrives from Qt as Backtab.
    struct Case {
        const char* button;
        int key;
        int code;
        int move = Qt::Key_Tab;
    } cases[] = {
        {"confirm_btn", Qt::Key_Return, 1},
        {"cancel_btn", Qt::Key_Space, 0},
        {"closebtn", Qt::Key_Return, 0},
        {nullptr, Qt::Key_Escape, 0},
        {"cancel_btn", Qt::Key_Return, 0, Qt::Key_Backtab},
    };
    // Each case opens a fresh message window, and its timer fires inside that window's loop.
    for (const Case& c : cases) {
        std::vector<std::string> visited;
        QTimer::singleShot(50, [&] {
            auto* wnd = ShellWindows::Find("MsgWnd");
            ASSERT_NE(wnd, nullptr);
            QWidget* widget = WidgetOf(*wnd);
            if (c.button != nullptr) {
                // At most six moves, recording the focused name after each and stopping at the
                // target; the ASSERT after the loop fails if six moves never reach it.
                for (int i = 0; i < 6; ++i) {
                    SendKey(widget, c.move);
                    CControlUI* focus = wnd->m_PaintManager.GetFocus();
                    ASSERT_NE(focus, nullptr);
                    visited.push_back(focus->GetName());
                    if (focus->GetName() == c.button) {
                        break;
                    }
                }
                ASSERT_EQ(visited.back(), c.button);
                // Going backwards from the first focus, the first step lands on confirm_btn and
                // the second on cancel_btn.
                if (c.move == Qt::Key_Backtab) {
                    EXPECT_EQ(visited, (std::vector<std::string>{"confirm_btn", "cancel_btn"})) << "backwards";
                }
                EXPECT_TRUE(wnd->m_PaintManager.IsFocusRingShown());
            }
            SendKey(widget, c.key);
        });
        int code = ShowMessage(main.get(), "", "message_text_22", 96, true, MessageButtons::kOkCancel);
        EXPECT_EQ(code, c.code) << (c.button ? c.button : "Escape");
        // After any answer, by button or by Escape, the message window must be gone.
        EXPECT_EQ(ShellWindows::Find("MsgWnd"), nullptr);
    }
}

TEST_F(QtAccessibilityTest, DevicesAreSwitchedInTheStripWithTheKeyboardAndTheirPagesRead)
{
    // Both devices are plugged before the main window starts, so the strip should list two.
    ASSERT_TRUE(desk->Plug(sim::DeviceKind::Keyboard));
    ASSERT_TRUE(desk->Plug(sim::DeviceKind::Mouse));
    StartMain();
    // Collects the DeviceOption controls under the root, leaving out hidden ones.
    auto visibleItems = [&] {
        std::vector<CDeviceOptionUI*> items;
        for (CControlUI* c : main->m_PaintManager.FindSubControlsByClass(main->m_PaintManager.GetRoot(), "DeviceOption")) {
            if (c->IsVisible()) {
                items.push_back(static_cast<CDeviceOptionUI*>(c));
            }
        }
        return items;
    };
    // The device list and the current page are filled in while the event loop runs, so the test
    // waits on the loop until both are there.
    ASSERT_TRUE(WaitFor([&] { return visibleItems().size() == 2 && main->CurrentPage() != nullptr; }))
        << "both devices are listed";
    QtWindowWidget* widget = WidgetOf(*main);
    CControlUI* first = main->CurrentPage();

    // Tab to the strip's selected device, then the arrow key chooses the other one.
    CControlUI* focus = nullptr;
    // Up to 40 Tabs until the focus is a selected option with the page-tab role; if none is found,
    // the ASSERTs after the loop report the last focused control.
    for (int i = 0; i < 40; ++i) {
        SendKey(widget, Qt::Key_Tab);
        focus = main->m_PaintManager.GetFocus();
        auto* option = dynamic_cast<COptionUI*>(focus);
        if (option != nullptr && option->GetAccessibleRole() == UIAccessibleRole::kPageTab && option->IsSelected()) {
            break;
        }
    }
    ASSERT_NE(focus, nullptr);
    ASSERT_EQ(focus->GetAccessibleRole(), UIAccessibleRole::kPageTab) << focus->GetName();
    // The arrow key picks the other device; the page change is awaited, and the focus must then
    // differ from the tab focused before it.
    SendKey(widget, Qt::Key_Right);
    ASSERT_TRUE(WaitFor([&] { return main->CurrentPage() != first; })) << "the other device is shown";
    CControlUI* second = main->CurrentPage();
    EXPECT_NE(main->m_PaintManager.GetFocus(), focus);
    for (CControlUI* c : main->m_PaintManager.GetFocusOrder()) {
        EXPECT_FALSE(c->GetAccessibleName().empty()) << c->GetClass() << " \"" << c->GetName() << "\"";
    }
    SendKey(widget, Qt::Key_Left);
    ASSERT_TRUE(WaitFor([&] { return main->CurrentPage() == first; })) << "and back";

    // The device page, as a screen reader sees it.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(widget);
    // The first page is compared as a whole subtree. The second page, no longer current, stays in
    // the accessible tree but reports invisible.
    QAccessibleInterface* page = FindByName(window, first);
    ASSERT_NE(page, nullptr);
    int nodes = 0;
    ExpectSameTree(page, first, nodes);
    EXPECT_GT(nodes, 20);
    EXPECT_FALSE(page->state().invisible);
    QAccessibleInterface* hidden = FindByName(window, second);
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(hidden->state().invisible);
}

} // namespace
} // namespace korvalis
