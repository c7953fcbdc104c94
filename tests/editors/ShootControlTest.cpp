// The recoil pattern editor on its own: its layout from the skin over a user folder and a factory
// folder holding four patterns.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "common/TempDir.h"
#include "controls/CShootTrailUI.h"
#include "editors/CShootControlUI.h"
#include "platform/JsonFile.h"
#include "ui/CDialogBuilder.h"
#include "ui/CEditUI.h"
#include "ui/CLabelUI.h"
#include "ui/COptionUI.h"
#include "ui/CResourceManager.h"
#include "ui/CTabLayoutUI.h"

using namespace korvalis;

namespace {

// Parses the expected events for comparison. A parse error is reported as a non-fatal failure and
// the null value is still returned.
Json::Value Doc(const std::string& text)
{
    std::string error;
    Json::Value v = ParseJsonText(text, &error);
    EXPECT_FALSE(v.isNull()) << error;
    return v;
}

// Each test gets its own temp dir, with an empty user folder and a factory file for every gun.
// Every factory bullet is right 3 on x and gun + 1 on y... rather, x = gun + 1 moving right, y = 3
// moving down, with delay 85, so the x edit tells which gun's file is shown.
class ShootControlTest : public ::testing::Test {
protected:
    ShootControlTest()
    {
        // The resource manager is a process-wide instance, so it is reset here and in the
        // destructor to keep one test's skin path out of the next.
        CResourceManager::Instance().Reset();
        CResourceManager::Instance().SetResourcePath(std::string(KORVALIS_TEST_DATA_DIR) + "/../data/skin/");
        RegisterShootControl();
        std::filesystem::create_directories(factory);
        std::filesystem::create_directories(user);
        for (int gun = 0; gun < kGunCount; ++gun) {
            Json::Value doc(Json::objectValue);
            for (int b = 0; b < kBulletCount; ++b) {
                // Bullet fields run left, x, up, y, delay, as the shown edits and trail points
                // bear out.
                WriteBullet(doc, b, Bullet{false, gun + 1, false, 3, 85});
            }
            EXPECT_TRUE(ReplaceFileAtomically(factory + PatternFileName(gun), ToStyledJson(doc)));
        }
        CDialogBuilder builder;
        std::unique_ptr<CControlUI> root(builder.Create("XML/CustomControlXML/ShootControl.xml"));
        EXPECT_FALSE(builder.HasErrors()) << builder.GetErrorText();
        // If the skin's root is not a CShootControlUI, the cast yields null and the check below
        // fails.
        editor.reset(dynamic_cast<CShootControlUI*>(root.release()));
        EXPECT_NE(editor, nullptr);
        // The page's set-up order.
        editor->SetUserFolder(user);
        editor->SetDefaultFolder(factory);
        editor->LoadPatterns();
        editor->SelectGun(0);
        editor->SelectBullet(0);
    }
    ~ShootControlTest() override { CResourceManager::Instance().Reset(); }

    // The result is null when no sub-control has that name or it is not a T.
    template <class T = CControlUI> T* Find(const std::string& name)
    {
        return dynamic_cast<T*>(editor->FindSubControl(name));
    }
    std::string Text(const std::string& name) { return Find(name)->GetRawText(); }
    // What the user does in the bullet editor before the edit loses the focus.
    void Type(bool left, const char* x, bool up, const char* y, const char* delay)
    {
        // Only the checks and texts are set here. Nothing is stored until a test calls
        // StoreBullet.
        Find<COptionUI>("bullet_x_check")->Selected(left, false);
        Find<COptionUI>("bullet_y_check")->Selected(up, false);
        Find("bullet_x_eidt")->SetText(x);
        Find("bullet_y_eidt")->SetText(y);
        Find("bullet_delay_eidt")->SetText(delay);
    }
    // The pattern files as another writer (a hand edit, an older version) leaves them.
    ShootPatternStore Files()
    {
        // A second store on the same user folder, so a test can write bullets without going
        // through the editor's edits.
        ShootPatternStore files;
        files.SetUserFolder(user);
        return files;
    }
    // Reads the raw bytes of the editor store's file for a gun, so comparisons are byte for byte.
    std::string File(int gun) { return test::ReadWholeFile(editor->Store().PatternPath(gun)); }

