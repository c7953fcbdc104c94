#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "profiles/ProfileRecords.h"

// The byte layouts the keyboard page exchanges with the keyboard: its settings record in the
// parameter memory, the key maps built from its key matrix and attribute table, the key matrix
// sent back with the user's assignments, and the per-key colour page. Plain functions, so that
// tests and tools build exactly what the page sends.
namespace korvalis {

inline constexpr size_t kKeyboardPageKeys = 170;
inline constexpr uint8_t kNoDeviceKey = 255;

// The keyboard's settings record (27 bytes) in the parameter memory. Byte 0 of the memory is the
// active profile; the record of profile p starts at p * 25, so a record's first byte is the
// previous record's last used byte and its two last bytes are the next record's first two.
namespace keyboard_record {
inline constexpr size_t kSize = 27;
inline constexpr size_t kStride = 25;
inline constexpr size_t kActiveProfile = 0; // read back as the active profile; never written
inline constexpr size_t kEffectCode = 1;    // device effect code (the mode list's value column)
inline constexpr size_t kBrightness = 2;
inline constexpr size_t kSpeed = 3; // 4 - speed level
inline constexpr size_t kDirection = 4;
inline constexpr size_t kColourful = 5;
inline constexpr size_t kRed = 6;
inline constexpr size_t kGreen = 7;
inline constexpr size_t kBlue = 8;
inline constexpr size_t kClearedOnRead = 16;
inline constexpr size_t kZoneMode = 18;
inline constexpr size_t kWFlag = 19;
inline constexpr size_t kKey6Flag = 20;
inline constexpr size_t kWinFlag = 21;
inline constexpr size_t kPollingRate = 22; // written, not read back
inline constexpr size_t kCustomGroup = 25;
// What a settings write covers: bytes 1..25 of the record. Byte 0 (the active profile, or the
// previous record's custom group) and byte 26 (the next record's effect code) are left alone.
inline constexpr size_t kWriteFirst = 1;
inline constexpr size_t kWriteLength = 25;
static_assert(kWriteFirst + kWriteLength == kSize - 1);
static_assert(kCustomGroup < kWriteFirst + kWriteLength);
} // namespace keyboard_record

using KeyboardSettingsRecord = std::array<uint8_t, keyboard_record::kSize>;

// The report rates of the system tab's options, in option order; the option's index is the code
// kept in "PollingRate" and sent in the record.
inline constexpr std::array<int, 4> kKeyboardReportRates = {1000, 500, 250, 125};

// The settings the record carries, as the page keeps them.
struct KeyboardSettings {
    LightInfoRecord light;
    KeyboardSystemRecord system;
};

// The effect code sent for a mode list position: the list's value column. Positions 29 and 30
// (drawn by the host) and anything above 30 or past the list send the code of entry 0.
uint8_t EffectCodeOf(int selectItem, std::span<const int> modeCodes);

KeyboardSettingsRecord BuildKeyboardSettingsRecord(const KeyboardSettings& settings,
                                                   std::span<const int> modeCodes);

// The record read back. The mode is the first list position whose code equals byte 1; an unknown
// code stays as the mode number itself. Speed is 4 - byte 3, kept within 0..4.
struct ParsedKeyboardSettings {
    uint8_t activeProfile = 0;
    LightInfoRecord light; // mode, brightness, speed, direction, colours, zone mode, custom group
    uint16_t wFlag = 0;
    uint16_t key6Flag = 0;
    uint16_t winFlag = 0;
};
ParsedKeyboardSettings ParseKeyboardSettingsRecord(std::span<const uint8_t, keyboard_record::kSize> record,
                                                   std::span<const int> modeCodes);

// Page key index (0..169) -> keyboard key index, and -> light position (from the attribute
// table); kNoDeviceKey where the keyboard has no such key.
struct KeyboardKeyMaps {
    std::array<uint8_t, kKeyboardPageKeys> pageToKey;
    std::array<uint8_t, kKeyboardPageKeys> pageToLight;
    KeyboardKeyMaps()
    {
        pageToKey.fill(kNoDeviceKey);
        pageToLight.fill(kNoDeviceKey);
    }
};
// Finds each page key's default code in the matrix (3N bytes) and takes the first, lowest
// keyboard key that carries it. Page keys without a key (20 00 00) are never matched.
KeyboardKeyMaps BuildKeyMaps(std::span<const uint8_t> matrix, std::span<const uint8_t> attributes, int keyCount);

// The key matrix to send: the keyboard's own matrix with the code of every mapped page key
// replaced by its assignment. Macro codes (0x70, 0x71) are renumbered by first use; a macro
// number at or above macroCount gives the key its default code instead.
struct KeyMatrixPlan {
    std::vector<uint8_t> matrix;
    std::vector<int> usedMacros; // macro numbers in the order they are stored on the keyboard
};
KeyMatrixPlan BuildKeyMatrix(std::span<const uint8_t> currentMatrix, const KeyboardKeyMaps& maps,
                             std::span<const KeyAssignmentEntry> assignments, size_t macroCount);

// A per-key colour page (512 bytes): three bytes at 3 x each key's light position. With
// scaleByAlpha each colour is multiplied by its alpha / 256.
std::array<uint8_t, 512> BuildCustomColourPage(std::span<const LightColor> colours, const KeyboardKeyMaps& maps,
                                               bool scaleByAlpha);
// Bytes of the page that carry keys (3 x the page's key count).
inline constexpr size_t kCustomColourPageUsed = 3 * kKeyboardPageKeys;

} // namespace korvalis
