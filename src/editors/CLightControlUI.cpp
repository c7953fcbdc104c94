/*
 * Drives a lighting panel and an audio panel. Find looks the children up once into a shared
 * Controls block that DoPaint also reads. ShowLightInfo and ShowAudioLight fill the controls from
 * records. ApplyPanelTable enables, shows or hides parts by the row chosen for the device kind and
 * mode. The On handlers read a control, put the change into the page's record and hand it back
 * through ILightEditorPage. The audio handlers build on ReadAudioLight, which starts from the last
 * audio record kept in m_audio.
 */
#include "editors/CLightControlUI.h"

#include <algorithm>

#include "controls/CAudioRecordUI.h"
#include "platform/DebugLog.h"
#include "platform/Text.h"
#include "ui/CColorPaletteUI.h"
#include "ui/CComboUI.h"
#include "ui/CControlFactory.h"
#include "ui/CListLabelElementUI.h"
#include "ui/COptionUI.h"
#include "ui/CSliderUI.h"
#include "ui/CTabLayoutUI.h"
#include "ui/UIPainter.h"

namespace korvalis {

namespace {

constexpr int kModeItemHeight = 30;
// Laid over a disabled part: the page's background at two thirds.
constexpr UIColor kDimColour = 0xAA12151Au;
// Filled into edits and audioEdits at the same positions, so position 0 holds the R edit, 1 the G
// edit and 2 the B edit.
constexpr const char* kColourEditNames[3] = {"deng_edit_R", "deng_edit_G", "deng_edit_B"};
constexpr const char* kAudioEditNames[3] = {"deng_audioedit_R", "deng_audioedit_G", "deng_audioedit_B"};

// The audio panel's errors, as the debug log names them.
enum AudioError { kShowError = 0, kReadError = 1, kColourError = 2 };
// Indexed by the AudioError values, so the order must match the enum.
constexpr const char* kAudioErrorLines[3] = {" SetAudioLightInfo control is NULL",
                                             "GetAudioLightInfo control is NULL",
                                             "GetLightAudioColor control is NULL"};

uint8_t Red(UIColor c)
{
    // Blue sits in the low byte, green above it and red above that: for 0xFF123456, Red gives
    // 0x12, Green 0x34 and Blue 0x56.
    return static_cast<uint8_t>(c >> 16);
}
uint8_t Green(UIColor c)
{
    return static_cast<uint8_t>(c >> 8);
}
uint8_t Blue(UIColor c)
{
    return static_cast<uint8_t>(c);
}

void SetPart(CControlUI* control, PanelPart part)
{
    // kKeep leaves the control as it is; kEnabled enables it, and any other value disables it. A
    // missing control is skipped.
    if (control && part != PanelPart::kKeep) {
        control->SetEnabled(part == PanelPart::kEnabled);
    }
}

void ShowPart(CControlUI* control, PanelPart part)
{
    // The same rule applied to visibility: kEnabled shows the control, and any other value except
    // kKeep hides it.
    if (control && part != PanelPart::kKeep) {
        control->SetVisible(part == PanelPart::kEnabled);
    }
}

void SetResourceTextOf(CControlUI* control, const char* key)
{
    // A null key leaves the text unchanged, so a row without its own direction text keeps whatever
    // was set before.
    if (control && key) {
        control->SetResourceText(true);
        control->SetText(key);
    }
}

} // namespace

// Every pointer stays null when the layout lacks the child or the child has another type, so each
// user checks the ones it needs.
struct CLightControlUI::Controls {
    CComboUI* modes = nullptr;
    CSliderUI* brightness = nullptr;
    CSliderUI* speed = nullptr;
    CControlUI* brightnessValue = nullptr;
    CControlUI* speedValue = nullptr;
    std::array<CControlUI*, 3> edits{};
    CColorPaletteUI* palette = nullptr;
    CControlUI* colourButton = nullptr;
    COptionUI* multicolour = nullptr;
    COptionUI* fxl = nullptr;
    COptionUI* fxr = nullptr;
    CComboUI* secondary = nullptr;
    CComboUI* customGroup = nullptr;
    CControlUI* sameMode = nullptr;
    CControlUI* effectLayout = nullptr;
    CControlUI* colourLayout = nullptr;
    CControlUI* paletteLayout = nullptr;
    CControlUI* brightnessLayout = nullptr;
    CControlUI* speedLayout = nullptr;
    CControlUI* directionLayout = nullptr;
    CControlUI* customLayout = nullptr;
    CControlUI* colourGroupLayout = nullptr;
    CControlUI* secondaryLayout = nullptr;
    CControlUI* audioSelectLayout = nullptr;
    CTabLayoutUI* colourTabs = nullptr;
    // The audio panel.
    CComboUI* audioMode = nullptr;
    std::array<CControlUI*, 3> audioEdits{};
    CColorPaletteUI* audioPalette = nullptr;
    CControlUI* audioColourButton = nullptr;
    COptionUI* audioMulticolour = nullptr;
    COptionUI* audioBack = nullptr;
    COptionUI* audioFore = nullptr;
    CControlUI* audioColourLayout = nullptr;
    CControlUI* audioPaletteLayout = nullptr;

