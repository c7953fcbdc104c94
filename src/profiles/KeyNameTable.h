#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/DeviceDefaultTables.h"

// The names of key assignment codes: the keyboard key table (text id, virtual key, code, set-1
// scan code) and the rules that turn a 3-byte code into the text a page shows on its picture
// and the key assignment editor shows in its fields. The key assignment editor, the keyboard and
// mouse pages and the key capture all read these tables.
namespace korvalis {

struct KeyNameRow {
    const char* textId;  // language text id
    uint16_t virtualKey; // 0x101 Num Enter, 0x103..0x105 power keys, 0 for rows without one
    KeyCode code;
    uint8_t scanCode; // set-1 make code; 0 for rows without one (113 on)
    bool extended;
};

// Rows 0..141 carry a code; row 142 ("COLOR") is a name only.
inline constexpr size_t kKeyNameRowCount = 143;
inline constexpr size_t kKeyNameCodedRows = 142;
inline constexpr size_t kKeyNameScanRows = 113; // rows 0..112 have a scan code
extern const std::array<KeyNameRow, kKeyNameRowCount> kKeyNameTable;

// Page kinds whose rules differ.
enum class AssignmentPage { kKeyboard, kMouse };

// What to show for a code: language text ids shown joined by "+", a literal text (macro names,
// "关闭"), or nothing (the previous text stays).
struct AssignmentText {
    enum Kind { kNone, kTextIds, kLiteral } kind = kNone;
    std::vector<std::string> ids; // kTextIds
    std::string literal;          // kLiteral
};

// The text rules of the key assignment editor for code (type, first byte, second byte).
AssignmentText AssignmentTextOf(KeyCode code, AssignmentPage page, std::span<const std::string> macroNames);

// The row of a keyboard key with modifiers 0 and this usage; -1 when none.
int KeyNameRowOfUsage(uint8_t usage);

} // namespace korvalis
