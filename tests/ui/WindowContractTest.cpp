// One window with every kind of control, built from the test skin and driven as a user would.
#include "UITestFixture.h"

#include "ui/CColorPaletteUI.h"
#include "ui/CComboUI.h"
#include "ui/CEditUI.h"
#include "ui/CListTextElementUI.h"
#include "ui/CListUI.h"
#include "ui/CMenuWnd.h"
#include "ui/COptionUI.h"
#include "ui/CRichEditUI.h"
#include "ui/CSliderUI.h"
#include "ui/CTabLayoutUI.h"

#include <atomic>
#include <thread>

namespace korvalis::test {
namespace {

using testkit::MessageRecorder;
using testkit::NotificationRecorder;
using testkit::UIDriver;
using testkit::XmlWindow;

// Each test gets the XML_MAIN skin window, opened and pumped, with a NotificationRecorder built on
// that window's paint manager; TearDown releases the recorder before the window because the
// recorder was constructed on the window's paint manager.
class WindowContractTest : public UITest {
protected:
    void SetUp() override
    {
        // Empty layout text with the name XML_MAIN makes Open build the window from the skin
        // resource of that name rather than from inline XML.
        window = Open("", "XML_MAIN");
        ASSERT_TRUE(window->IsWindow());
        // Attached only after Open has pumped, so notifications sent while the window was created
        // and first shown are absent from its record.
        recorder = std::make_unique<NotificationRecorder>(window->m_PaintManager);
    }
    void TearDown() override
    {
        // Released first because it was constructed on window->m_PaintManager, which goes away
        // with the window.
        recorder.reset();
        window.reset();
    }
    template <class T> T* Get(std::string_view name)
    {
        // A null result records a failure naming the control and is still returned, so a caller
        // that dereferences it needs the control to exist with that type.
        T* control = UIDriver::FindAs<T>(*window, name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    // Clicking tab_b switches the pages tab layout to page B, where the list and the palette are;
    // an ASSERT inside a void helper returns from the helper only, not from the test.
    void ShowPageB() { ASSERT_TRUE(driver.Click(*window, "tab_b")); }

    std::unique_ptr<XmlWindow> window;
    std::unique_ptr<NotificationRecorder> recorder;
};

TEST_F(WindowContractTest, WindowInitComesOnceAfterTheFirstLayout)
{
    // The fixture's recorder joined after "windowinit"; a fresh window shows the order.
    XmlWindow second("", "TestWnd", "XML_MAIN");
    std::vector<std::string> seen;
    bool laidOutAtInit = false;
    // Installed before Create so nothing is missed; at windowinit it records whether the close
    // button already has a non-empty position, which shows layout ran first.
    second.onNotify = [&](TNotifyUI& msg) {
        seen.push_back(msg.sType);
        if (msg.sType == "windowinit") {
            laidOutAtInit = !UIDriver::Find(second, "closebtn")->GetPos().IsEmpty();
        }
    };
    ASSERT_TRUE(second.Create(nullptr, "second"));
    EXPECT_TRUE(seen.empty()); // posted, not sent during Create
    // Pumping runs the posted windowinit, once.
    driver.Pump();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "windowinit"), 1);
    EXPECT_TRUE(laidOutAtInit);
    EXPECT_EQ(second.GetWindowRect().Width(), 400);
}

TEST_F(WindowContractTest, OptionGroupSelectsOneAndSwitchesItsTab)
{
    auto* a = Get<COptionUI>("tab_a");
    auto* b = Get<COptionUI>("tab_b");
    auto* pages = Get<CTabLayoutUI>("pages");
    EXPECT_TRUE(a->IsSelected());
    EXPECT_EQ(pages->GetCurSel(), 0);

    ASSERT_TRUE(driver.Click(*window, "tab_b"));
    EXPECT_FALSE(a->IsSelected());
    EXPECT_TRUE(b->IsSelected());
    EXPECT_EQ(pages->GetCurSel(), 1);
    EXPECT_TRUE(Get<CControlUI>("page_b")->IsVisible());
    EXPECT_FALSE(Get<CControlUI>("page_a")->IsVisible());
    // Focus comes before the click, the old member tab_a reports its change before tab_b does, and
    // the tab layout's switch comes last.
    EXPECT_EQ(recorder->Sequence(),
              (std::vector<std::string>{"setfocus:tab_b", "click:tab_b", "selectchanged:tab_a",
                                        "selectchanged:tab_b", "tabselect:pages"}));

    // Clicking the selected member of a group keeps it selected.
    recorder->Clear();
    ASSERT_TRUE(driver.Click(*window, "tab_b"));
    EXPECT_TRUE(b->IsSelected());
    // The state did not change, so neither member of the group reports selectchanged.
    EXPECT_EQ(recorder->Count("selectchanged"), 0);

    // A lone option toggles.
    ASSERT_TRUE(driver.Click(*window, "check"));
    ASSERT_TRUE(driver.Click(*window, "check"));
    EXPECT_FALSE(Get<COptionUI>("check")->IsSelected());
    // Two clicks turn the lone option on and then off, one selectchanged each.
    EXPECT_EQ(recorder->Count("selectchanged", "check"), 2);
}

TEST_F(WindowContractTest, SelectingFromCodeWithoutNotificationIsSilent)
{
    // The false arguments suppress the notification; the combo and list calls below pass false for
    // the same purpose.
    Get<COptionUI>("tab_b")->Selected(true, false);
    Get<CComboUI>("mode_combo")->SelectItem(2, false, false);
    Get<CListUI>("macro_list")->SelectItem(1, false, false);
    // Either silence or a lone tabselect:pages is accepted; any other notification fails the test.
    EXPECT_TRUE(recorder->Sequence().empty() ||
                recorder->Sequence() == std::vector<std::string>{"tabselect:pages"});
    EXPECT_FALSE(Get<COptionUI>("tab_a")->IsSelected());
    // Item 2 of the combo carries the text Wave.
    EXPECT_EQ(Get<CComboUI>("mode_combo")->GetText(), "Wave");

    // With the default argument, selecting tab_a from code reports both tab_a and the deselected
    // tab_b.
    Get<COptionUI>("tab_a")->Selected(true);
    EXPECT_EQ(recorder->Count("selectchanged", "tab_a"), 1);
    EXPECT_EQ(recorder->Count("selectchanged", "tab_b"), 1);
}

TEST_F(WindowContractTest, ComboSelectionThroughItsDropDown)
{
    auto* combo = Get<CComboUI>("mode_combo");
    // -1 means no item is selected yet.
    EXPECT_EQ(combo->GetCurSel(), -1);
    ASSERT_TRUE(driver.Select(*window, "mode_combo", 1));
    EXPECT_FALSE(combo->IsDroppedDown());
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_EQ(combo->GetText(), "Breath");
    EXPECT_EQ(combo->GetItemAt(1)->GetUserData(), "b");
    auto selects = recorder->OfType("itemselect");
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(selects[0].sender, "mode_combo");
    // wParam holds the chosen index 1; lParam reads -1, the same value GetCurSel gave before any
    // selection.
    EXPECT_EQ(selects[0].wParam, 1u);
    EXPECT_EQ(selects[0].lParam, -1);
    // Select opened the drop-down once to make the choice, so one dropdown notice is recorded.
    EXPECT_EQ(recorder->Count("dropdown", "mode_combo"), 1);

    // Choosing the same item again changes nothing and says nothing.
    ASSERT_TRUE(driver.Select(*window, "mode_combo", 1));
    // A second choice of item 1 adds no itemselect; the count stays 1.
    EXPECT_EQ(recorder->Count("itemselect"), 1);

    // A hidden item is not offered: rows map to the visible items.
    combo->GetItemAt(0)->SetVisible(false);
    ASSERT_TRUE(driver.Select(*window, "mode_combo", 1));
    // The combo has three items; with item 0 hidden the visible rows are items 1 and 2, so row 1
    // selects item 2.
    EXPECT_EQ(combo->GetCurSel(), 2);

    // The drop-down closes when it loses activation, selecting nothing.
    ASSERT_TRUE(driver.Click(*window, "mode_combo"));
    ASSERT_TRUE(combo->IsDroppedDown());
    // Reports loss of activation to the popup as the host would; the pump lets the close run.
    driver.NewestPopup()->Events()->OnHostActivate(false);
    driver.Pump();
    EXPECT_FALSE(combo->IsDroppedDown());
    // Closing without a choice leaves the selection at 2.
    EXPECT_EQ(combo->GetCurSel(), 2);
}

TEST_F(WindowContractTest, ComboOutOfRangeSelectionIsRefused)
{
    auto* combo = Get<CComboUI>("mode_combo");
    // The combo holds three items (0 to 2), so 3 and -2 are both refused.
    EXPECT_FALSE(combo->SelectItem(3));
    EXPECT_FALSE(combo->SelectItem(-2));
    EXPECT_TRUE(combo->SelectItem(0));
    // Removing the selected item clears both the selection and the text shown.
    ASSERT_TRUE(combo->RemoveAt(0));
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_EQ(combo->GetText(), "");
}

TEST_F(WindowContractTest, ListSelectionActivationAndRows)
{
    ShowPageB();
    // Cleared after switching pages so the tab notifications do not mix into the list's record.
    recorder->Clear();
    auto* list = Get<CListUI>("macro_list");
    ASSERT_EQ(list->GetCount(), 3);
    ASSERT_TRUE(driver.Select(*window, "macro_list", 2));
    EXPECT_EQ(list->GetCurSel(), 2);
    std::vector<std::string> seen = recorder->Sequence();
    // Earlier entries are not pinned; the sequence must end with the click on row_2 followed by
    // the list's itemselect.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(seen.end() - 2, seen.end()),
              (std::vector<std::string>{"itemclick:row_2", "itemselect:macro_list"}));

