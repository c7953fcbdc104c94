#pragma once

#include "devices/CHalvorynUSBDevice.h"

// The mouse's page and device object, on its cable (type 2) and on its receiver (type 6).
namespace korvalis {

class CHalvorynMouseDevice : public CHalvorynUSBDevice {
public:
    CHalvorynMouseDevice();
    ~CHalvorynMouseDevice() override { StopWorkers(); }
    std::string_view GetClass() const override { return "HalvorynMouseDevice"; }

    void BindPageControls() override;
    // Keeps the picture centred in the page.
    void SetPos(const UIRect& rc, bool needInvalidate = true) override;
    void RefreshPowerStatus() override;
    bool IsWirelessLinked() override;

    // Binds the key and light buttons of the picture the layout draws.
    virtual void BuildPage();

protected:
    // The profile bar, the picture and the editors, top to bottom.
    void LayoutChildren(const UIRect& inner) override { LayoutInLine(inner, true); }
};

} // namespace korvalis
