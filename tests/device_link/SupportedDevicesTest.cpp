/*
 * Checks the supported-interface, kind and page tables and the SlotList that identification fills.
 * Table rows are checked for duplicates, roles, usage pages and partner links that point both
 * ways, and FindKindRow and FindSlot are checked on known products. The SlotList tests claim slots
 * from records built from a path string plus a usage. The identify tests run the scan order
 * EnumerateInterfaces, then NextPath until null, then IdentifyInterface per path, over a
 * FakeHidBackend that counts opens and keeps the last open flags.
 */
#include "device_link/SupportedDevices.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "device_link/FakeHidBackend.h"
#include "device_link/HidDevice.h"

namespace korvalis {
namespace {

using test::FakeHidBackend;

TEST(SupportedDeviceTables, RowsAreConsistent)
{
    // Six values make up a row's identity. emplace's second member is false when an equal tuple is
    // already in the set, so a repeated row fails.
    std::set<std::tuple<uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t>> seen;
    for (size_t i = 0; i < kSupportedInterfaces.size(); ++i) {
        SCOPED_TRACE(i);
        const SupportedInterface& row = kSupportedInterfaces[i];
        EXPECT_TRUE(seen.emplace(row.vendorId, row.productId, row.interfaceNumber, row.collection,
                                 row.usagePage, row.usage)
                        .second)
            << "duplicate row";
        // Command interfaces are vendor-defined except the headset's; event interfaces are consumer control.
        if (row.role == kRoleEvent) {
            EXPECT_EQ(row.usagePage, kConsumerPage);
        } else {
            EXPECT_EQ(row.role, kRoleCommand);
            EXPECT_TRUE(row.usagePage == kVendorPageCommand || row.deviceType == kDeviceHeadset);
        }
        // A partnered row must name an in-range index that points back to it, with the same role,
        // collection and usage page but a different product id.
        if (row.paired) {
            ASSERT_LT(row.partner, kSupportedInterfaces.size());
            const SupportedInterface& partner = kSupportedInterfaces[row.partner];
            EXPECT_EQ(partner.partner, i) << "partners point at each other";
            EXPECT_TRUE(partner.paired);
            EXPECT_EQ(partner.role, row.role);
            EXPECT_EQ(partner.collection, row.collection);
            EXPECT_EQ(partner.usagePage, row.usagePage);
            EXPECT_NE(partner.productId, row.productId);
        }
    }
    // Every device a slot can hold has its kind row: cable rows directly, receiver rows through their
    // partner.
    for (const SupportedInterface& row : kSupportedInterfaces) {
        // Receiver rows have no kind row of their own (FindKindRow for the keyboard receiver gives
        // -1 below), so they are checked through their cable partner. FindKindRow gives -1 when
        // nothing matches.
        const SupportedInterface& cable =
            (row.deviceType == kDeviceKeyboardReceiver || row.deviceType == kDeviceMouseReceiver)
                ? kSupportedInterfaces[row.partner]
                : row;
        EXPECT_GE(FindKindRow(cable.vendorId, cable.productId, cable.deviceType, 0), 0) << row.productId;
    }
    std::set<std::string_view> kinds;
    for (const DeviceKindRow& kind : kDeviceKinds) {
        // insert's second member is false for a kind name already seen, so each kind name must be
        // unique.
        EXPECT_TRUE(kinds.insert(kind.kindName).second);
    }
    // Kind row i and page row i describe the same device.
    const std::map<uint16_t, std::string_view> layoutOfType = {
        {kDeviceMouse, "XML/DeviceXml/mousedevice.xml"},
        {kDeviceKeyboard, "XML/DeviceXml/keyboarddevice.xml"},
        {kDeviceMousePad, "XML/DeviceXml/mousepaddevice.xml"},
        {kDeviceHeadset, "XML/DeviceXml/hs6533device.xml"}};
    // at throws for a device type outside the four listed, which also fails the test.
    for (size_t i = 0; i < kDeviceKinds.size(); ++i) {
        EXPECT_EQ(kDevicePages[i].pageLayout, layoutOfType.at(kDeviceKinds[i].deviceType)) << i;
    }
    EXPECT_EQ(kDevicePages[1].keyCount, 170); // the keyboard page
}

TEST(SupportedDeviceTables, FindKindRowAndFindSlot)
{
    EXPECT_EQ(FindKindRow(0x3938, 0x1253, kDeviceMouse, 0), 0);
    EXPECT_EQ(FindKindRow(0x320F, 0x505B, kDeviceKeyboard, 0), 1);
    EXPECT_EQ(FindKindRow(0x0C76, 0x1630, kDeviceHeadset, 0), 3);
    EXPECT_EQ(FindKindRow(0x320F, 0x5001, kDeviceKeyboardReceiver, 0), -1);
    // With 1 in place of 0 as the last argument, the same keyboard finds no kind row.
    EXPECT_EQ(FindKindRow(0x320F, 0x505B, kDeviceKeyboard, 1), -1);

    // A new SlotList already has its slots laid out. The keyboard's event interface is slot 1, the
    // mouse receiver's command interface is slot 6, and the headset has no slot as an event
    // interface.
    const SlotList slots;
    EXPECT_EQ(slots.FindSlot(0x320F, 0x505B, kDeviceKeyboard, kRoleEvent), 1);
    EXPECT_EQ(slots.FindSlot(0x3938, 0x1254, kDeviceMouseReceiver, kRoleCommand), 6);
    EXPECT_EQ(slots.FindSlot(0x0C76, 0x1630, kDeviceHeadset, kRoleEvent), -1);
}

// FromPath takes the ids, interface number and collection from the path. The usage page and usage
// are then set as an opened device would report them.
InterfaceRecord Seen(std::string_view path, uint16_t usagePage, uint16_t usage)
{
    InterfaceRecord record = InterfaceRecord::FromPath(path);
    record.usagePage = usagePage;
    record.usage = usage;
    return record;
}

// IsCandidate judges the path values and whether their slot is still free, while ClaimSlot also
// needs the usage page and usage, as the wrong-usage case shows. A claim fills the record's device
// type and role and marks the slot present with the record's path.
TEST(SlotList, ClaimsOneSlotPerRowByAllSixValues)
{
    SlotList slots;
    EXPECT_TRUE(slots.HasFreeSlot());

    InterfaceRecord command = Seen("/dev/hidraw1#vid_320f&pid_505b&mi_01&col04", 0xFF1C, 0x92);
    EXPECT_TRUE(slots.IsCandidate(command));
    EXPECT_EQ(slots.ClaimSlot(command), std::optional<size_t>(0));
    EXPECT_EQ(command.deviceType, kDeviceKeyboard);
    EXPECT_EQ(command.role, kRoleCommand);
    EXPECT_TRUE(slots[0].present);
    EXPECT_EQ(slots[0].path, "/dev/hidraw1#vid_320f&pid_505b&mi_01&col04");

    // A second identical keyboard finds the slot taken.
    InterfaceRecord second = Seen("/dev/hidraw7#vid_320f&pid_505b&mi_01&col04", 0xFF1C, 0x92);
    EXPECT_FALSE(slots.IsCandidate(second));
    EXPECT_EQ(slots.ClaimSlot(second), std::nullopt);

    // The right path with the wrong usage is not claimed.
    InterfaceRecord wrongUsage = Seen("/dev/hidraw1#vid_320f&pid_505b&mi_01&col03", 0x0001, 0x06);
    EXPECT_TRUE(slots.IsCandidate(wrongUsage));
    EXPECT_EQ(slots.ClaimSlot(wrongUsage), std::nullopt);

    // Upper-case keys, the headset without "&col".
    InterfaceRecord headset = Seen("/dev/hidraw9#VID_0C76&PID_1630&MI_03", 0x000C, 0x01);
    // With no "&col" in the path, the collection parses as 0.
    EXPECT_EQ(headset.collection, 0);
    EXPECT_EQ(slots.ClaimSlot(headset), std::optional<size_t>(10));

    // Releasing slot 0 frees it, so the second keyboard, refused above, now claims it.
    slots.ReleaseSlot(0);
    EXPECT_TRUE(slots.IsCandidate(second));
    EXPECT_EQ(slots.ClaimSlot(second), std::optional<size_t>(0));
}

// Marking every slot present by index fills the list. Releasing any one slot, here 4, gives a free
// slot again.
TEST(SlotList, NoFreeSlotOnceEveryRowIsClaimed)
{
    SlotList slots;
    for (size_t i = 0; i < slots.Size(); ++i) {
        slots[i].present = true;
        slots[i].path = "claimed";
    }
    EXPECT_FALSE(slots.HasFreeSlot());
    slots.ReleaseSlot(4);
    EXPECT_TRUE(slots.HasFreeSlot());
}

// Add registers a path with attributes made of the given ids and a third value 0x0100, plus the
// given usage. The scanner opens through the same fake backend, so the backend's open count and
// last flags show what the scan did.
class IdentifyTest : public testing::Test {
protected:
    void Add(const std::string& path, uint16_t vid, uint16_t pid, uint16_t usagePage, uint16_t usage)
    {
        HidCapabilities caps;
        caps.usagePage = usagePage;
        caps.usage = usage;
        backend->Add(path, {{vid, pid, 0x0100}, caps});
    }

