#include "devices/headset/CHalvorynHS6533Device.h"

#include "devices/DevicePageSupport.h"
#include "editors/CVoice6533ControlUI.h"

namespace korvalis {

CHalvorynHS6533Device::CHalvorynHS6533Device()
{
    SetDeviceType(kDeviceHeadset);
}

void CHalvorynHS6533Device::BuildPage()
{
    BindButtonsOfPanel();
    SetUpProfileBar();
}

void CHalvorynHS6533Device::SetPos(const UIRect& rc, bool needInvalidate)
{
    CentrePagePicture(*this, rc, PictureCentring::kHorizontal);
    CHalvorynUSBDevice::SetPos(rc, needInvalidate);
}

void CHalvorynHS6533Device::SelectFunctionPage(int page)
{
    CHalvorynUSBDevice::SelectFunctionPage(page);
    if (m_keyPanel) {
        m_keyPanel->SetVisible(page != 6 && page != 7);
    }
}

void CHalvorynHS6533Device::BindPageControls()
{
    BuildPage();
    BindAudio();
}

void CHalvorynHS6533Device::BindAudio()
{
    if (m_audioBound) {
        return;
    }
    m_audioBound = true;
    HeadsetAudio::Parts parts;
    parts.voice = dynamic_cast<CVoice6533ControlUI*>(FindSubControl("Voice6533ControlItem"));
    parts.magic = dynamic_cast<CMagicControlUI*>(FindSubControl("MagicControlItem"));
    if (parts.voice) {
        parts.voice->SetDeviceType(m_deviceType);
    }
    if (parts.magic) {
        parts.magic->SetDeviceType(m_deviceType);
    }
    parts.profile = &m_profileData;
    parts.applyProfile = [this] { ApplyProfile(); };
    m_audio.SetParts(std::move(parts));
    m_audio.InitAudio();
}

// Nothing is read from the headset itself: the profile, then the audio state.
void CHalvorynHS6533Device::ReadAllFromDevice()
{
    LoadProfile();
    m_audio.ApplyToHeadset();
    m_audio.ReadAudioState();
    RefreshPage();
}

std::string CHalvorynHS6533Device::GetProfilePath()
{
    if (m_currentProfileId.empty() || m_folderWord.empty()) {
        return {};
    }
    return UserDataFolder() + m_currentProfileId + ".Json";
}

int CHalvorynHS6533Device::LoadProfile()
{
    const std::string path = GetProfilePath();
    if (path.empty()) {
        return 0;
    }
    SaveProfileFiles();
    m_profileData.SetDefaultPath(DefaultProfilePath());
    m_profileData.SetProfilePath(path);
    m_profileData.LoadProfile(path);
    m_audio.LoadFromProfile();
    return 1;
}

void CHalvorynHS6533Device::RefreshPage()
{
    m_audio.ShowSettings();
}

void CHalvorynHS6533Device::SaveProfileFiles()
{
    m_profileData.Save();
}

void CHalvorynHS6533Device::ApplyProfile()
{
    m_profileData.Save();
}

void CHalvorynHS6533Device::RefreshPowerStatus()
{
    ReadPowerStatusIntoDisplay();
}

} // namespace korvalis
