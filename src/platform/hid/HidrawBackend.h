#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/hid/HidBackend.h"

// The backend for real devices: the kernel's hidraw nodes. Interfaces are found under
// <sysfs root>class/hidraw, one path per top-level collection of each node's report descriptor;
// capabilities come from our own descriptor parser; reports move through the /dev node with
// poll() and an eventfd that Cancel signals.
namespace korvalis {

struct HidrawRoots {
    std::string sysfs = "/sys/"; // ends with "/"
    std::string dev = "/dev/";   // ends with "/"

    // Opens a device node and returns its descriptor or -1 with errno set. Replaced in tests by
    // a socket pair standing in for the node; the default is open(2).
    std::function<int(const std::string& nodePath, int openFlags)> openNode;
};

class HidrawBackend final : public HidBackend {
public:
    HidrawBackend();
    explicit HidrawBackend(HidrawRoots roots);

    Result<std::vector<std::string>> EnumerateInterfaces() override;
    Result<std::shared_ptr<HidConnection>> Open(const std::string& path, const HidOpenFlags& flags) override;
    // The machine's own nodes only; a recorded tree gets no system notifications.
    bool ListsSystemDevices() const override { return m_roots.sysfs == "/sys/" && m_roots.dev == "/dev/"; }

    // The sysfs folder of a node ("<sysfs>class/hidraw/hidraw3/") and what it says about it.
    struct NodeInfo {
        std::string node;     // "hidraw3"
        std::string nodePath; // "<dev>hidraw3"
        uint16_t vendorId = 0;
        uint16_t productId = 0;
        uint16_t version = 0;     // bcdDevice of the USB device, 0 for other buses
        int interfaceNumber = -1; // bInterfaceNumber, -1 when the node does not sit on USB
        std::vector<uint8_t> descriptor;
    };
    Result<NodeInfo> ReadNodeInfo(const std::string& node) const;

private:
    // Refuses the real /sys and /dev while KORVALIS_FORBID_REAL_HID is set, saying so on stderr.
    Status CheckAllowed(const char* what) const;

    HidrawRoots m_roots;
};

// Builds the interface path of one top-level collection: "/dev/hidraw3#vid_320f&pid_505b&mi_01&col04".
// collection counts from 1; collectionCount 1 leaves the "&col" part out, interfaceNumber -1 the
// "&mi_" part.
std::string MakeHidrawInterfacePath(const std::string& nodePath, uint16_t vendorId, uint16_t productId,
                                    int interfaceNumber, size_t collection, size_t collectionCount);

} // namespace korvalis
