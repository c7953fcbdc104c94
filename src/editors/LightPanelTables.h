#pragma once

#include <cstdint>
#include <span>

// Which parts of the lighting panel apply to each lighting mode of each device kind. One row per
// group of modes; the lighting editor applies the row of the current mode after every change of
// mode (and when the same-mode button becomes allowed or not).
namespace korvalis {

// What a row does to one part of the panel.
enum class PanelPart : uint8_t {
    kKeep,     // left as it is
    kEnabled,  // enabled (or shown)
    kDisabled, // disabled (or hidden)
};

// Which table a device kind uses.
enum class LightPanelFamily : uint8_t {
    kNone,       // no table: the panel is left as it is
    kKeyboard,   // kinds 1 and 9
    kMouse,      // kinds 2 and 6
    kPadHeadset, // kinds 3 (mouse pad) and 7 (headset)
};

LightPanelFamily LightPanelFamilyOf(int deviceKind);

struct LightPanelRow {
    // The modes the row covers, ended by -1; kFallbackRow marks the row of every mode no other
    // row names (0 and the modes beyond the last one).
    int8_t modes[12];
    PanelPart colourful;   // "deng_7color_check"
    PanelPart colour;      // "deng_color_layout"
    PanelPart palette;     // "colorpallet_layout"
    PanelPart direction;   // "deng_fx_layout"
    PanelPart brightness;  // "deng_light_layout"
    PanelPart speed;       // "deng_speed_layout" (enabled / disabled)
    bool sameMode = false; // "deng_same_mode" may be shown
    // Keyboard only.
    PanelPart colourGroup = PanelPart::kKeep; // "light_color_layout" (enabled / disabled)
    PanelPart speedShown = PanelPart::kKeep;  // "deng_speed_layout" (shown / hidden)
    PanelPart zoneSelect = PanelPart::kKeep;  // "light_combo_ZZCCmodeSelectLayout" (shown)
    PanelPart customGroup = PanelPart::kKeep; // "lightcustom_layout" (shown)
    PanelPart audioSelect = PanelPart::kKeep; // "light_combo_AudiomodeSelectLayout" (shown)
    int8_t colourTab = -1;                    // page of "light_color_tablayout", -1 unchanged
    // Language text keys for "deng_FXL_check" and "deng_FXR_check"; null keeps the texts.
    const char* directionFxl = nullptr;
    const char* directionFxr = nullptr;
};

inline constexpr int8_t kFallbackRow = -2;

// The rows of one family; a mode's row is the first that names it (FindLightPanelRow), else the
// fallback row.
std::span<const LightPanelRow> LightPanelRows(LightPanelFamily family);

// The row that applies to a mode; null for a kind without a table.
const LightPanelRow* FindLightPanelRow(int deviceKind, int mode);

// The keyboard's panel before its row is applied; the other families reset only "deng_same_mode"
// (hidden) and "deng_fx_layout" (enabled).
inline constexpr const char* kKeyboardDefaultFxl = "light_set_right_to_left_text";
inline constexpr const char* kKeyboardDefaultFxr = "light_set_left_to_right_text";

// Slider maxima of the panel.
inline constexpr int kKeyboardBrightnessMax = 5;
inline constexpr int kOtherBrightnessMax = 4;
inline constexpr int kSpeedMax = 4;

} // namespace korvalis
