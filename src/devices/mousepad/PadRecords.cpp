/*
 * Converts between the pad's 21-byte settings record and the lighting the app plays. Modes map to
 * device effect codes by index one way and by search the other, and the speed byte holds 4 minus
 * the level. Building always starts from the last record read, so the bytes the lighting does not
 * set keep the pad's own values.
 */
#include "devices/mousepad/PadRecords.h"

#include <algorithm>

namespace korvalis {

namespace pr = pad_record;

uint8_t PadEffectCodeOf(int mode, std::span<const int> modeCodes)
{
    if (modeCodes.empty()) {
        // With no code list the mode number is sent as the code itself, and a negative mode
        // becomes 0.
        return static_cast<uint8_t>(std::max(mode, 0));
    }
    if (mode < 0 || static_cast<size_t>(mode) >= modeCodes.size()) {
        return static_cast<uint8_t>(modeCodes[0]);
    }
    return static_cast<uint8_t>(modeCodes[static_cast<size_t>(mode)]);
}

PadSettingsRecord BuildPadSettingsRecord(const PadSettingsRecord& padRecord, const LightInfoRecord& playing,
                                         std::span<const int> modeCodes)
{
    PadSettingsRecord r = padRecord;
    r[pr::kEffectCode] = PadEffectCodeOf(playing.mode, modeCodes);
    r[pr::kBrightness] = playing.brightness;
    // Levels above 4 clamp to byte 0: speed 6 gives byte 0, and speed 1 gives byte 3.
    r[pr::kSpeed] = static_cast<uint8_t>(4 - std::min<int>(playing.speed, 4));
    r[pr::kColourful] = playing.multicolour;
    r[pr::kRed] = playing.red;
    r[pr::kRed + 1] = playing.green;
    r[pr::kRed + 2] = playing.blue;
    return r;
}

LightInfoRecord DecodePadRecord(const PadSettingsRecord& record, std::span<const int> modeCodes,
                                LightInfoRecord base)
{
    LightInfoRecord l = base;
    const uint8_t code = record[pr::kEffectCode];
    const auto found = std::find(modeCodes.begin(), modeCodes.end(), static_cast<int>(code));
    // A code missing from the list is kept as the raw byte. With codes {3, 7}, byte 7 decodes to
    // mode 1 and byte 9 decodes to mode 9.
    l.mode = found != modeCodes.end() ? static_cast<uint8_t>(found - modeCodes.begin()) : code;
    l.brightness = record[pr::kBrightness];
    l.speed = static_cast<uint8_t>(record[pr::kSpeed] > 4 ? 0 : 4 - record[pr::kSpeed]);
    l.direction = record[pr::kDirection];
    l.multicolour = record[pr::kColourful];
    l.red = record[pr::kRed];
    l.green = record[pr::kRed + 1];
    l.blue = record[pr::kRed + 2];
    return l;
}

} // namespace korvalis