    // A double-click both selects row_1 and reports itemactivate for it.
    ASSERT_TRUE(driver.DoubleClick(*window, "row_1"));
    EXPECT_EQ(list->GetCurSel(), 1);
    EXPECT_EQ(recorder->Count("itemactivate", "row_1"), 1);

    // Return on the list activates the selected row; Down moves the selection.
    ASSERT_TRUE(driver.PressKey(*window, UIKEY_DOWN));
    // Down from row 1 moves the selection to row 2.
    EXPECT_EQ(list->GetCurSel(), 2);

    // Inserting before the selection keeps the same row selected; removing it clears it.
    auto* row = new CListTextElementUI;
    row->SetName("row_new");
    row->SetText(0, "new");
    row->SetText(1, "10");
    ASSERT_TRUE(list->AddAt(row, 0));
    // Inserting at index 0 shifts the selected row from 2 to 3, and the selection follows it.
    EXPECT_EQ(list->GetCurSel(), 3);
    EXPECT_EQ(list->GetItemIndex(row), 0);
    EXPECT_EQ(row->GetText(1), "10");
    // Index 3 is the selected row, so removing it leaves no selection.
    ASSERT_TRUE(list->RemoveAt(3));
    EXPECT_EQ(list->GetCurSel(), -1);
    // After one insert and one removal the list again holds three rows, so index 7 is refused.
    EXPECT_FALSE(list->SelectItem(7));

