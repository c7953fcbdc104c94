#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "device_link/DeviceProtocol.h"
#include "devices/DeviceViews.h"
#include "device_link/EventChannel.h"
#include "lighting/LightFrameSender.h"
#include "lighting/LightingEngine.h"
#include "profiles/ProfileRecords.h"
#include "device_link/SupportedDevices.h"
#include "editors/ILightEditorPage.h"
#include "platform/JobQueue.h"
#include "platform/WorkerThread.h"
#include "ui/CHorizontalLayoutUI.h"

// The device object behind every device page. The page control is the device: it holds the
// device's command protocol and event channels, its identity, the key and light buttons of its
// picture, its lighting state and worker threads, and the virtual operations through which the
// device strip and the editors drive any kind of device. The keyboard, mouse, pad and headset
// pages derive from it.
namespace korvalis {

class CBasicProfiledata;
class CDeviceProfileUI;
class CKeySetControlUI;
class CMacroControlUI;
class CLightControlUI;
class CTabLayoutUI;
struct PageNameLists;

class CHalvorynUSBDevice : public CHorizontalLayoutUI, public ILightEditorPage {
public:
    CHalvorynUSBDevice();
    ~CHalvorynUSBDevice() override;

    std::string_view GetClass() const override { return "HalvorynUSBDevice"; }

    // The operations through which the device strip and the editors drive any device; the device
    // kinds give the bodies.
    virtual void BindPageControls();
    virtual int InitPage();
    virtual void EffectBreathingCycle();
    virtual void EffectBreathingFourColours();
    virtual void EffectStatic();
    virtual void EffectSpectrum();
    virtual void EffectFlash();
    virtual void EffectFlashFourColours();
    virtual void EffectOff();
    // Builds the host frame of the current lights and hands it to the frame sender when frames
    // reach the device (host lighting over a cable link); returns at once. NoteLightsChanged
    // calls it on whichever thread changed the lights, so a running effect's frames go from the
    // light thread to the sender without waking the UI thread.
    virtual void SendHostFrame();
    // The strip item's frame timer tick on the UI thread: brings the light picture up to date
    // while it is seen. The keyboard and the mouse also follow a profile switched on the device.
    virtual void FollowLightChange();
    virtual void SetLightColour(int index, LightRgba colour);
    // Gives every light of the page one colour, as one change of the lights.
    void SetAllLightColours(LightRgba colour);
    virtual LightRgba GetLightColour(int index) const;
    virtual void ReadAllFromDevice();
    virtual void ReadSettingsFromDevice();
    virtual void RefreshPowerStatus();
    virtual bool IsWirelessLinked();
    virtual int LoadProfile();
    virtual void RefreshPage();
    virtual void LoadDefaultProfile();
    // Macro numbers (positions in the page's macro list) in the order the device stores them.
    virtual std::vector<int> CollectUsedMacros();
    virtual int SendKeyAssignments(int page, std::span<const KeyAssignmentEntry> assignments);
    virtual int SendCurrentKeyAssignments(int page);
    virtual int SendMacros(const std::vector<int>& macroNumbers);
    virtual int SendSettings(int profile, int part, int write, int screenWidth, int screenHeight);
    virtual void LoadNameLists();
    virtual void FadeLight(size_t index, int curve);
    virtual void SeedFirstRow();
    virtual void RotateRing(uint8_t direction);
    virtual void ClearEffectBuffers();
    virtual void SelectFunctionPage(int page);
    virtual int GetFunctionPage() const;
    virtual void SaveProfileFiles();
    // The current profile's document in the page's user data folder; empty before the profile
    // bar named one.
    virtual std::string GetProfilePath();
    virtual void ApplyProfile();
    virtual void SetDeviceKindIndex(int index);
    virtual int GetDeviceKindIndex() const;
    // a: effect, brightness, speed, direction; b: colourful, red, green, blue (low byte first);
    // c and d: the three further bytes.
    virtual void SetLightParameters(uint32_t a, uint32_t b, uint8_t c, uint16_t d);
    virtual void SetLightColourParameters(int x, int y, int z);
    virtual std::array<int, 3> GetLightColourParameters() const;
    virtual void SelectKey(int index);

    // Device jobs: status reads and link queries run on the page's device thread, one after
    // another, so that the UI thread never waits on the device. done runs afterwards on the UI
    // thread, unless the page is gone by then (without a host both run at once).
    void RunDeviceJob(std::function<void()> work, std::function<void()> done = {});
    JobQueue& DeviceJobs() { return m_deviceJobs; }
    // Ends the device jobs: the queued ones are dropped, the running one is waited for.
    void StopDeviceJobs();
    // Closes the command link and ends every thread of the page: device jobs, light thread,
    // frame sender and event channels. The threads call the page's virtual operations, so each
    // device kind calls this first in its own destructor, before its part of the page is gone;
    // the base calls it again, which then does nothing.
    void StopWorkers();

