#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/Result.h"
#include "platform/hid/HotplugMonitor.h"

// The narrow interface between HidDevice and whatever moves HID reports: the hidraw backend for
// real devices, the simulated backends for tests and for korvalis-devsim. A backend lists
// interface paths, opens one of them and hands back an HidConnection that knows the interface's
// attributes and capabilities and moves whole reports.
//
// Interface paths name one top-level collection each, in the form
// "<node>#vid_320f&pid_505b&mi_01&col04" (the "&col" part only when the node has more than one
// top-level collection; collections count from 1 in descriptor order). The identification code
// parses these keys, so every backend must produce them.
//
// Report buffers always start with the report id byte, also for a collection that uses no report
// ids (the byte is then 0), so byte lengths and bit positions below count that byte.
namespace korvalis {

// "Wait without limit" for ReadInputReport and WriteOutputReport.
inline constexpr uint32_t kHidInfinite = 0xFFFFFFFF;

enum class HidReportKind : uint8_t { Input = 0, Output = 1, Feature = 2 };
inline constexpr size_t kHidReportKindCount = 3;

struct HidOpenFlags {
    bool read = true;
    bool write = false;
    bool overlapped = true; // kept for callers; every backend waits with a time-out anyway
    bool exclusive = false; // others may only read; backends without share modes may ignore it
};

struct HidAttributes {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t versionNumber = 0; // the USB device's bcdDevice
};

// One main item of the collection's report descriptor, as the descriptor parser decodes it.
// Button capabilities are 1-bit variable fields and array (selector) fields; value capabilities
// are the other variable fields. A range covers usageMin..usageMax; a single usage has
// usageMin == usageMax and isRange false.
struct HidFieldCaps {
    uint16_t usagePage = 0;
    uint8_t reportId = 0;        // 0 when the collection uses no report ids
    uint16_t linkCollection = 0; // index of the enclosing collection, 0 = the top-level one
    uint16_t linkUsagePage = 0;
    uint16_t linkUsage = 0;
    bool isRange = false;
    uint16_t usageMin = 0;
    uint16_t usageMax = 0;
    bool isAbsolute = true;
    bool isArray = false;      // button array: each element holds the index of a pressed usage
    int32_t arrayIndexMin = 0; // array only: the element value that selects usageMin
    bool hasNull = false;
    uint32_t bitPosition = 0; // first bit of the field in the report buffer, report id byte included
    uint16_t bitSize = 0;     // bits per element
    uint16_t reportCount = 0; // elements
    int32_t logicalMin = 0;
    int32_t logicalMax = 0;
    int32_t physicalMin = 0;
    int32_t physicalMax = 0;
    int32_t unitExponent = 0;
    uint32_t units = 0;
};

struct HidReportCaps {
    uint16_t byteLength = 0; // longest report of this kind including the report id byte; 0 = none
    std::vector<HidFieldCaps> buttons;
    std::vector<HidFieldCaps> values;
};

// The capabilities of one top-level collection. The hidraw backend builds them with
// ParseReportDescriptor (platform/hid/ReportDescriptor.h); a simulated backend may do the same
// from its device's descriptor bytes.
struct HidCapabilities {
    uint16_t usagePage = 0; // top-level usage page and usage
    uint16_t usage = 0;
    std::array<HidReportCaps, kHidReportKindCount> reports; // indexed by HidReportKind

    HidReportCaps& Report(HidReportKind kind) { return reports[static_cast<size_t>(kind)]; }
    const HidReportCaps& Report(HidReportKind kind) const { return reports[static_cast<size_t>(kind)]; }
};

enum class HidIoStatus : uint8_t {
    Ok,
    TimedOut,
    Cancelled, // Cancel was called; the connection stays cancelled
    Failed,    // I/O error or the device is gone
};

// One open interface. Reads and writes may run on two threads at once (one each); Cancel may be
// called from any thread. Destroying the connection closes it; owners keep it in a shared_ptr so
// that a reader still inside ReadInputReport holds it alive until it returns.
class HidConnection {
public:
    virtual ~HidConnection() = default;

    virtual Result<HidAttributes> GetAttributes() = 0;
    virtual Result<HidCapabilities> GetCapabilities() = 0;

    // Waits up to timeoutMs (kHidInfinite: without limit) for one input report of this collection
    // and copies it into buffer, report id byte first; a longer report is cut to the buffer.
    virtual HidIoStatus ReadInputReport(std::span<uint8_t> buffer, uint32_t timeoutMs, size_t& bytesRead) = 0;

    // Sends one output report (report id byte first) on the interrupt pipe, waiting up to
    // timeoutMs for the device to take it.
    virtual HidIoStatus WriteOutputReport(std::span<const uint8_t> report, uint32_t timeoutMs,
                                          size_t& bytesWritten) = 0;

    // Sends one output report through the control pipe (a SET_REPORT request), for devices that
    // take some reports only that way.
    virtual Status SetOutputReport(std::span<const uint8_t> report) = 0;
    // Sends several output reports through the control pipe in order. Every one is tried; the
    // answer is the first refusal, if any. A backend whose transport can pipeline them does so.
    virtual Status SetOutputReports(std::span<const std::span<const uint8_t>> reports)
    {
        Status first = Done{};
        for (std::span<const uint8_t> report : reports) {
            Status status = SetOutputReport(report);
            if (!status.Ok() && first.Ok()) {
                first = std::move(status);
            }
        }
        return first;
    }

    // Drops the input reports that have arrived and were not read yet, at most `limit` of them,
    // without waiting; returns how many. Every open handle of a collection gets every input
    // report, so what waits here before a command is sent may be another program's reply.
    virtual size_t DiscardPendingInput(size_t limit)
    {
        std::array<uint8_t, 64> scratch{};
        size_t dropped = 0;
        size_t moved = 0;
        while (dropped < limit && ReadInputReport(scratch, 0, moved) == HidIoStatus::Ok) {
            ++dropped;
        }
        return dropped;
    }

    // Makes a waiting read or write return Cancelled at once, and every later one too.
    virtual void Cancel() = 0;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;

    // Paths of all present interfaces, in a stable order.
    virtual Result<std::vector<std::string>> EnumerateInterfaces() = 0;

    virtual Result<std::shared_ptr<HidConnection>> Open(const std::string& path,
                                                        const HidOpenFlags& flags) = 0;

    // The backend's own notification of interfaces coming and going; null when it has none (the
    // detection then listens to the system's, or scans).
    virtual std::unique_ptr<HotplugMonitor> CreateHotplugMonitor() { return nullptr; }
    // Whether the interfaces are the machine's hidraw nodes, so that the system's device
    // notifications (udev) concern them.
    virtual bool ListsSystemDevices() const { return false; }
};

} // namespace korvalis