    // Columns come from the header: the second column starts where the first ends.
    window->m_PaintManager.UpdateLayout();
    // Read after a layout pass so the header's column rectangles are current.
    const TListInfoUI* info = list->GetListInfo();
    ASSERT_EQ(info->nColumns, 2);
    EXPECT_EQ(info->rcColumn[0].Width(), 100);
    // Columns are contiguous: the second begins exactly at the first one's right edge.
    EXPECT_EQ(info->rcColumn[1].left, info->rcColumn[0].right);
}

TEST_F(WindowContractTest, ListScrollsToShowTheSelectedRow)
{
    ShowPageB();
    auto* list = Get<CListUI>("macro_list");
    // Twenty 20-pixel rows after the three from the skin make 23 rows, taller than the body, so
    // index 22 is the last row and needs scrolling.
    for (int i = 0; i < 20; ++i) {
        auto* row = new CListLabelElementUI;
        row->SetFixedHeight(20);
        row->SetText("extra");
        list->Add(row);
    }
    window->m_PaintManager.UpdateLayout();
    // The body's rectangle before scrolling is the viewport the selected row must end up inside.
    UIRect body = list->GetList()->GetPos();
    EXPECT_EQ(list->GetList()->GetScrollPos().cy, 0);
    ASSERT_TRUE(list->SelectItem(22));
    // A second layout pass applies the scroll made by SelectItem to the rows' positions.
    window->m_PaintManager.UpdateLayout();
    UIRect shown = list->GetItemAt(22)->GetPos();
    EXPECT_GT(list->GetList()->GetScrollPos().cy, 0);
    EXPECT_GE(shown.top, body.top);
    EXPECT_LE(shown.bottom, body.bottom);
    // The wheel over a row scrolls the list.
    int before = list->GetList()->GetScrollPos().cy;
    // A positive wheel delta of 120 scrolls up, so the vertical position must fall.
    ASSERT_TRUE(driver.Wheel(*window, "macro_list", 120));
    EXPECT_LT(list->GetList()->GetScrollPos().cy, before);
    // Rows scrolled out of sight do not catch the pointer over the header.
    UIRect header = list->GetHeader()->GetPos();
    // A point just inside the header must hit the header side, not a row scrolled up beneath it.
    CControlUI* hit = window->m_PaintManager.FindControl(UIPoint{header.left + 5, header.top + 5});
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(dynamic_cast<IListItemUI*>(hit), nullptr);
    // And back to the top.
    ASSERT_TRUE(list->SelectItem(0));
    // Selecting row 0 scrolls the list back to the top.
    EXPECT_EQ(list->GetList()->GetScrollPos().cy, 0);
}

TEST_F(WindowContractTest, WheelOverAListWithNothingToScrollGoesToItsParent)
{
    ShowPageB();
    auto* list = Get<CListUI>("macro_list");
    window->m_PaintManager.UpdateLayout();
    // Precondition: all rows fit, so the list has no vertical range to scroll.
    ASSERT_EQ(list->GetList()->GetScrollRange().cy, 0);
    EXPECT_TRUE(driver.Wheel(*window, "row_1", -120)); // used to bounce between list and body
    // The wheel is handed on and Wheel still succeeds, while the list's own position stays 0.
    EXPECT_EQ(list->GetList()->GetScrollPos().cy, 0);
}

TEST_F(WindowContractTest, SliderSendsMoveValuesWhileDraggingAndValueOnRelease)
{
    auto* slider = Get<CSliderUI>("speed_slider");
    // Dragging to 80 in four steps must give at least three movevaluechanged, exactly one
    // valuechanged, and that valuechanged last.
    ASSERT_TRUE(driver.DragSlider(*window, "speed_slider", 80, 4));
    EXPECT_EQ(slider->GetValue(), 80);
    auto moves = recorder->OfType("movevaluechanged");
    EXPECT_GE(moves.size(), 3u);
    EXPECT_EQ(recorder->Count("valuechanged", "speed_slider"), 1);
    EXPECT_EQ(recorder->Sequence().back(), "valuechanged:speed_slider");

    recorder->Clear();
    // Silent because it comes from code, not from the user.
    slider->SetValue(10); // from code: silent
    EXPECT_EQ(recorder->Count("valuechanged"), 0);
    // SetValue clamps to the slider's maximum, so 1000 reads back as 100.
    slider->SetValue(1000);
    EXPECT_EQ(slider->GetValue(), 100);
    // A negative wheel step lowers the value by one, 100 to 99, and unlike SetValue it reports
    // valuechanged.
    ASSERT_TRUE(driver.Wheel(*window, "speed_slider", -120));
    EXPECT_EQ(slider->GetValue(), 99);
    EXPECT_EQ(recorder->Count("valuechanged"), 1);
}

TEST_F(WindowContractTest, EditFocusTypingAndRange)
{
    auto* edit = Get<CEditUI>("dpi_edit");
    // In 12a3456 the a is dropped as a non-digit and the 6 exceeds the five-character limit,
    // leaving 12345.
    ASSERT_TRUE(driver.TypeInto(*window, "dpi_edit", "12a3456"));
    // Digits only, at most five characters.
    EXPECT_EQ(edit->GetText(), "12345");
    EXPECT_EQ(recorder->Count("setfocus", "dpi_edit"), 1);
    // One textchanged per accepted character: 1, 2, 3, 4 and 5.
    EXPECT_EQ(recorder->Count("textchanged", "dpi_edit"), 5);
    // While the edit has focus the host shows its native editor.
    EXPECT_TRUE(UIDriver::HostWindowOf(*window)->IsNativeEditing());

    // Leaving applies the range before "killfocus" is seen.
    std::string textAtKillFocus;
    // Captures the text at the moment killfocus arrives, showing the range was applied before that
    // notice.
    window->onNotify = [&](TNotifyUI& msg) {
        if (msg.sType == "killfocus") {
            textAtKillFocus = msg.pSender->GetText();
        }
    };
    ASSERT_TRUE(driver.Leave(*window, "dpi_edit"));
    // 12345 lies above the range and is clamped to 6500.
    EXPECT_EQ(textAtKillFocus, "6500");
    EXPECT_EQ(recorder->Count("killfocus", "dpi_edit"), 1);
    EXPECT_FALSE(UIDriver::HostWindowOf(*window)->IsNativeEditing());

    // Clicking another control leaves the edit too.
    edit->SetText("");
    // Starts from empty so the typed 50 is the whole text.
    ASSERT_TRUE(driver.TypeInto(*window, "dpi_edit", "50"));
    ASSERT_TRUE(driver.Click(*window, "closebtn"));
    // 50 lies below the range and becomes 200 when the click on closebtn takes focus away.
    EXPECT_EQ(edit->GetText(), "200");
    EXPECT_EQ(recorder->Count("killfocus", "dpi_edit"), 2);
}

TEST_F(WindowContractTest, NativeEditorChangesReachTheEdit)
{
    auto* edit = Get<CEditUI>("dpi_edit");
    ASSERT_TRUE(driver.Click(*window, "dpi_edit"));
    HeadlessWindow* host = UIDriver::HostWindowOf(*window);
    ASSERT_TRUE(host->IsNativeEditing());
    // The native editor carries the edit's digits-only rule and its five-character limit.
    EXPECT_TRUE(host->NativeEdit().digitsOnly);
    EXPECT_EQ(host->NativeEdit().maxChars, 5);
    // Text from the native editor passes the same filter: 98x7654321 loses the x and is cut to
    // five digits, 98765.
    host->NativeEditSink()->OnNativeTextChanged("98x7654321");
    EXPECT_EQ(edit->GetText(), "98765");
    // Finishing with true is reported to the window as a return notification for the edit.
    host->NativeEditSink()->OnNativeEditFinished(true);
    EXPECT_EQ(recorder->Count("return", "dpi_edit"), 1);

    // Text the program sets meanwhile reaches the native editor; typing does not restart it.
    edit->SetText("4321");
    // A SetText from the program is pushed through to the native editor.
    EXPECT_EQ(host->NativeEdit().text, "4321");
    host->NativeEditSink()->OnNativeTextChanged("43210");
    EXPECT_EQ(host->NativeEdit().text, "4321") << "the editor already shows what was typed";
    EXPECT_EQ(edit->GetText(), "43210");
}

TEST_F(WindowContractTest, RichEditKeepsLines)
{
    // The newline is kept as a line break, so the rich edit holds two lines.
    ASSERT_TRUE(driver.TypeInto(*window, "notes", "a\nb"));
    EXPECT_EQ(Get<CRichEditUI>("notes")->GetText(), "a\nb");
    EXPECT_EQ(Get<CRichEditUI>("notes")->GetLineCount(), 2);
}

TEST_F(WindowContractTest, ControlTimersAreOneShotOrPeriodicAsTheCallerDoes)
{
    CControlUI* label = Get<CControlUI>("title_label");
    CPaintManagerUI& pm = window->m_PaintManager;
    int oneShot = 0;
    int periodic = 0;
    window->onNotify = [&](TNotifyUI& msg) {
        if (msg.sType != "timer") {
            return;
        }
        if (msg.wParam == 1001) {
            pm.KillTimer(msg.pSender, 1001); // one-shot: the handler stops it first
            ++oneShot;
        } else if (msg.wParam == 1000) {
            ++periodic;
        }
    };
    // Timer 1001 is due after 500 ms; timer 1000 runs every 5 ms.
    ASSERT_TRUE(pm.SetTimer(label, 1001, 500));
    ASSERT_TRUE(pm.SetTimer(label, 1000, 5));
    // In 499 ms the 5 ms timer fires 99 times (at 5, 10 ... 495) and the 500 ms timer not yet.
    driver.Advance(499);
    EXPECT_EQ(oneShot, 0);
    EXPECT_EQ(periodic, 99);
    // By 2499 ms the one-shot has fired once, at 500, and was killed by its handler; the periodic
    // timer reached 2495 / 5 = 499 ticks.
    driver.Advance(2000);
    EXPECT_EQ(oneShot, 1);
    EXPECT_EQ(periodic, 499);
    // Setting a running timer again restarts it with the new interval.
    pm.SetTimer(label, 1000, 1000);
    // The restart counts from now, so 999 ms bring no tick and the next millisecond brings exactly
    // one.
    driver.Advance(999);
    EXPECT_EQ(periodic, 499);
    driver.Advance(1);
    EXPECT_EQ(periodic, 500);
    // A destroyed control's timers end with it.
    auto* parent = dynamic_cast<CContainerUI*>(label->GetParent());
    ASSERT_NE(parent, nullptr);
    ASSERT_TRUE(parent != nullptr && parent->Remove(label));
    // After the label is removed, 5000 ms bring no tick and the host reports no active timers.
    driver.Advance(5000);
    EXPECT_EQ(periodic, 500);
    EXPECT_EQ(host.ActiveTimers(), 0u);
}

TEST_F(WindowContractTest, TimerStartedFromAWorkerThreadFiresOnTheUiThread)
{
    CControlUI* label = Get<CControlUI>("title_label");
    std::thread::id firedOn;
    window->onNotify = [&](TNotifyUI& msg) {
        if (msg.sType == "timer" && msg.wParam == 1002) {
            firedOn = std::this_thread::get_id();
            window->m_PaintManager.KillTimer(msg.pSender, 1002);
        }
    };
    // From a worker, SetTimer only queues a request for the UI thread to carry out.
    std::thread worker([&] { window->m_PaintManager.SetTimer(label, 1002, 100); });
    worker.join();
    EXPECT_EQ(host.ActiveTimers(), 0u); // not started until the UI thread runs the request
    // Advancing the clock on the UI thread runs the queued request and then the 100 ms timer.
    driver.Advance(100);
    // The timer notification ran on this thread, the UI thread.
    EXPECT_EQ(firedOn, std::this_thread::get_id());
    // The handler killed the timer, so none remains.
    EXPECT_EQ(host.ActiveTimers(), 0u);
}

TEST_F(WindowContractTest, SentMessagesWaitPostedMessagesDoNot)
{
    MessageRecorder messages(*window);
    // The handler installed before is kept and called first, so it still sees every message;
    // message 3090 answers with twice its wParam.
    window->onMessage = [previous = window->onMessage](uint32_t id, WPARAM w, LPARAM l, LRESULT& result) {
        previous(id, w, l, result);
        if (id == 3090) {
            result = static_cast<LRESULT>(w * 2);
            return true;
        }
        return false;
    };
    // From the UI thread a sent message is handled at once.
    EXPECT_EQ(window->SendMessage(3090, 21, 0), 42);
    EXPECT_EQ(messages.Count(3090), 1);

    // A posted one waits for the loop.
    EXPECT_TRUE(window->PostMessage(3094, 0, 0));
    EXPECT_EQ(messages.Count(3094), 0);
    driver.Pump();
    EXPECT_EQ(messages.Count(3094), 1);

    // From a worker, SendMessage returns only after the UI thread handled it.
    std::atomic<LRESULT> answer{-1};
    std::atomic<bool> returned{false};
    // The worker's SendMessage blocks until the UI thread has handled the message.
    std::thread worker([&] {
        answer = window->SendMessage(3090, 5, 0);
        returned = true;
    });
    // The UI thread runs a modal loop until the worker's 3090 is recorded, which is what lets the
    // worker's call return.
    while (messages.Count(3090) < 2) {
        host.RunModalLoop([&] { return messages.Count(3090) >= 2; });
    }
    worker.join();
    EXPECT_TRUE(returned);
    // 5 * 2 = 10, returned to the worker.
    EXPECT_EQ(answer, 10);
    // Every recorded message, including the one sent from the worker, was handled on the UI
    // thread.
    auto all = messages.All();
    EXPECT_TRUE(
        std::all_of(all.begin(), all.end(), [](const testkit::RecordedMessage& m) { return m.onUiThread; }));
}

TEST_F(WindowContractTest, SendFromWorkerToAClosingWindowDoesNotHang)
{
    std::atomic<bool> done{false};
    std::atomic<LRESULT> answer{-1};
    // Destroyed before the worker sends anything.
    window->DestroyWindow();
    std::thread worker([&] {
        answer = window->SendMessage(3090, 1, 0);
        done = true;
    });
    worker.join();
    EXPECT_TRUE(done);
    // Sending to a destroyed window returns 0 instead of blocking.
    EXPECT_EQ(answer, 0);
}

TEST_F(WindowContractTest, ClosingWindowReleasesAWorkerBlockedInSendMessage)
{
    // The shutdown pattern of the main window: WM_DESTROY stops and joins a worker that talks to
    // the window with SendMessage. The worker must not wait for a window that is going away.
    std::atomic<bool> sending{false};
    std::atomic<LRESULT> answer{-1};
    // The worker raises sending just before calling SendMessage; the spin below waits for that
    // flag.
    std::thread worker([&] {
        sending = true;
        answer = window->SendMessage(3090, 1, 0);
    });
    while (!sending) {
        std::this_thread::yield();
    }
    bool joinedInDestroy = false;
    // WM_DESTROY joins the worker, which can only return if closing releases its blocked
    // SendMessage.
    window->onMessage = [&](uint32_t id, WPARAM, LPARAM, LRESULT&) {
        if (id == WM_DESTROY) {
            worker.join();
            joinedInDestroy = true;
        }
        return false;
    };
    // Give the worker time to post its message; the UI thread does not run it before closing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The handler runs within DestroyWindow, so joinedInDestroy is already set when it returns.
    window->DestroyWindow();
    EXPECT_TRUE(joinedInDestroy);
    // The released SendMessage answered 0, not the doubled value.
    EXPECT_EQ(answer, 0);
    driver.Pump(); // the stale request is dropped
}

TEST_F(WindowContractTest, WindowTimersReachTheMessageHandler)
{
    MessageRecorder messages(*window);
    ASSERT_TRUE(window->SetTimer(1011, 100));
    // A 100 ms timer over 350 ms fires at 100, 200 and 300: three WM_TIMER messages.
    driver.Advance(350);
    EXPECT_EQ(messages.Count(WM_TIMER), 3);
    EXPECT_TRUE(window->KillTimer(1011));
    driver.Advance(1000);
    // After KillTimer another second brings no further WM_TIMER.
    EXPECT_EQ(messages.Count(WM_TIMER), 3);
}

TEST_F(WindowContractTest, MenuItemClickReachesTheOwnerAsMessage1145)
{
    std::string clicked;
    window->onMessage = [&](uint32_t id, WPARAM, LPARAM lParam, LRESULT&) {
        if (id == WM_MENUCLICK) {
            // lParam of WM_MENUCLICK points at a MenuCommand; the clicked item's name is read from
            // it.
            clicked = reinterpret_cast<const MenuCommand*>(lParam)->name;
            return true;
        }
        return false;
    };
    CMenuWnd* menu = CMenuWnd::CreateMenu(window.get(), "XML_MENU", {1900, 1070},
                                          eMenuAlignment_Right | eMenuAlignment_Bottom);
    ASSERT_NE(menu, nullptr);
    HeadlessWindow* popup = driver.NewestPopup();
    ASSERT_NE(popup, nullptr);
    // Right and bottom alignment put the menu's corner at the point.
    EXPECT_EQ(popup->Geometry().right, 1900);
    EXPECT_EQ(popup->Geometry().bottom, 1070);
    // Clicking the exit item delivers its command to the owner and closes the menu.
    ASSERT_TRUE(driver.Click(*menu, "exit"));
    EXPECT_EQ(clicked, "exit");
    EXPECT_EQ(driver.NewestPopup(), nullptr); // closed and gone

    // Escape or a click elsewhere closes a menu without a command.
    clicked.clear();
    ASSERT_NE(CMenuWnd::CreateMenu(window.get(), "XML_MENU", {10, 10}), nullptr);
    // Escape pressed in the popup closes it once the pump runs.
    driver.NewestPopup()->Key({HostKeyEvent::kDown, UIKEY_ESCAPE, 0});
    driver.Pump();
    EXPECT_EQ(driver.NewestPopup(), nullptr);
    ASSERT_NE(CMenuWnd::CreateMenu(window.get(), "XML_MENU", {10, 10}), nullptr);
    // Losing activation closes the menu the same way.
    driver.NewestPopup()->Events()->OnHostActivate(false);
    driver.Pump();
    EXPECT_EQ(driver.NewestPopup(), nullptr);
    EXPECT_EQ(clicked, "");
    // A layout that is not a menu gives none.
    EXPECT_EQ(CMenuWnd::CreateMenu(window.get(), "XML_MAIN", {10, 10}), nullptr);
    EXPECT_EQ(driver.NewestPopup(), nullptr);
}

TEST_F(WindowContractTest, ModalWindowReturnsItsCloseCode)
{
    const char* dialog = R"(<Window size="200,100"><HorizontalLayout>
        <Button name="confirm_btn" text="OK"/><Button name="cancel_btn" text="Cancel"/></HorizontalLayout></Window>)";
    struct Case {
        const char* button;
        int code;
    };
    // confirm_btn must end the dialog with code 1, cancel_btn with 0.
    for (Case c : {Case{"confirm_btn", 1}, Case{"cancel_btn", 0}}) {
        XmlWindow modal(dialog, "MsgWnd", "msg.xml");
        // Any click inside the dialog closes it with the code for the button clicked.
        modal.onNotify = [&](TNotifyUI& msg) {
            if (msg.sType == "click") {
                modal.Close(msg.pSender->GetName() == "confirm_btn" ? 1 : 0);
            }
        };
        // Created as a tool window owned by the main window.
        ASSERT_TRUE(modal.Create(window.get(), "msgwnd", HostWindowKind::kTool));
        bool ownerBlocked = false;
        // The body runs while the dialog is modal: a click on the owner fails, then the dialog
        // button ends the loop.
        int code = driver.RunModal(modal, [&] {
            ownerBlocked = !driver.Click(*window, "closebtn");
            EXPECT_TRUE(driver.Click(modal, c.button));
        });
        // RunModal returns the code given to Close.
        EXPECT_EQ(code, c.code) << c.button;
        EXPECT_TRUE(ownerBlocked);
        EXPECT_FALSE(modal.IsWindow());
        EXPECT_TRUE(driver.Click(*window, "closebtn")); // the owner takes input again
    }
}

