// The lighting editor on its own: its layout from the skin, a page that records what the
// handlers ask of it, and the edge cases of the panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "editors/CLightControlUI.h"
#include "platform/DebugLog.h"
#include "ui/CColorPaletteUI.h"
#include "ui/CComboUI.h"
#include "ui/CDialogBuilder.h"
#include "ui/COptionUI.h"
#include "ui/CResourceManager.h"
#include "ui/CSliderUI.h"
#include "ui/CTabLayoutUI.h"

using namespace korvalis;

namespace {

// A device page as the editor sees it: the record, and every operation in the order asked.
class RecordingPage : public ILightEditorPage {
public:
    // Each method appends its word to calls, so a test can compare the exact order of operations
    // as one string. The setters also keep the record they are given.
    LightInfoRecord GetPageLightInfo() override { return record; }
    void SetPageLightInfo(const LightInfoRecord& r) override
    {
        record = r;
        calls += "set ";
    }
    void SaveProfile() override { calls += "save "; }
    void ReloadLighting() override { calls += "reload "; }
    void WriteSettings() override { calls += "write "; }
    void SetAudioLight(const AudioLightInfoRecord& r) override
    {
        audio = r;
        calls += "audio ";
    }
    AudioLightInfoRecord GetAudioLight() override { return audio; }
    void ClearSyncLighting() override { calls += "unsync "; }
    void SelectCustomLightGroup(int group) override { calls += "group" + std::to_string(group) + " "; }
    void FillCustomKeys(bool lit) override { calls += lit ? "lit " : "off "; }

    LightInfoRecord record;
    AudioLightInfoRecord audio;
    std::string calls;
};

// The palette keeps hue, saturation and brightness in whole steps: a colour comes back within a
// step of each component.
bool Near(UIColor a, UIColor b)
{
    // Only the three low bytes are compared, each within 3; the top byte is ignored.
    for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 3) {
            return false;
        }
    }
    return true;
}

// 31 mode names, the count Build uses by default for the keyboard.
const std::vector<std::string> kKeyboardModes(31, "light_mode_wave");

class LightControlTest : public ::testing::Test {
protected:
    LightControlTest()
    {
        CResourceManager::Instance().Reset();
        CResourceManager::Instance().SetResourcePath(std::string(KORVALIS_TEST_DATA_DIR) + "/../data/skin/");
        RegisterLightControl();
    }
    ~LightControlTest() override
    {
        // The debug sink is cleared so that a capture lambda cannot outlive the local vector it
        // writes to.
        SetDebugSink({});
        CResourceManager::Instance().Reset();
    }

