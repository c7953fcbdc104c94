#pragma once

#include <atomic>

#include "devices/CHalvorynUSBDevice.h"
#include "devices/mouse/MouseEffects.h"
#include "devices/mouse/MouseRecords.h"
#include "profiles/CMouseProfiledata.h"
#include "profiles/LightDocuments.h"

// The mouse's page and device object, on its cable (type 2) and on its receiver (type 6).
namespace korvalis {

class CShootControlUI;

class CHalvorynMouseDevice : public CHalvorynUSBDevice {
public:
    CHalvorynMouseDevice();
    ~CHalvorynMouseDevice() override { StopWorkers(); }
    std::string_view GetClass() const override { return "HalvorynMouseDevice"; }

    void BindPageControls() override;
    void RefreshPowerStatus() override;
    bool IsWirelessLinked() override;

    // Binds the key and light buttons of the picture the layout draws.
    virtual void BuildPage();
    // The light settings as SetLightParameters takes them (effect, brightness, speed, direction,
    // colourful, red, green, blue, then the further bytes).
    virtual std::array<uint8_t, light_setting::kSize> GetLightParameters();
    // One frame of the wave and of the ripple over the mouse's light rings (light thread).
    virtual void EffectWave();
    virtual void EffectRipple();

    // The profile's lighting into the light thread, with the custom effect's steps.
    int InitPage() override;
    void ReloadLighting() override;
    // The function tabs; "System" and "Pointer" open the performance tab's DPI and pointer pages.
    void SelectFunctionPage(int page) override;

    // The lighting: the profile's lighting record, the mode lists of the lighting editor, and
    // the settings record written to the device. The rest of the page's profile work (keys,
    // DPI, audio) comes with the page's own editors.
    int LoadProfile() override;
    void RefreshPage() override;
    void LoadNameLists() override;
    void ApplyProfile() override;
    int SendSettings(int profile, int part, int write, int screenWidth, int screenHeight) override;
    int WriteProfileToDevice() override;
    void ReadAllFromDevice() override;
    void ReadSettingsFromDevice() override;

    // Reading the mouse: the information block and key matrix (page key map), and the active
    // profile's settings record. ReadSettings returns 0 when nothing could be read (closed
    // link, mouse out of reach of its receiver) and then leaves the page and profile alone.
    void ReadKeyConfiguration();
    int ReadSettings();

    // Key assignments: the profile's key list, written into the mouse's key matrix.
    std::vector<KeyAssignmentEntry> KeyList() const override { return m_keyList; }
    bool StoreKeyAssignment(int index, const KeyAssignmentEntry& entry) override;
    int SendKeyAssignments(int page, std::span<const KeyAssignmentEntry> assignments) override;
    int SendCurrentKeyAssignments(int page) override;
    int WriteKeyAssignments() override;

    // Macros: the macro numbers the keys use, in the order the mouse stores them; the macro block
    // written to its macro memory (0, a positive overflow count, -1 when a transfer failed);
    // keys on macros that no longer exist go back to their defaults (stored, not saved).
    std::vector<int> CollectUsedMacros() override;
    int SendMacros(const std::vector<int>& macroNumbers) override;
    void RepairMacroAssignments();
    void OnMacroListChanged() override;

    // A notification from the mouse (codes above 0x401): a profile or DPI stage switched on it.
    void OnMouseEvent(uint16_t code);
    // The picture's lights (nothing is sent to the mouse), after following a switch the mouse
    // made (on the UI thread).
    void FollowLightChange() override;

    // The performance tab: DPI stages (slider units; the edit shows DPI) and the report rate.
    // Each change is saved into the profile and written to the mouse at once; the DPI edit and
    // the report rate give the write's link result (kLinkNotDone for a stage the page lacks).
    void EnableDpiStage(int n, bool on);
    void ShowDpiStage(int n, int units);
    uint16_t ReadDpiEdit(int n);
    void ShowReportRate(int n);
    void OnDpiEnableCheck(int n, bool on);
    void OnDpiSliderChanged(int n);
    void OnDpiSliderMoved(int n);
    int OnDpiEditDone(int n);
    int OnReportRateOption(int n);
    // The performance tab's sub-pages ("mouse_device_seting_layout"): 0 DPI and report rate,
    // 1 pointer; a page it does not have selects 0.
    void SelectSettingsPage(int n);
    // Pointer, scroll and double-click: kept in the profile only (saved, never sent to the mouse
    // nor applied to the desktop).
    void OnPointerSpeedChanged();
    void OnPointerPrecisionChanged(bool on);
    void OnScrollSpeedChanged();
    void OnScrollsPageChanged(bool on);
    void OnDoubleClickChanged();