TEST_F(WindowContractTest, ModalClosedByATimerAndByTheWindowManager)
{
    XmlWindow modal(R"(<Window size="100,50"><Label name="l"/></Window>)", "MsgWnd");
    // The timer is set at init; its first WM_TIMER kills it and closes with 5, which ShowModal
    // returns.
    modal.onInit = [&] { modal.SetTimer(7, 500); };
    modal.onMessage = [&](uint32_t id, WPARAM, LPARAM, LRESULT&) {
        if (id == WM_TIMER) {
            modal.KillTimer(7);
            modal.Close(5);
            return true;
        }
        return false;
    };
    ASSERT_TRUE(modal.Create(window.get(), "m", HostWindowKind::kTool));
    EXPECT_EQ(modal.ShowModal(), 5);

    XmlWindow other(R"(<Window size="100,50"><Label name="l"/></Window>)", "MsgWnd");
    ASSERT_TRUE(other.Create(window.get(), "m", HostWindowKind::kTool));
    // A close request from the window manager ends the modal loop with code 0.
    int code = driver.RunModal(other, [&] { UIDriver::HostWindowOf(other)->RequestClose(); });
    EXPECT_EQ(code, 0);
}

TEST_F(WindowContractTest, MinimiseRestoreHideAndShow)
{
    window->Minimize();
    EXPECT_TRUE(window->IsMinimized());
    window->Restore();
    EXPECT_FALSE(window->IsMinimized());
    window->ShowWindow(false);
    EXPECT_FALSE(window->IsWindowVisible());
    window->ShowWindow(true);
    EXPECT_TRUE(window->IsWindowVisible());
    // Resizing the client to 500 x 400 sends one windowsize for root and lays root out to fill the
    // new client area.
    window->ResizeClient(500, 400);
    EXPECT_EQ(recorder->Count("windowsize", "root"), 1);
    EXPECT_EQ(Get<CControlUI>("root")->GetPos(), (UIRect{0, 0, 500, 400}));
    window->CenterWindow();
    // The expected rectangle centres 500 x 400 in a 1920 x 1080 area: (1920 - 500) / 2 = 710 and
    // (1080 - 400) / 2 = 340.
    EXPECT_EQ(window->GetWindowRect(), (UIRect{710, 340, 1210, 740}));
}

