/*
 * Builds the HID report descriptors of the simulated devices byte by byte, and finds the top-level
 * collection a report id belongs to. DescriptorWriter appends short items, each a prefix byte
 * whose low two bits give the data size, followed by the value in little-endian order. The
 * builders chain its calls in the order a HID parser reads them, so a report size, count or
 * logical range stays in force until it is set again. Each SimInterface pairs the bytes with a
 * collection table written by hand, which must match the collections the bytes open.
 */
#include "sim/Descriptors.h"

#include "sim/FirmwareLayout.h"

namespace korvalis::sim {

// Size code 1 is one byte, 2 is two, 3 is four. UsagePage(0xFF1C) gives 0x06 0x1C 0xFF, and
// Usage(0x92) gives 0x09 0x92. Zero still takes one data byte; the zero-size form is never used.
DescriptorWriter& DescriptorWriter::Item(uint8_t prefix, uint32_t value)
{
    if (value <= 0xFF) {
        m_bytes.insert(m_bytes.end(), {static_cast<uint8_t>(prefix | 1), static_cast<uint8_t>(value)});
    } else if (value <= 0xFFFF) {
        m_bytes.insert(m_bytes.end(), {static_cast<uint8_t>(prefix | 2), static_cast<uint8_t>(value & 0xFF),
                                       static_cast<uint8_t>(value >> 8)});
    } else {
        m_bytes.insert(m_bytes.end(), {static_cast<uint8_t>(prefix | 3), static_cast<uint8_t>(value & 0xFF),
                                       static_cast<uint8_t>((value >> 8) & 0xFF),
                                       static_cast<uint8_t>((value >> 16) & 0xFF),
                                       static_cast<uint8_t>(value >> 24)});
    }
    return *this;
}

// The size is chosen by signed range, so a reader's sign extension gives the value back:
// LogicalMinimum(-127) gives 0x15 0x81, and LogicalMaximum(255) needs 0x26 0xFF 0x00, because a
// single 0xFF would read as -1.
DescriptorWriter& DescriptorWriter::SignedItem(uint8_t prefix, int32_t value)
{
    auto u = static_cast<uint32_t>(value);
    if (value >= -128 && value <= 127) {
        m_bytes.insert(m_bytes.end(), {static_cast<uint8_t>(prefix | 1), static_cast<uint8_t>(u & 0xFF)});
    } else if (value >= -32768 && value <= 32767) {
        m_bytes.insert(m_bytes.end(), {static_cast<uint8_t>(prefix | 2), static_cast<uint8_t>(u & 0xFF),
                                       static_cast<uint8_t>((u >> 8) & 0xFF)});
    } else {
        m_bytes.insert(m_bytes.end(), {static_cast<uint8_t>(prefix | 3), static_cast<uint8_t>(u & 0xFF),
                                       static_cast<uint8_t>((u >> 8) & 0xFF), static_cast<uint8_t>((u >> 16) & 0xFF),
                                       static_cast<uint8_t>(u >> 24)});
    }
    return *this;
}

// Returns the first match in table order. A collection without report ids matches report id 0, and
// an id that no collection lists gives null.
const SimCollection* SimInterface::CollectionOfReport(uint8_t reportId) const
{
    for (const SimCollection& c : collections) {
        if (c.reportIds.empty() && reportId == 0) {
            return &c;
        }
        for (uint8_t id : c.reportIds) {
            if (id == reportId) {
                return &c;
            }
        }
    }
    return nullptr;
}

namespace {

using W = DescriptorWriter;

// 64-byte vendor reports (report id + 63 bytes) in and out: the command frames.
void VendorReports(W& w)
{
    // kFrameSize - 1 data bytes follow the report id byte. Input and output share this id, size
    // and count.
    w.ReportId(kCommandReportId).LogicalMinimum(0).LogicalMaximum(255).ReportSize(8).ReportCount(kFrameSize - 1);
    w.Usage(0x01).Input(W::kData | W::kVariable | W::kAbsolute);
    w.Usage(0x02).Output(W::kData | W::kVariable | W::kAbsolute);
}

SimInterface BootKeyboard()
{
    W w;
    // Eight modifier bits, a reserved byte, five LED output bits padded to a byte, then six key
    // codes; there is no report id.
    w.UsagePage(0x01).Usage(0x06).Application();
    w.UsagePage(0x07).UsageMinimum(0xE0).UsageMaximum(0xE7).LogicalMinimum(0).LogicalMaximum(1);
    w.ReportSize(1).ReportCount(8).Input(W::kData | W::kVariable | W::kAbsolute);
    w.ReportSize(8).ReportCount(1).Input(W::kConstant);
    w.UsagePage(0x08).UsageMinimum(0x01).UsageMaximum(0x05).ReportSize(1).ReportCount(5);
    w.Output(W::kData | W::kVariable | W::kAbsolute);
    w.ReportSize(3).ReportCount(1).Output(W::kConstant);
    w.UsagePage(0x07).UsageMinimum(0x00).UsageMaximum(0xFF).LogicalMinimum(0).LogicalMaximum(255);
    w.ReportSize(8).ReportCount(6).Input(W::kData | W::kArray | W::kAbsolute);
    w.EndCollection();
    // Interface 0 with one collection numbered 0 and no ids, so report id 0 finds it.
    return {0, w.Bytes(), {{0, 0x01, 0x06, {}}}};
}

// Five button bits padded to a byte, 16-bit relative X and Y, then an 8-bit wheel.
SimInterface BootMouse()
{
    W w;
    w.UsagePage(0x01).Usage(0x02).Application();
    w.Usage(0x01).Physical();
    w.UsagePage(0x09).UsageMinimum(1).UsageMaximum(5).LogicalMinimum(0).LogicalMaximum(1);
    w.ReportSize(1).ReportCount(5).Input(W::kData | W::kVariable | W::kAbsolute);
    w.ReportSize(3).ReportCount(1).Input(W::kConstant);
    // This logical range covers both X and Y; the wheel sets its own below.
    w.UsagePage(0x01).Usage(0x30).Usage(0x31).LogicalMinimum(-32767).LogicalMaximum(32767);
    w.ReportSize(16).ReportCount(2).Input(W::kData | W::kVariable | W::kRelative);
    w.Usage(0x38).LogicalMinimum(-127).LogicalMaximum(127).ReportSize(8).ReportCount(1);
    w.Input(W::kData | W::kVariable | W::kRelative);
    // The first closes the physical pointer collection, the second the application collection.
    w.EndCollection().EndCollection();
    return {0, w.Bytes(), {{0, 0x01, 0x02, {}}}};
}

// Interface 1 of the keyboard, the mouse and the pad.
SimInterface ControlInterface()
{
    W w;
    // 1: system control (power, sleep, wake).
    w.UsagePage(0x01).Usage(0x80).Application().ReportId(0x01);
    w.UsageMinimum(0x81).UsageMaximum(0x83).LogicalMinimum(0).LogicalMaximum(1);
    w.ReportSize(1).ReportCount(3).Input(W::kData | W::kVariable | W::kAbsolute);
    w.ReportSize(5).ReportCount(1).Input(W::kConstant);
    w.EndCollection();
    // 2: the keys as a bitmap, for macros and n-key rollover.
    w.UsagePage(0x01).Usage(0x06).Application().ReportId(0x02);
    w.UsagePage(0x07).UsageMinimum(0x00).UsageMaximum(0x9F).LogicalMinimum(0).LogicalMaximum(1);
    // 0xA0 is 160 bits, one for each usage 0x00..0x9F, which makes 20 bytes.
    w.ReportSize(1).ReportCount(0xA0).Input(W::kData | W::kVariable | W::kAbsolute);
    w.EndCollection();
    // 3: consumer keys and the device's notifications, one 16-bit code per report.
    w.UsagePage(0x0C).Usage(0x01).Application().ReportId(kEventReportId);
    w.UsageMinimum(0x0000).UsageMaximum(0x7FFF).LogicalMinimum(0).LogicalMaximum(0x7FFF);
    w.ReportSize(16).ReportCount(1).Input(W::kData | W::kArray | W::kAbsolute);
    w.EndCollection();
    // 4: the command frames.
    w.UsagePage(0xFF1C).Usage(0x92).Application();
    VendorReports(w);
    w.EndCollection();
    // Collection numbers 1..4 follow the order of the Application items above, each with the one
    // report id it declares.
    return {1,
            w.Bytes(),
            {{1, 0x01, 0x80, {0x01}},
             {2, 0x01, 0x06, {0x02}},
             {3, 0x0C, 0x01, {kEventReportId}},
             {4, 0xFF1C, 0x92, {kCommandReportId}}}};
}

// A single application collection holds all three report ids, so each of them maps to collection
// 0.
SimInterface HeadsetInterface()
{
    W w;
    w.UsagePage(0x0C).Usage(0x01).Application();
    // Volume up, volume down and mute buttons.
    w.ReportId(0x01).Usage(0xE9).Usage(0xEA).Usage(0xE2).LogicalMinimum(0).LogicalMaximum(1);
    w.ReportSize(1).ReportCount(3).Input(W::kData | W::kVariable | W::kAbsolute);
    w.ReportSize(5).ReportCount(1).Input(W::kConstant);
    // Command frames, in the vendor page inside the consumer collection.
    w.UsagePage(0xFF1C);
    VendorReports(w);
    // Light planes: 16 bytes after the report id, taken as a SET_REPORT.
    w.ReportId(kHeadsetLightReportId).Usage(0x03).LogicalMinimum(0).LogicalMaximum(255).ReportSize(8);
    w.ReportCount(kHeadsetLightReportSize - 1).Output(W::kData | W::kVariable | W::kAbsolute);
    w.EndCollection();
    return {3, w.Bytes(), {{0, 0x0C, 0x01, {0x01, kCommandReportId, kHeadsetLightReportId}}}};
}

} // namespace

// Interfaces are listed in interface-number order; a kind the switch does not name gives an empty
// list.
std::vector<SimInterface> InterfacesOf(DeviceKind kind)
{
    switch (kind) {
    case DeviceKind::Keyboard: return {BootKeyboard(), ControlInterface()};
    case DeviceKind::Mouse: return {BootMouse(), ControlInterface()};
    case DeviceKind::MousePad: return {ControlInterface()};
    case DeviceKind::Headset: return {HeadsetInterface()};
    }
    return {};
}

} // namespace korvalis::sim
