#pragma once

#include <array>
#include <cstdint>

// Where the keys of the keyboard page sit on the board a user holds: position and size of each
// page key in quarter key units (a normal key is 4 × 4), rows 1.25 units apart below the function
// row. The picture is drawn from this table; the lighting effects keep to the 23 × 6 light grid
// of KeyboardKeyGrid.h. Page keys no board of ours carries have no place (w = 0) and no cap.
namespace korvalis {

struct KeyPlace {
    uint8_t x = 0; // left edge, quarter units
    uint8_t y = 0; // top edge, quarter units
    uint8_t w = 0; // width, quarter units; 0 = not on the board
    uint8_t h = 0;
    constexpr bool OnBoard() const { return w != 0; }
};

inline constexpr int kLayoutWidthQuarters = 90;  // 22.5 units: main block, navigation, keypad
inline constexpr int kLayoutHeightQuarters = 25; // 6.25 units

namespace keyboard_layout_detail {

constexpr std::array<KeyPlace, 170> MakeLayout()
{
    std::array<KeyPlace, 170> p{};
    auto put = [&](int key, double x, double y, double w = 1.0, double h = 1.0) {
        p[static_cast<size_t>(key)] = {static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4),
                                       static_cast<uint8_t>(w * 4), static_cast<uint8_t>(h * 4)};
    };
    // Function row: Esc, F1-F4, F5-F8, F9-F12 in groups, then Print Screen, Scroll Lock, Pause.
    put(0, 0, 0);
    for (int i = 0; i < 12; ++i) {
        put(1 + i, 2 + i + (i / 4) * 0.5, 0);
    }
    put(13, 15.25, 0);
    put(14, 16.25, 0);
    put(15, 17.25, 0);
    // Number row.
    put(21, 0, 1.25);
    for (int i = 0; i < 12; ++i) {
        put(22 + i, 1 + i, 1.25); // 1..0, -, =
    }
    put(34, 13, 1.25, 2); // Backspace
    put(35, 15.25, 1.25);
    put(36, 16.25, 1.25);
    put(37, 17.25, 1.25);
    for (int i = 0; i < 4; ++i) {
        put(38 + i, 18.5 + i, 1.25); // Num Lock, /, *, -
    }
    // Tab row.
    put(42, 0, 2.25, 1.5);
    for (int i = 0; i < 12; ++i) {
        put(43 + i, 1.5 + i, 2.25); // Q..P, [, ]
    }
    put(55, 13.5, 2.25, 1.5); // backslash
    put(56, 15.25, 2.25);
    put(57, 16.25, 2.25);
    put(58, 17.25, 2.25);
    for (int i = 0; i < 3; ++i) {
        put(59 + i, 18.5 + i, 2.25); // Num 7, 8, 9
    }
    put(119, 21.5, 2.25, 1, 2); // Num +
    // Caps row.
    put(63, 0, 3.25, 1.75);
    for (int i = 0; i < 11; ++i) {
        put(64 + i, 1.75 + i, 3.25); // A..L, ;, '
    }
    put(75, 12.75, 3.25, 2.25); // Enter
    for (int i = 0; i < 3; ++i) {
        put(76 + i, 18.5 + i, 3.25); // Num 4, 5, 6
    }
    // Shift row.
    put(84, 0, 4.25, 2.25);
    for (int i = 0; i < 10; ++i) {
        put(85 + i, 2.25 + i, 4.25); // Z../
    }
    put(95, 12.25, 4.25, 2.75);
    put(96, 16.25, 4.25); // Up
    for (int i = 0; i < 3; ++i) {
        put(97 + i, 18.5 + i, 4.25); // Num 1, 2, 3
    }
    put(118, 21.5, 4.25, 1, 2); // Num Enter
    // Bottom row: Ctrl, Win, Alt, Space, Alt, Fn (or the right Win), Menu, Ctrl, arrows, keypad.
    put(105, 0, 5.25, 1.25);
    put(106, 1.25, 5.25, 1.25);
    put(107, 2.5, 5.25, 1.25);
    put(108, 3.75, 5.25, 6.25);
    put(109, 10, 5.25, 1.25);
    put(110, 11.25, 5.25, 1.25);
    put(125, 11.25, 5.25, 1.25);
    put(111, 12.5, 5.25, 1.25);
    put(112, 13.75, 5.25, 1.25);
    put(113, 15.25, 5.25);
    put(114, 16.25, 5.25);
    put(115, 17.25, 5.25);
    put(116, 18.5, 5.25, 2);
    put(117, 20.5, 5.25);
    return p;
}

} // namespace keyboard_layout_detail

inline constexpr std::array<KeyPlace, 170> kKeyboardLayout = keyboard_layout_detail::MakeLayout();

// Page keys of the 104-key board: what the picture shows before a keyboard has told its keys.
constexpr bool OnStandardBoard(int key)
{
    return key >= 0 && key < 170 && kKeyboardLayout[static_cast<size_t>(key)].OnBoard() && key != 125;
}

static_assert(kKeyboardLayout[108].w == 25, "the space bar is 6.25 units wide");
static_assert(kKeyboardLayout[34].w == 8 && kKeyboardLayout[84].w == 9 && kKeyboardLayout[75].w == 9);
static_assert(kKeyboardLayout[118].h == 8, "keypad Enter is two rows high");

} // namespace korvalis
