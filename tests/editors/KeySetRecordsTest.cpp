// The key assignment editor's rules without its controls: fields -> code -> fields, and the key
// capture.
#include <gtest/gtest.h>

#include "editors/KeySetRecords.h"
#include "profiles/KeyNameTable.h"

using namespace korvalis;
namespace fn = keyset_function;

namespace {

// The default half for key 12 has the code 20 00 04. Building function 0 gives this code, and
// showing this code gives function 0.
const KeyHalfRecord kDefaultA{12, {0x20, 0x00, 0x04}, 0};

// Key position 12 unless a key is given, and zero in the record's last field.
KeyHalfRecord Half(KeyCode code, uint16_t key = 12)
{
    return {key, code, 0};
}

// Prints the three bytes as two-digit hex, for example 12 14 FD, so a failing case shows a
// readable code. Eight characters and the terminator fit in the 16-byte buffer.
std::string Hex(KeyCode c)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X %02X %02X", c.type, c.high, c.low);
    return buf;
}

} // namespace

// BuildKeyRecord takes the edited fields, the key's current half, its default and a count, here 3.
// With that count, macro 1 builds a macro code, while macro 5 keeps the current code.
TEST(KeySetRecords, FieldsBuildTheCodesOfEveryFunction)
{
    struct Case {
        const char* what;
        KeySetFields fields;
        KeyCode built;
    };
    auto with = [](int function, auto&& set) {
        KeySetFields s;
        s.function = function;
        set(s);
        return s;
    };
    const KeyHalfRecord current = Half({0x30, 0xCD, 0x00});
    // Traced cases. Tilt right with delay 2, speed 3 and count 5 gives 23 for delay and speed and
    // 0x85 for direction plus count; fireCount is ignored. Wheel down 3 gives 0xFD, but down 0
    // gives 0x80. A delay of 99 is held at 15, which gives 0xF0, and speed x1 reads as 0. Rapid
    // fire reads 80 from 80abc and holds 300 at 255.
    const Case cases[] = {
        {"default", with(fn::kDefault, [](auto&) {}), kDefaultA.code},
        {"unknown function", with(42, [](auto&) {}), kDefaultA.code},
        {"middle button", with(fn::kMouseButton, [](auto& s) { s.mouseButton = 1; }), {0x10, 0x04, 0x00}},
        {"no button chosen", with(fn::kMouseButton, [](auto&) {}), current.code},
        {"tilt right 5", with(fn::kTilt, [](auto& s) { s.tiltDirection = 1, s.tiltDelay = "2", s.tiltSpeed = "3", s.tiltCount = "5", s.fireCount = "9"; }), {0x11, 0x23, 0x85}},
        {"tilt left 5", with(fn::kTilt, [](auto& s) { s.tiltDirection = 0, s.tiltCount = "5"; }), {0x11, 0x00, 0x05}},
        {"wheel down 3", with(fn::kWheel, [](auto& s) { s.wheelDirection = 1, s.wheelCount = "3", s.wheelDelay = "1", s.wheelSpeed = "4"; }), {0x12, 0x14, 0xFD}},
        {"wheel down 0", with(fn::kWheel, [](auto& s) { s.wheelDirection = 1, s.wheelCount = "0"; }), {0x12, 0x00, 0x80}},
        {"wheel up 7", with(fn::kWheel, [](auto& s) { s.wheelDirection = 0, s.wheelCount = "7"; }), {0x12, 0x00, 0x07}},
        {"typed delay beyond 15 is 15", with(fn::kWheel, [](auto& s) { s.wheelDirection = 0, s.wheelDelay = "99", s.wheelSpeed = "x1"; }), {0x12, 0xF0, 0x00}},
        {"DPI cycle", with(fn::kDpi, [](auto& s) { s.dpiKey = 2; }), {0x13, 0x03, 0x00}},
        {"rapid fire", with(fn::kRapidFire, [](auto& s) { s.fireInterval = "80abc", s.fireCount = "300"; }), {0x14, 80, 255}},
        {"keyboard, no key yet", with(fn::kKeyboard, [](auto&) {}), {0x20, 0x00, 0x00}},
        {"keyboard, Win option, key kept", with(fn::kKeyboard, [](auto& s) { s.modifier = 4, s.keyTextEmpty = false; }), {0x20, 0x08, 0x00}},
        {"media: calculator", with(fn::kMedia, [](auto& s) { s.media = 16; }), {0x30, 0x92, 0x01}},
        {"system: sleep", with(fn::kSystem, [](auto& s) { s.system = 1; }), {0x40, 0x02, 0x00}},
        {"macro 1, end 2", with(fn::kMacro, [](auto& s) { s.macro = 1, s.macroEnd = 2; }), {0x70, 0x01, 0x02}},
        {"macro 1, repeated 9", with(fn::kMacro, [](auto& s) { s.macro = 1, s.macroEnd = 4, s.macroRepeat = "9"; }), {0x71, 0x01, 0x09}},
        {"macro 1, no end chosen", with(fn::kMacro, [](auto& s) { s.macro = 1; }), {0x70, 0x01, 0x00}},
        {"macro beyond the list", with(fn::kMacro, [](auto& s) { s.macro = 5, s.macroEnd = 0; }), current.code},
        {"gun 3", with(fn::kGun, [](auto& s) { s.gun = 3; }), {0x72, 0x03, 0x00}},
        {"Ctrl+C", with(fn::kCombination, [](auto& s) { s.combination = 4; }), {0x20, 0x01, 0x06}},
    };
    // Every case keeps the current key position; only the code changes.
    for (const Case& c : cases) {
        const KeyHalfRecord built = BuildKeyRecord(c.fields, current, kDefaultA, 3);
        EXPECT_EQ(Hex(built.code), Hex(c.built)) << c.what;
        EXPECT_EQ(built.key, current.key) << c.what << ": the key position stays";
    }
}

