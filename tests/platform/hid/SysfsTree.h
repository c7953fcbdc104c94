#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TestDescriptors.h"
#include "common/TempDir.h"
#include "platform/Text.h"

// Recorded hidraw nodes for tests: a sysfs tree laid out as the kernel shows it, and socket pairs
// that stand in for the /dev nodes.
namespace korvalis::test {

// One hidraw node as sysfs shows it:
//   class/hidraw/hidrawN -> ../../devices/<usb device>/<usb interface>/<hid device>/hidraw/hidrawN
//   .../hidraw/hidrawN/device -> ../../../<hid device>
//   <hid device>/uevent, report_descriptor; <usb interface>/bInterfaceNumber;
//   <usb device>/idVendor, idProduct, bcdDevice
struct NodeSpec {
    int number = 0;
    std::string usbDevice = "devices/pci0000:00/0000:00:14.0/usb1/1-2";
    std::optional<int> interfaceNumber = 1; // nothing: the node does not sit on USB
    uint16_t vendorId = 0x320F;
    uint16_t productId = 0x505B;
    uint16_t bcdDevice = 0x0105;
    std::vector<uint8_t> descriptor = kKeyboardInterfaceDescriptor;
};

inline void WriteNode(const TempDir& root, const NodeSpec& node)
{
    const std::string hidName = Format("0003:%04X:%04X.%04X", node.vendorId, node.productId, node.number + 1);
    std::string parent = node.usbDevice;
    if (node.interfaceNumber) {
        const std::string usbName = std::filesystem::path(node.usbDevice).filename().string();
        parent = node.usbDevice + "/" + Format("%s:1.%d", usbName.c_str(), *node.interfaceNumber);
        root.WriteFile("sys/" + parent + "/bInterfaceNumber", Format("%02x\n", *node.interfaceNumber));
        root.WriteFile("sys/" + node.usbDevice + "/idVendor", Format("%04x\n", node.vendorId));
        root.WriteFile("sys/" + node.usbDevice + "/idProduct", Format("%04x\n", node.productId));
        root.WriteFile("sys/" + node.usbDevice + "/bcdDevice", Format("%04x\n", node.bcdDevice));
    }
    const std::string hidDir = "sys/" + parent + "/" + hidName;
    root.WriteFile(hidDir + "/uevent",
                   Format("DRIVER=hid-generic\nHID_ID=0003:%08X:%08X\nHID_NAME=KORVALIS Test\n"
                          "HID_PHYS=usb-0000:00:14.0-2/input1\nMODALIAS=hid:b0003\n",
                          node.vendorId, node.productId));
    root.WriteFile(hidDir + "/report_descriptor",
                   std::string(node.descriptor.begin(), node.descriptor.end()));
    const std::string nodeName = Format("hidraw%d", node.number);
    const std::filesystem::path nodeDir = root / (hidDir + "/hidraw/" + nodeName);
    std::filesystem::create_directories(nodeDir);
    std::filesystem::create_symlink("../../../" + hidName, nodeDir / "device");
    std::filesystem::create_directories(root / "sys/class/hidraw");
    std::filesystem::create_symlink(std::filesystem::relative(nodeDir, root / "sys/class/hidraw"),
                                    root / "sys/class/hidraw" / nodeName);
}

// Stands in for the /dev nodes: opening a node hands out one end of a datagram socket pair, so
// each write on the other end arrives as one report, as hidraw delivers them.
class FakeNodes {
public:
    ~FakeNodes()
    {
        for (auto& [path, fd] : m_peers) {
            ::close(fd);
        }
    }

    int Open(const std::string& path, int flags)
    {
        m_lastFlags = flags;
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
            return -1;
        }
        m_peers[path] = fds[1];
        return fds[0];
    }

    int Peer(const std::string& nodePath) const { return m_peers.at(nodePath); }
    int LastFlags() const { return m_lastFlags; }

private:
    std::map<std::string, int> m_peers;
    int m_lastFlags = 0;
};

} // namespace korvalis::test
