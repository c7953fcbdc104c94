#include "platform/PathParsers.h"
#include "platform/Text.h"
#include "platform/Timestamp.h"

#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <ctime>

namespace korvalis {
namespace {

TEST(Text, LeadingNumbersReadLikeScanf)
{
    struct Case {
        const char* text;
        int32_t asInt;
        uint32_t asHex;
    };
    const Case cases[] = {
        {"42", 42, 0x42},
        {"  17abc", 17, 0x17ABC},
        {"-5", -5, 0xFFFFFFFB},
        {"+8", 8, 8},
        {"0x1F", 0, 0x1F},
        {"ff&pid", -1 /*fallback*/, 0xFF},
        {"", -1, 0xFFFFFFFF},
        {"zz", -1, 0xFFFFFFFF},
        {"99999999999", 2147483647, 0xFFFFFFFF},
        {"-99999999999", -2147483647 - 1, 0x1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseLeadingInt(c.text, -1), c.asInt);
        EXPECT_EQ(ParseLeadingHex(c.text, 0xFFFFFFFF), c.asHex);
    }
}

TEST(Text, NamesCompareWithoutCaseIncludingLatin1)
{
    EXPECT_TRUE(EqualsNoCase("Profile1", "PROFILE1"));
    EXPECT_TRUE(EqualsNoCase("Ärger Ölbad", "ärger ölbad"));
    EXPECT_TRUE(EqualsNoCase("ÀÉÎÕÜ", "àéîõü"));
    EXPECT_FALSE(EqualsNoCase("×", "÷")); // not a case pair
    EXPECT_FALSE(EqualsNoCase("profile", "profile1"));
    EXPECT_LT(CompareNoCase("abc", "ABD"), 0);
    EXPECT_GT(CompareNoCase("abcd", "ABC"), 0);
    EXPECT_TRUE(EqualsNoCase("配置", "配置"));
}

// Every script with letter case, through the simple case folding table.
TEST(Text, NamesCompareWithoutCaseAcrossUnicode)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"профиль", "ПРОФИЛЬ", true},        // Cyrillic
        {"ÿ", "Ÿ", true},                    // U+00FF and U+0178, far apart
        {"Ωμέγα", "ΩΜΈΓΑ", true},            // Greek with tonos
        {"σ", "ς", true},                    // final sigma folds to sigma
        {"Ǆ", "ǆ", true},                    // title-case digraph family
        {"Ǆ", "ǅ", true},
        {"Āāĉ", "āĀĈ", true},                // alternating upper/lower pairs
        {"ẞ", "ß", true},                    // a simple (S) folding
        {"ß", "ss", false},                  // full folding is not made
        {"Ꭰ", "ꭰ", true},                    // Cherokee folds to upper case
        {"Ա", "ա", true},                    // Armenian
        {"𐐀", "𐐨", true},                    // Deseret, beyond the BMP
        {"K", "k", true},                    // Kelvin sign
        {"İ", "i", false},                   // Turkic dotted I has no simple folding
        {"профиль", "профилъ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal);
        EXPECT_EQ(EqualsNoCase(c.b, c.a), c.equal);
    }
}

TEST(Text, Utf8AndUtf16RoundTripAndRepairInvalidInput)
{
    const std::string text = "Key 配置 😀 é";
    EXPECT_TRUE(IsValidUtf8(text));
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
    EXPECT_EQ(Utf8ToUtf16("😀").size(), 2u); // surrogate pair

    for (const std::string& bad : {std::string("\xC0\xAF"), std::string("\xED\xA0\x80"),
                                  std::string("ab\xE6\x96"), std::string("\xFF")}) {
        EXPECT_FALSE(IsValidUtf8(bad));
        EXPECT_NE(Utf8ToUtf16(bad).find(u'\uFFFD'), std::u16string::npos);
    }
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD"); // lone surrogate
}

TEST(Text, Utf8CheckFindsEverySequenceInsideLongAsciiRuns)
{
    // ASCII is passed a word at a time: a sequence at any offset, across word boundaries and in
    // the tail after the last whole word, is still decoded and judged.
    const std::string ascii(29, 'a');
    for (size_t at = 0; at <= ascii.size(); ++at) {
        SCOPED_TRACE(at);
        for (const std::string& bad : {std::string("\xFF"), std::string("\xED\xA0\x80"), std::string("\xE6\x96")}) {
            EXPECT_FALSE(IsValidUtf8(std::string(ascii).insert(at, bad)));
        }
        EXPECT_TRUE(IsValidUtf8(std::string(ascii).insert(at, "配😀")));
    }
}

TEST(PathParsers, ReadIdentifyingNumbersFromInterfacePaths)
{
    struct Case {
        const char* path;
        uint16_t vid, pid, mi, col;
    };
    const Case cases[] = {
        {"/dev/hidraw3#vid_320f&pid_505b&mi_01&col04", 0x320F, 0x505B, 1, 4},
        {"/dev/hidraw0#vid_0c76&pid_1630&mi_03", 0x0C76, 0x1630, 3, 0}, // no collection
        {"SIM:KB#VID_320F&PID_5001&MI_01&COL03", 0x320F, 0x5001, 1, 3},
        {"no keys at all", 0, 0, 0, 0},
        {"#vid_12345&pid_zz", 0x2345, 0, 0, 0}, // low 16 bits; no digits gives 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ParseVid(c.path), c.vid);
        EXPECT_EQ(ParsePid(c.path), c.pid);
        EXPECT_EQ(ParseInterfaceNumber(c.path), c.mi);
        EXPECT_EQ(ParseCollectionNumber(c.path), c.col);
    }
}

TEST(Timestamp, FormatsLocalTimeWithMilliseconds)
{
    test::ScopedEnv tz("TZ", "UTC");
    tzset();
    std::tm tm{};
    tm.tm_year = 2021 - 1900;
    tm.tm_mon = 6;
    tm.tm_mday = 30;
    tm.tm_hour = 9;
    tm.tm_min = 5;
    tm.tm_sec = 3;
    const auto when = std::chrono::system_clock::from_time_t(timegm(&tm)) + std::chrono::milliseconds(42);
    EXPECT_EQ(MakeTimestampId(when), "2021_07_30_09_05_03_042");
    EXPECT_EQ(MakeTimestampId().size(), std::string("2021_07_30_09_05_03_042").size());
}

TEST(Text, PlainHexRoundTripsAndRefusesWhatIsNotHex)
{
    const std::vector<uint8_t> bytes = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xff};
    EXPECT_EQ(PlainHex(bytes), "00017f80abff");
    EXPECT_EQ(ParsePlainHex("00017F80abFF"), bytes);
    EXPECT_EQ(ParsePlainHex(""), std::vector<uint8_t>{});
    for (const char* bad : {"0", "abc", "0g", "zz", " 01", "01 ", "-1"}) {
        EXPECT_EQ(ParsePlainHex(bad), std::nullopt) << bad;
    }
}

} // namespace
} // namespace korvalis