// ShowKeyRecord turns a code back into fields. Its last two arguments are the previous fields and
// the macro count.
TEST(KeySetRecords, CodesShowAgainAsTheFieldsThatMadeThem)
{
    // Wheel down 3 round trip, and 0x80 shown as 128.
    ShownKeyRecord s = ShowKeyRecord(Half({0x12, 0x14, 0xFD}), kDefaultA, {}, 0);
    EXPECT_EQ(s.fields.function, fn::kWheel);
    EXPECT_EQ(s.fields.wheelDirection, 1);
    EXPECT_EQ(s.fields.wheelCount, "3");
    EXPECT_EQ(s.fields.wheelDelay, "1");
    EXPECT_EQ(s.fields.wheelSpeed, "4");
    EXPECT_EQ(BuildKeyRecord(s.fields, Half({0, 0, 0}), kDefaultA, 0).code, (KeyCode{0x12, 0x14, 0xFD}));
    s = ShowKeyRecord(Half({0x12, 0x00, 0x80}), kDefaultA, {}, 0);
    // 0x80 is shown as a downward count of 128, not as 0.
    EXPECT_EQ(s.fields.wheelCount, "128");
    EXPECT_EQ(s.fields.wheelDirection, 1);

    // A combination-list choice shows as a keyboard key with the Ctrl option.
    s = ShowKeyRecord(Half({0x20, 0x01, 0x06}), kDefaultA, {}, 0);
    EXPECT_EQ(s.fields.function, fn::kKeyboard);
    EXPECT_EQ(s.fields.modifier, 1);
    EXPECT_EQ(s.fields.keyTextId, "keyboard_key_C");
    // A code with a known key name needs no new current code.
    EXPECT_FALSE(s.newCurrent);

    // Right Alt shows the Alt option; two modifier bits show none of them.
    EXPECT_EQ(ShowKeyRecord(Half({0x20, 0x40, 0x00}), kDefaultA, {}, 0).fields.modifier, 3);
    s = ShowKeyRecord(Half({0x20, 0x03, 0x04}), kDefaultA, {}, 0);
    EXPECT_EQ(s.fields.modifier, 0);
    EXPECT_EQ(s.fields.keyTextId, "keyboard_key_A");

    // A keyboard code without a key name: nothing shown, and the key's current code is cleared.
    s = ShowKeyRecord(Half({0x20, 0x00, 0xEE}), kDefaultA, {}, 0);
    // A keyboard code with no key name shows modifier -1 and an empty key text, and offers a new
    // current code with the low byte cleared to 20 00 00.
    EXPECT_EQ(s.fields.modifier, -1);
    EXPECT_TRUE(s.fields.keyTextEmpty);
    ASSERT_TRUE(s.newCurrent);
    EXPECT_EQ(s.newCurrent->code, (KeyCode{0x20, 0x00, 0x00}));

    // A code equal to the default shows function 0.
    EXPECT_EQ(ShowKeyRecord(kDefaultA, kDefaultA, {}, 0).fields.function, fn::kDefault);

    // Macros: known numbers are selected, unknown ones select nothing.
    s = ShowKeyRecord(Half({0x71, 0x01, 0x09}), kDefaultA, {}, 2);
    EXPECT_EQ(s.fields.macro, 1);
    EXPECT_EQ(s.fields.macroEnd, kMacroEndRepeat);
    EXPECT_TRUE(s.fields.macroRepeatShown);
    EXPECT_EQ(s.fields.macroRepeat, "9");
    s = ShowKeyRecord(Half({0x70, 0x02, 0x01}), kDefaultA, {}, 2);
    EXPECT_EQ(s.fields.macro, -1);
    EXPECT_EQ(s.fields.macroEnd, -1);

    // Types the editor does not make keep the last function.
    KeySetFields before;
    before.function = fn::kMedia;
    // A type the editor cannot make, 0xA0, keeps the previous function. A gun code fills the gun
    // position with 2.
    EXPECT_EQ(ShowKeyRecord(Half({0xA0, 0x01, 0x00}), kDefaultA, before, 0).fields.function, fn::kMedia);
    EXPECT_EQ(ShowKeyRecord(Half({0x72, 0x02, 0x00}), kDefaultA, before, 0).fields.gun, 2);
}

