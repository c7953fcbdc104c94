#pragma once

#include "devices/CHalvorynUSBDevice.h"
#include "ui/CContainerUI.h"

// What the four device pages share beyond the device base: registering their classes, centring
// their picture and asking the receiver whether its device is in reach.
namespace korvalis {

// Registers the four page classes with the control factory, so that their layout files
// ("<HalvorynKeyboardDevice …>") make the right device object.
void RegisterDevicePages();

// Centres the page's picture (its SelectPanel, a direct child so that the device finds its buttons)
// in the rectangle the page is about to get, through the picture's left and top padding. A picture
// larger than the page keeps to the top-left corner. Pages call it from SetPos.
// Pages that stack their parts top to bottom centre the picture across only.
enum class PictureCentring { kBoth, kHorizontal };
void CentrePagePicture(CContainerUI& page, const UIRect& rc, PictureCentring centring = PictureCentring::kBoth);

// True only when the command protocol is open, on the receiver, and the receiver reports its
// device linked.
bool QueryReceiverLink(DeviceProtocol& protocol);

} // namespace korvalis
