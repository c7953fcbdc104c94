/*
 * Builds the lit mouse pad's page and keeps its lighting in step with the profile and the pad.
 * BuildPage binds the panel, sets up the profile bar and loads the name lists and the profile
 * before the light control. LoadProfile loads the profile and light config and then calls
 * InitPage, which hands the light list and custom steps to the effect player and wakes the light
 * thread; that thread's passes run PlayLightEffect. ReadPadSettings decodes the pad's stored
 * record into the playing lighting and keeps the record, and SendSettings writes the page's
 * lighting back into that record.
 */
#include "devices/mousepad/CHalvorynMousePadDevice.h"

#include "devices/DevicePageSupport.h"
#include "platform/DebugLog.h"
#include "ui/CPaintManagerUI.h"

namespace korvalis {

CHalvorynMousePadDevice::CHalvorynMousePadDevice()
{
    SetDeviceType(kDeviceMousePad);
}

void CHalvorynMousePadDevice::BuildPage()
{
    BindButtonsOfPanel();
    m_profileData.SetDefaultPath(DefaultProfilePath());
    SetUpProfileBar();
    LoadNameLists();
    LoadProfile();
    SetUpLightControl(m_names);
    RefreshPage();
}

void CHalvorynMousePadDevice::LayoutChildren(const UIRect& inner)
{
    LayoutPictureBeside(*this, inner);
}

void CHalvorynMousePadDevice::BindPageControls()
{
    BuildPage();
}

void CHalvorynMousePadDevice::ReadAllFromDevice()
{
    if (m_protocol.IsOpen()) {
        // The result is dropped: a failed read leaves m_info as it was, and the profile, page and
        // light thread are set up either way.
        static_cast<void>(ReadDeviceInfo());
    }
    LoadProfile();
    RefreshPage();
    StartLightThread();
}

int CHalvorynMousePadDevice::ReadDeviceInfo()
{
    std::array<uint8_t, kDeviceInfoSize> info{};
    const int begun = m_protocol.BeginTransfer();
    // A failed BeginTransfer becomes the read's result, but EndTransfer still runs in both cases.
    const int read = begun == kLinkOk ? m_protocol.ReadDeviceInfo(info) : begun;
    const int ended = m_protocol.EndTransfer();
    // A failed read outranks the end's result. Only a good read replaces m_info, and then
    // EndTransfer's result is returned.
    if (read != kLinkOk) {
        return read;
    }
    m_info = info;
    return ended;
}

void CHalvorynMousePadDevice::RefreshPowerStatus()
{
    ReadPowerStatusIntoDisplay();
}

// --- lighting ----------------------------------------------------------------------------------

int CHalvorynMousePadDevice::LoadProfile()
{
    const std::string path = GetProfilePath();
    // With no profile path nothing is loaded and the lighting stays as it was; the 0 tells the
    // caller.
    if (path.empty()) {
        return 0;
    }
    m_profileData.SetDefaultPath(DefaultProfilePath());
    m_profileData.SetProfilePath(path);
    m_profileData.SetLightConfigPath(UserDataFolder() + kLightConfigFileName);
    m_profileData.LoadProfile(path);
    m_profileData.LoadLightConfig(UserDataFolder() + kLightConfigFileName);
    InitPage();
    return 1;
}

int CHalvorynMousePadDevice::InitPage()
{
    m_lightInfo = m_profileData.GetLightInfo();
    PushLightInfoToEngine();
    std::vector<LightListEntry> list = m_profileData.GetLightList();
    std::vector<LightEffectStep> steps = m_profileData.GetLightEffect();
    {
        // The light thread reads the player under this same lock in PlayLightEffect, so the lists
        // and the restart reach it together.
        std::lock_guard lock(m_lightLock);
        m_player.Effects().SetLightList(std::move(list));
        m_player.Effects().SetCustomSteps(std::move(steps));
        // The next pass starts the effect from its first frame even when the effect number has not
        // changed.
        m_player.Restart();
    }
    // This runs after the lock is released, so a thread that is waiting until woken draws the new
    // lighting.
    WakeLightThread();
    return 1;
}

void CHalvorynMousePadDevice::ReadSettingsFromDevice()
{
    ReadPadSettings();
}

int CHalvorynMousePadDevice::ReadPadSettings()
{
    ClearSyncLighting();
    PadSettingsRecord record{};
    // On a failed read the record is zeroed, and m_padRecordRead keeps its earlier value because
    // nothing here clears it.
    if (!ReadPadRecord(m_protocol, record)) {
        record.fill(0);
    } else {
        m_padRecordRead = true;
    }
    m_padRecord = record;
    const LightInfoRecord playing = DecodePadRecord(record, m_names.modeCodes, m_lightInfo);
    // Four bytes are packed low to high. For example, mode 2, brightness 3, speed 4 and direction
    // 1 give 0x01040302.
    const uint32_t a = uint32_t{playing.mode} | uint32_t{playing.brightness} << 8 |
                       uint32_t{playing.speed} << 16 | uint32_t{playing.direction} << 24;
    const uint32_t b = uint32_t{playing.multicolour} | uint32_t{playing.red} << 8 | uint32_t{playing.green} << 16 |
                       uint32_t{playing.blue} << 24;
    SetLightParameters(a, b, playing.secondaryMode, playing.customGroup);
    // This is the pad's active-profile byte, so a zeroed record gives 0.
    return record[pad_record::kActiveProfile];
}

int CHalvorynMousePadDevice::SendPadSettings(int profile)
{
    return SendSettings(profile, 0, 1, 0, 0);
}

std::chrono::milliseconds CHalvorynMousePadDevice::PlayLightEffect(uint64_t nowMs)
{
    std::lock_guard lock(m_lightLock);
    const uint32_t next = m_player.Play(m_lighting, nowMs);
    // A player result of 0 means nothing is animating, so the thread sleeps until it is woken
    // instead of polling.
    return next == 0 ? WorkerThread::kUntilWoken : std::chrono::milliseconds(next);
}

void CHalvorynMousePadDevice::ApplyProfile()
{
    m_profileData.Save();
}

void CHalvorynMousePadDevice::LoadNameLists()
{
    // Without a folder word, m_names keeps whatever it already held.
    if (m_folderWord.empty()) {
        return;
    }
    LoadPageConfiguration(UserDataFolder(), DefaultDataFolder(), kOtherMacroFileName, GetDeviceKindIndex(),
                          m_names);
}

void CHalvorynMousePadDevice::RefreshPage()
{
    LoadNameLists();
    ShowLightOnEditor();
}

int CHalvorynMousePadDevice::SendSettings(int profile, int, int, int, int)
{
    return SendPadRecord(m_protocol, profile, m_lightInfo, m_names.modeCodes, m_padRecord, m_padRecordRead);
}

} // namespace korvalis
