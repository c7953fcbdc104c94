/*
 * These tests run ParseReportDescriptor, which turns HID report descriptor bytes into one
 * capability table per top-level collection. Each table holds the usage page and usage, and for
 * input, output and feature reports a byte length plus button and value fields with bit positions,
 * usages and ranges. The result also records the report ids and whether any are used. Recorded
 * descriptors and hand-built byte lists are checked field by field. A parameterized suite holds
 * each malformed input to a distinct error text. Further tests show that unknown main items and
 * reserved item types are stepped over together with their data bytes.
 */
#include "platform/hid/ReportDescriptor.h"

#include <gtest/gtest.h>

#include "TestDescriptors.h"

namespace korvalis {
namespace {

using test::kBootKeyboardDescriptor;
using test::kKeyboardInterfaceDescriptor;

// A parse failure is recorded without stopping the test, and an empty result comes back. The
// caller's ASSERT on the collection count then ends the test before any missing table is read.
ParsedReportDescriptor ParseOk(const std::vector<uint8_t>& bytes)
{
    Result<ParsedReportDescriptor> parsed = ParseReportDescriptor(bytes);
    EXPECT_TRUE(parsed.Ok()) << (parsed.Ok() ? "" : parsed.ErrorMessage());
    return parsed.Ok() ? parsed.Value() : ParsedReportDescriptor{};
}

// Each length counts the report id byte. For example, the keyboard's input is 1 id + 1 modifier
// byte + 1 reserved byte + 6 key bytes = 9. The command collection's 64 bytes are 1 id + 63 data
// bytes.
TEST(ReportDescriptor, KeyboardInterfaceGivesOneCapabilityTablePerTopLevelCollection)
{
    const ParsedReportDescriptor parsed = ParseOk(kKeyboardInterfaceDescriptor);
    ASSERT_EQ(parsed.collections.size(), 4u);
    EXPECT_TRUE(parsed.usesReportIds);

    struct Expected {
        uint16_t usagePage, usage, inputLength, outputLength;
        uint8_t reportId;
    };
    const Expected expected[] = {
        {0x0001, 0x06, 9, 0, 1},   // id + modifiers + reserved + six keys
        {0x0001, 0x80, 2, 0, 2},   // id + 3 bits + padding
        {0x000C, 0x01, 3, 0, 3},   // id + one 16-bit usage
        {0xFF1C, 0x92, 64, 64, 4}, // the command interface
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const TopLevelCollection& top = parsed.collections[i];
        EXPECT_EQ(top.caps.usagePage, expected[i].usagePage);
        EXPECT_EQ(top.caps.usage, expected[i].usage);
        EXPECT_EQ(top.caps.Report(HidReportKind::Input).byteLength, expected[i].inputLength);
        EXPECT_EQ(top.caps.Report(HidReportKind::Output).byteLength, expected[i].outputLength);
        EXPECT_EQ(top.caps.Report(HidReportKind::Feature).byteLength, 0);
        // The first entry of reportIds must hold exactly that collection's one id.
        EXPECT_EQ(top.reportIds[0], std::vector<uint8_t>{expected[i].reportId});
    }
}

// Bit positions are counted from the start of the report, id byte included. The modifiers occupy
// bits 8 to 15. The constant reserved byte, bits 16 to 23, becomes no field, so the key array
// starts at 24. Both the range and the array of keys land in buttons, and no values are listed.
TEST(ReportDescriptor, FieldsCarryPositionUsagesAndRanges)
{
    const ParsedReportDescriptor parsed = ParseOk(kKeyboardInterfaceDescriptor);
    ASSERT_EQ(parsed.collections.size(), 4u);

    const HidReportCaps& keyboard = parsed.collections[0].caps.Report(HidReportKind::Input);
    ASSERT_EQ(keyboard.buttons.size(), 2u);
    EXPECT_TRUE(keyboard.values.empty());
    const HidFieldCaps& modifiers = keyboard.buttons[0];
    EXPECT_EQ(modifiers.usagePage, 0x07);
    EXPECT_TRUE(modifiers.isRange);
    EXPECT_FALSE(modifiers.isArray);
    EXPECT_EQ(modifiers.usageMin, 0xE0);
    EXPECT_EQ(modifiers.usageMax, 0xE7);
    EXPECT_EQ(modifiers.bitPosition, 8u); // right after the report id byte
    EXPECT_EQ(modifiers.bitSize, 1);
    EXPECT_EQ(modifiers.reportCount, 8);
    EXPECT_EQ(modifiers.reportId, 1);
    const HidFieldCaps& keys = keyboard.buttons[1];
    EXPECT_TRUE(keys.isArray);
    EXPECT_EQ(keys.bitPosition, 24u); // after the constant reserved byte
    EXPECT_EQ(keys.bitSize, 8);
    EXPECT_EQ(keys.reportCount, 6);
    EXPECT_EQ(keys.usageMin, 0x00);
    EXPECT_EQ(keys.usageMax, 0xFF);
    EXPECT_EQ(keys.arrayIndexMin, 0);
    EXPECT_EQ(keys.logicalMax, 255); // a two-byte 0x00FF maximum stays positive

    // Collection 4's output holds one value field of 63 eight-bit elements with id 4; with the id
    // byte that makes the 64-byte report.
    const HidReportCaps& command = parsed.collections[3].caps.Report(HidReportKind::Output);
    ASSERT_EQ(command.values.size(), 1u);
    EXPECT_EQ(command.values[0].usagePage, 0xFF1C);
    EXPECT_EQ(command.values[0].usageMin, 0x02);
    EXPECT_EQ(command.values[0].reportCount, 63);
    EXPECT_EQ(command.values[0].bitSize, 8);
    EXPECT_EQ(command.values[0].reportId, 4);
}

// Without report ids the lengths still count a zero id byte. Input is 8 bytes + 1 = 9. Output is 5
// LED bits + 3 bits padding = 1 byte, + 1 = 2. The one output button field carries the LED usages
// 1 to 5.
TEST(ReportDescriptor, WithoutReportIdsLengthsStillCountTheIdByte)
{
    const ParsedReportDescriptor parsed = ParseOk(kBootKeyboardDescriptor);
    ASSERT_EQ(parsed.collections.size(), 1u);
    EXPECT_FALSE(parsed.usesReportIds);
    const HidCapabilities& caps = parsed.collections[0].caps;
    EXPECT_EQ(caps.Report(HidReportKind::Input).byteLength, 9);
    EXPECT_EQ(caps.Report(HidReportKind::Output).byteLength, 2);
    EXPECT_EQ(parsed.collections[0].reportIds[0], std::vector<uint8_t>{0});
    ASSERT_EQ(caps.Report(HidReportKind::Output).buttons.size(), 1u);
    EXPECT_EQ(caps.Report(HidReportKind::Output).buttons[0].usagePage, 0x08);
    EXPECT_EQ(caps.Report(HidReportKind::Output).buttons[0].usageMax, 0x05);
}

// The one-byte 0x81 reads as signed -127. 0xE8 0x03 is 1000 little-endian. Exponent nibble 0xE is
// -2 in four-bit two's complement. Input flags 0x06 set Variable and Relative, so isAbsolute is
// false. The physical sub-collection becomes link collection 1, with the Pointer usage as its link
// usage. The length is 1 id + 4 × 8 bits / 8 = 5 bytes.
TEST(ReportDescriptor, ValueRangeNestedCollectionAndSignedLimits)
{
    const std::vector<uint8_t> bytes = {
        0x05, 0x01,                   // Usage Page (Generic Desktop)
        0x09, 0x02,                   // Usage (Mouse)
        0xA1, 0x01,                   // Collection (Application)
        0x09, 0x01,                   //   Usage (Pointer)
        0xA1, 0x00,                   //   Collection (Physical)
        0x85, 0x07,                   //     Report ID (7)
        0x19, 0x05,                   //     Usage Minimum (5)
        0x29, 0x08,                   //     Usage Maximum (8)
        0x15, 0x81,                   //     Logical Minimum (-127)
        0x25, 0x7F,                   //     Logical Maximum (127)
        0x35, 0x00,                   //     Physical Minimum (0)
        0x46, 0xE8, 0x03,             //     Physical Maximum (1000)
        0x55, 0x0E,                   //     Unit Exponent (-2)
        0x75, 0x08,                   //     Report Size (8)
        0x95, 0x04,                   //     Report Count (4)
        0x81, 0x06,                   //     Input (Data, Variable, Relative)
        0xFE, 0x02, 0x10, 0xAA, 0xBB, // a long item, skipped
        0xC0,                         //   End Collection
        0xC0,                         // End Collection
    };
    const ParsedReportDescriptor parsed = ParseOk(bytes);
    ASSERT_EQ(parsed.collections.size(), 1u);
    const HidReportCaps& input = parsed.collections[0].caps.Report(HidReportKind::Input);
    ASSERT_EQ(input.values.size(), 1u);
    const HidFieldCaps& value = input.values[0];
    EXPECT_TRUE(value.isRange);
    EXPECT_EQ(value.usageMin, 5);
    EXPECT_EQ(value.usageMax, 8);
    EXPECT_EQ(value.reportCount, 4);
    EXPECT_EQ(value.logicalMin, -127);
    EXPECT_EQ(value.logicalMax, 127);
    EXPECT_EQ(value.physicalMax, 1000);
    EXPECT_EQ(value.unitExponent, -2);
    EXPECT_FALSE(value.isAbsolute);
    EXPECT_EQ(value.linkCollection, 1);
    EXPECT_EQ(value.linkUsagePage, 0x01);
    EXPECT_EQ(value.linkUsage, 0x01);
    EXPECT_EQ(input.byteLength, 5);
}

TEST(ReportDescriptor, VariableFieldHandsUsagesToElementsInOrder)
{
    // Three single usages for five elements: the last usage takes the three left over.
    const std::vector<uint8_t> bytes = {
        0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, // Usage Page (0xFF00), Usage (1), Collection
        0x09, 0x10, 0x09, 0x11, 0x09, 0x12,       //   Usage (0x10), (0x11), (0x12)
        0x75, 0x04, 0x95, 0x05, 0x26, 0xFF, 0x00, //   Report Size (4), Count (5), Logical Max (255)
        0xB1, 0x02,                               //   Feature (Data, Variable)
        0xC0,
    };
    // With no Report ID item, elements start after the zero id byte at bit 8 and step by 4 bits:
    // 8, 12, 16. The third field covers elements 3 to 5. The feature length is 1 + ceil(20 / 8) =
    // 4.
    const ParsedReportDescriptor parsed = ParseOk(bytes);
    ASSERT_EQ(parsed.collections.size(), 1u);
    const HidReportCaps& feature = parsed.collections[0].caps.Report(HidReportKind::Feature);
    ASSERT_EQ(feature.values.size(), 3u);
    EXPECT_EQ(feature.values[0].usageMin, 0x10);
    EXPECT_EQ(feature.values[0].bitPosition, 8u);
    EXPECT_EQ(feature.values[1].bitPosition, 12u);
    EXPECT_EQ(feature.values[2].usageMin, 0x12);
    EXPECT_EQ(feature.values[2].bitPosition, 16u);
    EXPECT_EQ(feature.values[2].reportCount, 3);
    EXPECT_EQ(feature.byteLength, 4); // id + 20 bits
}

// One bad input for the parameterized suite: name becomes the test's name, and message must appear
// in the error text.
struct BadDescriptor {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message; // part of the error text
};

// Lets gtest print a failing case by its name instead of dumping the whole struct.
void PrintTo(const BadDescriptor& c, std::ostream* os)
{
    *os << c.name;
}

class ReportDescriptorRejects : public testing::TestWithParam<BadDescriptor> {};

TEST_P(ReportDescriptorRejects, WithASpecificMessage)
{
    Result<ParsedReportDescriptor> parsed = ParseReportDescriptor(GetParam().bytes);
    ASSERT_FALSE(parsed.Ok());
    EXPECT_NE(parsed.ErrorMessage().find(GetParam().message), std::string::npos) << parsed.ErrorMessage();
}

// Opens depth Physical collections and then closes them all. With a depth of 33 the input passes
// the nesting limit of 32 named in the expected message.
std::vector<uint8_t> Nested(size_t depth)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < depth; ++i) {
        bytes.insert(bytes.end(), {0xA1, 0x00});
    }
    for (size_t i = 0; i < depth; ++i) {
        bytes.push_back(0xC0);
    }
    return bytes;
}

