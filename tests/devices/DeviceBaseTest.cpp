/*
 * Tests the device page class CHalvorynUSBDevice and its keyboard subclass against a simulated
 * world. The device tests cover sending host light frames, host lighting mode, the light thread's
 * pacing and idling, and mapping lights to key places. The skin tests cover binding buttons from
 * layout XML, switching the function tabs, placing the picture, labelling keys, naming the strip
 * item and showing power. Device tests plug a simulated keyboard, give the device the simulated
 * backend and open a command channel in the strip's order before sending anything. Skin tests
 * build layouts from the data skin folder through the shared CResourceManager, which their fixture
 * resets around each test.
 */
#include "common/DeviceFixture.h"
#include "common/Waits.h"

#include <filesystem>
#include <thread>

#include "devices/keyboard/CHalvorynKeyboardDevice.h"
#include "devices/keyboard/KeyboardKeyGrid.h"
#include "devices/keyboard/KeyboardLayout.h"
#include "profiles/DeviceDefaultTables.h"
#include "ui/CDialogBuilder.h"

using namespace korvalis;
using sim::DeviceKind;
using sim::SimLink;

namespace {

// Returns the first enumerated path whose product id and collection, parsed from the path, both
// match. It returns an empty string when none does, which the callers' channel Open then fails on.
std::string PathOf(const sim::SimWorld& world, uint16_t product, uint16_t collection)
{
    for (const std::string& path : world.EnumeratePaths()) {
        const InterfaceRecord r = InterfaceRecord::FromPath(path);
        if (r.productId == product && r.collection == collection) {
            return path;
        }
    }
    return {};
}

// Polls done through test::WaitUntil and passes on its result, so callers can ASSERT that the wait
// did not run out.
bool WaitFor(const std::function<bool()>& done)
{
    return test::WaitUntil(done);
}

// Counts the light thread's passes over a stretch of real time and gives the most a thread
// that sleeps pace between passes may run in the time that really went by (a loaded machine
// may stretch the stretch, never the pace).
struct PassWindow {
    // Start time and pass count are taken at construction, so Passes counts only the passes made
    // while the window exists.
    explicit PassWindow(const CHalvorynUSBDevice& device)
        : device(device), start(std::chrono::steady_clock::now()), passesBefore(device.LightThreadPasses())
    {
    }
    uint64_t Passes() const { return device.LightThreadPasses() - passesBefore; }
    // elapsed / pace divides two durations into a whole count, rounded down. For example, 300 ms
    // at a 28 ms pace gives 10, plus 2 makes 12.
    uint64_t MostFor(std::chrono::milliseconds pace) const
    {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        return static_cast<uint64_t>(elapsed / pace) + 2; // the pass under way at each end
    }

    // A reference: a window must not outlive the device it watches, as in the block scope where it
    // is used.
    const CHalvorynUSBDevice& device;
    std::chrono::steady_clock::time_point start;
    uint64_t passesBefore;
};

// A bare device object over a simulated keyboard, its command channel opened as the strip does.
class DeviceBaseTest : public ::testing::Test {
protected:
    // The keyboard is plugged on the given link. The channel for that link is then opened for
    // commands: product 0x5001 for the receiver (wireless), 0x505B for the cable (wired),
    // collection 4 in both. Only after that are the open flag and link mode set. Counts of 170
    // keys and 170 lights match the keyboard page.
    void Open(SimLink link)
    {
        ASSERT_TRUE(world->Plug(DeviceKind::Keyboard, link));
        device.SetBackend(backend);
        device.SetCounts(170, 170);
        const bool wireless = link == SimLink::Receiver;
        const std::string path = PathOf(*world, wireless ? 0x5001 : 0x505B, 4);
        DeviceProtocol& protocol = device.Protocol();
        HidDevice& channel = wireless ? protocol.WirelessChannel() : protocol.WiredChannel();
        ASSERT_TRUE(channel.Open(path, kHidOpenForCommands));
        protocol.SetOpen(true);
        protocol.SetLinkMode(wireless ? kLinkModeWireless : kLinkModeWired);
    }

