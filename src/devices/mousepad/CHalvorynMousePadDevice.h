#pragma once

#include "devices/CHalvorynUSBDevice.h"

// The lit mouse pad's page and device object (type 3).
namespace korvalis {

class CHalvorynMousePadDevice : public CHalvorynUSBDevice {
public:
    CHalvorynMousePadDevice();
    ~CHalvorynMousePadDevice() override { StopWorkers(); }
    std::string_view GetClass() const override { return "HalvorynMousePadDevice"; }

    void BindPageControls() override;
    // Keeps the picture centred in the page.
    void SetPos(const UIRect& rc, bool needInvalidate = true) override;
    void RefreshPowerStatus() override;

    // Binds the key and light buttons of the picture the layout draws.
    virtual void BuildPage();

protected:
    // The profile bar, the picture and the editors, top to bottom.
    void LayoutChildren(const UIRect& inner) override { LayoutInLine(inner, true); }
};

} // namespace korvalis
