/*
 * Tests the device picture's key buttons and their select panel through a headless window host. It
 * covers drag selection, double clicks, repaint requests, attributes, tinted and drawn lights,
 * factory names, accessible names and arrow-key movement. Each fixture builds a window from inline
 * XML, with an onCreateControl hook that makes the custom elements. It then sends synthetic
 * pointer and key events and pumps the host so notifications are delivered. A NotificationRecorder
 * counts notifications by type and sender, and painting into an in-memory image lets tests read
 * pixel colours.
 */
#include "controls/CDeviceKeyButtonUI.h"
#include "controls/CSelectPanelUI.h"
#include "ui/BitmapPainter.h"
#include "ui/CControlFactory.h"
#include "ui/CResourceManager.h"
#include "ui/testkit/UITestKit.h"

#include <gtest/gtest.h>

namespace korvalis {
namespace {

using testkit::HeadlessHostScope;
using testkit::NotificationRecorder;
using testkit::UIDriver;
using testkit::XmlWindow;

// A 300 × 200 panel with three keys in a row and one plain button that must never be picked.
constexpr const char* kPanelXml = R"(<Window size="300,200">
  <SelectPanel name="device_key_light" bkcolor="#FF101010">
    <DeviceKeyButton name="key_0" float="true" pos="10,10,50,50"/>
    <DeviceKeyButton name="key_1" float="true" pos="60,10,100,50"/>
    <DeviceKeyButton name="key_2" float="true" pos="110,10,150,50"/>
    <Button name="other" float="true" pos="10,60,50,100"/>
  </SelectPanel>
</Window>)";

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hook creates only the two custom classes and returns null for every other element,
        // such as the plain Button.
        window.onCreateControl = [](std::string_view name) -> CControlUI* {
            if (name == "SelectPanel") {
                return new CSelectPanelUI;
            }
            if (name == "DeviceKeyButton") {
                return new CDeviceKeyButtonUI;
            }
            return nullptr;
        };
        ASSERT_TRUE(window.Create(nullptr, "panel", HostWindowKind::kTopLevel, {0, 0, 300, 200}));
        window.ShowWindow(true);
        driver.Pump();
        // The recorder is created after the window is shown and pumped, so its counts start from
        // the test's own input.
        recorder = std::make_unique<NotificationRecorder>(window.m_PaintManager);
    }

    CDeviceKeyButtonUI* Key(int i)
    {
        return UIDriver::FindAs<CDeviceKeyButtonUI>(window, "key_" + std::to_string(i));
    }

    // Simulates a left-button drag in host coordinates: a hover at from, a press, two moves with
    // the button held (the midpoint, then to), a release, and a pump. With move false it is a
    // press and release with no movement in between.
    void Drag(UIPoint from, UIPoint to, bool move = true)
    {
        HeadlessWindow* w = UIDriver::HostWindowOf(window);
        w->Pointer({HostPointerEvent::kMove, 0, from});
        w->Pointer({HostPointerEvent::kDown, 0, from});
        if (move) {
            // Only the moves carry UIKEYSTATE_LBUTTON; the down and up events carry no key state.
            w->Pointer({HostPointerEvent::kMove,
                        0,
                        {(from.x + to.x) / 2, (from.y + to.y) / 2},
                        0,
                        UIKEYSTATE_LBUTTON});
            w->Pointer({HostPointerEvent::kMove, 0, to, 0, UIKEYSTATE_LBUTTON});
        }
        w->Pointer({HostPointerEvent::kUp, 0, to});
        driver.Pump();
    }

    std::vector<bool> Picked()
    {
        // The selection marks of key_0, key_1 and key_2 in that order, compared with each case's
        // expected vector.
        return {Key(0)->IsAreaSelected(), Key(1)->IsAreaSelected(), Key(2)->IsAreaSelected()};
    }

    HeadlessHostScope scope;
    UIDriver driver{scope.Host()};
    XmlWindow window{kPanelXml};
    std::unique_ptr<NotificationRecorder> recorder;
};