// Report Count 0x96 0x00 0x08 is 2048 little-endian. With Report Size 8, each Input adds 2048
// bytes, and three of them add 6144, which is refused with "grows past".
std::vector<uint8_t> TooLongReport()
{
    std::vector<uint8_t> bytes = {0xA1, 0x01, 0x75, 0x08, 0x96, 0x00, 0x08}; // 8 bits x 2048
    bytes.insert(bytes.end(), {0x81, 0x02, 0x81, 0x02, 0x81, 0x02});         // 3 x 2048 bytes
    bytes.push_back(0xC0);
    return bytes;
}

// Sizes in these items are little-endian. 0x76 0x01 0x01 is a Report Size of 257, and 0x96 0x01
// 0x10 a Report Count of 0x1001 = 4097. 0x26 wants two data bytes but has one. The long item
// claims 5 data bytes but has 1. In PopBringsBackNoReportId, Pop restores the state from before
// Report ID 1, so the field that follows has no id. The last argument names each instance after
// its case.
INSTANTIATE_TEST_SUITE_P(
    BadInput, ReportDescriptorRejects,
    testing::Values(
        BadDescriptor{"Empty", {}, "empty"},
        BadDescriptor{"ItemDataCutOff", {0x05, 0x01, 0x26, 0xFF}, "descriptor ends"},
        BadDescriptor{"LongItemCutOff", {0xFE, 0x05, 0x00, 0x01}, "long item"},
        BadDescriptor{"EndWithoutCollection", {0xC0}, "End Collection without Collection"},
        BadDescriptor{"CollectionNotClosed", {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01}, "without End Collection"},
        BadDescriptor{"NoCollection", {0x05, 0x01}, "no top-level collection"},
        BadDescriptor{"ReportIdZero", {0x85, 0x00}, "Report ID 0"},
        BadDescriptor{"ReportIdAfterFieldsWithoutOne",
                      {0xA1, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0x85, 0x01, 0x81, 0x02, 0xC0},
                      "Report ID after main items"},
        BadDescriptor{"PopWithoutPush", {0xB4}, "Pop without Push"},
        BadDescriptor{"PopBringsBackNoReportId",
                      {0xA4, 0x85, 0x01, 0xB4, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0},
                      "without a Report ID"},
        BadDescriptor{"NestedTooDeep", Nested(33), "deeper than 32"},
        BadDescriptor{"UsageMinimumAlone",
                      {0xA1, 0x01, 0x19, 0x01, 0x75, 0x01, 0x95, 0x01, 0x81, 0x02, 0xC0},
                      "Usage Minimum without Usage Maximum"},
        BadDescriptor{"UsageRangeBackwards", {0x19, 0x09, 0x29, 0x01}, "above Usage Maximum"},
        BadDescriptor{"ReportSizeTooLarge", {0x76, 0x01, 0x01}, "Report Size 257"},
        BadDescriptor{"ReportCountTooLarge", {0x96, 0x01, 0x10}, "Report Count 4097"},
        BadDescriptor{"ReportTooLong", TooLongReport(), "grows past"},
        BadDescriptor{"OnlySkippedItems", {0x0C, 0xD0, 0x00}, "no top-level collection"}),
    [](const testing::TestParamInfo<BadDescriptor>& param) { return std::string(param.param.name); });