    bool AudioPanelComplete() const
    {
        // The audio handlers use these controls without further checks, so the panel counts as
        // complete only when all eleven are present.
        return audioMode && audioEdits[0] && audioEdits[1] && audioEdits[2] && audioPalette &&
               audioColourButton && audioMulticolour && audioBack && audioFore && audioColourLayout &&
               audioPaletteLayout;
    }
};

void RegisterLightControl()
{
    // The factory makes a fresh panel for each "LightControl" element.
    CControlFactory::Instance().RegisterControl("LightControl", [] { return new CLightControlUI(); });
    // The music panel's level display.
    CControlFactory::Instance().RegisterControl("CAudioRecordUI", [] { return new CAudioRecordUI(); });
}

UIColor CLightControlUI::RecordColour(uint8_t red, uint8_t green, uint8_t blue)
{
    // Worked example: red 0x12, green 0x34 and blue 0x56 give 0xFF123456; the top byte is always
    // set.
    return 0xFF000000u | uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
}

int CLightControlUI::ParseComponent(std::string_view text)
{
    int value = 0;
    // Only leading digits count: "42" gives 42, "12a" gives 12, an empty text or "-5" gives 0, and
    // "300" or "99999" gives 255.
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = std::min(value * 10 + (c - '0'), 1000); // saturates long before overflow
    }
    return std::min(value, 255);
}

CLightControlUI::Controls& CLightControlUI::Find()
{
    // The block is built on first use and then reused; a child missing at that moment is never
    // searched for again.
    if (m_controls) {
        return *m_controls;
    }
    m_controls = std::make_shared<Controls>();
    Controls& c = *m_controls;
    auto find = [this](const char* name) { return FindSubControl(name); };
    c.modes = dynamic_cast<CComboUI*>(find("light_combo_modeSelect"));
    c.brightness = dynamic_cast<CSliderUI*>(find("deng_light_slider"));
    c.speed = dynamic_cast<CSliderUI*>(find("deng_speed_slider"));
    c.brightnessValue = find("deng_light_value");
    c.speedValue = find("deng_speed_value");
    for (size_t i = 0; i < 3; ++i) {
        c.edits[i] = find(kColourEditNames[i]);
        c.audioEdits[i] = find(kAudioEditNames[i]);
    }
    c.palette = dynamic_cast<CColorPaletteUI*>(find("deng_Color_Pallet"));
    c.colourButton = find("deng_colordp_btn");
    c.multicolour = dynamic_cast<COptionUI*>(find("deng_7color_check"));
    c.fxl = dynamic_cast<COptionUI*>(find("deng_FXL_check"));
    c.fxr = dynamic_cast<COptionUI*>(find("deng_FXR_check"));
    c.secondary = dynamic_cast<CComboUI*>(find("light_combo_ZZCCmodeSelect"));
    c.customGroup = dynamic_cast<CComboUI*>(find("light_combo_custommodeSelect"));
    c.sameMode = find("deng_same_mode");
    c.effectLayout = find("lighteffect_layout");
    c.colourLayout = find("deng_color_layout");
    c.paletteLayout = find("colorpallet_layout");
    c.brightnessLayout = find("deng_light_layout");
    c.speedLayout = find("deng_speed_layout");
    c.directionLayout = find("deng_fx_layout");
    c.customLayout = find("lightcustom_layout");
    c.colourGroupLayout = find("light_color_layout");
    c.secondaryLayout = find("light_combo_ZZCCmodeSelectLayout");
    c.audioSelectLayout = find("light_combo_AudiomodeSelectLayout");
    c.colourTabs = dynamic_cast<CTabLayoutUI*>(find("light_color_tablayout"));
    c.audioMode = dynamic_cast<CComboUI*>(find("light_combo_audiomodeSelect"));
    c.audioPalette = dynamic_cast<CColorPaletteUI*>(find("deng_audioColor_Pallet"));
    c.audioColourButton = find("deng_audiocolordp_btn");
    c.audioMulticolour = dynamic_cast<COptionUI*>(find("deng_7audiocolor_check"));
    c.audioBack = dynamic_cast<COptionUI*>(find("audio_BkColor_check"));
    c.audioFore = dynamic_cast<COptionUI*>(find("audio_FgColor_check"));
    c.audioColourLayout = find("light_audiocolor_layout");
    c.audioPaletteLayout = find("audiocolorpallet_layout");
    // Option groups belong to the whole window: every page's panel gets groups of its own.
    const std::string suffix = Format("_%p", static_cast<void*>(this));
    for (COptionUI* o : {c.fxl, c.fxr}) {
        if (o) {
            o->SetGroup("light_fx" + suffix);
        }
    }
    for (COptionUI* o : {c.audioBack, c.audioFore}) {
        if (o) {
            o->SetGroup("audio_colour" + suffix);
        }
    }
    return c;
}