TEST_F(PanelTest, DragPicksOverlappingKeysInEitherDirection)
{
    struct Case {
        const char* what;
        UIPoint from, to;
        std::vector<bool> picked;
    };
    // A drag spans the rectangle between its two points in either order, and a key is picked only
    // if the two overlap by more than an edge. key_1 starts at x 60, so a rectangle ending at x 60
    // picks nothing there. The rectangle from (149, 49) to (155, 190) shares one pixel with
    // key_2's 110..150 × 10..50.
    const Case cases[] = {
        {"top-left to bottom-right over keys 0 and 1", {5, 105}, {70, 5}, {true, true, false}},
        {"bottom-right to top-left, same rectangle", {70, 5}, {5, 105}, {true, true, false}},
        {"only touching key 1's left edge picks nothing there", {55, 5}, {60, 105}, {false, false, false}},
        {"one pixel into key 2", {155, 190}, {149, 49}, {false, false, true}},
        {"empty space clears everything", {200, 150}, {290, 190}, {false, false, false}},
    };
    // Start with every key picked so that clearing shows.
    for (int i = 0; i < 3; ++i) {
        // Every key starts picked, so the third case also shows that a drag replaces the previous
        // selection instead of adding to it.
        Key(i)->SetAreaSelected(true);
    }
    for (const Case& c : cases) {
        recorder->Clear();
        Drag(c.from, c.to);
        EXPECT_EQ(Picked(), c.picked) << c.what;
        // Every drag sends exactly one click_select_end from the panel, even one that picks
        // nothing.
        EXPECT_EQ(recorder->Count("click_select_end", "device_key_light"), 1) << c.what;
    }
}

