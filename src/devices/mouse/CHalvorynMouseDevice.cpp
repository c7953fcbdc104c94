#include "devices/mouse/CHalvorynMouseDevice.h"

#include <optional>

#include "controls/CDeviceKeyButtonUI.h"
#include "devices/DevicePageSupport.h"
#include "devices/mouse/MouseRecords.h"
#include "editors/CShootControlUI.h"
#include "platform/DebugLog.h"
#include "profiles/KeyNameTable.h"
#include "profiles/macro/MacroBlock.h"
#include "profiles/macro/MacroList.h"
#include "profiles/shoot/ShootPatterns.h"
#include "platform/Text.h"
#include "ui/CEditUI.h"
#include "ui/CLabelUI.h"
#include "ui/CListContainerElementUI.h"
#include "ui/CListUI.h"
#include "ui/COptionUI.h"
#include "ui/CPaintManagerUI.h"
#include "ui/CResourceManager.h"
#include "ui/CSliderUI.h"
#include "ui/CTabLayoutUI.h"

namespace korvalis {

CHalvorynMouseDevice::CHalvorynMouseDevice()
{
    SetDeviceType(kDeviceMouse);
}

void CHalvorynMouseDevice::BuildPage()
{
    BindButtonsOfPanel();
    m_profileData.SetDefaultPath(DefaultProfilePath());
    SetUpProfileBar();
    LoadNameLists();
    LoadProfile();
    SetUpLightControl(m_names);
    SetUpMacroPanel();
    SetUpKeySetEditor(kDeviceMouse, m_names.macroNames);
    SetUpShootEditor();
    RefreshPage();
}

void CHalvorynMouseDevice::LayoutChildren(const UIRect& inner)
{
    LayoutPictureBeside(*this, inner);
}

void CHalvorynMouseDevice::BindPageControls()
{
    BuildPage();
}

void CHalvorynMouseDevice::RefreshPowerStatus()
{
    // The device strip asks for the power state again once the mouse is back in reach.
    SendPendingSettings();
    ReadPowerStatusIntoDisplay();
}

bool CHalvorynMouseDevice::IsWirelessLinked()
{
    return QueryReceiverLink(m_protocol);
}

// --- lighting ----------------------------------------------------------------------------------

int CHalvorynMouseDevice::LoadProfile()
{
    const std::string path = GetProfilePath();
    if (path.empty()) {
        return 0;
    }
    m_profileData.SetDefaultPath(DefaultProfilePath());
    m_profileData.SetProfilePath(path);
    m_profileData.SetLightConfigPath(UserDataFolder() + kLightConfigFileName);
    m_profileData.LoadProfile(path);
    m_profileData.LoadLightConfig(UserDataFolder() + kLightConfigFileName);
    m_keyList = m_profileData.GetKeyList();
    InitPage();
    LoadProfileStages();
    return 1;
}

int CHalvorynMouseDevice::InitPage()
{
    m_lightInfo = m_profileData.GetLightInfo();
    PushLightInfoToEngine();
    LoadCustomEffect();
    return 1;
}

void CHalvorynMouseDevice::ReloadLighting()
{
    CHalvorynUSBDevice::ReloadLighting();
    LoadCustomEffect();
}

void CHalvorynMouseDevice::LoadCustomEffect()
{
    // The steps of the custom effect at the lighting record's mode (none for the mouse's own
    // effects); the player starts the effect afresh.
    std::vector<LightEffectStep> steps = m_profileData.GetLightEffect();
    {
        std::lock_guard lock(m_lightLock);
        m_player.Effects().SetCustomSteps(std::move(steps));
        m_player.Restart();
    }
    WakeLightThread();
}

std::array<uint8_t, light_setting::kSize> CHalvorynMouseDevice::GetLightParameters()
{
    return WithLighting([](LightingEngine& l) { return l.Settings(); });
}

void CHalvorynMouseDevice::EffectWave()
{
    WithLighting([this](LightingEngine& l) { m_player.Effects().EffectWave(l); });
}

void CHalvorynMouseDevice::EffectRipple()
{
    WithLighting([this](LightingEngine& l) { m_player.Effects().EffectRipple(l, mouse_effect::kRipple); });
}

std::chrono::milliseconds CHalvorynMouseDevice::PlayLightEffect(uint64_t nowMs)
{
    if (IsSyncLighting()) {
        return WorkerThread::kUntilWoken; // the main window drives the lights together
    }
    std::lock_guard lock(m_lightLock);
    const uint32_t next = m_player.Play(m_lighting, nowMs);
    return next == 0 ? WorkerThread::kUntilWoken : std::chrono::milliseconds(next);
}

void CHalvorynMouseDevice::LoadProfileStages()
{
    m_stages = m_profileData.GetDpiStages();
    m_system = m_profileData.GetMouseSystem();
}

void CHalvorynMouseDevice::ApplyProfile()
{
    m_profileData.Save();
}

void CHalvorynMouseDevice::LoadNameLists()
{
    if (m_folderWord.empty()) {
        return;
    }
    LoadPageConfiguration(UserDataFolder(), DefaultDataFolder(), kKeyboardMacroFileName, GetDeviceKindIndex(),
                          m_names);
}

void CHalvorynMouseDevice::RefreshPage()
{
    LoadNameLists();
    RefreshKeyInformation();
    ShowLightOnEditor();
    RefreshKeySetEditor(m_names.macroNames);
    // Every stored stage is shown enabled, whatever its enabled byte.
    for (size_t n = 0; n < m_stages.size() && n < mouse_record::kStageCount; ++n) {
        EnableDpiStage(static_cast<int>(n), true);
        ShowDpiStage(static_cast<int>(n), m_stages[n].dpiX);
    }
    if (auto* slider = dynamic_cast<CSliderUI*>(FindSubControl("pointer_speed_slider"))) {
        slider->SetValue(m_system.mouseSpeed);
    }
    if (auto* check = dynamic_cast<COptionUI*>(FindSubControl("pointer_precision_check"))) {
        check->Selected(m_system.pointerPrecision != 0, false);
    }
    if (auto* slider = dynamic_cast<CSliderUI*>(FindSubControl("double_click_slider"))) {
        slider->SetValue(m_system.doubleClickTime);
    }
    if (auto* check = dynamic_cast<COptionUI*>(FindSubControl("scrolls_page_check"))) {
        check->Selected(m_system.scrollPage != 0, false);
    }
    if (auto* slider = dynamic_cast<CSliderUI*>(FindSubControl("scroll_speed_slider"))) {
        slider->SetValue(m_system.wheelScrollLines);
    }
    ShowDesktopValues();
    ShowReportRate(m_system.reportStage);
}

int CHalvorynMouseDevice::WriteProfileToDevice()
{
    if (!m_protocol.IsOpen()) {
        return 0;
    }
    return SendSettingsAtScreenSize() == kLinkOk ? 0 : -1;
}

// --- DPI stages and report rate -------------------------------------------------------------------

namespace {

bool IsStage(int n)
{
    return n >= 0 && n < static_cast<int>(mouse_record::kStageCount);
}

} // namespace

void CHalvorynMouseDevice::EnableDpiStage(int n, bool on)
{
    if (!IsStage(n)) {
        return;
    }
    if (CControlUI* row = FindSubControl(Format("DPI_layout_%d", n))) {
        row->SetEnabled(on);
    }
    if (auto* check = dynamic_cast<COptionUI*>(FindSubControl(Format("DPI_enable_check_%d", n)))) {
        check->Selected(on, false);
    }
    std::vector<COptionUI*> checks;
    for (int i = 0; i < static_cast<int>(mouse_record::kStageCount); ++i) {
        if (auto* c = dynamic_cast<COptionUI*>(FindSubControl(Format("DPI_enable_check_%d", i)))) {
            checks.push_back(c);
        }
    }
    if (on) {
        for (COptionUI* c : checks) {
            c->SetEnabled(true);
        }
        return;
    }
    // The last enabled stage cannot be switched off.
    COptionUI* last = nullptr;
    int selected = 0;
    for (COptionUI* c : checks) {
        if (c->IsSelected()) {
            ++selected;
            last = c;
        }
    }
    if (selected == 1) {
        last->SetEnabled(false);
    }
}

void CHalvorynMouseDevice::ShowDpiStage(int n, int units)
{
    if (!IsStage(n)) {
        return;
    }
    const bool active = n == m_profileData.GetActiveDpiStage();
    if (auto* slider = dynamic_cast<CSliderUI*>(FindSubControl(Format("DPI_slider_%d", n)))) {
        const int highest = m_info[device_info::kDpiHighest] | m_info[device_info::kDpiHighest + 1] << 8;
        if (highest > 0) {
            slider->SetMaxValue(highest); // the mouse's own range once it has told it
        }
        slider->SetValue(units);
        // The stage the mouse uses now carries the bright thumb (an accent thumb would vanish on
        // the accent bar), the others a muted one.
        slider->SetAttribute("thumbcolor", active ? "#FFFFFFFF" : "#FF8B93A1");
    }
    if (CControlUI* edit = FindSubControl(Format("DPI_edit_%d", n))) {
        edit->SetText(std::to_string(units * DpiStep()));
    }
}

uint16_t CHalvorynMouseDevice::ReadDpiEdit(int n)
{
    CControlUI* edit = FindSubControl(Format("DPI_edit_%d", n));
    const std::string text = edit ? edit->GetText() : std::string();
    const int lowest = m_info[device_info::kDpiLowest] | m_info[device_info::kDpiLowest + 1] << 8;
    return MouseDpiUnitsFromText(text, DpiStep(), lowest);
}

void CHalvorynMouseDevice::ShowReportRate(int n)
{
    if (n < 0 || n > 4) {
        n = 0;
    }
    for (int i = 0; i < 5; ++i) {
        if (auto* option = dynamic_cast<COptionUI*>(FindSubControl(Format("polling_rate_option_%d", i)))) {
            option->Selected(i == n, false);
        }
    }
}

int CHalvorynMouseDevice::StoreStagesAndSend()
{
    m_profileData.SetDpiStages(m_stages);
    ApplyProfile();
    return SendSettingsAtScreenSize();
}

void CHalvorynMouseDevice::OnDpiEnableCheck(int n, bool on)
{
    if (!IsStage(n)) {
        return;
    }
    EnableDpiStage(n, on);
    if (static_cast<size_t>(n) >= m_stages.size()) {
        m_stages.resize(static_cast<size_t>(n) + 1);
    }
    m_stages[static_cast<size_t>(n)].enabled = on ? 1 : 0;
    StoreStagesAndSend();
}

void CHalvorynMouseDevice::OnDpiSliderChanged(int n)
{
    auto* slider = dynamic_cast<CSliderUI*>(FindSubControl(Format("DPI_slider_%d", n)));
    if (!IsStage(n) || slider == nullptr) {
        return;
    }
    const int v = slider->GetValue();
    ShowDpiStage(n, v);
    if (static_cast<size_t>(n) >= m_stages.size()) {
        m_stages.resize(static_cast<size_t>(n) + 1); // the stages between come in all zero
    }
    m_stages[static_cast<size_t>(n)].dpiX = static_cast<uint16_t>(std::clamp(v, 0, 0xFFFF));
    StoreStagesAndSend();
}

void CHalvorynMouseDevice::OnDpiSliderMoved(int n)
{
    if (auto* slider = dynamic_cast<CSliderUI*>(FindSubControl(Format("DPI_slider_%d", n)))) {
        ShowDpiStage(n, slider->GetValue());
    }
}

int CHalvorynMouseDevice::OnDpiEditDone(int n)
{
    if (!IsStage(n)) {
        return kLinkNotDone;
    }
    const uint16_t v = ReadDpiEdit(n);
    ShowDpiStage(n, v);
    if (static_cast<size_t>(n) >= m_stages.size()) {
        m_stages.resize(static_cast<size_t>(n) + 1);
    }
    m_stages[static_cast<size_t>(n)].dpiX = v;
    return StoreStagesAndSend();
}

int CHalvorynMouseDevice::OnReportRateOption(int n)
{
    ShowReportRate(n);
    m_system.reportStage = static_cast<uint16_t>(n < 0 || n > 4 ? 0 : n);
    m_profileData.SetMouseSystem(m_system);
    ApplyProfile();
    return SendSettingsAtScreenSize();
}

// --- the performance tab's pages: DPI and report rate, pointer ----------------------------------------

void CHalvorynMouseDevice::SelectFunctionPage(int page)
{
    CHalvorynUSBDevice::SelectFunctionPage(page);
    // "Pointer" opens the performance tab on its pointer page (DPI and report rate are the
    // tab's other page); "System" keeps the settings tab with the recoil editor.
    if (page == 5) {
        auto* tabs = dynamic_cast<CTabLayoutUI*>(FindSubControl("device_function_switch"));
        CControlUI* performance = FindSubControl("device_function_page_performance");
        if (tabs && performance) {
            tabs->SelectItem(performance);
        }
        SelectSettingsPage(1);
    }
    // A tip about the last exchange belongs to the tab it was given on.
    if (CControlUI* tip = FindSubControl("device_tishi_info")) {
        tip->SetVisible(false);
    }
}

void CHalvorynMouseDevice::SelectSettingsPage(int n)
{
    auto* layout = dynamic_cast<CTabLayoutUI*>(FindSubControl("mouse_device_seting_layout"));
    if (layout == nullptr) {
        return;
    }
    if (n < 0 || n >= layout->GetCount()) {
        n = 0;
    }
    layout->SelectItem(n);
    auto* options = dynamic_cast<CContainerUI*>(FindSubControl("mouse_option_layout"));
    if (options == nullptr) {
        return;
    }
    const std::string chosen = Format("mouse_device_seting_option_%d", n);
    for (int i = 0; i < options->GetCount(); ++i) {
        if (auto* option = dynamic_cast<COptionUI*>(options->GetItemAt(i)); option && option->GetClass() == "Option") {
            option->Selected(option->GetName() == chosen, false);
        }
    }
}

namespace {

int SliderValue(CContainerUI* page, const char* name, int fallback)
{
    auto* slider = dynamic_cast<CSliderUI*>(page->FindSubControl(name));
    return slider ? slider->GetValue() : fallback;
}

uint16_t Stored(int value)
{
    return static_cast<uint16_t>(std::clamp(value, 0, 0xFFFF));
}

} // namespace

void CHalvorynMouseDevice::StoreSystemRecord()
{
    // Profile values only: saved, never sent to the mouse.
    m_profileData.SetMouseSystem(m_system);
    ApplyProfile();
    ShowDesktopValues();
}

void CHalvorynMouseDevice::ShowDesktopValues()
{
    // What the desktop would make of the sliders, beside them; a page of text has no line count.
    const MouseDesktopValues v = MouseDesktopValuesOf(m_system);
    if (CControlUI* label = FindSubControl("pointer_speed_value")) {
        label->SetText(Format("%d / 20", v.pointerSpeed));
    }
    if (CControlUI* label = FindSubControl("scroll_speed_value")) {
        label->SetText(v.scrollLines == 0 ? std::string("—") : std::to_string(v.scrollLines));
    }
    if (CControlUI* label = FindSubControl("double_click_value")) {
        label->SetText(Format("%d ms", v.doubleClickMs));
    }
}

void CHalvorynMouseDevice::OnPointerSpeedChanged()
{
    m_system.mouseSpeed = Stored(SliderValue(this, "pointer_speed_slider", m_system.mouseSpeed));
    StoreSystemRecord();
}

void CHalvorynMouseDevice::OnPointerPrecisionChanged(bool on)
{
    m_system.pointerPrecision = on ? 1 : 0;
    StoreSystemRecord();
}

void CHalvorynMouseDevice::OnScrollSpeedChanged()
{
    // Choosing a number of lines leaves scrolling by page.
    if (auto* check = dynamic_cast<COptionUI*>(FindSubControl("scrolls_page_check"))) {
        check->Selected(false, false);
    }
    m_system.scrollPage = 0;
    m_system.wheelScrollLines = Stored(SliderValue(this, "scroll_speed_slider", m_system.wheelScrollLines));
    StoreSystemRecord();
}

void CHalvorynMouseDevice::OnScrollsPageChanged(bool on)
{
    m_system.scrollPage = on ? 1 : 0;
    m_system.wheelScrollLines = Stored(SliderValue(this, "scroll_speed_slider", m_system.wheelScrollLines));
    StoreSystemRecord();
}

void CHalvorynMouseDevice::OnDoubleClickChanged()
{
    m_system.doubleClickTime = Stored(SliderValue(this, "double_click_slider", m_system.doubleClickTime));
    StoreSystemRecord();
}

int CHalvorynMouseDevice::SendSettings(int profile, int part, int write, int screenWidth, int screenHeight)
{
    MouseSettings settings;
    settings.light = m_profileData.GetLightInfo();
    settings.stages = m_profileData.GetDpiStages();
    settings.activeStage = m_profileData.GetActiveDpiStage();
    settings.system = m_profileData.GetMouseSystem();
    settings.presets = m_profileData.GetCorrectPresets();
    settings.firstByte = static_cast<uint8_t>(part);
    settings.screenFlag = static_cast<uint8_t>(write);
    settings.screenWidth = screenWidth;
    settings.screenHeight = screenHeight;
    const MouseSettingsRecord record = BuildMouseSettingsRecord(settings, m_names.modeCodes);
    const int result = WriteMouseRecord(m_protocol, profile, record);
    // On an open link the record is not done only when the receiver lost the mouse.
    if (m_protocol.IsOpen()) {
        ShowReach(result != kLinkNotDone);
    }
    // A record the mouse did not get while out of reach goes to it once it is back.
    if (m_outOfReach) {
        m_settingsPending = true;
    } else if (result == kLinkOk) {
        m_settingsPending = false;
    }
    return result;
}

void CHalvorynMouseDevice::SendPendingSettings()
{
    if (m_settingsPending && m_protocol.IsOpen()) {
        SendSettingsAtScreenSize();
    }
}

// --- reading the mouse -----------------------------------------------------------------------------

bool CHalvorynMouseDevice::InReach(DeviceProtocol& protocol)
{
    // On the cable the mouse is always in reach (a tip from its receiver goes away).
    const bool linked = !protocol.IsWireless() || protocol.QueryWirelessLink();
    ShowReach(linked);
    return linked;
}

void CHalvorynMouseDevice::ShowReach(bool inReach)
{
    if (m_outOfReach == !inReach) {
        return;
    }
    m_outOfReach = !inReach;
    if (CControlUI* tip = FindSubControl("device_tishi_info")) {
        tip->SetResourceText(true);
        tip->SetText("mouse_out_of_reach_text");
        tip->SetVisible(m_outOfReach);
    }
}

void CHalvorynMouseDevice::ReadKeyConfiguration()
{
    if (!m_protocol.IsOpen() || !InReach(m_protocol) || m_protocol.BeginTransfer() != kLinkOk) {
        return;
    }
    std::array<uint8_t, kDeviceInfoSize> info{};
    if (m_protocol.ReadDeviceInfo(info) != kLinkOk) {
        return;
    }
    const int n = info[device_info::kKeyCount];
    if (!m_protocol.SetBlockLength(3 * n)) {
        DebugPrintf("mouse reports %d keys, more than its key matrix holds", n);
        return; // the transfer stays open; the next BeginTransfer starts a new one
    }
    std::array<uint8_t, 512> matrix{};
    if (m_protocol.ReadKeyMatrix(matrix) != kLinkOk) {
        return; // the page keeps the last images
    }
    // What was read stands whether or not the device acknowledged the end.
    static_cast<void>(m_protocol.EndTransfer());
    m_info = info;
    m_matrix = matrix;
    m_keyMap = BuildMousePageKeyMap(std::span(m_matrix).first(3 * static_cast<size_t>(n)), n);
    m_configurationRead = true;
}

int CHalvorynMouseDevice::ReadSettings()
{
    // What the mouse holds is the page's lighting again, not the main window's synchronised one.
    ClearSyncLighting();
    WakeLightThread();
    MouseSettingsRecord record{};
    if (!ReadMouseRecord(m_protocol, record)) {
        if (m_protocol.IsOpen()) {
            InReach(m_protocol); // says on the page when the receiver lost the mouse
        }
        return 0;
    }
    ShowReach(true);
    const uint8_t p = record[mouse_record::kFirstByte];
    m_settingsImage = record;
    m_activeProfile = p;
    const ParsedMouseSettings parsed = ParseMouseSettingsRecord(record, m_names.modeCodes);
    m_lightInfo.mode = static_cast<uint8_t>(std::clamp(parsed.effect, 0, 255));
    m_lightInfo.brightness = parsed.brightness;
    m_lightInfo.speed = parsed.speed;
    m_lightInfo.multicolour = parsed.colourful;
    m_lightInfo.red = parsed.red;
    m_lightInfo.green = parsed.green;
    m_lightInfo.blue = parsed.blue;
    PushLightInfoToEngine();
    m_profileData.SetActiveDpiStage(parsed.activeStage);
    m_profileData.SetLightInfo(m_lightInfo);
    ApplyProfile();
    return 1;
}

void CHalvorynMouseDevice::ReadAllFromDevice()
{
    ReadKeyConfiguration();
    LoadProfile();
    SendPendingSettings(); // a change made while the mouse was out of reach, before reading back
    ReadSettings();
    RefreshPage();
}

void CHalvorynMouseDevice::ReadSettingsFromDevice()
{
    ReadSettings();
    RefreshPage();
}

// --- key assignments -------------------------------------------------------------------------------

bool CHalvorynMouseDevice::StoreKeyAssignment(int index, const KeyAssignmentEntry& entry)
{
    if (index < 0 || static_cast<size_t>(index) >= m_keyList.size()) {
        return false;
    }
    m_keyList[static_cast<size_t>(index)] = entry;
    m_profileData.SetKeyList(m_keyList);
    ApplyProfile();
    RefreshKeyInformation();
    return true;
}

int CHalvorynMouseDevice::SendKeyAssignments(int page, std::span<const KeyAssignmentEntry> assignments)
{
    if (!m_protocol.IsOpen() || !InReach(m_protocol)) {
        return kLinkNotDone;
    }
    std::array<uint8_t, kDeviceInfoSize> info{};
    if (const int r = m_protocol.ReadDeviceInfo(info); r != kLinkOk) {
        return r;
    }
    // The matrix sent is the mouse's own with the page's keys replaced: without a current image
    // of it it is read first, so that keys the page does not know are never overwritten.
    if (!m_configurationRead || info[device_info::kKeyCount] != m_info[device_info::kKeyCount]) {
        m_configurationRead = false;
        ReadKeyConfiguration();
        if (!m_configurationRead) {
            return kLinkNotDone;
        }
    }
    const size_t n = m_info[device_info::kKeyCount];
    MacroListModel macros;
    macros.SetMacroFolder(UserDataFolder());
    macros.LoadMacroList();
    const MouseKeyMatrixPlan plan =
        BuildMouseKeyMatrix(std::span(m_matrix).first(3 * n), m_keyMap, assignments, macros.Rows().size());
    if (!m_protocol.SetBlockLength(static_cast<int>(plan.matrix.size())) || !InReach(m_protocol)) {
        return kLinkNotDone;
    }
    if (const int r = m_protocol.BeginTransfer(); r != kLinkOk) {
        return r;
    }
    if (!InReach(m_protocol)) {
        return kLinkNotDone;
    }
    const int written = m_protocol.WriteKeyMatrix(plan.matrix, page);
    if (!InReach(m_protocol)) {
        return kLinkNotDone;
    }
    const int ended = m_protocol.EndTransfer();
    const int result = written != kLinkOk ? written : ended;
    if (result == kLinkOk) {
        std::copy(plan.matrix.begin(), plan.matrix.end(), m_matrix.begin());
    }
    return result;
}

int CHalvorynMouseDevice::SendCurrentKeyAssignments(int page)
{
    return SendKeyAssignments(page, m_keyList);
}

int CHalvorynMouseDevice::WriteKeyAssignments()
{
    if (SendCurrentKeyAssignments(0) != kLinkOk) {
        return -1;
    }
    return SendMacros(CollectUsedMacros());
}

// --- macros ----------------------------------------------------------------------------------------

std::vector<int> CHalvorynMouseDevice::CollectUsedMacros()
{
    MacroListModel macros;
    macros.SetMacroFolder(UserDataFolder());
    macros.LoadMacroList();
    const size_t n = std::min<size_t>(m_info[device_info::kKeyCount], m_matrix.size() / 3);
    return BuildMouseKeyMatrix(std::span(m_matrix).first(3 * n), m_keyMap, m_keyList, macros.Rows().size())
        .usedMacros;
}

int CHalvorynMouseDevice::SendMacros(const std::vector<int>& macroNumbers)
{
    // On the receiver a mouse out of reach gets nothing and the result is 0, as for its keys.
    if (!m_protocol.IsOpen() || !InReach(m_protocol)) {
        return 0;
    }
    std::array<uint8_t, kDeviceInfoSize> info{};
    if (m_protocol.ReadDeviceInfo(info) != kLinkOk) {
        return 0;
    }
    m_info = info;
    const MacroSendPlan plan = PrepareMacroSend(UserDataFolder(), macroNumbers, info[device_info::kMacroMemory]);
    if (plan.result != 0 || plan.block.empty()) {
        return plan.result;
    }
    if (!InReach(m_protocol) || m_protocol.BeginTransfer() != kLinkOk) {
        return -1;
    }
    if (!InReach(m_protocol)) {
        return -1;
    }
    const int written = m_protocol.WriteMacroData(plan.block);
    if (!InReach(m_protocol)) {
        return -1;
    }
    const int ended = m_protocol.EndTransfer();
    return written == kLinkOk && ended == kLinkOk ? 0 : -1;
}

void CHalvorynMouseDevice::RepairMacroAssignments()
{
    LoadNameLists();
    if (!ResetKeysOnMissingMacros(m_keyList, m_names.macroNames.size())) {
        return;
    }
    // Stored into the profile record, not saved: the caller saves with its own write.
    m_profileData.SetKeyList(m_keyList);
    RefreshPage();
}

void CHalvorynMouseDevice::OnMacroListChanged()
{
    RepairMacroAssignments();
}

// --- the key information list ----------------------------------------------------------------------

namespace {

// The current language's text of an assignment: its names joined by "+", a macro's name or
// "关闭" as they are; nullopt for a code that has no text (the previous text stays).
std::optional<std::string> TextOf(const AssignmentText& text)
{
    if (text.kind == AssignmentText::kLiteral) {
        return text.literal;
    }
    if (text.kind != AssignmentText::kTextIds) {
        return std::nullopt;
    }
    std::string shown;
    for (const std::string& id : text.ids) {
        shown += (shown.empty() ? "" : "+") + CResourceManager::Instance().GetText(id);
    }
    return shown;
}

constexpr int kKeyInfoRowHeight = 25;
constexpr int kKeyInfoNameWidth = 200;
constexpr int kKeyInfoAssignmentWidth = 180;
constexpr UIColor kKeyInfoNameColour = 0xFFFFFFFF;
constexpr UIColor kKeyInfoAssignmentColour = 0xFF0099FF;

CControlUI* MakeKeyInfoRow()
{
    auto* row = new CListContainerElementUI();
    row->SetFixedHeight(kKeyInfoRowHeight);
    row->SetVisible(false);
    row->SetEnabled(false);
    auto* name = new CLabelUI();
    name->SetFixedWidth(kKeyInfoNameWidth);
    name->SetTextColor(kKeyInfoNameColour);
    name->SetDisabledTextColor(kKeyInfoNameColour);
    name->SetFont(8);
    name->SetTextPadding({12, 0, 8, 0});
    auto* assignment = new CLabelUI();
    assignment->SetFixedWidth(kKeyInfoAssignmentWidth);
    assignment->SetTextColor(kKeyInfoAssignmentColour);
    assignment->SetDisabledTextColor(kKeyInfoAssignmentColour);
    assignment->SetFont(8);
    assignment->SetTextStyle(DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    row->Add(name);
    row->Add(assignment);
    return row;
}

} // namespace

std::string CHalvorynMouseDevice::KeyNameText(int key) const
{
    if (key < 0 || key >= kMousePageKeyCount) {
        return {};
    }
    // A key is named after what it does from the factory: "Left button", "DPI up", "Game mode".
    return TextOf(AssignmentTextOf(kMouseDefaultKeyTable[static_cast<size_t>(key)], AssignmentPage::kMouse, {}))
        .value_or(std::string());
}

std::string CHalvorynMouseDevice::AssignmentDisplayText(const KeyAssignmentEntry& entry) const
{
    return TextOf(AssignmentTextOf({entry.type, entry.high, entry.low}, AssignmentPage::kMouse, m_names.macroNames))
        .value_or(std::string());
}

void CHalvorynMouseDevice::RefreshKeyInformation()
{
    auto* list = dynamic_cast<CListUI*>(FindSubControl("device_setkeyinfo_list"));
    std::vector<CControlUI*> buttons;
    {
        std::lock_guard lock(m_listLock);
        buttons = m_keyButtons;
    }
    for (size_t i = 0; i < m_keyList.size(); ++i) {
        const KeyAssignmentEntry& e = m_keyList[i];
        const int key = static_cast<int>(i);
        CControlUI* button = i < buttons.size() ? buttons[i] : nullptr;
        const std::optional<std::string> text =
            TextOf(AssignmentTextOf({e.type, e.high, e.low}, AssignmentPage::kMouse, m_names.macroNames));
        const std::string name = KeyNameText(key);
        if (button) {
            button->SetToolTip(text ? name + "\n" + *text : name);
        }
        if (list == nullptr) {
            continue;
        }
        while (list->GetCount() <= key) {
            list->Add(MakeKeyInfoRow());
        }
        auto* row = dynamic_cast<CContainerUI*>(list->GetItemAt(key));
        if (row == nullptr || row->GetCount() < 2) {
            continue;
        }
        row->GetItemAt(0)->SetText(name);
        if (text) {
            row->GetItemAt(1)->SetText(*text);
        }
        // The button's own flag: the page may be hidden itself while it is refreshed.
        row->SetVisible(button != nullptr && button->IsOwnVisible());
    }
    // Rows of keys the profile no longer lists are hidden.
    for (int i = static_cast<int>(m_keyList.size()); list && i < list->GetCount(); ++i) {
        list->GetItemAt(i)->SetVisible(false);
    }
}

const std::vector<int>& CHalvorynMouseDevice::ReadPickedLights()
{
    m_pickedLights.clear();
    std::lock_guard lock(m_listLock);
    for (size_t i = 0; i < m_lightButtons.size(); ++i) {
        auto* light = dynamic_cast<CDeviceKeyButtonUI*>(m_lightButtons[i]);
        if (light && (light->IsAreaSelected() || !light->IsOwnVisible())) {
            m_pickedLights.push_back(static_cast<int>(i));
        }
    }
    return m_pickedLights;
}

// --- notifications ---------------------------------------------------------------------------------

void CHalvorynMouseDevice::OnDeviceEvent(uint16_t code)
{
    if (code > 0x401) {
        OnMouseEvent(code);
    }
}

void CHalvorynMouseDevice::OnMouseEvent(uint16_t code)
{
    if (!m_protocol.IsOpen()) {
        return;
    }
    const MouseEventEffect e = DecodeMouseEvent(code);
    if (!e.profileSwitch) {
        return;
    }
    m_activeProfile = e.profile;
    if (e.stageChange) {
        m_switchedStage = e.stage;
    }
    m_profileSwitched = true; // the UI thread refreshes the page at its next frame
    NoteLightsChanged();
}

void CHalvorynMouseDevice::FollowLightChange()
{
    if (m_profileSwitched.exchange(false)) {
        m_settingsImage[mouse_record::kFirstByte] = m_activeProfile.load();
        if (const int stage = m_switchedStage.exchange(-1); stage >= 0) {
            m_settingsImage[mouse_record::kActiveStage] = static_cast<uint8_t>(stage);
        }
        RefreshPage();
    }
    ShowSeenLights(); // the mouse plays its effects itself; the picture shows them either way
}

bool CHalvorynMouseDevice::WantsLightTick() const
{
    return m_profileSwitched.load() || CHalvorynUSBDevice::WantsLightTick();
}

// --- recoil patterns -------------------------------------------------------------------------------

void CHalvorynMouseDevice::SetUpShootEditor()
{
    m_shootEditor = dynamic_cast<CShootControlUI*>(FindSubControl("ShootControlItem"));
    if (m_shootEditor == nullptr) {
        return;
    }
    // The pattern files stay the same when the profile changes: they are the mouse's, not the
    // profile's.
    if (!m_folderWord.empty()) {
        m_shootEditor->SetUserFolder(UserDataFolder());
        m_shootEditor->SetDefaultFolder(DefaultDataFolder());
    }
    m_shootEditor->LoadPatterns();
    m_shootEditor->SelectGun(0);
    m_shootEditor->SelectBullet(0);
}

int CHalvorynMouseDevice::DownloadShootData()
{
    // Without its folder the page has no patterns: four empty ones would wipe the mouse's.
    if (m_folderWord.empty() || !m_protocol.IsOpen() || !InReach(m_protocol)) {
        return kLinkNotDone;
    }
    std::array<uint8_t, kDeviceInfoSize> info{};
    if (const int r = m_protocol.ReadDeviceInfo(info); r != kLinkOk) {
        return r;
    }
    ShootPatternStore store;
    store.SetUserFolder(UserDataFolder());
    const std::optional<std::vector<uint8_t>> block = BuildShootBlock(store.LoadPatternEvents());
    if (!block) {
        DebugLine("shoot patterns: the four patterns do not fit one block");
        return kLinkNotDone;
    }
    // On the receiver every step waits for the mouse to be in reach; once it is out of reach
    // nothing further is sent.
    if (!InReach(m_protocol)) {
        return kLinkNotDone;
    }
    if (const int r = m_protocol.BeginTransfer(); r != kLinkOk) {
        return r;
    }
    if (!InReach(m_protocol)) {
        return kLinkNotDone;
    }
    const int written = m_protocol.WriteShootData(*block);
    if (!InReach(m_protocol)) {
        return kLinkNotDone;
    }
    const int ended = m_protocol.EndTransfer();
    return written != kLinkOk ? written : ended;
}

} // namespace korvalis
