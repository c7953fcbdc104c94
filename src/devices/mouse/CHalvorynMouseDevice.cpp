#include "devices/mouse/CHalvorynMouseDevice.h"

#include "devices/DevicePageSupport.h"

namespace korvalis {

CHalvorynMouseDevice::CHalvorynMouseDevice()
{
    SetDeviceType(kDeviceMouse);
}

void CHalvorynMouseDevice::BuildPage()
{
    BindButtonsOfPanel();
    SetUpProfileBar();
}

void CHalvorynMouseDevice::SetPos(const UIRect& rc, bool needInvalidate)
{
    CentrePagePicture(*this, rc, PictureCentring::kHorizontal);
    CHalvorynUSBDevice::SetPos(rc, needInvalidate);
}

void CHalvorynMouseDevice::BindPageControls()
{
    BuildPage();
}

void CHalvorynMouseDevice::RefreshPowerStatus()
{
    ReadPowerStatusIntoDisplay();
}

bool CHalvorynMouseDevice::IsWirelessLinked()
{
    return QueryReceiverLink(m_protocol);
}

} // namespace korvalis
