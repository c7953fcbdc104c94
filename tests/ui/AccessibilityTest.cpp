// What the framework tells assistive technology, and the window driven by the keyboard alone.
#include "UITestFixture.h"

#include "ui/BitmapPainter.h"
#include "ui/CComboUI.h"
#include "ui/COptionUI.h"
#include "ui/CSliderUI.h"
#include "ui/CTabLayoutUI.h"
#include "ui/HeadlessHost.h"

#include <algorithm>

namespace korvalis::test {
namespace {

using testkit::NotificationRecorder;
using testkit::UIDriver;
using testkit::XmlWindow;

// Fixture that opens the main skin window before each test and gives the tests lookups by control
// name, the name of the focused control and recorded Tab walks; every test starts from a freshly
// built window.
class AccessibilityTest : public UITest {
protected:
    // The window comes from the skin resource XML_MAIN, with no inline markup; a failed ASSERT
    // here stops the test before any lookup runs.
    void SetUp() override
    {
        window = Open("", "XML_MAIN");
        ASSERT_TRUE(window->IsWindow());
    }
    // On a missing name this records a failure that does not stop the test and returns nullptr, so
    // any caller that dereferences the result must check it first.
    CControlUI* Get(std::string_view name)
    {
        CControlUI* control = UIDriver::Find(*window, name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    // Missing names and controls of the wrong class both fail the same way, through dynamic_cast;
    // instead of null the caller gets one default-built T per type, kept in a function-local
    // static, so the test can go on and later calls share that same object.
    template <class T> T& As(std::string_view name)
    {
        auto* control = dynamic_cast<T*>(UIDriver::Find(*window, name));
        if (control == nullptr) {
            ADD_FAILURE() << name;
            static T none;
            return none;
        }
        return *control;
    }
    std::string FocusName() const
    {
        CControlUI* focus = window->m_PaintManager.GetFocus();
        return focus == nullptr ? std::string("<none>") : focus->GetName();
    }
    // Presses Tab the given number of times and records the focus after each press; with
    // UIKEYSTATE_SHIFT the walk goes backwards, so after a full forward lap ending on closebtn,
    // two presses give speed_slider then mode_combo.
    std::vector<std::string> TabWalk(int presses, uint16_t modifiers = 0)
    {
        std::vector<std::string> seen;
        for (int i = 0; i < presses; ++i) {
            driver.PressKey(*window, UIKEY_TAB, modifiers);
            seen.push_back(FocusName());
        }
        return seen;
    }

    std::unique_ptr<XmlWindow> window;
};

// Each named control in the main skin is checked against the role it reports; page B's controls
// are checked too, although that page is hidden.
TEST_F(AccessibilityTest, EveryControlClassAnswersItsRole)
{
    struct Case {
        const char* name;
        UIAccessibleRole role;
    } cases[] = {
        {"root", UIAccessibleRole::kGrouping},      {"title_label", UIAccessibleRole::kLabel},
        {"closebtn", UIAccessibleRole::kButton},    {"tab_a", UIAccessibleRole::kPageTab},
        {"check", UIAccessibleRole::kCheckBox},     {"pages", UIAccessibleRole::kGrouping},
        {"dpi_edit", UIAccessibleRole::kEdit},      {"notes", UIAccessibleRole::kEdit},
        {"mode_combo", UIAccessibleRole::kComboBox}, {"mode_1", UIAccessibleRole::kListItem},
        {"speed_slider", UIAccessibleRole::kSlider}, {"power", UIAccessibleRole::kProgressBar},
        {"macro_list", UIAccessibleRole::kList},    {"row_0", UIAccessibleRole::kListItem},
        {"row_2", UIAccessibleRole::kListItem},     {"palette", UIAccessibleRole::kGraphic},
        {"hint_text", UIAccessibleRole::kLabel},
    };
    // Get only adds a non-fatal failure, so the ASSERT stops the test at the first missing control
    // instead of dereferencing null.
    for (const Case& c : cases) {
        CControlUI* control = Get(c.name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->GetAccessibleRole(), c.role) << c.name;
    }
    // A plain control is decoration; a grouped option without a page is a radio button.
    CControlUI plain;
    EXPECT_EQ(plain.GetAccessibleRole(), UIAccessibleRole::kNone);
    EXPECT_FALSE(plain.IsFocusable());
    // The same class gives tab_a the page-tab role when its group is bound to a page; without one
    // it reports a radio button.
    COptionUI radio;
    radio.SetGroup("g");
    EXPECT_EQ(radio.GetAccessibleRole(), UIAccessibleRole::kRadioButton);
}

TEST_F(AccessibilityTest, NamesComeFromAccNameTextOrToolTipThroughTheLanguage)
{
    // Registers the language keys close_tip and speed_name; later tool tips and accname values
    // that match a key are shown as the translated text.
    ASSERT_TRUE(CResourceManager::Instance()
                    .LoadLanguageText(R"(<Language name="English"><Text id="close_tip">Close the window</Text>
                        <Text id="speed_name">Speed</Text></Language>)",
                                      "lan_test.xml")
                    .Ok());
    CControlUI* close = Get("closebtn");
    // The tool tip is given as a language key and comes back translated.
    close->SetToolTip("close_tip");
    EXPECT_EQ(close->GetAccessibleName(), "Close the window"); // no text: the tool tip
    EXPECT_EQ(close->GetAccessibleDescription(), "");

    // This control has the text "C", so the text becomes the name and the tool tip becomes the
    // description.
    CControlUI* check = Get("check");
    check->SetToolTip("close_tip");
    EXPECT_EQ(check->GetAccessibleName(), "C"); // the text wins over the tool tip
    EXPECT_EQ(check->GetAccessibleDescription(), "Close the window");

    CControlUI* slider = Get("speed_slider");
    slider->SetAttribute("accname", "speed_name"); // a language key
    EXPECT_EQ(slider->GetAccessibleName(), "Speed");
    // A value that is no language key is used word for word.
    slider->SetAttribute("accname", "Plain words");
    EXPECT_EQ(slider->GetAccessibleName(), "Plain words");

    // An edit's text is its value, never its name.
    CControlUI* edit = Get("dpi_edit");
    edit->SetText("800");
    EXPECT_EQ(edit->GetAccessibleName(), "");
    EXPECT_EQ(edit->GetAccessibleValue(), "800");
    // With no name of its own, the edit takes its name from the tool tip, as the button did.
    edit->SetToolTip("close_tip");
    EXPECT_EQ(edit->GetAccessibleName(), "Close the window");

    // Item 1's text becomes the combo's value, and the combo reports a popup through
    // UIACC_HASPOPUP.
    auto& combo = As<CComboUI>("mode_combo");
    combo.SelectItem(1);
    EXPECT_EQ(combo.GetAccessibleValue(), "Breath");
    EXPECT_TRUE(combo.GetAccessibleState() & UIACC_HASPOPUP);
}

TEST_F(AccessibilityTest, StatesAndRangesFollowTheControls)
{
    EXPECT_TRUE(Get("tab_a")->GetAccessibleState() & UIACC_SELECTED);
    EXPECT_FALSE(Get("tab_b")->GetAccessibleState() & UIACC_SELECTED);
    // States are read again after each change, because the value returned is a snapshot of the
    // flags.
    uint32_t check = Get("check")->GetAccessibleState();
    EXPECT_TRUE(check & UIACC_CHECKABLE);
    EXPECT_FALSE(check & UIACC_CHECKED);
    ASSERT_TRUE(driver.Click(*window, "check"));
    EXPECT_TRUE(Get("check")->GetAccessibleState() & UIACC_CHECKED);

    // Page B is hidden behind page A.
    EXPECT_TRUE(Get("macro_list")->GetAccessibleState() & UIACC_INVISIBLE);
    EXPECT_FALSE(Get("speed_slider")->GetAccessibleState() & UIACC_INVISIBLE);

    // Disabling sets UIACC_DISABLED but keeps UIACC_FOCUSABLE, so the flags report the control's
    // kind separately from its current condition.
    Get("speed_slider")->SetEnabled(false);
    uint32_t slider = Get("speed_slider")->GetAccessibleState();
    EXPECT_TRUE(slider & UIACC_DISABLED);
    EXPECT_TRUE(slider & UIACC_FOCUSABLE);

    // The range is an out-parameter filled only when the call returns true; the check box has no
    // range.
    UIAccessibleRange range;
    ASSERT_TRUE(Get("speed_slider")->GetAccessibleRange(range));
    EXPECT_EQ(range.value, 50);
    EXPECT_EQ(range.min, 0);
    EXPECT_EQ(range.max, 100);
    ASSERT_TRUE(Get("power")->GetAccessibleRange(range));
    EXPECT_EQ(range.value, 30);
    EXPECT_FALSE(Get("check")->GetAccessibleRange(range));

    // Page B is selected first, so the list is shown before its row 1 is selected.
    ASSERT_TRUE(driver.Click(*window, "tab_b"));
    ASSERT_TRUE(driver.Select(*window, "macro_list", 1));
    EXPECT_TRUE(Get("row_1")->GetAccessibleState() & UIACC_SELECTED);
    EXPECT_TRUE(Get("row_1")->GetAccessibleState() & UIACC_SELECTABLE);
    EXPECT_FALSE(Get("row_0")->GetAccessibleState() & UIACC_SELECTED);
}

TEST_F(AccessibilityTest, ChildrenAreTheItemsAListsChildrenItsRows)
{
    // Out-of-range indices return nullptr; the tabs bar has three children, so index 3 is the
    // first invalid one.
    CControlUI* bar = Get("tabs_bar");
    ASSERT_EQ(bar->GetAccessibleChildCount(), 3);
    EXPECT_EQ(bar->GetAccessibleChildAt(0), Get("tab_a"));
    EXPECT_EQ(bar->GetAccessibleChildAt(3), nullptr);
    CControlUI* list = Get("macro_list");
    ASSERT_EQ(list->GetAccessibleChildCount(), 3);
    EXPECT_EQ(list->GetAccessibleChildAt(2), Get("row_2"));
    EXPECT_EQ(Get("closebtn")->GetAccessibleChildCount(), 0);
}

// The headless host records each accessibility event with the control's address, and the tests
// look events up by that address.
TEST_F(AccessibilityTest, TheHostHearsWhatChanged)
{
    HeadlessWindow* host = UIDriver::HostWindowOf(*window);
    host->RecordAccessibleEvents(true);
    // This searches the whole log, so an event from any earlier step in this test still matches.
    auto saw = [&](std::string_view name, UIAccessibleEvent event) {
        CControlUI* control = Get(name);
        return std::any_of(host->AccessibleEvents().begin(), host->AccessibleEvents().end(),
                           [&](const HeadlessWindow::AccessibleEventRecord& r) {
                               return r.control == control && r.event == event;
                           });
    };
    Get("hint_text")->SetText("line two");
    EXPECT_TRUE(saw("hint_text", UIAccessibleEvent::kNameChanged));
    As<CSliderUI>("speed_slider").SetValue(70);
    EXPECT_TRUE(saw("speed_slider", UIAccessibleEvent::kValueChanged));
    // One click both toggles the check box and focuses it, so both events are expected.
    ASSERT_TRUE(driver.Click(*window, "check"));
    EXPECT_TRUE(saw("check", UIAccessibleEvent::kStateChanged));
    EXPECT_TRUE(saw("check", UIAccessibleEvent::kFocus));
    ASSERT_TRUE(driver.Click(*window, "tab_b"));
    EXPECT_TRUE(saw("page_a", UIAccessibleEvent::kHidden));
    EXPECT_TRUE(saw("macro_list", UIAccessibleEvent::kShown));

    // Nothing changes, nothing is reported.
    host->RecordAccessibleEvents(true);
    Get("hint_text")->SetText("line two");
    As<CSliderUI>("speed_slider").SetValue(70);
    EXPECT_TRUE(host->AccessibleEvents().empty());

    // A control added and removed is announced, by address only once it is going.
    auto& bar = As<CContainerUI>("tabs_bar");
    // The bar takes the new button on Add; after Remove, the test only compares its address and
    // never touches it.
    auto* added = new CButtonUI;
    added->SetName("added");
    bar.Add(added);
    EXPECT_TRUE(saw("added", UIAccessibleEvent::kCreated));
    bar.Remove(added);
    ASSERT_FALSE(host->AccessibleEvents().empty());
    EXPECT_EQ(host->AccessibleEvents().back().control, added);
    EXPECT_EQ(host->AccessibleEvents().back().event, UIAccessibleEvent::kDestroyed);
    host->RecordAccessibleEvents(false);
}

// Nine presses make a full lap: eight focusable, visible controls, then back to closebtn; labels
// and everything on hidden page B are left out.
TEST_F(AccessibilityTest, TabWalksTheVisibleControlsInLayoutOrderAndBack)
{
    const std::vector<std::string> forward = {"closebtn", "tab_a", "tab_b", "check", "dpi_edit",
                                              "notes", "mode_combo", "speed_slider", "closebtn"};
    EXPECT_EQ(TabWalk(9), forward);
    // Shift+Tab goes back the same way.
    EXPECT_EQ(TabWalk(2, UIKEYSTATE_SHIFT), (std::vector<std::string>{"speed_slider", "mode_combo"}));
    // Hidden and disabled controls are skipped.
    Get("notes")->SetEnabled(false);
    Get("tab_b")->SetVisible(false);
    // Clicking check sets the starting point; from there notes is disabled and is passed over, so
    // focus goes from dpi_edit to mode_combo.
    ASSERT_TRUE(driver.Click(*window, "check"));
    EXPECT_EQ(TabWalk(2), (std::vector<std::string>{"dpi_edit", "mode_combo"}));
}

TEST_F(AccessibilityTest, TabIndexComesBeforeLayoutOrder)
{
    auto window2 = Open(R"(<Window size="200,100"><HorizontalLayout>
        <Button name="a"/><Button name="b" tabindex="2"/><Button name="c"/><Button name="d" tabindex="1"/>
        <Label name="l"/></HorizontalLayout></Window>)");
    std::vector<std::string> names;
    // Controls with a tabindex come first in rising order (d=1, b=2), then the rest in layout
    // order; the label is not focusable and is absent.
    for (CControlUI* c : window2->m_PaintManager.GetFocusOrder()) {
        names.push_back(c->GetName());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"d", "b", "a", "c"}));

