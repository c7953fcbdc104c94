#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editors/ILightEditorPage.h"
#include "editors/LightPanelTables.h"
#include "profiles/ProfileRecords.h"
#include "ui/CHorizontalLayoutUI.h"
#include "ui/UIDefines.h"

// The lighting editor of every device page ("LightControlItem", element "LightControl"; its
// layout is "XML/CustomControlXML/LightControl.xml"): mode, brightness, speed, direction, colour
// (edits, palette, presets), colour cycling, the keyboard's secondary mode, custom groups and the
// audio lighting panel. It shows the page's record and shows or disables the parts of the panel
// that apply to the mode (LightPanelTables). It keeps no lighting of its own apart from the
// audio record: the handlers (called by the main window's routes) read a control, change the
// page's record and apply it through ILightEditorPage.
namespace korvalis {

class CColorPaletteUI;
class CComboUI;
class COptionUI;
class CSliderUI;
class CTabLayoutUI;

enum class ColourComponent : int { kRed = 0, kGreen = 1, kBlue = 2 };

class CLightControlUI : public CHorizontalLayoutUI {
public:
    std::string_view GetClass() const override { return "LightControl"; }

    // Set-up by the page.
    void SetDeviceKind(int kind);
    int DeviceKind() const { return m_deviceKind; }
    void FillModes(const std::vector<std::string>& names, const std::vector<int>& visible, int brightnessMax,
                   int speedMax);
    void ShowLightInfo(const LightInfoRecord& record);

    void SelectMode(int mode);
    int GetMode();
    // Entries of the mode list (a hidden mode keeps its place); 0 without the list.
    int ModeCount();
    void SetBrightness(int value);
    int GetBrightness();
    void SetSpeed(int value);
    int GetSpeed();
    void SetColorText(ColourComponent component, const std::string& text);
    std::string GetColorText(ColourComponent component);
    void SetPaletteColor(UIColor colour);
    UIColor GetPaletteColor();
    UIColor GetPresetColor(int n);
    void SetColorButton(UIColor colour);
    void SetMulticolor(bool on);
    bool GetMulticolor();
    void SetDirection(bool fxl);
    void SetSecondaryMode(int index);
    int GetSecondaryMode();
    void SelectCustomGroup(int index);
    int GetCustomGroup();
    void ShowSameMode(bool show);
    void SetSameModeAllowed(bool allowed);
    bool IsSameModeAllowed() const { return m_sameModeAllowed; }

    // The audio panel (keyboard). Both need every control of the panel: with one missing the
    // panel's error is written to the debug log (once) and nothing is shown or read.
    bool ShowAudioLight(const AudioLightInfoRecord& record);
    std::optional<AudioLightInfoRecord> ReadAudioLight(bool takeColour);
    const AudioLightInfoRecord& AudioLight() const { return m_audio; }

    // Handlers of the main window's routes.
    void OnModeSelected(ILightEditorPage& page);
    void OnBrightnessChanged(ILightEditorPage& page);
    void OnSpeedChanged(ILightEditorPage& page);
    void OnMulticolorClicked(ILightEditorPage& page);
    void OnDirectionClicked(ILightEditorPage& page, bool fxl);
    void OnSecondaryModeSelected(ILightEditorPage& page);
    void OnColorEdited(ILightEditorPage& page, ColourComponent component);
    void OnPaletteChanged(ILightEditorPage& page);
    void OnPresetClicked(ILightEditorPage& page, int n);
    void OnCustomGroupSelected(ILightEditorPage& page);
    void OnAudioModeChanged(ILightEditorPage& page); // the audio mode and "deng_7audiocolor_check"
    void OnAudioColorTypeClicked(ILightEditorPage& page);
    void OnAudioPaletteChanged(ILightEditorPage& page);
    void OnAudioPresetClicked(ILightEditorPage& page, int n);
    void OnAudioColorEdited(ILightEditorPage& page, ColourComponent component);
    void OnAudioBackgroundOff(ILightEditorPage& page);
    // While a slider is dragged its value label follows it.
    void OnSliderMoved(std::string_view sliderName);

    // Parts of the panel that are disabled are drawn dimmed over their content.
    void DoPaint(UIPainter& painter, const UIRect& dirty) override;

    // Colour of a record: 0xFF000000 | red << 16 | green << 8 | blue.
    static UIColor RecordColour(uint8_t red, uint8_t green, uint8_t blue);
    // A colour component as typed: decimal digits up to the first other character; empty or
    // non-numeric text is 0, anything above 255 is 255.
    static int ParseComponent(std::string_view text);

private:
    struct Controls;
    Controls& Find();
    void ApplyPanelTable(int mode);
    void Apply(ILightEditorPage& page, const LightInfoRecord& record);
    // A lighting edit made on this panel: the page stops following the synchronised effect, the
    // edit changes the page's record, and the record is applied.
    template <typename Edit>
    void EditLighting(ILightEditorPage& page, Edit edit)
    {
        page.ClearSyncLighting();
        LightInfoRecord record = page.GetPageLightInfo();
        edit(record);
        Apply(page, record);
    }
    void ApplyAudio(ILightEditorPage& page, const AudioLightInfoRecord& record);
    void ShowColourEdits(UIColor colour);
    void ShowAudioColour(uint8_t red, uint8_t green, uint8_t blue);
    void ShowSliderValue(CSliderUI* slider, CControlUI* label);
    void ReportAudioError(int which);
    // The palette's colour after a pick: the record's components and no colour cycling.
    void TakeColour(ILightEditorPage& page, UIColor colour, bool movePalette);
    void TakeAudioColour(ILightEditorPage& page, UIColor colour);

    int m_deviceKind = 0;
    bool m_sameModeAllowed = false;
    AudioLightInfoRecord m_audio;
    std::shared_ptr<Controls> m_controls;
    std::array<bool, 3> m_audioErrorReported{};
};

// Registers "LightControl" with the control factory.
void RegisterLightControl();

} // namespace korvalis
