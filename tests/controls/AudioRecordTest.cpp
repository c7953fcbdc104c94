// The music lighting's level display: bar heights from the level list, and paints only for a new
// list while the display can be seen.
#include "controls/CAudioRecordUI.h"
#include "ui/testkit/UITestKit.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace korvalis {
namespace {

using testkit::HeadlessHostScope;
using testkit::UIDriver;
using testkit::XmlWindow;

constexpr const char* kDisplayXml = R"(<Window size="300,120">
  <VerticalLayout>
    <AudioRecord name="levels" height="100" bars="5" bkcolor="#FF101010"/>
  </VerticalLayout>
</Window>)";

// Each expected height is level × 100 / 1000, clamped to 0..100. So 250 gives 25, 5000 and
// INT32_MAX clamp to 100, and -7 and INT32_MIN clamp to 0; the extremes must not overflow on the
// way.
TEST(AudioRecord, BarsFollowTheLevelsWithinTheFullScale)
{
    CAudioRecordUI display;
    ASSERT_EQ(display.SetAttribute("fullscale", "1000"), AttributeResult::kApplied);
    // Rejected values leave the control as it was, which is why the heights below still assume
    // fullscale 1000.
    EXPECT_EQ(display.SetAttribute("bars", "0"), AttributeResult::kBadValue);
    EXPECT_EQ(display.SetAttribute("fullscale", "-5"), AttributeResult::kBadValue);
    display.SetLevels(std::vector<int32_t>{0, 250, 1000, 5000, -7, INT32_MAX, INT32_MIN});
    const int expected[] = {0, 25, 100, 100, 0, 100, 0};
    for (size_t n = 0; n < std::size(expected); ++n) {
        EXPECT_EQ(display.BarHeight(n, 100), expected[n]) << n;
    }
    // An index past the stored levels gives 0 instead of failing.
    EXPECT_EQ(display.BarHeight(99, 100), 0) << "no such bar";
}

TEST(AudioRecord, PaintsOnlyForANewListWhileSeen)
{
    HeadlessHostScope scope;
    UIDriver driver(scope.Host());
    XmlWindow window(kDisplayXml);
    // The hook makes the layout's AudioRecord element a CAudioRecordUI and returns null for every
    // other element name.
    window.onCreateControl = [](std::string_view name) -> CControlUI* {
        return name == "AudioRecord" ? new CAudioRecordUI : nullptr;
    };
    ASSERT_TRUE(window.Create(nullptr, "levels", HostWindowKind::kTopLevel, {0, 0, 300, 120}));
    window.ShowWindow(true);
    driver.Pump();
    HeadlessWindow* host = UIDriver::HostWindowOf(window);
    // What the window would paint now.
    auto paint = [&] {
        driver.Pump();
        host->Paint();
    };
    auto* display = UIDriver::FindAs<CAudioRecordUI>(window, "levels");
    ASSERT_NE(display, nullptr);
    paint();
    // Later counts are measured from this baseline, since showing the window and the first paint
    // may already have painted the control.
    const uint64_t first = display->PaintCount();

    const std::vector<int32_t> frame{100, 900, 1500, 2000, 300, 77, 88};
    display->SetLevels(frame);
    paint();
    EXPECT_EQ(display->PaintCount(), first + 1);
    // The seven-value frame is cut to the layout's five bars. That is why the next list, which
    // differs only in its last two values, counts as the same picture.
    EXPECT_EQ(display->Levels().size(), 5u) << "as many values as bars";
    display->SetLevels(frame);
    display->SetLevels(std::vector<int32_t>{100, 900, 1500, 2000, 300, 1, 2}); // differs past the bars only
    paint();
    EXPECT_EQ(display->PaintCount(), first + 1) << "the same picture is not painted again";

    display->SetVisible(false);
    paint();
    // The baseline is taken after the paint that follows hiding, so only paints caused by the new
    // list would raise the count.
    const uint64_t hidden = display->PaintCount();
    display->SetLevels(std::vector<int32_t>{5, 5, 5, 5, 5});
    paint();
    EXPECT_EQ(display->PaintCount(), hidden) << "nothing is painted while the display cannot be seen";
    display->SetVisible(true);
    paint();
    EXPECT_GT(display->PaintCount(), hidden);
    // Levels set while the display is hidden are kept and drawn once it is visible again.
    EXPECT_EQ(display->Levels()[0], 5) << "shown again with the newest list";
}

} // namespace
} // namespace korvalis