void CLightControlUI::DoPaint(UIPainter& painter, const UIRect& dirty)
{
    CHorizontalLayoutUI::DoPaint(painter, dirty);
    // Nothing is dimmed before the first Find, since the parts are not known until then.
    if (!m_controls) {
        return;
    }
    const Controls& c = *m_controls;
    // The parts that ApplyPanelTable and ShowAudioLight enable and disable.
    const CControlUI* parts[] = {c.effectLayout,       c.colourGroupLayout, c.colourLayout,
                                 c.paletteLayout,      c.brightnessLayout,  c.speedLayout,
                                 c.directionLayout,    c.multicolour,       c.audioColourLayout,
                                 c.audioPaletteLayout, c.audioMulticolour};
    for (const CControlUI* part : parts) {
        // Only parts that are visible and disabled get the overlay.
        if (!part || part->IsEnabled() || !part->IsVisible()) {
            continue;
        }
        // Once per disabled region: a part inside another disabled part is dimmed with it.
        bool inside = false;
        for (const CControlUI* up = part->GetParent(); up && up != this; up = up->GetParent()) {
            inside = inside || !up->IsEnabled();
        }
        // The whole part's rectangle is filled, but only when it meets the dirty area.
        const UIRect area = part->GetPos().Intersect(dirty);
        if (!inside && !area.IsEmpty()) {
            painter.FillRect(part->GetPos(), kDimColour);
        }
    }
}

// --- set-up ----------------------------------------------------------------------------------

void CLightControlUI::SetDeviceKind(int kind)
{
    // Only stored here; it takes effect at the next ApplyPanelTable, which picks the panel family
    // and row from it.
    m_deviceKind = kind;
}

void CLightControlUI::FillModes(const std::vector<std::string>& names, const std::vector<int>& visible,
                                int brightnessMax, int speedMax)
{
    Controls& c = Find();
    if (c.modes) {
        // The selection is kept across the refill when its position still exists.
        const int selected = c.modes->GetCurSel();
        c.modes->RemoveAll();
        for (size_t i = 0; i < names.size(); ++i) {
            auto* item = new CListLabelElementUI();
            item->SetResourceText(true);
            item->SetText(names[i]);
            item->SetUserData(names[i]);
            item->SetFixedHeight(kModeItemHeight);
            // A hidden mode keeps its place: the item's position is the mode number.
            item->SetVisible(i >= visible.size() || visible[i] != 0);
            c.modes->Add(item);
        }
        if (selected >= 0 && selected < c.modes->GetCount()) {
            c.modes->SelectItem(selected, false, false);
        }
    }
    // Both sliders start at 0; their tops come from the caller.
    if (c.brightness) {
        c.brightness->SetMinValue(0);
        c.brightness->SetMaxValue(brightnessMax);
    }
    if (c.speed) {
        c.speed->SetMinValue(0);
        c.speed->SetMaxValue(speedMax);
    }
}

