#pragma once

#include <string>

#include "ui/CHorizontalLayoutUI.h"

// The headset's two audio panels. They only show and return values: the main window routes their
// notifications to the headset page (devices/headset/HeadsetAudio), which drives the audio
// library and the profile and then calls back here to show the result. Each panel looks its
// controls up by name once; a control missing from the layout makes a setter do nothing and a
// getter return the value its comment states.
namespace korvalis {

class CComboUI;
class CControlUI;
class COptionUI;
class CSliderUI;

// The voice panel ("Voice6533Control", layout XML/CustomControlXML/Voice6533Control.xml):
// equaliser presets, ten bands, the named custom equalisers, microphone and monitoring.
class CVoice6533ControlUI : public CHorizontalLayoutUI {
public:
    static constexpr int kBandCount = 10;
    static constexpr int kPresetOptionCount = 13;
    static constexpr int kCustomItemHeight = 30;

    std::string_view GetClass() const override { return "Voice6533Control"; }

    void SetDeviceType(int type) { m_deviceType = type; }
    int DeviceType() const { return m_deviceType; }

    // Options 1..13 deselected without notification, then option n selected; n outside 1..13
    // selects none and is remembered as 0.
    void ShowPreset(int n);
    int ShownPreset() const { return m_preset; }
    void EnableCustomPart(bool enable);
    bool IsCustomPartEnabled();
    void ShowBand(int i, int value);
    int ReadBand(int i); // -1 when missing
    void ShowMicSwitch(bool on);
    void ShowMonitorSwitch(bool on);
    bool ReadMicSwitch();     // false when missing
    bool ReadMonitorSwitch(); // false when missing
    void ShowMicLevel(int value);
    int ReadMicLevel(); // -1 when missing
    void ShowMonitorLevel(int value);
    int ReadMonitorLevel(); // -1 when missing
    void SetNameText(const std::string& text);
    std::string ReadNameText(); // empty when missing
    void AddCustomName(const std::string& name);
    int GetCustomSelection(); // -1 none or missing
    int GetCustomCount();     // 0 when missing
    // Entry i selected (-1: none) without notification; the name edit is emptied.
    void SelectCustomName(int i);
    void RemoveCustomName(int i);
    void ClearCustomNames();
    std::string GetCustomName(int i); // empty when missing

private:
    void FindControls();

    bool m_searched = false;
    int m_deviceType = 0;
    int m_preset = 0;
    COptionUI* m_presets[kPresetOptionCount] = {};
    CSliderUI* m_bands[kBandCount] = {};
    CControlUI* m_customPart = nullptr;
    COptionUI* m_micSwitch = nullptr;
    COptionUI* m_monitorSwitch = nullptr;
    CSliderUI* m_micLevel = nullptr;
    CSliderUI* m_monitorLevel = nullptr;
    CControlUI* m_nameEdit = nullptr;
    CComboUI* m_names = nullptr;
};

// The voice effect panel ("MagicControl", layout XML/CustomControlXML/MagicControl.xml): the
// effect switch and the four effects.
class CMagicControlUI : public CHorizontalLayoutUI {
public:
    static constexpr int kEffectCount = 4;

    std::string_view GetClass() const override { return "MagicControl"; }

    void SetDeviceType(int type) { m_deviceType = type; }
    int DeviceType() const { return m_deviceType; }

    void EnableEffectOptions(bool enable);
    bool AreEffectOptionsEnabled();
    // Switch set without notification, then the effect options enabled to match.
    void ShowVoiceEffectSwitch(bool on);
    bool ReadVoiceEffectSwitch(); // false when missing
    // Options 1..4 deselected, then option n selected; n outside 1..4 is remembered as 0.
    void ShowVoiceEffect(int n);
    int ShownVoiceEffect() const { return m_effect; }

private:
    void FindControls();

    bool m_searched = false;
    int m_deviceType = 0;
    int m_effect = 0;
    CControlUI* m_optionLayout = nullptr;
    COptionUI* m_switch = nullptr;
    COptionUI* m_effects[kEffectCount] = {};
};

// Registers "Voice6533Control" and "MagicControl" with the control factory.
void RegisterHeadsetAudioControls();

} // namespace korvalis
