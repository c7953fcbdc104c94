/*
 * Turns a key assignment into the short text printed on its key cap. A standard key gets the name
 * of its usage code, a lone modifier gets the modifier's name, one special type gets "Fn", and
 * anything else gets an empty string. KeyCapLabel is the entry point; the two helpers in the
 * unnamed namespace do the lookups.
 */
#include "devices/keyboard/KeyboardDefaultKeys.h"

namespace korvalis {

namespace {

// Usage codes follow the USB HID keyboard page. The contiguous runs (letters, top-row digits, F1
// to F12, keypad digits) index small tables, and the rest go through the switch. For example, 0x1E
// gives kDigits[0], "1", and 0x27 gives "0"; keypad codes 0x59 to 0x62 likewise give "1" to "0".
// Codes that are not listed, such as 0x00, give an empty view.
std::string_view UsageLabel(uint8_t usage)
{
    static constexpr std::string_view kLetters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                                    "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                                    "S", "T", "U", "V", "W", "X", "Y", "Z"};
    static constexpr std::string_view kDigits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    static constexpr std::string_view kFunctions[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                                      "F7", "F8", "F9", "F10", "F11", "F12"};
    static constexpr std::string_view kPadDigits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    if (usage >= 0x04 && usage <= 0x1D) {
        return kLetters[usage - 0x04];
    }
    if (usage >= 0x1E && usage <= 0x27) {
        return kDigits[usage - 0x1E];
    }
    if (usage >= 0x3A && usage <= 0x45) {
        return kFunctions[usage - 0x3A];
    }
    if (usage >= 0x59 && usage <= 0x62) {
        return kPadDigits[usage - 0x59];
    }
    switch (usage) {
    case 0x28:
        return "Enter";
    case 0x29:
        return "Esc";
    case 0x2A:
        return "Bksp";
    case 0x2B:
        return "Tab";
    case 0x2C:
        return "Space";
    case 0x2D:
        return "-";
    case 0x2E:
        return "=";
    case 0x2F:
        return "[";
    case 0x30:
        return "]";
    case 0x31:
        return "\\";
    case 0x32:
        return "#";
    case 0x33:
        return ";";
    case 0x34:
        return "'";
    case 0x35:
        return "`";
    case 0x36:
        return ",";
    case 0x37:
        return ".";
    case 0x38:
        return "/";
    case 0x39:
        return "Caps";
    case 0x46:
        return "PrtSc";
    case 0x47:
        return "ScrLk";
    case 0x48:
        return "Pause";
    case 0x49:
        return "Ins";
    case 0x4A:
        return "Home";
    case 0x4B:
        return "PgUp";
    case 0x4C:
        return "Del";
    case 0x4D:
        return "End";
    case 0x4E:
        return "PgDn";
    case 0x4F:
        return "\u2192";
    case 0x50:
        return "\u2190";
    case 0x51:
        return "\u2193";
    case 0x52:
        return "\u2191";
    case 0x53:
        return "Num";
    case 0x54:
        return "/";
    case 0x55:
        return "*";
    case 0x56:
        return "-";
    case 0x57:
        return "+";
    case 0x58:
        return "Enter";
    case 0x63:
        return ".";
    case 0x64:
        return "\\";
    case 0x65:
        return "Menu";
    case 0x85:
        return ",";
    default:
        return "";
    }
}

// Matches the whole byte, so only a byte with exactly one bit set gets a name. Each name accepts
// two bits: one in the low nibble and the matching bit in the high nibble (0x01 or 0x10 gives
// "Ctrl"). A byte of 0x03, two modifiers held together, falls to the default and gives an empty
// label.
std::string_view ModifierLabel(uint8_t modifiers)
{
    switch (modifiers) {
    case 0x01:
    case 0x10:
        return "Ctrl";
    case 0x02:
    case 0x20:
        return "Shift";
    case 0x04:
    case 0x40:
        return "Alt";
    case 0x08:
    case 0x80:
        return "Win";
    default:
        return "";
    }
}

} // namespace

std::string_view KeyCapLabel(const KeyAssignment& key)
{
    // This type and modifier pair is checked before the type filter, because its type is not 0x20
    // and would otherwise be labelled empty.
    if (key.type == 0xA0 && key.modifiers == 0x01) {
        return "Fn";
    }
    if (key.type != 0x20) {
        return "";
    }
    // A usage of zero means a bare modifier key, so the label comes from the modifier byte
    // instead.
    return key.usage != 0 ? UsageLabel(key.usage) : ModifierLabel(key.modifiers);
}

} // namespace korvalis
