// The key assignment editor built from its skin layout, on its own: the functions a device kind
// offers, the macro list kept in step, and codes shown in and read from the controls.
#include <gtest/gtest.h>

#include <memory>

#include "editors/CKeySetControlUI.h"
#include "ui/CComboUI.h"
#include "ui/CDialogBuilder.h"
#include "ui/CEditUI.h"
#include "ui/CResourceManager.h"

using namespace korvalis;
namespace fn = keyset_function;

namespace {

class KeySetControlTest : public ::testing::Test {
protected:
    KeySetControlTest()
    {
        CResourceManager::Instance().Reset();
        CResourceManager::Instance().SetResourcePath(std::string(KORVALIS_TEST_DATA_DIR) + "/../data/skin/");
        RegisterKeySetControl();
        CDialogBuilder builder;
        std::unique_ptr<CControlUI> root(builder.Create("XML/CustomControlXML/KeySetControl.xml"));
        EXPECT_FALSE(builder.HasErrors()) << builder.GetErrorText();
        editor.reset(dynamic_cast<CKeySetControlUI*>(root.release()));
    }
    ~KeySetControlTest() override
    {
        editor.reset();
        CResourceManager::Instance().Reset();
    }
    CComboUI* Combo(const char* name) { return dynamic_cast<CComboUI*>(editor->FindSubControl(name)); }

    std::unique_ptr<CKeySetControlUI> editor;
};

} // namespace

TEST_F(KeySetControlTest, TheMouseOffersEveryFunctionAndTheKeyboardNoDpiOrGunKeys)
{
    ASSERT_TRUE(editor && editor->FindControls());
    editor->SetDeviceKind(2);
    const KeyHalfRecord defaults{3, {0x10, 0x10, 0x00}, 0};
    editor->LoadKey({3, {0x72, 0x02, 0x00}, 0}, defaults);
    EXPECT_TRUE(editor->IsEditorShown());
    EXPECT_EQ(editor->ChosenFunction(), fn::kGun);
    EXPECT_EQ(Combo("keyset_gunkey_combo")->GetCurSel(), 2);

    editor->SetDeviceKind(1);
    editor->LoadKey({3, {0x13, 0x03, 0x00}, 0}, defaults);
    EXPECT_FALSE(editor->IsEditorShown()) << "a DPI key has no function on a keyboard";
    editor->LoadKey({3, {0x30, 0xE2, 0x00}, 0}, defaults);
    EXPECT_TRUE(editor->IsEditorShown());
    EXPECT_EQ(editor->ChosenFunction(), fn::kMedia);
    EXPECT_EQ(Combo("keyset_media_combo")->GetCurSel(), 7);
}

TEST_F(KeySetControlTest, ControlsBuildWhatTheyShow)
{
    ASSERT_TRUE(editor && editor->FindControls());
    editor->SetDeviceKind(2);
    const KeyHalfRecord defaults{5, {0x10, 0x01, 0x00}, 0};
    // Wheel down 3 with delay 1 and speed 4, shown and built again unchanged.
    editor->LoadKey({5, {0x12, 0x14, 0xFD}, 0}, defaults);
    EXPECT_EQ(editor->FindSubControl("keyset_mousewheel_num_edit")->GetText(), "3");
    EXPECT_EQ(Combo("keyset_mousewheel_combo")->GetCurSel(), 1);
    EXPECT_EQ(editor->BuildRecord().first.code, (KeyCode{0x12, 0x14, 0xFD}));
    // Tilt: the count typed beside the direction is the one used.
    editor->LoadKey({5, {0x11, 0x00, 0x85}, 0}, defaults);
    EXPECT_EQ(editor->FindSubControl("keyset_mouseswing_num_edit")->GetText(), "5");
    editor->FindSubControl("keyset_mouseswing_num_edit")->SetText("9");
    EXPECT_EQ(editor->BuildRecord().first.code, (KeyCode{0x11, 0x00, 0x89}));
    // The default button's view: function 0, and building it gives the default.
    editor->ShowDefault();
    EXPECT_EQ(editor->ChosenFunction(), fn::kDefault);
    EXPECT_EQ(editor->BuildRecord().first, defaults);
}

TEST_F(KeySetControlTest, TheMacroListFollowsThePagesMacros)
{
    ASSERT_TRUE(editor && editor->FindControls());
    editor->SetDeviceKind(1);
    const std::vector<std::string> names{"burst", "combo"};
    editor->SetMacroNames(names);
    EXPECT_EQ(editor->MacroCount(), 2);
    EXPECT_EQ(Combo("keyset_macro_combo")->GetCurSel(), -1);
    editor->AddMacroName("third");
    editor->AddMacroName(""); // ignored
    editor->RenameMacroName(0, "first");
    editor->RenameMacroName(-1, "nothing");
    editor->RemoveMacroName(-1);
    ASSERT_EQ(editor->MacroCount(), 3);
    EXPECT_EQ(Combo("keyset_macro_combo")->GetItemAt(0)->GetText(), "first");
    // Macro 2 repeated 7 times: the repeat field shows, and a macro beyond the list selects none.
    const KeyHalfRecord defaults{1, {0x20, 0x00, 0x04}, 0};
    editor->LoadKey({1, {0x71, 0x02, 0x07}, 0}, defaults);
    EXPECT_EQ(Combo("keyset_macro_combo")->GetCurSel(), 2);
    EXPECT_TRUE(editor->FindSubControl("keyset_macro_cycle_layout")->IsOwnVisible());
    EXPECT_EQ(editor->FindSubControl("keyset_macro_cycle_edit")->GetText(), "7");
    editor->RemoveMacroName(2);
    editor->LoadKey({1, {0x70, 0x02, 0x00}, 0}, defaults);
    EXPECT_EQ(Combo("keyset_macro_combo")->GetCurSel(), -1);
    EXPECT_EQ(editor->BuildRecord().first.code, (KeyCode{0x70, 0x02, 0x00})) << "kept, not rebuilt";
}
