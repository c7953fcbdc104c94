#pragma once

#include <cstdint>

// The kinds of device this program serves, by the type number that the supported-interface table
// carries for each interface. Kept apart from the tables so that layers which only need the kind
// (the profile list, the pages) do not pull the tables in.
namespace korvalis {

enum DeviceType : uint16_t {
    kDeviceKeyboard = 1,
    kDeviceMouse = 2,
    kDeviceMousePad = 3,
    kDeviceMouseReceiver = 6, // the mouse through its 2.4 GHz receiver
    kDeviceHeadset = 7,
    kDeviceKeyboardReceiver = 9, // the keyboard through its 2.4 GHz receiver
};

// The receiver types reach the same device as a cable type; the device is served by one page.
constexpr bool IsReceiverType(uint16_t type)
{
    return type == kDeviceKeyboardReceiver || type == kDeviceMouseReceiver;
}

// The cable type of the same device: 9 -> 1, 6 -> 2; other types unchanged.
constexpr uint16_t CableTypeOf(uint16_t type)
{
    switch (type) {
    case kDeviceKeyboardReceiver:
        return kDeviceKeyboard;
    case kDeviceMouseReceiver:
        return kDeviceMouse;
    default:
        return type;
    }
}

} // namespace korvalis
