// The recorder's pulsing button in a window under the headless host: the pulse's opacity steps,
// its one timer, and what stopping leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editors/CMacroControlUI.h"
#include "editors/CRedioMacroButtonUI.h"
#include "ui/testkit/UITestKit.h"

using namespace korvalis;
using testkit::HeadlessHostScope;
using testkit::UIDriver;
using testkit::XmlWindow;

namespace {

// Fixture shared by both tests: it builds the window from the XML below, finds the button given a
// redioimage, and records the timer count before any pulse starts. The second button, "plain", has
// no redioimage.
class RedioMacroButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registration runs before Create, which builds the controls from the XML.
        RegisterMacroControl();
        ASSERT_TRUE(window.Create(nullptr, "pulse", HostWindowKind::kTopLevel, {0, 0, 120, 40}));
        window.ShowWindow(true);
        // One pump after showing lets the host finish handling the show before the button is
        // looked up and the resting timer count is read.
        driver.Pump();
        button = UIDriver::FindAs<CRedioMacroButtonUI>(window, "macro_btn_stopredio");
        ASSERT_NE(button, nullptr);
        // This is the baseline timer count, so later checks count only the timers the pulse adds
        // or leaves behind.
        restingTimers = scope.Host().ActiveTimers();
    }
    // Reads the number after the last "fade='" in the normal image. For example, "file='dot.svg'
    // fade='235'" gives 235, because stoi stops at the closing quote. It returns -1 when the image
    // has no fade, as in the resting "file='rest.svg'".
    int FadeShown() const
    {
        const std::string& image = button->GetNormalImage();
        const size_t at = image.rfind("fade='");
        return at == std::string::npos ? -1 : std::stoi(image.substr(at + 6));
    }

    HeadlessHostScope scope;
    UIDriver driver{scope.Host()};
    XmlWindow window{R"(<Window size="120,40"><VerticalLayout>
        <RedioMacroButton name="macro_btn_stopredio" normalimage="file='rest.svg'" redioimage="dot.svg"/>
        <RedioMacroButton name="plain"/></VerticalLayout></Window>)"};
    CRedioMacroButtonUI* button = nullptr;
    size_t restingTimers = 0;
};

} // namespace

// Eighteen ticks make one cycle: 255 falls by 20 to 95, is held at 80 rather than 75, rises by 20
// to 240, and is capped at 255 rather than 260. The nineteenth tick starts the fall again.
TEST_F(RedioMacroButtonTest, PulseFallsToEightyAndRisesBackEveryFiftyMilliseconds)
{
    button->StartPulse();
    EXPECT_EQ(scope.Host().ActiveTimers(), restingTimers + 1);
    // Starting swaps in the redioimage at full fade at once, before the first tick.
    EXPECT_EQ(button->GetNormalImage(), "file='dot.svg' fade='255'");
    std::vector<int> seen;
    for (int tick = 0; tick < 18; ++tick) {
        driver.Advance(CRedioMacroButtonUI::kPulsePeriodMs);
        seen.push_back(FadeShown());
    }
    EXPECT_EQ(seen, (std::vector<int>{235, 215, 195, 175, 155, 135, 115, 95, 80, 100, 120, 140, 160, 180, 200,
                                      220, 240, 255}));
    driver.Advance(CRedioMacroButtonUI::kPulsePeriodMs);
    EXPECT_EQ(FadeShown(), 235) << "and falls again";

    // A tick repaints the button and nothing else of the window.
    HeadlessWindow* host = UIDriver::HostWindowOf(window);
    ASSERT_NE(host, nullptr);
    // This first paint flushes whatever was already dirty, so the next paint reports only what the
    // tick invalidated.
    host->Paint();
    driver.Advance(CRedioMacroButtonUI::kPulsePeriodMs);
    const UIRect painted = host->Paint();
    const UIRect own = button->GetPos();
    EXPECT_FALSE(painted.IsEmpty());
    EXPECT_TRUE(painted.left >= own.left && painted.top >= own.top && painted.right <= own.right &&
                painted.bottom <= own.bottom)
        << "painted " << painted.left << "," << painted.top << "," << painted.right << "," << painted.bottom;

    // Stopping puts back the normalimage from the XML, and the long advance afterwards shows that
    // no late tick changes it.
    button->StopPulse();
    EXPECT_EQ(button->GetNormalImage(), "file='rest.svg'");
    EXPECT_EQ(scope.Host().ActiveTimers(), restingTimers) << "no timer is left behind";
    driver.Advance(1000);
    EXPECT_EQ(button->GetNormalImage(), "file='rest.svg'");
    button->StopPulse(); // twice is harmless
    EXPECT_FALSE(button->IsPulsing());
}

// Without a redioimage, StartPulse starts nothing and adds no timer.
TEST_F(RedioMacroButtonTest, WithoutAnImageOrBeforeItsStartTheButtonIsPlain)
{
    auto* plain = UIDriver::FindAs<CRedioMacroButtonUI>(window, "plain");
    ASSERT_NE(plain, nullptr);
    plain->StartPulse();
    EXPECT_FALSE(plain->IsPulsing());
    EXPECT_EQ(scope.Host().ActiveTimers(), restingTimers);
    driver.Advance(500);
    EXPECT_EQ(button->GetNormalImage(), "file='rest.svg'");
}
