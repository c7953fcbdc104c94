#include "devices/headset/CHalvorynHS6533Device.h"

#include "devices/DevicePageSupport.h"

namespace korvalis {

CHalvorynHS6533Device::CHalvorynHS6533Device()
{
    SetDeviceType(kDeviceHeadset);
}

void CHalvorynHS6533Device::BuildPage()
{
    BindButtonsOfPanel();
    SetUpProfileBar();
}

void CHalvorynHS6533Device::SetPos(const UIRect& rc, bool needInvalidate)
{
    CentrePagePicture(*this, rc, PictureCentring::kHorizontal);
    CHalvorynUSBDevice::SetPos(rc, needInvalidate);
}

void CHalvorynHS6533Device::BindPageControls()
{
    BuildPage();
}

void CHalvorynHS6533Device::RefreshPowerStatus()
{
    ReadPowerStatusIntoDisplay();
}

} // namespace korvalis
