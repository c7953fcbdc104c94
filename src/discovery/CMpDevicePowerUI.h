#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "devices/DeviceViews.h"
#include "ui/CHorizontalLayoutUI.h"

// A device's power display: battery level and charge state, whether it is on the receiver, and
// for the mouse pad which phone lies on it. Fed with the 6-byte status block of the device.
namespace korvalis {

class CMpDevicePowerUI : public CHorizontalLayoutUI, public IDevicePowerView {
public:
    std::string_view GetClass() const override { return "MpDevicePower"; }

    void SetKind(int type, int subKind)
    {
        m_type = type;
        m_subKind = subKind;
    }
    int KindType() const { return m_type; }

    // Read as a StatusBlock: a longer block is cut, a shorter one zero-filled. Nothing is shown
    // until all six parts of the display exist.
    void SetStatusBlock(std::span<const uint8_t> block) override;
    void ShowPowerLayout(bool show) override;

    // The phone name shown for the phone byte of a pad's block.
    static const char* PhoneTypeName(uint8_t code);

private:
    bool FindParts();

    int m_type = 0;
    int m_subKind = 0;
    CControlUI* m_layout = nullptr;
    CControlUI* m_value = nullptr;
    CControlUI* m_wirelessLogo = nullptr;
    CControlUI* m_progress = nullptr;
    CControlUI* m_status = nullptr;
    CControlUI* m_phone = nullptr;
};

} // namespace korvalis
