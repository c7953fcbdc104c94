#pragma once

#include "discovery/CHalvorynUSBDevice.h"

// What the four device pages share beyond the device base: reading the status block for the
// power display and asking the receiver whether its device is in reach.
namespace korvalis {

// Registers the four page classes with the control factory, so that their layout files
// ("<HalvorynKeyboardDevice …>") make the right device object.
void RegisterDevicePages();

// True only when the command protocol is open, on the receiver, and the receiver reports its
// device linked.
bool QueryReceiverLink(DeviceProtocol& protocol);

} // namespace korvalis
