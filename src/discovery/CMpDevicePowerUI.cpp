/*
 * Fills a device's power display from its status block. It finds its six child controls once, then
 * sets the percentage text, an inverted progress bar and the charge-state icon. It also sets the
 * receiver logo and, for pads only, the phone type name and icon. ShowPowerLayout looks the layout
 * up again on each call and toggles it as a whole.
 */
#include "discovery/CMpDevicePowerUI.h"

#include <algorithm>

#include "device_link/DeviceBlocks.h"
#include "device_link/DeviceKinds.h"
#include "platform/Text.h"
#include "ui/CProgressUI.h"

namespace korvalis {

bool CMpDevicePowerUI::FindParts()
{
    // The search runs only while the layout is still unfound. Once the layout exists, any other
    // part that was missing is never searched for again.
    if (!m_layout) {
        m_layout = FindSubControl("device_power_Layout");
        m_value = FindSubControl("device_power_value");
        m_wirelessLogo = FindSubControl("device_wuxian_logo");
        m_progress = FindSubControl("device_Power_progress");
        m_status = FindSubControl("device_power_status");
        m_phone = FindSubControl("device_phone_type");
    }
    return m_layout && m_value && m_wirelessLogo && m_progress && m_status && m_phone;
}

const char* CMpDevicePowerUI::PhoneTypeName(uint8_t code)
{
    switch (static_cast<PhoneOnPad>(code)) {
    case PhoneOnPad::IPhone:
        return "Phone_type_iphone";
    case PhoneOnPad::Samsung:
        return "Phone_type_samsung";
    case PhoneOnPad::Other:
        return "Phone_type_other";
    default:
        return "Phone_type_no_device";
    }
}

void CMpDevicePowerUI::SetStatusBlock(std::span<const uint8_t> block)
{
    const StatusBlock status(block);
    if (!FindParts()) {
        return;
    }
    // Values above 100 are shown as 100.
    const int level = std::min<int>(status.BatteryPercent(), 100);
    if (auto* progress = dynamic_cast<CProgressUI*>(m_progress)) {
        // The bar is filled inversely: a charge of 80% sets it to 20.
        progress->SetValue(100 - level);
    }
    m_value->SetText(Format("%d%s", level, "%"));
    switch (static_cast<ChargeState>(status.ChargeCode())) {
    case ChargeState::Discharging:
        m_status->SetBkImage("file='devices/power/powered.svg'");
        break;
    case ChargeState::Charging:
        m_status->SetBkImage("file='devices/power/powering.svg'");
        break;
    case ChargeState::Full:
        m_status->SetBkImage("file='devices/power/power.svg'");
        break;
    default:
        // Any other charge code keeps the icon already shown.
        break;
    }
    m_wirelessLogo->SetVisible(status.OnReceiver());
    if (m_type == kDeviceMousePad) {
        const std::string name = PhoneTypeName(status.PhoneCode());
        m_phone->SetText(name);
        // The name doubles as the icon file stem, for example devices/power/Phone_type_iphone.svg.
        m_phone->SetBkImage("file='devices/power/" + name + ".svg'");
    }
}

void CMpDevicePowerUI::ShowPowerLayout(bool show)
{
    if (CControlUI* layout = FindSubControl("device_power_Layout")) {
        layout->SetVisible(show);
    }
}

} // namespace korvalis
