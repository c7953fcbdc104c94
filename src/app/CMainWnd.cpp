#include "app/CMainWnd.h"
#include "devices/headset/HeadsetAudio.h"

#include "BuildConfig.h"
#include "app/AudioCompanion.h"
#include "app/CAboutWnd.h"
#include "app/CMsgWnd.h"
#include "app/CSetWnd.h"
#include "app/CSkinFrame.h"
#include "app/DeviceHook.h"
#include "app/GameLighting.h"
#include "app/MacroRoutes.h"
#include "app/KeyEditorRoutes.h"
#include "app/ShellMessages.h"
#include "app/ShellPlatform.h"
#include "app/ShellWindows.h"
#include "controls/CAudioRecordUI.h"
#include "controls/CDeviceKeyButtonUI.h"
#include "controls/CSelectPanelUI.h"
#include "discovery/CDeviceOptionUI.h"
#include "devices/CHalvorynUSBDevice.h"
#include "devices/keyboard/CHalvorynKeyboardDevice.h"
#include "devices/mouse/CHalvorynMouseDevice.h"
#include "discovery/DeviceStrip.h"
#include "editors/CDeviceProfileUI.h"
#include "editors/CKeySetControlUI.h"
#include "platform/DebugLog.h"
#include "platform/JsonFile.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"
#include "ui/CButtonUI.h"
#include "ui/CMenuWnd.h"
#include "ui/CProgressUI.h"
#include "ui/CResourceManager.h"

#include <algorithm>
#include <utility>
#include <atomic>
#include <cstdlib>

