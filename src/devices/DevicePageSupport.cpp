#include "devices/DevicePageSupport.h"

#include "devices/headset/CHalvorynHS6533Device.h"
#include "devices/keyboard/CHalvorynKeyboardDevice.h"
#include "devices/mouse/CHalvorynMouseDevice.h"
#include "devices/mousepad/CHalvorynMousePadDevice.h"
#include "discovery/DeviceStrip.h"
#include "ui/CControlFactory.h"

namespace korvalis {

void RegisterDevicePages()
{
    CControlFactory& factory = CControlFactory::Instance();
    factory.RegisterControl("HalvorynKeyboardDevice", [] { return new CHalvorynKeyboardDevice(); });
    factory.RegisterControl("HalvorynMouseDevice", [] { return new CHalvorynMouseDevice(); });
    factory.RegisterControl("HalvorynMousePadDevice", [] { return new CHalvorynMousePadDevice(); });
    factory.RegisterControl("HalvorynHS6533Device", [] { return new CHalvorynHS6533Device(); });
    RegisterDiscoveryControls();
}

bool QueryReceiverLink(DeviceProtocol& protocol)
{
    return protocol.IsOpen() && protocol.IsWireless() && protocol.QueryWirelessLink();
}

} // namespace korvalis