// What the kernel accepts we accept: unknown main tags and reserved item types are stepped over
// with their data bytes, so a device that sends them still shows up.
struct TolerantCase {
    // Points at a recorded descriptor, which is compared through the first collection's usage and
    // one report kind's length.
    const char* name;
    const std::vector<uint8_t>* bytes;
    size_t collections;
    uint16_t usagePage, usage;
    HidReportKind kind; // the first collection's report kind checked below
    uint16_t byteLength;
};

// Each recorded descriptor ends in 0x00, which is checked below. As an item that byte is main
// type, tag 0 and no data, a main tag the parser does not know, so it is stepped over and parsing
// still succeeds. In the gamepad's 7 bytes, the + 1 is the zero id byte counted when a descriptor
// has no report ids.
TEST(ReportDescriptor, RecordedDescriptorsWithAStrayZeroByteParse)
{
    const TolerantCase cases[] = {
        {"keyboard interface 1", &test::kKeyboardInterfaceDescriptorStrayZero, 4, 0x0001, 0x06,
         HidReportKind::Input, 9},
        {"gamepad", &test::kGamepadDescriptorStrayZero, 1, 0x0001, 0x05, HidReportKind::Input,
         7}, // no ids: 1 + 4 axes + 4 hat bits + 12 buttons
        {"pen tablet", &test::kPenTabletDescriptorStrayZero, 1, 0x000D, 0x02, HidReportKind::Feature, 9},
    };
    for (const TolerantCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.bytes->back(), 0x00);
        const ParsedReportDescriptor parsed = ParseOk(*c.bytes);
        ASSERT_EQ(parsed.collections.size(), c.collections);
        EXPECT_EQ(parsed.collections[0].caps.usagePage, c.usagePage);
        EXPECT_EQ(parsed.collections[0].caps.usage, c.usage);
        EXPECT_EQ(parsed.collections[0].caps.Report(c.kind).byteLength, c.byteLength);
    }

    // The byte changes nothing in the tables of the keyboard.
    const ParsedReportDescriptor clean = ParseOk(kKeyboardInterfaceDescriptor);
    // Collection by collection and for every report kind, the lengths, the field counts and the
    // report ids must equal those from the clean keyboard descriptor.
    const ParsedReportDescriptor stray = ParseOk(test::kKeyboardInterfaceDescriptorStrayZero);
    ASSERT_EQ(stray.collections.size(), clean.collections.size());
    for (size_t i = 0; i < clean.collections.size(); ++i) {
        for (HidReportKind kind : {HidReportKind::Input, HidReportKind::Output, HidReportKind::Feature}) {
            const HidReportCaps& a = clean.collections[i].caps.Report(kind);
            const HidReportCaps& b = stray.collections[i].caps.Report(kind);
            EXPECT_EQ(a.byteLength, b.byteLength) << i;
            EXPECT_EQ(a.buttons.size(), b.buttons.size()) << i;
            EXPECT_EQ(a.values.size(), b.values.size()) << i;
        }
        EXPECT_EQ(clean.collections[i].reportIds, stray.collections[i].reportIds) << i;
    }
}

