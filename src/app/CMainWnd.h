#pragma once

#include "app/AudioFrames.h"
#include "app/LightSync.h"
#include "app/MainRoutes.h"
#include "app/ShellPlatform.h"
#include "app/SkinObserver.h"
#include "app/WorkerSlots.h"
#include "ui/WindowImplBase.h"
#include "update/UpdateCheck.h"

#include <json/value.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvalis {

class AudioCompanion;
class CControlUI;
class CDeviceHook;
class IBusPeers;
struct CopyDataBlock;
class CAboutWnd;
class CSetWnd;
class DeviceStrip;

// The program's one top-level window and its controller: the title bar, the tray icon and its
// menu, the device strip and pages, the worker threads, the window timers, and the routing of
// every notification and window message to the operation that handles it.
class CMainWnd : public WindowImplBase, public ReceiverImpl<SkinChangedParam> {
public:
    static constexpr const char* kClassName = "MainWnd";
    static constexpr const char* kTitle = "KORVALIS Control Center";
    static constexpr const char* kTrayTip = "KORVALIS Control Center";

    // Timers of the window (one-shot: each handler kills its timer first), and their delays.
    static constexpr uint32_t kTimerFit = 1011;
    static constexpr uint32_t kFitDelayMs = 100; // after start-up, once the pages are laid out
    static constexpr uint32_t kTimerTrayMenu = 1032;
    static constexpr uint32_t kTrayMenuDelayMs = 10; // lets the tray click finish first
    static constexpr uint32_t kTimerProfileSwitch = 1055;
    static constexpr uint32_t kProfileSwitchDelayMs = 400; // a quick run through the list settles
    // 1066: game lighting ends (GameLighting.h).
    // One step of the key-test picture ("zyntoms_dkey_test_0"): it moves by the stored offset,
    // which grows by 10 each step. Started only while that picture is shown.
    static constexpr uint32_t kTimerKeyTest = 1002;

    // The worker slots the window uses.
    static constexpr int kSlotDetection = 0;
    static constexpr int kSlotCompanion = 1;
    static constexpr int kSlotLightSync = 8;

    CMainWnd();
    ~CMainWnd() override;

    // The main window of the process, for code that posts to it; null when there is none.
    static CMainWnd* Instance();