void CLightControlUI::ShowLightInfo(const LightInfoRecord& r)
{
    Controls& c = Find();
    // A mode beyond the list leaves the selection as it was, though the panel table is still
    // applied for that mode.
    if (c.modes && r.mode < c.modes->GetCount()) {
        c.modes->SelectItem(r.mode, false, false);
    }
    SetBrightness(r.brightness);
    SetSpeed(r.speed);
    // The colour edits, the palette and the colour button all show the same record colour.
    const UIColor colour = RecordColour(r.red, r.green, r.blue);
    ShowColourEdits(colour);
    SetPaletteColor(colour);
    SetMulticolor(r.multicolour != 0);
    SetDirection(r.direction != 0);
    SetSecondaryMode(r.secondaryMode);
    SelectCustomGroup(r.customGroup);
    // Applied last, so the mode's enabling and hiding come after all values are shown.
    ApplyPanelTable(r.mode);
}

// --- single controls --------------------------------------------------------------------------

void CLightControlUI::SelectMode(int mode)
{
    Controls& c = Find();
    // An out-of-range mode leaves the list alone; ApplyPanelTable still runs and changes nothing
    // when the mode has no row.
    if (c.modes && mode >= 0 && mode < c.modes->GetCount()) {
        c.modes->SelectItem(mode, false, false);
    }
    ApplyPanelTable(mode);
}

int CLightControlUI::ModeCount()
{
    Controls& c = Find();
    return c.modes ? c.modes->GetCount() : 0;
}

int CLightControlUI::GetMode()
{
    Controls& c = Find();
    return c.modes ? c.modes->GetCurSel() : -1;
}

void CLightControlUI::SetBrightness(int value)
{
    Controls& c = Find();
    if (c.brightness) {
        c.brightness->SetValue(value);
    }
    // The label is refreshed from the slider afterwards, so it shows the value as the slider
    // reports it.
    ShowSliderValue(c.brightness, c.brightnessValue);
}

int CLightControlUI::GetBrightness()
{
    Controls& c = Find();
    return c.brightness ? c.brightness->GetValue() : 0;
}

void CLightControlUI::SetSpeed(int value)
{
    Controls& c = Find();
    if (c.speed) {
        c.speed->SetValue(value);
    }
    ShowSliderValue(c.speed, c.speedValue);
}

int CLightControlUI::GetSpeed()
{
    Controls& c = Find();
    return c.speed ? c.speed->GetValue() : 0;
}

void CLightControlUI::ShowSliderValue(CSliderUI* slider, CControlUI* label)
{
    if (slider && label) {
        // The level as stored: brightness 0 is dark, speed 0 the slowest.
        label->SetText(std::to_string(slider->GetValue()));
    }
}

void CLightControlUI::OnSliderMoved(std::string_view sliderName)
{
    Controls& c = Find();
    // Matched by the slider's name; any other name is ignored.
    if (sliderName == "deng_light_slider") {
        ShowSliderValue(c.brightness, c.brightnessValue);
    } else if (sliderName == "deng_speed_slider") {
        ShowSliderValue(c.speed, c.speedValue);
    }
}

void CLightControlUI::SetColorText(ColourComponent component, const std::string& text)
{
    if (CControlUI* edit = Find().edits[static_cast<size_t>(component)]) {
        edit->SetText(text);
    }
}

std::string CLightControlUI::GetColorText(ColourComponent component)
{
    CControlUI* edit = Find().edits[static_cast<size_t>(component)];
    return edit ? edit->GetText() : std::string();
}

void CLightControlUI::ShowColourEdits(UIColor colour)
{
    SetColorText(ColourComponent::kRed, std::to_string(Red(colour)));
    SetColorText(ColourComponent::kGreen, std::to_string(Green(colour)));
    SetColorText(ColourComponent::kBlue, std::to_string(Blue(colour)));
}

void CLightControlUI::SetPaletteColor(UIColor colour)
{
    Controls& c = Find();
    if (c.palette) {
        c.palette->SetSelectColor(colour);
    }
    SetColorButton(colour);
}

UIColor CLightControlUI::GetPaletteColor()
{
    Controls& c = Find();
    // Without a palette, opaque black is reported.
    return c.palette ? c.palette->GetSelectColor() : 0xFF000000u;
}

UIColor CLightControlUI::GetPresetColor(int n)
{
    CControlUI* preset = FindSubControl("color_option_" + std::to_string(n));
    // A missing preset gives 0.
    return preset ? preset->GetBkColor() : 0;
}

