#pragma once

#include "devices/CHalvorynUSBDevice.h"
#include "devices/headset/HeadsetAudio.h"
#include "profiles/CHs6533Profiledata.h"

// The USB headset's page and device object (type 7).
namespace korvalis {

class CHalvorynHS6533Device : public CHalvorynUSBDevice {
public:
    CHalvorynHS6533Device();
    ~CHalvorynHS6533Device() override { StopWorkers(); }
    std::string_view GetClass() const override { return "HalvorynHS6533Device"; }

    void BindPageControls() override;
    // Keeps the picture centred in the page.
    void SetPos(const UIRect& rc, bool needInvalidate = true) override;
    void RefreshPowerStatus() override;
    // The voice and effects tabs (6 and 7) use the room of the headset's picture.
    void SelectFunctionPage(int page) override;
    void ReadAllFromDevice() override;
    int LoadProfile() override;
    void RefreshPage() override;
    void SaveProfileFiles() override;
    std::string GetProfilePath() override;
    // Writes the profile document.
    void ApplyProfile() override;

    // The audio side: the voice and voice effect panels are routed here (HeadsetAudio.h).
    HeadsetAudio& Audio() { return m_audio; }
    CHs6533Profiledata& ProfileData() { return m_profileData; }

    // Binds the key and light buttons of the picture the layout draws.
    virtual void BuildPage();

protected:
    // The profile bar, the picture and the editors, top to bottom.
    void LayoutChildren(const UIRect& inner) override { LayoutInLine(inner, true); }

private:
    // Hands the panels and the profile to the audio side and starts it (once).
    void BindAudio();

    CHs6533Profiledata m_profileData;
    HeadsetAudio m_audio;
    bool m_audioBound = false;
};

} // namespace korvalis
