#pragma once

#include "devices/CHalvorynUSBDevice.h"
#include "devices/headset/HeadsetAudio.h"
#include "devices/mousepad/PadEffects.h"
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
    // The voice and effects tabs (6 and 7) use the room of the headset's picture; the virtual
    // 7.1 tab (8) is the function switch's second page.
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
    int SendSettings(int profile, int part, int write, int screenWidth, int screenHeight) override;
    // The lighting of the profile into the light thread: settings, light list, custom effect.
    int InitPage() override;
    const PageNameLists& NameLists() const { return m_names; }
    // The headset's record is read again before the next write (its memory was written from
    // outside the page, by a restore).
    void ForgetPadRecord() { m_padRecordRead = false; }

protected:
    // The profile bar on top, the picture with the editors beside it.
    void LayoutChildren(const UIRect& inner) override;
    CBasicProfiledata* LightProfileData() override { return &m_profileData; }
    // The light thread plays the pad's effects over the headset's 13 lights.
    std::chrono::milliseconds PlayLightEffect(uint64_t nowMs) override;
    // The live frame goes out as the twelve light reports (set-output-report on the command
    // interface); failed sends are not looked at, as the next frame follows within 5 ms.
    // A 0x401 from the wired event channel reads the settings again 500 ms later.
    uint32_t SynchroniseDelayMs() const override { return 500; }
    // As the pad: only 0x401 asks for a read.
    bool SynchronisesOn(bool, uint16_t code) const override { return code == 0x401; }
    int TransferLightFrame(std::span<const uint8_t> frame) override;

private:
    // Hands the panels and the profile to the audio side and starts it (once).
    void BindAudio();

    CHs6533Profiledata m_profileData;
    PageNameLists m_names;
    PadSettingsRecord m_padRecord{}; // as the device last reported it
    bool m_padRecordRead = false;
    HeadsetAudio m_audio;
    bool m_audioBound = false;
    PadEffectPlayer m_player; // under the light lock
};

} // namespace korvalis
