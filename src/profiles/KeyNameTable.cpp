/*
 * Turns a three-byte key code (type, high, low) into the text an assignment field shows, by
 * switching on the type byte and searching the tables from KeyAssignmentTables.h. A result holds
 * text ids to be joined, a literal, or nothing (kNone), which leaves the previous text in place.
 * Keyboard codes try an exact table row first, then compose modifier names followed by a key name.
 * Macro codes index the caller's macro names by their high byte, and types 0x72 and 0xD0 behave
 * differently on the keyboard and mouse pages.
 */
#include "profiles/KeyNameTable.h"

namespace korvalis {

namespace {

// Ids, Literal and Off build the three kinds of result; Off is a literal, not a text id.
AssignmentText Ids(std::vector<std::string> ids)
{
    AssignmentText t;
    t.kind = AssignmentText::kTextIds;
    t.ids = std::move(ids);
    return t;
}

AssignmentText Literal(std::string text)
{
    AssignmentText t;
    t.kind = AssignmentText::kLiteral;
    t.literal = std::move(text);
    return t;
}

AssignmentText Off()
{
    return Literal("关闭");
}

} // namespace

int KeyNameRowOfUsage(uint8_t usage)
{
    // Only the first kKeyNameCodedRows rows are searched. A type 0x20 row with a zero high byte is
    // a plain key, and the first such row whose low byte matches wins.
    for (size_t r = 0; r < kKeyNameCodedRows; ++r) {
        const KeyCode& c = kKeyNameTable[r].code;
        if (c.type == 0x20 && c.high == 0 && c.low == usage) {
            return static_cast<int>(r);
        }
    }
    return -1;
}

AssignmentText AssignmentTextOf(KeyCode code, AssignmentPage page, std::span<const std::string> macroNames)
{
    const uint8_t t = code.type;
    const uint8_t a = code.high;
    const uint8_t b = code.low;
    switch (t) {
    case 0x00:
    // Rows of type 0x20 match codes of type 0x00 or 0x20; rows of any other type match only their
    // own type.
    case 0x20: {
        for (size_t r = 0; r < kKeyNameCodedRows; ++r) {
            const KeyCode& c = kKeyNameTable[r].code;
            if (c.high == a && c.low == b && (c.type == 0x20 || c.type == t)) {
                return Ids({kKeyNameTable[r].textId});
            }
        }
        if (a == 0 && b == 0) {
            return Ids({"close_text"});
        }
        // Modifiers and a key: the name of every modifier bit set, then the key's name.
        std::vector<std::string> ids;
        // One pass over the table, so names come out in table order. Example: with modifier rows
        // 0x01 and 0x02 (low 0) and a = 0x03, both names are added, then the name of the key row
        // whose low byte equals b. A modifier row with several bits matches only when all of them
        // are set in a.
        for (size_t r = 0; r < kKeyNameCodedRows; ++r) {
            const KeyCode& c = kKeyNameTable[r].code;
            if (c.type != 0x20) {
                continue;
            }
            const bool modifier = c.high != 0 && c.low == 0 && (a & c.high) == c.high;
            const bool key = c.high == 0 && c.low != 0 && c.low == b;
            if (modifier || key) {
                ids.emplace_back(kKeyNameTable[r].textId);
            }
        }
        // If neither a modifier nor a key matched, the Off literal is shown.
        return ids.empty() ? Off() : Ids(std::move(ids));
    }
    case 0x10:
        // Mouse buttons are matched by the high byte alone.
        for (const NamedCode& n : kMouseButtonList) {
            if (n.code.high == a) {
                return Ids({n.textId});
            }
        }
        return {};
    case 0x11:
        // Bit 7 of the low byte picks the direction, here and for 0x12.
        return Ids({(b & 0x80) != 0 ? "mouse_key_right_Swing" : "mouse_key_left_Swing"});
    case 0x12:
        return Ids({(b & 0x80) != 0 ? "mouse_key_down_Swing" : "mouse_key_up_Swing"});
    case 0x13:
        for (const NamedCode& n : kDpiKeyList) {
            if (n.code.high == a) {
                return Ids({n.textId});
            }
        }
        return {};
    case 0x14:
        return Ids({"mouse_key_fire_key"});
    case 0x16:
        return Ids({"mouse_key_DPI_shift"});
    case 0x22:
        // Edit commands are indexed directly by the low byte, and only when the high byte is 0.
        if (a == 0 && b < std::size(kEditCommandNames)) {
            return Ids({kEditCommandNames[b]});
        }
        return {};
    case 0x23:
        for (const NamedCode& n : kMouseFunctionList) {
            if (n.code == code) {
                return Ids({n.textId});
            }
        }
        return {};
    case 0x30:
        for (const NamedCode& n : kMediaKeyList) {
            if (n.code.high == a && n.code.low == b) {
                return Ids({n.textId});
            }
        }
        return {};
    case 0x40:
        for (const NamedCode& n : kSystemKeyList) {
            if (n.code.high == a && n.code.low == b) {
                return Ids({n.textId});
            }
        }
        return {};
    case 0x70:
    case 0x71:
        // Both macro types index the names by the high byte; past the end the result is kNone, so
        // the field keeps its previous text.
        if (a < macroNames.size()) {
            return Literal(macroNames[a]);
        }
        return {};
    case 0x72:
        if (page == AssignmentPage::kMouse) {
            if (a < kGunKeyNames.size()) {
                return Ids({kGunKeyNames[a]});
            }
            // Beyond the named entries a 1-based id is built: a = 7 gives "gun_8_txt".
            return Ids({"gun_" + std::to_string(a + 1) + "_txt"});
        }
        return Off();
    case 0xD0:
        // On the mouse page 0xD0 shows Off; on the keyboard page it is handled like 0xA0.
        if (page == AssignmentPage::kMouse) {
            return Off();
        }
        [[fallthrough]];
    case 0xA0:
        // First a function row with the same type and high byte, then an exact row of the key
        // table, else Off.
        for (const NamedCode& n : kMouseFunctionList) {
            if (n.code.type == t && n.code.high == a) {
                return Ids({n.textId});
            }
        }
        for (size_t r = 0; r < kKeyNameCodedRows; ++r) {
            if (kKeyNameTable[r].code == code) {
                return Ids({kKeyNameTable[r].textId});
            }
        }
        return Off();
    // These types deliberately leave the text as it is; any type not listed shows Off.
    case 0x15:
    case 0x21:
    case 0x50:
    case 0x60:
    case 0xB0:
    case 0xC0:
        return {};
    default:
        return Off();
    }
}

} // namespace korvalis
