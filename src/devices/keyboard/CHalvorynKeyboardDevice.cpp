/*
 * Drives the keyboard page. It builds the key picture, reads the keyboard's key layout and
 * settings through m_protocol, mirrors them in the profile document m_profileData, and writes
 * settings, key matrix, macros and per-key colours back. The light thread runs PlayLightEffect and
 * SendHostFrame while the UI thread edits lighting. m_lightLock guards m_lighting, m_effects and
 * m_audioForFrames, m_listLock guards the button lists and key maps, and in this file neither is
 * taken while the other is held. Keyboard events only set m_profileSwitched, and FollowLightChange
 * later re-reads settings on the UI thread. Matrix writes rely on ReadKeyConfiguration having
 * filled m_matrix and m_maps.
 */
#include "devices/keyboard/CHalvorynKeyboardDevice.h"

#include <algorithm>

#include "controls/CAudioRecordUI.h"
#include "controls/CDeviceKeyButtonUI.h"
#include "devices/DevicePageSupport.h"
#include "devices/keyboard/KeyboardLayout.h"
#include "editors/CDeviceProfileUI.h"
#include "editors/CLightControlUI.h"
#include "platform/DebugLog.h"
#include "platform/Text.h"
#include "profiles/KeyNameTable.h"
#include "profiles/macro/MacroBlock.h"
#include "profiles/macro/MacroList.h"
#include "ui/CContainerUI.h"
#include "ui/CEditUI.h"
#include "ui/CLabelUI.h"
#include "ui/COptionUI.h"
#include "ui/CPaintManagerUI.h"
#include "ui/CResourceManager.h"
#include "ui/CSliderUI.h"