TEST(ReportDescriptor, SkippedItemsTakeTheirDataBytesAlong)
{
    // 0xD1 (main tag 0xD) and 0x0D (reserved type) each carry one data byte that looks like an
    // Input prefix; read as items of their own, they would add two more fields.
    const std::vector<uint8_t> bytes = {
        0x06, 0x00, 0xFF, // Usage Page (Vendor 0xFF00)
        0x09, 0x01,       // Usage (1)
        0xA1, 0x01,       // Collection (Application)
        0x75, 0x08,       //   Report Size (8)
        0x95, 0x02,       //   Report Count (2)
        0x09, 0x07,       //   Usage (7): ended by the unknown main item below
        0xD1, 0x81,       //   main item, unknown tag 0xD, one data byte
        0x0D, 0x81,       //   reserved item type, one data byte
        0x0C,             //   reserved item type, no data
        0x09, 0x02,       //   Usage (2)
        0x81, 0x02,       //   Input (Data, Variable, Absolute)
        0xC0,             // End Collection
    };
    // Usage 7 is dropped when the unknown main item ends the local state, so the Input field takes
    // Usage 2. Its length is 1 id byte + 2 × 8 bits = 3 bytes.
    const ParsedReportDescriptor parsed = ParseOk(bytes);
    ASSERT_EQ(parsed.collections.size(), 1u);
    const HidReportCaps& input = parsed.collections[0].caps.Report(HidReportKind::Input);
    ASSERT_EQ(input.values.size(), 1u);
    EXPECT_EQ(input.values[0].usageMin, 0x02) << "the usage before the unknown main item was dropped";
    EXPECT_EQ(input.byteLength, 3);
}