void CLightControlUI::SetColorButton(UIColor colour)
{
    if (CControlUI* button = Find().colourButton) {
        button->SetBkColor(colour);
    }
}

void CLightControlUI::SetMulticolor(bool on)
{
    if (COptionUI* o = Find().multicolour) {
        o->Selected(on, false);
    }
}

bool CLightControlUI::GetMulticolor()
{
    COptionUI* o = Find().multicolour;
    return o && o->IsSelected();
}

void CLightControlUI::SetDirection(bool fxl)
{
    Controls& c = Find();
    // The two options take opposite states: true selects FXL and deselects FXR.
    if (c.fxl) {
        c.fxl->Selected(fxl, false);
    }
    if (c.fxr) {
        c.fxr->Selected(!fxl, false);
    }
}

void CLightControlUI::SetSecondaryMode(int index)
{
    CComboUI* combo = Find().secondary;
    if (combo && index >= 0 && index < combo->GetCount()) {
        combo->SelectItem(index, false, false);
    }
}

int CLightControlUI::GetSecondaryMode()
{
    CComboUI* combo = Find().secondary;
    return combo ? combo->GetCurSel() : -1;
}

void CLightControlUI::SelectCustomGroup(int index)
{
    CComboUI* combo = Find().customGroup;
    if (combo && index >= 0 && index < combo->GetCount()) {
        combo->SelectItem(index, false, false);
    }
}

int CLightControlUI::GetCustomGroup()
{
    CComboUI* combo = Find().customGroup;
    return combo ? combo->GetCurSel() : -1;
}

void CLightControlUI::ShowSameMode(bool show)
{
    if (CControlUI* button = Find().sameMode) {
        // The button is shown only when the caller asks for it and same mode is allowed.
        button->SetVisible(show && m_sameModeAllowed);
    }
}

void CLightControlUI::SetSameModeAllowed(bool allowed)
{
    m_sameModeAllowed = allowed;
    // Reapplies the table for the current mode, which shows or hides the button under the new
    // setting.
    ApplyPanelTable(GetMode());
}

// --- the panel table -------------------------------------------------------------------------

void CLightControlUI::ApplyPanelTable(int mode)
{
    const LightPanelFamily family = LightPanelFamilyOf(m_deviceKind);
    // When the kind and mode have no row, every part stays as it is.
    const LightPanelRow* row = FindLightPanelRow(m_deviceKind, mode);
    if (!row) {
        return;
    }
    Controls& c = Find();
    // Keyboard panels are first reset to a base: custom group and audio select hidden, speed and
    // secondary list shown, colour group enabled, default direction texts, first colour tab. The
    // row below then overrides the base wherever it does not say kKeep.
    if (family == LightPanelFamily::kKeyboard) {
        ShowPart(c.customLayout, PanelPart::kDisabled);
        ShowPart(c.speedLayout, PanelPart::kEnabled);
        ShowPart(c.secondaryLayout, PanelPart::kEnabled);
        SetPart(c.colourGroupLayout, PanelPart::kEnabled);
        SetResourceTextOf(c.fxl, kKeyboardDefaultFxl);
        SetResourceTextOf(c.fxr, kKeyboardDefaultFxr);
        ShowPart(c.audioSelectLayout, PanelPart::kDisabled);
        if (c.colourTabs) {
            c.colourTabs->SelectItem(0, false);
        }
    }
    // Hidden first, and shown again at the end only when the row asks for it.
    ShowSameMode(false);
    SetPart(c.directionLayout, PanelPart::kEnabled);

    // The effect layout is always enabled; direction was enabled just above, so a row that keeps
    // it leaves it enabled.
    SetPart(c.effectLayout, PanelPart::kEnabled);
    SetPart(c.multicolour, row->colourful);
    SetPart(c.colourLayout, row->colour);
    SetPart(c.paletteLayout, row->palette);
    SetPart(c.directionLayout, row->direction);
    SetPart(c.brightnessLayout, row->brightness);
    SetPart(c.speedLayout, row->speed);
    SetPart(c.colourGroupLayout, row->colourGroup);
    ShowPart(c.speedLayout, row->speedShown);
    ShowPart(c.secondaryLayout, row->zoneSelect);
    ShowPart(c.customLayout, row->customGroup);
    ShowPart(c.audioSelectLayout, row->audioSelect);
    // A negative colourTab keeps the current tab.
    if (row->colourTab >= 0 && c.colourTabs) {
        c.colourTabs->SelectItem(row->colourTab, false);
    }
    SetResourceTextOf(c.fxl, row->directionFxl);
    SetResourceTextOf(c.fxr, row->directionFxr);
    if (row->sameMode) {
        ShowSameMode(true);
    }
}