    std::shared_ptr<sim::SimWorld> world = std::make_shared<sim::SimWorld>();
    std::shared_ptr<sim::SimHidBackend> backend = std::make_shared<sim::SimHidBackend>(world);
    CHalvorynUSBDevice device;
};

// The expected bytes match each colour value times alpha divided by 256, rounded down: 255·128/256
// gives 127, 64·128/256 gives 32, and 30·255/256 gives 29. Light 1 is never set and sends 0, 0, 0
// in bytes 3 to 5.
TEST_F(DeviceBaseTest, HostFrameCarriesColoursScaledByAlpha)
{
    Open(SimLink::Cable);
    device.SetLightColour(0, {255, 0, 64, 128});
    device.SetLightColour(2, {10, 20, 30, 255}); // each change goes to the sender at once
    auto firmware = world->Firmware(DeviceKind::Keyboard);
    const std::vector<uint8_t> expected{127, 0, 32, 0, 0, 0, 9, 19, 29};
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<uint8_t> live = firmware->LiveFrame();
        return live.size() >= 9 && std::equal(expected.begin(), expected.end(), live.begin());
    }));
    // Sending again with no colour changed only adds to the unchanged counter.
    const auto sent = device.FrameSender().GetCounters();
    device.SendHostFrame();
    EXPECT_EQ(device.FrameSender().GetCounters().unchanged, sent.unchanged + 1) << "the same lights go out once";
}

// On the receiver link, a host frame is neither submitted nor sent, and the call returns within
// 150 ms. The second device has host lighting off and no channel opened, and its SendHostFrame
// submits nothing either.
TEST_F(DeviceBaseTest, NothingIsSentOnTheReceiverOrWithHostLightingOff)
{
    Open(SimLink::Receiver);
    device.SetLightColour(0, {255, 255, 255, 255});
    const auto before = world->Firmware(DeviceKind::Keyboard)->Counters().commands;
    const auto start = std::chrono::steady_clock::now();
    device.SendHostFrame();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150)) << "and no pause";
    EXPECT_EQ(device.FrameSender().GetCounters().submitted, 0u);
    EXPECT_EQ(world->Firmware(DeviceKind::Keyboard)->Counters().commands, before);

    CHalvorynUSBDevice wired;
    wired.SetBackend(backend);
    wired.SetHostLighting(false);
    wired.SendHostFrame();
    EXPECT_EQ(wired.FrameSender().GetCounters().submitted, 0u);
}

// With the device type set to keyboard, each change of host lighting reaches the simulated
// keyboard's firmware.
TEST_F(DeviceBaseTest, HostLightingOnAKeyboardEntersHostMode)
{
    Open(SimLink::Cable);
    device.SetDeviceType(kDeviceKeyboard);
    device.SetHostLighting(false);
    EXPECT_FALSE(world->Firmware(DeviceKind::Keyboard)->HostLighting());
    device.SetHostLighting(true);
    EXPECT_TRUE(world->Firmware(DeviceKind::Keyboard)->HostLighting());
}

// The thread has produced a frame once light 0 reaches full alpha, and a later, different colour
// shows it keeps animating. StopLightThread ends it before the fixture's device is destroyed.
TEST_F(DeviceBaseTest, LightThreadAnimatesWhileOpenAndStops)
{
    Open(SimLink::Cable);
    device.SetLightParameters(0x00000501, 0, 0, 0); // spectrum, brightness 5, speed 0
    device.StartLightThread();
    ASSERT_TRUE(WaitFor([&] { return device.GetLightColour(0).alpha == 255; }));
    const LightRgba first = device.GetLightColour(0);
    ASSERT_TRUE(WaitFor([&] { return !(device.GetLightColour(0) == first); })) << "the spectrum moves on";
    device.StopLightThread();
}

