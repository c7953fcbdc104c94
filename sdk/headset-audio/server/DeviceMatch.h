#pragma once

#include "AudioBackend.h"

#include <map>
#include <string>
#include <vector>

namespace korvalis::audioconf {

// A sink or source as the sound server describes it.
struct ServerNode {
    std::string name;
    std::string description;
    int channels = 2;
    bool monitor = false; // a sink's monitor source
    std::map<std::string, std::string> props;
};

// The KORVALIS headset's USB vendor and product.
constexpr const char* kHeadsetUsbId = "0c76:1630";
// Our own filter nodes carry this property so that they never count as the headset.
constexpr const char* kVirtualNodeProp = "korvalis.virtual";

// The USB "vvvv:pppp" of a node (lower case): from its ALSA card's usbid under procRoot
// ("/proc/asound/card<N>/usbid"), else from the server's device.vendor.id / device.product.id.
// Empty when the node is no USB device.
std::string UsbIdOf(const ServerNode& node, const std::string& procRoot);

// The library's device list: the sinks and sources of the KORVALIS headset (matched by the USB
// id of their card), or, when it is absent, those of every USB headset. Sinks come first.
std::vector<DeviceEntry> MatchHeadsetDevices(const std::vector<ServerNode>& sinks,
                                             const std::vector<ServerNode>& sources,
                                             const std::string& procRoot);

} // namespace korvalis::audioconf