    // The key information list ("device_setkeyinfo_list"): one row per page key with its name and
    // its assignment in the current language, and the same texts as the key buttons' tool tips.
    void RefreshKeyInformation();
    // The name of page key i (the text of its default code), and the text of an assignment.
    std::string KeyNameText(int key) const;
    std::string AssignmentDisplayText(const KeyAssignmentEntry& entry) const;

    // Reads which lights a drag over the picture picked ("click_select_end"); a hidden light
    // counts as picked. The mouse has no per-light colours: the page keeps the pick, nothing else.
    const std::vector<int>& ReadPickedLights();
    const std::vector<int>& PickedLights() const { return m_pickedLights; }

    // Whether the last exchange found the mouse out of reach of its receiver (the page then says
    // so in "device_tishi_info" until an exchange reaches it again).
    bool OutOfReach() const { return m_outOfReach; }
    // The settings record the mouse missed while out of reach is sent when it is back (the strip's
    // power refresh after the link returns, or the next connect).
    bool SettingsPending() const { return m_settingsPending; }
    void SendPendingSettings();

    // Takes the DPI stages and the system record from the profile data.
    void LoadProfileStages();
    const std::vector<DpiStage>& DpiStages() const { return m_stages; }
    const MouseSystemRecord& SystemRecord() const { return m_system; }

    const std::array<uint8_t, kDeviceInfoSize>& InfoBlock() const { return m_info; }
    const MousePageKeyMap& PageKeyMap() const { return m_keyMap; }
    const MouseSettingsRecord& SettingsImage() const { return m_settingsImage; }
    uint8_t ActiveProfile() const { return m_activeProfile.load(); }
    int DpiStep() const { return MouseDpiStepOf(m_info[device_info::kDpiStep]); }
    const PageNameLists& NameLists() const { return m_names; }
    CMouseProfiledata& ProfileData() { return m_profileData; }

    // The recoil tab: the pattern editor ("ShootControlItem") over the pattern files of the user
    // device folder, and the four patterns written into the mouse's shoot memory. The result is
    // kLinkOk, or the first failure (nothing is sent on a closed link or an unlinked receiver).
    void SetUpShootEditor();
    CShootControlUI* ShootEditor() const { return m_shootEditor; }
    int DownloadShootData();

protected:
    // The profile bar on top, the picture with the editors beside it.
    void LayoutChildren(const UIRect& inner) override;
    CBasicProfiledata* LightProfileData() override { return &m_profileData; }
    void OnDeviceEvent(uint16_t code) override;
    // The mouse asks for a read with 0x401 on either channel; every higher code is its own
    // (`OnMouseEvent`), 0x402 on the cable too.
    bool SynchronisesOn(bool, uint16_t code) const override { return code == 0x401; }
    std::chrono::milliseconds PlayLightEffect(uint64_t nowMs) override;
    // The mouse's lights are shown on the page only; no frame is ever sent to the mouse.
    bool LightFramesReachDevice() const override { return false; }
    bool WantsLightTick() const override;

private:
    // On the receiver every step of an exchange waits for the mouse to be in reach; the answer is
    // shown on the page.
    bool InReach(DeviceProtocol& protocol);
    void ShowReach(bool inReach);
    void StoreSystemRecord();
    void ShowDesktopValues();
    void LoadCustomEffect();

    CMouseProfiledata m_profileData;
    MouseEffectPlayer m_player; // under the light lock
    bool m_outOfReach = false;
    bool m_settingsPending = false;
    std::vector<int> m_pickedLights;
    PageNameLists m_names;
    std::vector<KeyAssignmentEntry> m_keyList;
    std::vector<DpiStage> m_stages;
    MouseSystemRecord m_system;
    int StoreStagesAndSend();
    std::array<uint8_t, kDeviceInfoSize> m_info{};
    std::array<uint8_t, 512> m_matrix{};
    MousePageKeyMap m_keyMap = [] {
        MousePageKeyMap map;
        map.fill(kMouseKeyNotFound);
        return map;
    }();
    bool m_configurationRead = false;
    MouseSettingsRecord m_settingsImage{};
    std::atomic<uint8_t> m_activeProfile{0};
    std::atomic<bool> m_profileSwitched{false};
    std::atomic<int> m_switchedStage{-1}; // a DPI stage the mouse switched to, -1 for none
    CShootControlUI* m_shootEditor = nullptr;
};

} // namespace korvalis
