#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The kernel's key codes (linux/input-event-codes.h, the codes of /dev/input/event* and, plus 8,
// the key codes X11 and Wayland report) turned into the set-1 make codes and extended flags the
// key tables are written in, as a keyboard hook of the desktop reports them: Num Lock is 45 with
// the extended flag and Pause 45 without it, and right Shift carries the extended flag too.
namespace korvalis::input {

struct Set1Code {
    uint8_t scanCode = 0; // 0: no set-1 code
    bool extended = false;
};

namespace detail {
constexpr std::array<Set1Code, 128> MakeEvdevTable()
{
    std::array<Set1Code, 128> t{};
    // 1 (Esc) .. 83 (keypad .) are the set-1 codes themselves.
    for (uint8_t code = 1; code <= 83; ++code) {
        t[code] = {code, false};
    }
    t[54] = {0x36, true}; // right Shift
    t[69] = {0x45, true}; // Num Lock
    t[85] = {0x76, false}; // Zenkaku/Hankaku
    t[86] = {0x56, false}; // the key beside left Shift (102nd)
    t[87] = {0x57, false}; // F11
    t[88] = {0x58, false}; // F12
    t[89] = {0x73, false}; // Ro
    t[90] = {0x78, false}; // Katakana
    t[91] = {0x77, false}; // Hiragana
    t[92] = {0x79, false}; // Henkan
    t[93] = {0x70, false}; // Katakana/Hiragana
    t[94] = {0x7B, false}; // Muhenkan
    t[95] = {0x5C, false}; // keypad JP comma
    t[96] = {0x1C, true};  // keypad Enter
    t[97] = {0x1D, true};  // right Ctrl
    t[98] = {0x35, true};  // keypad /
    t[99] = {0x37, true};  // Print Screen
    t[100] = {0x38, true}; // right Alt
    t[102] = {0x47, true}; // Home
    t[103] = {0x48, true}; // Up
    t[104] = {0x49, true}; // Page Up
    t[105] = {0x4B, true}; // Left
    t[106] = {0x4D, true}; // Right
    t[107] = {0x4F, true}; // End
    t[108] = {0x50, true}; // Down
    t[109] = {0x51, true}; // Page Down
    t[110] = {0x52, true}; // Insert
    t[111] = {0x53, true}; // Delete
    t[113] = {0x20, true}; // Mute
    t[114] = {0x2E, true}; // Volume down
    t[115] = {0x30, true}; // Volume up
    t[116] = {0x5E, true}; // Power
    t[117] = {0x59, false}; // keypad =
    t[119] = {0x45, false}; // Pause
    t[121] = {0x7E, false}; // keypad comma (Brazil)
    t[122] = {0x72, false}; // Hangul/English
    t[123] = {0x71, false}; // Hanja
    t[124] = {0x7D, false}; // Yen
    t[125] = {0x5B, true};  // left Win
    t[126] = {0x5C, true};  // right Win
    t[127] = {0x5D, true};  // Menu
    return t;
}
} // namespace detail

inline constexpr std::array<Set1Code, 128> kEvdevToSet1 = detail::MakeEvdevTable();

// The set-1 code of a kernel key code; nothing for codes set 1 has no code for.
constexpr std::optional<Set1Code> Set1OfEvdev(uint32_t code)
{
    if (code >= kEvdevToSet1.size() || kEvdevToSet1[code].scanCode == 0) {
        return std::nullopt;
    }
    return kEvdevToSet1[code];
}

// X11 and Wayland number keys as the kernel does, plus 8.
inline constexpr uint32_t kXkbKeycodeOffset = 8;

} // namespace korvalis::input