TEST_F(PanelTest, OtherChildrenAreNeverMarkedAndAClickWithoutMoveSendsNothing)
{
    // This drag covers the whole panel, including the Button, yet only the three keys are marked
    // and one end notification is sent.
    Drag({5, 5}, {295, 195});
    EXPECT_EQ(Picked(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(recorder->Count("click_select_end"), 1);

    recorder->Clear();
    // A press and release at one point with no move in between.
    Drag({200, 150}, {200, 150}, false);
    EXPECT_EQ(recorder->Count("click_select_end"), 0);
    EXPECT_EQ(Picked(), (std::vector<bool>{true, true, true})) << "a plain click keeps the last selection";
}

TEST_F(PanelTest, DoubleClickSendsDbclickOnlyWhenEnabled)
{
    ASSERT_TRUE(driver.DoubleClick(window, "key_1"));
    EXPECT_EQ(recorder->Count("dbclick", "key_1"), 1);

    // (130, 30) is the centre of key_2's rectangle 110..150 × 10..50; once the key is disabled, a
    // double click and release there give neither dbclick nor click.
    Key(2)->SetEnabled(false);
    HeadlessWindow* w = UIDriver::HostWindowOf(window);
    w->Pointer({HostPointerEvent::kDoubleClick, 0, {130, 30}});
    w->Pointer({HostPointerEvent::kUp, 0, {130, 30}});
    driver.Pump();
    EXPECT_EQ(recorder->Count("dbclick", "key_2"), 0);
    EXPECT_EQ(recorder->Count("click", "key_2"), 0);
}

TEST_F(PanelTest, KeySetMarkRepaintsOnlyOnChange)
{
    HeadlessWindow* w = UIDriver::HostWindowOf(window);
    // After a paint the dirty list is empty, so any entry after this comes from the setter:
    // setting the current value adds none, and a change adds at least one.
    w->Paint();
    ASSERT_TRUE(w->DirtyRects().empty());
    Key(0)->SetKeySetMarkHidden(true); // already hidden
    EXPECT_TRUE(w->DirtyRects().empty());
    Key(0)->SetKeySetMarkHidden(false);
    EXPECT_FALSE(w->DirtyRects().empty());
    EXPECT_FALSE(Key(0)->IsKeySetMarkHidden());
}

TEST(DeviceKeyButton, AttributesIgnoreCaseAndFallBackToTheButton)
{
    CDeviceKeyButtonUI key;
    // Attribute names match in any letter case, and a name the key does not handle, such as text,
    // is passed on to the button behaviour it builds on.
    EXPECT_EQ(key.SetAttribute("LightImage", "light.svg"), AttributeResult::kApplied);
    EXPECT_EQ(key.SetAttribute("KEYSETIMAGE", "mark.svg"), AttributeResult::kApplied);
    EXPECT_EQ(key.SetAttribute("text", "Esc"), AttributeResult::kApplied);
    EXPECT_EQ(key.GetLightImage(), "light.svg");
    EXPECT_EQ(key.GetKeySetImage(), "mark.svg");
    EXPECT_EQ(key.GetText(), "Esc");
    EXPECT_EQ(key.GetClass(), "DeviceKeyButton");
    // A new key's light: red at alpha 200, hidden until a frame colours it.
    EXPECT_EQ(key.GetLightColour(), 255u);
    EXPECT_EQ(key.GetLightAlpha(), 200u);
    EXPECT_FALSE(key.IsLightShown());
}

// The light image is an opaque white square in memory; the key paints it tinted.
class LightPaintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.onCreateControl = [](std::string_view name) -> CControlUI* {
            return name == "DeviceKeyButton" ? new CDeviceKeyButtonUI : nullptr;
        };
        // The window is created but never shown; PaintCentre paints through the paint manager
        // straight into an image.
        ASSERT_TRUE(window.Create(nullptr, "light", HostWindowKind::kTopLevel, {0, 0, 40, 40}));
        key = UIDriver::FindAs<CDeviceKeyButtonUI>(window, "key_0");
        ASSERT_NE(key, nullptr);
    }

    UIColor PaintCentre()
    {
        // Paints the whole 40 × 40 window over opaque black and returns pixel (20, 20), the centre
        // of key_0.
        UIImage frame(40, 40, 0xFF000000);
        BitmapPainter painter(frame);
        window.m_PaintManager.Paint(painter, {0, 0, 40, 40});
        return frame.Pixel(20, 20);
    }

    HeadlessHostScope scope;
    // A PPM file would be decoded; any other existing file is an opaque image to the headless
    // host, so the layout's own file serves as the light image.
    XmlWindow window{R"(<Window size="40,40"><VerticalLayout>
        <DeviceKeyButton name="key_0" lightimage="file='CMakeLists.txt'"/></VerticalLayout></Window>)"};
    CDeviceKeyButtonUI* key = nullptr;
};

TEST_F(LightPaintTest, LightHonoursColourAndAlpha)
{
    std::string data = KORVALIS_TEST_DATA_DIR;
    // An absolute path into the test data folder, so the image is found whatever the working
    // directory is.
    key->SetLightImage("file='" + data + "/controls/CMakeLists.txt'");
    EXPECT_EQ(PaintCentre(), 0xFF000000u) << "not shown yet";

    key->SetLight(0x00FF00, 255, true);
    // Green at full alpha over black gives green 255 and no red. At alpha 128 it blends to about
    // half, allowing ±2 for rounding.
    UIColor full = PaintCentre();
    EXPECT_EQ(ColorG(full), 255);
    EXPECT_EQ(ColorR(full), 0);

    key->SetLight(0x00FF00, 128, true);
    UIColor half = PaintCentre();
    EXPECT_NEAR(ColorG(half), 128, 2);

    key->SetLight(0x00FF00, 0, true);
    EXPECT_EQ(PaintCentre(), 0xFF000000u) << "alpha 0 makes the light invisible";
}