// Without Open the protocol is closed, and the thread makes at most two passes in 300 ms. After
// opening, with host lighting off and the window hidden, it still idles and light 0 keeps its
// default value. Showing the window is not enough; a pointer over it is what starts the frames.
TEST_F(DeviceBaseTest, LightThreadIdlesWhenNothingNeedsItsFrames)
{
    using std::chrono::milliseconds;
    device.SetLightParameters(0x00000501, 0, 0, 0); // spectrum, paced every 28 ms
    device.StartLightThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(device.LightThreadPasses(), 2u) << "closed: it sleeps until the link opens";
    device.StopLightThread();

    Open(SimLink::Cable);
    device.SetHostLighting(false);
    device.SetWindowShown(false); // frames would only be painted, and nobody sees them
    // The thread is started again after the stop above, now with the link open.
    device.StartLightThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(device.LightThreadPasses(), 2u);
    EXPECT_EQ(device.GetLightColour(0), LightRgba{});

    device.SetWindowShown(true); // shown, but the pointer is elsewhere: the picture is not repainted
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(device.GetLightColour(0), LightRgba{});
    device.SetPointerOverWindow(true);
    ASSERT_TRUE(WaitFor([&] { return device.GetLightColour(0).alpha == 255; }));
    {
        const PassWindow window(device);
        // Waiting for ten passes gives MostFor a stretch long enough that a thread running once
        // per millisecond would exceed the 28 ms bound.
        ASSERT_TRUE(WaitFor([&] { return window.Passes() >= 10; }));
        const uint64_t passes = window.Passes();
        EXPECT_LE(passes, window.MostFor(milliseconds(28)))
            << "one pass per effect step, not one per millisecond";
    }
    device.StopLightThread();
}

// The key count is cut to the page's 170. Lights map to key places 5, 255, 104 and 0, and with 104
// keys the frame holds 3 bytes per place. Light 3 (green at full alpha, giving 254) fills bytes 0
// to 2, and light 0 (127, 0, 32) fills bytes 15 to 17. Places 255 and 104 lie past the count, so
// lights 1 and 2 leave nothing in the frame. Effect 3 submits nothing; only an effect with
// kEffectHostFrame sends.
TEST(KeyboardFrame, OnlyTheHostFrameEffectSendsEachLightAtItsKeysPlace)
{
    auto world = std::make_shared<sim::SimWorld>();
    ASSERT_TRUE(world->Plug(DeviceKind::Keyboard));
    CHalvorynKeyboardDevice kb;
    kb.SetBackend(std::make_shared<sim::SimHidBackend>(world));
    kb.SetCounts(170, 170);
    ASSERT_TRUE(kb.Protocol().WiredChannel().Open(PathOf(*world, 0x505B, 4), kHidOpenForCommands));
    kb.Protocol().SetOpen(true);
    kb.Protocol().SetLinkMode(kLinkModeWired);

    kb.SetDeviceKeyCount(4000);
    EXPECT_EQ(kb.DeviceKeyCount(), 170) << "a key count beyond the page's is cut to it";
    kb.SetDeviceKeyCount(104);
    kb.SetLightToDeviceKeyMap({{0, 5}, {1, 255}, {2, 104}, {3, 0}});
    kb.SetLightColour(0, {255, 0, 64, 128});
    kb.SetLightColour(1, {255, 255, 255, 255});
    kb.SetLightColour(2, {255, 255, 255, 255});
    kb.SetLightColour(3, {0, 255, 0, 255});

    kb.SetLightParameters(0x00000503, 0, 0, 0); // effect 3: the keyboard animates it itself
    kb.SendHostFrame();
    EXPECT_EQ(kb.FrameSender().GetCounters().submitted, 0u);

    kb.SetLightParameters(0x00000500 | CHalvorynKeyboardDevice::kEffectHostFrame, 0, 0, 0);
    kb.SendHostFrame();
    // Waiting for sent to reach 1 means the frame has reached the simulated keyboard before its
    // live frame is read.
    ASSERT_TRUE(WaitFor([&] { return kb.FrameSender().GetCounters().sent == 1; }));
    const std::vector<uint8_t> live = world->Firmware(DeviceKind::Keyboard)->LiveFrame();
    ASSERT_GE(live.size(), 3u * 104);
    EXPECT_EQ(std::vector<uint8_t>(live.begin(), live.begin() + 3), (std::vector<uint8_t>{0, 254, 0}));
    EXPECT_EQ(std::vector<uint8_t>(live.begin() + 15, live.begin() + 18), (std::vector<uint8_t>{127, 0, 32}));
    for (size_t i = 3; i < 3u * 104; ++i) {
        if (i < 15 || i >= 18) {
            EXPECT_EQ(live[i], 0) << "byte " << i << ": unmapped lights and keys beyond the count stay dark";
        }
    }
}

