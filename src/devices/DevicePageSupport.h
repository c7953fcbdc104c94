#pragma once

#include "devices/CHalvorynUSBDevice.h"
#include "devices/mouse/MouseRecords.h"
#include "devices/mousepad/PadRecords.h"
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

// Lays a page out with its first part (the profile bar) across the top and, below it, the
// picture (its SelectPanel) on the left, centred in the height left, with the other parts (the
// function tabs) beside it taking the rest. For the pages whose picture is taller than wide, so
// that their editors are not squeezed under it. Pages call it from LayoutChildren.
void LayoutPictureBeside(CContainerUI& page, const UIRect& inner);

// Reads the pad's (or the headset's) settings record of its active profile: the active profile
// from byte 0 of the parameter memory, then the record at p * 25, of which the first 21 bytes
// count; byte 0 becomes p. False (and the record unchanged) when a read fails.
bool ReadPadRecord(DeviceProtocol& protocol, PadSettingsRecord& record);

// The pad's (and headset's) settings write: the record is written whole, so what the page does
// not edit (bytes 9-20) must be the device's own: `known` is read once, before the first write
// (`knownRead` remembers that), and the playing lighting goes into a copy of it written at
// profile * 64. Returns the link result.
int SendPadRecord(DeviceProtocol& protocol, int profile, const LightInfoRecord& playing,
                  std::span<const int> modeCodes, PadSettingsRecord& known, bool& knownRead);

// The mouse's settings record of its active profile: the active profile from byte 0 of the
// parameter memory, then the record at p * 128; byte 0 becomes p and byte 9 is cleared. On the
// receiver every step waits for the mouse to be in reach. False when a step fails.
bool ReadMouseRecord(DeviceProtocol& protocol, MouseSettingsRecord& record);

// Writes bytes 0..65 of the mouse's settings record at profile * 128 in one transfer, each step
// waiting for the mouse to be in reach on the receiver. Returns the link result.
int WriteMouseRecord(DeviceProtocol& protocol, int profile, const MouseSettingsRecord& record);

// True only when the command protocol is open, on the receiver, and the receiver reports its
// device linked.
bool QueryReceiverLink(DeviceProtocol& protocol);

} // namespace korvalis
