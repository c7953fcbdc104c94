/*
 * Checks CPaintManagerUI's dispatching. Posted notifications and timers wait for the next pump and
 * are dropped once their control is removed or destroyed, even when a new control takes the same
 * address. Notifiers may remove themselves, and handlers may destroy the window, while being
 * called. Further tests cover lookup by name, class and point, routing to virtual pumps and
 * message maps, message filters that run before a window's own handler, registered message ids,
 * tab order, tooltips, and button states driven by pointer and keyboard.
 */
#include "UITestFixture.h"

#include "ui/CButtonUI.h"
#include "ui/CLabelUI.h"
#include "ui/CVerticalLayoutUI.h"

#include <thread>

namespace korvalis::test {
namespace {

using testkit::NotificationRecorder;
using testkit::UIDriver;

class PaintManagerTest : public UITest {};

TEST_F(PaintManagerTest, PostedNotificationsOfDestroyedControlsAreDropped)
{
    auto window = Open(
        R"(<Window size="100,100"><VerticalLayout name="root"><Button name="a"/><Button name="b"/></VerticalLayout></Window>)");
    NotificationRecorder recorder(window->m_PaintManager);
    CPaintManagerUI& pm = window->m_PaintManager;
    CControlUI* a = UIDriver::Find(*window, "a");
    // With the last argument true the notification is posted rather than sent, so nothing arrives
    // until the pump.
    pm.SendNotify(a, "click", 0, 0, true);
    pm.SendNotify(UIDriver::Find(*window, "b"), "click", 0, 0, true);
    EXPECT_EQ(recorder.Count("click"), 0);
    // Removing a drops its queued click; Pump still delivers b's.
    UIDriver::FindAs<CContainerUI>(*window, "root")->Remove(a);
    driver.Pump();
    EXPECT_EQ(recorder.Sequence(), std::vector<std::string>{"click:b"});

    // From another thread a notification is posted even when "sent".
    std::thread worker([&] { pm.SendNotify(UIDriver::Find(*window, "b"), "textchanged"); });
    worker.join();
    EXPECT_EQ(recorder.Count("textchanged"), 0);
    driver.Pump();
    EXPECT_EQ(recorder.Count("textchanged", "b"), 1);
}

TEST_F(PaintManagerTest, WorkPostedForADestroyedControlNeverReachesOneBuiltAtItsAddress)
{
    auto window = Open(R"(<Window size="100,100"><VerticalLayout name="root"/></Window>)");
    NotificationRecorder recorder(window->m_PaintManager);
    CPaintManagerUI& pm = window->m_PaintManager;
    auto* root = UIDriver::FindAs<CContainerUI>(*window, "root");
    // Both controls live in the same storage, so the second one has the first one's address.
    alignas(CButtonUI) unsigned char storage[sizeof(CButtonUI)];
    auto* first = new (storage) CButtonUI();
    first->SetName("first");
    // The control lives in stack storage, so the container must not delete it on Remove; the test
    // ends its life by hand.
    root->SetAutoDestroy(false);
    ASSERT_TRUE(root->Add(first));
    // The worker queues a timer and a notification for first, to be applied on the next pump.
    std::thread worker([&] {
        pm.SetTimer(first, 7, 100);
        pm.SendNotify(first, "textchanged");
    });
    worker.join();
    ASSERT_TRUE(root->Remove(first));
    // first's life ends before the pump runs, so the queued work must not reach second, which is
    // built at the same address.
    first->~CButtonUI();

    auto* second = new (storage) CButtonUI();
    second->SetName("second");
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(storage));
    ASSERT_TRUE(root->Add(second));
    driver.Pump();
    // The timer queued for first is not set on second, even though the two pointers compare equal.
    EXPECT_FALSE(pm.HasTimer(second, 7)) << "the timer was the first control's";
    EXPECT_EQ(recorder.Count("textchanged"), 0);

