/*
 * Encodes and decodes the mouse's 71-byte per-profile settings record, using offsets from
 * mouse_record. It also finds where each page key sits in the mouse's key matrix;
 * BuildMousePageKeyMap feeds BuildMouseKeyMatrix, which renumbers macros by first use. The
 * remaining functions turn typed or scripted DPI into slider units, decode profile and stage
 * notifications, and convert the system record's slider positions into the values the desktop
 * counts.
 */
#include "devices/mouse/MouseRecords.h"

#include <algorithm>
#include <charconv>

#include "platform/Text.h"

namespace korvalis {

namespace mr = mouse_record;

namespace {

// Little-endian after clamping to 0..0xFFFF; for example, 1600 is stored as 0x40 then 0x06.
void Put16(MouseSettingsRecord& r, size_t at, int value)
{
    const auto v = static_cast<uint16_t>(std::clamp(value, 0, 0xFFFF));
    r[at] = static_cast<uint8_t>(v);
    r[at + 1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

uint8_t MouseEffectCodeOf(int selectItem, std::span<const int> modeCodes)
{
    if (modeCodes.empty()) {
        return 0;
    }
    // Custom modes and positions past the list both send entry 0's code.
    if (selectItem < 0 || selectItem >= mr::kFirstCustomMode ||
        static_cast<size_t>(selectItem) >= modeCodes.size()) {
        return static_cast<uint8_t>(modeCodes[0]);
    }
    return static_cast<uint8_t>(modeCodes[static_cast<size_t>(selectItem)]);
}

MouseSettingsRecord BuildMouseSettingsRecord(const MouseSettings& s, std::span<const int> modeCodes)
{
    MouseSettingsRecord r{};
    r[mr::kFirstByte] = s.firstByte;
    r[mr::kEffectCode] = MouseEffectCodeOf(s.light.mode, modeCodes);
    r[mr::kBrightness] = s.light.brightness;
    // Speed is stored inverted: level 1 becomes 3, and any level above 4 becomes 0.
    r[mr::kSpeed] = static_cast<uint8_t>(4 - std::min<int>(s.light.speed, 4));
    r[mr::kDirection] = s.light.direction;
    r[mr::kColourful] = s.light.multicolour;
    r[mr::kRed] = s.light.red;
    r[mr::kRed + 1] = s.light.green;
    r[mr::kRed + 2] = s.light.blue;
    r[mr::kReportRate] = static_cast<uint8_t>(s.system.reportStage);
    r[mr::kActiveStage] = static_cast<uint8_t>(std::clamp(s.activeStage, 0, 255));
    // At most five stages are written. Absent stages keep zero bytes, so they read as disabled.
    // Stage 2, for example, starts at 14 + 2 × 9 = 32.
    for (size_t i = 0; i < mr::kStageCount && i < s.stages.size(); ++i) {
        const DpiStage& stage = s.stages[i];
        const size_t at = mr::kStages + i * mr::kStageSize;
        r[at] = stage.enabled;
        r[at + 1] = stage.separateXY;
        Put16(r, at + 2, stage.dpiX);
        Put16(r, at + 4, stage.dpiY);
        r[at + 6] = stage.red;
        r[at + 7] = stage.green;
        r[at + 8] = stage.blue;
    }
    r[mr::kScreenFlag] = s.screenFlag;
    Put16(r, mr::kScreenWidth, s.screenWidth);
    Put16(r, mr::kScreenHeight, s.screenHeight);
    // Only the first preset with a nonzero select is used; with none, bytes 64 and 65 stay 0.
    const auto selected = std::find_if(s.presets.begin(), s.presets.end(),
                                       [](const CorrectPreset& p) { return p.select != 0; });
    if (selected != s.presets.end()) {
        r[mr::kCorrectMinSq] = selected->minSq;
        r[mr::kCorrectPixThresh] = selected->pixThresh;
    }
    return r;
}

ParsedMouseSettings ParseMouseSettingsRecord(std::span<const uint8_t, mr::kSize> r, std::span<const int> modeCodes)
{
    ParsedMouseSettings p;
    p.activeProfile = r[mr::kFirstByte];
    p.effect = r[mr::kEffectCode];
    // If codes repeat, the first matching position wins; an unknown code is kept as the raw
    // number.
    const auto found = std::find(modeCodes.begin(), modeCodes.end(), static_cast<int>(r[mr::kEffectCode]));
    if (found != modeCodes.end()) {
        p.effect = static_cast<int>(found - modeCodes.begin());
    }
    p.brightness = r[mr::kBrightness];
    // The same inversion as in the build, so a level of 0 to 4 survives the round trip.
    p.speed = static_cast<uint8_t>(4 - std::min<int>(r[mr::kSpeed], 4));
    p.colourful = r[mr::kColourful];
    p.red = r[mr::kRed];
    p.green = r[mr::kRed + 1];
    p.blue = r[mr::kRed + 2];
    p.activeStage = r[mr::kActiveStage];
    return p;
}

MousePageKeyMap BuildMousePageKeyMap(std::span<const uint8_t> matrix, int keyCount)
{
    MousePageKeyMap map;
    map.fill(kMouseKeyNotFound);
    // Bounded by both keyCount and the matrix length; a negative keyCount searches no keys.
    const size_t n = std::min(static_cast<size_t>(std::max(keyCount, 0)), matrix.size() / 3);
    for (size_t j = 0; j < map.size(); ++j) {
        const KeyCode& code = kMouseDefaultKeyTable[j];
        for (size_t k = 0; k < n; ++k) {
            // Each page key takes the first matrix position whose three bytes equal its default
            // code.
            if (matrix[3 * k] == code.type && matrix[3 * k + 1] == code.high && matrix[3 * k + 2] == code.low) {
                map[j] = static_cast<uint32_t>(k);
                break;
            }
        }
    }
    return map;
}

MouseKeyMatrixPlan BuildMouseKeyMatrix(std::span<const uint8_t> currentMatrix, const MousePageKeyMap& map,
                                       std::span<const KeyAssignmentEntry> assignments, size_t macroCount)
{
    MouseKeyMatrixPlan plan;
    plan.matrix.assign(currentMatrix.begin(), currentMatrix.end());
    for (size_t j = 0; j < map.size() && j < assignments.size(); ++j) {
        const size_t at = 3 * static_cast<size_t>(map[j]);
        if (map[j] == kMouseKeyNotFound || at + 3 > plan.matrix.size()) {
            continue;
        }
        const KeyAssignmentEntry& e = assignments[j];
        uint8_t type = e.type, high = e.high, low = e.low;
        // In macro codes, the high byte is the macro number.
        if (type == 0x70 || type == 0x71) {
            if (high >= macroCount) {
                type = e.defaultType;
                high = e.defaultHigh;
                low = e.defaultLow;
            } else {
                auto used = std::find(plan.usedMacros.begin(), plan.usedMacros.end(), static_cast<int>(high));
                if (used == plan.usedMacros.end()) {
                    plan.usedMacros.push_back(high);
                    used = plan.usedMacros.end() - 1;
                }
                // Macros are renumbered by first use. Keys using macros 5, 2, 5 give usedMacros
                // {5, 2} and high bytes 0, 1, 0.
                high = static_cast<uint8_t>(used - plan.usedMacros.begin());
            }
        }
        plan.matrix[at] = type;
        plan.matrix[at + 1] = high;
        plan.matrix[at + 2] = low;
    }
    return plan;
}

uint16_t MouseDpiUnitsFromText(std::string_view text, int dpiStep, int lowestDpi)
{
    // Only leading spaces are skipped. from_chars stops at the first non-digit, so "800dpi" reads
    // as 800. With a step of 50 and a lowest of 200, " 850" gives 17 units.
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    long dpi = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), dpi);
    // A parse failure or a negative number counts as 0, which the next line then raises to the
    // lowest DPI.
    if (error != std::errc{} || dpi < 0) {
        dpi = 0;
    }
    dpi = std::max<long>(dpi, lowestDpi);
    const long step = std::max(dpiStep, 1);
    return static_cast<uint16_t>(std::clamp<long>(dpi / step, 0, 0xFFFF));
}

std::optional<uint16_t> MouseDpiUnitsChecked(std::span<const uint8_t, kDeviceInfoSize> info, int dpi,
                                             std::string& refused)
{
    const DeviceInfoBlock block(info);
    const int step = MouseDpiStepOf(block.DpiStep());
    const int lowest = block.DpiLowest();
    // The top of the range is the highest slider value in DPI. For example, 520 units at a step of
    // 50 give 26000.
    const int highest = block.DpiHighestUnits() * step;
    if (dpi < lowest || dpi > highest) {
        // highest below lowest means the information block reports no usable range.
        refused = highest < lowest ? std::string("the mouse reports no DPI range")
                                   : Format("this mouse takes %d to %d DPI", lowest, highest);
        return std::nullopt;
    }
    if (dpi % step != 0) {
        refused = Format("this mouse sets DPI in steps of %d; %d is not one of them", step, dpi);
        return std::nullopt;
    }
    return static_cast<uint16_t>(dpi / step);
}

MouseEventEffect DecodeMouseEvent(uint16_t code)
{
    MouseEventEffect e;
    const uint8_t high = static_cast<uint8_t>(code >> 8);
    // 0x1023 switches to profile 3; 0x1123 switches to profile 3 with stage 2.
    if (high == 0x10 || high == 0x11) {
        e.profileSwitch = true;
        e.profile = static_cast<uint8_t>(code & 0x0F);
    }
    if (high == 0x11) {
        e.stageChange = true;
        e.stage = static_cast<uint8_t>((code >> 4) & 0x0F);
    }
    return e;
}

MouseDesktopValues MouseDesktopValuesOf(const MouseSystemRecord& system)
{
    namespace mp = mouse_pointer;
    MouseDesktopValues v;
    // Slider 4 gives 2 × 4 + 2 = 10; the result is kept within 1..20.
    v.pointerSpeed = std::clamp(2 * int{system.mouseSpeed} + 2, 1, 20);
    // A nonzero scrollPage gives 0, meaning one page per notch. Otherwise slider 2 gives 3 lines.
    v.scrollLines = system.scrollPage != 0 ? 0 : std::min(int{system.wheelScrollLines}, mp::kScrollMax) + 1;
    // The slider is inverted: 0 gives 1100 ms, 4 gives 700 ms and 10 gives 100 ms.
    v.doubleClickMs = (mp::kDoubleClickMax - std::min(int{system.doubleClickTime}, mp::kDoubleClickMax) + 1) * 100;
    return v;
}

} // namespace korvalis