TEST_F(WindowContractTest, CaptionAreaMovesTheWindowExceptOverButtons)
{
    // caption="0,0,0,30": the top 30 pixels; the close button sits at the right of the title bar.
    EXPECT_EQ(window->OnHostHitTest({100, 10}), HostHitTest::kCaption);
    // x = 390 falls on the close button, so the point counts as client even inside the caption
    // strip.
    EXPECT_EQ(window->OnHostHitTest({390, 10}), HostHitTest::kClient);
    // y = 40 lies below the caption strip.
    EXPECT_EQ(window->OnHostHitTest({100, 40}), HostHitTest::kClient);
}

TEST_F(WindowContractTest, PaletteReportsThePickedColour)
{
    ShowPageB();
    recorder->Clear();
    auto* palette = Get<CColorPaletteUI>("palette");
    window->m_PaintManager.UpdateLayout();
    UIRect field = palette->GetPaletteRect();
    // Top-left corner of the field: hue 0, full saturation; full brightness by default.
    ASSERT_TRUE(driver.ClickAt(*window, {field.left, field.top}));
    auto changed = recorder->OfType("colorchanged");
    ASSERT_EQ(changed.size(), 1u);
    // wParam carries the colour as ARGB: opaque pure red.
    EXPECT_EQ(changed[0].wParam, 0xFFFF0000u);
    EXPECT_EQ(palette->GetSelectColor(), 0xFFFF0000u);
    // Setting pure green derives hue 120 and reads back unchanged.
    palette->SetSelectColor(0xFF00FF00);
    EXPECT_EQ(palette->GetHue(), 120);
    EXPECT_EQ(palette->GetSelectColor(), 0xFF00FF00u);
}