    // Work posted for the second control itself still arrives.
    std::thread again([&] { pm.SetTimer(second, 8, 100); });
    again.join();
    driver.Pump();
    EXPECT_TRUE(pm.HasTimer(second, 8));
    ASSERT_TRUE(root->Remove(second));
    // second is removed before it is destroyed, so the container never holds a pointer to dead
    // storage.
    second->~CButtonUI();
}

TEST_F(PaintManagerTest, ListenersMayRemoveThemselvesAndTheWindowWhileNotified)
{
    auto window = Open(R"(<Window size="100,100"><Button name="a"/></Window>)");
    struct SelfRemoving : INotifyUI {
        CPaintManagerUI* pm = nullptr;
        int calls = 0;
        void Notify(TNotifyUI&) override
        {
            ++calls;
            // Removing itself in the middle of dispatch must not disturb the notification in
            // progress.
            pm->RemoveNotifier(this);
        }
    } once;
    once.pm = &window->m_PaintManager;
    window->m_PaintManager.AddNotifier(&once);
    ASSERT_TRUE(driver.Click(*window, "a"));
    ASSERT_TRUE(driver.Click(*window, "a"));
    EXPECT_EQ(once.calls, 1); // it removed itself on the first notification
    window->onNotify = [&](TNotifyUI& msg) {
        if (msg.sType == "click") {
            // Destroying the window from its own click handler must leave the rest of dispatch
            // harmless; Click on it then reports false.
            window->DestroyWindow();
        }
    };
    ASSERT_TRUE(driver.Click(*window, "a"));
    EXPECT_FALSE(window->IsWindow());
    EXPECT_EQ(driver.Click(*window, "a"), false);
}

TEST_F(PaintManagerTest, FindControlsByNameClassAndPoint)
{
    auto window = Open(R"(<Window size="100,100"><VerticalLayout name="root">
        <HorizontalLayout name="row"><Button name="dup"/><Label name="dup"/></HorizontalLayout>
        <Button name="other" float="true" pos="0,0,100,100" mouse="false"/>
        </VerticalLayout></Window>)");
    CPaintManagerUI& pm = window->m_PaintManager;
    // Two controls are named dup; the lookup returns the Button, which comes first in tree order.
    EXPECT_EQ(pm.FindControl("dup")->GetClass(), "Button"); // the first in tree order
    CControlUI* row = pm.FindControl("row");
    EXPECT_EQ(pm.FindSubControlByClass(row, "Label")->GetName(), "dup");
    // Starting from nullptr searches the whole tree, which finds the dup Button and the other
    // Button.
    EXPECT_EQ(pm.FindSubControlsByClass(nullptr, "Button").size(), 2u);
    EXPECT_EQ(pm.FindControl("nothing"), nullptr);
    // The float button lies on top but takes no pointer input: the one below is hit.
    EXPECT_EQ(pm.FindControl(UIPoint{10, 10})->GetName(), "dup");
    // Renaming updates the lookup; removing the first of two names finds the other.
    pm.FindControl("dup")->SetName("renamed");
    // After the rename only the Label keeps the name dup.
    EXPECT_EQ(pm.FindControl("dup")->GetClass(), "Label");
    EXPECT_NE(pm.FindControl("renamed"), nullptr);
    // A destroyed control leaves the lookup under the name it had last; a namesake stays.
    auto* rowLayout = dynamic_cast<CContainerUI*>(row);
    ASSERT_NE(rowLayout, nullptr);
    auto* namesake = new CLabelUI();
    namesake->SetName("dup");
    rowLayout->Add(namesake);
    ASSERT_TRUE(rowLayout->Remove(pm.FindControl("renamed")));
    EXPECT_EQ(pm.FindControl("renamed"), nullptr);
    ASSERT_TRUE(rowLayout->Remove(pm.FindControl("dup")));
    // Once the Label is removed, the namesake added later is the only control named dup.
    EXPECT_EQ(pm.FindControl("dup"), namesake);
}

TEST_F(PaintManagerTest, VirtualPumpsAndMessageMapsRouteNotifications)
{
    struct PagePump : CNotifyPump {
        int clicks = 0;
        PagePump()
        {
            // Clicks routed to this page never reach the window's own click handler.
            AddMessageHandler("click", [this](TNotifyUI&) { ++clicks; });
        }
    } page;
    auto window = Open(R"(<Window size="100,100"><VerticalLayout>
        <HorizontalLayout virtualwnd="mainpage"><Button name="inside"/></HorizontalLayout>
        <Button name="outside"/></VerticalLayout></Window>)");
    int windowClicks = 0;
    int focus = 0;
    window->AddMessageHandler("click", [&](TNotifyUI&) { ++windowClicks; });
    window->AddMessageHandler("setfocus", [&](TNotifyUI&) { ++focus; });
    // Notifications from controls inside the layout marked virtualwnd="mainpage" go to page; a
    // second registration under the same name is refused.
    ASSERT_TRUE(window->AddVirtualWnd("mainpage", &page));
    EXPECT_FALSE(window->AddVirtualWnd("mainpage", &page));
    ASSERT_TRUE(driver.Click(*window, "inside"));
    ASSERT_TRUE(driver.Click(*window, "outside"));
    EXPECT_EQ(page.clicks, 1);
    EXPECT_EQ(windowClicks, 1);
    EXPECT_EQ(focus, 1); // only the outside button's focus is the window's own
    ASSERT_TRUE(window->RemoveVirtualWnd("mainpage"));
    // With the page gone, clicks inside fall back to the window's handlers.
    ASSERT_TRUE(driver.Click(*window, "inside"));
    EXPECT_EQ(windowClicks, 2);
}

TEST_F(PaintManagerTest, MessageFiltersSeeMessagesFirst)
{
    auto window = Open(R"(<Window size="10,10"><Control/></Window>)");
    struct Filter : IMessageFilterUI {
        LRESULT MessageHandler(uint32_t uMsg, WPARAM, LPARAM, bool& handled) override
        {
            // Only message 3089 is claimed, and 7 is returned to the sender.
            handled = uMsg == 3089;
            return handled ? 7 : 0;
        }
    } filter;
    int custom = 0;
    window->onMessage = [&](uint32_t, WPARAM, LPARAM, LRESULT&) {
        ++custom;
        return true;
    };
    window->m_PaintManager.AddMessageFilter(&filter);
    // A filter that sets handled stops the message before onMessage sees it.
    EXPECT_EQ(window->SendMessage(3089), 7);
    EXPECT_EQ(custom, 0);
    // A message no filter claims goes on to the window's handler.
    window->SendMessage(3090);
    EXPECT_EQ(custom, 1);
    // The filter is a local, so it is removed before it goes out of scope.
    window->m_PaintManager.RemoveMessageFilter(&filter);
}

TEST_F(PaintManagerTest, RegisteredMessagesAreStableAndInRange)
{
    uint32_t a = WindowImplBase::RegisterWindowMessage("Game_Start");
    uint32_t b = WindowImplBase::RegisterWindowMessage("Game_End");
    // Ids fall between WM_FIRST_REGISTERED and WM_LAST_REGISTERED, match for equal names and
    // differ for different ones; an empty name gets 0.
    EXPECT_GE(a, WM_FIRST_REGISTERED);
    EXPECT_LE(b, WM_LAST_REGISTERED);
    EXPECT_NE(a, b);
    EXPECT_EQ(WindowImplBase::RegisterWindowMessage("Game_Start"), a);
    EXPECT_EQ(WindowImplBase::RegisterWindowMessage(""), 0u);
}

TEST_F(PaintManagerTest, TabMovesTheFocusThroughTheControlsThatTakeIt)
{
    auto window = Open(R"(<Window size="100,100"><VerticalLayout>
        <Edit name="e1"/><Label name="l"/><Button name="b" enabled="false"/><Option name="o"/>
        <Edit name="e2" keyboard="false"/><Combo name="c"/></VerticalLayout></Window>)");
    CPaintManagerUI& pm = window->m_PaintManager;
    NotificationRecorder recorder(pm);
    HeadlessWindow* hw = UIDriver::HostWindowOf(*window);
    std::vector<std::string> visited;
    // Tab skips the label, the disabled button and the edit with keyboard="false", and wraps from
    // c back to e1.
    for (int i = 0; i < 4; ++i) {
        hw->Key({HostKeyEvent::kDown, UIKEY_TAB, 0});
        visited.push_back(pm.GetFocus()->GetName());
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"e1", "o", "c", "e1"}));
    // Shift+Tab moves backward from e1 to c.
    hw->Key({HostKeyEvent::kDown, UIKEY_TAB, UIKEYSTATE_SHIFT});
    EXPECT_EQ(pm.GetFocus()->GetName(), "c");
    // e1 lost focus once when Tab moved to o and once when Shift+Tab moved to c.
    EXPECT_EQ(recorder.Count("killfocus", "e1"), 2);
}

