/*
 * Checks how layouts place their children. Place wraps a skin body in a 200 × 100 window, can
 * rescale it to another DPI, runs UpdateLayout and returns each named control's rectangle. The
 * table cases cover fixed and stretching sizes, insets, padding, limits, and floating, hidden and
 * tab children. Further tests cover DPI scaling and which values are accepted, scroll range and
 * position, hit testing and dragging on the scroll bar, labels sized by their text, and
 * DistributeStretch itself.
 */
#include "UITestFixture.h"

#include "ui/CContainerUI.h"

namespace korvalis::test {
namespace {

using testkit::UIDriver;

class LayoutTest : public UITest {
protected:
    // Lays out body inside a 200 × 100 window and answers the rectangles of the named controls.
    std::vector<UIRect> Place(const std::string& body, const std::vector<std::string>& names, int dpi = 96)
    {
        auto window = Open("<Window size=\"200,100\">" + body + "</Window>");
        if (dpi != 96) {
            // The window size is given in skin units, so after a DPI change the client area is
            // scaled to match: 200 × 100 becomes 300 × 150 at 144 dpi.
            EXPECT_TRUE(window->m_PaintManager.SetDPI(dpi));
            window->ResizeClient(window->m_PaintManager.ScaleValue(200),
                                 window->m_PaintManager.ScaleValue(100));
        }
        // Rectangles are read only after an explicit layout pass.
        window->m_PaintManager.UpdateLayout();
        std::vector<UIRect> result;
        for (const std::string& name : names) {
            CControlUI* c = UIDriver::Find(*window, name);
            EXPECT_NE(c, nullptr) << name;
            // A missing control gets an empty rectangle so the result still lines up with names,
            // and the EXPECT above reports it.
            result.push_back(c != nullptr ? c->GetPos() : UIRect{});
        }
        return result;
    }
};

TEST_F(LayoutTest, RowsAndColumnsShareWhatFixedSizesLeave)
{
    struct Case {
        const char* name;
        const char* body;
        std::vector<std::string> controls;
        std::vector<UIRect> expected;
    };
    // Worked numbers: in the first case, the 150 px that a leaves are split 75 and 75. With inset
    // 10,5,10,5 the column spans x 10–190 and y 5–95, and child padding 10 moves b to 35. Padding
    // 5,10,5,10 places a at 5–45 by 10–90, and b starts after a's right padding at 50. A minimum
    // width is kept even past the window edge, giving 150–230. A width capped at 0 stays fixed at
    // 0, so b takes all 200.
    const std::vector<Case> cases = {
        {"fixed and stretching in a row",
         R"(<HorizontalLayout><Control name="a" width="50"/><Control name="b"/><Control name="c"/></HorizontalLayout>)",
         {"a", "b", "c"},
         {{0, 0, 50, 100}, {50, 0, 125, 100}, {125, 0, 200, 100}}},
        {"column with inset and child padding",
         R"(<VerticalLayout inset="10,5,10,5" childpadding="10"><Control name="a" height="20"/><Control name="b"/></VerticalLayout>)",
         {"a", "b"},
         {{10, 5, 190, 25}, {10, 35, 190, 95}}},
        {"child padding and own padding",
         R"(<HorizontalLayout><Control name="a" width="40" padding="5,10,5,10"/><Control name="b"/></HorizontalLayout>)",
         {"a", "b"},
         {{5, 10, 45, 90}, {50, 0, 200, 100}}},
        {"fixed size across the axis",
         R"(<HorizontalLayout><Control name="a" width="40" height="30"/></HorizontalLayout>)",
         {"a"},
         {{0, 0, 40, 30}}},
        {"maximum of a stretching child gives the rest to the others",
         R"(<HorizontalLayout><Control name="a" maxwidth="20"/><Control name="b"/></HorizontalLayout>)",
         {"a", "b"},
         {{0, 0, 20, 100}, {20, 0, 200, 100}}},
        {"minimum of a stretching child is kept",
         R"(<HorizontalLayout><Control name="a" width="150"/><Control name="b" minwidth="80"/></HorizontalLayout>)",
         {"a", "b"},
         {{0, 0, 150, 100}, {150, 0, 230, 100}}},
        {"floating control sits at its position",
         R"(<VerticalLayout><Control name="a" height="30"/><Control name="f" float="true" pos="20,40,70,60"/><Control name="b"/></VerticalLayout>)",
         {"a", "f", "b"},
         {{0, 0, 200, 30}, {20, 40, 70, 60}, {0, 30, 200, 100}}},
        {"hidden children take no room",
         R"(<HorizontalLayout><Control name="a" visible="false" width="50"/><Control name="b"/></HorizontalLayout>)",
         {"b"},
         {{0, 0, 200, 100}}},
        {"a fixed size limited to nothing stays fixed, not stretching",
         R"(<HorizontalLayout><Control name="a" width="30" maxwidth="0"/><Control name="b"/></HorizontalLayout>)",
         {"a", "b"},
         {{0, 0, 0, 100}, {0, 0, 200, 100}}},
        {"a negative text padding asks for nothing",
         R"(<HorizontalLayout><Label name="a" autocalcwidth="true" text="ab" textpadding="-50,0,0,0"/><Control name="b"/></HorizontalLayout>)",
         {"a", "b"},
         {{0, 0, 100, 100}, {100, 0, 200, 100}}},
        {"tab pages fill the tab",
         R"(<TabLayout inset="1,1,1,1" selectedid="1"><Control name="p0"/><Control name="p1"/></TabLayout>)",
         {"p1"},
         {{1, 1, 199, 99}}},
    };
    // In the label case the text width minus 50 of padding falls below zero. The label then gets
    // no fixed width, and both children share the row at 100 each.
    for (const Case& c : cases) {
        EXPECT_EQ(Place(c.body, c.controls), c.expected) << c.name;
    }
}

TEST_F(LayoutTest, DpiScalesSkinSizes)
{
    const char* body =
        R"(<HorizontalLayout inset="4,4,4,4"><Control name="a" width="50"/><Control name="b"/></HorizontalLayout>)";
    struct Case {
        int dpi;
        UIRect a;
    };
    // Each scale is dpi / 96. At 120 dpi the inset 4 becomes 5 and the width 50 becomes 62.5,
    // which comes out as 63, so a ends at 68. The 125 px window height minus the inset puts a's
    // bottom at 120.
    for (Case c : {Case{96, {4, 4, 54, 96}}, Case{120, {5, 5, 68, 120}}, Case{144, {6, 6, 81, 144}},
                   Case{192, {8, 8, 108, 192}}, Case{48, {2, 2, 27, 48}}}) {
        EXPECT_EQ(Place(body, {"a"}, c.dpi)[0], c.a) << c.dpi;
    }
}

TEST_F(LayoutTest, UnsupportedDpiFallsBackTo96)
{
    CPaintManagerUI pm;
    EXPECT_TRUE(pm.SetDPI(144));
    // A refused value sends the manager back to 96, not to its previous 144.
    EXPECT_FALSE(pm.SetDPI(100));
    EXPECT_EQ(pm.GetDPI(), 96);
    // Every window of the process at once.
    CPaintManagerUI other;
    EXPECT_TRUE(CPaintManagerUI::SetAllDPI(120));
    EXPECT_EQ(pm.GetDPI(), 120);
    EXPECT_EQ(other.GetDPI(), 120);
    // A refused process-wide value sets every manager back to 96.
    EXPECT_FALSE(CPaintManagerUI::SetAllDPI(100));
    EXPECT_EQ(other.GetDPI(), 96);
    // The supported values listed run from 48 to 192 in steps of 24.
    for (int dpi : {48, 72, 96, 120, 144, 168, 192}) {
        EXPECT_TRUE(CPaintManagerUI::IsSupportedDpi(dpi)) << dpi;
    }
    for (int dpi : {0, -96, 97, 240}) {
        EXPECT_FALSE(CPaintManagerUI::IsSupportedDpi(dpi)) << dpi;
    }
}

TEST_F(LayoutTest, ScrollingAndEnsureVisible)
{
    auto window = Open(R"(<Window size="100,100"><VerticalLayout name="box" vscrollbar="true">
        <Control name="c0" height="60"/><Control name="c1" height="60"/><Control name="c2" height="60"/>
        </VerticalLayout></Window>)");
    auto* box = UIDriver::FindAs<CContainerUI>(*window, "box");
    window->m_PaintManager.UpdateLayout();
    // Three 60 px children make 180 px of content in a 100 px view, so the range is 80.
    EXPECT_EQ(box->GetScrollRange().cy, 80);
    box->EnsureVisible(UIDriver::Find(*window, "c2"));
    EXPECT_EQ(box->GetScrollPos().cy, 80);
    // c2's layout top of 120 moves up by the scroll position of 80, to 40.
    EXPECT_EQ(UIDriver::Find(*window, "c2")->GetPos(), (UIRect{0, 40, 100, 100}));
    box->EnsureVisible(UIDriver::Find(*window, "c0"));
    EXPECT_EQ(box->GetScrollPos().cy, 0);
    box->SetScrollPos({0, 500});
    // A position past the range is clamped to it.
    EXPECT_EQ(box->GetScrollPos().cy, 80);
    ASSERT_TRUE(driver.Wheel(*window, "c1", 120));
    // A wheel delta of +120 scrolls up by 8 px, from 80 to 72.
    EXPECT_EQ(box->GetScrollPos().cy, 72);
    // Taking a child away shrinks the range and keeps the position inside it.
    ASSERT_TRUE(box->RemoveAt(2));
    window->m_PaintManager.UpdateLayout();
    EXPECT_EQ(box->GetScrollRange().cy, 20);
    // 120 px of content leaves a range of 20, and the old position 72 is clamped to it.
    EXPECT_EQ(box->GetScrollPos().cy, 20);
}

TEST_F(LayoutTest, ScrollBarTakesThePointerBeforeTheChildren)
{
    auto window = Open(R"(<Window size="100,100"><VerticalLayout name="box" vscrollbar="true">
        <Button name="c0" height="100"/><Button name="c1" height="100"/><Button name="c2" height="100"/>
        </VerticalLayout></Window>)");
    auto* box = UIDriver::FindAs<CContainerUI>(*window, "box");
    window->m_PaintManager.UpdateLayout();
    // 300 px of buttons in a 100 px view.
    ASSERT_EQ(box->GetScrollRange().cy, 200);
    // The vertical bar runs along the right edge, so x 97 hits the container rather than c0
    // beneath it.
    EXPECT_EQ(window->m_PaintManager.FindControl(UIPoint{97, 50}), box);
    EXPECT_EQ(window->m_PaintManager.FindControl(UIPoint{50, 50})->GetName(), "c0");
    HeadlessWindow* hw = UIDriver::HostWindowOf(*window);
    testkit::NotificationRecorder recorder(window->m_PaintManager);
    // Pressing the bottom of the track moves the thumb there; dragging up scrolls back.
    hw->Pointer({HostPointerEvent::kDown, 0, {97, 99}, 0, 0});
    // A press at y 99, the bottom of the track, jumps to the end of the range.
    EXPECT_EQ(box->GetScrollPos().cy, 200);
    hw->Pointer({HostPointerEvent::kMove, 0, {20, 0}, 0, 0}); // captured: off the bar still drags
    EXPECT_EQ(box->GetScrollPos().cy, 0);
    hw->Pointer({HostPointerEvent::kUp, 0, {20, 0}, 0, 0});
    hw->Pointer({HostPointerEvent::kMove, 0, {97, 50}, 0, 0});
    EXPECT_EQ(box->GetScrollPos().cy, 0);
    // The bar took the press, so no button sends a click.
    EXPECT_EQ(recorder.Count("click"), 0);
}

TEST_F(LayoutTest, LabelsSizedByTheirTextFollowIt)
{
    auto window = Open(R"(<Window size="200,100"><HorizontalLayout>
        <Label name="l" autocalcwidth="true" text="ab"/><Control name="rest"/></HorizontalLayout></Window>)");
    window->m_PaintManager.UpdateLayout();
    // The default font is 12 px: 6 px per character.
    EXPECT_EQ(UIDriver::Find(*window, "l")->GetWidth(), 12);
    UIDriver::Find(*window, "l")->SetText("abcd");
    window->m_PaintManager.UpdateLayout();
    EXPECT_EQ(UIDriver::Find(*window, "l")->GetWidth(), 24);
    // The stretching control starts where the 24 px label ends.
    EXPECT_EQ(UIDriver::Find(*window, "rest")->GetPos().left, 24);
}

TEST_F(LayoutTest, DistributeStretchKeepsLimitsAndUsesAllSpace)
{
    // Each pair is a minimum and a maximum. Space is split evenly and the remainder goes to the
    // last entry: 33, 33, 34.
    EXPECT_EQ(DistributeStretch({{0, 9999}, {0, 9999}, {0, 9999}}, 100), (std::vector<int>{33, 33, 34}));
    // A capped entry passes its excess on to the others.
    EXPECT_EQ(DistributeStretch({{0, 10}, {0, 9999}}, 100), (std::vector<int>{10, 90}));
    // A minimum is met first, and the rest goes to the other entries.
    EXPECT_EQ(DistributeStretch({{60, 9999}, {0, 9999}}, 100), (std::vector<int>{60, 40}));
    // Negative space is treated as none.
    EXPECT_EQ(DistributeStretch({{0, 9999}}, -5), (std::vector<int>{0}));
    EXPECT_TRUE(DistributeStretch({}, 100).empty());
}

} // namespace
} // namespace korvalis::test