// The inline layout's root tag builds the page class. Binding sizes the key and light lists to the
// counts, 10 and 4, and fills an entry from a DeviceKeyButton named key_N or light_N with N inside
// the count. key_12 and light_4 lie past the counts, and light_0 is a plain Button, so its entry
// stays null. A bound light button is made visible and shows white at full alpha.
TEST(DevicePageBinding, KeyAndLightButtonsWithinTheCounts)
{
    test::RegisterProgramControls();
    CDialogBuilder builder;
    CControlUI* root = builder.CreateFromText(R"(<HalvorynMousePadDevice>
        <SelectPanel name="panel">
          <DeviceKeyButton name="key_3" />
          <DeviceKeyButton name="key_12" />
          <DeviceKeyButton name="light_3" visible="false" />
          <DeviceKeyButton name="light_4" />
          <DeviceKeyButton name="light_x1" />
          <Button name="light_0" />
        </SelectPanel>
      </HalvorynMousePadDevice>)",
                                              "page.xml");
    std::unique_ptr<CControlUI> owner(root);
    auto* page = dynamic_cast<CHalvorynUSBDevice*>(root);
    ASSERT_NE(page, nullptr) << builder.GetErrorText();
    page->SetCounts(10, 4);
    page->BindPageControls();
    EXPECT_TRUE(page->KeyButtons().empty()) << "a page without a device name binds nothing";

    page->SetDeviceName("MousePad");
    page->SetCounts(10, 4);
    page->BindPageControls();
    ASSERT_EQ(page->KeyButtons().size(), 10u);
    ASSERT_EQ(page->LightButtons().size(), 4u);
    EXPECT_NE(page->KeyButtons()[3], nullptr);
    EXPECT_EQ(page->LightButtons()[0], nullptr) << "only DeviceKeyButton controls are bound";
    auto* light = dynamic_cast<CDeviceKeyButtonUI*>(page->LightButtons()[3]);
    ASSERT_NE(light, nullptr);
    EXPECT_TRUE(light->IsVisible());
    EXPECT_TRUE(light->IsLightShown());
    EXPECT_EQ(light->GetLightColour(), 0xFFFFFFu);
    EXPECT_EQ(light->GetLightAlpha(), 255u);
}

// The resource manager is one shared instance, so it is reset before and after each test and
// pointed at the data skin folder, leaving no path or language to the next test.
class SkinTest : public ::testing::Test {
protected:
    SkinTest()
    {
        CResourceManager::Instance().Reset();
        CResourceManager::Instance().SetResourcePath(std::string(KORVALIS_TEST_DATA_DIR) + "/../data/skin/");
        test::RegisterProgramControls();
    }
    ~SkinTest() override { CResourceManager::Instance().Reset(); }
};

// The inner tab is set to 2 first, so -1 in a case means the page leaves it there. For example,
// type 1 page 3 selects outer tab 1 and keeps inner 2. Page 99 falls back to outer 0 and inner 0,
// while GetFunctionPage still reports 99.
TEST_F(SkinTest, FunctionPagesSwitchTheTwoTabs)
{
    struct Case {
        int type, page, outer, inner;
    };
    const Case cases[] = {
        {1, 1, 0, 0},  {1, 2, 0, 1}, {1, 6, 0, 1}, {1, 3, 1, -1}, {1, 8, 1, -1}, {1, 4, 3, -1},
        {2, 4, 3, -1}, {3, 4, 0, 2}, {7, 7, 0, 2}, {1, 5, 2, -1}, {1, 99, 0, 0},
    };
    for (const Case& c : cases) {
        CDialogBuilder builder;
        std::unique_ptr<CControlUI> root(builder.Create("XML/DeviceXml/mousepaddevice.xml"));
        auto* page = dynamic_cast<CHalvorynUSBDevice*>(root.get());
        ASSERT_NE(page, nullptr);
        auto* outer = dynamic_cast<CTabLayoutUI*>(page->FindSubControl("device_function_switch"));
        auto* inner = dynamic_cast<CTabLayoutUI*>(page->FindSubControl("device_key_function_switch"));
        ASSERT_TRUE(outer && inner);
        inner->SelectItem(2);
        page->SetDeviceType(c.type);
        page->SelectFunctionPage(c.page);
        EXPECT_EQ(page->GetFunctionPage(), c.page);
        EXPECT_EQ(outer->GetCurSel(), c.outer) << "type " << c.type << " page " << c.page;
        EXPECT_EQ(inner->GetCurSel(), c.inner < 0 ? 2 : c.inner) << "type " << c.type << " page " << c.page;
    }
}