TEST_F(PaintManagerTest, ToolTipFollowsThePointer)
{
    auto window = Open(R"(<Window size="100,100"><HorizontalLayout>
        <Button name="a" tooltip="Save"/><Button name="b"/></HorizontalLayout></Window>)");
    HeadlessWindow* hw = UIDriver::HostWindowOf(*window);
    // The two buttons split the 100 px row, so x 10 is over a and x 90 is over b, which has no
    // tooltip.
    hw->Pointer({HostPointerEvent::kMove, 0, {10, 10}, 0, 0});
    EXPECT_EQ(hw->ToolTip(), "Save");
    hw->Pointer({HostPointerEvent::kMove, 0, {90, 10}, 0, 0});
    EXPECT_EQ(hw->ToolTip(), "");
}

TEST_F(PaintManagerTest, ButtonStatesFollowThePointer)
{
    auto window = Open(
        R"(<Window size="100,100"><HorizontalLayout><Button name="a"/><Button name="b"/></HorizontalLayout></Window>)");
    auto* a = UIDriver::FindAs<CButtonUI>(*window, "a");
    HeadlessWindow* hw = UIDriver::HostWindowOf(*window);
    NotificationRecorder recorder(window->m_PaintManager);
    hw->Pointer({HostPointerEvent::kMove, 0, {10, 10}, 0, 0});
    EXPECT_EQ(a->GetButtonState() & UISTATE_HOT, UISTATE_HOT);
    hw->Pointer({HostPointerEvent::kDown, 0, {10, 10}, 0, 0});
    EXPECT_EQ(a->GetButtonState() & UISTATE_PUSHED, UISTATE_PUSHED);
    // The press captures the pointer, so moves off the button still reach it.
    EXPECT_TRUE(hw->IsCaptured());
    // Dragged off while pressed: no longer pushed; released outside: no click.
    hw->Pointer({HostPointerEvent::kMove, 0, {90, 10}, 0, 0});
    EXPECT_EQ(a->GetButtonState() & UISTATE_PUSHED, 0u);
    hw->Pointer({HostPointerEvent::kUp, 0, {90, 10}, 0, 0});
    EXPECT_FALSE(hw->IsCaptured());
    EXPECT_EQ(recorder.Count("click"), 0);
    // Leaving the button clears the hot state as well.
    EXPECT_EQ(a->GetButtonState() & UISTATE_HOT, 0u);
    // Disabled: nothing.
    a->SetEnabled(false);
    hw->Pointer({HostPointerEvent::kDown, 0, {10, 10}, 0, 0});
    // Down and up on a disabled button send nothing.
    hw->Pointer({HostPointerEvent::kUp, 0, {10, 10}, 0, 0});
    EXPECT_EQ(recorder.Count("click"), 0);
    // A double click: "click", "dbclick", "click".
    a->SetEnabled(true);
    recorder.Clear();
    ASSERT_TRUE(driver.DoubleClick(*window, "a"));
    // The double click gives two clicks and one dbclick.
    EXPECT_EQ(recorder.Count("click", "a"), 2);
    EXPECT_EQ(recorder.Count("dbclick", "a"), 1);
    recorder.Clear();
    // Keyboard: Space on the focused button clicks it.
    a->SetEnabled(true);
    a->SetFocus();
    ASSERT_TRUE(driver.PressKey(*window, UIKEY_SPACE));
    EXPECT_EQ(recorder.Count("click", "a"), 1);
}

} // namespace
} // namespace korvalis::test
