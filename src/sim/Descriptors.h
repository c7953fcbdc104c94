#pragma once

#include <cstdint>
#include <vector>

#include "sim/DeviceFirmware.h"

// The report descriptors of the simulated devices, written item by item as the devices' USB
// descriptors would carry them, and the table of what each top-level collection is.
namespace korvalis::sim {

// Writes HID short items with the smallest data size that holds the value.
class DescriptorWriter {
public:
    DescriptorWriter& UsagePage(uint16_t page) { return Item(0x04, page); }
    DescriptorWriter& Usage(uint16_t usage) { return Item(0x08, usage); }
    DescriptorWriter& UsageMinimum(uint16_t usage) { return Item(0x18, usage); }
    DescriptorWriter& UsageMaximum(uint16_t usage) { return Item(0x28, usage); }
    DescriptorWriter& LogicalMinimum(int32_t value) { return SignedItem(0x14, value); }
    DescriptorWriter& LogicalMaximum(int32_t value) { return SignedItem(0x24, value); }
    DescriptorWriter& ReportSize(uint32_t bits) { return Item(0x74, bits); }
    DescriptorWriter& ReportCount(uint32_t count) { return Item(0x94, count); }
    DescriptorWriter& ReportId(uint8_t id) { return Item(0x84, id); }
    DescriptorWriter& Input(uint32_t flags) { return Item(0x80, flags); }
    DescriptorWriter& Output(uint32_t flags) { return Item(0x90, flags); }
    DescriptorWriter& Application() { return Item(0xA0, 0x01); }
    DescriptorWriter& Physical() { return Item(0xA0, 0x00); }
    DescriptorWriter& EndCollection()
    {
        m_bytes.push_back(0xC0);
        return *this;
    }

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

    // Main item flags.
    static constexpr uint32_t kData = 0x00, kConstant = 0x01, kArray = 0x00, kVariable = 0x02,
                              kAbsolute = 0x00, kRelative = 0x04;

private:
    DescriptorWriter& Item(uint8_t prefix, uint32_t value);
    DescriptorWriter& SignedItem(uint8_t prefix, int32_t value);

    std::vector<uint8_t> m_bytes;
};

// One top-level collection of an interface: the number the path shows ("&colNN", 0 when the
// interface has only one), its usage and the report ids that belong to it.
struct SimCollection {
    uint16_t number = 0;
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    std::vector<uint8_t> reportIds; // empty: the collection uses no report ids
};

struct SimInterface {
    uint8_t number = 0;
    std::vector<uint8_t> descriptor;
    std::vector<SimCollection> collections;

    // The collection a report id belongs to, or null.
    const SimCollection* CollectionOfReport(uint8_t reportId) const;
};

// The HID interfaces of a device kind: the keyboard and the mouse have a boot interface 0 and
// the four-collection interface 1 (system control, keyboard, consumer with the notifications,
// vendor with the command frames), the pad only interface 1, the headset one consumer collection
// on interface 3 that carries the command frames and the light planes as well.
std::vector<SimInterface> InterfacesOf(DeviceKind kind);

} // namespace korvalis::sim