// The keyboard's lights are drawn as rounded rectangles: the colour at its alpha inside, the
// corners left as they were, and an attribute that is no radius refused.
TEST_F(LightPaintTest, ADrawnLightHasRoundCornersAndTheLightsAlpha)
{
    // With no image, the light is drawn as a rounded rectangle of radius lightround. The refused
    // -2 leaves the radius at 6.
    key->SetLightImage("");
    EXPECT_EQ(key->SetAttribute("lightround", "6"), AttributeResult::kApplied);
    EXPECT_EQ(key->SetAttribute("lightround", "-2"), AttributeResult::kBadValue);
    EXPECT_EQ(key->GetLightRound(), 6);
    key->SetLight(0x0000FF, 255, true);
    UIImage frame(40, 40, 0xFF000000);
    BitmapPainter painter(frame);
    window.m_PaintManager.Paint(painter, {0, 0, 40, 40});
    EXPECT_EQ(ColorB(frame.Pixel(20, 20)), 255);
    // Pixel (1, 1) lies in the corner that a radius-6 rounding cuts away, so it keeps the black
    // background.
    EXPECT_EQ(frame.Pixel(1, 1), 0xFF000000u) << "a round corner";

    key->SetLight(0x0000FF, 128, true);
    EXPECT_NEAR(ColorB(PaintCentre()), 128, 2);
    // With neither an image nor a radius there is nothing to draw.
    key->SetLightRound(-1);
    EXPECT_EQ(PaintCentre(), 0xFF000000u) << "neither a picture nor a radius: no light";
}

// The live frame sets every light button on each tick; only a button whose light changed asks
// for a repaint, and only its own rectangle.
TEST_F(LightPaintTest, SettingTheSameLightAgainRepaintsNothing)
{
    HeadlessWindow* host = UIDriver::HostWindowOf(window);
    key->SetLight(0x00FF00, 255, true);
    host->Paint();
    // The dirty list is empty after this paint, so the checks below see only what the later
    // SetLight calls asked for.
    ASSERT_TRUE(host->DirtyRects().empty());
    key->SetLight(0x00FF00, 255, true);
    EXPECT_TRUE(host->DirtyRects().empty()) << "unchanged";
    // A colour change of one unit marks exactly one dirty rectangle, the key's own position.
    key->SetLight(0x00FF01, 255, true);
    ASSERT_EQ(host->DirtyRects().size(), 1u);
    EXPECT_EQ(host->DirtyRects().front(), key->GetPos());
}

