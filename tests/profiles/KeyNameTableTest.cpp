#include <gtest/gtest.h>

#include "profiles/KeyNameTable.h"

using namespace korvalis;

namespace {

// Only the kinds listed in the switch produce text; the empty string after the switch is returned
// only for any other kind value.
std::string Shown(KeyCode code, AssignmentPage page = AssignmentPage::kKeyboard,
                  std::vector<std::string> macros = {})
{
    const AssignmentText t = AssignmentTextOf(code, page, macros);
    switch (t.kind) {
    case AssignmentText::kNone:
        return "<none>";
    case AssignmentText::kLiteral:
        return "'" + t.literal + "'";
    case AssignmentText::kTextIds: {
        std::string joined;
        for (const std::string& id : t.ids) {
            joined += (joined.empty() ? "" : "+") + id;
        }
        return joined;
    }
    }
    return {};
}

} // namespace

TEST(KeyNameTable, RowsMatchTheirCodesAndScanCodes)
{
    EXPECT_STREQ(kKeyNameTable[0].textId, "keyboard_key_LCtrl");
    EXPECT_EQ(kKeyNameTable[8].code, (KeyCode{0x20, 0x00, 0x04}));
    EXPECT_EQ(kKeyNameTable[8].scanCode, 0x1E);
    EXPECT_EQ(kKeyNameTable[91].virtualKey, 0x101) << "Num Enter";
    EXPECT_TRUE(kKeyNameTable[91].extended);
    EXPECT_STREQ(kKeyNameTable[130].textId, "wed_stop");
    EXPECT_EQ(kKeyNameTable[130].code, (KeyCode{0x30, 0x26, 0x02}));
    EXPECT_EQ(kKeyNameTable[141].code, (KeyCode{0xA0, 0x1B, 0x00}));
    EXPECT_STREQ(kKeyNameTable[142].textId, "keyboard_key_COLOR");
    // Every row before kKeyNameScanRows must have a scan code.
    for (size_t r = 0; r < kKeyNameScanRows; ++r) {
        EXPECT_NE(kKeyNameTable[r].scanCode, 0) << r;
    }
    // Usage 0x2C maps to row 48, and a usage with no row gives -1.
    EXPECT_EQ(KeyNameRowOfUsage(0x2C), 48) << "Space";
    EXPECT_EQ(KeyNameRowOfUsage(0xFF), -1);
}

TEST(KeyNameTable, AssignmentTextsFollowTheEditorsRules)
{
    struct Case {
        KeyCode code;
        AssignmentPage page;
        const char* shown;
    };
    const AssignmentPage kb = AssignmentPage::kKeyboard;
    const AssignmentPage ms = AssignmentPage::kMouse;
    // For type 0x20, high adds modifiers to the usage in low: 0x02 with 0x04 shows LShift+A, 0x01
    // alone shows LCtrl, and neither shows close_text. Type 0x70 shows the macro name at index
    // high, so 1 gives 'second' and 5 gives nothing. Types 0x72 and 0xD0 have a text ID on only
    // one page and fall back to the literal on the other, as does the unknown 0x99, while 0x15
    // shows nothing.
    const Case cases[] = {
        {{0x20, 0x00, 0x04}, kb, "keyboard_key_A"},
        {{0x20, 0x02, 0x04}, kb, "keyboard_key_LShift+keyboard_key_A"},
        {{0x20, 0x01, 0x00}, kb, "keyboard_key_LCtrl"},
        {{0x20, 0x00, 0x00}, kb, "close_text"},
        {{0x10, 0x04, 0x00}, ms, "mouse_key_middle"},
        {{0x11, 0x35, 0x83}, ms, "mouse_key_right_Swing"},
        {{0x12, 0x35, 0xFD}, ms, "mouse_key_down_Swing"},
        {{0x13, 0x03, 0x00}, ms, "mouse_key_DPI_loop"},
        {{0x14, 0x50, 0x02}, ms, "mouse_key_fire_key"},
        {{0x22, 0x00, 0x02}, kb, "custem_paste"},
        {{0x30, 0xE9, 0x00}, kb, "media_vol_add"},
        {{0x40, 0x02, 0x00}, kb, "system_sleep"},
        {{0x70, 0x01, 0x00}, kb, "'second'"},
        {{0x70, 0x05, 0x00}, kb, "<none>"},
        {{0x72, 0x01, 0x00}, ms, "gun_2_txt"},
        {{0x72, 0x01, 0x00}, kb, "'关闭'"},
        {{0xA0, 0x01, 0x00}, kb, "keyboard_key_FN"},
        {{0xD0, 0xA2, 0x03}, kb, "keyboard_key_M3"},
        {{0xD0, 0xA2, 0x03}, ms, "'关闭'"},
        {{0x15, 0x00, 0x00}, kb, "<none>"},
        {{0x99, 0x00, 0x00}, kb, "'关闭'"},
    };
    // Every case gets the same two macro names, so the macro cases resolve against index 0 "first"
    // and index 1 "second".
    for (const Case& c : cases) {
        EXPECT_EQ(Shown(c.code, c.page, {"first", "second"}), c.shown)
            << int(c.code.type) << " " << int(c.code.high) << " " << int(c.code.low);
    }
}
