#include "device_link/HidDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "FakeHidBackend.h"
#include "platform/hid/ReportDescriptor.h"

namespace korvalis {
namespace {

using test::Bytes;
using test::FakeHidBackend;

HidCapabilities CapsOf(const std::vector<uint8_t>& descriptor, size_t collection = 0)
{
    Result<ParsedReportDescriptor> parsed = ParseReportDescriptor(descriptor);
    EXPECT_TRUE(parsed.Ok()) << (parsed.Ok() ? "" : parsed.ErrorMessage());
    return parsed.Ok() ? parsed.Value().collections.at(collection).caps : HidCapabilities{};
}

// Report 1: eight buttons (page 9, usages 1..8) and a two-key array (page 7, usages 4..0x1D);
// report 2: four signed 8-bit values with usages 5..8 (page 1), physical 0..1000.
const std::vector<uint8_t> kMixedDescriptor = {
    0x05, 0x01,       // Usage Page (Generic Desktop)
    0x09, 0x00,       // Usage (Undefined)
    0xA1, 0x01,       // Collection (Application)
    0x85, 0x01,       //   Report ID (1)
    0x05, 0x09,       //   Usage Page (Button)
    0x19, 0x01,       //   Usage Minimum (1)
    0x29, 0x08,       //   Usage Maximum (8)
    0x15, 0x00,       //   Logical Minimum (0)
    0x25, 0x01,       //   Logical Maximum (1)
    0x75, 0x01,       //   Report Size (1)
    0x95, 0x08,       //   Report Count (8)
    0x81, 0x02,       //   Input (Data, Variable)
    0x05, 0x07,       //   Usage Page (Keyboard)
    0x19, 0x04,       //   Usage Minimum (A)
    0x29, 0x1D,       //   Usage Maximum (Z)
    0x15, 0x01,       //   Logical Minimum (1): 0 means no key
    0x25, 0x1A,       //   Logical Maximum (26)
    0x75, 0x08,       //   Report Size (8)
    0x95, 0x02,       //   Report Count (2)
    0x81, 0x00,       //   Input (Data, Array)
    0x85, 0x02,       //   Report ID (2)
    0x05, 0x01,       //   Usage Page (Generic Desktop)
    0x19, 0x05,       //   Usage Minimum (5)
    0x29, 0x08,       //   Usage Maximum (8)
    0x15, 0x81,       //   Logical Minimum (-127)
    0x25, 0x7F,       //   Logical Maximum (127)
    0x35, 0x00,       //   Physical Minimum (0)
    0x46, 0xE8, 0x03, //   Physical Maximum (1000)
    0x75, 0x08,       //   Report Size (8)
    0x95, 0x04,       //   Report Count (4)
    0x81, 0x02,       //   Input (Data, Variable)
    0xC0,             // End Collection
};

class HidDeviceTest : public testing::Test {
protected:
    std::shared_ptr<FakeHidBackend> backend = std::make_shared<FakeHidBackend>();
    HidDevice device{backend};
};

TEST_F(HidDeviceTest, PathListKeepsEveryPathInOrderAndEndsWithNull)
{
    for (int i = 0; i < 20; ++i) {
        backend->Add("sim:" + std::to_string(i) + "#vid_320f&pid_505b", {});
    }
    ASSERT_TRUE(device.EnumerateInterfaces());
    EXPECT_EQ(device.PathCount(), 20u);
    for (int i = 0; i < 20; ++i) {
        const std::string* path = device.NextPath();
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(*path, "sim:" + std::to_string(i) + "#vid_320f&pid_505b");
    }
    EXPECT_EQ(device.NextPath(), nullptr);
    EXPECT_EQ(device.NextPath(), nullptr);

    ASSERT_TRUE(device.EnumerateInterfaces()); // the cursor starts over
    EXPECT_NE(device.NextPath(), nullptr);
    device.FreePathList();
    EXPECT_EQ(device.PathCount(), 0u);
    EXPECT_EQ(device.NextPath(), nullptr);

    backend->SetEnumerationFails(true);
    EXPECT_FALSE(device.EnumerateInterfaces());
    EXPECT_EQ(device.NextPath(), nullptr);
}

TEST_F(HidDeviceTest, OpenFillsCapsAndNumbersAndCloseFreesThem)
{
    const std::string path = "sim:kbd#VID_320F&PID_505B&MI_01&COL04";
    HidCapabilities caps = CapsOf(kMixedDescriptor);
    backend->Add(path, {{0x320F, 0x505B, 0x0102}, caps});
    ASSERT_TRUE(device.Open(path, kHidOpenForCommands));
    EXPECT_TRUE(backend->LastFlags().write);
    EXPECT_TRUE(device.IsOpen());
    EXPECT_EQ(device.DevicePath(), path);
    EXPECT_EQ(device.InterfaceNumber(), 1);
    EXPECT_EQ(device.CollectionNumber(), 4);
    EXPECT_EQ(device.Attributes().versionNumber, 0x0102);
    EXPECT_EQ(device.ReportBuffer(HidReportKind::Input).size(), 5u);

    // Buttons first, one entry per capability; then one entry per value usage of the range.
    const std::vector<HidData>& data = device.Data(HidReportKind::Input);
    ASSERT_EQ(data.size(), 2u + 4u);
    EXPECT_TRUE(data[0].isButtonData);
    EXPECT_EQ(data[0].usagePage, 0x09);
    EXPECT_EQ(data[0].button.usageMin, 1u);
    EXPECT_EQ(data[0].button.usageMax, 8u);
    EXPECT_EQ(data[0].button.maxUsageLength, 8u);
    EXPECT_EQ(data[1].button.maxUsageLength, 2u);
    EXPECT_EQ(data[0].status, kHidStatusSuccess);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(data[2 + i].isButtonData);
        EXPECT_EQ(data[2 + i].value.usage, 5 + i);
        EXPECT_EQ(data[2 + i].reportId, 2u);
    }