    // fill: the page's set-up (the editor then finds its controls).
    std::unique_ptr<CLightControlUI> Build(int kind, size_t modes = 31, bool fill = true,
                                           const char* layout = "XML/CustomControlXML/LightControl.xml")
    {
        // With fill false, FillModes is skipped, so a test can change the layout before the editor
        // finds its controls. Kind 1 gets the keyboard brightness maximum and every other kind the
        // other maximum, checked as 5 and 4 by the slider test.
        CDialogBuilder builder;
        std::unique_ptr<CControlUI> root(builder.Create(layout));
        EXPECT_FALSE(builder.HasErrors()) << builder.GetErrorText();
        std::unique_ptr<CLightControlUI> editor(dynamic_cast<CLightControlUI*>(root.release()));
        EXPECT_NE(editor, nullptr);
        editor->SetDeviceKind(kind);
        if (!fill) {
            return editor;
        }
        editor->FillModes(std::vector<std::string>(modes, "light_mode_wave"), std::vector<int>(modes, 1),
                          kind == 1 ? kKeyboardBrightnessMax : kOtherBrightnessMax, kSpeedMax);
        return editor;
    }
    // A missing part is reported with its name, but null is still returned.
    static CControlUI* Part(CLightControlUI& e, const char* name)
    {
        CControlUI* c = e.FindSubControl(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    static bool Shown(CLightControlUI& e, const char* name) { return Part(e, name)->IsOwnVisible(); }
    static bool Enabled(CLightControlUI& e, const char* name) { return Part(e, name)->IsEnabled(); }
    static std::string Text(CLightControlUI& e, const char* name) { return Part(e, name)->GetText(); }
    static bool Selected(CLightControlUI& e, const char* name)
    {
        return dynamic_cast<COptionUI*>(Part(e, name))->IsSelected();
    }
    static int Tab(CLightControlUI& e)
    {
        return dynamic_cast<CTabLayoutUI*>(Part(e, "light_color_tablayout"))->GetCurSel();
    }

    RecordingPage page;
};

} // namespace

TEST_F(LightControlTest, TypedComponentIsClampedShownAndApplied)
{
    auto e = Build(1);
    // The last three values are red, green and blue, 10, 20 and 30, and the record is shown as
    // multicolour.
    page.record = {6, 3, 2, 0, 1, 10, 20, 30};
    e->ShowLightInfo(page.record);
    ASSERT_TRUE(e->GetMulticolor());

    // Green 300 is held at 255. The palette then expects 0A FF 1E: red 10, green 255, blue 30.
    e->SetColorText(ColourComponent::kGreen, "300");
    e->OnColorEdited(page, ColourComponent::kGreen);
    EXPECT_EQ(page.record.green, 255);
    EXPECT_EQ(Text(*e, "deng_edit_G"), "255");
    EXPECT_EQ(page.record.multicolour, 0);
    EXPECT_FALSE(e->GetMulticolor());
    EXPECT_TRUE(Near(e->GetPaletteColor(), 0xFF0AFF1Eu))
        << std::hex << e->GetPaletteColor() << ": the palette moved to the new colour";
    EXPECT_EQ(Part(*e, "deng_colordp_btn")->GetBkColor(), 0xFF0AFF1Eu);
    // An edited component ends the cycling and runs unsync, set, save, reload and write, in that
    // order.
    EXPECT_EQ(page.calls, "unsync set save reload write ");

    // Empty text is read as 0 and shown back as 0.
    e->SetColorText(ColourComponent::kBlue, "");
    e->OnColorEdited(page, ColourComponent::kBlue);
    EXPECT_EQ(page.record.blue, 0);
    EXPECT_EQ(Text(*e, "deng_edit_B"), "0");
}

TEST_F(LightControlTest, ComponentTextReadsAsADecimalNumber)
{
    const struct {
        const char* text;
        int value;
    } cases[] = {{"0", 0},  {"7", 7},   {"255", 255},  {"256", 255}, {"99999999999999", 255},
                 {"", 0},   {"abc", 0}, {"12abc", 12}, {"-5", 0},    {" 5", 0},
                 {"007", 7}};
    // ParseComponent, unlike LeadingNumber, gives 0 for a leading space. Leading zeros are
    // accepted, and values over 255 are held at 255.
    for (const auto& c : cases) {
        EXPECT_EQ(CLightControlUI::ParseComponent(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST_F(LightControlTest, PaletteAndPresetTakeTheColourAndEndCycling)
{
    auto e = Build(2, 9);
    page.record.multicolour = 1;
    e->ShowLightInfo(page.record);

    // 0xFF0000FF sets blue to 255 and red to 0: blue is the low byte.
    dynamic_cast<CColorPaletteUI*>(Part(*e, "deng_Color_Pallet"))->SetSelectColor(0xFF0000FF);
    e->OnPaletteChanged(page);
    EXPECT_EQ(page.record.red, 0);
    EXPECT_EQ(page.record.blue, 255);
    EXPECT_EQ(page.record.multicolour, 0);
    EXPECT_EQ(Text(*e, "deng_edit_B"), "255");
    EXPECT_EQ(Part(*e, "deng_colordp_btn")->GetBkColor(), 0xFF0000FFu);

    const UIColor preset = Part(*e, "color_option_1")->GetBkColor();
    ASSERT_EQ(e->GetPresetColor(1), preset);
    e->OnPresetClicked(page, 1);
    // The preset's background may lack the top byte, so it is compared with 0xFF000000 added, as
    // RecordColour returns it.
    EXPECT_EQ(CLightControlUI::RecordColour(page.record.red, page.record.green, page.record.blue),
              preset | 0xFF000000u);
    EXPECT_TRUE(Near(e->GetPaletteColor(), preset)) << "a preset moves the palette too";
    EXPECT_EQ(e->GetPresetColor(99), 0u) << "a missing preset has no colour";
}

TEST_F(LightControlTest, SlidersDirectionAndCyclingReachTheRecord)
{
    auto e = Build(3, 9);
    // For kind 3 the brightness slider tops out at 4, so a value of 9 is stored as 4.
    EXPECT_EQ(dynamic_cast<CSliderUI*>(Part(*e, "deng_light_slider"))->GetMaxValue(), 4);
    dynamic_cast<CSliderUI*>(Part(*e, "deng_speed_slider"))->SetValue(3);
    e->OnSpeedChanged(page);
    EXPECT_EQ(page.record.speed, 3);
    EXPECT_EQ(Text(*e, "deng_speed_value"), "3") << "the value shown beside the slider";
    dynamic_cast<CSliderUI*>(Part(*e, "deng_light_slider"))->SetValue(9);
    e->OnBrightnessChanged(page);
    EXPECT_EQ(page.record.brightness, 4) << "held at the slider's maximum";

    // true selects the left option and stores direction 1; false stores 0.
    e->OnDirectionClicked(page, true);
    EXPECT_EQ(page.record.direction, 1);
    EXPECT_TRUE(Selected(*e, "deng_FXL_check"));
    EXPECT_FALSE(Selected(*e, "deng_FXR_check"));
    e->OnDirectionClicked(page, false);
    EXPECT_EQ(page.record.direction, 0);

    dynamic_cast<COptionUI*>(Part(*e, "deng_7color_check"))->Selected(true, false);
    e->OnMulticolorClicked(page);
    EXPECT_EQ(page.record.multicolour, 1);

    auto kb = Build(1);
    EXPECT_EQ(dynamic_cast<CSliderUI*>(Part(*kb, "deng_light_slider"))->GetMaxValue(), 5);
}

TEST_F(LightControlTest, ModeChoiceShowsItsPartsAndIsApplied)
{
    auto e = Build(1);
    auto* combo = dynamic_cast<CComboUI*>(Part(*e, "light_combo_modeSelect"));
    // On the keyboard, mode 29 shows the audio mode choice, hides the speed and switches the
    // colour tab to page 1. Mode 1 restores both.
    combo->SelectItem(29, false, false);
    e->OnModeSelected(page);
    EXPECT_EQ(page.record.mode, 29);
    EXPECT_EQ(page.calls, "unsync set save reload write ");
    EXPECT_TRUE(Shown(*e, "light_combo_AudiomodeSelectLayout"));
    EXPECT_FALSE(Shown(*e, "deng_speed_layout"));
    EXPECT_EQ(Tab(*e), 1) << "the music colour page";

    combo->SelectItem(1, false, false);
    e->OnModeSelected(page);
    EXPECT_FALSE(Shown(*e, "light_combo_AudiomodeSelectLayout"));
    EXPECT_TRUE(Shown(*e, "deng_speed_layout"));
    EXPECT_EQ(Tab(*e), 0);

    // The per-key colours: the custom part, no speed; the direction texts follow the mode.
    e->SelectMode(20);
    EXPECT_TRUE(Shown(*e, "lightcustom_layout"));
    EXPECT_FALSE(Enabled(*e, "deng_7color_check"));
    EXPECT_TRUE(Enabled(*e, "deng_color_layout"));
    e->SelectMode(3);
    EXPECT_FALSE(Shown(*e, "lightcustom_layout"));
    EXPECT_EQ(Part(*e, "deng_FXL_check")->GetRawText(), "light_set_clockwise_text");
    e->SelectMode(7);
    EXPECT_EQ(Part(*e, "deng_FXL_check")->GetRawText(), "light_set_right_to_left_text");
    EXPECT_FALSE(Enabled(*e, "deng_fx_layout"));
    e->SelectMode(17);
    EXPECT_FALSE(Enabled(*e, "light_color_layout"));
    e->SelectMode(1);
    EXPECT_TRUE(Enabled(*e, "light_color_layout")) << "the keyboard's reset enables it again";
}

// The same-mode option stays hidden for every mode until it is allowed. It is then shown only on
// each kind's listed modes, and disallowing it hides it without another mode change.
TEST_F(LightControlTest, SameModeShowsOnItsModesOnlyWhenAllowed)
{
    const struct {
        int kind;
        std::vector<int> same;
        int modes;
    } cases[] = {{1, {4, 5, 6, 23, 28}, 31},
                 {2, {1, 2, 3, 4, 8}, 9},
                 {3, {1, 2, 3, 4, 8}, 9},
                 {7, {1, 2, 3, 4, 8}, 9}};
    for (const auto& c : cases) {
        auto e = Build(c.kind, static_cast<size_t>(c.modes));
        for (int mode = 0; mode < c.modes; ++mode) {
            e->SelectMode(mode);
            EXPECT_FALSE(Shown(*e, "deng_same_mode"))
                << "kind " << c.kind << " mode " << mode << " not allowed";
        }
        e->SetSameModeAllowed(true);
        for (int mode = 0; mode < c.modes; ++mode) {
            e->SelectMode(mode);
            const bool expected = std::find(c.same.begin(), c.same.end(), mode) != c.same.end();
            EXPECT_EQ(Shown(*e, "deng_same_mode"), expected) << "kind " << c.kind << " mode " << mode;
        }
        e->SelectMode(c.same.front());
        e->SetSameModeAllowed(false);
        EXPECT_FALSE(Shown(*e, "deng_same_mode")) << "withdrawn at once";
    }
}

TEST_F(LightControlTest, HiddenModeKeepsItsPlace)
{
    auto e = Build(1);
    // Modes 0 and 19 are hidden, but every item keeps its index, so selecting 20 still gives mode
    // 20.
    std::vector<int> visible(31, 1);
    visible[0] = 0;
    visible[19] = 0;
    e->FillModes(kKeyboardModes, visible, 5, 4);
    auto* combo = dynamic_cast<CComboUI*>(Part(*e, "light_combo_modeSelect"));
    ASSERT_EQ(combo->GetCount(), 31);
    EXPECT_FALSE(combo->GetItemAt(0)->IsOwnVisible());
    EXPECT_FALSE(combo->GetItemAt(19)->IsOwnVisible());
    e->SelectMode(20);
    EXPECT_EQ(e->GetMode(), 20);
    EXPECT_EQ(combo->GetItemAt(20)->GetUserData(), "light_mode_wave");
}

TEST_F(LightControlTest, AudioPresetReplacesTheEditedColour)
{
    auto e = Build(1);
    const UIColor preset = Part(*e, "audiocolor_option_2")->GetBkColor();
    // The audio record holds the mode, background red, green and blue, foreground red, green and
    // blue, the multicolour flag, and the colour type, where 1 means foreground.
    AudioLightInfoRecord fore{1, 10, 10, 10, 20, 20, 20, 1, 1};
    ASSERT_TRUE(e->ShowAudioLight(fore));
    EXPECT_TRUE(Selected(*e, "audio_FgColor_check"));
    EXPECT_TRUE(Enabled(*e, "deng_7audiocolor_check"));
    e->OnAudioPresetClicked(page, 2);
    EXPECT_EQ(CLightControlUI::RecordColour(page.audio.foreRed, page.audio.foreGreen, page.audio.foreBlue),
              preset | 0xFF000000u);
    EXPECT_EQ(page.audio.multicolour, 0) << "the foreground colour ends the cycling";
    EXPECT_EQ(page.audio.backRed, 10);
    // Audio changes save and reload only; no write follows.
    EXPECT_EQ(page.calls, "audio save reload ") << "nothing is written to the keyboard";

    // With colour type 0 the preset goes to the background, multicolour stays 1 and the foreground
    // is untouched.
    AudioLightInfoRecord back{1, 10, 10, 10, 20, 20, 20, 1, 0};
    ASSERT_TRUE(e->ShowAudioLight(back));
    EXPECT_FALSE(Enabled(*e, "deng_7audiocolor_check"));
    e->OnAudioPresetClicked(page, 2);
    EXPECT_EQ(CLightControlUI::RecordColour(page.audio.backRed, page.audio.backGreen, page.audio.backBlue),
              preset | 0xFF000000u);
    EXPECT_EQ(page.audio.multicolour, 1) << "the background leaves the cycling";
    EXPECT_EQ(page.audio.foreRed, 20);

    e->OnAudioBackgroundOff(page);
    // Background off sets all three background components to 0.
    EXPECT_EQ(page.audio.backRed + page.audio.backGreen + page.audio.backBlue, 0);

    // Audio mode 3 draws its own colours.
    back.mode = 3;
    ASSERT_TRUE(e->ShowAudioLight(back));
    EXPECT_FALSE(Enabled(*e, "light_audiocolor_layout"));
    EXPECT_FALSE(Enabled(*e, "audiocolorpallet_layout"));
}

TEST_F(LightControlTest, AudioEditsChangeTheEditedColour)
{
    auto e = Build(1);
    ASSERT_TRUE(e->ShowAudioLight({0, 1, 2, 3, 4, 5, 6, 1, 1}));
    Part(*e, "deng_audioedit_B")->SetText("400");
    e->OnAudioColorEdited(page, ColourComponent::kBlue);
    // 400 is held at 255 in the foreground blue, and the cycling ends.
    EXPECT_EQ(page.audio.foreBlue, 255);
    EXPECT_EQ(page.audio.multicolour, 0);
    EXPECT_EQ(Text(*e, "deng_audioedit_B"), "255");
    // Choosing the background colour keeps the record's colours and says which one is edited.
    dynamic_cast<COptionUI*>(Part(*e, "audio_FgColor_check"))->Selected(false, false);
    dynamic_cast<COptionUI*>(Part(*e, "audio_BkColor_check"))->Selected(true, false);
    e->OnAudioColorTypeClicked(page);
    EXPECT_EQ(page.audio.colorType, 0);
    EXPECT_EQ(page.audio.foreBlue, 255);
}

TEST_F(LightControlTest, MissingAudioControlIsReportedOnceAndStopsTheOperation)
{
    // The audio palette is removed before FillModes, so the editor looks for its controls without
    // it.
    auto e = Build(1, 31, false);
    CControlUI* palette = Part(*e, "deng_audioColor_Pallet");
    dynamic_cast<CContainerUI*>(palette->GetParent())->Remove(palette);
    e->FillModes(kKeyboardModes, {}, 5, 4);
    std::vector<std::string> lines;
    SetDebugSink([&](std::string_view line) { lines.emplace_back(line); });

    // Both show calls fail and nothing is kept. Each message, including the leading space in the
    // first, is logged only once.
    EXPECT_FALSE(e->ShowAudioLight({2, 1, 2, 3, 4, 5, 6, 0, 1}));
    EXPECT_FALSE(e->ShowAudioLight({2, 1, 2, 3, 4, 5, 6, 0, 1}));
    EXPECT_EQ(e->AudioLight(), AudioLightInfoRecord{}) << "nothing shown, nothing kept";
    // With the palette missing, the audio handlers return before touching the page.
    e->OnAudioModeChanged(page);
    e->OnAudioBackgroundOff(page);
    EXPECT_EQ(page.calls, "") << "the page is not touched";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), " SetAudioLightInfo control is NULL"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "GetAudioLightInfo control is NULL"), 1);

    // The rest of the panel goes on working.
    e->SetColorText(ColourComponent::kRed, "9");
    e->OnColorEdited(page, ColourComponent::kRed);
    EXPECT_EQ(page.record.red, 9);
}

TEST_F(LightControlTest, WithoutItsControlsTheEditorAnswersDefaults)
{
    // A bare editor built without any layout.
    CLightControlUI bare;
    bare.SetDeviceKind(1);
    bare.FillModes(kKeyboardModes, {}, 5, 4);
    bare.ShowLightInfo({29, 1, 1, 1, 1, 1, 1, 1});
    // Without controls, the getters answer -1, 0, empty text or opaque black.
    EXPECT_EQ(bare.GetMode(), -1);
    EXPECT_EQ(bare.GetBrightness(), 0);
    EXPECT_EQ(bare.GetSpeed(), 0);
    EXPECT_EQ(bare.GetColorText(ColourComponent::kRed), "");
    EXPECT_EQ(bare.GetPaletteColor(), 0xFF000000u);
    EXPECT_EQ(bare.GetPresetColor(0), 0u);
    EXPECT_EQ(bare.GetSecondaryMode(), -1);
    EXPECT_EQ(bare.GetCustomGroup(), -1);
    EXPECT_FALSE(bare.GetMulticolor());
    RecordingPage p;
    // With no mode chosen, OnModeSelected leaves the page untouched.
    bare.OnModeSelected(p);
    EXPECT_EQ(p.calls, "") << "no mode chosen, nothing applied";
}

TEST_F(LightControlTest, KeyboardChoicesReachThePage)
{
    auto e = Build(1);
    dynamic_cast<CComboUI*>(Part(*e, "light_combo_ZZCCmodeSelect"))->SelectItem(2, false, false);
    // The secondary mode runs set, save, reload and write without unsync. Choosing a custom group
    // only selects that group on the page.
    e->OnSecondaryModeSelected(page);
    EXPECT_EQ(page.record.secondaryMode, 2);
    EXPECT_EQ(page.calls, "set save reload write ") << "the zone layout leaves the synchronised lighting";
    page.calls.clear();
    dynamic_cast<CComboUI*>(Part(*e, "light_combo_custommodeSelect"))->SelectItem(5, false, false);
    e->OnCustomGroupSelected(page);
    EXPECT_EQ(page.calls, "group5 ");
}

// The pages with their picture at the side use the narrow layout: every part the mouse, pad and
// headset tables switch is there.
TEST_F(LightControlTest, NarrowLayoutHoldsTheCommonParts)
{
    // The narrow layout must hold every part the mouse, pad and headset set-up switches. On kind
    // 2, mode 3 disables multicolour and speed but keeps the palette enabled.
    auto e = Build(2, 9, true, "XML/CustomControlXML/LightControlCompact.xml");
    for (const char* name :
         {"light_combo_modeSelect", "deng_light_slider", "deng_speed_slider",  "deng_light_value",
          "deng_speed_value",       "deng_edit_R",       "deng_edit_G",        "deng_edit_B",
          "deng_Color_Pallet",      "deng_colordp_btn",  "color_option_0",     "color_option_7",
          "deng_7color_check",      "deng_FXL_check",    "deng_FXR_check",     "deng_same_mode",
          "lighteffect_layout",     "deng_color_layout", "colorpallet_layout", "deng_light_layout",
          "deng_speed_layout",      "deng_fx_layout"}) {
        EXPECT_NE(e->FindSubControl(name), nullptr) << name;
    }
    e->SelectMode(3);
    EXPECT_FALSE(Enabled(*e, "deng_7color_check"));
    EXPECT_TRUE(Enabled(*e, "colorpallet_layout"));
    EXPECT_FALSE(Enabled(*e, "deng_speed_layout"));
}