    test::TempDir dir;
    std::string user = (dir.Path() / "user").string() + "/";
    std::string factory = (dir.Path() / "DefaultData").string() + "/";
    std::unique_ptr<CShootControlUI> editor;
};

} // namespace

TEST_F(ShootControlTest, LoadsTheFactoryPatternsAndMovesBetweenGunsAndBullets)
{
    EXPECT_TRUE(editor->ControlsFound());
    for (int gun = 0; gun < kGunCount; ++gun) {
        // After loading, each gun's pattern path holds the same bytes as its factory file.
        EXPECT_EQ(File(gun), test::ReadWholeFile(factory + PatternFileName(gun))) << "gun " << gun;
    }
    // The index label is 1-based: bullet 0 shows "1".
    EXPECT_EQ(Text("bullet_select_index"), "1");
    EXPECT_EQ(Text("bullet_x_eidt"), "1");
    EXPECT_EQ(Text("bullet_delay_eidt"), "85");
    EXPECT_EQ(Text("bullet_x_check"), "mouse_move_to_right_text");
    EXPECT_EQ(Text("bullet_y_check"), "mouse_move_to_down_text");

    struct Step {
        const char* what;
        std::function<void()> act;
        int bullet;
    } steps[] = {
        {"previous on the first bullet stays", [&] { editor->PreviousBullet(); }, 0},
        {"next", [&] { editor->NextBullet(); }, 1},
        {"bullet 30 selects the last one", [&] { editor->SelectBullet(30); }, 29},
        {"next on the last bullet stays", [&] { editor->NextBullet(); }, 29},
        {"a negative bullet selects the first", [&] { editor->SelectBullet(-4); }, 0},
    };
    // Each step checks the clamped selection in three places: the editor, the 1-based label, and
    // the row of bullet options, where only the matching one is selected. Out-of-range numbers
    // land on 0 or 29.
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(editor->SelectedBullet(), s.bullet) << s.what;
        EXPECT_EQ(Text("bullet_select_index"), std::to_string(s.bullet + 1)) << s.what;
        for (int n = 0; n < kBulletCount; ++n) {
            EXPECT_EQ(Find<COptionUI>("bullet_op_" + std::to_string(n))->IsSelected(), n == s.bullet) << s.what;
        }
    }

    // Gun 7 is clamped to 3. ShowBullet refreshes the edits, so x reads 4 (gun 3 + 1 from the
    // fixture's fill).
    editor->SelectGun(7);
    editor->ShowBullet();
    EXPECT_EQ(editor->SelectedGun(), 3);
    EXPECT_EQ(Find<CTabLayoutUI>("shoot_image_display_switch")->GetCurSel(), 3) << "the gun's picture";
    EXPECT_TRUE(Find<COptionUI>("shoot_gun_op_3")->IsSelected());
    EXPECT_FALSE(Find<COptionUI>("shoot_gun_op_0")->IsSelected());
    EXPECT_EQ(Text("bullet_x_eidt"), "4") << "gun 4's bullet";
}

