#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device_link/DeviceKinds.h"

// The devices this program serves, as three constant tables: the supported interfaces (which HID
// interface belongs to which device and what it is for), the device kinds (how a kind appears in
// the device strip) and the pages (layout and lighting file of a kind). A HID interface is
// identified only by its path, its HID attributes and its top-level usage.
namespace korvalis {

class HidDevice;

enum InterfaceRole : uint16_t {
    kRoleCommand = 0, // carries the command frames
    kRoleEvent = 255, // carries the device's notifications
};

struct SupportedInterface {
    uint16_t vendorId;
    uint16_t productId;
    uint16_t interfaceNumber; // "&mi_" in the path
    uint16_t collection;      // "&col" in the path, 0 when the interface has one collection
    uint16_t deviceType;
    uint16_t role;
    uint16_t usagePage; // top-level usage page and usage of the collection
    uint16_t usage;
    bool paired;      // the same device can also be reached over the other link
    uint16_t partner; // row of the same interface on the other link
};

inline constexpr uint16_t kVendorPageCommand = 0xFF1C;
inline constexpr uint16_t kUsageCommand = 0x92;
inline constexpr uint16_t kConsumerPage = 0x000C;
inline constexpr uint16_t kUsageConsumerControl = 0x01;

// The row index is the slot index.
inline constexpr std::array<SupportedInterface, 11> kSupportedInterfaces{{
    // keyboard, cable and receiver
    {0x320F, 0x505B, 1, 4, kDeviceKeyboard, kRoleCommand, kVendorPageCommand, kUsageCommand, true, 2},
    {0x320F, 0x505B, 1, 3, kDeviceKeyboard, kRoleEvent, kConsumerPage, kUsageConsumerControl, true, 3},
    {0x320F, 0x5001, 1, 4, kDeviceKeyboardReceiver, kRoleCommand, kVendorPageCommand, kUsageCommand, true, 0},
    {0x320F, 0x5001, 1, 3, kDeviceKeyboardReceiver, kRoleEvent, kConsumerPage, kUsageConsumerControl, true,
     1},
    // mouse, cable and receiver
    {0x3938, 0x1253, 1, 4, kDeviceMouse, kRoleCommand, kVendorPageCommand, kUsageCommand, true, 6},
    {0x3938, 0x1253, 1, 3, kDeviceMouse, kRoleEvent, kConsumerPage, kUsageConsumerControl, true, 7},
    {0x3938, 0x1254, 1, 4, kDeviceMouseReceiver, kRoleCommand, kVendorPageCommand, kUsageCommand, true, 4},
    {0x3938, 0x1254, 1, 3, kDeviceMouseReceiver, kRoleEvent, kConsumerPage, kUsageConsumerControl, true, 5},
    // mouse pad
    {0x320F, 0x1004, 1, 4, kDeviceMousePad, kRoleCommand, kVendorPageCommand, kUsageCommand, false, 0},
    {0x320F, 0x1004, 1, 3, kDeviceMousePad, kRoleEvent, kConsumerPage, kUsageConsumerControl, false, 0},
    // headset: one command interface, one collection
    {0x0C76, 0x1630, 3, 0, kDeviceHeadset, kRoleCommand, kConsumerPage, kUsageConsumerControl, false, 0},
}};

struct DeviceKindRow {
    std::string_view stripLayout; // builds the device's item in the device strip
    std::string_view tabHeader;   // option group of that item
    std::string_view powerSwitch; // tab layout holding the power display
    std::string_view kindName;    // shown on the item; also the device's folder word
    int defaultLightIndex;        // index in the default lighting document
    uint16_t vendorId;
    uint16_t productId;
    uint16_t deviceType;
    uint16_t subKind;
};

inline constexpr std::array<DeviceKindRow, 4> kDeviceKinds{{
    {"XML/CustomControlXML/DeviceOption.xml", "tab_header_device", "device_power_switch", "mouse", 1, 0x3938,
     0x1253, kDeviceMouse, 0},
    {"XML/CustomControlXML/DeviceOption.xml", "tab_header_device", "device_power_switch", "keyboard", 0,
     0x320F, 0x505B, kDeviceKeyboard, 0},
    {"XML/CustomControlXML/DeviceOption.xml", "tab_header_device", "device_power_switch", "MousePad", 2,
     0x320F, 0x1004, kDeviceMousePad, 0},
    {"XML/CustomControlXML/DeviceOption.xml", "tab_header_device", "device_power_switch", "HD", 3, 0x0C76,
     0x1630, kDeviceHeadset, 0},
}};

// Same row order as kDeviceKinds.
struct PageRow {
    int lightCount; // sizes the device object's light button list
    int keyCount;   // sizes its key button list
    bool showsPowerLayout;
    std::string_view pageLayout;
    std::string_view lightingWord; // names the device's lighting configuration file
};

inline constexpr std::array<PageRow, 4> kDevicePages{{
    {6, 7, true, "XML/DeviceXml/mousedevice.xml", "zynto_light"},
    {170, 170, false, "XML/DeviceXml/keyboarddevice.xml", "zynto_light"},
    {15, 0, false, "XML/DeviceXml/mousepaddevice.xml", "zynto_light"},
    {13, 0, false, "XML/DeviceXml/hs6533device.xml", "zynto_light"},
}};

static_assert(kDeviceKinds.size() == kDevicePages.size(), "one page row per device kind");

// One interface as the detection thread sees it, and one slot of the slot list.
struct InterfaceRecord {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t interfaceNumber = 0;
    uint16_t collection = 0;
    uint16_t deviceType = 0;
    uint16_t role = 0;
    bool present = false; // slot list only: connected and claimed
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    bool paired = false;
    uint16_t partner = 0;
    std::string path; // slot list only: the claimed interface, empty when free

    static InterfaceRecord FromRow(const SupportedInterface& row);
    // Vendor, product, interface and collection parsed from an interface path.
    static InterfaceRecord FromPath(std::string_view path);
};

// The main window's working copy of kSupportedInterfaces: one slot per row.
class SlotList {
public:
    SlotList();

    bool IsCandidate(const InterfaceRecord& record) const;
    // Copies the device type and role of the matching row into record and claims the first free
    // slot with the same identifying values; the slot's index, or nothing.
    std::optional<size_t> ClaimSlot(InterfaceRecord& record);
    bool HasFreeSlot() const;
    int FindSlot(uint16_t vendorId, uint16_t productId, uint16_t deviceType, uint16_t role) const;

    // Frees a slot whose interface went away.
    void ReleaseSlot(size_t slot);

    size_t Size() const { return m_slots.size(); }
    const InterfaceRecord& operator[](size_t slot) const { return m_slots[slot]; }
    InterfaceRecord& operator[](size_t slot) { return m_slots[slot]; }

private:
    std::vector<InterfaceRecord> m_slots;
};

// Row of kDeviceKinds with these values, or -1.
int FindKindRow(uint16_t vendorId, uint16_t productId, uint16_t deviceType, uint16_t subKind);

// Identifies one interface path found by a scan: rejected by the tables before anything is opened,
// else opened read-only through device, judged by its HID attributes and top-level usage, claimed
// in slots, and closed again. The claimed slot, or nothing.
std::optional<size_t> IdentifyInterface(HidDevice& device, const std::string& path, SlotList& slots);

} // namespace korvalis
