/*
 * Splits a host frame of three bytes per light into red, green and blue planes, capping each value
 * at kMaxValue. It then fills the twelve reports in kOrder, each with the report id, the target,
 * the plane byte and one half of that plane's lights.
 */
#include "devices/headset/HeadsetLightReport.h"

#include <algorithm>

namespace korvalis {

namespace hr = headset_report;

HeadsetLightReports BuildHeadsetLightReports(std::span<const uint8_t> hostFrame)
{
    // planes[c][i]: colour c (red, green, blue) of light i.
    std::array<std::array<uint8_t, 16>, 3> planes{};
    for (size_t i = 0; i < hr::kLights; ++i) {
        for (size_t c = 0; c < 3; ++c) {
            const size_t at = 3 * i + c;
            // A frame shorter than 39 bytes leaves the missing colours at zero: a 30-byte frame
            // lights only lights 0-9.
            planes[c][i] = at < hostFrame.size() ? std::min(hostFrame[at], hr::kMaxValue) : 0;
        }
    }
    HeadsetLightReports reports{};
    for (size_t r = 0; r < hr::kCount; ++r) {
        const hr::Slot slot = hr::kOrder[r];
        HeadsetLightReport& out = reports[r];
        out[0] = hr::kReportId;
        out[1] = slot.target;
        out[2] = slot.plane;
        const bool secondHalf = slot.plane >= 0xAD;
        // Both plane bytes of a colour give the same index: 0xAA and 0xAD give 0 (red), and 0xAE
        // gives 4 % 3 = 1 (green).
        const auto& plane = planes[static_cast<size_t>((slot.plane - 0xAA) % 3)];
        if (!secondHalf) {
            std::copy_n(plane.begin(), hr::kFirstHalfLights, out.begin() + hr::kFirstValue);
        } else {
            std::copy_n(plane.begin() + hr::kFirstHalfLights, hr::kLights - hr::kFirstHalfLights,
                        out.begin() + hr::kFirstValue);
            // The seventh place of the second half repeats light 6 of the same plane.
            out[hr::kFirstValue + 6] = plane[6];
        }
    }
    return reports;
}

} // namespace korvalis