TEST_F(ShootControlTest, AStoredBulletIsSixEventsInTheSelectedGunsFile)
{
    editor->SelectGun(2);
    editor->SelectBullet(4);
    Type(true, "12", false, "30", "80");
    ASSERT_TRUE(editor->StoreBullet().Ok());

    // 180 events are 30 bullets of 6 each. Bullet 4 therefore spans events 24 to 29, and the three
    // checked events lie inside it.
    const Json::Value events = ReadJsonFile(editor->Store().PatternPath(2))["Events"];
    ASSERT_EQ(events.size(), 180u);
    EXPECT_EQ(events[26], Doc(R"({"Action":"down","Button":12,"Delay":5,"Type":4})"));
    EXPECT_EQ(events[27], Doc(R"({"Action":"up","Button":30,"Delay":80,"Type":5})"));
    EXPECT_EQ(events[28], Doc(R"({"Action":"down","Button":0,"Delay":0,"Type":4})"));
    EXPECT_EQ(EncodeMacroEvent(ReadMacroEvent(events[26])), (std::array<uint8_t, 4>{0x05, 0x00, 0x84, 0x0C}));
    EXPECT_EQ(EncodeMacroEvent(ReadMacroEvent(events[27])), (std::array<uint8_t, 4>{0x50, 0x00, 0x05, 0x1E}));
    // Storing touches only the selected gun's file.
    for (int gun : {0, 1, 3}) {
        EXPECT_EQ(File(gun), test::ReadWholeFile(factory + PatternFileName(gun))) << "gun " << gun;
    }

    // The trail follows the stored bullet: left and down are negative x and positive y.
    auto* trail = Find<CShootTrailUI>("shoot_trail");
    ASSERT_NE(trail, nullptr);
    ASSERT_EQ(trail->Steps().size(), 30u);
    // Bullet 4 was stored as left 12, down 30, giving (-12, 30). Bullet 3 keeps the factory right
    // 3, down 3, giving (3, 3).
    EXPECT_EQ(trail->Steps()[4], (UIPoint{-12, 30}));
    EXPECT_EQ(trail->Steps()[3], (UIPoint{3, 3}));
    EXPECT_EQ(trail->Selected(), 4);

    editor->SelectBullet(5);
    EXPECT_EQ(trail->Selected(), 5);
    // Coming back to bullet 4 reloads it from the file, so the left direction and y 30 show as
    // stored.
    editor->SelectBullet(4);
    EXPECT_EQ(Text("bullet_x_check"), "mouse_move_to_left_text") << "shown as stored";
    EXPECT_EQ(Text("bullet_y_eidt"), "30");
}

// Toggling the y check and calling ShowYDirection only relabels the check. Reselecting the bullet
// reloads it from the file, and the file stays byte for byte the same throughout.
TEST_F(ShootControlTest, ADirectionToggledWithoutLeavingAnEditIsDiscarded)
{
    editor->SelectBullet(2);
    const std::string before = File(0);
    Find<COptionUI>("bullet_y_check")->Selected(true, false);
    editor->ShowYDirection();
    EXPECT_EQ(Text("bullet_y_check"), "mouse_move_to_up_text") << "the text follows the check";
    EXPECT_EQ(File(0), before) << "the toggle alone stores nothing";
    editor->SelectBullet(3);
    editor->SelectBullet(2);
    EXPECT_FALSE(Find<COptionUI>("bullet_y_check")->IsSelected());
    EXPECT_EQ(Text("bullet_y_check"), "mouse_move_to_down_text");
    EXPECT_EQ(File(0), before);
}