// --- the audio panel -------------------------------------------------------------------------

void CLightControlUI::ReportAudioError(int which)
{
    // Written once: a skin without the panel would otherwise repeat it at every reload.
    if (!m_audioErrorReported[static_cast<size_t>(which)]) {
        // which indexes both the flags and the messages, so it must be one of the AudioError
        // values.
        m_audioErrorReported[static_cast<size_t>(which)] = true;
        DebugLine(kAudioErrorLines[which]);
    }
}

void CLightControlUI::ShowAudioColour(uint8_t red, uint8_t green, uint8_t blue)
{
    Controls& c = Find();
    // No null checks here: the only caller, ShowAudioLight, checks AudioPanelComplete first.
    c.audioEdits[0]->SetText(std::to_string(red));
    c.audioEdits[1]->SetText(std::to_string(green));
    c.audioEdits[2]->SetText(std::to_string(blue));
    const UIColor colour = RecordColour(red, green, blue);
    c.audioPalette->SetSelectColor(colour);
    c.audioColourButton->SetBkColor(colour);
}

bool CLightControlUI::ShowAudioLight(const AudioLightInfoRecord& r)
{
    Controls& c = Find();
    if (!c.AudioPanelComplete()) {
        ReportAudioError(kShowError);
        return false;
    }
    m_audio = r;
    // A mode beyond the list keeps the current selection.
    if (r.mode < c.audioMode->GetCount()) {
        c.audioMode->SelectItem(r.mode, false, false);
    }
    // colorType 1 shows the foreground colour and any other value the background; multicolour can
    // be chosen only with the foreground.
    if (r.colorType == 1) {
        ShowAudioColour(r.foreRed, r.foreGreen, r.foreBlue);
        c.audioFore->Selected(true, false);
        c.audioBack->Selected(false, false);
        c.audioMulticolour->SetEnabled(true);
        c.audioMulticolour->Selected(r.multicolour != 0, false);
    } else {
        ShowAudioColour(r.backRed, r.backGreen, r.backBlue);
        c.audioBack->Selected(true, false);
        c.audioFore->Selected(false, false);
        c.audioMulticolour->SetEnabled(false);
    }
    // Any mode but 3 enables the colour and palette parts.
    const bool colourApplies = r.mode != 3;
    c.audioColourLayout->SetEnabled(colourApplies);
    c.audioPaletteLayout->SetEnabled(colourApplies);
    return true;
}

std::optional<AudioLightInfoRecord> CLightControlUI::ReadAudioLight(bool takeColour)
{
    Controls& c = Find();
    if (!c.AudioPanelComplete()) {
        ReportAudioError(kReadError);
        return std::nullopt;
    }
    // Starts from the last record so that fields the panel does not show carry over.
    AudioLightInfoRecord r = m_audio;
    const int mode = c.audioMode->GetCurSel();
    // No selection stores mode 0.
    r.mode = static_cast<uint8_t>(mode < 0 ? 0 : mode);
    r.multicolour = c.audioMulticolour->IsSelected() ? 1 : 0;
    // With neither option selected, the colour type stays as in the last record.
    if (c.audioFore->IsSelected()) {
        r.colorType = 1;
    } else if (c.audioBack->IsSelected()) {
        r.colorType = 0;
    }
    // The colour comes from the colour button's background, which ShowAudioColour sets, and goes
    // into the foreground or background slot according to the type.
    if (takeColour) {
        const UIColor colour = c.audioColourButton->GetBkColor();
        if (r.colorType == 1) {
            r.foreRed = Red(colour);
            r.foreGreen = Green(colour);
            r.foreBlue = Blue(colour);
        } else {
            r.backRed = Red(colour);
            r.backGreen = Green(colour);
            r.backBlue = Blue(colour);
        }
    }
    // Stored back, so the next read starts from this record.
    m_audio = r;
    return r;
}

// --- handlers --------------------------------------------------------------------------------

void CLightControlUI::Apply(ILightEditorPage& page, const LightInfoRecord& record)
{
    // The record goes to the page before the save, reload and settings write that follow.
    page.SetPageLightInfo(record);
    page.SaveProfile();
    page.ReloadLighting();
    page.WriteSettings();
}

