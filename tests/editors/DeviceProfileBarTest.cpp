/*
 * Tests the profile bar built from its skin layout. The tabs shown depend on the device kind, the
 * tab selection is exclusive, and the profile list operations are reflected in its drop-down. Each
 * build gets its own directory under a TempDir plus the default keyboard JSON, and InitList then
 * gives one profile named profile1. The fixture resets the resource manager before and after each
 * test.
 */
#include <gtest/gtest.h>

#include <memory>

#include "common/TempDir.h"
#include "editors/CDeviceProfileUI.h"
#include "ui/CComboUI.h"
#include "ui/CDialogBuilder.h"
#include "ui/COptionUI.h"
#include "ui/CResourceManager.h"

using namespace korvalis;

namespace {

class DeviceProfileBarTest : public ::testing::Test {
protected:
    DeviceProfileBarTest()
    {
        CResourceManager::Instance().Reset();
        CResourceManager::Instance().SetResourcePath(std::string(KORVALIS_TEST_DATA_DIR) + "/../data/skin/");
        RegisterEditorControls();
    }
    ~DeviceProfileBarTest() override { CResourceManager::Instance().Reset(); }

    // The builder's root is held in a unique_ptr until the cast, then released and owned again as
    // the derived type. The order matters: SetDeviceKind comes first, then SetPaths, and the
    // directory is created before InitList runs.
    std::unique_ptr<CDeviceProfileUI> Build(int kind)
    {
        CDialogBuilder builder;
        std::unique_ptr<CControlUI> root(builder.Create("XML/CustomControlXML/DeviceProfile.xml"));
        EXPECT_FALSE(builder.HasErrors()) << builder.GetErrorText();
        auto* bar = dynamic_cast<CDeviceProfileUI*>(root.get());
        EXPECT_NE(bar, nullptr);
        root.release();
        std::unique_ptr<CDeviceProfileUI> owned(bar);
        owned->SetDeviceKind(kind);
        // One directory per kind, so the four builds in the tabs test do not share profile files.
        owned->SetPaths((dir.Path() / std::to_string(kind)).string() + "/",
                        std::string(KORVALIS_TEST_DATA_DIR) + "/../data/DefaultData/keyboard.Json");
        std::filesystem::create_directories(dir.Path() / std::to_string(kind));
        owned->InitList();
        return owned;
    }
    bool Shown(CDeviceProfileUI& bar, const char* tab) { return bar.FindSubControl(tab)->IsOwnVisible(); }
    bool Selected(CDeviceProfileUI& bar, const char* tab)
    {
        return dynamic_cast<COptionUI*>(bar.FindSubControl(tab))->IsSelected();
    }

    test::TempDir dir;
};

} // namespace

TEST_F(DeviceProfileBarTest, TabsFollowTheDeviceKind)
{
    struct Case {
        int kind;
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
    };
    const Case cases[] = {
        {1, {"deng_Op_tab", "key_Op_tab", "macro_Op_tab", "system_Op_tab"}, {"cursor_Op_tab"}},
        {2, {"deng_Op_tab", "key_Op_tab", "cursor_Op_tab"}, {"6533_voice_Op_tab"}},
        {3, {"deng_Op_tab"}, {"cursor_Op_tab", "macro_Op_tab", "system_Op_tab", "key_Op_tab"}},
        {7, {"deng_Op_tab", "6533_voice_Op_tab", "magic_Op_tab", "Virtual7.1_Op_tab"}, {"key_Op_tab", "system_Op_tab"}},
    };
    for (const Case& c : cases) {
        auto bar = Build(c.kind);
        for (const char* tab : c.shown) {
            EXPECT_TRUE(Shown(*bar, tab)) << c.kind << " " << tab;
        }
        for (const char* tab : c.hidden) {
            EXPECT_FALSE(Shown(*bar, tab)) << c.kind << " " << tab;
        }
        // Every kind starts with a single profile named profile1.
        EXPECT_EQ(bar->GetProfileCount(), 1);
        EXPECT_EQ(bar->GetNameText(), "profile1");
    }
}

TEST_F(DeviceProfileBarTest, SelectTabKeepsExactlyOneTabSelected)
{
    auto bar = Build(7);
    // SelectTab(2) selects the key tab and SelectTab(8) selects the surround tab, clearing the key
    // tab.
    bar->SelectTab(2);
    EXPECT_TRUE(Selected(*bar, "key_Op_tab"));
    bar->SelectTab(8);
    EXPECT_TRUE(Selected(*bar, "Virtual7.1_Op_tab"));
    EXPECT_FALSE(Selected(*bar, "key_Op_tab"));
    bar->SelectTab(99); // clears the first seven, leaves the surround tab as it is
    EXPECT_TRUE(Selected(*bar, "Virtual7.1_Op_tab"));
    for (const char* tab : {"deng_Op_tab", "key_Op_tab", "macro_Op_tab", "system_Op_tab", "cursor_Op_tab",
                            "6533_voice_Op_tab", "magic_Op_tab"}) {
        EXPECT_FALSE(Selected(*bar, tab)) << tab;
    }
}

TEST_F(DeviceProfileBarTest, DropDownFollowsTheListAndRenameKeepsItsCase)
{
    auto bar = Build(1);
    ASSERT_TRUE(bar->AddProfile());
    ASSERT_TRUE(bar->CopyProfile());
    // Add then Copy gives three profiles: the added profile is second and the copy of profile1 is
    // third, as the drop-down shows.
    EXPECT_EQ(bar->GetProfileCount(), 3);
    auto* combo = dynamic_cast<CComboUI*>(bar->FindSubControl("device_profile_combo"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetItemAt(2)->GetText(), "profile1 copy");
    EXPECT_EQ(bar->GetSelectedIndex(), 0);
    // PROFILE2 returns 0 and a blank name returns 2, each different from the 1 that the accepted
    // Main gets. Main is then shown and stored as typed.
    EXPECT_EQ(bar->RenameProfile("PROFILE2"), 0);
    EXPECT_EQ(bar->RenameProfile(" "), 2);
    EXPECT_EQ(bar->RenameProfile("Main"), 1);
    EXPECT_EQ(combo->GetItemAt(0)->GetText(), "Main");
    EXPECT_EQ(combo->GetItemAt(0)->GetUserData(), "Main");
    ASSERT_TRUE(bar->SelectProfile(2));
    EXPECT_EQ(bar->GetNameText(), "profile1 copy");
    // Deleting the selected third entry moves the selection to index 1, profile2. SelectProfile(5)
    // is outside the list and fails.
    ASSERT_TRUE(bar->DeleteProfile());
    EXPECT_EQ(bar->GetProfileCount(), 2);
    EXPECT_EQ(bar->GetSelectedIndex(), 1) << "the entry before the deleted one";
    EXPECT_EQ(bar->GetNameText(), "profile2");
    EXPECT_FALSE(bar->SelectProfile(5));
}
