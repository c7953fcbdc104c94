// Report descriptors come from devices: parse any bytes, and when they parse, unpack a report
// with the tables they produced. Input: two bytes of descriptor length (little-endian), the
// descriptor, then the report.
#include <cstddef>
#include <cstdint>
#include <span>

#include "device_link/HidDevice.h"
#include "platform/hid/ReportDescriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace korvalis;
    if (size < 2) {
        return 0;
    }
    const std::span<const uint8_t> input(data, size);
    const size_t descriptorLength = std::min<size_t>(input[0] | (input[1] << 8), size - 2);
    const auto descriptor = input.subspan(2, descriptorLength);
    const auto report = input.subspan(2 + descriptorLength);

    Result<ParsedReportDescriptor> parsed = ParseReportDescriptor(descriptor);
    if (!parsed) {
        return 0;
    }
    for (const TopLevelCollection& collection : parsed.Value().collections) {
        for (HidReportKind kind : {HidReportKind::Input, HidReportKind::Output, HidReportKind::Feature}) {
            std::vector<HidData> entries = HidDevice::MakeDataEntries(collection.caps, kind);
            HidDevice::UnpackReport(report, kind, entries, collection.caps);
        }
    }
    return 0;
}
