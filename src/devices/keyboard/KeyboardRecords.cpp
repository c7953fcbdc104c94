/*
 * Builds and reads the byte layouts the keyboard page sends to the keyboard and reads back. The
 * settings record maps the page's light and system values onto fixed byte offsets, and mode list
 * positions are turned into device effect codes and back. The key maps, found by matching each
 * page key's default code against the keyboard's key matrix, then steer both the key matrix sent
 * with the user's assignments and the per-key colour page, so BuildKeyMaps must run on the current
 * matrix before the other two builders.
 */
#include "devices/keyboard/KeyboardRecords.h"

#include <algorithm>

#include "lighting/LightingEngine.h"
#include "profiles/DeviceDefaultTables.h"
#include "profiles/macro/MacroList.h"

namespace korvalis {

namespace kr = keyboard_record;

uint8_t EffectCodeOf(int selectItem, std::span<const int> modeCodes)
{
    // Reads past the list as code 0, so an empty list never indexes out of range.
    auto codeAt = [&](size_t i) -> uint8_t {
        return i < modeCodes.size() ? static_cast<uint8_t>(modeCodes[i]) : 0;
    };
    if (selectItem == 29 || selectItem >= 30 || selectItem < 0) {
        return codeAt(0);
    }
    // With codes {5, 9, 12}, position 1 sends 9 and position 7 sends 5; with an empty list,
    // position 7 sends 7 itself.
    if (static_cast<size_t>(selectItem) >= modeCodes.size()) {
        return modeCodes.empty() ? static_cast<uint8_t>(selectItem) : codeAt(0);
    }
    return codeAt(static_cast<size_t>(selectItem));
}

KeyboardSettingsRecord BuildKeyboardSettingsRecord(const KeyboardSettings& settings, std::span<const int> modeCodes)
{
    // Value-initialised, so bytes no field names (byte 0, byte 16, byte 26 and the rest) go out as
    // zero.
    KeyboardSettingsRecord r{};
    const LightInfoRecord& l = settings.light;
    r[kr::kEffectCode] = EffectCodeOf(l.mode, modeCodes);
    r[kr::kBrightness] = l.brightness;
    // The record counts speed the other way: level 1 is stored as 3, and any level above 4 is
    // stored as 0.
    r[kr::kSpeed] = static_cast<uint8_t>(4 - std::min<int>(l.speed, 4));
    r[kr::kDirection] = l.direction;
    r[kr::kColourful] = l.multicolour;
    r[kr::kRed] = l.red;
    r[kr::kGreen] = l.green;
    r[kr::kBlue] = l.blue;
    r[kr::kZoneMode] = l.secondaryMode;
    r[kr::kWFlag] = static_cast<uint8_t>(settings.system.wFlag);
    r[kr::kKey6Flag] = static_cast<uint8_t>(settings.system.key6Flag);
    r[kr::kWinFlag] = static_cast<uint8_t>(settings.system.winFlag);
    r[kr::kPollingRate] = static_cast<uint8_t>(settings.system.pollingRate);
    r[kr::kCustomGroup] = l.customGroup;
    return r;
}

ParsedKeyboardSettings ParseKeyboardSettingsRecord(std::span<const uint8_t, kr::kSize> record,
                                                   std::span<const int> modeCodes)
{
    ParsedKeyboardSettings p;
    p.activeProfile = record[kr::kActiveProfile];
    const uint8_t code = record[kr::kEffectCode];
    p.light.mode = code;
    // The first matching position wins: with codes {5, 9, 12}, byte 9 gives mode 1, and an
    // unlisted byte 40 stays mode 40.
    for (size_t i = 0; i < modeCodes.size(); ++i) {
        if (modeCodes[i] == code) {
            p.light.mode = static_cast<uint8_t>(i);
            break;
        }
    }
    p.light.brightness = record[kr::kBrightness];
    p.light.speed = static_cast<uint8_t>(4 - std::min<int>(record[kr::kSpeed], 4));
    p.light.direction = record[kr::kDirection];
    // Any non-zero byte reads as 1, so a later write stores only 0 or 1.
    p.light.multicolour = record[kr::kColourful] != 0 ? 1 : 0;
    p.light.red = record[kr::kRed];
    p.light.green = record[kr::kGreen];
    p.light.blue = record[kr::kBlue];
    p.light.secondaryMode = record[kr::kZoneMode];
    p.light.customGroup = record[kr::kCustomGroup];
    p.wFlag = record[kr::kWFlag];
    p.key6Flag = record[kr::kKey6Flag];
    p.winFlag = record[kr::kWinFlag];
    return p;
}

KeyboardKeyMaps BuildKeyMaps(std::span<const uint8_t> matrix, std::span<const uint8_t> attributes, int keyCount)
{
    KeyboardKeyMaps maps;
    // Never more keys than the matrix holds: keyCount 120 with a 300-byte matrix scans 100 keys,
    // and a negative count scans none.
    const size_t n = std::min<size_t>(static_cast<size_t>(std::max(keyCount, 0)), matrix.size() / 3);
    for (size_t j = 0; j < kKeyboardPageKeys; ++j) {
        const KeyCode want = kKeyboardDefaultKeyTable[j];
        if (want == KeyCode{0x20, 0x00, 0x00}) {
            continue; // a page key without a key must not take an unassigned key of the board
        }
        for (size_t k = 0; k < n; ++k) {
            if (matrix[3 * k] == want.type && matrix[3 * k + 1] == want.high && matrix[3 * k + 2] == want.low) {
                maps.pageToKey[j] = static_cast<uint8_t>(k);
                // A key beyond the attribute table keeps kNoDeviceKey as its light, so the colour
                // page skips it.
                if (k < attributes.size()) {
                    maps.pageToLight[j] = attributes[k];
                }
                break;
            }
        }
    }
    return maps;
}

KeyMatrixPlan BuildKeyMatrix(std::span<const uint8_t> currentMatrix, const KeyboardKeyMaps& maps,
                             std::span<const KeyAssignmentEntry> assignments, size_t macroCount)
{
    KeyMatrixPlan plan;
    // Starts from the keyboard's own matrix, so keyboard keys that no page key maps to keep their
    // codes.
    plan.matrix.assign(currentMatrix.begin(), currentMatrix.end());
    const size_t keys = plan.matrix.size() / 3;
    for (size_t i = 0; i < kKeyboardPageKeys && i < assignments.size(); ++i) {
        const uint8_t k = maps.pageToKey[i];
        if (k == kNoDeviceKey || k >= keys) {
            continue;
        }
        KeyAssignmentEntry record = assignments[i];
        // Macros are renumbered in order of first use: page keys naming macros 7, 3 and 7 send 0,
        // 1 and 0, and usedMacros becomes {7, 3}.
        if (record.type == kAssignMacroEndMode || record.type == kAssignMacroRepeat) {
            const int macro = record.high;
            if (static_cast<size_t>(macro) < macroCount) {
                auto at = std::find(plan.usedMacros.begin(), plan.usedMacros.end(), macro);
                if (at == plan.usedMacros.end()) {
                    plan.usedMacros.push_back(macro);
                    at = plan.usedMacros.end() - 1;
                }
                record.high = static_cast<uint8_t>(at - plan.usedMacros.begin());
            } else {
                // A macro number the list does not have gives the key its default code.
                record.key = record.defaultKey;
                record.type = record.defaultType;
                record.high = record.defaultHigh;
                record.low = record.defaultLow;
            }
        }
        plan.matrix[3 * k] = record.type;
        plan.matrix[3 * k + 1] = record.high;
        plan.matrix[3 * k + 2] = record.low;
    }
    return plan;
}

std::array<uint8_t, 512> BuildCustomColourPage(std::span<const LightColor> colours, const KeyboardKeyMaps& maps,
                                               bool scaleByAlpha)
{
    std::array<uint8_t, 512> page{};
    for (size_t i = 0; i < colours.size() && i < kKeyboardPageKeys; ++i) {
        const uint8_t at = maps.pageToLight[i];
        // Light positions come from the keyboard's attribute table: 170 is one past the page.
        if (at == kNoDeviceKey || at >= kKeyboardPageKeys) {
            continue;
        }
        const LightColor& c = colours[i];
        // Light position 169 fills bytes 507..509, so bytes 510 and 511 stay zero, as do the bytes
        // of every unmapped light.
        const size_t o = 3 * static_cast<size_t>(at);
        page[o] = scaleByAlpha ? ScaleByAlpha(c.red, c.alpha) : c.red;
        page[o + 1] = scaleByAlpha ? ScaleByAlpha(c.green, c.alpha) : c.green;
        page[o + 2] = scaleByAlpha ? ScaleByAlpha(c.blue, c.alpha) : c.blue;
    }
    return page;
}

} // namespace korvalis
