// The lighting tab of every device page driven through the main window, as a user would: an
// effect, a colour and a speed chosen on the tab land in the device's settings record, in the
// profile document and in the page's preview.
#include "ShellTestSupport.h"

#include <thread>

#include "app/ShellMessages.h"
#include "controls/CDeviceKeyButtonUI.h"
#include "devices/CHalvorynUSBDevice.h"
#include "devices/keyboard/CHalvorynKeyboardDevice.h"
#include "editors/CLightControlUI.h"
#include "platform/JsonFile.h"
#include "platform/Paths.h"
#include "sim/DeviceFirmware.h"
#include "ui/CComboUI.h"
#include "ui/COptionUI.h"
#include "ui/CSliderUI.h"

using namespace korvalis;
using namespace korvalis::test;

namespace {

// One case per device kind. In every listed case the effect index equals its record code.
struct DeviceCase {
    sim::DeviceKind kind;
    const char* folder;
    int mode;          // the effect chosen
    uint8_t code;      // its code in the device's record
    int brightnessMax; // the brightness slider's end
    bool keepsTail;    // bytes 9-20 of the record are the device's own (pad, headset)
};

// desk, driver, main and Start come from ShellFixture. Each test first plugs a simulated device
// and then starts the window.
class LightingEditorTest : public ShellFixture, public ::testing::WithParamInterface<DeviceCase> {
protected:
    // Polls up to 600 rounds, each advancing the driver by 10 and sleeping 1 ms of real time. The
    // final call to done() lets a condition that becomes true in the last round still count.
    bool WaitFor(const std::function<bool()>& done)
    {
        for (int i = 0; i < 600 && !done(); ++i) {
            driver.Advance(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    // A notification from one of the page's own controls (names repeat across pages).
    CControlUI* Send(std::string_view name, std::string_view type)
    {
        CControlUI* control = page->FindSubControl(name);
        EXPECT_NE(control, nullptr) << name;
        if (control) {
            main->m_PaintManager.SendNotify(control, type);
            driver.Pump();
        }
        return control;
    }
    template <class T> T* Control(std::string_view name)
    {
        // Null when the control is missing or has a different type; callers dereference it
        // directly.
        return dynamic_cast<T*>(page->FindSubControl(name));
    }

    // Set inside the WaitFor lambdas once the main window shows a device page.
    CHalvorynUSBDevice* page = nullptr;
};

} // namespace

TEST_P(LightingEditorTest, EffectColourAndSpeedReachTheDeviceRecord)
{
    const DeviceCase& c = GetParam();
    ASSERT_TRUE(desk->Plug(c.kind));
    // Bytes 0xA0..0xAB are poked at offset 9 before Start, so the page reads them from the device.
    // Cases with keepsTail must still find them after the edits.
    std::vector<uint8_t> tail(12);
    for (size_t i = 0; i < tail.size(); ++i) {
        tail[i] = static_cast<uint8_t>(0xA0 + i);
    }
    desk->Firmware(c.kind)->PokeParameters(9, tail);
    Start();
    ASSERT_TRUE(WaitFor([&] {
        page = dynamic_cast<CHalvorynUSBDevice*>(main->CurrentPage());
        // The page must exist, have its protocol open and have loaded a profile before the
        // controls are used.
        return page != nullptr && page->Protocol().IsOpen() && !page->CurrentProfileId().empty();
    })) << "the device's page is shown";
    ASSERT_NE(page->LightControl(), nullptr) << "the lighting tab is on the page";
    EXPECT_TRUE(page->LightControl()->IsVisible()) << "the lighting tab is the first one shown";
    EXPECT_EQ(Control<CSliderUI>("deng_light_slider")->GetMaxValue(), c.brightnessMax);
    EXPECT_EQ(Control<CSliderUI>("deng_speed_slider")->GetMaxValue(), 4);

    // Changing the selection here raises no notification, so the item-select notification is sent
    // explicitly to reach the page's handler.
    Control<CComboUI>("light_combo_modeSelect")->SelectItem(c.mode, false, false);
    Send("light_combo_modeSelect", DUI_MSGTYPE_ITEMSELECT);
    Control<CControlUI>("deng_edit_R")->SetText("300");
    Send("deng_edit_R", DUI_MSGTYPE_KILLFOCUS);
    Control<CControlUI>("deng_edit_G")->SetText("16");
    Send("deng_edit_G", DUI_MSGTYPE_KILLFOCUS);
    Control<CControlUI>("deng_edit_B")->SetText("");
    Send("deng_edit_B", DUI_MSGTYPE_KILLFOCUS);
    // The speed slider runs 0..4. Value 1 lands in the record as 4 - 1 = 3.
    Control<CSliderUI>("deng_speed_slider")->SetValue(1);
    Send("deng_speed_slider", DUI_MSGTYPE_VALUECHANGED);

    // Record layout checked here: byte 1 is the effect, 3 the speed, 5 colour cycling, and 6-8
    // red, green, blue.
    const std::vector<uint8_t> memory = desk->Firmware(c.kind)->Parameters();
    ASSERT_GE(memory.size(), 9u);
    EXPECT_EQ(memory[1], c.code) << "effect";
    EXPECT_EQ(memory[3], 3) << "speed 1 is sent as 4 - 1";
    EXPECT_EQ(memory[5], 0) << "a typed colour ends the colour cycling";
    EXPECT_EQ(memory[6], 255) << "red typed as 300";
    EXPECT_EQ(memory[7], 16);
    EXPECT_EQ(memory[8], 0) << "blue left empty";
    if (c.keepsTail) {
        // Bytes 9..20 (12 bytes) compared against what was poked.
        EXPECT_EQ(std::vector<uint8_t>(memory.begin() + 9, memory.begin() + 21), tail)
            << "what the page does not edit stays the device's";
    }
    EXPECT_EQ(Control<CControlUI>("deng_edit_R")->GetText(), "255");
    EXPECT_EQ(Control<CControlUI>("deng_edit_B")->GetText(), "0");

    const LightInfoRecord shown = page->GetPageLightInfo();
    EXPECT_EQ(shown.mode, c.mode);
    EXPECT_EQ(shown.speed, 1);
    // The profile document lives at the device folder plus the profile id plus ".Json".
    const Json::Value profile = ReadJsonFile(UserDataFolder(c.folder) + page->CurrentProfileId() + ".Json");
    const Json::Value light = profile["Device"][0]["LightInfo"];
    EXPECT_EQ(light["SelectItem"].asInt(), c.mode) << "saved in the profile document";
    EXPECT_EQ(light["Red"].asInt(), 255);
    EXPECT_EQ(light["Speed"].asInt(), 1);
    // WithLighting runs the lambda on the page's lighting engine and returns its result, here the
    // effect setting.
    EXPECT_EQ(page->WithLighting([](LightingEngine& l) { return l.Settings()[light_setting::kEffect]; }),
              c.mode)
        << "the preview plays the chosen effect";

    // The picture shows it while the pointer is over the window.
    main->SendMessage(kMsgMouseHover, 0, 0);
    CDeviceKeyButtonUI* lit = nullptr;
    // Takes the first visible key button, so the colour is read from a key that is actually drawn.
    for (CControlUI* button : page->LightButtons()) {
        if ((lit = dynamic_cast<CDeviceKeyButtonUI*>(button)) != nullptr && button->IsVisible()) {
            break;
        }
    }
    ASSERT_NE(lit, nullptr);
    // 0xFF1000 packs the chosen colour as red 0xFF, green 0x10, blue 0x00.
    EXPECT_TRUE(WaitFor([&] { return lit->GetLightColour() == 0xFF1000u; }))
        << std::hex << lit->GetLightColour() << " " << lit->GetName();
}

// Test names come from DeviceKindName, e.g. one per Keyboard, Mouse, MousePad and Headset. The
// keyboard's brightness slider ends at 5 and the others at 4.
INSTANTIATE_TEST_SUITE_P(EveryDevice, LightingEditorTest,
                         ::testing::Values(DeviceCase{sim::DeviceKind::Keyboard, "keyboard", 6, 6, 5, false},
                                           DeviceCase{sim::DeviceKind::Mouse, "mouse", 3, 3, 4, false},
                                           DeviceCase{sim::DeviceKind::MousePad, "MousePad", 3, 3, 4, true},
                                           DeviceCase{sim::DeviceKind::Headset, "HD", 4, 4, 4, true}),
                         [](const auto& info) { return std::string(sim::DeviceKindName(info.param.kind)); });

// The keyboard's own parts of the panel: per-key colours with their groups, and the music
// colours, which are kept in the profile and not written to the keyboard's record.
TEST_F(LightingEditorTest, KeyboardCustomGroupsAndMusicColours)
{
    ASSERT_TRUE(desk->Plug(sim::DeviceKind::Keyboard));
    Start();
    ASSERT_TRUE(WaitFor([&] {
        page = dynamic_cast<CHalvorynUSBDevice*>(main->CurrentPage());
        auto* kb = dynamic_cast<CHalvorynKeyboardDevice*>(page);
        // The keyboard counts as read once it reports 104 keys and its lighting tab exists.
        return kb != nullptr && kb->DeviceKeyCount() == 104 && !page->CurrentProfileId().empty() &&
               page->LightControl() != nullptr;
    })) << "the keyboard is found, shown and read";
    // Effect 20 shows the custom layout. Custom group 3 must then appear as byte 25 of the record.
    Control<CComboUI>("light_combo_modeSelect")->SelectItem(20, false, false);
    Send("light_combo_modeSelect", DUI_MSGTYPE_ITEMSELECT);
    EXPECT_TRUE(Control<CControlUI>("lightcustom_layout")->IsVisible());
    Control<CComboUI>("light_combo_custommodeSelect")->SelectItem(3, false, false);
    Send("light_combo_custommodeSelect", DUI_MSGTYPE_ITEMSELECT);
    EXPECT_EQ(desk->Firmware(sim::DeviceKind::Keyboard)->Parameters()[25], 3) << "the group in the record";
    // Choose preset colour 5, then light every key in it.
    Send("color_option_5", DUI_MSGTYPE_CLICK);
    Send("custom_bright_color_btn", DUI_MSGTYPE_CLICK);
    const std::vector<uint8_t> pages = desk->Firmware(sim::DeviceKind::Keyboard)->LightPages();
    const UIColor preset = Control<CControlUI>("color_option_5")->GetBkColor();
    // Each group owns a 512-byte page, so group 3 starts at byte 1536.
    const size_t group3 = 3 * 512;
    ASSERT_GE(pages.size(), group3 + 512);
    // Keys sit at three times their light position in the page.
    auto keysIn = [&](const std::vector<uint8_t>& memory, UIColor colour) {
        int n = 0;
        // Walks 170 three-byte slots (510 bytes) of the group's page and counts the slots whose R,
        // G, B match the colour. For 0xFF1000 a slot must hold FF 10 00.
        for (size_t at = group3; at + 2 < group3 + 3 * 170; at += 3) {
            n += memory[at] == ((colour >> 16) & 0xFF) && memory[at + 1] == ((colour >> 8) & 0xFF) &&
                 memory[at + 2] == (colour & 0xFF);
        }
        return n;
    };
    EXPECT_GE(keysIn(pages, preset), 100) << "every key lit in the colour, on the group's page";
    // After the off button, no slot of the group's page may still hold the preset colour.
    Send("custom_off_color_btn", DUI_MSGTYPE_CLICK);
    EXPECT_EQ(keysIn(desk->Firmware(sim::DeviceKind::Keyboard)->LightPages(), preset), 0) << "every key off";

    // Effect 29 shows the music layout. Its colour choices must leave the record byte-for-byte as
    // in the snapshot.
    Control<CComboUI>("light_combo_modeSelect")->SelectItem(29, false, false);
    Send("light_combo_modeSelect", DUI_MSGTYPE_ITEMSELECT);
    EXPECT_TRUE(Control<CControlUI>("light_combo_AudiomodeSelectLayout")->IsVisible());
    const std::vector<uint8_t> before = desk->Firmware(sim::DeviceKind::Keyboard)->Parameters();
    Control<COptionUI>("audio_FgColor_check")->Selected(true);
    Send("audiocolor_option_0", DUI_MSGTYPE_CLICK);
    EXPECT_EQ(desk->Firmware(sim::DeviceKind::Keyboard)->Parameters(), before) << "music colours stay on the host";
    const Json::Value profile = ReadJsonFile(UserDataFolder("keyboard") + page->CurrentProfileId() + ".Json");
    const Json::Value audio = profile["Device"][0]["AudioLightInfo"];
    const UIColor fore = Control<CControlUI>("audiocolor_option_0")->GetBkColor();
    // Checking the foreground option sets ColorTypeFlags to 1. FgColorR then equals the red byte
    // of the chosen option's background.
    EXPECT_EQ(audio["ColorTypeFlags"].asInt(), 1);
    EXPECT_EQ(audio["FgColorR"].asInt(), static_cast<int>((fore >> 16) & 0xFF));
    EXPECT_EQ(audio["7ColorFlags"].asInt(), 0);
}