namespace korvalis {

namespace {

CMainWnd* g_mainWnd = nullptr;
// Cleared while the system sleeps: device traffic started by messages, timers and the tray waits.
std::atomic<bool> g_awake{true};

constexpr const char* kTitleButtonNames[9] = {"closebtn",    "maxbtn",   "restorebtn",   "minbtn", "skinbtn",
                                              "gamemodebtn", "cloudbtn", "smarteyesbtn", "setbtn"};

// The wake the end of the first device scan posts (a second copy posts 1).
constexpr LPARAM kWakeAfterFirstScan = 2;

// The faces of the languages (a face may list fallbacks). Simplified Chinese, Traditional
// Chinese and Thai have their own; every other language shares the default face: Noto Sans for
// Latin, Cyrillic and Vietnamese, Noto Sans Symbols for arrows (so that an English page never
// opens the large CJK face for one), then Noto Sans CJK JP for kana, Hangul and Japanese kanji.
constexpr int kLanguageSimplifiedChinese = 0;
constexpr int kLanguageTraditionalChinese = 2;
constexpr int kLanguageThai = 15;
constexpr const char* kFaceSimplifiedChinese = "Noto Sans CJK SC,Noto Sans";
constexpr const char* kFaceTraditionalChinese = "Noto Sans CJK TC,Noto Sans";
constexpr const char* kFaceThai = "Noto Sans Thai,Noto Sans";
constexpr const char* kFaceDefault = "Noto Sans,Noto Sans Symbols,Noto Sans CJK JP";

bool HasOwnFace(int index)
{
    return index == kLanguageSimplifiedChinese || index == kLanguageTraditionalChinese || index == kLanguageThai;
}

const char* FaceOfLanguage(int index)
{
    switch (index) {
    case kLanguageSimplifiedChinese:
        return kFaceSimplifiedChinese;
    case kLanguageTraditionalChinese:
        return kFaceTraditionalChinese;
    case kLanguageThai:
        return kFaceThai;
    default:
        return kFaceDefault;
    }
}

// The desktop's locale ("zh_TW.UTF-8", "de_DE", "pt_BR@euro") as language and region.
std::pair<std::string, std::string> DesktopLocale()
{
    for (const char* n : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(n);
        if (v == nullptr || *v == '\0') {
            continue;
        }
        std::string locale(v);
        locale = locale.substr(0, locale.find_first_of(".@"));
        size_t sep = locale.find('_');
        if (sep == std::string::npos) {
            return {locale, {}};
        }
        return {locale.substr(0, sep), locale.substr(0, sep) + "_" + locale.substr(sep + 1)};
    }
    return {};
}

// The dot on "setbtn" while a check has found updates.
constexpr const char* kSettingsBadgeImage = "file='common/icons/badge.svg' dest='26,4,36,14'";

// The title-bar buttons that open a feature of their own (the others are the window's).
constexpr const char* kTitleFeatureButtons[] = {"gamemodebtn", "cloudbtn", "smarteyesbtn", "skinbtn", "setbtn"};

// Texts of "control_light_status"; they are language keys, so a language may translate them.
constexpr const char* kLightOwnerOnText = "控制灯光";
constexpr const char* kLightOwnerOffText = "不控制灯光";

struct FontEntry {
    int id; // -1 = the default font
    int size;
    bool bold;
    bool underline;
};
constexpr FontEntry kFontSet[] = {
    {0, 15, false, false},  {-1, 14, false, false}, {1, 14, false, true},  {2, 18, false, false},
    {3, 30, false, false},  {4, 16, false, false},  {5, 20, false, false}, {6, 22, false, false},
    {7, 14, false, false},  {8, 12, false, false},  {9, 11, false, false}, {10, 10, false, false},
    {11, 28, false, false}, {50, 18, true, false},
};

// Element names the skin may use for the program's controls. Rows with a layout file build a
// subtree from it; the others create the class (once its layer exists).
struct ControlRow {
    const char* element;
    CControlUI* (*create)();
    const char* layout;
};
const ControlRow kControlRows[] = {
    {"CircleProgress", nullptr, nullptr},
    {"SelectPanel", [] { return static_cast<CControlUI*>(new CSelectPanelUI); }, nullptr},
    {"DeviceKeyButton", [] { return static_cast<CControlUI*>(new CDeviceKeyButtonUI); }, nullptr},
    {"HandImgButton", nullptr, nullptr},
    {"AudioRecord", [] { return static_cast<CControlUI*>(new CAudioRecordUI); }, nullptr},
    {"HandImgSelectButton", nullptr, nullptr},
    {"RedioMacroButton", nullptr, nullptr},
    {"ComboEditContainerElement", nullptr, nullptr},
    {"HalvorynMousePadDevice", nullptr, nullptr},
    {"HalvorynHS6533Device", nullptr, nullptr},
    {"HalvorynMouseDevice", nullptr, nullptr},
    {"HalvorynKeyboardDevice", nullptr, nullptr},
    {"DeviceProfile", nullptr, nullptr},
    {"LightControl", nullptr, nullptr},
    {"MagicControl", nullptr, nullptr},
    {"Voice6533Control", nullptr, nullptr},
    {"KeySetControl", [] { return static_cast<CControlUI*>(new CKeySetControlUI); }, nullptr},
    {"ShootControl", nullptr, nullptr},
    {"DeviceProfileUI", nullptr, "XML/CustomControlXML/DeviceProfile.xml"},
    {"LightSetControlUI", nullptr, "XML/CustomControlXML/LightControl.xml"},
    {"Voice6533SetControlUI", nullptr, "XML/CustomControlXML/Voice6533Control.xml"},
    {"MagicSetControlUI", nullptr, "XML/CustomControlXML/MagicControl.xml"},
    {"KeySetControlUI", nullptr, "XML/CustomControlXML/KeySetControl.xml"},
    {"MacroSetControlUI", nullptr, "XML/CustomControlXML/MacroControl.xml"},
    {"ShootKeySetControlUI", nullptr, "XML/CustomControlXML/ShootControl.xml"},
    {"VirtualSetControlUI", nullptr, "XML/CustomControlXML/VirtualSet.xml"},
};

} // namespace

CMainWnd::CMainWnd()
    : m_routes(BuildMainRoutes()), m_workers(std::make_unique<WorkerSlots>(this)),
      m_hook(std::make_unique<CDeviceHook>())
{
    AddMessageHandler(DUI_MSGTYPE_ITEMACTIVATE, [this](TNotifyUI& msg) { HandleItemActivate(msg); });
    AddMessageHandler(DUI_MSGTYPE_SETFOCUS, [this](TNotifyUI& msg) { HandleSetFocus(msg); });
    AddVirtualWnd("mainpage", &m_mainPage);
    lightSyncWorker = [sync = m_lightSync](WorkerParam& param) { sync->Run(param); };
}

CMainWnd::~CMainWnd()
{
    RemoveObserver();
    if (!m_skinPickerAlive.expired()) {
        m_skinPicker->DestroyWindow(); // it goes with the window it hangs under
    }
    RemoveVirtualWnd("mainpage");
    StopWorkers();
    m_strip.reset(); // its pages and threads go before the controls they point at
    if (g_mainWnd == this) {
        g_mainWnd = nullptr;
        HeadsetAudio::SetMessageSink({});
    }
    ShellWindows::Remove(this);
}

CMainWnd* CMainWnd::Instance()
{
    return g_mainWnd;
}

bool CMainWnd::IsAwake() const
{
    return g_awake.load();
}

std::string CMainWnd::VersionText()
{
    return std::string("V") + KORVALIS_VERSION;
}

void CMainWnd::InitWindow()
{
    DebugLine("InitWindow");
    CResourceManager::Instance().LoadLanguage("lan_en.xml");
    for (int i = 0; i < 9; ++i) {
        m_titleButtons[i] = m_PaintManager.FindControl(kTitleButtonNames[i]);
    }
    // A title-bar button whose feature is not built yet would do nothing when clicked: it stays
    // hidden until its route gets a handler.
    for (const char* name : kTitleFeatureButtons) {
        if (CControlUI* button = m_PaintManager.FindControl(name); button != nullptr && !HasClickHandler(name)) {
            button->SetVisible(false);
        }
    }
    if (CControlUI* version = m_PaintManager.FindControl("status_version")) {
        version->SetText(VersionText());
    }
    SkinObserver().AddReceiver(this);
    if (std::optional<SkinChangedParam> skin = ReadSkinChoice()) {
        Receive(*skin);
    }
    g_mainWnd = this;
    // The headset audio library's start-up failures are shown over this window.
    HeadsetAudio::SetMessageSink([this](std::string_view text) {
        const std::string_view textId = HeadsetAudio::MessageTextId(text);
        ShowMessage(this, {}, textId.empty() ? text : textId, m_dpi, !textId.empty(), MessageButtons::kOk);
    });
    ShellWindows::Add(this);
    // Started hidden, the tray decides at once how the window waits (minimised without one); shown,
    // it comes after the first picture: asking the desktop for a tray means a round trip to the
    // session bus (and without one, a failed attempt to start it).
    if (m_startHidden) {
        ShowTrayIcon();
    }
}

void CMainWnd::ShowTrayIcon()
{
    if (m_trayAsked) {
        return; // asked already: a hidden start asks before the first picture would
    }
    m_trayAsked = true;
    if (IShellPlatform* platform = GetShellPlatform(); platform != nullptr && platform->IsTrayAvailable()) {
        platform->ShowTrayIcon(this, kMsgTrayIcon, "common/app_icon.svg", kTrayTip);
        m_trayShown = true;
    }
}

void CMainWnd::OnFinalMessage()
{
    ShellWindows::Remove(this);
}

CControlUI* CMainWnd::CreateControl(std::string_view className)
{
    for (const ControlRow& row : kControlRows) {
        if (!EqualsNoCase(row.element, className)) {
            continue;
        }
        if (row.create != nullptr) {
            return row.create();
        }
        if (row.layout != nullptr) {
            CDialogBuilder builder;
            return builder.Create(row.layout, this, &m_PaintManager);
        }
        return nullptr;
    }
    return nullptr;
}

// ---- notifications -----------------------------------------------------------------------------

void CMainWnd::Notify(TNotifyUI& msg)
{
    const std::string name = msg.pSender != nullptr ? msg.pSender->GetName() : std::string();
    if (msg.sType != DUI_MSGTYPE_TIMER) {
        DebugLine(msg.sType + " " + name);
    }
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
        OnWindowInit();
    } else if (msg.sType == DUI_MSGTYPE_WINDOWSIZE) {
        if (name == "root" && m_fitPending) {
            m_fitPending = false;
            FitWindow();
        }
    } else {
        Route(msg);
        if (msg.sType == DUI_MSGTYPE_ITEMSELECT &&
            std::any_of(kKeySaveOnSelectLists.begin(), kKeySaveOnSelectLists.end(),
                        [&](const std::string& list) { return EqualsNoCase(list, name); })) {
            // Picking in any of the key-assignment lists saves the key at once, as the save button.
            key_editor::Save(*this);
        }
    }
    if (msg.sType != "click_wpremove" && msg.sType != "click_wpedit") {
        WindowImplBase::Notify(msg);
    }
}

