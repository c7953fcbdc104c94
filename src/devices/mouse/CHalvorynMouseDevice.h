#pragma once

#include "devices/CHalvorynUSBDevice.h"
#include "profiles/CMouseProfiledata.h"
#include "profiles/LightDocuments.h"

// The mouse's page and device object, on its cable (type 2) and on its receiver (type 6).
namespace korvalis {

class CHalvorynMouseDevice : public CHalvorynUSBDevice {
public:
    CHalvorynMouseDevice();
    ~CHalvorynMouseDevice() override { StopWorkers(); }
    std::string_view GetClass() const override { return "HalvorynMouseDevice"; }

    void BindPageControls() override;
    void RefreshPowerStatus() override;
    bool IsWirelessLinked() override;

    // Binds the key and light buttons of the picture the layout draws.
    virtual void BuildPage();

    // The lighting: the profile's lighting record, the mode lists of the lighting editor, and
    // the settings record written to the device. The rest of the page's profile work (keys,
    // DPI, audio) comes with the page's own editors.
    int LoadProfile() override;
    void RefreshPage() override;
    void LoadNameLists() override;
    void ApplyProfile() override;
    std::string GetProfilePath() override;
    int SendSettings(int profile, int part, int write, int screenWidth, int screenHeight) override;
    int WriteProfileToDevice() override;
    const PageNameLists& NameLists() const { return m_names; }
    CMouseProfiledata& ProfileData() { return m_profileData; }

protected:
    // The profile bar on top, the picture with the editors beside it.
    void LayoutChildren(const UIRect& inner) override;
    CBasicProfiledata* LightProfileData() override { return &m_profileData; }

private:
    CMouseProfiledata m_profileData;
    PageNameLists m_names;
};

} // namespace korvalis
