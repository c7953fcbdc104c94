// Arbitrary reports into the firmware models: the first byte picks the device, the rest is cut
// into output reports whose lengths come from the input. Every reply must be a whole frame with a
// checksum that adds up.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "sim/DeviceFirmware.h"

using namespace korvalis::sim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    DeviceFirmware firmware(static_cast<DeviceKind>(data[0] % 4));
    size_t at = 1;
    while (at < size) {
        size_t length = std::min<size_t>(data[at] % 70, size - at - 1);
        ++at;
        std::span<const uint8_t> report(data + at, length);
        at += length;
        if (!report.empty() && report[0] == kHeadsetLightReportId) {
            firmware.HandleHeadsetLight(report);
            continue;
        }
        Frame reply = firmware.HandleCommand(report);
        if (reply[kFrameReportId] != kCommandReportId || !ChecksumMatches(reply)) {
            std::abort();
        }
    }
    return 0;
}