bool CMainWnd::HasClickHandler(std::string_view name) const
{
    for (const MainRoute& route : m_routes) {
        if (route.type == DUI_MSGTYPE_CLICK && RouteMatches(route, name)) {
            return static_cast<bool>(route.handler);
        }
    }
    return false;
}

void CMainWnd::OnNoDeviceOk()
{
    if (m_trayShown) {
        ShowWindow(false);
        if (m_strip) {
            m_strip->SetWindowShown(false);
        }
        return;
    }
    // Without a tray icon a hidden window could only be reached by starting a second copy.
    SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

bool CMainWnd::Route(TNotifyUI& msg)
{
    if (msg.pSender == nullptr) {
        return false;
    }
    const std::string& name = msg.pSender->GetName();
    for (const MainRoute& route : m_routes) {
        if (route.type != msg.sType || !RouteMatches(route, name)) {
            continue;
        }
        if (route.handler) {
            route.handler(*this, msg, route.match == RouteMatch::kPrefix ? SplitIndexedName(name).second : 0);
        } else {
            DebugLine(msg.sType + " " + name + ": for the " + route.owner + ", not built yet");
        }
        return true;
    }
    return false;
}

void CMainWnd::HandleItemActivate(TNotifyUI& msg)
{
    if (msg.pSender != nullptr && msg.pSender->GetName() == "macro_action") {
        macro_editor::OnActionActivated(*this);
    }
}

void CMainWnd::HandleSetFocus(TNotifyUI& msg)
{
    if (msg.pSender != nullptr && msg.pSender->GetName() == "keyset_keyboard_text_edit") {
        PostMessage(kMsgKeyCapture, 1, 0);
    }
}

void CMainWnd::OnWindowInit()
{
    // The window message filter of other desktops has no counterpart here: named messages
    // arrive through the local socket of the program, open to this user only.
    DebugPrintf("light owner announced: %d", m_lightOwner);
    ApplyLanguage(ReadSavedLanguage(), LanguageSource::kRestored);
    if (Host* host = CPaintManagerUI::GetHost()) {
        UIRect screen = host->PrimaryScreenRect();
        m_primaryWidth = screen.Width();
        m_primaryHeight = screen.Height();
    }
    DeviceStrip::Hooks hooks;
    hooks.firstScanDone = [this] {
        // Wakes this window as a second copy would: it then shows or hides "No_device_Link".
        if (Messages().MsgInstance != 0) {
            PostMessage(Messages().MsgInstance, 0, kWakeAfterFirstScan);
        }
    };
    hooks.closeSubWindows = [this] { CloseChildWindows(); };
    // A recording on the page of a device that leaves ends there (and is saved): the capture,
    // and with it any keyboard grab, never outlives the page it records for.
    hooks.stopMacroRecording = [this] { macro_editor::StopRecording(*this); };
    m_strip = std::make_unique<DeviceStrip>(m_PaintManager, nullptr, std::move(hooks));
    ShowNoDevicePanel();
    SetLightOwner(m_lightOwner);
    // Fitted before it is shown: the first picture is painted once, at the size and DPI it keeps,
    // instead of at the layout's size and again 100 ms later (and the fonts and pictures of the
    // first DPI are never made).
    FitWindow();
    m_fittedAtInit = true;
    if (!m_startHidden) {
        ShowWindow(true, true);
    } else if (!m_trayShown) {
        // Without a tray a hidden window could only be reached by starting a second copy.
        ShowWindow(true, false);
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    }
    SetTimer(kTimerFit, kFitDelayMs);
    m_initDone = true;
    // The window's own controls come first; the tray, the device pages and the devices wait until
    // its first picture is on screen.
    std::weak_ptr<int> alive = GetAliveToken();
    auto afterFirstPicture = [this, alive] {
        if (alive.expired() || !IsWindow()) {
            return;
        }
        ShowTrayIcon();
        if (m_strip && !m_devicesStarted) {
            StartDevices();
        }
    };
    if (m_endAtFirstPaint) {
        return;
    }
    // Started hidden there may never be a picture: the devices (and host lighting) start now.
    if (HostWindow* window = GetHostWindow(); window != nullptr && !m_startHidden) {
        window->AfterFirstPaint(afterFirstPicture);
    } else {
        afterFirstPicture();
    }
}

void CMainWnd::StartDevices()
{
    m_devicesStarted = true;
    m_strip->PreCreatePages();
    PassLightOwnerToPages(m_lightOwner);
    m_strip->SetWindowShown(IsWindowVisible() && !IsMinimized());
    if (detectionWorker) {
        m_workers->Start(kSlotDetection, detectionWorker);
    } else {
        m_strip->StartDetection();
    }
    if (companionWorker) {
        m_workers->Start(kSlotCompanion, companionWorker);
    } else if (m_companion) {
        StartCompanion();
    }
    if (lightSyncWorker) {
        m_workers->Start(kSlotLightSync, lightSyncWorker);
    }
}

// ---- messages ----------------------------------------------------------------------------------

LRESULT CMainWnd::HandleCustomMessage(uint32_t uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled)
{
    const ShellMessages& m = Messages();
    bHandled = true;
    if (uMsg == WM_ACTIVATE) {
        m_active = wParam != 0 ? 1 : 0;
        // A key capture belongs to the window the user works in: it ends when the user turns to
        // another window (whose keys a grab of the keyboards would otherwise hold) and starts
        // again when the key field still has the focus on return.
        if (m_active == 0 && m_hook->IsInstalled() && m_hook->Kind() == 1) {
            m_hook->RemoveHooks();
        } else if (m_active != 0 && !m_hook->IsInstalled()) {
            if (CControlUI* focus = m_PaintManager.GetFocus(); focus && focus->GetName() == "keyset_keyboard_text_edit") {
                PostMessage(kMsgKeyCapture, 1, 0);
            }
        }
        return 0;
    }
    if (uMsg == kMsgMouseLeave || uMsg == kMsgMouseHover) {
        DebugLine(uMsg == kMsgMouseLeave ? "鼠标移出" : "鼠标移入");
        m_hover = uMsg == kMsgMouseHover ? 1 : 0;
        if (m_strip) {
            m_strip->SetPointerOverWindow(m_hover != 0);
        }
        return 0;
    }
    if (m.MsgInstance != 0 && uMsg == m.MsgInstance) {
        DebugPrintf("软件标示 %u，%xd%xd", uMsg, static_cast<unsigned>(wParam),
                    static_cast<unsigned>(lParam));
        if (lParam == kWakeAfterFirstScan && m_startHidden && (!IsWindowVisible() || IsMinimized())) {
            ShowNoDevicePanel(); // started hidden: the window stays where the session put it
            return 0;
        }
        // A restore after the first scan would undo a maximise the user made while the devices
        // were looked for: that wake restores only a minimised window.
        BringToFront(lParam != kWakeAfterFirstScan || IsMinimized());
        return 0;
    }
    if (m.MsgSettingsRelay != 0 && uMsg == m.MsgSettingsRelay) {
        if (m_settings != nullptr) {
            m_settings->PostMessage(uMsg, wParam, lParam);
        }
        return 0;
    }
    if (m.MsgLightOwnerSet != 0 && uMsg == m.MsgLightOwnerSet) {
        if (wParam == 1 && (lParam == 0 || lParam == 1)) {
            SetLightOwner(static_cast<int>(lParam));
        }
        return 0;
    }
    if (m.MsgWorkToolQuery != 0 && uMsg == m.MsgWorkToolQuery) {
        AnswerWorkToolQuery();
        return 0;
    }
    if (uMsg == kMsgPowerBroadcast) {
        if (wParam == kPowerResumeAutomatic) {
            g_awake = true;
            PassLightOwnerToPages(m_lightOwner);
        } else if (wParam == kPowerSuspend) {
            g_awake = false;
            PassLightOwnerToPages(0);
        }
        return 0;
    }
    if (!g_awake) {
        return 0;
    }
    if (m.hook[0] != 0 && uMsg == m.hook[0]) {
        // "WM_HOOK_KEY_SINGLEKEY_MSG": a key for the key assignment editor's capture.
        const auto* key = reinterpret_cast<const HookKeyRecord*>(lParam);
        if (key != nullptr && (wParam == kHookKeyDown || wParam == kHookSysKeyDown)) {
            key_editor::OnCapturedKey(*this, static_cast<uint8_t>(key->scanCode), (key->flags & 1) != 0);
        }
        return 0;
    }
    for (size_t i = 0; i < std::size(m.hook); ++i) {
        if (m.hook[i] != 0 && uMsg == m.hook[i]) {
            if (!macro_editor::OnHookMessage(*this, i, wParam, lParam)) {
                DebugPrintf("hook message %s 0x%x: no macro recording on the current page",
                            std::string(kHookMessageNames[i]).c_str(), static_cast<unsigned>(wParam));
            }
            return 0;
        }
    }
    for (uint32_t id : m.game) {
        if (id != 0 && uMsg == id) {
            return OnGameMessage(wParam, lParam);
        }
    }
    switch (uMsg) {
    case kMsgInterfaceClaimed:
    case kMsgInterfaceLost:
    case kMsgStripItem:
        if (m_strip) {
            m_strip->HandleMessage(uMsg, static_cast<uintptr_t>(wParam), static_cast<intptr_t>(lParam));
        }
        return 0;
    case kMsgOpenSettingsCentred:
        OpenSettingsWindow(true);
        return 0;
    case kMsgClearSettingsBadge:
        if (auto* setbtn = dynamic_cast<CButtonUI*>(m_PaintManager.FindControl("setbtn"))) {
            setbtn->SetForeImage("");
        }
        return 0;
    case kMsgSetSettingsBadge:
        if (auto* setbtn = dynamic_cast<CButtonUI*>(m_PaintManager.FindControl("setbtn"))) {
            setbtn->SetForeImage(kSettingsBadgeImage);
        }
        return 0;
    case kMsgNothing:
        return 0;
    case kMsgLanguageChanged:
        ApplyLanguage(static_cast<int>(wParam));
        return 0;
    case kMsgShowProgress:
        if (CControlUI* progress = m_PaintManager.FindControl("setting_progress")) {
            progress->SetVisible(true);
        }
        return 0;
    case kMsgDpiNote:
        DebugLine("界面 DPI 1发生变化");
        return 0;
    case kMsgKeyCapture:
        if (wParam != 0) {
            m_hook->InstallHooks(1, this, true, true);
        } else {
            m_hook->RemoveHooks();
        }
        return 0;
    case WM_DPICHANGED: {
        int dpi = static_cast<int>(wParam & 0xFFFF);
        if (m_PaintManager.SetDPI(dpi)) {
            m_dpi = dpi;
        }
        m_PaintManager.ClearImageCache();
        CenterWindow();
        m_PaintManager.NeedUpdate();
        m_PaintManager.Invalidate();
        DebugLine("界面 DPI 发生变化");
        return 0;
    }
    case kMsgTrayIcon:
        OnTrayIcon(lParam);
        return 0;
    case WM_MENUCLICK:
        if (lParam != 0) {
            OnMenuCommand(reinterpret_cast<const MenuCommand*>(lParam)->name);
        }
        return 0;
    case WM_TIMER:
        HandleTimer(static_cast<uint32_t>(wParam));
        return 0;
    case kMsgCopyData:
        if (lParam != 0) {
            OnCopyData(*reinterpret_cast<const CopyDataBlock*>(lParam));
        }
        return 0;
    case kMsgCompanionStarted:
        SendCompanionStartup();
        return 0;
    case kMsgCompanionStartFailed:
        OnCompanionStartFailed();
        return 0;
    case kMsgSameModeRequest:
        return RequestSameMode();
    case kMsgDisplayChange:
        DebugLine("显示器分辨率发生变化");
        m_displayChanged = 1;
        FitWindow();
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        return 0;
    case WM_SIZE:
        UpdateMaxRestore(wParam == 2);
        if (m_strip) {
            // A minimised window is not painted; the pages' light pictures rest meanwhile.
            if (wParam == 1) {
                m_strip->SetWindowShown(false);
            } else if (IsWindowVisible()) {
                m_strip->SetWindowShown(true);
            }
        }
        bHandled = false;
        return 0;
    default:
        break;
    }
    bHandled = false;
    return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

LRESULT CMainWnd::OnDestroy(WPARAM, LPARAM, bool& bHandled)
{
    if (IShellPlatform* platform = GetShellPlatform(); platform != nullptr && m_trayShown) {
        platform->RemoveTrayIcon();
    }
    m_trayShown = false;
    macro_editor::StopRecording(*this); // a recording that runs is saved
    m_hook->RemoveHooks(); // no key stays grabbed past the window
    DebugLine("退出测试");
    ShowWindow(false);
    StopWorkers();
    if (Host* host = CPaintManagerUI::GetHost()) {
        host->Quit(0);
    }
    bHandled = true;
    return 0;
}

void CMainWnd::StopWorkers()
{
    if (m_workersStopped) {
        return;
    }
    m_workersStopped = true;
    if (m_strip) {
        m_strip->StopDetection();
    }
    m_workers->StopAll();
    if (m_bus != nullptr) {
        AudioCompanion::SendShutdownCommands(*m_bus);
    }
}

void CMainWnd::HandleTimer(uint32_t timerId)
{
    KillTimer(timerId);
    switch (timerId) {
    case kTimerFit:
        if (!std::exchange(m_fittedAtInit, false)) {
            FitWindow();
            m_PaintManager.Invalidate();
        }
        SendCompanionStartup();
        break;
    case kTimerTrayMenu:
        OpenTrayMenu();
        break;
    case game_lighting::kTimerGameLighting:
        game_lighting::OnGameTimer(dynamic_cast<CHalvorynUSBDevice*>(CurrentPage()));
        break;
    case kTimerProfileSwitch:
        if (auto* page = dynamic_cast<CHalvorynUSBDevice*>(CurrentPage()); page && page->ProfileBar()) {
            CDeviceProfileUI* bar = page->ProfileBar();
            bar->SelectProfile(bar->GetSelectedIndex(), false);
            const int result = page->TakeSelectedProfile();
            ShowProfileWriteResult(result);
            if (result == 0 || result == -1) {
                SetEditState(true, true);
            }
        }
        break;
    case kTimerKeyTest:
        // One-shot like every timer here: a picture that is hidden or missing is not moved.
        if (CControlUI* test = m_PaintManager.FindControl("zyntoms_dkey_test_0"); test && test->IsVisible()) {
            UIRect pos = test->GetPos();
            pos.left += m_keyTestOffset;
            pos.right += m_keyTestOffset;
            test->SetPos(pos);
            m_keyTestOffset += 10;
        }
        break;
    default:
        break;
    }
}

// ---- window placement, tray, menus -------------------------------------------------------------

int CMainWnd::FitDpiForScreen(int width, int height)
{
    return width > 1500 && height > 960 ? 144 : 96;
}

void CMainWnd::FitWindow()
{
    HostWindow* window = GetHostWindow();
    if (window == nullptr) {
        return;
    }
    bool wasVisible = window->IsVisible();
    if (window->State() != HostWindowState::kNormal) {
        window->SetState(HostWindowState::kNormal);
    }
    UIRect monitor;
    if (IShellPlatform* platform = GetShellPlatform()) {
        monitor = platform->MonitorRect(*this);
    }
    if (monitor.IsEmpty()) {
        if (Host* host = CPaintManagerUI::GetHost()) {
            monitor = host->PrimaryScreenRect();
        }
    }
    int dpi = FitDpiForScreen(monitor.Width(), monitor.Height());
    m_PaintManager.SetDPI(96);
    ResizeClient(1000, 640);
    m_PaintManager.SetDPI(dpi);
    m_dpi = dpi;
    ResizeClient(m_PaintManager.ScaleValue(1000), m_PaintManager.ScaleValue(640));
    CenterWindow();
    if (wasVisible) {
        ShowWindow(true, false);
    } else {
        window->Hide();
    }
}

void CMainWnd::ShowNoDevicePanel()
{
    if (CControlUI* panel = m_PaintManager.FindControl("No_device_Link")) {
        panel->SetVisible(DeviceCount() == 0);
    }
}

void CMainWnd::BringToFront(bool restore)
{
    ShowNoDevicePanel();
    if (restore) {
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    }
    ShowWindow(true, true);
    if (m_strip) {
        m_strip->SetWindowShown(true);
    }
    if (HostWindow* window = GetHostWindow()) {
        window->BringToFront();
    }
}

void CMainWnd::OnTrayIcon(LPARAM lParam)
{
    if (lParam == kTrayLeftButtonUp) {
        ShowNoDevicePanel();
        if (IsWindowVisible() && !IsMinimized()) {
            macro_editor::StopRecording(*this);
            CloseChildWindows();
            ShowWindow(false);
            if (m_strip) {
                m_strip->SetWindowShown(false);
            }
        } else {
            CloseChildWindows();
            ShowWindow(true, true);
            FitWindow();
            BringToFront();
            m_PaintManager.Invalidate();
        }
    } else if (lParam == kTrayRightButtonUp) {
        SetTimer(kTimerTrayMenu, kTrayMenuDelayMs);
    }
}

void CMainWnd::OpenTrayMenu()
{
    IShellPlatform* platform = GetShellPlatform();
    UIPoint at = platform != nullptr ? platform->CursorPos() : UIPoint{};
    // Open towards the middle of the screen, so that a panel at any edge leaves it whole.
    uint32_t align = eMenuAlignment_Left | eMenuAlignment_Top;
    if (HostWindow* window = GetHostWindow()) {
        UIRect area = window->ScreenWorkArea();
        if (at.y > area.top + area.Height() / 2) {
            align = (align & ~eMenuAlignment_Top) | eMenuAlignment_Bottom;
        }
        if (at.x > area.left + area.Width() / 2) {
            align = (align & ~eMenuAlignment_Left) | eMenuAlignment_Right;
        }
    }
    CMenuWnd::CreateMenu(this, "menu.xml", at, align);
}

void CMainWnd::OnMenuCommand(const std::string& name)
{
    if (name == "exit") {
        CloseChildWindows();
        Close(0);
        return;
    }
    if (name == "about_menu") {
        OpenAboutWindow();
        return;
    }
    if (name == "setwnd_menu") {
        OpenSettingsWindow(true);
        return;
    }
    if (!macro_editor::OnMenuCommand(*this, name)) {
        DebugLine(name + ": no such menu command");
    }
}

void CMainWnd::OpenAboutWindow()
{
    if (m_about != nullptr) {
        return;
    }
    CAboutWnd about;
    UIRect rc{0, 0, m_PaintManager.ScaleValue(800), m_PaintManager.ScaleValue(572)};
    if (!about.Create(this, "  ", HostWindowKind::kTool, rc)) {
        return;
    }
    m_about = &about;
    about.m_PaintManager.SetDPI(m_dpi);
    about.CenterWindow();
    about.SetVersionLabel(VersionText());
    std::weak_ptr<int> alive = GetAliveToken();
    about.ShowModal();
    if (!alive.expired()) {
        m_about = nullptr;
    }
}

void CMainWnd::OpenSkinPicker()
{
    if (!m_skinPickerAlive.expired()) {
        m_skinPicker->Close(0);
    }
    m_skinPicker = CSkinFrame::Open(this, m_PaintManager.FindControl("skinbtn"));
    m_skinPickerAlive = m_skinPicker != nullptr ? m_skinPicker->GetAliveToken() : std::weak_ptr<int>();
}

bool CMainWnd::Receive(const SkinChangedParam& param)
{
    CControlUI* root = m_PaintManager.FindControl("root");
    if (root == nullptr) {
        return true;
    }
    if (param.colorMode) {
        root->SetBkColor(param.color);
        root->SetBkImage("");
    } else {
        root->SetBkColor(0);
        // A plain path is taken as the file; one with "=" in it (a user's own picture may have
        // one) must be quoted, or it would read as an image description.
        root->SetBkImage(param.image.find('=') == std::string::npos ? param.image
                                                                     : "file='" + param.image + "'");
    }
    return true;
}

std::vector<UpdateEntry> CMainWnd::BuildUpdateList() const
{
    const auto& table = UpdateModelTable();
    std::vector<UpdateEntry> list(table.begin(), table.end());
    if (m_strip) {
        const auto& items = m_strip->Items();
        for (size_t k = 0; k < items.size() && k < list.size(); ++k) {
            CHalvorynUSBDevice* page = items[k] != nullptr ? items[k]->Device() : nullptr;
            list[k].version = page != nullptr && page->Protocol().IsOpen()
                                  ? page->Protocol().WiredChannel().Attributes().versionNumber
                                  : 0;
        }
    }
    // The program's own entry: the version this build was made as.
    list.back().version = ReadInstalledVersion();
    list.back().extraText = ProgramVersionText();
    std::vector<UpdateEntry> offered;
    for (UpdateEntry& e : list) {
        if (e.version != 0) {
            offered.push_back(std::move(e));
        }
    }
    return offered;
}

void CMainWnd::OpenSettingsWindow(bool centred)
{
    if (m_settings != nullptr) {
        return;
    }
    CSetWnd settings;
    UIRect rc{0, 0, m_PaintManager.ScaleValue(CSetWnd::kWidth), m_PaintManager.ScaleValue(CSetWnd::kHeight)};
    if (!settings.Create(this, "SetWnd", HostWindowKind::kTool, rc)) {
        return;
    }
    m_settings = &settings;
    settings.SetDpi(m_dpi);
    settings.SetMainWindow(this);
    settings.SetLanguageIndex(m_languageIndex);
    settings.SetEntries(BuildUpdateList());
    if (!updateServerOverride.empty()) {
        settings.SetServerUrl(updateServerOverride);
    }
    if (centred) {
        settings.CenterWindow();
    } else {
        UIRect main = GetWindowRect();
        UIRect own = settings.GetWindowRect();
        const int x = main.right - own.Width() - m_PaintManager.ScaleValue(30);
        const int y = main.top + m_PaintManager.ScaleValue(60);
        settings.MoveWindow(UIRect{x, y, x + own.Width(), y + own.Height()});
    }
    std::weak_ptr<int> alive = GetAliveToken();
    settings.ShowModal();
    if (!alive.expired()) {
        m_settings = nullptr;
    }
}

void CMainWnd::UpdateMaxRestore(bool maximized)
{
    if (m_titleButtons[1] != nullptr) {
        m_titleButtons[1]->SetVisible(!maximized);
    }
    if (m_titleButtons[2] != nullptr) {
        m_titleButtons[2]->SetVisible(maximized);
    }
}

std::optional<std::string> CMainWnd::AskOpenFile(const FileFilter& filter)
{
    IShellPlatform* platform = GetShellPlatform();
    return platform != nullptr ? platform->OpenFileDialog(this, filter) : std::nullopt;
}

std::optional<std::string> CMainWnd::AskSaveFile(const FileFilter& filter)
{
    IShellPlatform* platform = GetShellPlatform();
    return platform != nullptr ? platform->SaveFileDialog(this, filter) : std::nullopt;
}

std::optional<Json::Value> CMainWnd::AskProfileToImport()
{
    std::optional<std::string> path = AskOpenFile(kProfileFileFilter);
    if (!path) {
        return std::nullopt;
    }
    Json::Value document = ReadJsonFile(*path);
    if (!document.isObject() || !document.isMember("profilename") || !document.isMember("profileUUID")) {
        DebugLine("profile import: " + *path + " is not a profile document");
        return std::nullopt;
    }
    return document;
}

void CMainWnd::CloseChildWindows()
{
    if (!m_skinPickerAlive.expired()) {
        m_skinPicker->Close(0);
    }
    if (m_about != nullptr) {
        m_about->Close(0);
    }
    if (m_settings != nullptr) {
        m_settings->Close(0);
    }
}

void CMainWnd::OnCloseButton()
{
    // A recording belongs to the window the user sees: it ends (and is saved) with it, so that no
    // keyboard stays grabbed behind a window in the tray.
    macro_editor::StopRecording(*this);
    CloseChildWindows();
    if (m_trayShown) {
        ShowWindow(false);
        if (m_strip) {
            m_strip->SetWindowShown(false); // nothing is painted for a hidden window
        }
    } else {
        // Without a tray icon a hidden window could not be reached again.
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    }
}

// ---- state -------------------------------------------------------------------------------------

CControlUI* CMainWnd::CurrentPage() const
{
    return m_strip ? m_strip->SelectedDevice() : nullptr;
}

size_t CMainWnd::DeviceCount() const
{
    if (!m_strip) {
        return 0;
    }
    const auto& items = m_strip->Items();
    return static_cast<size_t>(std::count_if(items.begin(), items.end(),
                                             [](const CDeviceOptionUI* item) { return item && item->IsVisible(); }));
}

void CMainWnd::SetEditState(bool withDeviceStrip, bool idle)
{
    if (withDeviceStrip) {
        if (CControlUI* c = m_PaintManager.FindControl("device_select_layout")) {
            c->SetEnabled(idle);
        }
        // Every page has its own profile bar.
        if (m_strip) {
            for (CHalvorynUSBDevice* page : m_strip->AllPages()) {
                if (CControlUI* bar = page->ProfileBar()) {
                    bar->SetEnabled(idle);
                }
            }
        }
    }
    // Every keyboard and mouse page has its own key assignment editor.
    if (m_strip) {
        for (CHalvorynUSBDevice* page : m_strip->AllPages()) {
            if (CKeySetControlUI* editor = page->KeySetEditor()) {
                editor->SetButtonsEnabled(!idle);
            }
        }
    }
    m_idle = idle;
}

std::string CMainWnd::LanguageText(std::string_view key)
{
    CControlUI* probe = m_PaintManager.FindControl("str_test");
    if (probe == nullptr) {
        return CResourceManager::Instance().GetText(key);
    }
    probe->SetResourceText(true);
    probe->SetText(key);
    return probe->GetText();
}

int CMainWnd::Message(std::string_view textKey, bool askCancel)
{
    return ShowMessage(this, {}, textKey, m_dpi, true,
                       askCancel ? MessageButtons::kOkCancel : MessageButtons::kOk);
}

void CMainWnd::ShowProfileWriteResult(int result)
{
    if (result == 0) {
        return;
    }
    if (result == -1) {
        Message("message_text_7");
        return;
    }
    std::string format = LanguageText("message_text_16");
    // The language text carries one %d; a text without it (or with anything else) is shown
    // with the value appended instead of being used as a format.
    std::string text;
    size_t at = format.find("%d");
    if (at != std::string::npos && format.find('%', at + 2) == std::string::npos && format.find('%') == at) {
        text = format.substr(0, at) + std::to_string(result) + format.substr(at + 2);
    } else {
        text = format + " " + std::to_string(result);
    }
    ShowMessage(this, {}, text, m_dpi, false, MessageButtons::kOk);
}

void CMainWnd::ToggleLightOwner()
{
    SetLightOwner(m_lightOwner != 0 ? 0 : 1);
}

void CMainWnd::SetLightOwner(int owner)
{
    m_lightOwner = owner != 0 ? 1 : 0;
    if (CControlUI* status = m_PaintManager.FindControl("control_light_status")) {
        status->SetResourceText(true);
        status->SetText(m_lightOwner != 0 ? kLightOwnerOnText : kLightOwnerOffText);
    }
    DebugPrintf("light owner %d", m_lightOwner);
    PassLightOwnerToPages(m_lightOwner);
}

void CMainWnd::PassLightOwnerToPages(int owner)
{
    if (!m_strip) {
        return;
    }
    // Keyboards, mice and mouse pads follow the owner; the headset keeps its own host lighting.
    for (const auto* pages : {&m_strip->KeyboardPages(), &m_strip->MousePages(), &m_strip->MousePadPages()}) {
        for (CHalvorynUSBDevice* page : *pages) {
            page->SetHostLighting(owner != 0);
        }
    }
}

// ---- audio companion blocks and synchronised lighting -------------------------------------------

void CMainWnd::OnCopyData(const CopyDataBlock& block)
{
    if (block.data == nullptr || block.size == 0) {
        return;
    }
    // Kind 5 asks for the diagnostic answer, as MsgWorkToolQuery does.
    if (block.kind == kCopyDataDeviceTable) {
        AnswerWorkToolQuery();
        return;
    }
    const std::span<const std::byte> bytes(static_cast<const std::byte*>(block.data), block.size);
    CHalvorynKeyboardDevice* keyboard = nullptr;
    if (m_strip && !m_strip->KeyboardPages().empty()) {
        keyboard = dynamic_cast<CHalvorynKeyboardDevice*>(m_strip->KeyboardPages().front());
    }
    if (block.kind == kCopyDataAudioFrame) {
        if (const std::optional<AudioFrameStep::Levels> levels = m_audioFrames.Take(bytes); levels && keyboard) {
            keyboard->TakeAudioLevels(*levels);
        }
    } else if (block.kind == kCopyDataAudioColour) {
        if (const auto colour = ReadAudioColourBlock(bytes); colour && keyboard) {
            keyboard->TakeAudioColour(*colour);
        }
    }
}

bool CMainWnd::OnSameMode()
{
    return RunSameMode(*this, *m_lightSync);
}

void CMainWnd::ClampDpiEdit(TNotifyUI& msg, int index)
{
    if (msg.pSender == nullptr) {
        return;
    }
    int value = std::clamp(ParseLeadingInt(msg.pSender->GetText(), 0), 200, 6500);
    msg.pSender->SetText(std::to_string(value));
    if (auto* slider = dynamic_cast<CProgressUI*>(
            m_PaintManager.FindControl("zynto_DPI_slider_" + std::to_string(index)))) {
        slider->SetValue(value);
    }
}

void CMainWnd::MirrorDpiSlider(TNotifyUI& msg, int index)
{
    auto* slider = dynamic_cast<CProgressUI*>(msg.pSender);
    if (slider == nullptr) {
        return;
    }
    if (CControlUI* edit = m_PaintManager.FindControl("zynto_DPI_edit_" + std::to_string(index))) {
        edit->SetText(std::to_string(std::clamp(slider->GetValue(), 200, 6500)));
    }
}

// ---- language and fonts ------------------------------------------------------------------------

int CMainWnd::ReadSavedLanguage() const
{
    Json::Value config = ReadJsonFile(DefaultDataFolder() + "Language.config");
    if (!config.isObject() || !config["Language"].isArray()) {
        return 0;
    }
    const Json::Value& list = config["Language"];
    SettingsStore store;
    if (store.Has("LANGUAGE")) {
        const int64_t id = store.GetInt("LANGUAGE", 520);
        for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
            const Json::Value& entry = list[i];
            if (entry.isObject() && entry["Language_ID"].isInt64() && entry["Language_ID"].asInt64() == id) {
                return static_cast<int>(i);
            }
        }
        return 0;
    }
    // Nothing chosen yet: the desktop's language when the program has it, the region's variant
    // first ("zh_TW" before "zh"), else English.
    auto [language, languageRegion] = DesktopLocale();
    int byLanguage = -1;
    int english = -1;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        const Json::Value& entry = list[i];
        if (!entry.isObject() || !entry["Language_locale"].isString()) {
            continue;
        }
        const std::string locales = " " + entry["Language_locale"].asString() + " ";
        if (!languageRegion.empty() && locales.find(" " + languageRegion + " ") != std::string::npos) {
            return static_cast<int>(i);
        }
        if (byLanguage < 0 && !language.empty() && locales.find(" " + language + " ") != std::string::npos) {
            byLanguage = static_cast<int>(i);
        }
        if (english < 0 && locales.find(" en ") != std::string::npos) {
            english = static_cast<int>(i);
        }
    }
    if (byLanguage >= 0) {
        return byLanguage;
    }
    return english >= 0 ? english : 0;
}