TEST(KeySetRecords, EveryListRowShowsAsItsOwnPosition)
{
    // Shows each list code, builds it again, checks the same code comes back, and returns the
    // position the show chose.
    auto round = [](KeyCode code, int function, auto position) {
        const KeySetFields s = ShowKeyRecord(Half(code), kDefaultA, {}, 0).fields;
        EXPECT_EQ(s.function, function) << Hex(code);
        EXPECT_EQ(BuildKeyRecord(s, Half({0, 0, 0}), kDefaultA, 0).code, code) << Hex(code);
        return position(s);
    };
    for (size_t i = 0; i < kMouseButtonList.size(); ++i) {
        EXPECT_EQ(round(kMouseButtonList[i].code, fn::kMouseButton, [](auto& s) { return s.mouseButton; }), int(i));
    }
    for (size_t i = 0; i < kMediaKeyList.size(); ++i) {
        EXPECT_EQ(round(kMediaKeyList[i].code, fn::kMedia, [](auto& s) { return s.media; }), int(i));
    }
    for (size_t i = 0; i < kSystemKeyList.size(); ++i) {
        EXPECT_EQ(round(kSystemKeyList[i].code, fn::kSystem, [](auto& s) { return s.system; }), int(i));
    }
    for (size_t i = 0; i < kDpiKeyList.size(); ++i) {
        EXPECT_EQ(round(kDpiKeyList[i].code, fn::kDpi, [](auto& s) { return s.dpiKey; }), int(i));
    }
}

