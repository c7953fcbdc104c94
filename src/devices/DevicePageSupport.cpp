#include "devices/DevicePageSupport.h"

#include <algorithm>

#include "devices/headset/CHalvorynHS6533Device.h"
#include "devices/keyboard/CHalvorynKeyboardDevice.h"
#include "devices/mouse/CHalvorynMouseDevice.h"
#include "devices/mousepad/CHalvorynMousePadDevice.h"
#include "editors/CDeviceProfileUI.h"
#include "editors/CLightControlUI.h"
#include "devices/CHalvorynUSBDevice.h"
#include "ui/CPaintManagerUI.h"
#include "ui/CControlFactory.h"

namespace korvalis {

void RegisterDevicePages()
{
    CControlFactory& factory = CControlFactory::Instance();
    factory.RegisterControl("HalvorynKeyboardDevice", [] { return new CHalvorynKeyboardDevice(); });
    factory.RegisterControl("HalvorynMouseDevice", [] { return new CHalvorynMouseDevice(); });
    factory.RegisterControl("HalvorynMousePadDevice", [] { return new CHalvorynMousePadDevice(); });
    factory.RegisterControl("HalvorynHS6533Device", [] { return new CHalvorynHS6533Device(); });
    RegisterEditorControls();
    RegisterLightControl();
}

void CentrePagePicture(CContainerUI& page, const UIRect& rc, PictureCentring centring)
{
    CControlUI* picture = nullptr;
    for (int i = 0; i < page.GetCount(); ++i) {
        CControlUI* child = page.GetItemAt(i);
        if (child && child->GetClass() == "SelectPanel") {
            picture = child;
            break;
        }
    }
    if (!picture) {
        return;
    }
    // Padding is kept in skin pixels and scaled at layout, the rectangle is in window pixels.
    const CPaintManagerUI* manager = page.GetManager();
    const int dpi = manager ? manager->GetDPI() : 96;
    const UIRect inset = page.GetInset(); // already scaled
    const int freeWidth = rc.Width() - inset.left - inset.right - picture->GetFixedWidth();
    const int freeHeight = centring == PictureCentring::kBoth
                               ? rc.Height() - inset.top - inset.bottom - picture->GetFixedHeight()
                               : 0;
    const UIRect padding{std::max(0, freeWidth / 2) * 96 / dpi, std::max(0, freeHeight / 2) * 96 / dpi, 0, 0};
    const UIRect wanted = manager ? manager->ScaleRect(padding) : padding;
    if (picture->GetPadding() != wanted) {
        picture->SetPadding(padding);
    }
}

bool QueryReceiverLink(DeviceProtocol& protocol)
{
    return protocol.IsOpen() && protocol.IsWireless() && protocol.QueryWirelessLink();
}

} // namespace korvalis