void CLightControlUI::ApplyAudio(ILightEditorPage& page, const AudioLightInfoRecord& record)
{
    // The same sequence as Apply for the audio record, without the settings write.
    page.SetAudioLight(record);
    page.SaveProfile();
    page.ReloadLighting();
}

void CLightControlUI::OnModeSelected(ILightEditorPage& page)
{
    const int mode = GetMode();
    if (mode < 0) {
        return;
    }
    // Reapplies the panel table for the new mode before the record changes.
    SelectMode(mode);
    EditLighting(page, [&](LightInfoRecord& r) { r.mode = static_cast<uint8_t>(mode); });
}

void CLightControlUI::OnBrightnessChanged(ILightEditorPage& page)
{
    const int value = GetBrightness();
    // Setting the value back refreshes the value label.
    SetBrightness(value);
    EditLighting(page, [&](LightInfoRecord& r) { r.brightness = static_cast<uint8_t>(value); });
}

void CLightControlUI::OnSpeedChanged(ILightEditorPage& page)
{
    const int value = GetSpeed();
    SetSpeed(value);
    EditLighting(page, [&](LightInfoRecord& r) { r.speed = static_cast<uint8_t>(value); });
}

void CLightControlUI::OnMulticolorClicked(ILightEditorPage& page)
{
    const bool on = GetMulticolor();
    SetMulticolor(on);
    EditLighting(page, [&](LightInfoRecord& r) { r.multicolour = on ? 1 : 0; });
}

void CLightControlUI::OnDirectionClicked(ILightEditorPage& page, bool fxl)
{
    SetDirection(fxl);
    // true stores direction 1 and false stores 0, matching SetDirection's FXL/FXR choice.
    EditLighting(page, [&](LightInfoRecord& r) { r.direction = fxl ? 1 : 0; });
}

void CLightControlUI::OnSecondaryModeSelected(ILightEditorPage& page)
{
    const int index = GetSecondaryMode();
    if (index < 0) {
        return;
    }
    // Read from the page and passed straight to Apply rather than through EditLighting.
    LightInfoRecord r = page.GetPageLightInfo();
    r.secondaryMode = static_cast<uint8_t>(index);
    Apply(page, r);
}

void CLightControlUI::OnColorEdited(ILightEditorPage& page, ColourComponent component)
{
    // ParseComponent normalises the text to 0..255.
    const int value = ParseComponent(GetColorText(component));
    // The edit shows what is stored: "255" for anything larger, "0" for an empty field.
    SetColorText(component, std::to_string(value));
    UIColor colour = 0;
    // Changing one component also turns multicolour off, and the colour is rebuilt from all three
    // of the record's components so the palette matches what is stored.
    EditLighting(page, [&](LightInfoRecord& r) {
        uint8_t* field = component == ColourComponent::kRed     ? &r.red
                         : component == ColourComponent::kGreen ? &r.green
                                                                : &r.blue;
        *field = static_cast<uint8_t>(value);
        r.multicolour = 0;
        colour = RecordColour(r.red, r.green, r.blue);
    });
    SetMulticolor(false);
    SetPaletteColor(colour);
}

void CLightControlUI::TakeColour(ILightEditorPage& page, UIColor colour, bool movePalette)
{
    EditLighting(page, [&](LightInfoRecord& r) {
        r.red = Red(colour);
        r.green = Green(colour);
        r.blue = Blue(colour);
        r.multicolour = 0;
    });
    ShowColourEdits(colour);
    SetMulticolor(false);
    // A preset moves the palette to its colour; a palette change updates only the button, since
    // the palette already shows that colour.
    if (movePalette) {
        SetPaletteColor(colour);
    } else {
        SetColorButton(colour);
    }
}

void CLightControlUI::OnPaletteChanged(ILightEditorPage& page)
{
    TakeColour(page, GetPaletteColor(), false);
}

void CLightControlUI::OnPresetClicked(ILightEditorPage& page, int n)
{
    // The top byte is forced on, as RecordColour does; a missing preset thus gives opaque black
    // with all three components 0.
    TakeColour(page, GetPresetColor(n) | 0xFF000000u, true);
}

