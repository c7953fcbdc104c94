#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The headset takes its live lights as twelve 17-byte output reports per frame: for each of two
// targets (0x22, 0x44) and each colour plane, one report with lights 0-6 and one with lights
// 7-12. Values are held at 247, the most the headset's planes take.
namespace korvalis {

namespace headset_report {
inline constexpr size_t kSize = 17;
inline constexpr size_t kCount = 12;
inline constexpr size_t kLights = 13;
inline constexpr uint8_t kReportId = 0xFF;
inline constexpr uint8_t kMaxValue = 247;
inline constexpr size_t kFirstValue = 4;
inline constexpr size_t kFirstHalfLights = 7;
// The target and plane byte of each report, in the order they are sent.
struct Slot {
    uint8_t target;
    uint8_t plane; // 0xAA/0xAD red, 0xAB/0xAE green, 0xAC/0xAF blue; the second of each pair: lights 7-12
};
inline constexpr std::array<Slot, kCount> kOrder{{{0x22, 0xAA},
                                                  {0x22, 0xAD},
                                                  {0x44, 0xAA},
                                                  {0x44, 0xAD},
                                                  {0x22, 0xAB},
                                                  {0x22, 0xAE},
                                                  {0x44, 0xAB},
                                                  {0x44, 0xAE},
                                                  {0x22, 0xAC},
                                                  {0x22, 0xAF},
                                                  {0x44, 0xAC},
                                                  {0x44, 0xAF}}};
} // namespace headset_report

using HeadsetLightReport = std::array<uint8_t, headset_report::kSize>;
using HeadsetLightReports = std::array<HeadsetLightReport, headset_report::kCount>;

// The reports of one host frame (three alpha-scaled bytes per light; lights the frame does not
// carry are dark).
HeadsetLightReports BuildHeadsetLightReports(std::span<const uint8_t> hostFrame);

} // namespace korvalis
