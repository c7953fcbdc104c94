#include "discovery/CMpDevicePowerUI.h"

#include <algorithm>

#include "platform/Text.h"
#include "ui/CProgressUI.h"

namespace korvalis {

bool CMpDevicePowerUI::FindParts()
{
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
    switch (code) {
    case 1:
        return "Phone_type_iphone";
    case 2:
        return "Phone_type_samsung";
    case 3:
        return "Phone_type_other";
    default:
        return "Phone_type_no_device";
    }
}

void CMpDevicePowerUI::SetStatusBlock(std::span<const uint8_t> block)
{
    std::array<uint8_t, 64> status{};
    std::copy_n(block.begin(), std::min(block.size(), status.size()), status.begin());
    if (!FindParts()) {
        return;
    }
    const int level = std::min<int>(status[0], 100);
    if (auto* progress = dynamic_cast<CProgressUI*>(m_progress)) {
        progress->SetValue(100 - level);
    }
    m_value->SetText(Format("%d%s", level, "%"));
    switch (status[1]) {
    case 0:
        m_status->SetBkImage("file='devices/power/powered.svg'");
        break;
    case 1:
        m_status->SetBkImage("file='devices/power/powering.svg'");
        break;
    case 2:
        m_status->SetBkImage("file='devices/power/power.svg'");
        break;
    default:
        break;
    }
    m_wirelessLogo->SetVisible(status[3] == 1);
    if (m_type == 3) {
        const std::string name = PhoneTypeName(status[5]);
        m_phone->SetText(name);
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