// Row i of kDevicePages is built with the kind name of row i of kDeviceKinds, and a list entry
// counts only when a button was bound. The keyboard binds one key and one light per layout place
// on the board and shows 104 of them before a keyboard reports its keys. Key labels come from
// lan_en.xml.
TEST_F(SkinTest, EveryPageLayoutBuildsItsDeviceWithItsButtons)
{
    ASSERT_TRUE(CResourceManager::Instance().LoadLanguage("lan_en.xml")); // the key labels
    for (size_t row = 0; row < kDevicePages.size(); ++row) {
        const PageRow& pageRow = kDevicePages[row];
        CDialogBuilder builder;
        std::unique_ptr<CControlUI> root(builder.Create(pageRow.pageLayout));
        EXPECT_FALSE(builder.HasErrors()) << builder.GetErrorText();
        auto* page = dynamic_cast<CHalvorynUSBDevice*>(root.get());
        ASSERT_NE(page, nullptr) << pageRow.pageLayout;
        page->SetDeviceName(std::string(kDeviceKinds[row].kindName));
        page->SetCounts(pageRow.keyCount, pageRow.lightCount);
        page->BindPageControls();
        int keys = 0;
        int lights = 0;
        for (CControlUI* c : page->KeyButtons()) {
            keys += c ? 1 : 0;
        }
        for (CControlUI* c : page->LightButtons()) {
            lights += c ? 1 : 0;
        }
        switch (row) {
        case 0:
            EXPECT_EQ(keys, 7);
            EXPECT_EQ(lights, 6);
            break; // mouse
        case 2:
            EXPECT_EQ(keys, 0);
            EXPECT_EQ(lights, 15);
            break; // pad
        case 3:
            EXPECT_EQ(keys, 0);
            EXPECT_EQ(lights, 13);
            break; // headset
        default:
            break;
        }
        if (row == 1) { // the keyboard: every key with a place on the board, once
            int placed = 0;
            int shown = 0;
            for (int k = 0; k < kMaxLights; ++k) {
                placed += kKeyboardLayout[static_cast<size_t>(k)].OnBoard() ? 1 : 0;
                CControlUI* key = page->KeyButtons()[static_cast<size_t>(k)];
                shown += key && key->IsOwnVisible() ? 1 : 0;
            }
            EXPECT_EQ(keys, placed);
            EXPECT_EQ(lights, placed);
            EXPECT_EQ(shown, 104) << "before a keyboard tells its keys, the 104-key board";
            const int unit = CHalvorynKeyboardDevice::kKeyUnit;
            const int gap = CHalvorynKeyboardDevice::kKeyGap;
            auto width = [&](int k) { return page->KeyButtons()[static_cast<size_t>(k)]->GetFloatPos().Width(); };
            // A key n units wide measures n × kKeyUnit minus one kKeyGap: 25/4 units for key 108,
            // 2 for key 34, 9/4 for key 84.
            EXPECT_EQ(width(108), unit * 25 / 4 - gap) << "a 6.25-unit space bar";
            EXPECT_EQ(width(34), 2 * unit - gap) << "backspace";
            EXPECT_EQ(width(84), unit * 9 / 4 - gap) << "left shift";
            EXPECT_EQ(page->KeyButtons()[0]->GetText(), "Esc");
            EXPECT_EQ(page->KeyButtons()[64]->GetText(), "A");
            EXPECT_EQ(page->KeyButtons()[105]->GetText(), "Ctrl");
            EXPECT_EQ(page->KeyButtons()[110]->GetText(), "Fn");
            EXPECT_EQ(page->KeyButtons()[36]->GetText(), "Home") << "navigation keys are named as such";
            EXPECT_EQ(page->KeyButtons()[59]->GetText(), "7");
            for (int k = 0; k < kMaxLights; ++k) {
                CControlUI* key = page->KeyButtons()[static_cast<size_t>(k)];
                if (key && key->IsOwnVisible()) {
                    EXPECT_FALSE(key->GetText().empty()) << "no blank cap: key " << k;
                }
            }
        }
    }
    // The strip item and power display layouts must also build without errors.
    for (const char* file :
         {"XML/CustomControlXML/DeviceOption.xml", "XML/CustomControlXML/MpDevicePower.xml"}) {
        CDialogBuilder builder;
        std::unique_ptr<CControlUI> root(builder.Create(file));
        EXPECT_NE(root, nullptr) << file;
        EXPECT_FALSE(builder.HasErrors()) << builder.GetErrorText();
    }
}

