#pragma once

#include "devices/CHalvorynUSBDevice.h"
#include "devices/mousepad/PadEffects.h"
#include "devices/mousepad/PadRecords.h"
#include "profiles/CBasicProfiledata.h"
#include "profiles/LightDocuments.h"

// The lit mouse pad's page and device object (type 3).
namespace korvalis {

class CHalvorynMousePadDevice : public CHalvorynUSBDevice {
public:
    CHalvorynMousePadDevice();
    ~CHalvorynMousePadDevice() override { StopWorkers(); }
    std::string_view GetClass() const override { return "HalvorynMousePadDevice"; }

    void BindPageControls() override;
    void RefreshPowerStatus() override;
    // On arrival: the information block (while the link is open), then the profile, the page and
    // the light thread. The pad's own record is read only when the pad asks (0x401) or before
    // the first write.
    void ReadAllFromDevice() override;
    // Reads the 34-byte information block into InfoBlock(); a LinkResult.
    int ReadDeviceInfo();
    const std::array<uint8_t, kDeviceInfoSize>& InfoBlock() const { return m_info; }

    // Binds the key and light buttons of the picture the layout draws.
    virtual void BuildPage();

    // The lighting: the profile's lighting record, the mode lists of the lighting editor, and
    // the settings record written to the device. The rest of the page's profile work (keys,
    // DPI, audio) comes with the page's own editors.
    int LoadProfile() override;
    void RefreshPage() override;
    void LoadNameLists() override;
    void ApplyProfile() override;
    int SendSettings(int profile, int part, int write, int screenWidth, int screenHeight) override;
    int InitPage() override;
    void ReadSettingsFromDevice() override;
    // Reads the pad's record of its active profile p (1 byte at 0, then 27 bytes at p * 25; the
    // first 21 count) and plays the lighting it holds; the profile is not changed. Returns p, 0
    // with a closed link (the record is then all zero: effect of code 0, speed 4).
    int ReadPadSettings();
    // Writes the record with the playing lighting at p * 64 (callers pass 0).
    int SendPadSettings(int profile);
    const PadSettingsRecord& PadRecord() const { return m_padRecord; }
    const PageNameLists& NameLists() const { return m_names; }
    CBasicProfiledata& ProfileData() { return m_profileData; }

protected:
    // The profile bar on top, the picture with the editors beside it.
    void LayoutChildren(const UIRect& inner) override;
    CBasicProfiledata* LightProfileData() override { return &m_profileData; }
    std::chrono::milliseconds PlayLightEffect(uint64_t nowMs) override;
    // A 0x401 from the wired event channel reads the settings again 500 ms later.
    uint32_t SynchroniseDelayMs() const override { return 500; }
    // The pad asks to be read again only with 0x401, on either channel; other codes mean nothing
    // to it.
    bool SynchronisesOn(bool, uint16_t code) const override { return code == 0x401; }

private:
    CBasicProfiledata m_profileData;
    PageNameLists m_names;
    PadSettingsRecord m_padRecord{}; // as the device last reported it
    bool m_padRecordRead = false;
    std::array<uint8_t, kDeviceInfoSize> m_info{}; // not interpreted by the page
    // Under the light lock.
    PadEffectPlayer m_player;
};

} // namespace korvalis
