#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "profiles/ProfileRecords.h"

// The mouse's settings record in its parameter memory: lighting, report rate, DPI stages, the
// screen size and the selected correction preset. Plain functions, so that tests and tools build
// exactly what the page sends.
namespace korvalis {

namespace mouse_record {
inline constexpr size_t kSize = 71;        // read back whole
inline constexpr size_t kWriteLength = 66; // bytes 0..65 are written
inline constexpr size_t kStride = 128;     // the record of profile p starts at p * 128
inline constexpr size_t kFirstByte = 0;    // the caller's first byte; read back as the active profile
inline constexpr size_t kEffectCode = 1;
inline constexpr size_t kBrightness = 2;
inline constexpr size_t kSpeed = 3; // 4 - speed level
inline constexpr size_t kDirection = 4;
inline constexpr size_t kColourful = 5;
inline constexpr size_t kRed = 6; // then green, blue
inline constexpr size_t kReportRate = 11;
inline constexpr size_t kActiveStage = 12;
inline constexpr size_t kStages = 14;   // five stages of kStageSize bytes
inline constexpr size_t kStageSize = 9; // enabled, separate X/Y, X (16), Y (16), red, green, blue
inline constexpr size_t kStageCount = 5;
inline constexpr size_t kScreenFlag = 59;   // the caller's second argument
inline constexpr size_t kScreenWidth = 60;  // 16 bits
inline constexpr size_t kScreenHeight = 62; // 16 bits
inline constexpr size_t kCorrectMinSq = 64;
inline constexpr size_t kCorrectPixThresh = 65;
static_assert(kStages + kStageCount * kStageSize == kScreenFlag);
static_assert(kCorrectPixThresh < kWriteLength);
// Modes from this position on are the host's own (custom light effects) and send entry 0's code.
inline constexpr int kFirstCustomMode = 9;
} // namespace mouse_record

using MouseSettingsRecord = std::array<uint8_t, mouse_record::kSize>;

struct MouseSettings {
    LightInfoRecord light;
    std::vector<DpiStage> stages;
    MouseSystemRecord system;
    int activeStage = 0;
    std::vector<CorrectPreset> presets;
    uint8_t firstByte = 0;
    uint8_t screenFlag = 1;
    int screenWidth = 0;
    int screenHeight = 0;
};

// The device code of a mode list position; positions from kFirstCustomMode on and positions past
// the list send the code of entry 0 (0 without a list).
uint8_t MouseEffectCodeOf(int selectItem, std::span<const int> modeCodes);

MouseSettingsRecord BuildMouseSettingsRecord(const MouseSettings& settings, std::span<const int> modeCodes);

} // namespace korvalis