    std::shared_ptr<FakeHidBackend> backend = std::make_shared<FakeHidBackend>();
    HidDevice scanner{backend};
    SlotList slots;
};

// Each product's event interface (collection 3) comes before its command interface, giving slots 1
// and 0 for the cable and 3 and 2 for the receiver. The two command slots name each other as
// partners.
TEST_F(IdentifyTest, KeyboardOnCableAndReceiverClaimsFourSlots)
{
    Add("sim:0#vid_320f&pid_505b&mi_01&col03", 0x320F, 0x505B, 0x000C, 0x01);
    Add("sim:0#vid_320f&pid_505b&mi_01&col04", 0x320F, 0x505B, 0xFF1C, 0x92);
    Add("sim:1#vid_320f&pid_5001&mi_01&col03", 0x320F, 0x5001, 0x000C, 0x01);
    Add("sim:1#vid_320f&pid_5001&mi_01&col04", 0x320F, 0x5001, 0xFF1C, 0x92);
    ASSERT_TRUE(scanner.EnumerateInterfaces());
    std::vector<size_t> claimed;
    while (const std::string* path = scanner.NextPath()) {
        if (auto slot = IdentifyInterface(scanner, *path, slots)) {
            claimed.push_back(*slot);
        }
    }
    EXPECT_EQ(claimed, (std::vector<size_t>{1, 0, 3, 2}));
    EXPECT_EQ(slots[0].partner, 2);
    EXPECT_EQ(slots[2].partner, 0);
    EXPECT_FALSE(backend->LastFlags().write); // opened read-only for the scan
    EXPECT_FALSE(scanner.IsOpen());
}

// None of these paths matches a row by its path values, so each is refused before any open and the
// backend counts no opens.
TEST_F(IdentifyTest, UnknownInterfacesAreNeverOpened)
{
    Add("sim:0#vid_046d&pid_c52b&mi_00", 0x046D, 0xC52B, 0x0001, 0x02);
    Add("sim:1#vid_320f&pid_505b&mi_00&col01", 0x320F, 0x505B, 0x0001, 0x06);
    Add("sim:2#vid_320f&pid_505b&mi_01&col02", 0x320F, 0x505B, 0x0001, 0x80);
    for (const char* path : {"sim:0#vid_046d&pid_c52b&mi_00", "sim:1#vid_320f&pid_505b&mi_00&col01",
                             "sim:2#vid_320f&pid_505b&mi_01&col02"}) {
        EXPECT_EQ(IdentifyInterface(scanner, path, slots), std::nullopt) << path;
    }
    EXPECT_EQ(backend->Opens(), 0);
}

// The first path matches a row, but the opened collection reports another usage, so it is opened
// once, closed again and leaves slot 0 empty. In the second, the path says product 505b while the
// attributes say 0x1004, and the claim lands in slot 9, the slot for the attribute's product.
TEST_F(IdentifyTest, AttributesAndUsageDecideNotThePath)
{
    // The path names the keyboard's command interface, but the collection says otherwise.
    Add("sim:0#vid_320f&pid_505b&mi_01&col04", 0x320F, 0x505B, 0x0001, 0x06);
    EXPECT_EQ(IdentifyInterface(scanner, "sim:0#vid_320f&pid_505b&mi_01&col04", slots), std::nullopt);
    EXPECT_EQ(backend->Opens(), 1);
    EXPECT_FALSE(scanner.IsOpen());
    EXPECT_FALSE(slots[0].present);

    // The device's own attributes replace the ids of the path.
    Add("sim:1#vid_320f&pid_505b&mi_01&col03", 0x320F, 0x1004, 0x000C, 0x01);
    EXPECT_EQ(IdentifyInterface(scanner, "sim:1#vid_320f&pid_505b&mi_01&col03", slots),
              std::optional<size_t>(9));

    // An interface that cannot be opened is skipped.
    backend->Add("sim:2#vid_3938&pid_1253&mi_01&col04", {HidAttributes{}, HidCapabilities{}, true});
    EXPECT_EQ(IdentifyInterface(scanner, "sim:2#vid_3938&pid_1253&mi_01&col04", slots), std::nullopt);
}

} // namespace
} // namespace korvalis
