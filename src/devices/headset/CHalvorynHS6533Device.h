#pragma once

#include "devices/CHalvorynUSBDevice.h"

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

    // Binds the key and light buttons of the picture the layout draws.
    virtual void BuildPage();

protected:
    // The profile bar, the picture and the editors, top to bottom.
    void LayoutChildren(const UIRect& inner) override { LayoutInLine(inner, true); }
};

} // namespace korvalis
