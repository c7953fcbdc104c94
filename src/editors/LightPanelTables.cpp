/*
 * Maps a device kind and a lighting mode to the row that says which parts of the lighting panel to
 * enable, disable, show, hide or leave alone. Each kind picks one of three constant tables through
 * LightPanelFamilyOf. FindLightPanelRow scans that table for the first row whose mode list holds
 * the mode, and otherwise returns the table's fallback row. The tables are static, so the returned
 * pointers stay valid for the whole run.
 */
#include "editors/LightPanelTables.h"

#include "device_link/DeviceKinds.h"

namespace korvalis {

namespace {

// These one-letter aliases keep each row on one line. A row's values fill LightPanelRow's members
// in declaration order, and members left out keep their defaults. For example, mode 29 reads:
// colour parts enabled, direction kept, brightness enabled, speed disabled, no same-mode button,
// colour group kept, speed hidden, zone select and custom group kept, audio selector shown, colour
// tab 1.
constexpr PanelPart E = PanelPart::kEnabled;
constexpr PanelPart D = PanelPart::kDisabled;
constexpr PanelPart K = PanelPart::kKeep;
constexpr int8_t F = kFallbackRow;

// Columns: colourful, colour, palette, direction, brightness, speed, same mode; then the
// keyboard's further parts.
// clang-format off
constexpr LightPanelRow kKeyboardRows[] = {
    {{1, 2, -1}, E, E, E, K, E, E},
    {{3, 24, -1}, E, E, E, K, E, E, false, K, K, K, K, K, -1, "light_set_clockwise_text",
     "light_set_anticlockwise_text"},
    {{4, -1}, D, D, D, D, E, E, true, D},
    {{5, 23, -1}, E, E, E, D, E, E, true},
    {{6, -1}, E, E, E, D, E, D, true},
    {{7, 8, 9, 10, 13, 14, 15, 22, 25, -1}, E, E, E, D, E, E},
    {{11, 26, -1}, D, D, D, D, E, E, false, D},
    {{12, -1}, D, D, D, K, E, E, false, K, K, K, K, K, -1, "light_set_down_to_up_text",
     "light_set_up_to_down_text"},
    {{16, -1}, E, E, E, D, E, D},
    {{17, -1}, D, D, D, D, E, E, false, D, D, E},
    {{18, -1}, D, D, D, E, E, D, false, D, K, K, K, K, -1, "light_set_outside_to_inside_text",
     "light_set_inside_to_outside_text"},
    {{20, -1}, D, E, E, D, E, D, false, K, D, K, E},
    {{21, -1}, E, E, E, K, E, E, false, K, K, K, K, K, -1, "light_set_up_to_down_text",
     "light_set_down_to_up_text"},
    {{27, -1}, D, D, D, D, E, E},
    {{28, -1}, D, D, D, D, D, D, true},
    {{29, -1}, E, E, E, K, E, D, false, K, D, K, K, E, 1},
    {{30, -1}, D, D, D, D, E, D, false, D},
    {{0, 19, F, -1}, D, D, D, D, D, D},
};

// Unlike the keyboard table, here mode 0 gets the first row's enabled panel rather than the
// fallback. The fallback row only catches modes no row lists, such as 9.
constexpr LightPanelRow kMouseRows[] = {
    {{0, 5, -1}, E, E, E, K, E, E},
    {{1, -1}, D, D, D, D, E, E, true},
    {{2, -1}, E, E, E, K, E, E, true},
    {{3, -1}, D, E, E, D, E, D, true},
    {{4, -1}, E, E, E, D, E, E, true},
    {{6, 7, -1}, D, D, D, D, E, E},
    {{8, -1}, D, D, D, D, D, D, true},
    {{F, -1}, D, D, D, D, D, D},
};

// The streamer (6) and the pair ripple (7) draw the chosen colour or the colour wheel, run in
// the chosen direction at the chosen brightness and pace, so their controls stay usable as the
// wave's do; the custom effect (5) plays its own stored steps.
constexpr LightPanelRow kPadHeadsetRows[] = {
    {{0, 6, 7, -1}, E, E, E, K, E, E},
    {{1, -1}, D, D, D, D, E, E, true},
    {{2, 4, -1}, E, E, E, D, E, E, true},
    {{3, -1}, D, E, E, D, E, D, true},
    {{5, F, -1}, D, D, D, D, D, D},
    {{8, -1}, D, D, D, D, D, D, true},
};
// clang-format on

bool RowNames(const LightPanelRow& row, int mode)
{
    // The list is read only up to its -1 end. A row also "names" the kFallbackRow marker when
    // asked for it, which is how FindLightPanelRow locates the fallback row.
    for (int8_t m : row.modes) {
        if (m == -1) {
            return false;
        }
        if (m == mode) {
            return true;
        }
    }
    return false;
}

} // namespace

LightPanelFamily LightPanelFamilyOf(int deviceKind)
{
    // Any kind not listed falls to kNone, whose table is empty, so FindLightPanelRow gives null
    // and the panel is left untouched.
    switch (deviceKind) {
    case kDeviceKeyboard:
    case kDeviceKeyboardReceiver:
        return LightPanelFamily::kKeyboard;
    case kDeviceMouse:
    case kDeviceMouseReceiver:
        return LightPanelFamily::kMouse;
    case kDeviceMousePad:
    case kDeviceHeadset:
        return LightPanelFamily::kPadHeadset;
    default:
        return LightPanelFamily::kNone;
    }
}

std::span<const LightPanelRow> LightPanelRows(LightPanelFamily family)
{
    switch (family) {
    case LightPanelFamily::kKeyboard:
        return kKeyboardRows;
    case LightPanelFamily::kMouse:
        return kMouseRows;
    case LightPanelFamily::kPadHeadset:
        return kPadHeadsetRows;
    case LightPanelFamily::kNone:
        break;
    }
    return {};
}

const LightPanelRow* FindLightPanelRow(int deviceKind, int mode)
{
    const std::span<const LightPanelRow> rows = LightPanelRows(LightPanelFamilyOf(deviceKind));
    const LightPanelRow* fallback = nullptr;
    for (const LightPanelRow& row : rows) {
        // The 0..127 check stops a negative mode from matching the -2 fallback marker, and larger
        // values cannot appear in the int8_t lists. Example: keyboard mode 31 is named by no row,
        // so the loop ends and returns the row {0, 19, F}, which disables every part.
        if (mode >= 0 && mode <= 127 && RowNames(row, mode)) {
            return &row;
        }
        // The fallback row is only remembered, not returned, so a row later in the table that
        // names the mode still wins. Each of the three tables has exactly one row carrying the
        // marker.
        if (RowNames(row, kFallbackRow)) {
            fallback = &row;
        }
    }
    return fallback;
}

} // namespace korvalis
