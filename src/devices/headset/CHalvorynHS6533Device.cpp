/*
 * Runs the headset page. Binding builds the page from its panel, loads the profile and light
 * configuration, sets up the light editor, and wires the audio controls once. Lighting is played
 * by m_player under m_lightLock, and frames go to the headset as output reports on the wired
 * channel. Settings are written through the shared pad-record path with a cached copy of the
 * device's record. Loading a profile saves the current files before the paths change, then
 * rebuilds the light state and audio settings from the new profile.
 */
#include "devices/headset/CHalvorynHS6533Device.h"

#include "devices/DevicePageSupport.h"
#include "devices/headset/HeadsetLightReport.h"
#include "editors/CVoice6533ControlUI.h"
#include "platform/DebugLog.h"
#include "ui/CPaintManagerUI.h"

namespace korvalis {

CHalvorynHS6533Device::CHalvorynHS6533Device()
{
    // The type is set in the constructor so that BindAudio can pass it on to the voice and magic
    // controls.
    SetDeviceType(kDeviceHeadset);
}

void CHalvorynHS6533Device::BuildPage()
{
    // The order is needed: the default path is set before the profile bar and the load use it, and
    // the name lists load before SetUpLightControl receives m_names.
    BindButtonsOfPanel();
    m_profileData.SetDefaultPath(DefaultProfilePath());
    SetUpProfileBar();
    LoadNameLists();
    LoadProfile();
    SetUpLightControl(m_names);
    RefreshPage();
}

void CHalvorynHS6533Device::LayoutChildren(const UIRect& inner)
{
    LayoutPictureBeside(*this, inner);
}

void CHalvorynHS6533Device::SelectFunctionPage(int page)
{
    CHalvorynUSBDevice::SelectFunctionPage(page);
    if (m_keyPanel) {
        // The key panel is hidden on function pages 6 and 7 and shown on all others. Without a key
        // panel, only the base selection happens.
        m_keyPanel->SetVisible(page != 6 && page != 7);
    }
}

void CHalvorynHS6533Device::BindPageControls()
{
    // BuildPage runs on every call, while BindAudio binds only the first time.
    BuildPage();
    BindAudio();
}

void CHalvorynHS6533Device::BindAudio()
{
    if (m_audioBound) {
        return;
    }
    // The flag is set before the lookups, so controls that are missing are not searched for again
    // on a later bind.
    m_audioBound = true;
    HeadsetAudio::Parts parts;
    // dynamic_cast yields null when the control is absent or of another class. Only controls that
    // are found get the device type.
    parts.voice = dynamic_cast<CVoice6533ControlUI*>(FindSubControl("Voice6533ControlItem"));
    parts.magic = dynamic_cast<CMagicControlUI*>(FindSubControl("MagicControlItem"));
    if (parts.voice) {
        parts.voice->SetDeviceType(m_deviceType);
    }
    if (parts.magic) {
        parts.magic->SetDeviceType(m_deviceType);
    }
    parts.surround = dynamic_cast<CContainerUI*>(FindSubControl("SurroundControlItem"));
    parts.profile = &m_profileData;
    // The callback captures this page, so saves triggered by the audio controls go through
    // ApplyProfile.
    parts.applyProfile = [this] { ApplyProfile(); };
    m_audio.SetParts(std::move(parts));
    m_audio.InitAudio();
}

// Nothing is read from the headset itself: the profile, then the audio state; the user's edits
// made since the page was bound stay (HeadsetAudio::OnHeadsetArrival).
void CHalvorynHS6533Device::ReadAllFromDevice()
{
    m_audio.OnHeadsetArrival([this] { LoadProfile(); });
    RefreshPage();
}

void CHalvorynHS6533Device::SaveProfileFiles()
{
    m_profileData.Save();
}

void CHalvorynHS6533Device::RefreshPowerStatus()
{
    ReadPowerStatusIntoDisplay();
}

// --- profile and lighting ----------------------------------------------------------------------------------

int CHalvorynHS6533Device::LoadProfile()
{
    const std::string path = GetProfilePath();
    if (path.empty()) {
        // Without a profile path, nothing is saved or loaded and 0 is returned.
        return 0;
    }
    // The current files are saved while the old paths are still set, so pending edits go to the
    // profile being left.
    SaveProfileFiles();
    m_profileData.SetDefaultPath(DefaultProfilePath());
    m_profileData.SetProfilePath(path);
    m_profileData.SetLightConfigPath(UserDataFolder() + kLightConfigFileName);
    m_profileData.LoadProfile(path);
    m_profileData.LoadLightConfig(UserDataFolder() + kLightConfigFileName);
    InitPage();
    m_audio.LoadFromProfile();
    return 1;
}

int CHalvorynHS6533Device::InitPage()
{
    m_lightInfo = m_profileData.GetLightInfo();
    PushLightInfoToEngine();
    std::vector<LightListEntry> list = m_profileData.GetLightList();
    std::vector<LightEffectStep> steps = m_profileData.GetLightEffect();
    {
        // The list and steps are fetched outside the lock and moved in under it, so the player
        // never plays a half-replaced effect.
        std::lock_guard lock(m_lightLock);
        m_player.Effects().SetLightList(std::move(list));
        m_player.Effects().SetCustomSteps(std::move(steps));
        m_player.Restart();
    }
    // The light thread is woken after the lock is released, so it can take the lock at once and
    // play the restarted effect.
    WakeLightThread();
    return 1;
}

std::chrono::milliseconds CHalvorynHS6533Device::PlayLightEffect(uint64_t nowMs)
{
    std::lock_guard lock(m_lightLock);
    const uint32_t next = m_player.Play(m_lighting, nowMs);
    // A zero delay from Play means no frame is due, so the thread waits until woken instead of for
    // a set time.
    return next == 0 ? WorkerThread::kUntilWoken : std::chrono::milliseconds(next);
}

int CHalvorynHS6533Device::TransferLightFrame(std::span<const uint8_t> frame)
{
    const HeadsetLightReports reports = BuildHeadsetLightReports(frame);
    // The reports are viewed as spans so that all of them go out in one SetOutputReports call.
    std::array<std::span<const uint8_t>, std::tuple_size_v<HeadsetLightReports>> views;
    std::copy(reports.begin(), reports.end(), views.begin());
    // A refused report leaves its lights as they were; the sender then pauses and sends the
    // frame again rather than taking it for shown.
    return m_protocol.WiredChannel().SetOutputReports(views) ? kLinkOk : kLinkNotDone;
}

void CHalvorynHS6533Device::ApplyProfile()
{
    m_profileData.Save();
}

void CHalvorynHS6533Device::LoadNameLists()
{
    // Without a folder word there is nothing to load, and m_names keeps what it holds.
    if (m_folderWord.empty()) {
        return;
    }
    LoadPageConfiguration(UserDataFolder(), DefaultDataFolder(), kOtherMacroFileName, GetDeviceKindIndex(),
                          m_names);
}

void CHalvorynHS6533Device::RefreshPage()
{
    LoadNameLists();
    ShowLightOnEditor();
    m_audio.ShowSettings();
}

int CHalvorynHS6533Device::SendSettings(int profile, int, int, int, int)
{
    // The extra parameters are ignored. m_padRecord and m_padRecordRead persist across calls, so
    // the headset's own record is read once, before the first write.
    return SendPadRecord(m_protocol, profile, m_lightInfo, m_names.modeCodes, m_padRecord, m_padRecordRead);
}

} // namespace korvalis