    // A separate window built with no parent; its negative tabindex is expected to appear among
    // its skin errors.
    XmlWindow bad(R"(<Window size="10,10"><Button name="a" tabindex="-3"/></Window>)");
    ASSERT_TRUE(bad.Create(nullptr, "bad"));
    ASSERT_FALSE(bad.GetSkinErrors().empty()); // a negative index is a skin error, not an order
}

TEST_F(AccessibilityTest, SpaceEnterAndArrowsOperateTheFocusedControl)
{
    NotificationRecorder recorder(window->m_PaintManager);
    Get("closebtn")->SetFocus();
    // Return on a focused button gives exactly one click notification.
    driver.PressKey(*window, UIKEY_RETURN);
    EXPECT_EQ(recorder.Count("click", "closebtn"), 1);

    Get("check")->SetFocus();
    driver.PressKey(*window, UIKEY_SPACE);
    EXPECT_TRUE(As<COptionUI>("check").IsSelected());
    driver.PressKey(*window, UIKEY_SPACE);
    EXPECT_FALSE(As<COptionUI>("check").IsSelected());

    // Arrows in a group of page tabs choose the next page, as a click would, and wrap around.
    Get("tab_a")->SetFocus();
    // Right moves focus and selection together, switches the tab layout to page 1 and sends one
    // selectchanged; from the last tab it wraps to the first, and Left wraps back.
    driver.PressKey(*window, UIKEY_RIGHT);
    EXPECT_EQ(FocusName(), "tab_b");
    EXPECT_TRUE(As<COptionUI>("tab_b").IsSelected());
    EXPECT_EQ(As<CTabLayoutUI>("pages").GetCurSel(), 1);
    EXPECT_EQ(recorder.Count("selectchanged", "tab_b"), 1);
    driver.PressKey(*window, UIKEY_RIGHT);
    EXPECT_EQ(FocusName(), "tab_a");
    driver.PressKey(*window, UIKEY_LEFT);
    EXPECT_EQ(FocusName(), "tab_b");

    // Arrows in a slider, a combo and a list.
    ASSERT_TRUE(driver.Click(*window, "tab_a"));
    Get("speed_slider")->SetFocus();
    // One arrow press moves the slider by one step, from 50 to 51.
    driver.PressKey(*window, UIKEY_RIGHT);
    EXPECT_EQ(As<CSliderUI>("speed_slider").GetValue(), 51);
    Get("mode_combo")->SetFocus();
    // The first Down selects item 0 and the next one selects item 1.
    driver.PressKey(*window, UIKEY_DOWN);
    EXPECT_EQ(As<CComboUI>("mode_combo").GetCurSel(), 0);
    driver.PressKey(*window, UIKEY_DOWN);
    EXPECT_EQ(As<CComboUI>("mode_combo").GetCurSel(), 1);
}

TEST_F(AccessibilityTest, EscapePressesTheCloseButtonOfADialog)
{
    const char* xml = R"(<Window size="200,100"><HorizontalLayout>
        <Button name="ok"/><Button name="closebtn"/></HorizontalLayout></Window>)";
    XmlWindow dialog(xml);
    // The dialog is a tool window owned by the main window, which is what makes Escape press its
    // closebtn.
    ASSERT_TRUE(dialog.Create(window.get(), "dialog", HostWindowKind::kTool));
    int closes = 0;
    // The handler closes with code 0 on closebtn's click, and that becomes RunModal's return
    // value.
    dialog.onNotify = [&](TNotifyUI& msg) {
        if (msg.sType == "click" && msg.pSender->GetName() == "closebtn") {
            ++closes;
            dialog.Close(0);
        }
    };
    // RunModal runs the lambda inside the modal loop and returns once the dialog closes.
    int code = driver.RunModal(dialog, [&] { driver.PressKey(dialog, UIKEY_ESCAPE); });
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(code, 0);

