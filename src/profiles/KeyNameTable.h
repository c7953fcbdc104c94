#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/KeyAssignmentTables.h"

// The rules that turn a 3-byte key assignment into the text a page shows on its picture and the
// key assignment editor shows in its fields, over the tables of KeyAssignmentTables.h.
namespace korvalis {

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