TEST_F(WindowContractTest, PaletteIsUsedFromTheKeyboard)
{
    ShowPageB();
    auto* palette = Get<CColorPaletteUI>("palette");
    window->m_PaintManager.UpdateLayout();
    ASSERT_TRUE(palette->IsFocusable());
    palette->SetSelectColor(0xFFFF0000); // hue 0, saturation 100, brightness 100
    window->m_PaintManager.SetFocus(palette);
    recorder->Clear();
    const struct {
        uint32_t key;
        int hue, saturation, brightness;
    } steps[] = {
        {UIKEY_LEFT, 355, 100, 100},  // the hue wraps round
        {UIKEY_RIGHT, 0, 100, 100},
        {UIKEY_DOWN, 0, 95, 100},
        {UIKEY_UP, 0, 100, 100},
        {UIKEY_UP, 0, 100, 100},      // already full: nothing sent
        {UIKEY_NEXT, 0, 100, 95},
        {UIKEY_PRIOR, 0, 100, 100},
    };
    // Each key moves one component by 5: Left and Right the hue, wrapping from 0 to 355, Down and
    // Up the saturation, Next and Prior the brightness.
    for (const auto& step : steps) {
        driver.PressKey(*window, step.key);
        EXPECT_EQ(palette->GetHue(), step.hue) << step.key;
        EXPECT_EQ(palette->GetSaturation(), step.saturation) << step.key;
        EXPECT_EQ(palette->GetBrightness(), step.brightness) << step.key;
    }
    // Seven keys but six notices, because the second Up changed nothing.
    EXPECT_EQ(recorder->OfType("colorchanged").size(), 6u);
    // After the steps the colour is back to red, reported as #RRGGBB without alpha.
    EXPECT_EQ(palette->GetAccessibleValue(), "#FF0000");
}

TEST_F(WindowContractTest, DisabledAndHiddenControlsTakeNoClicks)
{
    Get<CControlUI>("closebtn")->SetEnabled(false);
    // A disabled button refuses the click.
    EXPECT_FALSE(driver.Click(*window, "closebtn"));
    Get<CControlUI>("check")->SetVisible(false);
    // A hidden control refuses it as well, and neither produces a click notice.
    EXPECT_FALSE(driver.Click(*window, "check"));
    EXPECT_EQ(recorder->Count("click"), 0);
    // A container that keeps the pointer to itself.
    Get<CContainerUI>("title_bar")->SetMouseChildEnabled(false);
    Get<CControlUI>("closebtn")->SetEnabled(true);
    // With SetMouseChildEnabled(false) the title bar keeps the pointer itself, so the re-enabled
    // close button inside it still takes no click.
    EXPECT_FALSE(driver.Click(*window, "closebtn"));
}

} // namespace
} // namespace korvalis::test
