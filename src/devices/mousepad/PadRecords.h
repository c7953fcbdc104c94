#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "profiles/ProfileRecords.h"

// The settings record of the lit mouse pad, which the headset shares: 21 bytes in the parameter
// memory. The page keeps the record as last read and writes a copy with the lighting it plays.
namespace korvalis {

namespace pad_record {
inline constexpr size_t kSize = 21;
inline constexpr size_t kReadSize = 27; // read whole at p * kReadStride; the first 21 bytes count
inline constexpr size_t kReadStride = 25;
inline constexpr size_t kWriteStride = 64; // written at p * 64
inline constexpr size_t kActiveProfile = 0;
inline constexpr size_t kEffectCode = 1;
inline constexpr size_t kBrightness = 2;
inline constexpr size_t kSpeed = 3;     // 4 - speed level
inline constexpr size_t kDirection = 4; // as last read: the pad's own
inline constexpr size_t kColourful = 5;
inline constexpr size_t kRed = 6; // then green, blue
} // namespace pad_record

using PadSettingsRecord = std::array<uint8_t, pad_record::kSize>;

// The device code of the playing mode; a mode past the list sends the code of entry 0.
uint8_t PadEffectCodeOf(int mode, std::span<const int> modeCodes);

// The copy that is written: the pad record with the playing lighting in bytes 1-3 and 5-8; the
// direction and bytes 9-20 stay as the pad last reported them.
PadSettingsRecord BuildPadSettingsRecord(const PadSettingsRecord& padRecord, const LightInfoRecord& playing,
                                         std::span<const int> modeCodes);

// The lighting a record read from the pad holds, over base for what the record does not carry:
// byte 1 is the effect number of the first mode code equal to it (the byte itself when none is),
// byte 3 the speed 4 - byte (a byte above 4 gives speed 0).
LightInfoRecord DecodePadRecord(const PadSettingsRecord& record, std::span<const int> modeCodes,
                                LightInfoRecord base = {});

} // namespace korvalis