void CLightControlUI::OnCustomGroupSelected(ILightEditorPage& page)
{
    const int group = GetCustomGroup();
    // With no selection nothing happens.
    if (group >= 0) {
        page.SelectCustomLightGroup(group);
    }
}

void CLightControlUI::OnAudioModeChanged(ILightEditorPage& page)
{
    // With takeColour set, the button's colour goes into the active slot along with the mode.
    if (std::optional<AudioLightInfoRecord> r = ReadAudioLight(true)) {
        ApplyAudio(page, *r);
    }
}

void CLightControlUI::OnAudioColorTypeClicked(ILightEditorPage& page)
{
    // Without takeColour, only the type, mode and multicolour are read; the colours stay as in the
    // last record.
    if (std::optional<AudioLightInfoRecord> r = ReadAudioLight(false)) {
        ApplyAudio(page, *r);
    }
}

void CLightControlUI::TakeAudioColour(ILightEditorPage& page, UIColor colour)
{
    // ReadAudioLight takes the button colour first; the given colour then replaces it in the
    // active slot.
    std::optional<AudioLightInfoRecord> r = ReadAudioLight(true);
    if (!r) {
        return;
    }
    if (r->colorType == 1) {
        r->foreRed = Red(colour);
        r->foreGreen = Green(colour);
        r->foreBlue = Blue(colour);
    } else {
        r->backRed = Red(colour);
        r->backGreen = Green(colour);
        r->backBlue = Blue(colour);
    }
    m_audio = *r;
    ApplyAudio(page, *r);
}

void CLightControlUI::OnAudioPaletteChanged(ILightEditorPage& page)
{
    Controls& c = Find();
    // Checked here because audioPalette is read before TakeAudioColour runs its own check.
    if (!c.AudioPanelComplete()) {
        ReportAudioError(kReadError);
        return;
    }
    TakeAudioColour(page, c.audioPalette->GetSelectColor());
}

void CLightControlUI::OnAudioPresetClicked(ILightEditorPage& page, int n)
{
    const std::string name = "audiocolor_option_" + std::to_string(n);
    DebugLine(name);
    DebugLine("GetLightAudioColor");
    CControlUI* preset = FindSubControl(name);
    if (!preset) {
        ReportAudioError(kColourError);
        return;
    }
    std::optional<AudioLightInfoRecord> r = ReadAudioLight(true);
    if (!r) {
        return;
    }
    const UIColor colour = preset->GetBkColor();
    // Only a foreground preset turns multicolour off.
    if (r->colorType == 1) {
        r->foreRed = Red(colour);
        r->foreGreen = Green(colour);
        r->foreBlue = Blue(colour);
        r->multicolour = 0;
    } else {
        r->backRed = Red(colour);
        r->backGreen = Green(colour);
        r->backBlue = Blue(colour);
    }
    m_audio = *r;
    ApplyAudio(page, *r);
}

void CLightControlUI::OnAudioColorEdited(ILightEditorPage& page, ColourComponent component)
{
    Controls& c = Find();
    CControlUI* edit = c.audioEdits[static_cast<size_t>(component)];
    if (!edit) {
        ReportAudioError(kColourError);
        return;
    }
    // Example: "300" becomes 255, and the edit then shows "255".
    const int value = ParseComponent(edit->GetText());
    edit->SetText(std::to_string(value));
    // Read without the button colour, so the other two components keep the last record's values.
    std::optional<AudioLightInfoRecord> r = ReadAudioLight(false);
    if (!r) {
        return;
    }
    const auto v = static_cast<uint8_t>(value);
    const size_t i = static_cast<size_t>(component);
    if (r->colorType == 1) {
        std::array<uint8_t*, 3> fore{&r->foreRed, &r->foreGreen, &r->foreBlue};
        *fore[i] = v;
        r->multicolour = 0;
    } else {
        std::array<uint8_t*, 3> back{&r->backRed, &r->backGreen, &r->backBlue};
        *back[i] = v;
    }
    m_audio = *r;
    ApplyAudio(page, *r);
}

void CLightControlUI::OnAudioBackgroundOff(ILightEditorPage& page)
{
    std::optional<AudioLightInfoRecord> r = ReadAudioLight(true);
    if (!r) {
        return;
    }
    // Only the background is zeroed, whichever type is selected; before that, the active slot
    // takes the button colour.
    r->backRed = r->backGreen = r->backBlue = 0;
    m_audio = *r;
    ApplyAudio(page, *r);
}

} // namespace korvalis
