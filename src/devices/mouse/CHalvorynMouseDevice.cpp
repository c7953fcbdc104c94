#include "devices/mouse/CHalvorynMouseDevice.h"

#include "devices/DevicePageSupport.h"
#include "devices/mouse/MouseRecords.h"
#include "platform/DebugLog.h"
#include "ui/CPaintManagerUI.h"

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
    ReadPowerStatusIntoDisplay();
}

bool CHalvorynMouseDevice::IsWirelessLinked()
{
    return QueryReceiverLink(m_protocol);
}

// --- lighting ----------------------------------------------------------------------------------

std::string CHalvorynMouseDevice::GetProfilePath()
{
    if (m_currentProfileId.empty() || m_folderWord.empty()) {
        return {};
    }
    return UserDataFolder() + m_currentProfileId + ".Json";
}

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
    m_lightInfo = m_profileData.GetLightInfo();
    PushLightInfoToEngine();
    return 1;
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
    ShowLightOnEditor();
}

int CHalvorynMouseDevice::WriteProfileToDevice()
{
    if (!m_protocol.IsOpen()) {
        return 0;
    }
    UIRect screen{0, 0, 0, 0};
    if (Host* host = CPaintManagerUI::GetHost()) {
        screen = host->PrimaryScreenRect();
    }
    return SendSettings(0, 0, 1, screen.Width(), screen.Height()) == kLinkOk ? 0 : -1;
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
    if (!m_protocol.IsOpen()) {
        return kLinkNotDone;
    }
    // On the receiver every step waits for the mouse to be in reach.
    const bool receiver = m_protocol.IsWireless();
    auto linked = [&] { return !receiver || m_protocol.QueryWirelessLink(); };
    if (!linked()) {
        return kLinkNotDone;
    }
    const int begun = m_protocol.BeginTransfer();
    if (begun != kLinkOk || !linked()) {
        return begun != kLinkOk ? begun : kLinkNotDone;
    }
    const int written = m_protocol.WriteParameters(std::span(record).first(mouse_record::kWriteLength),
                                                   static_cast<uint16_t>(profile * mouse_record::kStride));
    if (!linked()) {
        return kLinkNotDone;
    }
    const int ended = m_protocol.EndTransfer();
    return written != kLinkOk ? written : ended;
}

} // namespace korvalis