bool CMainWnd::SaveLanguageId(int64_t id)
{
    if (!SettingsStore().SetInt("LANGUAGE", id)) {
        return false;
    }
    DebugLine("写成功！");
    return true;
}

void CMainWnd::RebuildFonts(std::string_view face)
{
    m_fontFace = face;
    ++m_fontRebuilds;
    m_PaintManager.RemoveAllFonts();
    CPaintManagerUI::RemoveAllSharedFonts();
    for (const FontEntry& f : kFontSet) {
        if (f.id < 0) {
            m_PaintManager.SetDefaultFont(face, f.size, f.bold, f.underline, false, true);
        } else {
            m_PaintManager.AddFont(f.id, face, f.size, f.bold, f.underline, false, true);
        }
    }
}

void CMainWnd::ApplyLanguage(int index, LanguageSource source)
{
    if (index == m_languageIndex) {
        return;
    }
    // Fonts: the language's own face, or the default face when coming from a language with its
    // own (the fonts already have the default face otherwise).
    if (HasOwnFace(index) || m_languageIndex == -1 || HasOwnFace(m_languageIndex)) {
        RebuildFonts(FaceOfLanguage(index));
    }
    m_languageIndex = index;
    Json::Value config = ReadJsonFile(DefaultDataFolder() + "Language.config");
    const Json::Value list = config.isObject() ? config["Language"] : Json::Value();
    Json::Value entry;
    if (list.isArray() && index >= 0 && static_cast<Json::ArrayIndex>(index) < list.size() &&
        list[static_cast<Json::ArrayIndex>(index)].isObject()) {
        entry = list[static_cast<Json::ArrayIndex>(index)];
    }
    auto text = [&](const char* key) {
        return entry[key].isString() ? entry[key].asString() : std::string();
    };
    std::string name = text("Language_name");
    std::string file = text("Language_file");
    int64_t id = entry["Language_ID"].isInt64() ? entry["Language_ID"].asInt64() : 0;
    CResourceManager& resources = CResourceManager::Instance();
    resources.SetLanguage(name);
    if (IsPlainFileName(file)) {
        Status loaded = resources.LoadLanguage(file);
        if (!loaded) {
            DebugLine("language " + file + ": " + loaded.ErrorMessage());
        }
    }
    resources.ReloadText();
    // The settings file is created by the user's first change, not by starting the program.
    if (source == LanguageSource::kChosen) {
        SaveLanguageId(id);
    }
    // The mouse pages' key information holds finished texts, not text ids.
    if (m_strip) {
        for (CHalvorynUSBDevice* page : m_strip->MousePages()) {
            if (auto* mouse = dynamic_cast<CHalvorynMouseDevice*>(page)) {
                mouse->RefreshKeyInformation();
            }
        }
    }
    m_PaintManager.Invalidate();
    if (m_settings != nullptr) {
        m_settings->SendMessage(kMsgLanguageChanged, 0, 0);
    }
    if (m_about != nullptr) {
        m_about->SendMessage(kMsgLanguageChanged, 0, 0);
    }
    m_PaintManager.NeedUpdate();
}

} // namespace korvalis