// For the keyboard, the left offset is half the spare width, floored at 0. In the 1000-wide area a
// narrower picture is centred. In the 100-wide area {10, 20, 110, 70} the wider picture starts at
// the area's left edge, and its right edge is not checked. Other pages keep within 24 of the left
// edge and are centred vertically to within 16 when more than 24 pixels are free below the bar.
// Their tabs end at the area's right edge.
TEST_F(SkinTest, PagesKeepTheirPictureCentred)
{
    // Every page, in a roomy page area, at the window's smallest page area, and in one smaller
    // than the picture (which then keeps to the left edge instead of moving off it). The
    // keyboard's wide picture sits right under the profile bar, centred across; the other
    // pictures sit at the left under the bar, centred in the height left, with the function tabs
    // beside them.
    for (size_t row = 0; row < kDevicePages.size(); ++row) {
        CDialogBuilder builder;
        std::unique_ptr<CControlUI> root(builder.Create(kDevicePages[row].pageLayout));
        auto* page = dynamic_cast<CHalvorynUSBDevice*>(root.get());
        ASSERT_NE(page, nullptr);
        page->SetDeviceName(std::string(kDeviceKinds[row].kindName));
        page->SetCounts(kDevicePages[row].keyCount, kDevicePages[row].lightCount);
        page->BindPageControls();
        const bool beside = kDeviceKinds[row].deviceType != kDeviceKeyboard;
        CControlUI* picture = page->FindSubControlsByClass("SelectPanel").at(0);
        const CControlUI* tabs = page->FindSubControl("device_function_switch");
        ASSERT_NE(tabs, nullptr);
        const int width = picture->GetFixedWidth();
        const int height = picture->GetFixedHeight();
        for (const UIRect& area : {UIRect{0, 145, 1000, 600}, UIRect{1, 145, 799, 532}, UIRect{10, 20, 110, 70}}) {
            page->SetPos(area);
            const UIRect pos = picture->GetPos();
            const char* layout = kDevicePages[row].pageLayout.data();
            EXPECT_EQ(pos.Width(), width) << layout;
            EXPECT_EQ(pos.Height(), height) << layout;
            const CControlUI* bar = page->FindSubControl("DeviceProfileItem");
            ASSERT_NE(bar, nullptr) << layout;
            EXPECT_GE(pos.top, bar->GetPos().bottom) << layout;
            if (beside) {
                EXPECT_GE(pos.left, area.left) << layout;
                EXPECT_LE(pos.left, area.left + 24) << layout;
                const int free = area.bottom - bar->GetPos().bottom - height;
                if (free > 24) {
                    EXPECT_NEAR(pos.top - bar->GetPos().bottom, (area.bottom - pos.bottom), 16)
                        << layout << ": centred in the height under the bar";
                }
                EXPECT_TRUE(tabs->GetPos().left >= pos.right || tabs->GetPos().Width() == 0)
                    << layout << ": the tabs beside the picture, or no room for them";
                EXPECT_EQ(tabs->GetPos().right, area.right) << layout;
                continue;
            }
            const int left = std::max(0, (area.Width() - width) / 2);
            EXPECT_EQ(pos.left, area.left + left) << layout << " in " << area.Width();
            EXPECT_LE(pos.top, bar->GetPos().bottom + 8) << layout;
            if (left > 0) {
                EXPECT_LE(pos.right, area.right) << layout;
            }
        }
    }
}

