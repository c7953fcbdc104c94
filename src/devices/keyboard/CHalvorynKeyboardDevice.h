#pragma once

#include <array>
#include <atomic>
#include <optional>

#include "devices/CHalvorynUSBDevice.h"
#include "devices/keyboard/KeyboardAudioLighting.h"
#include "devices/keyboard/KeyboardEffects.h"
#include "devices/keyboard/KeyboardRecords.h"
#include "profiles/CKeyboardProfiledata.h"
#include "profiles/LightDocuments.h"

// The keyboard's page and device object, on its cable (type 1) and on its receiver (type 9): it
// learns the key layout from the keyboard, writes key assignments, macros, lighting and system
// settings from the current profile, reads them back, plays the keyboard's lighting on the
// picture (and as host lighting in the host-frame effect), paints per-key colours and follows
// profile switches made on the keyboard. Byte layouts are built in KeyboardRecords.
namespace korvalis {

class COptionUI;
class CSliderUI;
class CLabelUI;

class CHalvorynKeyboardDevice : public CHalvorynUSBDevice {
public:
    CHalvorynKeyboardDevice();
    ~CHalvorynKeyboardDevice() override { StopWorkers(); }
    std::string_view GetClass() const override { return "HalvorynKeyboardDevice"; }

    void BindPageControls() override;
    int InitPage() override;
    // Keeps the picture centred in the page.
    void SetPos(const UIRect& rc, bool needInvalidate = true) override;
    void RefreshPowerStatus() override;
    bool IsWirelessLinked() override;
    // The keyboard takes host frames only in its host-frame effect, each light at the place of
    // its key in the keyboard's own order.
    void SendHostFrame() override;
    void FollowLightChange() override;

    void ReadAllFromDevice() override;
    void ReadSettingsFromDevice() override;
    int LoadProfile() override;
    void RefreshPage() override;
    void LoadDefaultProfile() override;
    std::vector<int> CollectUsedMacros() override;
    int SendKeyAssignments(int page, std::span<const KeyAssignmentEntry> assignments) override;
    int SendCurrentKeyAssignments(int page) override;
    int SendMacros(const std::vector<int>& macroNumbers) override;
    int SendSettings(int profile, int part, int write, int screenWidth, int screenHeight) override;
    void LoadNameLists() override;
    // The name lists again and the key labels, which name the macros keys run.
    void OnMacroListChanged() override;
    void SaveProfileFiles() override;
    void ApplyProfile() override;
    void SetLightParameters(uint32_t a, uint32_t b, uint8_t c, uint16_t d) override;
    int WriteProfileToDevice() override;
    std::vector<KeyAssignmentEntry> KeyList() const override { return m_assignments; }
    bool StoreKeyAssignment(int index, const KeyAssignmentEntry& entry) override;
    int WriteKeyAssignments() override;

    // The lighting editor's operations the keyboard adds to or changes: the audio record shown
    // and reloaded with the lighting, the custom colours written with the settings, the custom
    // groups and the whole-board colour buttons.
    void ReloadLighting() override;
    void WriteSettings() override;
    void SelectCustomLightGroup(int group) override;
    void FillCustomKeys(bool lit) override;

    // Report rate option n (0..3) chosen from outside the page (korvalis-ctl while the program
    // runs), as a click on the system tab does: shown, kept in the profile and sent to the
    // keyboard. The result of the send.
    int ChooseReportRate(int n);

    // Keyboard-only operations.
    void ReadKeyConfiguration();
    void ReadSettings();
    void PaintCustomKey(int lightIndex);
    // The same for several lights, with one write of the colour page.
    void PaintCustomKeys(const std::vector<int>& lightIndexes);
    void SendCustomColours();
    // Notification codes above 0x401 (other than 0x402): 0x10 0y / 0x11 zy switch the active
    // profile (and zone). Runs on the notification thread; the page follows on the UI thread.
    void OnKeyboardEvent(uint16_t code);

    // The system settings panel ("system" tab).
    void ShowPollingRate(int n);
    void ShowRepeatDelay(int n);
    void ShowRepeatRate(int value);
    int GetRepeatRate();
    void ShowWinLock(bool on);
    bool IsWinLock();
    void ShowWFlag(bool on);
    bool IsWFlag();
    void Show6Flag(bool on);
    bool Is6Flag();
    void ClearRepeatTest();
    // The panel's handlers, called by the main window.
    void OnPollingRateOption(int n);
    void OnLockOption(std::string_view name);
    void OnRepeatDelayOption(int n);
    void OnRepeatRateChanged();