    // Writes the loaded profile to the device: 0 success, -1 a transfer failed, a positive count
    // when the macros do not fit (the main window shows the matching message).
    // The base writes the settings record alone (SendSettingsAtScreenSize).
    virtual int WriteProfileToDevice();
    // SendSettings of the active profile with the primary screen's size (the mouse keeps it).
    int SendSettingsAtScreenSize();

    // The profile bar ("DeviceProfileItem"): set up once the page is built (kind, folders, list,
    // first tab), and the current profile it names.
    void SetUpProfileBar();
    CDeviceProfileUI* ProfileBar() const { return m_profileBar; }
    const std::string& CurrentProfileId() const { return m_currentProfileId; }
    // Takes the bar's selected profile as the page's: loads it, shows it and writes it to the
    // device. Returns what WriteProfileToDevice returned.
    int TakeSelectedProfile();

    // The key assignment editor ("KeySetControlItem") of a keyboard or mouse page: set up once
    // the page is built (kind, hidden, macro names); null on pages without one.
    void SetUpKeySetEditor(int kind, std::span<const std::string> macroNames);
    CKeySetControlUI* KeySetEditor() const { return m_keySetEditor; }
    // The macro panel ("MacroControlItem") over the model's macros in the user device folder;
    // null on pages without one.
    void SetUpMacroPanel();
    CMacroControlUI* MacroPanel() const { return m_macroPanel; }
    // After the macro list changed (a macro added, imported, renamed or deleted): the page's name
    // lists and whatever the page shows or keeps by macro number. The base reloads the name lists.
    virtual void OnMacroListChanged();
    // After the page took another profile (or macro list): the editor's macro names, and the
    // chosen key as the page now has it.
    void RefreshKeySetEditor(std::span<const std::string> macroNames);
    // The page's key list, in page key order (empty on pages without keys).
    virtual std::vector<KeyAssignmentEntry> KeyList() const;
    // Stores an edited key into the current profile (saved at once) and refreshes the key texts;
    // false for a key the page does not have.
    virtual bool StoreKeyAssignment(int index, const KeyAssignmentEntry& entry);
    // Writes the key assignments with the macros they use to the device: 0 success, -1 a
    // transfer failed, a positive count when the macros do not fit.
    virtual int WriteKeyAssignments();
    // The lighting editor ("LightControlItem") and what its handlers ask of the page. The page
    // keeps the lighting record; an edit stores it in the profile, saves, reloads the preview and
    // writes the device's settings record (SendSettings).
    CLightControlUI* LightControl() const { return m_lightControl; }
    LightInfoRecord GetPageLightInfo() override { return m_lightInfo; }
    void SetPageLightInfo(const LightInfoRecord& record) override;
    void SaveProfile() override;
    void ReloadLighting() override;
    void WriteSettings() override;
    void SetAudioLight(const AudioLightInfoRecord& record) override;
    AudioLightInfoRecord GetAudioLight() override { return m_audioLightInfo; }
    // While set, the main window's synchronisation thread draws this page's lights and the
    // page's own light thread rests; clearing it gives the lights back to the page's effect.
    void ClearSyncLighting() override { SetSyncLighting(false); }
    void SetSyncLighting(bool on);
    bool IsSyncLighting() const { return m_syncLighting.load(); }
    void SelectCustomLightGroup(int) override {}
    void FillCustomKeys(bool) override {}

    // Worker control.
    void StartLightThread();
    void StopLightThread();
    uint64_t LightThreadPasses() const { return m_lightThread.Passes(); }
    bool LightThreadRunning() const { return m_lightThread.IsRunning(); }
    bool OpenEventChannel(const InterfaceRecord& record);
    void CloseEventChannel(uint16_t deviceType);
    bool ReopenEventChannel(const InterfaceRecord& record);

    // Host lighting: while on, the light colours go to the device as live frames.
    void SetHostLighting(bool on);
    bool IsHostLighting() const { return m_hostLighting.load(); }
    // The light picture on the page is repainted only while the pointer is over the main window
    // and the window is on screen; frames that would only be painted are skipped otherwise.
    void SetPointerOverWindow(bool over);
    bool IsPointerOverWindow() const { return m_pointerOverWindow.load(); }
    void SetWindowShown(bool shown);

