// The mouse page driven through the main window, as a user would: the program under the headless
// host, the simulated mouse on its cable or on its receiver.
#include "ShellTestSupport.h"

#include <thread>

#include "controls/CDeviceKeyButtonUI.h"
#include "devices/mouse/CHalvorynMouseDevice.h"
#include "devices/mouse/MouseRecords.h"
#include "platform/JsonFile.h"
#include "sim/DeviceFirmware.h"
#include "ui/COptionUI.h"
#include "ui/CPaintManagerUI.h"
#include "ui/CSliderUI.h"
#include "ui/CTabLayoutUI.h"

using namespace korvalis;
using namespace korvalis::test;

namespace {

// Fixture for the mouse page. It plugs the simulated mouse, starts the shell and keeps a pointer
// to the page once it is shown. Its helpers look up controls on that page and send notifications
// the way the UI would, then pump the driver.
class MousePageTest : public ShellFixture {
protected:
    // The mouse must be plugged before Start so the shell finds it while starting. The wait ends
    // only when the current page is a CHalvorynMouseDevice and entry 0 of its key map is no longer
    // kMouseKeyNotFound.
    void StartWith(sim::SimLink link)
    {
        ASSERT_TRUE(desk->Plug(sim::DeviceKind::Mouse, link));
        Start();
        ASSERT_TRUE(WaitFor([&] {
            mouse = dynamic_cast<CHalvorynMouseDevice*>(main->CurrentPage());
            return mouse != nullptr && mouse->PageKeyMap()[0] != kMouseKeyNotFound;
        })) << "the mouse is found, shown and read";
    }
    // Polls up to 600 times. Each pass advances the driver by 10 and sleeps 1 ms of real time, so
    // the condition gets 600 × 10 = 6000 of driver time. done() is evaluated once more at the end,
    // so a condition met on the last pass still counts.
    bool WaitFor(const std::function<bool()>& done)
    {
        for (int i = 0; i < 600 && !done(); ++i) {
            driver.Advance(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    // The dynamic_cast gives null both for a missing name and for a control of another type.
    // EXPECT_NE records a non-fatal failure naming the control and still returns the null.
    template <class T> T* Find(std::string_view name)
    {
        auto* control = dynamic_cast<T*>(mouse->FindSubControl(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    // Pumping after the notification lets work that the page's handlers post run before the test
    // reads any results.
    void Notify(CControlUI* control, std::string_view type)
    {
        main->m_PaintManager.SendNotify(control, type);
        driver.Pump();
    }
    std::shared_ptr<sim::DeviceFirmware> Firmware() { return desk->Firmware(sim::DeviceKind::Mouse); }

    CHalvorynMouseDevice* mouse = nullptr;
};

} // namespace

// The slider named "_1" is expected to change stage index 1, as the check on settings.stages.at(1)
// below shows.
TEST_F(MousePageTest, MovingADpiSliderWritesTheRecordAndPointerSettingsStayInTheProfile)
{
    StartWith(sim::SimLink::Cable);
    auto* slider = Find<CSliderUI>("DPI_slider_1");
    slider->SetValue(37);
    Notify(slider, DUI_MSGTYPE_VALUECHANGED);
    // The mouse's parameter memory holds the page's record: the one the builder makes of the profile.
    MouseSettings settings;
    settings.light = mouse->ProfileData().GetLightInfo();
    settings.stages = mouse->ProfileData().GetDpiStages();
    settings.activeStage = mouse->ProfileData().GetActiveDpiStage();
    settings.system = mouse->ProfileData().GetMouseSystem();
    settings.presets = mouse->ProfileData().GetCorrectPresets();
    const UIRect screen = CPaintManagerUI::GetHost()->PrimaryScreenRect();
    settings.screenWidth = screen.Width();
    settings.screenHeight = screen.Height();
    const MouseSettingsRecord expected = BuildMouseSettingsRecord(settings, mouse->NameLists().modeCodes);
    const std::vector<uint8_t> memory = Firmware()->Parameters();
    EXPECT_EQ(settings.stages.at(1).dpiX, 37);
    // Compares bytes 1 through 65, which is 65 bytes. Byte 0 is not part of the comparison.
    EXPECT_EQ(std::vector<uint8_t>(memory.begin() + 1, memory.begin() + 66),
              std::vector<uint8_t>(expected.begin() + 1, expected.begin() + 66));

    // Pointer speed, precision, scroll by page: saved, nothing sent.
    const auto commands = Firmware()->Counters().commands;
    auto* speed = Find<CSliderUI>("pointer_speed_slider");
    speed->SetValue(8);
    Notify(speed, DUI_MSGTYPE_VALUECHANGED);
    auto* precision = Find<COptionUI>("pointer_precision_check");
    // Flips whatever state the profile started with, so the test does not depend on the default.
    // The saved value is then compared with the state read back.
    precision->Selected(!precision->IsSelected(), true);
    driver.Pump();
    auto* page = Find<COptionUI>("scrolls_page_check");
    page->Selected(true, true);
    driver.Pump();
    EXPECT_EQ(Firmware()->Counters().commands, commands);
    // Reads the profile file from disk, so the values must already have been written, not only
    // held by the page.
    const Json::Value saved = ReadJsonFile(mouse->GetProfilePath());
    EXPECT_EQ(saved["Device"][0]["SystemStages"]["MouseSpeed"].asInt(), 8);
    EXPECT_EQ(saved["Device"][0]["SystemStages"]["ScorllPage"].asInt(), 1);
    EXPECT_EQ(saved["Device"][0]["SystemStages"]["PointerPrecision"].asInt(), precision->IsSelected() ? 1 : 0);
}

TEST_F(MousePageTest, TabsAndSettingsOptionsOpenTheirPages)
{
    StartWith(sim::SimLink::Cable);
    auto* pointerTab = Find<COptionUI>("cursor_Op_tab");
    // Selecting the pointer tab must switch the settings layout to page 1 and leave it visible.
    // Option 0 brings it back to page 0.
    pointerTab->Selected(true, true);
    driver.Pump();
    auto* layout = Find<CTabLayoutUI>("mouse_device_seting_layout");
    EXPECT_EQ(layout->GetCurSel(), 1);
    EXPECT_TRUE(layout->IsVisible());
    auto* dpi = Find<COptionUI>("mouse_device_seting_option_0");
    dpi->Selected(true, true);
    driver.Pump();
    EXPECT_EQ(layout->GetCurSel(), 0);
}

TEST_F(MousePageTest, AnUnlinkedReceiverGetsNothingAndThePageSaysTheMouseIsOutOfReach)
{
    StartWith(sim::SimLink::Receiver);
    // The link is dropped after StartWith, so the page has already read the mouse before the
    // change is attempted.
    ASSERT_TRUE(desk->SetLinked(sim::DeviceKind::Mouse, false));
    const std::vector<uint8_t> before = Firmware()->Parameters();
    auto* slider = Find<CSliderUI>("DPI_slider_2");
    slider->SetValue(55);
    Notify(slider, DUI_MSGTYPE_VALUECHANGED);
    EXPECT_EQ(Firmware()->Parameters(), before);
    CControlUI* tip = Find<CControlUI>("device_tishi_info");
    EXPECT_TRUE(tip->IsVisible());
    EXPECT_EQ(tip->GetText(), main->LanguageText("mouse_out_of_reach_text"));

    // The mouse comes back: the strip's link watch finds it and the missed change reaches it.
    ASSERT_TRUE(desk->SetLinked(sim::DeviceKind::Mouse, true));
    // Waits until byte 34 (14 + 2·9 + 2) of parameter memory holds 55, the value set on slider 2
    // while the mouse was unreachable.
    EXPECT_TRUE(WaitFor([&] { return Firmware()->Parameters()[14 + 2 * 9 + 2] == 55; }));
    // After the resend, nothing may stay queued on the page.
    EXPECT_FALSE(mouse->SettingsPending());
}

TEST_F(MousePageTest, ADragOverThePictureIsReadAsThePickedLights)
{
    StartWith(sim::SimLink::Cable);
    const std::vector<CControlUI*>& lights = mouse->LightButtons();
    ASSERT_GE(lights.size(), 6u);
    // Lights 1 and 3 are marked by the drag, and 5 is hidden. Visible, unmarked lights 0, 2 and 4
    // must be left out, and the result comes in ascending order.
    dynamic_cast<CDeviceKeyButtonUI*>(lights[1])->SetAreaSelected(true);
    dynamic_cast<CDeviceKeyButtonUI*>(lights[3])->SetAreaSelected(true);
    lights[5]->SetVisible(false); // a hidden light counts as picked
    Notify(Find<CControlUI>("mouse_device_key_light"), "click_select_end");
    EXPECT_EQ(mouse->PickedLights(), (std::vector<int>{1, 3, 5}));
}
