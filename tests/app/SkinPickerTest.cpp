/*
 * Drives the background picker popup of the main window as a user would: where it opens, its
 * colour and picture tabs, own pictures chosen through the fake file dialog, and the reset to the
 * default. Choices are checked on the main window's root and, through Restart, in the next window
 * built from the same private settings. Further tests cover closing the picker on deactivation or
 * Escape, falling back to the layout's background when stored choices cannot be used, and the
 * receiver list of the skin observer.
 */
#include "ShellTestSupport.h"

#include "app/CSkinFrame.h"
#include "app/SkinObserver.h"
#include "ui/CTabLayoutUI.h"

#include <gtest/gtest.h>

namespace korvalis::test {
namespace {

using testkit::UIDriver;

class SkinPickerTest : public ShellFixture {
protected:
    // Opens the picker with a click on "skinbtn", as a user does.
    CSkinFrame* OpenPicker()
    {
        // The popup opened by the click is the newest one, and its event handler is the picker.
        EXPECT_TRUE(driver.Click(*main, "skinbtn"));
        HeadlessWindow* popup = driver.NewestPopup();
        return popup != nullptr ? dynamic_cast<CSkinFrame*>(popup->Events()) : nullptr;
    }
    CControlUI* Root() { return Find("root"); }
    // The window is destroyed and recreated within one test and the private home is kept, so
    // stored settings carry over as at a real restart.
    void Restart()
    {
        main->DestroyWindow();
        main.reset();
        // Pump lets the destruction finish before the new window is created.
        driver.Pump();
        Start();
    }
};

TEST_F(SkinPickerTest, ColoursPicturesAndTheDefaultReachTheWindowAndTheNextStart)
{
    Start();
    CSkinFrame* picker = OpenPicker();
    ASSERT_NE(picker, nullptr);
    // It hangs right-aligned under the button.
    UIRect button = Find("skinbtn")->GetPos();
    UIRect mainRect = main->GetWindowRect();
    UIRect at = picker->GetWindowRect();
    // The button's position is inside the main window, so the window's left and top are added: the
    // picker's right edge meets the button's right edge and its top meets the button's bottom.
    EXPECT_EQ(at.right, mainRect.left + button.right);
    EXPECT_EQ(at.top, mainRect.top + button.bottom);

    ASSERT_TRUE(driver.Click(*picker, "skin_color"));
    // The colour item switches the tab control to page 1.
    EXPECT_EQ(UIDriver::FindAs<CTabLayoutUI>(*picker, "skin_tab")->GetCurSel(), 1);
    ASSERT_TRUE(driver.Click(*picker, "skin_color_btn"));
    EXPECT_EQ(Root()->GetBkColor(), 0xFF0F1115u);
    EXPECT_EQ(Root()->GetBkImage(), "");
    ASSERT_TRUE(driver.Click(*picker, "skin_image"));
    ASSERT_TRUE(driver.Click(*picker, "skin_image_btn"));
    // A picture replaces the colour, so the colour now reads 0.
    EXPECT_EQ(Root()->GetBkColor(), 0u);
    EXPECT_EQ(Root()->GetBkImage(), "skins/ember.png");

    // A picture of the user's own, through the file dialog; a cancelled dialog changes nothing.
    const std::string own = home.WriteFile("pictures/mine.png", "not decoded here").string();
    platform.dialogAnswer = std::nullopt;
    ASSERT_TRUE(driver.Click(*picker, "skin_Custom"));
    // The dialog's answer is applied only after posted work is pumped.
    driver.Pump();
    EXPECT_EQ(Root()->GetBkImage(), "skins/ember.png");
    // The picker is gone after a custom choice, so each further choice opens it again.
    picker = OpenPicker();
    ASSERT_NE(picker, nullptr);
    platform.dialogAnswer = own;
    ASSERT_TRUE(driver.Click(*picker, "skin_Custom"));
    driver.Pump();
    EXPECT_EQ(Root()->GetBkImage(), own);

    // Names that an image description could misread.
    const std::string equals = home.WriteFile("pictures/a=b.png", "x").string();
    picker = OpenPicker();
    ASSERT_NE(picker, nullptr);
    platform.dialogAnswer = equals;
    ASSERT_TRUE(driver.Click(*picker, "skin_Custom"));
    driver.Pump();
    // A name containing '=' is wrapped as file='…' so it reads as one file name.
    EXPECT_EQ(Root()->GetBkImage(), "file='" + equals + "'");
    picker = OpenPicker();
    ASSERT_NE(picker, nullptr);
    platform.dialogAnswer = home.WriteFile("pictures/it's.png", "x").string();
    ASSERT_TRUE(driver.Click(*picker, "skin_Custom"));
    driver.Pump();
    EXPECT_EQ(Root()->GetBkImage(), "file='" + equals + "'") << "a quote cannot be described: refused";
    picker = OpenPicker();
    ASSERT_NE(picker, nullptr);
    // The plain path is chosen last, so the restart checks a path that is stored as it is.
    platform.dialogAnswer = own;
    ASSERT_TRUE(driver.Click(*picker, "skin_Custom"));
    driver.Pump();

    Restart();
    EXPECT_EQ(Root()->GetBkImage(), own) << "the choice is there at the next start";

    picker = OpenPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(driver.Click(*picker, "skin_reset"));
    EXPECT_EQ(Root()->GetBkImage(), kDefaultSkinImage);
    // Reset writes the default both to the window and to the settings store.
    EXPECT_EQ(SettingsStore().GetString("SkinImage", ""), kDefaultSkinImage);
    ASSERT_TRUE(driver.Click(*picker, "skin_color"));
    ASSERT_TRUE(driver.Click(*picker, "skin_color_btn"));
    // The weak token expires when the picker is destroyed, so the test can check that without
    // touching a freed object.
    std::weak_ptr<int> pickerAlive = picker->GetAliveToken();
    Restart();
    EXPECT_TRUE(pickerAlive.expired()) << "the picker goes with its window";
    EXPECT_EQ(Root()->GetBkColor(), 0xFF0F1115u);
    EXPECT_EQ(Root()->GetBkImage(), "");
}

TEST_F(SkinPickerTest, AClickOutsideOrEscapeClosesThePicker)
{
    Start();
    CSkinFrame* picker = OpenPicker();
    ASSERT_NE(picker, nullptr);
    std::weak_ptr<int> alive = picker->GetAliveToken();
    // Losing activation is what a click outside the picker causes.
    driver.NewestPopup()->Events()->OnHostActivate(false);
    driver.Pump();
    EXPECT_TRUE(alive.expired());
    EXPECT_TRUE(main->IsWindow());

    picker = OpenPicker();
    ASSERT_NE(picker, nullptr);
    alive = picker->GetAliveToken();
    ASSERT_TRUE(driver.PressKey(*picker, UIKEY_ESCAPE));
    driver.Pump();
    EXPECT_TRUE(alive.expired());
}

TEST_F(SkinPickerTest, UnusableStoredChoicesKeepTheLayoutsBackground)
{
    struct Case {
        const char* name;
        const char* json;
    } cases[] = {
        {"image outside the skin", R"({"SkinMode": 0, "SkinImage": "../../../etc/passwd"})"},
        {"own picture that is gone", R"({"SkinMode": 0, "SkinImage": "/nonexistent/picture.png"})"},
        {"image that is no text", R"({"SkinMode": 0, "SkinImage": 7})"},
        {"colour out of range", R"({"SkinMode": 1, "SkinColor": 99999999999})"},
        {"colour as text", R"({"SkinMode": 1, "SkinColor": "#FF0000"})"},
        {"unknown mode", R"({"SkinMode": 9})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the settings file before the window starts, so the window reads only
        // that case's values.
        home.WriteFile("config/KORVALISControlCenter/settings.json", c.json);
        Start();
        EXPECT_EQ(Root()->GetBkColor(), 0xFF0F1115u) << "the layout's own colour";
        EXPECT_EQ(Root()->GetBkImage(), "");
        // The window is closed before the file is read back, so anything written on closing is
        // included.
        main->DestroyWindow();
        main.reset();
        driver.Pump();
        // The stored entries must still be in the file: bad values are ignored, not removed.
        EXPECT_EQ(ReadWholeFile(home.Path() / "config/KORVALISControlCenter/settings.json").find("Skin") !=
                      std::string::npos,
                  true)
            << "what is stored is not thrown away";
    }
}

TEST(SkinObserver, BroadcastsInOrderAndForgetsReceiversThatGo)
{
    struct Recorder : ReceiverImpl<SkinChangedParam> {
        explicit Recorder(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name))
        {
        }
        bool Receive(const SkinChangedParam& p) override
        {
            log.push_back(name + ":" + p.image);
            return true;
        }
        std::vector<std::string>& log;
        std::string name;
    };
    ObserverImpl<SkinChangedParam> observer;
    std::vector<std::string> log;
    Recorder a(log, "a");
    {
        Recorder b(log, "b");
        observer.AddReceiver(&a);
        observer.AddReceiver(&b);
        // Adding a a second time is ignored, so a receives each broadcast once.
        observer.AddReceiver(&a); // once only
        observer.Broadcast({false, 0, "x"});
        // Receivers are called in the order in which they were added.
        EXPECT_EQ(log, (std::vector<std::string>{"a:x", "b:x"}));
    }
    EXPECT_EQ(observer.ReceiverCount(), 1u) << "a receiver leaves when it is destroyed";
    observer.Broadcast({false, 0, "y"});
    EXPECT_EQ(log.back(), "a:y");
    // RemoveObserver is called from the receiver's side and still takes it off the observer's
    // list.
    a.RemoveObserver();
    EXPECT_EQ(observer.ReceiverCount(), 0u);
}

} // namespace
} // namespace korvalis::test