// CaptureKeyRecord takes a scan code and an extended flag and returns the changed fields and
// current half, or nothing.
TEST(KeySetRecords, CapturedKeysTakeTheModifierOption)
{
    KeySetFields fields;
    fields.function = fn::kKeyboard;
    const KeyHalfRecord current = Half({0x20, 0x00, 0x00});

    // Right Ctrl (1D, extended): the Ctrl option, no key name; saved as left Ctrl alone.
    std::optional<CapturedKey> c = CaptureKeyRecord(0x1D, true, fields, current, kDefaultA, 0);
    // Extended 1D selects the Ctrl option and leaves no key name. The current half holds 20 10 00,
    // but building it saves 20 01 00.
    ASSERT_TRUE(c);
    EXPECT_EQ(c->fields.modifier, 1);
    EXPECT_TRUE(c->fields.keyTextEmpty);
    EXPECT_EQ(c->current.code, (KeyCode{0x20, 0x10, 0x00}));
    EXPECT_EQ(BuildKeyRecord(c->fields, c->current, kDefaultA, 0).code, (KeyCode{0x20, 0x01, 0x00}));

    // A with the Shift option: 20 02 04, shown as LShift+A.
    fields.modifier = 2;
    c = CaptureKeyRecord(0x1E, false, fields, current, kDefaultA, 0);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->fields.keyTextId, "keyboard_key_A");
    const KeyCode saved = BuildKeyRecord(c->fields, c->current, kDefaultA, 0).code;
    EXPECT_EQ(saved, (KeyCode{0x20, 0x02, 0x04}));
    const AssignmentText text = AssignmentTextOf(saved, AssignmentPage::kKeyboard, {});
    EXPECT_EQ(text.ids, (std::vector<std::string>{"keyboard_key_LShift", "keyboard_key_A"}));

    // No option selected: option 0 is selected and the key goes alone.
    fields.modifier = -1;
    // Modifier -1 becomes option 0. Extended 1C is saved as key code 0x58 with no modifier.
    c = CaptureKeyRecord(0x1C, true, fields, current, kDefaultA, 0); // Num Enter
    ASSERT_TRUE(c);
    EXPECT_EQ(c->fields.modifier, 0);
    EXPECT_EQ(c->current.code, (KeyCode{0x20, 0x00, 0x58}));

    // Scan codes outside the table are ignored.
    EXPECT_FALSE(CaptureKeyRecord(0x1E, true, fields, current, kDefaultA, 0));
    EXPECT_FALSE(CaptureKeyRecord(0x00, false, fields, current, kDefaultA, 0));
    EXPECT_FALSE(CaptureKeyRecord(0x6A, false, fields, current, kDefaultA, 0));
}

TEST(KeySetRecords, ChoosingTheKeyboardFunctionSavesANamelessKeyShownAsOff)
{
    KeySetFields fields;
    fields.function = fn::kKeyboard; // as after the choice: key text cleared, no option
    // The keyboard function with no key and no option builds 20 00 00, whatever the current code
    // was, and its assignment text is the off text.
    const KeyCode saved = BuildKeyRecord(fields, Half({0x30, 0xCD, 0x00}), kDefaultA, 0).code;
    EXPECT_EQ(saved, (KeyCode{0x20, 0x00, 0x00}));
    EXPECT_EQ(AssignmentTextOf(saved, AssignmentPage::kKeyboard, {}).ids, std::vector<std::string>{"close_text"});
}

TEST(KeySetRecords, LeadingNumbersAreReadAndKeptInRange)
{
    // LeadingNumber skips a leading space, reads digits until the first non-digit, gives 0 for no
    // digits or a minus sign, and holds overflow at the limit.
    EXPECT_EQ(LeadingNumber("12ab", 255), 12);
    EXPECT_EQ(LeadingNumber(" 7", 255), 7);
    EXPECT_EQ(LeadingNumber("abc", 255), 0);
    EXPECT_EQ(LeadingNumber("", 255), 0);
    EXPECT_EQ(LeadingNumber("-3", 255), 0);
    EXPECT_EQ(LeadingNumber("99999999999999999999", 255), 255);
}

// IsOnlyLeftButton is true only when the given key holds the left-button code and no other key
// does. An index outside the list gives false.
TEST(KeySetRecords, AMousesOnlyLeftButtonIsKept)
{
    auto key = [](KeyCode c) {
        KeyAssignmentEntry e;
        e.type = c.type;
        e.high = c.high;
        e.low = c.low;
        return e;
    };
    std::vector<KeyAssignmentEntry> keys{key({0x10, 0x01, 0x00}), key({0x10, 0x02, 0x00}), key({0x13, 0x01, 0x00})};
    EXPECT_TRUE(IsOnlyLeftButton(keys, 0));
    EXPECT_FALSE(IsOnlyLeftButton(keys, 1));
    EXPECT_FALSE(IsOnlyLeftButton(keys, 7)) << "no such key";
    keys[2] = key({0x10, 0x01, 0x00}); // a second left button: either may change
    EXPECT_FALSE(IsOnlyLeftButton(keys, 0));
    EXPECT_FALSE(IsOnlyLeftButton(keys, 2));
}
