#include "devices/mousepad/CHalvorynMousePadDevice.h"

#include "devices/DevicePageSupport.h"

namespace korvalis {

CHalvorynMousePadDevice::CHalvorynMousePadDevice()
{
    SetDeviceType(kDeviceMousePad);
}

void CHalvorynMousePadDevice::BuildPage()
{
    BindButtonsOfPanel();
    SetUpProfileBar();
}

void CHalvorynMousePadDevice::SetPos(const UIRect& rc, bool needInvalidate)
{
    CentrePagePicture(*this, rc, PictureCentring::kHorizontal);
    CHalvorynUSBDevice::SetPos(rc, needInvalidate);
}

void CHalvorynMousePadDevice::BindPageControls()
{
    BuildPage();
}

void CHalvorynMousePadDevice::RefreshPowerStatus()
{
    ReadPowerStatusIntoDisplay();
}

} // namespace korvalis
