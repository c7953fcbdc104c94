#pragma once

#include "devices/CHalvorynUSBDevice.h"
#include "devices/headset/HeadsetAudio.h"
#include "devices/mousepad/PadRecords.h"
#include "profiles/CHs6533Profiledata.h"
#include "profiles/LightDocuments.h"

// The USB headset's page and device object (type 7).
namespace korvalis {

class CHalvorynHS6533Device : public CHalvorynUSBDevice {
public:
    CHalvorynHS6533Device();
    ~CHalvorynHS6533Device() override { StopWorkers(); }
    std::string_view GetClass() const override { return "HalvorynHS6533Device"; }

    void BindPageControls() override;
    void RefreshPowerStatus() override;
    // The voice and effects tabs (6 and 7) use the room of the headset's picture.
    void SelectFunctionPage(int page) override;
    void ReadAllFromDevice() override;
    void SaveProfileFiles() override;

    // The audio side: the voice and voice effect panels are routed here (HeadsetAudio.h).
    HeadsetAudio& Audio() { return m_audio; }
    CHs6533Profiledata& ProfileData() { return m_profileData; }

    // Binds the key and light buttons of the picture the layout draws.
    virtual void BuildPage();

    // The profile: its lighting record (the lighting editor's mode lists, the settings record
    // written to the device) and its audio settings (applied through the audio side).
    int LoadProfile() override;
    void RefreshPage() override;
    void LoadNameLists() override;
    // Writes the profile document.
    void ApplyProfile() override;
    std::string GetProfilePath() override;
    int SendSettings(int profile, int part, int write, int screenWidth, int screenHeight) override;
    int WriteProfileToDevice() override;
    const PageNameLists& NameLists() const { return m_names; }

protected:
    // The profile bar on top, the picture with the editors beside it.
    void LayoutChildren(const UIRect& inner) override;
    CBasicProfiledata* LightProfileData() override { return &m_profileData; }

private:
    // Hands the panels and the profile to the audio side and starts it (once).
    void BindAudio();

    CHs6533Profiledata m_profileData;
    PageNameLists m_names;
    PadSettingsRecord m_padRecord{}; // as the device last reported it
    bool m_padRecordRead = false;
    HeadsetAudio m_audio;
    bool m_audioBound = false;
};

} // namespace korvalis