TEST_F(ShootControlTest, DistancesTakeWhatReachesTheMouseAndKeepLargerStoredValues)
{
    // x and y are held to 255 and the delay to 65535. Text with no leading digits gives 0, and
    // "7x" keeps its leading 7. In each case the lowbyte tip stays hidden because the stored
    // values fit.
    struct Case {
        const char* x;
        const char* y;
        const char* delay;
        int32_t storedX;
        int32_t storedY;
        int64_t storedDelay;
    } cases[] = {
        {"255", "0", "65535", 255, 0, 65535},
        {"300", "999", "99999", 255, 255, 65535}, // held to what the mouse takes
        {"abc", "", "7x", 0, 0, 7},               // text that is no number counts as 0
    };
    for (const Case& c : cases) {
        Type(false, c.x, false, c.y, c.delay);
        ASSERT_TRUE(editor->StoreBullet().Ok());
        const Bullet b = editor->Store().LoadBullet(0, 0);
        EXPECT_EQ(b.x, c.storedX) << c.x;
        EXPECT_EQ(b.y, c.storedY) << c.y;
        EXPECT_EQ(b.delay, c.storedDelay) << c.delay;
        EXPECT_EQ(Text("bullet_x_eidt"), std::to_string(c.storedX)) << "the edit shows what was stored";
        EXPECT_FALSE(Find("bullet_lowbyte_tip")->IsVisible());
    }

    // A file that holds 300: shown, said to reach the mouse as 44, and kept through an edit of
    // another field.
    ASSERT_TRUE(Files().StoreBullet(0, 6, Bullet{true, 300, false, 2, 70}).Ok());
    editor->SelectBullet(6);
    EXPECT_EQ(Text("bullet_x_eidt"), "300");
    EXPECT_TRUE(Find("bullet_lowbyte_tip")->IsVisible());
    ASSERT_TRUE(Files().StoreBullet(0, 7, Bullet{false, 70000, false, 2, 123456}).Ok());
    editor->SelectBullet(7);
    // The edit limits grow to the stored values' digits: five for 70000 and six for 123456.
    EXPECT_GE(Find<CEditUI>("bullet_x_eidt")->GetMaxChar(), 5) << "the field holds the whole value";
    EXPECT_GE(Find<CEditUI>("bullet_delay_eidt")->GetMaxChar(), 6);
    // Storing edits left as shown keeps 70000 and 123456 rather than clamping them. 70000 mod 256
    // is 112.
    ASSERT_TRUE(editor->StoreBullet().Ok());
    EXPECT_EQ(editor->Store().LoadBullet(0, 7), (Bullet{false, 70000, false, 2, 123456})) << "left as shown: kept";
    EXPECT_EQ(Text("bullet_lowbyte_values"), "X 70000 \u2192 112");
    editor->SelectBullet(6);
    // Bullet 6's 300 fits in three characters, so the x limit returns to 3.
    EXPECT_EQ(Find<CEditUI>("bullet_x_eidt")->GetMaxChar(), 3) << "typing takes three digits again";
    EXPECT_EQ(Text("bullet_lowbyte_values"), "X 300 \u2192 44");
    EXPECT_EQ(Find<CShootTrailUI>("shoot_trail")->Steps()[6], (UIPoint{-44, 2})) << "the path the mouse takes";
    // Changing only the delay stores 90 and keeps x = 300.
    Find("bullet_delay_eidt")->SetText("90");
    ASSERT_TRUE(editor->StoreBullet().Ok());
    EXPECT_EQ(editor->Store().LoadBullet(0, 6), (Bullet{true, 300, false, 2, 90}));
    // Typing over it takes the edit's rule.
    Find("bullet_x_eidt")->SetText("301");
    ASSERT_TRUE(editor->StoreBullet().Ok());
    EXPECT_EQ(editor->Store().LoadBullet(0, 6).x, 255);
    EXPECT_FALSE(Find("bullet_lowbyte_tip")->IsVisible());
}

TEST_F(ShootControlTest, ImportReplacesOnlyTheSelectedGunAndBadFilesChangeNothing)
{
    editor->SelectGun(1);
    editor->SelectBullet(0);
    Json::Value mine(Json::objectValue);
    WriteBullet(mine, 0, Bullet{true, 9, true, 8, 40});
    const auto good = dir.WriteFile("mine.shoot", ToStyledJson(mine));
    // The import replaces gun 1's file byte for byte and refreshes the edits, so x shows 9.
    ASSERT_TRUE(editor->ImportPattern(good.string()).Ok());
    EXPECT_EQ(File(1), test::ReadWholeFile(good));
    EXPECT_EQ(Text("bullet_x_eidt"), "9") << "the editor shows the imported bullet";
    for (int gun : {0, 2, 3}) {
        EXPECT_EQ(File(gun), test::ReadWholeFile(factory + PatternFileName(gun))) << "gun " << gun;
    }

    // Each failed import returns its fault and leaves gun 1's file unchanged. An empty path
    // returns Ok and does nothing.
    const std::string before = File(1);
    EXPECT_EQ(editor->ImportPattern(dir.WriteFile("notes.shoot", "shopping list").string()).fault,
              PatternFault::kNotAPattern);
    EXPECT_EQ(editor->ImportPattern((dir.Path() / "missing.shoot").string()).fault, PatternFault::kUnreadable);
    EXPECT_TRUE(editor->ImportPattern("").Ok()) << "a cancelled dialog does nothing";
    EXPECT_EQ(File(1), before);

    const std::string out = (dir.Path() / "out.shoot").string();
    // The export writes the selected gun's file bytes as they stand.
    ASSERT_TRUE(editor->ExportPattern(out).Ok());
    EXPECT_EQ(test::ReadWholeFile(out), before);
}