// With counts at kMaxLights every key button is bound. Hidden buttons belong to other boards and
// are skipped in the rim check.
TEST_F(SkinTest, KeyboardPictureHoldsEveryKeyOfTheBoard)
{
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> root(builder.Create("XML/DeviceXml/keyboarddevice.xml"));
    auto* page = dynamic_cast<CHalvorynKeyboardDevice*>(root.get());
    ASSERT_NE(page, nullptr);
    page->SetDeviceName("keyboard");
    page->SetCounts(kMaxLights, kMaxLights);
    page->BindPageControls();
    auto* picture = dynamic_cast<CContainerUI*>(page->FindSubControl("device_key_light"));
    ASSERT_NE(picture, nullptr);
    page->SetPos({0, 0, 1000, 455});
    const UIRect inside = picture->GetPos();
    int buttons = 0;
    for (CControlUI* button : picture->FindSubControlsByClass("DeviceKeyButton")) {
        if (!button->IsOwnVisible()) {
            continue; // a key of another board
        }
        const UIRect pos = button->GetPos();
        EXPECT_GE(pos.left, inside.left + CHalvorynKeyboardDevice::kCaseRim) << button->GetName();
        EXPECT_GE(pos.top, inside.top + CHalvorynKeyboardDevice::kCaseRim) << button->GetName();
        EXPECT_LE(pos.right, inside.right - CHalvorynKeyboardDevice::kCaseRim) << button->GetName();
        EXPECT_LE(pos.bottom, inside.bottom - CHalvorynKeyboardDevice::kCaseRim) << button->GetName();
        ++buttons;
    }
    EXPECT_GT(buttons, 200);
    // The rightmost and lowest keys touch the rim: the picture is no larger than its keys need.
    int right = 0;
    int bottom = 0;
    // This pass takes the maximum over every button, hidden ones too, so equality with the rim
    // means no key of any board reaches past it.
    for (CControlUI* button : picture->FindSubControlsByClass("DeviceKeyButton")) {
        right = std::max(right, button->GetPos().right);
        bottom = std::max(bottom, button->GetPos().bottom);
    }
    EXPECT_EQ(right, inside.right - CHalvorynKeyboardDevice::kCaseRim);
    EXPECT_EQ(bottom, inside.bottom - CHalvorynKeyboardDevice::kCaseRim);
}

// Each entry first pairs key i's default code with itself. Changing one code field makes that key
// differ from its default, which changes its label and shows the key-set mark. Reloading
// lan_cn.xml and setting the same assignments again relabels key 108, the space bar measured
// earlier.
TEST_F(SkinTest, KeyLabelsFollowTheAssignmentsAndMarkChangedKeys)
{
    ASSERT_TRUE(CResourceManager::Instance().LoadLanguage("lan_en.xml"));
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> root(builder.Create("XML/DeviceXml/keyboarddevice.xml"));
    auto* page = dynamic_cast<CHalvorynKeyboardDevice*>(root.get());
    ASSERT_NE(page, nullptr);
    page->SetDeviceName("keyboard");
    page->SetCounts(kMaxLights, kMaxLights);
    page->BindPageControls();
    std::vector<KeyAssignmentEntry> keys;
    for (int i = 0; i < kKeyboardPageKeyCount; ++i) {
        const KeyCode c = kKeyboardDefaultKeyTable[static_cast<size_t>(i)];
        keys.push_back({static_cast<uint16_t>(i), c.type, c.high, c.low, static_cast<uint16_t>(i), c.type, c.high, c.low});
    }
    keys[64].low = 0x05;  // A sends B
    keys[65].high = 0x01; // S sends Ctrl+S
    page->SetCurrentAssignments(keys);
    auto* a = dynamic_cast<CDeviceKeyButtonUI*>(page->KeyButtons()[64]);
    auto* s = dynamic_cast<CDeviceKeyButtonUI*>(page->KeyButtons()[65]);
    auto* d = dynamic_cast<CDeviceKeyButtonUI*>(page->KeyButtons()[66]);
    ASSERT_TRUE(a && s && d);
    EXPECT_EQ(a->GetText(), "B");
    EXPECT_EQ(s->GetText(), "Ctrl+S");
    EXPECT_FALSE(a->IsKeySetMarkHidden());
    EXPECT_FALSE(s->IsKeySetMarkHidden());
    EXPECT_TRUE(d->IsKeySetMarkHidden()) << "an unchanged key carries no mark";
    CResourceManager::Instance().LoadLanguage("lan_cn.xml");
    page->SetCurrentAssignments(keys);
    EXPECT_EQ(page->KeyButtons()[108]->GetText(), "空格");
}