    std::string GetWindowClassName() const override { return kClassName; }
    std::string GetSkinFile() override { return "XML_MAIN"; }
    void InitWindow() override;
    void OnFinalMessage() override;
    CControlUI* CreateControl(std::string_view className) override;
    void Notify(TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(uint32_t uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
    LRESULT OnDestroy(WPARAM wParam, LPARAM lParam, bool& bHandled) override;

    virtual void HandleTimer(uint32_t timerId);
    virtual void HandleItemActivate(TNotifyUI& msg);
    virtual void HandleSetFocus(TNotifyUI& msg);

    // Window placement: restore, choose the DPI by the monitor (144 above 1500 × 960, else 96),
    // size 1000 × 640 at 96 DPI scaled to it, centre, and show again only when it was shown.
    void FitWindow();
    static int FitDpiForScreen(int width, int height);

    // Brings the window back from the tray or from behind other windows; restore also takes it
    // out of the minimised or maximised state.
    void BringToFront(bool restore = true);

    // Text of a language key, read back through the hidden "str_test" label.
    std::string LanguageText(std::string_view key);

    // The current device page; null while no device is connected.
    CControlUI* CurrentPage() const;
    size_t DeviceCount() const;

    // Locks the device strip and the profile panel while a recording runs or key edits are
    // unsaved: with withDeviceStrip they are enabled exactly when idle; the key editor's save
    // and cancel buttons are enabled exactly when not idle. The window remembers idle.
    void SetEditState(bool withDeviceStrip, bool idle);
    bool IsIdle() const { return m_idle; }

    // Shows the message window over this one (OK only unless askCancel); 1 for OK.
    int Message(std::string_view textKey, bool askCancel = false);
    // Shows the result of writing a profile to the device: 0 success, -1 and others fail.
    void ShowProfileWriteResult(int result);

    void OpenAboutWindow();
    // The skin picker under "skinbtn".
    void OpenSkinPicker();
    // A skin change: "root" takes the colour (and no image) or the image (and no colour).
    bool Receive(const SkinChangedParam& param) override;
    // The settings window: beside this window's top-right corner, or centred (menu command,
    // message 3093). Nothing when one is open already.
    void OpenSettingsWindow(bool centred);
    CSetWnd* SettingsWindow() const { return m_settings; }
    // The entries the settings window checks: the model table with the firmware versions of
    // the strip's devices in strip order and the program's own version; those with a version.
    std::vector<UpdateEntry> BuildUpdateList() const;
    // The update server the settings window asks; empty: UpdateServerUrl() (tests set it).
    std::string updateServerOverride;

    // The open and save dialogs over this window; nothing when cancelled or without a desktop.
    std::optional<std::string> AskOpenFile(const FileFilter& filter);
    std::optional<std::string> AskSaveFile(const FileFilter& filter);
    // Asks for a profile document to import: a JSON object with both "profilename" and
    // "profileUUID"; anything else is not a profile and gives nothing.
    std::optional<Json::Value> AskProfileToImport();
    void CloseChildWindows();

    // Languages of "Language.config": the saved choice, and applying one.
    int ReadSavedLanguage() const;
    // kRestored: the start-up applies the saved or the desktop's language and writes nothing;
    // kChosen: the user chose it, and it is saved.
    enum class LanguageSource { kRestored, kChosen };
    void ApplyLanguage(int index, LanguageSource source = LanguageSource::kChosen);
    int GetLanguageIndex() const { return m_languageIndex; }
    // Stores the language's identifier as "LANGUAGE" in the settings store.
    static bool SaveLanguageId(int64_t id);
    // Removes every font of the window and adds the skin's font set with face.
    void RebuildFonts(std::string_view face);
    const std::string& FontFace() const { return m_fontFace; }
    int FontRebuilds() const { return m_fontRebuilds; }

    int GetDpi() const { return m_dpi; }
    bool IsLightOwner() const { return m_lightOwner != 0; }
    bool IsInitDone() const { return m_initDone; }
    bool IsAwake() const;
    bool IsTrayShown() const { return m_trayShown; }
    // "nodevice_ok_btn": the window goes to the tray, or without one to the task bar, so that it
    // can always be brought back.
    void OnNoDeviceOk();
    // Whether a click on the named control reaches a handler (a row without one belongs to a
    // feature that is not built yet).
    bool HasClickHandler(std::string_view name) const;
    WorkerSlots& Workers() { return *m_workers; }
    CDeviceHook& Hook() { return *m_hook; }
    const std::vector<MainRoute>& Routes() const { return m_routes; }
    // The connected devices: slots, detection thread, strip items and pages (null before
    // "windowinit" and after the window is destroyed).
    DeviceStrip* Strip() const { return m_strip.get(); }
    // Started by the desktop session ("--hidden"), before Create: the window stays in the tray
    // (minimised when there is no tray), the devices open without waiting for a first picture,
    // and the end of the first scan does not bring the window up.
    void SetStartHidden(bool hidden) { m_startHidden = hidden; }
    // For timing the start: the run ends at the first picture, so what waits for it (the
    // device pages and the devices) is not started.
    void SetEndAtFirstPaint(bool end) { m_endAtFirstPaint = end; }
    bool DevicesStarted() const { return m_devicesStarted; }

    // The operations the click table reaches in this window.
    void OnCloseButton();
    void ToggleLightOwner();
    void SetLightOwner(int owner);
    // Host lighting of the keyboard, mouse and mouse pad pages follows the light owner.
    void PassLightOwnerToPages(int owner);
    void ClampDpiEdit(TNotifyUI& msg, int index);
    // While "zynto_DPI_slider_" + index moves, its edit shows the value (clamped as the edit is).
    void MirrorDpiSlider(TNotifyUI& msg, int index);

    // A block another program sent (kMsgCopyData): level frames (kind 1) and colour blocks
    // (kind 2) of the audio companion go to the first keyboard page; other kinds and blocks of
    // a wrong size are ignored.
    void OnCopyData(const CopyDataBlock& block);
    // "deng_same_mode": the shown device's mode on every device, kept in step by the
    // synchronisation thread (slot 8).
    bool OnSameMode();
    LightSync& LightSynchronisation() { return *m_lightSync; }
    const AudioFrameStep& AudioFrames() const { return m_audioFrames; }

    // The version shown in the about window.
    static std::string VersionText();

    // Work that the detection and lighting threads of later layers run in their slots; empty
    // until those layers provide it.
    std::function<void(WorkerParam&)> detectionWorker;
    std::function<void(WorkerParam&)> companionWorker;
    std::function<void(WorkerParam&)> lightSyncWorker;

    // The local message bus (ShellStartup serves it): its peers are the other programs' windows.
    // With a bus the window starts the audio companion at "windowinit" and keeps it alive from
    // worker slot 1; without one (tests of the window alone) there is no companion.
    void SetMessageBus(IBusPeers* bus, const std::string& busPath);
    IBusPeers* MessageBus() const { return m_bus; }
    AudioCompanion* Companion() const { return m_companion.get(); }
    // The companion is connected (or was started): it gets the start-up commands.
    void SendCompanionStartup();
    // Game lighting: what a game message did (game_lighting::kTaken, kNoPage, kRefused).
    int OnGameMessage(WPARAM kind, LPARAM mode);
    // korvalis-ctl sync: clicks the shown page's "deng_same_mode". 1 done, 0 no device shown,
    // -1 the shown mode cannot be shared, -2 nothing handles the button in this build.
    int RequestSameMode();
    // The diagnostic answer: the device table to the "WorkTool" peer, when one is connected.
    void AnswerWorkToolQuery();

    // The four ordered device page lists, filled by the device strip.
    std::vector<CControlUI*> keyboards;
    std::vector<CControlUI*> mice;
    std::vector<CControlUI*> mousePads;
    std::vector<CControlUI*> headsets;

private:
    void OnWindowInit();
    // After the first paint: pre-creates the device pages and starts the detection and the
    // other workers.
    void StartDevices();
    void ShowTrayIcon(); // once; nothing when the desktop has no tray
    void OnTrayIcon(LPARAM lParam);
    void OpenTrayMenu();
    void OnMenuCommand(const std::string& name);
    bool Route(TNotifyUI& msg);
    void ShowNoDevicePanel();
    void StopWorkers();
    void StartCompanion();
    void OnCompanionStartFailed();

    void UpdateMaxRestore(bool maximized);

    std::vector<MainRoute> m_routes;
    CNotifyPump m_mainPage; // the "mainpage" virtual window; pages add their handlers to it
    std::unique_ptr<WorkerSlots> m_workers;
    std::unique_ptr<CDeviceHook> m_hook; // key capture and macro recording
    std::unique_ptr<DeviceStrip> m_strip;
    std::shared_ptr<LightSync> m_lightSync = std::make_shared<LightSync>();
    AudioFrameStep m_audioFrames;
    CControlUI* m_titleButtons[9] = {};
    CAboutWnd* m_about = nullptr;
    CSetWnd* m_settings = nullptr;
    WindowImplBase* m_skinPicker = nullptr; // deletes itself; valid while m_skinPickerAlive is
    std::weak_ptr<int> m_skinPickerAlive;
    int m_dpi = 96;
    int m_languageIndex = -1;
    std::string m_fontFace;
    int m_fontRebuilds = 0;
    int m_lightOwner = 1;
    int m_active = 0;
    int m_hover = 0;
    int m_displayChanged = 0;
    int m_keyTestOffset = 0;
    bool m_initDone = false;
    bool m_fitPending = false;
    bool m_idle = true;
    bool m_trayShown = false;
    bool m_trayAsked = false; // the desktop was asked for a tray once (ShowTrayIcon)
    bool m_devicesStarted = false;
    bool m_startHidden = false;
    bool m_endAtFirstPaint = false;
    bool m_fittedAtInit = false; // the start-up's fit timer then has nothing left to do
    bool m_workersStopped = false;
    int m_primaryWidth = 0;
    int m_primaryHeight = 0;
    IBusPeers* m_bus = nullptr;
    std::unique_ptr<AudioCompanion> m_companion;
    bool m_companionFailureShown = false;
};

} // namespace korvalis