    device.Close();
    EXPECT_FALSE(device.IsOpen());
    EXPECT_TRUE(device.Data(HidReportKind::Input).empty());
    EXPECT_TRUE(device.ReportBuffer(HidReportKind::Input).empty());
    device.Close(); // closing a closed device does nothing

    ASSERT_TRUE(device.Reopen());
    EXPECT_EQ(backend->Opens(), 2);
    EXPECT_EQ(device.Data(HidReportKind::Input).size(), 6u);
}

TEST_F(HidDeviceTest, FailedOpenLeavesTheDeviceClosed)
{
    backend->Add("sim:broken", {HidAttributes{}, HidCapabilities{}, true});
    EXPECT_FALSE(device.Open("sim:broken", kHidOpenForScan));
    EXPECT_FALSE(device.IsOpen());
    EXPECT_FALSE(device.Open("sim:missing", kHidOpenForScan));
    Bytes buffer(64);
    size_t bytes = 5;
    EXPECT_FALSE(device.ReadReport(buffer, &bytes, 0));
    EXPECT_EQ(bytes, 0u);
    EXPECT_FALSE(device.WriteReport(buffer, nullptr, 0));
    EXPECT_FALSE(device.SetOutputReport(buffer));
}

TEST_F(HidDeviceTest, HostileCapabilityTablesAreRefused)
{
    HidCapabilities caps;
    HidFieldCaps huge;
    huge.isRange = true;
    huge.usageMin = 0;
    huge.usageMax = 0xFFFF;
    huge.reportCount = 1;
    huge.bitSize = 8;
    caps.Report(HidReportKind::Input).values.assign(4, huge); // 4 x 65536 entries
    backend->Add("sim:hostile", {{}, caps});
    EXPECT_FALSE(device.Open("sim:hostile", kHidOpenForScan));
    EXPECT_FALSE(device.IsOpen());
}

// Each button entry's list is as long as its page's buttons together: 1,000 fields of 60 buttons
// on one page would take 1,000 lists of 60,000 usages (120 MB) although each list stays under its
// own bound.
TEST_F(HidDeviceTest, ManyButtonFieldsOnOnePageAreRefusedNotMultiplied)
{
    HidCapabilities caps;
    HidFieldCaps buttons;
    buttons.usagePage = 0x09;
    buttons.isRange = true;
    buttons.usageMin = 1;
    buttons.usageMax = 60;
    buttons.reportCount = 60;
    buttons.bitSize = 1;
    caps.Report(HidReportKind::Input).buttons.assign(1000, buttons);
    EXPECT_TRUE(HidDevice::MakeDataEntries(caps, HidReportKind::Input).empty());
    backend->Add("sim:many-buttons", {{}, caps});
    EXPECT_FALSE(device.Open("sim:many-buttons", kHidOpenForScan));

    // A real keyboard's table: a few fields, every list as long as the page's buttons together.
    caps.Report(HidReportKind::Input).buttons.assign(3, buttons);
    const std::vector<HidData> entries = HidDevice::MakeDataEntries(caps, HidReportKind::Input);
    ASSERT_EQ(entries.size(), 3u);
    for (const HidData& entry : entries) {
        EXPECT_EQ(entry.button.usages.size(), 180u);
    }
    backend->Add("sim:keyboard-like", {{}, caps});
    EXPECT_TRUE(device.Open("sim:keyboard-like", kHidOpenForScan));

    // A field on usage page 0 stands for every page: its list holds every button.
    HidFieldCaps anyPage = buttons;
    anyPage.usagePage = 0;
    anyPage.reportCount = 5;
    caps.Report(HidReportKind::Input).buttons.push_back(anyPage);
    const std::vector<HidData> mixed = HidDevice::MakeDataEntries(caps, HidReportKind::Input);
    ASSERT_EQ(mixed.size(), 4u);
    EXPECT_EQ(mixed[0].button.usages.size(), 180u);
    EXPECT_EQ(mixed[3].button.usages.size(), 185u);
}

TEST_F(HidDeviceTest, CloseFromAnotherThreadEndsAnInfiniteRead)
{
    backend->Add("sim:quiet", {{}, test::CommandInterfaceCaps()});
    ASSERT_TRUE(device.Open("sim:quiet", kHidOpenForCommands));
    auto connection = backend->Last();
    auto reader = std::async(std::launch::async, [this] {
        Bytes buffer(64);
        size_t bytes = 0;
        return device.ReadReport(buffer, &bytes, kHidInfinite);
    });
    connection->WaitForReads(1);
    EXPECT_TRUE(device.ReadPending());
    device.Close();
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(reader.get());
    EXPECT_TRUE(connection->Cancelled());
    EXPECT_FALSE(device.ReadPending());
}

TEST_F(HidDeviceTest, ReadAndWriteMoveWholeReports)
{
    backend->Add("sim:cmd", {{}, test::CommandInterfaceCaps()});
    ASSERT_TRUE(device.Open("sim:cmd", kHidOpenForCommands));
    auto connection = backend->Last();
    Bytes report(64, 0x11);
    size_t bytes = 0;
    ASSERT_TRUE(device.WriteReport(report, &bytes, 1000));
    EXPECT_EQ(bytes, 64u);
    EXPECT_EQ(connection->Written().at(0), report);
    connection->Queue(Bytes{0x04, 0x22, 0x33});
    Bytes buffer(64, 0);
    ASSERT_TRUE(device.ReadReport(buffer, &bytes, 1000));
    EXPECT_EQ(bytes, 3u);
    EXPECT_EQ(buffer[2], 0x33);
    EXPECT_FALSE(device.ReadReport(buffer, &bytes, 0)); // nothing left: time-out
}

TEST(HidDeviceUnpack, ButtonsArraysAndValuesOfTheMatchingReport)
{
    const HidCapabilities caps = CapsOf(kMixedDescriptor);
    std::vector<HidData> data = HidDevice::MakeDataEntries(caps, HidReportKind::Input);
    ASSERT_EQ(data.size(), 6u);

    // Report 1: buttons 1, 3 and 8 down; keys C (index 3 -> usage 6) and none (0).
    const Bytes buttons = {0x01, 0b10000101, 0x03, 0x00};
    ASSERT_TRUE(HidDevice::UnpackReport(buttons, HidReportKind::Input, data, caps));
    EXPECT_TRUE(data[0].isDataSet);
    EXPECT_EQ(data[0].status, kHidStatusSuccess);
    EXPECT_EQ(data[0].button.usages, (std::vector<uint16_t>{1, 3, 8, 0, 0, 0, 0, 0}));
    EXPECT_EQ(data[1].button.usages, (std::vector<uint16_t>{6, 0}));
    EXPECT_FALSE(data[2].isDataSet); // values belong to report 2

    // Report 2: -127, 0, 127, and 0x80 (-128, outside the logical range).
    const Bytes values = {0x02, 0x81, 0x00, 0x7F, 0x80};
    ASSERT_TRUE(HidDevice::UnpackReport(values, HidReportKind::Input, data, caps));
    EXPECT_EQ(data[2].value.value, 0x81u);
    EXPECT_EQ(data[2].value.scaledValue, 0);
    EXPECT_EQ(data[3].value.scaledValue, 500);
    EXPECT_EQ(data[4].value.scaledValue, 1000);
    EXPECT_EQ(data[5].value.value, 0x80u);
    EXPECT_EQ(data[5].status, kHidStatusNull);
}

TEST(HidDeviceUnpack, UnknownIdLeavesEntriesAloneAndShortReportsFailSafely)
{
    const HidCapabilities caps = CapsOf(kMixedDescriptor);
    std::vector<HidData> data = HidDevice::MakeDataEntries(caps, HidReportKind::Input);

    EXPECT_TRUE(HidDevice::UnpackReport(Bytes{0x09, 0xFF, 0xFF}, HidReportKind::Input, data, caps));
    EXPECT_TRUE(HidDevice::UnpackReport(Bytes{}, HidReportKind::Input, data, caps));
    for (const HidData& entry : data) {
        EXPECT_FALSE(entry.isDataSet);
    }

    // Report 2 cut after two values: the first two are read, the third cannot be.
    EXPECT_FALSE(HidDevice::UnpackReport(Bytes{0x02, 0x10, 0x20}, HidReportKind::Input, data, caps));
    EXPECT_TRUE(data[2].isDataSet);
    EXPECT_EQ(data[3].value.value, 0x20u);
    EXPECT_FALSE(data[4].isDataSet);
    EXPECT_EQ(data[4].status, kHidStatusInvalidReportLength);

    // A button report cut short reports the length problem and keeps no stale usages.
    EXPECT_TRUE(HidDevice::UnpackReport(Bytes{0x01}, HidReportKind::Input, data, caps));
    EXPECT_EQ(data[0].status, kHidStatusInvalidReportLength);
    EXPECT_EQ(data[0].button.usages[0], 0);
}

} // namespace
} // namespace korvalis