// The offset is that of the item's first byte. Usage Page takes bytes 0 and 1, so the Report ID
// item starts at 2.
TEST(ReportDescriptor, ErrorNamesTheOffsetOfTheBadItem)
{
    // Usage Page, then Report ID 0 at offset 2.
    Result<ParsedReportDescriptor> parsed =
        ParseReportDescriptor(std::vector<uint8_t>{0x05, 0x01, 0x85, 0x00});
    ASSERT_FALSE(parsed.Ok());
    EXPECT_NE(parsed.ErrorMessage().find("offset 2"), std::string::npos) << parsed.ErrorMessage();
}

// After one Collection come 1025 Usage items with no main item, and the parser refuses them with
// the "usages before one main item" message.
TEST(ReportDescriptor, TooManyUsagesBeforeOneMainItemIsRefused)
{
    std::vector<uint8_t> bytes = {0xA1, 0x01};
    for (int i = 0; i < 1025; ++i) {
        bytes.insert(bytes.end(), {0x09, 0x01});
    }
    Result<ParsedReportDescriptor> parsed = ParseReportDescriptor(bytes);
    ASSERT_FALSE(parsed.Ok());
    EXPECT_NE(parsed.ErrorMessage().find("usages before one main item"), std::string::npos);
}

} // namespace
} // namespace korvalis