    // The lights are event driven: whatever changes them (an effect step, a colour set from
    // outside, a change of what is seen) calls NoteLightsChanged. It sends the host frame at once
    // (SendHostFrame) and, only when the UI thread has something to do (the picture is seen, or
    // the device switched its profile), asks the strip item for its frame timer when that timer
    // had gone idle. The timer calls TakeLightChange on each tick: true when the lights changed
    // since the last tick (the timer then calls FollowLightChange), false when not (the timer
    // rests until the next change). After a tick RestLightFrames lets the timer rest; false when
    // a change came meanwhile, which the timer then follows at its next tick. Callable from any
    // thread that holds neither the light lock nor the list lock.
    void NoteLightsChanged();
    bool TakeLightChange();
    bool RestLightFrames();
    // Runs the light thread's next step now (settings, link or visibility changed).
    void WakeLightThread() { m_lightThread.Wake(); }

    // Folders: the user's per-kind data folder (created when missing), the shipped defaults.
    std::string UserDataFolder() const;
    std::string DefaultDataFolder() const;
    std::string DefaultProfilePath() const;

    // Set up by the device strip when it creates the page.
    void SetBackend(std::shared_ptr<HidBackend> backend);
    DeviceProtocol& Protocol() { return m_protocol; }
    const InterfaceRecord& Identity() const { return m_identity; }
    void SetIdentity(const InterfaceRecord& identity) { m_identity = identity; }
    void SetDeviceName(std::string name) { m_deviceName = std::move(name); }
    const std::string& DeviceName() const { return m_deviceName; }
    void SetFolderWord(std::string word) { m_folderWord = std::move(word); }
    const std::string& FolderWord() const { return m_folderWord; }
    void SetLightingWord(std::string word) { m_lightingWord = std::move(word); }
    const std::string& LightingWord() const { return m_lightingWord; }
    void SetCounts(int keyCount, int lightCount);
    int KeyCount() const { return m_keyCount; }
    int LightCount() const { return m_lightCount; }
    void SetKindRow(int row) { m_kindRow = row; }
    int KindRow() const { return m_kindRow; }
    void SetShowsPowerLayout(bool shows);
    bool ShowsPowerLayout() const { return m_showsPowerLayout; }
    int DeviceType() const { return m_deviceType; }
    void SetDeviceType(int type) { m_deviceType = type; }
    int SelectedKey() const { return m_selectedKey; }

    // The item and the page are linked both ways; whichever is destroyed first unlinks itself.
    void SetStripItem(IDeviceStripView* item);
    IDeviceStripView* StripItem() const;
    void SetPowerDisplay(IDevicePowerView* display) { m_powerDisplay = display; }
    IDevicePowerView* PowerDisplay() const { return m_powerDisplay; }

    CControlUI* KeyPanel() const { return m_keyPanel; }
    const std::vector<CControlUI*>& KeyButtons() const { return m_keyButtons; }
    const std::vector<CControlUI*>& LightButtons() const { return m_lightButtons; }

    // Lighting state under the light lock.
    template <class F> auto WithLighting(F&& f)
    {
        std::lock_guard lock(m_lightLock);
        return f(m_lighting);
    }
    LightFrameSender& FrameSender() { return m_frameSender; }

    // The status block handed to the power display last (tests, the power display).
    StatusBlock LastPowerStatus() const;

    // Called when the command link goes away: nothing queued for it is sent any more.
    void OnLinkClosed();

protected:
    // Reads the status block on the device thread, marks the link in byte 3 and shows it on the
    // power display from the UI thread; the subclasses' RefreshPowerStatus call it.
    void ReadPowerStatusIntoDisplay();
    // Walks the page's "SelectPanel" and binds its "key_" and "light_" buttons.
    void BindButtonsOfPanel();
    // Shows a light's colour on its button.
    static void ShowLightOnButton(CControlUI* button, LightRgba colour);
    // Gives each shown light button its light's colour.
    void ShowLightsOnButtons(const std::vector<LightRgba>& lights);
    // Shows the current lights on the light buttons while the picture is seen.
    void ShowSeenLights();
    // Hands a host lighting frame to the sender (wired links only).
    void SubmitFrame(std::span<const uint8_t> frame);