    // The main window itself is no dialog: Escape reaches its focused control.
    NotificationRecorder recorder(window->m_PaintManager);
    Get("closebtn")->SetFocus();
    // Escape is pressed with closebtn focused, and the expectations below require that it neither
    // clicks that button nor closes the window.
    driver.PressKey(*window, UIKEY_ESCAPE);
    EXPECT_TRUE(window->IsWindow());
    EXPECT_EQ(recorder.Count("click", "closebtn"), 0);
}

TEST_F(AccessibilityTest, TheFocusRingShowsInTheAccentOnlyAfterTheKeyboardWasUsed)
{
    // Inset 10 and width 30 put a at x 10 to 40 and y 10 to 50; padding 20 puts b at x 60 to 90 on
    // a black background.
    auto ring = Open(R"(<Window size="120,60" focuscolor="#FF00FF00">
        <HorizontalLayout bkcolor="#FF000000" inset="10,10,10,10" childpadding="20">
          <Button name="a" width="30" bkcolor="#FF0000FF"/><Button name="b" width="30" bkcolor="#FF0000FF"/>
        </HorizontalLayout></Window>)");
    // focuscolor is read as ARGB, giving opaque green.
    EXPECT_EQ(ring->m_PaintManager.GetFocusRingColor(), 0xFF00FF00u);
    HeadlessWindow* host = UIDriver::HostWindowOf(*ring);
    host->Paint();
    CControlUI* a = UIDriver::Find(*ring, "a");
    const UIRect pos = a->GetPos(); // 10,10 - 40,50

    // A click focuses without a ring.
    ASSERT_TRUE(driver.Click(*ring, "a"));
    host->Paint();
    EXPECT_TRUE(a->IsFocused());
    // Two pixels left of a is still the black background, so a mouse focus draws no ring.
    EXPECT_EQ(host->Frame().Pixel(pos.left - 2, pos.top + 10), 0xFF000000u);

    // Tab shows it: a ring of two pixels, one pixel away from the control; the control itself and
    // the gap keep their colours.
    driver.PressKey(*ring, UIKEY_TAB);
    driver.PressKey(*ring, UIKEY_TAB, UIKEYSTATE_SHIFT);
    ASSERT_TRUE(a->IsFocused());
    EXPECT_FALSE(host->DirtyRects().empty());
    host->Paint();
    const UIImage& frame = host->Frame();
    // The ring rectangle is a's rectangle grown by 3, with a 2-pixel line: x 7 to 8 and 41 to 42
    // are green, and x 9 stays black as the gap.
    EXPECT_EQ(frame.Pixel(pos.left - 2, pos.top + 10), 0xFF00FF00u);
    EXPECT_EQ(frame.Pixel(pos.left - 3, pos.top + 10), 0xFF00FF00u);
    EXPECT_EQ(frame.Pixel(pos.left - 1, pos.top + 10), 0xFF000000u);
    EXPECT_EQ(frame.Pixel(pos.left + 5, pos.top + 10), 0xFF0000FFu);
    EXPECT_EQ(frame.Pixel(pos.right + 1, pos.top + 10), 0xFF00FF00u);
    EXPECT_EQ(ring->m_PaintManager.GetFocusRingRect(),
              (UIRect{pos.left - 3, pos.top - 3, pos.right + 3, pos.bottom + 3}));

    // The ring moves with the focus and only its old and new places are repainted.
    driver.PressKey(*ring, UIKEY_TAB);
    std::vector<UIRect> dirty = host->DirtyRects();
    UIRect all;
    for (const UIRect& r : dirty) {
        all = all.Union(r);
    }
    EXPECT_LT(all.Width() * all.Height(), 120 * 60);
    host->Paint();
    EXPECT_EQ(host->Frame().Pixel(pos.left - 2, pos.top + 10), 0xFF000000u);
    CControlUI* b = UIDriver::Find(*ring, "b");
    // b's ring sits at x 58, two pixels left of its edge at 60.
    EXPECT_EQ(host->Frame().Pixel(b->GetPos().left - 2, b->GetPos().top + 10), 0xFF00FF00u);

    // A pointer press hides it again.
    ASSERT_TRUE(driver.Click(*ring, "b"));
    EXPECT_FALSE(ring->m_PaintManager.IsFocusRingShown());
    host->Paint();
    EXPECT_EQ(host->Frame().Pixel(b->GetPos().left - 2, b->GetPos().top + 10), 0xFF000000u);
}

} // namespace
} // namespace korvalis::test