// SetKind sets the item's name, and the label uses the kind word itself until a language file is
// loaded. The last check makes no new SetKindName call, so the item follows a language switch on
// its own.
TEST_F(SkinTest, StripItemShowsTheKindNameOfTheLanguage)
{
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> root(builder.Create("XML/CustomControlXML/DeviceOption.xml"));
    auto* item = dynamic_cast<CDeviceOptionUI*>(root.get());
    ASSERT_NE(item, nullptr);
    item->SetKind(kDeviceKeyboard, 0);
    item->SetKindName("keyboard");
    EXPECT_EQ(item->NameLabel()->GetText(), "keyboard") << "no language text: the kind's own word";
    EXPECT_EQ(item->GetName(), "device_item_kb");

    ASSERT_TRUE(CResourceManager::Instance()
                    .LoadLanguage(std::string(KORVALIS_TEST_DATA_DIR) + "/../data/skin/lang/lan_en.xml")
                    .Ok());
    item->SetKindName("keyboard");
    EXPECT_EQ(item->NameLabel()->GetText(), "Keyboard");
    ASSERT_TRUE(CResourceManager::Instance()
                    .LoadLanguage(std::string(KORVALIS_TEST_DATA_DIR) + "/../data/skin/lang/lan_cn.xml")
                    .Ok());
    EXPECT_EQ(item->NameLabel()->GetText(), "键盘") << "a language switch renames the item";
}

// Byte 0 of the status block is shown as a percentage, and 250 shows as 100%. A one-byte block is
// accepted.
TEST_F(SkinTest, PowerDisplayShowsTheStatusBlock)
{
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> root(builder.Create("XML/CustomControlXML/MpDevicePower.xml"));
    auto* power = dynamic_cast<CMpDevicePowerUI*>(root.get());
    ASSERT_NE(power, nullptr);
    power->SetKind(kDeviceMousePad, 0);
    struct Case {
        std::vector<uint8_t> block;
        const char* value;
        const char* status;
        bool wireless;
        const char* phone;
    };
    const Case cases[] = {
        {{55, 0, 0, 1, 0, 2}, "55%", "file='devices/power/powered.svg'", true, "Phone_type_samsung"},
        {{100, 2, 0, 0, 0, 9}, "100%", "file='devices/power/power.svg'", false, "Phone_type_no_device"},
        {{7, 7, 0, 0, 0, 1},
         "7%",
         "file='devices/power/power.svg'",
         false,
         "Phone_type_iphone"},                                                      // charge 7: unchanged
        {{250}, "100%", "file='devices/power/powered.svg'", false, "Phone_type_no_device"}, // short, impossible level
    };
    for (const Case& c : cases) {
        power->SetStatusBlock(c.block);
        EXPECT_EQ(power->FindSubControl("device_power_value")->GetText(), c.value);
        EXPECT_EQ(power->FindSubControl("device_power_status")->GetBkImage(), c.status);
        EXPECT_EQ(power->FindSubControl("device_wuxian_logo")->IsOwnVisible(), c.wireless);
        EXPECT_EQ(power->FindSubControl("device_phone_type")->GetText(), c.phone);
        // The pictures named must be in the skin, or the display paints nothing.
        const std::string status = c.status;
        // The image strings look like file='…'. substr(6, size − 7) drops the six characters of
        // file=' and the closing quote, so "file='devices/power/power.svg'" gives
        // "devices/power/power.svg".
        const std::string file = status.substr(6, status.size() - 7); // inside file='…'
        EXPECT_TRUE(std::filesystem::is_regular_file(CResourceManager::Instance().GetResourcePath() + file)) << file;
        const std::string phone = power->FindSubControl("device_phone_type")->GetBkImage();
        EXPECT_TRUE(std::filesystem::is_regular_file(CResourceManager::Instance().GetResourcePath() +
                                                     phone.substr(6, phone.size() - 7)))
            << phone;
    }
    std::vector<uint8_t> huge(4096, 1);
    power->SetStatusBlock(huge); // cut to 64 bytes, no overrun
    // The block's first byte, 1, is the level shown.
    EXPECT_EQ(power->FindSubControl("device_power_value")->GetText(), "1%");
}

} // namespace
