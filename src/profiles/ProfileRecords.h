#pragma once

#include <cstdint>
#include <string>

// The fixed records the device code works with, converted from and to the device section of a
// profile document by the profile data classes. Field order is record order.
namespace korvalis {

// "LightInfo". The device pages exchange it as 14 bytes (GetLightParameters/SetLightParameters).
struct LightInfoRecord {
    uint8_t mode = 0;        // "SelectItem": position in the mode list
    uint8_t brightness = 0;  // "Light"
    uint8_t speed = 0;       // "Speed"
    uint8_t direction = 0;   // "Fx"
    uint8_t multicolour = 0; // "MultiColor", 0 or 1
    uint8_t red = 0;         // "Red"
    uint8_t green = 0;       // "Green"
    uint8_t blue = 0;        // "Blue"
    uint8_t reserved[3] = {0, 0, 0}; // not stored
    uint8_t secondaryMode = 0; // "ZZCCLedMode"
    uint8_t customGroup = 0;   // "CustomGroup"
    uint8_t previousMode = 0;  // "OldLedmode": mode to return to after a temporary switch

    bool operator==(const LightInfoRecord&) const = default;
};
static_assert(sizeof(LightInfoRecord) == 14);

// "AudioLightInfo" (keyboard).
struct AudioLightInfoRecord {
    uint8_t mode = 0; // "AudioMode"
    uint8_t backRed = 0, backGreen = 0, backBlue = 0; // "BkColorR/G/B"
    uint8_t foreRed = 0, foreGreen = 0, foreBlue = 0; // "FgColorR/G/B"
    uint8_t multicolour = 0; // "7ColorFlags", 0 or 1
    uint8_t colorType = 0;   // "ColorTypeFlags": 1 while the foreground colour is edited

    bool operator==(const AudioLightInfoRecord&) const = default;
};
static_assert(sizeof(AudioLightInfoRecord) == 9);

// One element of "LightList": the per-light overlay of the default profile.
struct LightListEntry {
    uint8_t mode = 0;        // "LEDREGMode"
    uint8_t brightness = 0;  // "LEDBrightness"
    uint8_t speed = 0;       // "LEDSpeed"
    uint8_t direction = 0;   // "LEDDirection", 0 or 1
    uint8_t multicolour = 0; // "LEDMultiColor", 0 or 1
    uint8_t red = 0, green = 0, blue = 0;
    uint8_t present = 0; // 1 when the array element is not null

    bool operator==(const LightListEntry&) const = default;
};

// One element of "KeyList". An assignment packs as type << 16 | high << 8 | low.
struct KeyAssignmentEntry {
    uint16_t key = 0;
    uint8_t type = 0;
    uint8_t high = 0;
    uint8_t low = 0;
    uint16_t defaultKey = 0;
    uint8_t defaultType = 0;
    uint8_t defaultHigh = 0;
    uint8_t defaultLow = 0;

    bool operator==(const KeyAssignmentEntry&) const = default;
};

inline constexpr uint32_t PackAssignment(uint8_t type, uint8_t high, uint8_t low)
{
    return static_cast<uint32_t>(type) << 16 | static_cast<uint32_t>(high) << 8 | low;
}

// Keyboard "SystemStages".
struct KeyboardSystemRecord {
    uint16_t repeat = 0;      // "Repeat"
    uint16_t repeatDelay = 0; // "RepeatDelay"
    uint16_t key6Flag = 0;    // "Key6Flag"
    uint16_t pollingRate = 0; // "PollingRate"
    uint16_t wFlag = 0;       // "WFlag"
    uint16_t winFlag = 0;     // "WinFlag"

    bool operator==(const KeyboardSystemRecord&) const = default;
};

// One per-key colour of a custom lighting group.
struct LightColor {
    uint8_t red = 0, green = 0, blue = 0, alpha = 0;

    bool operator==(const LightColor&) const = default;
};

// One element of "DPIStages"."StageDPIs". DPI values are slider units (DPI / the mouse's step).
struct DpiStage {
    uint8_t enabled = 0;    // "StageActive"
    uint8_t separateXY = 0; // "StageXY"
    uint16_t dpiX = 0;      // "StageDPIX"
    uint16_t dpiY = 0;      // "StageDPIY"
    uint8_t red = 0, green = 0, blue = 0; // "StageColorR/G/B"

    bool operator==(const DpiStage&) const = default;
};

// Mouse "SystemStages" plus the report rate stage of "ReportStages".
struct MouseSystemRecord {
    uint16_t doubleClickTime = 0;  // "DoubleClickTime"
    uint16_t mouseSpeed = 0;       // "MouseSpeed"
    uint16_t pointerPrecision = 0; // "PointerPrecision"
    uint16_t scrollPage = 0;       // "ScorllPage"
    uint16_t wheelScrollLines = 0; // "WheelScorlllinse"
    uint16_t reportStage = 0;      // "ReportStages"."StageActive"

    bool operator==(const MouseSystemRecord&) const = default;
};

// One element of "CorrectInfo".
struct CorrectPreset {
    uint8_t pixThresh = 0; // "CorrectPixThresh"
    uint8_t minSq = 0;     // "CorrectMinSq"
    uint8_t select = 0;    // "CorrectSelect"
    std::string name;      // "CorrectName"

    bool operator==(const CorrectPreset&) const = default;
};

// Headset "SystemSetStages".
struct HeadsetSettingsRecord {
    int32_t magicEnable = 0;       // "MagicEnable"
    int32_t magicType = 0;         // "MagicType", 1..4
    int32_t eqType = 0;            // "EqType", 1..12 presets, 13 custom
    int32_t customEqSelectIndex = 0; // "CustomEqSeletIndex", -1 for none
    int32_t micInSelect = 0;       // "MicInSelect"
    int32_t micInValue = 0;        // "MicInValue"
    int32_t micMonitorSelect = 0;  // "MicMoniterSelect"
    int32_t micMonitorValue = 0;   // "MicMoniterValue"

    bool operator==(const HeadsetSettingsRecord&) const = default;
};

// One step of a custom light effect (".light" file, "LEDEffectList").
struct LightEffectStep {
    uint8_t mode = 0;        // "LEDREGMode"
    uint8_t brightness = 0;  // "LEDBrightness"
    uint8_t speed = 0;       // "LEDSpeed"
    uint8_t direction = 0;   // "LEDDirection"
    uint8_t multicolour = 0; // "LEDMultiColor"
    uint8_t red = 0, green = 0, blue = 0;
    uint8_t reserved[3] = {0, 0, 0};
    int32_t time = 0;  // "Time", milliseconds
    int32_t cycle = 0; // "Cyle"

    bool operator==(const LightEffectStep&) const = default;
};

} // namespace korvalis