    // One step of the light thread while the device is open: runs the effect of the current
    // effect number when it is due and says when the next step is due. The base plays the base
    // effects by the pad's numbering (1 spectrum, 2 breathing, 3 static, 4 flash, 8 off) at the
    // pace of the speed table; the devices replace it with their own numbering.
    virtual std::chrono::milliseconds PlayLightEffect(uint64_t nowMs);
    // Carries one host frame (three alpha-scaled bytes per light) to the device, on the frame
    // sender's thread; returns a LinkResult. The command frame of host lighting unless the
    // device takes its lights otherwise.
    virtual int TransferLightFrame(std::span<const uint8_t> frame);
    // How long after the device asked to be synchronised (0x401) its settings are read again.
    virtual uint32_t SynchroniseDelayMs() const { return 50; }
    // Whether an event code asks for the settings to be read again: 0x401 on either channel and
    // 0x402 on the cable, unless the kind says otherwise.
    virtual bool SynchronisesOn(bool wired, uint16_t code) const { return code == 0x401 || (wired && code == 0x402); }
    // Event codes above 0x401 that do not ask for a read are the device's.
    virtual void OnDeviceEvent(uint16_t code);
    virtual const char* LightThreadExitLine() const { return "MS灯光线程设定退出"; }
    // Whether the frames the light thread computes go to the device (they are then worth
    // computing while the window is hidden).
    virtual bool LightFramesReachDevice() const;
    // Whether a change of the lights is worth a frame timer tick on the UI thread: the picture is
    // seen; the keyboard and the mouse add a profile switch to follow.
    virtual bool WantsLightTick() const;
    bool LightPictureSeen() const { return m_windowShown.load() && m_pointerOverWindow.load(); }

    static uint64_t NowMs();

    // The profile document the lighting record lives in; null while the page keeps none.
    virtual CBasicProfiledata* LightProfileData() { return nullptr; }
    // Finds the lighting editor and sets it up: the kind, the mode names and the slider maxima.
    void SetUpLightControl(const PageNameLists& names);
    // Shows the page's lighting record on the editor (the keyboard adds its audio record).
    virtual void ShowLightOnEditor();
    // Hands the page's lighting record to the light thread's settings.
    void PushLightInfoToEngine();

    DeviceProtocol m_protocol;
    EventChannel m_wiredEvents;
    EventChannel m_wirelessEvents;
    std::string m_deviceName;
    CControlUI* m_keyPanel = nullptr;
    IDeviceStripView* m_stripItem = nullptr;
    IDevicePowerView* m_powerDisplay = nullptr;
    std::string m_folderWord;
    int m_deviceType = 0;
    int m_keyCount = 0;
    int m_lightCount = 0;
    int m_selectedKey = -1;
    int m_functionPage = 1;
    std::vector<CControlUI*> m_keyButtons;
    std::vector<CControlUI*> m_lightButtons;
    std::map<int, int> m_lightToDeviceKey;
    std::map<int, int> m_keyToDeviceKey;
    mutable std::mutex m_listLock;
    mutable std::mutex m_lightLock;
    LightingEngine m_lighting;
    std::atomic<bool> m_hostLighting{true};
    // Nothing reports the pointer before it first moves over the window.
    std::atomic<bool> m_pointerOverWindow{false};
    std::atomic<bool> m_windowShown{true};
    InterfaceRecord m_identity;
    int m_kindRow = -1;
    bool m_showsPowerLayout = false;
    int m_deviceKindIndex = 0;
    std::string m_lightingWord;
    std::array<int, 3> m_lightColourParameters{};
    CTabLayoutUI* m_functionSwitch = nullptr;
    CTabLayoutUI* m_keyFunctionSwitch = nullptr;
    bool m_functionSwitchSearched = false;
    uint64_t m_nextEffectMs = 0;
    StatusBlock m_lastPowerStatus;
    std::shared_ptr<HidBackend> m_backend;
    CDeviceProfileUI* m_profileBar = nullptr;
    CKeySetControlUI* m_keySetEditor = nullptr;
    CMacroControlUI* m_macroPanel = nullptr;
    CLightControlUI* m_lightControl = nullptr;
    LightInfoRecord m_lightInfo;
    AudioLightInfoRecord m_audioLightInfo;
    // Set while the main window drives this page's lighting together with the other devices'.
    std::atomic<bool> m_syncLighting{false};
    std::string m_currentProfileId;

private:
    std::chrono::milliseconds LightThreadPass();
    // Whether anybody would see or receive a light frame now.
    bool LightOutputWanted() const;
    void OnEventCode(bool wired, uint16_t code);

    WorkerThread m_lightThread;
    JobQueue m_deviceJobs;
    // Expires with the page; results of device jobs posted to the UI thread check it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    LightFrameSender m_frameSender;
    std::once_flag m_frameSenderStarted;
    std::atomic<uint64_t> m_lightGeneration{1};
    uint64_t m_shownGeneration = 0; // the frame timer's, UI thread only
    // The connect timer starts the frame timer first; until its first tick finds nothing new the
    // timer is the connect sequence's, and changes do not start it early.
    std::atomic<bool> m_frameTimerIdle{false};
};

// Splits a control name such as "key_12" into its prefix's number; -1 when the name does not
// start with prefix or the rest is not a plain decimal number.
int IndexAfterPrefix(std::string_view name, std::string_view prefix);

} // namespace korvalis