TEST(ControlFactoryNames, ElementNamesReachTheClasses)
{
    // The skin names these elements without the "C…UI" wrapping.
    CControlFactory::Instance().RegisterControl("CSelectPanelUI",
                                                [] { return static_cast<CControlUI*>(new CSelectPanelUI); });
    // The factory is reached through Instance(), a single shared object, so this registration
    // stays in place for later tests in the same program.
    std::unique_ptr<CControlUI> panel(CControlFactory::Instance().CreateForElement("SelectPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetClass(), "SelectPanel");
}

// A picture's keys as a screen reader and a keyboard user meet them: named by their label or
// number, one stop of the Tab key, the arrows moving to the nearest key that way.
TEST(DeviceKeyButton, KeysAreNamedAndWalkedWithTheArrows)
{
    HeadlessHostScope scope;
    UIDriver driver{scope.Host()};
    // The layout: key_0 and light_0 share 10..50 × 10..50, but light_0 has mouse off. key_1 sits
    // at x 60, key_2 at x 110, the hidden key_4 at x 160 and mark at x 210 on the top row. key_5
    // at x 20 and key_3 at x 70 form the row below.
    XmlWindow window{R"(<Window size="300,200"><VerticalLayout>
      <Button name="before" height="20"/>
      <SelectPanel name="device_key_light">
        <DeviceKeyButton name="light_0" float="true" mouse="false" pos="10,10,50,50"/>
        <DeviceKeyButton name="key_0" float="true" pos="10,10,50,50" text="A"/>
        <DeviceKeyButton name="key_1" float="true" pos="60,10,100,50"/>
        <DeviceKeyButton name="key_2" float="true" pos="110,10,150,50"/>
        <DeviceKeyButton name="key_3" float="true" pos="70,60,110,100"/>
        <DeviceKeyButton name="key_5" float="true" pos="20,60,60,100"/>
        <DeviceKeyButton name="key_4" float="true" pos="160,10,200,50" visible="false"/>
        <DeviceKeyButton name="mark" float="true" pos="210,10,250,50" accname="Fn lock"/>
      </SelectPanel></VerticalLayout></Window>)"};
    window.onCreateControl = [](std::string_view name) -> CControlUI* {
        if (name == "SelectPanel") {
            return new CSelectPanelUI;
        }
        return name == "DeviceKeyButton" ? new CDeviceKeyButtonUI : nullptr;
    };
    ASSERT_TRUE(window.Create(nullptr, "keys", HostWindowKind::kTopLevel, {0, 0, 300, 200}));
    window.ShowWindow(true);
    driver.Pump();
    auto find = [&](const char* name) { return UIDriver::Find(window, name); };

    // A key with text is named from that text. Without text it is named from the number in its
    // name plus one, so light_0 becomes Light 1. accname overrides both.
    EXPECT_EQ(find("key_0")->GetAccessibleName(), "Key A");
    EXPECT_EQ(find("key_1")->GetAccessibleName(), "Key 2"); // no label: its number from one
    EXPECT_EQ(find("light_0")->GetAccessibleName(), "Light 1");
    EXPECT_EQ(find("mark")->GetAccessibleName(), "Fn lock");
    EXPECT_EQ(find("key_0")->GetAccessibleRole(), UIAccessibleRole::kButton);
    EXPECT_EQ(find("light_0")->GetAccessibleRole(), UIAccessibleRole::kGraphic);
    // The loaded language's templates replace the default names, with %s taking the label or
    // number. Reset then clears the shared resource manager so later checks and tests see the
    // defaults.
    ASSERT_TRUE(CResourceManager::Instance()
                    .LoadLanguageText(R"(<Language name="Deutsch"><Text id="acc_key_name">Taste %s</Text>
                        <Text id="acc_light_name">Licht %s</Text></Language>)",
                                      "lan_de.xml")
                    .Ok());
    EXPECT_EQ(find("key_0")->GetAccessibleName(), "Taste A");
    EXPECT_EQ(find("light_0")->GetAccessibleName(), "Licht 1");
    CResourceManager::Instance().Reset();

    // The picture is one stop: its first shown key.
    auto stops = [&] {
        std::vector<std::string> names;
        for (CControlUI* c : window.m_PaintManager.GetFocusOrder()) {
            names.push_back(c->GetName());
        }
        return names;
    };
    // Only key_0 of the picture is a stop; light_0 comes earlier in the layout but is not one.
    EXPECT_EQ(stops(), (std::vector<std::string>{"before", "key_0"}));
    driver.PressKey(window, UIKEY_TAB);
    driver.PressKey(window, UIKEY_TAB);
    // Two Tabs from no focus pass before and land on key_0.
    auto focus = [&] { return window.m_PaintManager.GetFocus()->GetName(); };
    ASSERT_EQ(focus(), "key_0");
    struct Step {
        uint32_t key;
        const char* lands;
    } steps[] = {
        {UIKEY_RIGHT, "key_1"}, {UIKEY_DOWN, "key_3"}, {UIKEY_UP, "key_1"}, {UIKEY_RIGHT, "key_2"},
        {UIKEY_RIGHT, "mark"},  // the hidden key is skipped
        {UIKEY_RIGHT, "mark"},  // nothing further that way
        {UIKEY_LEFT, "key_2"},  {UIKEY_DOWN, "key_3"}, {UIKEY_LEFT, "key_5"}, {UIKEY_UP, "key_0"},
    };
    for (const Step& s : steps) {
        driver.PressKey(window, s.key);
        EXPECT_EQ(focus(), s.lands) << "after key " << s.key;
    }
    // The walk ended on key_0, so Right moves focus to key_1, and the picture's single stop
    // follows it there.
    driver.PressKey(window, UIKEY_RIGHT);
    // The focused key is the picture's stop now; Enter presses it as a click does.
    EXPECT_EQ(stops(), (std::vector<std::string>{"before", "key_1"}));
    NotificationRecorder recorder(window.m_PaintManager);
    driver.PressKey(window, UIKEY_RETURN);
    EXPECT_EQ(recorder.Count("click", "key_1"), 1);
}

} // namespace
} // namespace korvalis