namespace korvalis {

namespace {

namespace kr = keyboard_record;

// How long the keyboard may take between a settings write and the next command.
int FirstFailure(std::initializer_list<int> results)
{
    // The braced list runs every call in it, left to right, before the loop starts. So EndTransfer
    // is sent even when BeginTransfer or the write failed, and only the first failing code is
    // returned.
    for (int r : results) {
        if (r != kLinkOk) {
            return r;
        }
    }
    return kLinkOk;
}

} // namespace

CHalvorynKeyboardDevice::CHalvorynKeyboardDevice()
{
    SetDeviceType(kDeviceKeyboard);
}

// --- picture -----------------------------------------------------------------------------------

void CHalvorynKeyboardDevice::BuildPage()
{
    auto* panel = dynamic_cast<CContainerUI*>(FindSubControl("device_key_light"));
    if (panel && panel->FindSubControlsByClass("DeviceKeyButton").empty()) {
        // Positions are in quarter key units: a key at place.x = 6 starts kCaseRim + 6 * kKeyUnit
        // / 4 from the edge. Each button is kKeyGap short of its slot, and the panel size
        // subtracts that gap once so the last row and column end flush with the rim.
        auto px = [](int quarters) { return quarters * kKeyUnit / 4; };
        panel->SetFixedWidth(2 * kCaseRim + px(kLayoutWidthQuarters) - kKeyGap);
        panel->SetFixedHeight(2 * kCaseRim + px(kLayoutHeightQuarters) - kKeyGap);
        // Lights first, keys over them: the key takes the clicks, the light shows the colour.
        for (const char* prefix : {"light_", "key_"}) {
            const bool isKey = prefix[0] == 'k';
            for (int key = 0; key < kMaxLights; ++key) {
                // Slots off the board get no button, so a button's name number, not its position
                // in the panel, ties it to its key.
                const KeyPlace place = kKeyboardLayout[static_cast<size_t>(key)];
                if (!place.OnBoard()) {
                    continue;
                }
                auto* button = new CDeviceKeyButtonUI();
                button->SetName(Format("%s%d", prefix, key));
                button->SetFloat(true);
                const int left = kCaseRim + px(place.x);
                const int top = kCaseRim + px(place.y);
                button->SetFloatPos(UIRect{left, top, left + px(place.w) - kKeyGap, top + px(place.h) - kKeyGap});
                // Until the layout is read only the standard board shows; ShowKeysOfBoard later
                // shows exactly the keys the keyboard reports.
                button->SetVisible(OnStandardBoard(key));
                if (isKey) {
                    // Caps are drawn, not stretched from a picture, so that wide keys keep round
                    // corners; they are see-through enough for the light under them to glow.
                    button->ApplyAttributeList("bkcolor=\"#B31A1E25\" hotbkcolor=\"#D92A303B\" "
                                               "pushedbkcolor=\"#E6343A46\" bordercolor=\"#FF3A404C\" "
                                               "bordersize=\"1\" borderround=\"5\" font=\"8\" "
                                               "textcolor=\"#FFC9CED6\" hottextcolor=\"#FFFF7A45\" "
                                               "keysetimage=\"file='devices/key_changed.svg' dest='0,0,8,8'\"");
                } else {
                    // The light lets clicks through to the key drawn over it.
                    button->SetMouseEnabled(false);
                    button->SetAttribute("lightround", "6");
                }
                panel->Add(button);
            }
        }
    }
    // Runs on every call, so existing buttons are bound and labelled again even when none were
    // created.
    BindButtonsOfPanel();
    RefreshKeyLabels();
}

void CHalvorynKeyboardDevice::SetPos(const UIRect& rc, bool needInvalidate)
{
    // The picture is centred in rc before the base class lays out the page.
    CentrePagePicture(*this, rc, PictureCentring::kHorizontal);
    CHalvorynUSBDevice::SetPos(rc, needInvalidate);
}

void CHalvorynKeyboardDevice::BindPageControls()
{
    // Order matters: the default path is set before the profile bar, macro names are loaded before
    // the key set editor takes them, and the profile is loaded before the light control and
    // ApplyProfile read it.
    BuildPage();
    m_profileData.SetDefaultPath(DefaultProfilePath());
    SetUpProfileBar();
    LoadNameLists();
    SetUpMacroPanel();
    SetUpKeySetEditor(kDeviceKeyboard, m_names.macroNames);
    LoadProfile();
    SetUpLightControl(m_names);
    ApplyProfile();
    RefreshPage();
}

int CHalvorynKeyboardDevice::InitPage()
{
    // A fresh profile starts from the keyboard's defaults: nothing selected, no key in edit.
    m_selectedKey = -1;
    return 0;
}

void CHalvorynKeyboardDevice::ShowKeysOfBoard()
{
    std::lock_guard lock(m_listLock);
    for (size_t key = 0; key < m_keyButtons.size() && key < kKeyboardPageKeys; ++key) {
        // Once the configuration is read, a key shows only if the keyboard maps it to a device
        // key; before that, the standard board decides.
        const bool shown = m_configurationRead ? m_maps.pageToKey[key] != kNoDeviceKey
                                               : OnStandardBoard(static_cast<int>(key));
        if (m_keyButtons[key]) {
            m_keyButtons[key]->SetVisible(shown && kKeyboardLayout[key].OnBoard());
        }
        if (key < m_lightButtons.size() && m_lightButtons[key]) {
            m_lightButtons[key]->SetVisible(shown && kKeyboardLayout[key].OnBoard());
        }
    }
}

void CHalvorynKeyboardDevice::RefreshKeyLabels()
{
    std::vector<CControlUI*> keys;
    {
        std::lock_guard lock(m_listLock);
        // The list is copied, so m_listLock is not held while texts and fonts are set.
        keys = m_keyButtons;
    }
    for (size_t i = 0; i < keys.size() && i < kKeyboardPageKeys; ++i) {
        CControlUI* button = keys[i];
        if (!button) {
            continue;
        }
        // Keys past the end of m_assignments show their default code and never the changed mark.
        KeyCode code = kKeyboardDefaultKeyTable[i];
        bool changed = false;
        if (i < m_assignments.size()) {
            const KeyAssignmentEntry& e = m_assignments[i];
            code = {e.type, e.high, e.low};
            // A key counts as changed when any of type, high or low differs from its stored
            // default.
            changed = !(e.type == e.defaultType && e.high == e.defaultHigh && e.low == e.defaultLow);
        }
        const AssignmentText text = AssignmentTextOf(code, AssignmentPage::kKeyboard, m_names.macroNames);
        if (text.kind == AssignmentText::kTextIds) {
            // Language texts of every name, joined as the editor joins them.
            std::string shown;
            for (const std::string& id : text.ids) {
                shown += (shown.empty() ? "" : "+") + CResourceManager::Instance().GetText(id);
            }
            // A single id stays a resource id for the control to translate itself; several ids are
            // joined from their translated texts here, so "Shift" and "A" become "Shift+A".
            button->SetResourceText(text.ids.size() == 1);
            button->SetText(text.ids.size() == 1 ? text.ids.front() : shown);
            // A cap shows little of "Shift+A" or a macro's name: the tool tip shows all of it.
            button->SetToolTip(text.ids.size() == 1 ? text.ids.front() : shown);
        } else if (text.kind == AssignmentText::kLiteral) {
            button->SetResourceText(false);
            button->SetText(text.literal);
            button->SetToolTip(text.literal);
        }
        if (auto* key = dynamic_cast<CDeviceKeyButtonUI*>(button)) {
            key->SetKeySetMarkHidden(!changed);
            // Long names get the smaller face on one-unit caps ("PrtSc", "Home", "截屏").
            const std::string shownText = key->GetText();
            // Counts UTF-8 characters by skipping continuation bytes. wide counts lead bytes of
            // three- and four-byte sequences, so each CJK character weighs two: "截屏" weighs 2 + 2
            // = 4, while "Esc" weighs 3.
            const size_t chars = static_cast<size_t>(std::count_if(
                shownText.begin(), shownText.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
            const bool narrow = kKeyboardLayout[i].w <= 4;
            const size_t wide = static_cast<size_t>(std::count_if(
                shownText.begin(), shownText.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xE0; }));
            // One-unit caps (at most 4 quarters wide) whose weight reaches 4 get font 10; all
            // others keep font 8.
            key->SetFont(narrow && chars + wide >= 4 ? 10 : 8);
        }
    }
}

std::vector<int> CHalvorynKeyboardDevice::SelectedPictureKeys() const
{
    // Returns page indexes of key buttons that are both area-selected and visible, in index order.
    std::vector<int> picked;
    std::lock_guard lock(m_listLock);
    for (size_t i = 0; i < m_keyButtons.size(); ++i) {
        auto* key = dynamic_cast<CDeviceKeyButtonUI*>(m_keyButtons[i]);
        if (key && key->IsAreaSelected() && key->IsVisible()) {
            picked.push_back(static_cast<int>(i));
        }
    }
    return picked;
}

// --- power, link, frames ------------------------------------------------------------------------

void CHalvorynKeyboardDevice::RefreshPowerStatus()
{
    ReadPowerStatusIntoDisplay();
}

bool CHalvorynKeyboardDevice::IsWirelessLinked()
{
    return QueryReceiverLink(m_protocol);
}

void CHalvorynKeyboardDevice::SetDeviceKeyCount(int count)
{
    std::lock_guard lock(m_listLock);
    // Negative counts become 0, and counts above m_keyCount become m_keyCount.
    m_deviceKeyCount = std::clamp(count, 0, m_keyCount);
}

void CHalvorynKeyboardDevice::SetLightToDeviceKeyMap(const std::map<int, int>& map)
{
    std::lock_guard lock(m_listLock);
    m_lightToDeviceKey = map;
}

void CHalvorynKeyboardDevice::FollowLightChange()
{
    // A profile switched on the keyboard is followed here, on the UI thread.
    if (m_profileSwitched.exchange(false)) {
        ReadSettings();
        RefreshPage();
    }
    CHalvorynUSBDevice::FollowLightChange();
}

bool CHalvorynKeyboardDevice::WantsLightTick() const
{
    // Keeps the light tick running while a keyboard profile switch still waits to be followed.
    return m_profileSwitched.load() || CHalvorynUSBDevice::WantsLightTick();
}

void CHalvorynKeyboardDevice::SendHostFrame()
{
    if (!LightFramesReachDevice() || !m_protocol.IsOpen()) {
        return; // host lighting off, the receiver, or an effect the keyboard plays itself
    }
    // Colours are copied under m_lightLock and the frame is built afterwards under m_listLock, so
    // the two locks are never held together.
    std::vector<LightRgba> lights;
    {
        std::lock_guard lock(m_lightLock);
        lights.assign(m_lighting.Lights().begin(), m_lighting.Lights().end());
    }
    std::array<uint8_t, kHostFrameSize> frame{};
    size_t length = 0;
    {
        std::lock_guard lock(m_listLock);
        // The frame spans every device key, dark unless a light maps to it: 80 device keys give
        // 240 bytes, and light 5 mapped to device key 12 fills bytes 36 to 38.
        length = 3 * static_cast<size_t>(m_deviceKeyCount);
        for (size_t i = 0; i < lights.size(); ++i) {
            const auto it = m_lightToDeviceKey.find(static_cast<int>(i));
            if (it == m_lightToDeviceKey.end() || it->second < 0 || it->second >= m_deviceKeyCount) {
                continue; // 255 and anything beyond the keyboard's keys
            }
            const size_t at = 3 * static_cast<size_t>(it->second);
            // Colours go out already scaled by their alpha; the frame carries no alpha byte.
            frame[at] = ScaleByAlpha(lights[i].red, lights[i].alpha);
            frame[at + 1] = ScaleByAlpha(lights[i].green, lights[i].alpha);
            frame[at + 2] = ScaleByAlpha(lights[i].blue, lights[i].alpha);
        }
    }
    // While the device key count is 0 nothing is sent.
    if (length > 0) {
        SubmitFrame(std::span<const uint8_t>(frame.data(), length));
    }
}

// --- reading the keyboard ------------------------------------------------------------------------

void CHalvorynKeyboardDevice::ReadKeyConfiguration()
{
    // Steps run in a fixed order inside one transfer: device info, block length for 3 bytes per
    // key, matrix, attributes, then EndTransfer.
    if (!m_protocol.IsOpen()) {
        return;
    }
    if (m_protocol.BeginTransfer() != kLinkOk) {
        return;
    }
    std::array<uint8_t, kDeviceInfoSize> info{};
    if (m_protocol.ReadDeviceInfo(info) != kLinkOk) {
        return;
    }
    // m_info takes the new device info even when a later step fails.
    m_info = info;
    const int n = m_info[device_info::kKeyCount];
    if (!m_protocol.SetBlockLength(3 * n)) {
        DebugPrintf("keyboard reports %d keys, more than its key matrix holds", n);
        return; // the transfer stays open; the next BeginTransfer starts a new one
    }
    std::array<uint8_t, 512> matrix{};
    std::array<uint8_t, 512> attributes{};
    const int readMatrix = m_protocol.ReadKeyMatrix(matrix);
    // The attributes are read only after a good matrix read; otherwise readAttributes carries the
    // matrix's error, so the check below fails either way.
    const int readAttributes = readMatrix == kLinkOk ? m_protocol.ReadKeyAttributes(attributes) : readMatrix;
    // What was read stands whether or not the device acknowledged the end.
    static_cast<void>(m_protocol.EndTransfer());
    if (readMatrix != kLinkOk || readAttributes != kLinkOk) {
        return; // the page keeps the last images
    }
    m_matrix = matrix;
    m_attributes = attributes;
    // Only the first 3n matrix bytes and n attribute bytes count: three bytes and one attribute
    // per key.
    m_maps = BuildKeyMaps(std::span(m_matrix).first(3 * static_cast<size_t>(n)),
                          std::span(m_attributes).first(static_cast<size_t>(n)), n);
    m_configurationRead = true;
    std::map<int, int> pageToKey;
    for (size_t j = 0; j < kKeyboardPageKeys; ++j) {
        pageToKey[static_cast<int>(j)] = m_maps.pageToKey[j];
    }
    {
        std::lock_guard lock(m_listLock);
        m_keyToDeviceKey = pageToKey;
        // Keys and lights share one page-to-device-key map, so a light sends its colour to the key
        // it sits under.
        m_lightToDeviceKey = pageToKey;
        m_deviceKeyCount = std::clamp(n, 0, kMaxLights);
    }
    // Called after the lock is released, since ShowKeysOfBoard takes m_listLock itself.
    ShowKeysOfBoard();
}

void CHalvorynKeyboardDevice::ReadSettings()
{
    // Offline, or when a read fails, the last active profile and the cached m_settingsImage are
    // parsed instead.
    uint8_t p = m_activeProfile.load();
    KeyboardSettingsRecord record = m_settingsImage;
    if (m_protocol.IsOpen()) {
        std::array<uint8_t, 1> active{};
        // Parameter byte 0 names the profile the keyboard plays.
        if (m_protocol.ReadParameters(active, 0) == kLinkOk) {
            p = active[0];
            m_activeProfile = p;
        }
        KeyboardSettingsRecord read{};
        // Profile records sit kr::kStride bytes apart, so profile 2 is read from offset 2 *
        // kr::kStride.
        if (m_protocol.ReadParameters(read, static_cast<uint16_t>(p * kr::kStride)) == kLinkOk) {
            record = read;
        }
    }
    record[kr::kActiveProfile] = p;
    // The cached image holds the profile it was read for and a zero in the cleared byte, so a
    // later offline parse sees the same record.
    record[kr::kClearedOnRead] = 0;
    m_settingsImage = record;
    const ParsedKeyboardSettings parsed = ParseKeyboardSettingsRecord(record, m_names.modeCodes);
    const LightInfoRecord previous = m_lightInfo;
    m_lightInfo.mode = parsed.light.mode;
    m_lightInfo.brightness = parsed.light.brightness;
    m_lightInfo.speed = parsed.light.speed;
    m_lightInfo.direction = parsed.light.direction;
    m_lightInfo.multicolour = parsed.light.multicolour;
    m_lightInfo.red = parsed.light.red;
    m_lightInfo.green = parsed.light.green;
    m_lightInfo.blue = parsed.light.blue;
    m_lightInfo.secondaryMode = parsed.light.secondaryMode;
    m_lightInfo.customGroup = parsed.light.customGroup;
    m_system.key6Flag = parsed.key6Flag;
    m_system.wFlag = parsed.wFlag;
    m_system.winFlag = parsed.winFlag;
    // Colours are reloaded from the profile when the group changed, or whenever the custom colour
    // effect plays.
    if (previous.customGroup != m_lightInfo.customGroup || m_lightInfo.mode == keyboard_effect::kCustomColours) {
        // The keyboard plays another colour page: the picture shows that group's colours.
        std::vector<LightColor> colours = m_profileData.GetCustomLightColors(m_lightInfo.customGroup, kMaxLights);
        std::lock_guard lock(m_lightLock);
        m_effects.SetCustomColours(std::move(colours));
    }
    PushLightInfo();
    // The profile document is written only when the keyboard told something it did not hold.
    const KeyboardSystemRecord stored = m_profileData.GetKeyboardSystem();
    const LightInfoRecord storedLight = m_profileData.GetLightInfo();
    // Saving happens only on a difference, so repeated reads of an unchanged keyboard write no
    // files.
    if (stored != m_system || storedLight != m_lightInfo) {
        StoreSystemStages();
        m_profileData.SetLightInfo(m_lightInfo);
        SaveProfileFiles();
    }
}

void CHalvorynKeyboardDevice::ReadAllFromDevice()
{
    // The layout comes first so keys can be mapped. Settings come after ApplyProfile, so the
    // keyboard's own light and system values win over the profile's.
    ReadKeyConfiguration();
    LoadProfile();
    ApplyProfile();
    ReadSettings();
    RefreshPage();
}

void CHalvorynKeyboardDevice::ReadSettingsFromDevice()
{
    ReadSettings();
    RefreshPage();
}

// --- profile -------------------------------------------------------------------------------------

int CHalvorynKeyboardDevice::LoadProfile()
{
    const std::string path = GetProfilePath();
    // Without a profile path nothing is loaded and 0 is returned; the page keeps its current
    // state.
    if (path.empty()) {
        return 0;
    }
    m_profileData.SetDefaultPath(DefaultProfilePath());
    m_profileData.SetProfilePath(path);
    m_profileData.SetLightConfigPath(UserDataFolder() + kLightConfigFileName);
    m_profileData.LoadProfile(path);
    m_profileData.LoadLightConfig(UserDataFolder() + kLightConfigFileName);
    m_assignments = m_profileData.GetKeyList();
    m_system = m_profileData.GetKeyboardSystem();
    m_lightInfo = m_profileData.GetLightInfo();
    m_audioLightInfo = m_profileData.GetAudioLightInfo();
    return 1;
}

void CHalvorynKeyboardDevice::ApplyProfile()
{
    // The profile is read before m_lightLock is taken; only the hand-over to the effects runs
    // under it.
    std::vector<LightColor> colours = m_profileData.GetCustomLightColors(m_lightInfo.customGroup, kMaxLights);
    std::vector<LightEffectStep> steps = m_profileData.GetLightEffect();
    std::vector<LightListEntry> zones = m_profileData.GetLightList();
    {
        std::lock_guard lock(m_lightLock);
        m_effects.SetCustomColours(std::move(colours));
        m_effects.SetSequence(std::move(steps));
        m_effects.SetZones(std::move(zones));
        // The light thread reads audio settings from this copy, not from m_audioLightInfo.
        m_audioForFrames = m_audioLightInfo;
    }
    PushLightInfo();
}

void CHalvorynKeyboardDevice::PushLightInfo()
{
    const LightInfoRecord& l = m_lightInfo;
    std::lock_guard lock(m_lightLock);
    // Copies m_lightInfo field by field into the settings the light thread reads; slots 8 and 9
    // take the secondary mode and the custom group.
    auto& s = m_lighting.Settings();
    s[light_setting::kEffect] = l.mode;
    s[light_setting::kBrightness] = l.brightness;
    s[light_setting::kSpeed] = l.speed;
    s[light_setting::kDirection] = l.direction;
    s[light_setting::kColourful] = l.multicolour;
    s[light_setting::kRed] = l.red;
    s[light_setting::kGreen] = l.green;
    s[light_setting::kBlue] = l.blue;
    s[8] = l.secondaryMode;
    s[9] = l.customGroup;
}

void CHalvorynKeyboardDevice::SaveProfileFiles()
{
    m_profileData.Save();
}

void CHalvorynKeyboardDevice::LoadDefaultProfile()
{
    m_profileData.SetDefaultPath(DefaultProfilePath());
    // Loading the default document fills m_profileData's section; the path is then set back to the
    // current profile, so later saves go there.
    const Json::Value defaults = m_profileData.LoadProfile(DefaultProfilePath());
    (void)defaults;
    // The defaults become the current profile's content: the profile path stays, and the
    // section read from the default document is saved there.
    m_profileData.SetProfilePath(GetProfilePath());
    m_assignments = m_profileData.GetKeyList();
    m_system = m_profileData.GetKeyboardSystem();
    m_lightInfo = m_profileData.GetLightInfo();
    // With no profile path the defaults stay in memory only.
    if (!GetProfilePath().empty()) {
        m_profileData.SaveDeviceSection(m_profileData.GetDeviceSection(), GetProfilePath());
        m_profileData.LoadProfile(GetProfilePath());
    }
    InitPage();
    ApplyProfile();
    RefreshPage();
}

void CHalvorynKeyboardDevice::LoadNameLists()
{
    // Until the page has a folder word, m_names keeps what it held.
    if (m_folderWord.empty()) {
        return;
    }
    LoadPageConfiguration(UserDataFolder(), DefaultDataFolder(), kKeyboardMacroFileName, GetDeviceKindIndex(),
                          m_names);
}

void CHalvorynKeyboardDevice::OnMacroListChanged()
{
    LoadNameLists();
    RefreshKeyLabels();
}

void CHalvorynKeyboardDevice::SetCurrentAssignments(std::vector<KeyAssignmentEntry> assignments)
{
    m_assignments = std::move(assignments);
    RefreshKeyLabels();
}

void CHalvorynKeyboardDevice::RefreshPage()
{
    LoadNameLists();
    RefreshKeyLabels();
    RefreshKeySetEditor(m_names.macroNames);
    ShowOnboardProfile();
    ShowWinLock(m_system.winFlag != 0);
    ShowWFlag(m_system.wFlag != 0);
    Show6Flag(m_system.key6Flag != 0);
    ShowRepeatRate(m_system.repeat);
    ShowRepeatDelay(m_system.repeatDelay);
    ClearRepeatTest();
    ShowPollingRate(m_system.pollingRate);
    ShowLightOnEditor();
}

void CHalvorynKeyboardDevice::ShowOnboardProfile()
{
    if (CControlUI* label = FindSubControl("keyboard_onboard_profile")) {
        const std::string format = CResourceManager::Instance().GetText("onboard_profile_text");
        label->SetResourceText(false);
        const std::string number = std::to_string(m_activeProfile.load());
        // The number replaces the first "%d": "Profile %d" with profile 2 gives "Profile 2". A
        // text without "%d" gets the number after a space.
        const size_t at = format.find("%d");
        label->SetText(at != std::string::npos ? format.substr(0, at) + number + format.substr(at + 2)
                                               : format + " " + number);
    }
}

void CHalvorynKeyboardDevice::SetLightParameters(uint32_t a, uint32_t b, uint8_t c, uint16_t d)
{
    CHalvorynUSBDevice::SetLightParameters(a, b, c, d);
    // a packs mode, brightness, speed and direction from low byte to high, and b packs
    // multicolour, red, green and blue. a = 0x00030205 gives mode 5, brightness 2, speed 3,
    // direction 0.
    m_lightInfo.mode = static_cast<uint8_t>(a);
    m_lightInfo.brightness = static_cast<uint8_t>(a >> 8);
    m_lightInfo.speed = static_cast<uint8_t>(a >> 16);
    m_lightInfo.direction = static_cast<uint8_t>(a >> 24);
    m_lightInfo.multicolour = static_cast<uint8_t>(b);
    m_lightInfo.red = static_cast<uint8_t>(b >> 8);
    m_lightInfo.green = static_cast<uint8_t>(b >> 16);
    m_lightInfo.blue = static_cast<uint8_t>(b >> 24);
    m_lightInfo.secondaryMode = c;
    m_lightInfo.customGroup = static_cast<uint8_t>(d);
    // The profile document is updated here but not saved.
    m_profileData.SetLightInfo(m_lightInfo);
}

bool CHalvorynKeyboardDevice::StoreKeyAssignment(int index, const KeyAssignmentEntry& entry)
{
    // An index outside m_assignments changes nothing and returns false; a stored entry is saved
    // and relabelled at once.
    if (index < 0 || static_cast<size_t>(index) >= m_assignments.size()) {
        return false;
    }
    m_assignments[static_cast<size_t>(index)] = entry;
    m_profileData.SetKeyList(m_assignments);
    SaveProfileFiles();
    RefreshKeyLabels();
    return true;
}

int CHalvorynKeyboardDevice::WriteKeyAssignments()
{
    // Macros are sent only after the matrix went through; a failed matrix gives -1.
    if (SendCurrentKeyAssignments(0) != kLinkOk) {
        return -1;
    }
    return SendMacros(CollectUsedMacros());
}

void CHalvorynKeyboardDevice::StoreSystemStages()
{
    m_profileData.SetKeyboardSystem(m_system);
}

// --- writing the keyboard -------------------------------------------------------------------------

int CHalvorynKeyboardDevice::SendSettings(int, int, int, int, int)
{
    // The five arguments are unused: the record comes from the profile document, so callers store
    // m_system or m_lightInfo there first.
    KeyboardSettings settings;
    settings.light = m_profileData.GetLightInfo();
    settings.system = m_profileData.GetKeyboardSystem();
    const KeyboardSettingsRecord record = BuildKeyboardSettingsRecord(settings, m_names.modeCodes);
    if (!m_protocol.IsOpen()) {
        return kLinkNotDone;
    }
    // The record of the profile the keyboard plays, without its first byte: writing that byte
    // would move the keyboard back to profile 0 (or change the previous profile's custom group).
    const int p = m_activeProfile.load();
    // Written into the active profile's slot: profile p, kWriteFirst bytes in, kWriteLength bytes
    // long.
    const auto written = std::span(record).subspan(kr::kWriteFirst, kr::kWriteLength);
    return FirstFailure({m_protocol.BeginTransfer(),
                         m_protocol.WriteParameters(written, static_cast<uint16_t>(p * kr::kStride + kr::kWriteFirst)),
                         m_protocol.EndTransfer()});
}

std::vector<int> CHalvorynKeyboardDevice::CollectUsedMacros()
{
    MacroListModel macros;
    macros.SetMacroFolder(UserDataFolder());
    macros.LoadMacroList();
    // Builds the same plan SendKeyAssignments builds, keeping only its list of macros used by the
    // assignments.
    const size_t n = std::min<size_t>(m_info[device_info::kKeyCount], 170);
    return BuildKeyMatrix(std::span(m_matrix).first(3 * n), m_maps, m_assignments, macros.Rows().size()).usedMacros;
}

int CHalvorynKeyboardDevice::SendKeyAssignments(int page, std::span<const KeyAssignmentEntry> assignments)
{
    if (!m_protocol.IsOpen()) {
        return kLinkNotDone;
    }
    // Device info is read fresh each time, so a changed key count is caught before the matrix is
    // built.
    std::array<uint8_t, kDeviceInfoSize> info{};
    if (const int r = m_protocol.ReadDeviceInfo(info); r != kLinkOk) {
        return r;
    }
    // The matrix sent is the keyboard's own with the page's keys replaced: without a current
    // image of it (never read, or the keyboard now reports another key count) it is read first,
    // so that keys the page does not know are never overwritten with zeros.
    if (!m_configurationRead || info[device_info::kKeyCount] != m_info[device_info::kKeyCount]) {
        m_configurationRead = false;
        ReadKeyConfiguration();
        if (!m_configurationRead) {
            return kLinkNotDone;
        }
    }
    m_info = info;
    const size_t n = std::min<size_t>(m_info[device_info::kKeyCount], 170);
    MacroListModel macros;
    macros.SetMacroFolder(UserDataFolder());
    macros.LoadMacroList();
    // The plan starts from the held matrix and the maps, puts the page's assignments in, and also
    // takes the current macro list's row count.
    const KeyMatrixPlan plan = BuildKeyMatrix(std::span(m_matrix).first(3 * n), m_maps, assignments,
                                              macros.Rows().size());
    // The block length is set to the plan's size before the transfer, as ReadKeyConfiguration sets
    // it for its read.
    if (!m_protocol.SetBlockLength(static_cast<int>(plan.matrix.size()))) {
        return kLinkNotDone;
    }
    const int result = FirstFailure({m_protocol.BeginTransfer(), m_protocol.WriteKeyMatrix(plan.matrix, page),
                                     m_protocol.EndTransfer()});
    if (result == kLinkOk) {
        // Only a matrix the keyboard took replaces m_matrix, so the next plan starts from what the
        // keyboard holds.
        std::copy(plan.matrix.begin(), plan.matrix.end(), m_matrix.begin());
    }
    return result;
}

int CHalvorynKeyboardDevice::SendCurrentKeyAssignments(int page)
{
    return SendKeyAssignments(page, m_assignments);
}

int CHalvorynKeyboardDevice::SendMacros(const std::vector<int>& macroNumbers)
{
    // The macro memory size comes from cached info unless a fresh read succeeds.
    uint8_t units = m_info[device_info::kMacroMemory];
    if (m_protocol.IsOpen()) {
        std::array<uint8_t, kDeviceInfoSize> info{};
        if (m_protocol.ReadDeviceInfo(info) == kLinkOk) {
            m_info = info;
            units = info[device_info::kMacroMemory];
        }
    }
    const MacroSendPlan plan = PrepareMacroSend(UserDataFolder(), macroNumbers, units);
    // An empty block with result 0 returns 0 without a transfer. With the port closed, a prepared
    // block is dropped and 0 returned.
    if (plan.result != 0 || plan.block.empty()) {
        return plan.result;
    }
    if (!m_protocol.IsOpen()) {
        return 0;
    }
    const int sent = FirstFailure(
        {m_protocol.BeginTransfer(), m_protocol.WriteMacroData(plan.block), m_protocol.EndTransfer()});
    return sent == kLinkOk ? 0 : -1;
}

int CHalvorynKeyboardDevice::WriteProfileToDevice()
{
    if (!m_protocol.IsOpen()) {
        return 0;
    }
    // Each part is sent even when an earlier one failed; -1 reports any failure, and otherwise the
    // macro result is returned.
    const int settings = SendSettings(0, 0, 1, 0, 0);
    const int keys = SendCurrentKeyAssignments(0);
    const int macros = SendMacros(CollectUsedMacros());
    // Per-key colours go out only in the custom colour effect, and their result does not change
    // the return value.
    if (EffectNumber() == keyboard_effect::kCustomColours) {
        SendCustomColours();
    }
    if (settings != kLinkOk || keys != kLinkOk || macros < 0) {
        return -1;
    }
    return macros;
}

int CHalvorynKeyboardDevice::EffectNumber() const
{
    std::lock_guard lock(m_lightLock);
    return m_lighting.Settings()[light_setting::kEffect];
}

void CHalvorynKeyboardDevice::PaintCustomKey(int lightIndex)
{
    PaintCustomKeys({lightIndex});
}

void CHalvorynKeyboardDevice::PaintCustomKeys(const std::vector<int>& lightIndexes)
{
    PaintCustomKeysWith(lightIndexes, std::nullopt);
}

void CHalvorynKeyboardDevice::PaintCustomKeysWith(const std::vector<int>& lightIndexes,
                                                  std::optional<LightRgba> colour)
{
    // Outside the custom colour effect nothing is painted or saved.
    if (EffectNumber() != keyboard_effect::kCustomColours) {
        return;
    }
    std::vector<LightColor> colours;
    bool painted = false;
    {
        std::lock_guard lock(m_lightLock);
        const Rgb fixedColour = m_lighting.FixedColour();
        // With no colour given, keys take the lighting's fixed colour at full alpha;
        // FillCustomKeys passes opaque black to clear them.
        const LightRgba paint =
            colour.value_or(LightRgba{fixedColour.red, fixedColour.green, fixedColour.blue, 255});
        std::vector<LightColor>& custom = m_effects.MutableCustomColours();
        // The list is sized to m_lightCount, padding or cutting what the profile held, so each
        // valid index has a slot.
        custom.resize(static_cast<size_t>(m_lightCount));
        for (int lightIndex : lightIndexes) {
            if (lightIndex < 0 || lightIndex >= m_lightCount) {
                continue;
            }
            custom[static_cast<size_t>(lightIndex)] = {paint.red, paint.green, paint.blue, paint.alpha};
            m_lighting.SetLightColour(lightIndex, paint);
            painted = true;
        }
        // A copy is taken, so the profile and keyboard writes below run without m_lightLock.
        colours = custom;
    }
    // If every index was out of range, nothing is saved or sent.
    if (!painted) {
        return;
    }
    const int group = m_lightInfo.customGroup;
    m_profileData.SetCustomLightColors(colours, group);
    SaveProfileFiles();
    // Without the keyboard's layout every key would land nowhere and the page would go out empty,
    // wiping the group on the keyboard: the colours wait in the profile until the layout is read.
    if (m_configurationRead && m_protocol.IsOpen() && !m_protocol.IsWireless()) {
        // Over the wireless link the colours are only stored in the profile.
        const auto page = BuildCustomColourPage(colours, m_maps, false);
        if (m_protocol.WriteLightData(std::span(page).first(kCustomColourPageUsed), group, 512) != kLinkOk) {
            DebugLine("per-key colours: the keyboard did not take the colour page");
        }
    }
}

void CHalvorynKeyboardDevice::SendCustomColours()
{
    if (EffectNumber() != keyboard_effect::kCustomColours || !m_protocol.IsOpen() || !m_configurationRead) {
        return; // without the layout the page would go out empty (see PaintCustomKeysWith)
    }
    std::vector<LightColor> colours;
    {
        std::lock_guard lock(m_lightLock);
        colours = m_effects.CustomColours();
    }
    const auto page = BuildCustomColourPage(colours, m_maps, true);
    // Written to the group the keyboard plays now.
    if (m_protocol.WriteLightData(std::span(page).first(kCustomColourPageUsed), m_lightInfo.customGroup, 512) !=
        kLinkOk) {
        DebugLine("per-key colours: the keyboard did not take the colour page");
    }
}

// --- notifications -------------------------------------------------------------------------------

void CHalvorynKeyboardDevice::OnDeviceEvent(uint16_t code)
{
    if (code != 0x402) {
        OnKeyboardEvent(code);
    }
}

void CHalvorynKeyboardDevice::OnKeyboardEvent(uint16_t code)
{
    if (!m_protocol.IsOpen()) {
        return;
    }
    // The high byte picks the event. 0x10 carries the profile in the low nibble, and 0x11 adds the
    // zone in the next nibble, so 0x1123 gives profile 3, zone 2. Other events set nothing.
    const uint8_t high = static_cast<uint8_t>(code >> 8);
    if (high == 0x10) {
        m_activeProfile = static_cast<uint8_t>(code & 0x0F);
    } else if (high == 0x11) {
        m_activeProfile = static_cast<uint8_t>(code & 0x0F);
        m_zoneIndex = static_cast<uint8_t>((code >> 4) & 0x0F);
    } else {
        return;
    }
    m_profileSwitched = true; // the UI thread refreshes the page at its next frame
    NoteLightsChanged();      // which a resting frame timer would otherwise never reach
}

// --- light thread --------------------------------------------------------------------------------

bool CHalvorynKeyboardDevice::LightFramesReachDevice() const
{
    // Frames reach the keyboard only with host lighting on, over the cable, and while the host
    // frame effect is selected.
    if (!m_hostLighting.load() || m_protocol.IsWireless()) {
        return false;
    }
    std::lock_guard lock(m_lightLock);
    return m_lighting.Settings()[light_setting::kEffect] == kEffectHostFrame;
}

std::chrono::milliseconds CHalvorynKeyboardDevice::PlayLightEffect(uint64_t nowMs)
{
    // Called early, it only returns the time left: a frame due at 1000 ms with now at 960 ms gives
    // 40 ms.
    if (nowMs < m_nextFrameMs) {
        return std::chrono::milliseconds(m_nextFrameMs - nowMs);
    }
    std::lock_guard lock(m_lightLock);
    const int effect = m_lighting.Settings()[light_setting::kEffect];
    // An effect restarts only when it differs from the running one, so the same effect keeps its
    // state across frames.
    if (effect != m_runningEffect || effect == keyboard_effect::kCustomColours) {
        if (effect != m_runningEffect) {
            m_effects.Start(m_lighting, effect);
        }
        m_runningEffect = effect;
    }
    if (effect == keyboard_effect::kAudio || effect == keyboard_effect::kCompanionColour) {
        // Drawn from what the main window hands over: once nothing moves any more the thread
        // waits for the next levels or colour (TakeAudioLevels, TakeAudioColour wake it).
        bool moving = false;
        if (effect == keyboard_effect::kAudio) {
            // Only the audio effect reports motion. The companion colour leaves moving false, so
            // the thread draws once and waits for the next handed-over colour.
            moving = m_audio.Frame(m_lighting, m_audioForFrames);
        } else {
            m_audio.CompanionColour(m_lighting);
        }
        m_effects.OverlayZones(m_lighting);
        if (!moving) {
            return WorkerThread::kUntilWoken;
        }
    } else {
        m_effects.Step(m_lighting, effect, nowMs);
        m_effects.OverlayZones(m_lighting);
    }
    // The wait is this effect's tick count at the current speed times kLightTickMs, so 3 ticks
    // wait 3 * kLightTickMs; the same sum becomes the deadline checked above.
    const int ticks = m_effects.PaceTicks(effect, static_cast<int>(m_lighting.SpeedLevel()));
    const auto pace = std::chrono::milliseconds(static_cast<int64_t>(ticks) * kLightTickMs);
    m_nextFrameMs = nowMs + static_cast<uint64_t>(pace.count());
    return pace;
}

// --- music lighting ------------------------------------------------------------------------------

void CHalvorynKeyboardDevice::TakeAudioLevels(std::span<const int32_t> values)
{
    // Values beyond kAudioLevelCount are dropped before they are stored and shown.
    values = values.first(std::min(values.size(), kAudioLevelCount));
    m_audio.StoreBands(values);
    if (auto* display = dynamic_cast<CAudioRecordUI*>(FindSubControl(kAudioDisplayName))) {
        display->SetLevels(values);
    }
    {
        std::lock_guard lock(m_lightLock);
        // A beat is added per level update only while the audio effect plays in ripple mode.
        if (m_lighting.Settings()[light_setting::kEffect] == keyboard_effect::kAudio &&
            m_audioForFrames.mode == audio_mode::kRipples) {
            m_audio.AddBeat(m_audio.TakeBands());
        }
    }
    // Wakes the thread, which may be waiting with kUntilWoken.
    WakeLightThread();
}

void CHalvorynKeyboardDevice::TakeAudioColour(std::span<const int32_t> values)
{
    m_audio.StoreColour(values.first(std::min(values.size(), kAudioColourValues)));
    WakeLightThread();
}

// --- system settings panel -----------------------------------------------------------------------

void CHalvorynKeyboardDevice::FindSystemControls()
{
    // Looked up once per page; a control missing then stays null, and each accessor below checks
    // for that.
    if (m_systemSearched) {
        return;
    }
    m_systemSearched = true;
    for (int i = 0; i < 4; ++i) {
        m_pollingOptions[static_cast<size_t>(i)] =
            dynamic_cast<COptionUI*>(FindSubControl(Format("polling_rate_option_%d", i)));
        m_delayOptions[static_cast<size_t>(i)] =
            dynamic_cast<COptionUI*>(FindSubControl(Format("repeat_delay_check_%d", i)));
    }
    m_delayLabel = dynamic_cast<CLabelUI*>(FindSubControl("repeat_delay_time_label1"));
    m_repeatSlider = dynamic_cast<CSliderUI*>(FindSubControl("repeat_rate_slider"));
    m_winLock = dynamic_cast<COptionUI*>(FindSubControl("winlockflag_option"));
    m_wFlag = dynamic_cast<COptionUI*>(FindSubControl("wflag_option"));
    m_sixFlag = dynamic_cast<COptionUI*>(FindSubControl("6flag_option"));
    m_repeatTest = FindSubControl("repeat_input_richedit");
    // Option groups are the window's: this page's options get groups of their own.
    for (size_t i = 0; i < 4; ++i) {
        if (m_pollingOptions[i]) {
            // The group name carries this page's address, so two keyboard pages in one window
            // never share a group.
            m_pollingOptions[i]->SetGroup(Format("polling_rate_%p", static_cast<void*>(this)));
        }
        if (m_delayOptions[i]) {
            m_delayOptions[i]->SetGroup(Format("repeat_delay_%p", static_cast<void*>(this)));
        }
    }
}

void CHalvorynKeyboardDevice::ShowPollingRate(int n)
{
    FindSystemControls();
    // Values outside 0..3 select the first option.
    n = n > 3 || n < 0 ? 0 : n;
    for (int i = 0; i < 4; ++i) {
        if (COptionUI* o = m_pollingOptions[static_cast<size_t>(i)]) {
            o->Selected(i == n, false);
        }
    }
}

void CHalvorynKeyboardDevice::ShowRepeatDelay(int n)
{
    FindSystemControls();
    n = n > 3 || n < 0 ? 0 : n;
    for (int i = 0; i < 4; ++i) {
        if (COptionUI* o = m_delayOptions[static_cast<size_t>(i)]) {
            o->Selected(i == n, false);
        }
    }
    if (m_delayLabel) {
        m_delayLabel->SetResourceText(false);
        // Option n stands for (n + 1) * 250 ms, so n = 2 shows 750ms.
        m_delayLabel->SetText(CResourceManager::Instance().GetText("Repeat_Delay_Time") + std::to_string(n * 250 + 250) +
                              "ms");
    }
}

void CHalvorynKeyboardDevice::ShowRepeatRate(int value)
{
    FindSystemControls();
    if (m_repeatSlider) {
        m_repeatSlider->SetValue(value);
    }
}

int CHalvorynKeyboardDevice::GetRepeatRate()
{
    FindSystemControls();
    return m_repeatSlider ? m_repeatSlider->GetValue() : 0;
}

void CHalvorynKeyboardDevice::ShowWinLock(bool on)
{
    FindSystemControls();
    if (m_winLock) {
        m_winLock->Selected(on, false);
    }
}

bool CHalvorynKeyboardDevice::IsWinLock()
{
    FindSystemControls();
    return m_winLock && m_winLock->IsSelected();
}

void CHalvorynKeyboardDevice::ShowWFlag(bool on)
{
    FindSystemControls();
    if (m_wFlag) {
        m_wFlag->Selected(on, false);
    }
}

bool CHalvorynKeyboardDevice::IsWFlag()
{
    FindSystemControls();
    return m_wFlag && m_wFlag->IsSelected();
}

void CHalvorynKeyboardDevice::Show6Flag(bool on)
{
    FindSystemControls();
    if (m_sixFlag) {
        m_sixFlag->Selected(on, false);
    }
}

bool CHalvorynKeyboardDevice::Is6Flag()
{
    FindSystemControls();
    return m_sixFlag && m_sixFlag->IsSelected();
}

void CHalvorynKeyboardDevice::ClearRepeatTest()
{
    FindSystemControls();
    if (m_repeatTest) {
        m_repeatTest->SetText("");
        if (auto* edit = dynamic_cast<CEditUI*>(m_repeatTest)) {
            edit->SetPromptText(CResourceManager::Instance().GetText("Repeat_input_text"));
        }
    }
}

void CHalvorynKeyboardDevice::OnPollingRateOption(int n)
{
    (void)ChooseReportRate(n);
}

int CHalvorynKeyboardDevice::ChooseReportRate(int n)
{
    // Stored and saved before sending, because SendSettings builds its record from the profile
    // document.
    ShowPollingRate(n);
    m_system.pollingRate = static_cast<uint16_t>(n > 3 || n < 0 ? 0 : n);
    StoreSystemStages();
    SaveProfileFiles();
    return SendSettings(0, 0, 1, 0, 0);
}

void CHalvorynKeyboardDevice::OnLockOption(std::string_view name)
{
    if (name == "winlockflag_option") {
        m_system.winFlag = IsWinLock() ? 1 : 0;
    } else if (name == "wflag_option") {
        m_system.wFlag = IsWFlag() ? 1 : 0;
    } else if (name == "6flag_option") {
        m_system.key6Flag = Is6Flag() ? 1 : 0;
    } else {
        return;
    }
    StoreSystemStages();
    SaveProfileFiles();
    // The send's result is ignored; the profile keeps the new flag either way.
    SendSettings(0, 0, 1, 0, 0);
}

void CHalvorynKeyboardDevice::OnRepeatDelayOption(int n)
{
    ShowRepeatDelay(n);
    // Not sent here; it reaches the keyboard with the next SendSettings, which reads it from the
    // profile.
    m_system.repeatDelay = static_cast<uint16_t>(n > 3 || n < 0 ? 0 : n);
    StoreSystemStages();
    SaveProfileFiles();
}

void CHalvorynKeyboardDevice::OnRepeatRateChanged()
{
    // A negative slider value, or the 0 returned for a missing slider, stores 0.
    m_system.repeat = static_cast<uint16_t>(std::max(GetRepeatRate(), 0));
    StoreSystemStages();
    SaveProfileFiles();
}

// --- lighting editor -----------------------------------------------------------------------------

void CHalvorynKeyboardDevice::ShowLightOnEditor()
{
    CHalvorynUSBDevice::ShowLightOnEditor();
    if (m_lightControl) {
        m_lightControl->ShowAudioLight(m_audioLightInfo);
    }
}

void CHalvorynKeyboardDevice::ReloadLighting()
{
    // Light and audio settings come back from the profile document; the light config file is
    // reloaded only when the page has a folder word.
    m_lightInfo = m_profileData.GetLightInfo();
    m_audioLightInfo = m_profileData.GetAudioLightInfo();
    if (!m_folderWord.empty()) {
        m_profileData.LoadLightConfig(UserDataFolder() + kLightConfigFileName);
    }
    ApplyProfile();
    // Woken so the reloaded settings are drawn at once, not at the next scheduled frame.
    WakeLightThread();
    ShowLightOnEditor();
}

void CHalvorynKeyboardDevice::WriteSettings()
{
    CHalvorynUSBDevice::WriteSettings();
    // The per-key colours are the keyboard's own memory: it plays them only once they are there.
    SendCustomColours();
}

void CHalvorynKeyboardDevice::SelectCustomLightGroup(int group)
{
    // Groups outside 0..kCustomLightGroupCount - 1 are ignored.
    if (group < 0 || group >= CKeyboardProfiledata::kCustomLightGroupCount) {
        return;
    }
    // Order: store the group in the profile and page, save, reload so the new group's colours
    // reach the effects, then write so the keyboard plays them.
    ClearSyncLighting();
    m_profileData.SetCustomLightGroup(group);
    LightInfoRecord record = m_lightInfo;
    record.customGroup = static_cast<uint8_t>(group);
    SetPageLightInfo(record);
    SaveProfile();
    ReloadLighting();
    WriteSettings();
}

void CHalvorynKeyboardDevice::FillCustomKeys(bool lit)
{
    // Covers every light index 0..m_lightCount - 1; lit paints with the fixed colour, unlit with
    // opaque black.
    std::vector<int> all(static_cast<size_t>(m_lightCount));
    for (int i = 0; i < m_lightCount; ++i) {
        all[static_cast<size_t>(i)] = i;
    }
    if (lit) {
        PaintCustomKeysWith(all, std::nullopt);
    } else {
        PaintCustomKeysWith(all, LightRgba{0, 0, 0, 255});
    }
}

} // namespace korvalis