    // Music lighting, called by the main window on the UI thread. The sound levels of one audio
    // frame (at most 500 values; the first 25 are the band levels): kept for the next frame of
    // the audio effect, shown on the page's level display, and in the ripple mode added to the
    // beat total at once. The companion's colour block (at most six values; red, green, blue
    // first) for the companion colour effect.
    void TakeAudioLevels(std::span<const int32_t> values);
    void TakeAudioColour(std::span<const int32_t> values);
    // The music lighting's state (tests look at it under WithLighting's lock).
    KeyboardAudioLighting& AudioLighting() { return m_audio; }
    // The page's level display (an "AudioRecord" control of the lighting editor's music panel).
    static constexpr const char* kAudioDisplayName = "audio_level_display";

    // The keys a rubber-band drag over the picture picked ("click_select_end").
    std::vector<int> SelectedPictureKeys() const;

    // The key count the keyboard reports, kept within the page's keys; sizes the host frame.
    void SetDeviceKeyCount(int count);
    int DeviceKeyCount() const { return m_deviceKeyCount; }
    // Page light index -> keyboard key index (255: the keyboard has no such key).
    void SetLightToDeviceKeyMap(const std::map<int, int>& map);

    // What the page last read and keeps.
    const std::array<uint8_t, kDeviceInfoSize>& InfoBlock() const { return m_info; }
    const KeyboardKeyMaps& KeyMaps() const { return m_maps; }
    const std::vector<KeyAssignmentEntry>& CurrentAssignments() const { return m_assignments; }
    void SetCurrentAssignments(std::vector<KeyAssignmentEntry> assignments);
    const KeyboardSystemRecord& SystemStages() const { return m_system; }
    const LightInfoRecord& LightInfo() const { return m_lightInfo; }
    uint8_t ActiveProfile() const { return m_activeProfile.load(); }
    uint8_t ZoneIndex() const { return m_zoneIndex.load(); }
    CKeyboardProfiledata& ProfileData() { return m_profileData; }
    const PageNameLists& NameLists() const { return m_names; }

    static constexpr uint8_t kEffectHostFrame = keyboard_effect::kAudio;

    // Places the key and light buttons of the picture from the physical layout (when the layout
    // has not placed them) and binds them.
    virtual void BuildPage();

    // One key unit of the picture, the gap between caps and the case's rim, in skin pixels.
    static constexpr int kKeyUnit = 32;
    static constexpr int kKeyGap = 3;
    static constexpr int kCaseRim = 14;

protected:
    const char* LightThreadExitLine() const override { return "KB灯光线程设定退出"; }
    CBasicProfiledata* LightProfileData() override { return &m_profileData; }
    void ShowLightOnEditor() override;
    std::chrono::milliseconds PlayLightEffect(uint64_t nowMs) override;
    void OnDeviceEvent(uint16_t code) override;
    bool LightFramesReachDevice() const override;
    bool WantsLightTick() const override;
    void LayoutChildren(const UIRect& inner) override { LayoutInLine(inner, true); }

private:
    void RefreshKeyLabels();
    void ShowKeysOfBoard();
    void ShowOnboardProfile();
    void StoreSystemStages();
    void PushLightInfo();
    // Sets the custom colour of the given lights (the fixed colour when none is given), stores
    // the group in the profile and writes the colour page.
    void PaintCustomKeysWith(const std::vector<int>& lightIndexes, std::optional<LightRgba> colour);
    void FindSystemControls();
    int EffectNumber() const;

    int m_deviceKeyCount = 0;
    std::array<uint8_t, kDeviceInfoSize> m_info{};
    std::array<uint8_t, 512> m_matrix{};
    std::array<uint8_t, 512> m_attributes{};
    bool m_configurationRead = false;
    KeyboardKeyMaps m_maps;
    std::atomic<uint8_t> m_activeProfile{0};
    std::atomic<uint8_t> m_zoneIndex{0};
    std::atomic<bool> m_profileSwitched{false};
    KeyboardSettingsRecord m_settingsImage{};
    KeyboardSystemRecord m_system;
    std::vector<KeyAssignmentEntry> m_assignments;
    CKeyboardProfiledata m_profileData;
    PageNameLists m_names;
    KeyboardEffects m_effects; // under the light lock
    KeyboardAudioLighting m_audio;           // its band store and colour block lock themselves
    AudioLightInfoRecord m_audioForFrames{}; // under the light lock
    int m_runningEffect = -1;  // under the light lock
    uint64_t m_nextFrameMs = 0;

    bool m_systemSearched = false;
    std::array<COptionUI*, 4> m_pollingOptions{};
    std::array<COptionUI*, 4> m_delayOptions{};
    CLabelUI* m_delayLabel = nullptr;
    CSliderUI* m_repeatSlider = nullptr;
    COptionUI* m_winLock = nullptr;
    COptionUI* m_wFlag = nullptr;
    COptionUI* m_sixFlag = nullptr;
    CControlUI* m_repeatTest = nullptr;
};

} // namespace korvalis
