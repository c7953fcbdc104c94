/*
 * Tests the simulated peripherals from the host's side of the HID layer. A SimWorld holds the
 * plugged devices and their firmware models, and a SimHidBackend enumerates and opens their
 * interfaces under "sim:" paths. Each test plugs devices, then talks to them through 64-byte
 * frames from the simtest helpers, which the backend hands to the firmware. Replies carry the
 * command code at byte 3, the status at byte 7 and the payload from byte 8. The tests then check
 * the reply bytes, or the firmware's memories, counters and wire log through accessors on the
 * world.
 */
#include <gtest/gtest.h>

#include <thread>

#include "SimTestUtil.h"
#include "platform/PathParsers.h"
#include "sim/FactoryDefaults.h"
#include "sim/SimHidBackend.h"
#include "sim/SimWorld.h"

namespace korvalis::sim {
namespace {

using simtest::Bytes;
using simtest::Exchange;
using simtest::MakeFrame;
using simtest::Slice;

constexpr HidOpenFlags kReadWrite{true, true, true, false};

// Each test gets a fresh world and a backend bound to it, so plugged devices, firmware memories
// and counters never carry over from one test to the next.
class SimFixture : public ::testing::Test {
protected:
    std::shared_ptr<SimWorld> world = std::make_shared<SimWorld>();
    SimHidBackend backend{world};

    // Opens one interface read-write and records a non-fatal failure if the backend refuses it;
    // callers get nullptr in that case and stop on their own ASSERT_TRUE.
    std::shared_ptr<HidConnection> OpenPath(const std::string& path)
    {
        auto c = backend.Open(path, kReadWrite);
        EXPECT_TRUE(c.Ok()) << (c.Ok() ? "" : c.ErrorMessage());
        return c.Ok() ? c.Value() : nullptr;
    }

    // Plugs kind on link and opens its command interface, picking the first path that qualifies
    // among those the device reports.
    std::shared_ptr<HidConnection> OpenCommand(DeviceKind kind, SimLink link = SimLink::Cable)
    {
        EXPECT_TRUE(world->Plug(kind, link).Ok());
        auto device = world->Device(kind, link);
        for (const std::string& p : device->Paths()) {
            uint16_t col = ParseCollectionNumber(p);
            // The headset has no collection number, so its command interface is found by interface
            // 3; every other kind uses collection 4.
            if ((kind == DeviceKind::Headset && ParseInterfaceNumber(p) == 3) || col == 4) {
                return OpenPath(p);
            }
        }
        ADD_FAILURE() << "no command collection";
        return nullptr;
    }
};

// Every device shows exactly the interfaces the program looks for, and the descriptors parse to
// the usages and report lengths of a command and an event collection.
TEST_F(SimFixture, InterfacesMatchTheSupportedDeviceTable)
{
    // One row per interface path: USB ids, interface and collection numbers, and the top-level
    // usage its descriptor must report.
    struct Row {
        DeviceKind kind;
        SimLink link;
        uint16_t vid, pid, interfaceNumber, collection, usagePage, usage;
    };
    // Collection 4 is the vendor command interface and collection 3 the consumer-page event
    // interface; the headset has a single command interface at interface 3, written with
    // collection 0.
    const Row rows[] = {
        {DeviceKind::Keyboard, SimLink::Cable, 0x320F, 0x505B, 1, 4, 0xFF1C, 0x92},
        {DeviceKind::Keyboard, SimLink::Cable, 0x320F, 0x505B, 1, 3, 0x000C, 0x01},
        {DeviceKind::Keyboard, SimLink::Receiver, 0x320F, 0x5001, 1, 4, 0xFF1C, 0x92},
        {DeviceKind::Keyboard, SimLink::Receiver, 0x320F, 0x5001, 1, 3, 0x000C, 0x01},
        {DeviceKind::Mouse, SimLink::Cable, 0x3938, 0x1253, 1, 4, 0xFF1C, 0x92},
        {DeviceKind::Mouse, SimLink::Cable, 0x3938, 0x1253, 1, 3, 0x000C, 0x01},
        {DeviceKind::Mouse, SimLink::Receiver, 0x3938, 0x1254, 1, 4, 0xFF1C, 0x92},
        {DeviceKind::Mouse, SimLink::Receiver, 0x3938, 0x1254, 1, 3, 0x000C, 0x01},
        {DeviceKind::MousePad, SimLink::Cable, 0x320F, 0x1004, 1, 4, 0xFF1C, 0x92},
        {DeviceKind::MousePad, SimLink::Cable, 0x320F, 0x1004, 1, 3, 0x000C, 0x01},
        {DeviceKind::Headset, SimLink::Cable, 0x0C76, 0x1630, 3, 0, 0x000C, 0x01},
    };
    // Every row's device is plugged before enumerating, so all paths are present in the one list
    // checked below.
    for (const Row& row : rows) {
        ASSERT_TRUE(world->Plug(row.kind, row.link).Ok());
    }
    auto paths = backend.EnumerateInterfaces();
    ASSERT_TRUE(paths.Ok());
    for (const Row& row : rows) {
        SCOPED_TRACE(SimWorld::DeviceName(row.kind, row.link) + " col " + std::to_string(row.collection));
        int found = 0;
        for (const std::string& p : paths.Value()) {
            // A path belongs to a row only if all four numbers match; the headset row matches
            // through a collection number of 0 on a path with no "&col" part.
            if (ParseVid(p) != row.vid || ParsePid(p) != row.pid || ParseInterfaceNumber(p) != row.interfaceNumber ||
                ParseCollectionNumber(p) != row.collection) {
                continue;
            }
            ++found;
            // rfind with position 0 only tests for a prefix: every simulated path starts with
            // "sim:".
            EXPECT_EQ(p.rfind("sim:", 0), 0u);
            auto c = backend.Open(p, HidOpenFlags{});
            ASSERT_TRUE(c.Ok()) << c.ErrorMessage();
            auto attributes = c.Value()->GetAttributes();
            ASSERT_TRUE(attributes.Ok());
            EXPECT_EQ(attributes.Value().vendorId, row.vid);
            EXPECT_EQ(attributes.Value().productId, row.pid);
            EXPECT_NE(attributes.Value().versionNumber, 0);
            auto caps = c.Value()->GetCapabilities();
            ASSERT_TRUE(caps.Ok());
            EXPECT_EQ(caps.Value().usagePage, row.usagePage);
            EXPECT_EQ(caps.Value().usage, row.usage);
            // Command collections and the headset exchange 64-byte reports both ways; the event
            // collection is checked for its button array instead.
            if (row.usagePage == 0xFF1C || row.kind == DeviceKind::Headset) {
                EXPECT_EQ(caps.Value().Report(HidReportKind::Input).byteLength, 64);
                EXPECT_EQ(caps.Value().Report(HidReportKind::Output).byteLength, 64);
            } else {
                // The notification code is the first usage of the first button entry.
                const auto& buttons = caps.Value().Report(HidReportKind::Input).buttons;
                ASSERT_FALSE(buttons.empty());
                EXPECT_EQ(buttons[0].reportId, kEventReportId);
                EXPECT_TRUE(buttons[0].isArray);
                // The array has to reach at least 0x11FF, so a notification code such as 0x1103,
                // used in a later test, lies inside its range.
                EXPECT_GE(buttons[0].usageMax, 0x11FF);
            }
        }
        // Exactly one path per row, so neither a missing nor a duplicated interface passes.
        EXPECT_EQ(found, 1);
    }
    // The headset's path carries no collection number at all.
    for (const std::string& p : paths.Value()) {
        // The headset is picked out by its product id alone.
        if (ParsePid(p) == 0x1630) {
            EXPECT_EQ(p.find("&col"), std::string::npos) << p;
        }
    }
}

TEST_F(SimFixture, KeyboardHoldsItsFactoryKeysAndLightPositions)
{
    auto c = OpenCommand(DeviceKind::Keyboard);
    ASSERT_TRUE(c);
    // Reads the 34-byte information block from offset 0.
    Bytes info = Exchange(*c, MakeFrame(0x03, 34, 0));
    ASSERT_EQ(info.size(), 64u);
    EXPECT_EQ(info[3], 0x03);
    EXPECT_EQ(info[7], kStatusOk);
    EXPECT_TRUE(simtest::ReplyChecksumOk(info));
    // Payload byte 5 of the information block is the key count.
    const uint8_t keys = info[8 + 5];
    EXPECT_EQ(keys, 104);
    // Payload byte 6 counts 128-byte macro units: 32 units give 4096 bytes.
    EXPECT_EQ(info[8 + 6] * 128, 4096); // macro memory

    // Read the matrix in 56-byte chunks and the attribute table, as the host does.
    Bytes matrix;
    // Three bytes per key: 104 keys make 312 bytes, read at offsets 0, 56, ... 280.
    for (size_t k = 0; k < 3u * keys; k += 56) {
        // The last chunk is cut to what remains, 312 - 280 = 32 bytes, so no read runs past the
        // matrix, which the firmware would refuse.
        auto n = static_cast<uint8_t>(std::min<size_t>(56, 3u * keys - k));
        Bytes r = Exchange(*c, MakeFrame(0x07, n, static_cast<uint16_t>(k)));
        ASSERT_EQ(r[7], kStatusOk);
        Bytes part = Slice(r, 8, n);
        matrix.insert(matrix.end(), part.begin(), part.end());
    }
    Bytes attributes;
    // The attribute table has one byte per key, 104 bytes: chunks of 56 and 48.
    for (size_t k = 0; k < keys; k += 56) {
        auto n = static_cast<uint8_t>(std::min<size_t>(56, keys - k));
        Bytes r = Exchange(*c, MakeFrame(0x1B, n, static_cast<uint16_t>(k)));
        Bytes part = Slice(r, 8, n);
        attributes.insert(attributes.end(), part.begin(), part.end());
    }
    // Esc is the first key, at light 0; Space (usage 0x2C) sits on the bottom row at 108; the
    // left Shift carries a modifier mask.
    EXPECT_EQ(Slice(matrix, 0, 3), (Bytes{0x20, 0x00, 0x29}));
    EXPECT_EQ(attributes[0], 0);
    bool sawSpace = false, sawShift = false;
    // Entries are matched by their three matrix bytes; the attribute at the same index is that
    // key's light position.
    for (size_t k = 0; k < keys; ++k) {
        if (Slice(matrix, 3 * k, 3) == Bytes{0x20, 0x00, 0x2C}) {
            sawSpace = true;
            EXPECT_EQ(attributes[k], 108);
        }
        if (Slice(matrix, 3 * k, 3) == Bytes{0x20, 0x02, 0x00}) {
            sawShift = true;
            EXPECT_EQ(attributes[k], 84);
        }
        // Every key's light position stays below 170.
        EXPECT_LT(attributes[k], 170);
    }
    EXPECT_TRUE(sawSpace);
    EXPECT_TRUE(sawShift);
}

TEST_F(SimFixture, MouseInformationAndParameterRecord)
{
    auto c = OpenCommand(DeviceKind::Mouse);
    ASSERT_TRUE(c);
    // Only the 34-byte payload is kept, so indexes below are payload offsets.
    Bytes info = Slice(Exchange(*c, MakeFrame(0x03, 34, 0)), 8, 34);
    EXPECT_EQ(info[5], MouseFactoryKeys().size());
    EXPECT_EQ(info[11], 50);                    // DPI per slider unit
    // Two-byte values are little-endian; 520 slider units at 50 DPI each reach 26000 DPI.
    EXPECT_EQ(info[12] | (info[13] << 8), 520); // highest slider value
    EXPECT_EQ(info[14] | (info[15] << 8), 100); // lowest DPI

    // The active profile, then its 71-byte record at profile × 128 in two chunks.
    Bytes active = Exchange(*c, MakeFrame(0x05, 1, 0));
    ASSERT_EQ(active[7], kStatusOk);
    uint8_t p = active[8];
    // Each profile's record starts at profile × 128; 56 bytes is the most one frame carries, so 71
    // bytes take a 56-byte and a 15-byte read.
    Bytes first = Exchange(*c, MakeFrame(0x05, 56, static_cast<uint16_t>(p * 128)));
    Bytes second = Exchange(*c, MakeFrame(0x05, 15, static_cast<uint16_t>(p * 128 + 56)));
    Bytes record = Slice(first, 8, 56);
    Bytes rest = Slice(second, 8, 15);
    record.insert(record.end(), rest.begin(), rest.end());
    EXPECT_LE(record[3], 4);   // speed
    EXPECT_EQ(record[14], 1);  // stage 0 enabled
    // 16 units × 50 DPI = 800 DPI.
    EXPECT_EQ(record[16] | (record[17] << 8), 16); // 800 DPI in 50-DPI units
    EXPECT_EQ(record[60] | (record[61] << 8), 1920);
}

// What was written reads back, over the memory each command addresses.
TEST_F(SimFixture, WritesReadBack)
{
    auto c = OpenCommand(DeviceKind::Keyboard);
    ASSERT_TRUE(c);
    const Bytes payload{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Command 0x01 opens a transfer on the firmware and 0x02 closes it; the writes between them go
    // to parameter, key matrix and macro memory.
    ASSERT_EQ(Exchange(*c, MakeFrame(0x01))[7], kStatusOk);
    EXPECT_TRUE(world->Firmware(DeviceKind::Keyboard)->TransferOpen());
    ASSERT_EQ(Exchange(*c, MakeFrame(0x06, 10, 30, payload))[7], kStatusOk);
    // Offset 300 + 10 bytes ends at 310, inside the 312-byte key matrix.
    ASSERT_EQ(Exchange(*c, MakeFrame(0x09, 10, 300, payload))[7], kStatusOk);
    ASSERT_EQ(Exchange(*c, MakeFrame(0x15, 10, 100, payload))[7], kStatusOk);
    ASSERT_EQ(Exchange(*c, MakeFrame(0x02))[7], kStatusOk);
    EXPECT_FALSE(world->Firmware(DeviceKind::Keyboard)->TransferOpen());

    // Parameters and key matrix read back through their read commands; macro memory is checked
    // straight in the firmware model.
    EXPECT_EQ(Slice(Exchange(*c, MakeFrame(0x05, 10, 30)), 8, 10), payload);
    EXPECT_EQ(Slice(Exchange(*c, MakeFrame(0x07, 10, 300)), 8, 10), payload);
    auto& fw = *world->Firmware(DeviceKind::Keyboard);
    EXPECT_EQ(Slice(fw.MacroMemory(), 100, 10), payload);

    // Custom colour page 2 of stride 512 starts at 1024.
    ASSERT_EQ(Exchange(*c, MakeFrame(0x0B, 10, 1024, payload))[7], kStatusOk);
    // Offset 1024 is the start of page 2 at a stride of 512 bytes.
    EXPECT_EQ(Slice(fw.LightPages(), 1024, 10), payload);

    // Host lighting and a streamed frame.
    ASSERT_EQ(Exchange(*c, MakeFrame(0x1C))[7], kStatusOk);
    EXPECT_TRUE(fw.HostLighting());
    ASSERT_EQ(Exchange(*c, MakeFrame(0x12, 10, 56, payload))[7], kStatusOk);
    EXPECT_EQ(Slice(fw.LiveFrame(), 56, 10), payload);
    EXPECT_EQ(fw.Counters().streamedFrames, 1u);
}

TEST_F(SimFixture, MouseShootMemoryAndStatusBlock)
{
    auto c = OpenCommand(DeviceKind::Mouse);
    ASSERT_TRUE(c);
    const Bytes block{0xAA, 0x55, 40, 0, 4, 0};
    // Six bytes written with 0x17 land at the start of the mouse's shoot memory.
    ASSERT_EQ(Exchange(*c, MakeFrame(0x17, 6, 0, block))[7], kStatusOk);
    EXPECT_EQ(Slice(world->Firmware(DeviceKind::Mouse)->ShootMemory(), 0, 6), block);

    // The status set in the model comes back through 0x1A as its first three bytes, with the
    // remaining three zero.
    world->Firmware(DeviceKind::Mouse)->SetStatus(42, 1, 0);
    Bytes status = Exchange(*c, MakeFrame(0x1A, 6, 0));
    EXPECT_EQ(Slice(status, 8, 6), (Bytes{42, 1, 0, 0, 0, 0}));
}

// Frames the firmware must refuse, each with the status the host maps to its error codes.
TEST_F(SimFixture, RefusedFrames)
{
    auto c = OpenCommand(DeviceKind::Keyboard);
    ASSERT_TRUE(c);
    struct Case {
        const char* name;
        std::array<uint8_t, 64> frame;
        uint8_t status;
    };
    auto badSum = MakeFrame(0x03, 34, 0);
    // Flipping the low bit of checksum byte 1 makes the sum disagree with the frame.
    badSum[1] ^= 0x01;
    auto flipped = MakeFrame(0x05, 1, 0);
    // Byte 40 lies in the payload area, so the frame no longer matches the checksum MakeFrame
    // computed.
    flipped[40] = 0x77; // payload changed after the checksum was computed
    // The status byte goes from 0 to 1 and the checksum byte rises by the same 1, so the frame
    // passes the checksum and is refused for the status byte alone.
    auto statusSet = MakeFrame(0x01);
    statusSet[7] = 1;
    statusSet[1] = static_cast<uint8_t>(statusSet[1] + 1);
    // Limits behind the cases: payloads hold at most 56 bytes, the information block is 34 bytes
    // (30 + 10 = 40 overruns it), the key matrix is 312 bytes (280 + 56 = 336), the attribute
    // table 104 bytes (103 + 2 = 105), and only mice take 0x17.
    const Case cases[] = {
        {"bad checksum", badSum, kStatusBadChecksum},
        {"changed after checksum", flipped, kStatusBadChecksum},
        {"unknown command", MakeFrame(0x42), kStatusError},
        {"length above 56", MakeFrame(0x05, 57, 0), kStatusError},
        {"read past the information block", MakeFrame(0x03, 10, 30), kStatusError},
        {"key matrix page 1", MakeFrame(0x09, 4, 512), kStatusError},
        {"key matrix past its 104 keys", MakeFrame(0x07, 56, 280), kStatusError},
        {"attributes past its 104 keys", MakeFrame(0x1B, 2, 103), kStatusError},
        {"parameter memory end", MakeFrame(0x06, 8, 1020), kStatusError},
        {"shoot memory on a keyboard", MakeFrame(0x17, 4, 0), kStatusError},
        {"status byte set in a command", statusSet, kStatusError},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Bytes r = Exchange(*c, tc.frame);
        ASSERT_EQ(r.size(), 64u);
        // Even a refusal echoes the command code and carries a valid checksum, so the host can
        // still tell which command failed.
        EXPECT_EQ(r[3], tc.frame[3]);
        EXPECT_EQ(r[7], tc.status);
        EXPECT_TRUE(simtest::ReplyChecksumOk(r));
    }
    // A short report is not a frame either.
    size_t n = 0;
    // A 4-byte output report is answered with the bad-checksum status, like a corrupt full frame.
    Bytes shortFrame{0x04, 0x01, 0x00, 0x01};
    ASSERT_EQ(c->WriteOutputReport(shortFrame, 100, n), HidIoStatus::Ok);
    Bytes r(64);
    ASSERT_EQ(c->ReadInputReport(r, 200, n), HidIoStatus::Ok);
    EXPECT_EQ(r[7], kStatusBadChecksum);
    // Nothing was written by any of them.
    EXPECT_EQ(world->Firmware(DeviceKind::Keyboard)->Counters().refused, 9u);
    EXPECT_EQ(world->Firmware(DeviceKind::Keyboard)->Counters().checksumErrors, 3u);
}

TEST_F(SimFixture, ReceiverAnswersForAnUnreachableDevice)
{
    auto c = OpenCommand(DeviceKind::Keyboard, SimLink::Receiver);
    ASSERT_TRUE(c);
    // Code 0xAA is the link query, answered by the receiver with the link state at payload byte 0.
    Bytes linked = Exchange(*c, MakeFrame(0xAA));
    EXPECT_EQ(linked[3], 0xAA);
    EXPECT_EQ(linked[8], kLinkUp);
    EXPECT_EQ(Exchange(*c, MakeFrame(0x03, 24, 0))[8 + 5], 104); // forwarded to the keyboard

    // With the keyboard unlinked, the receiver still answers the query itself, with status OK and
    // link down.
    ASSERT_TRUE(world->SetLinked(DeviceKind::Keyboard, false).Ok());
    Bytes query = Exchange(*c, MakeFrame(0xAA));
    EXPECT_EQ(query[3], 0xAA);
    EXPECT_EQ(query[7], kStatusOk);
    EXPECT_EQ(query[8], kLinkDown);
    // A command meant for the keyboard is answered by the receiver with code 0xAA and never
    // reaches the keyboard's firmware.
    Bytes info = Exchange(*c, MakeFrame(0x03, 24, 0));
    EXPECT_EQ(info[3], 0xAA); // the receiver, in the keyboard's place
    EXPECT_TRUE(simtest::ReplyChecksumOk(info));
    // Only the information read sent while linked counted as a keyboard command.
    EXPECT_EQ(world->Firmware(DeviceKind::Keyboard)->Counters().commands, 1u);
}

// Memories belong to the device, not to the link: what was written on the cable reads back
// through the receiver.
TEST_F(SimFixture, MovingToTheReceiverKeepsTheMemories)
{
    auto cable = OpenCommand(DeviceKind::Keyboard);
    ASSERT_TRUE(cable);
    const Bytes payload{9, 8, 7};
    // Three bytes written to parameter memory at offset 200 over the cable.
    ASSERT_EQ(Exchange(*cable, MakeFrame(0x06, 3, 200, payload))[7], kStatusOk);
    ASSERT_TRUE(world->Unplug(DeviceKind::Keyboard).Ok());
    size_t n = 0;
    auto frame = MakeFrame(0x01);
    // After unplugging, the connection opened on the cable stays usable as an object, but writes
    // on it fail.
    EXPECT_EQ(cable->WriteOutputReport(frame, 100, n), HidIoStatus::Failed);

    auto receiver = OpenCommand(DeviceKind::Keyboard, SimLink::Receiver);
    ASSERT_TRUE(receiver);
    // The receiver serves the same firmware model, so the bytes written over the cable are there.
    EXPECT_EQ(Slice(Exchange(*receiver, MakeFrame(0x05, 3, 200)), 8, 3), payload);
}

TEST_F(SimFixture, FaultsChangeTheNextReplies)
{
    auto c = OpenCommand(DeviceKind::Mouse);
    ASSERT_TRUE(c);
    auto device = world->Device(DeviceKind::Mouse, SimLink::Cable);

    // The fields read as kind, command code (0 hits any command), number of frames to hit, and a
    // delay in milliseconds; NoReply drops the reply, so the 50 ms exchange comes back empty.
    device->AddFault({FaultKind::NoReply, 0, 1, 0});
    EXPECT_TRUE(Exchange(*c, MakeFrame(0x01), 50).empty());
    EXPECT_EQ(Exchange(*c, MakeFrame(0x01))[3], 0x01); // only one frame was hit

    // StrayReply puts a reply with code 0x12 ahead of the real one, which stays queued and is read
    // next.
    device->AddFault({FaultKind::StrayReply, 0, 1, 0});
    Bytes stray = Exchange(*c, MakeFrame(0x03, 34, 0));
    EXPECT_EQ(stray[3], 0x12);
    Bytes real(64);
    size_t n = 0;
    ASSERT_EQ(c->ReadInputReport(real, 200, n), HidIoStatus::Ok);
    EXPECT_EQ(real[3], 0x03);

    // WrongCode alters the echoed code but keeps the checksum valid, so only the code check on the
    // host can catch it.
    device->AddFault({FaultKind::WrongCode, 0, 1, 0});
    Bytes wrong = Exchange(*c, MakeFrame(0x05, 1, 0));
    EXPECT_NE(wrong[3], 0x05);
    EXPECT_TRUE(simtest::ReplyChecksumOk(wrong));

    device->AddFault({FaultKind::StatusError, 0, 1, 0});
    EXPECT_EQ(Exchange(*c, MakeFrame(0x05, 1, 0))[7], kStatusError);
    device->AddFault({FaultKind::StatusChecksum, 0, 1, 0});
    EXPECT_EQ(Exchange(*c, MakeFrame(0x05, 1, 0))[7], kStatusBadChecksum);

    // A fault for one command code leaves the others alone, and may hit several frames.
    device->AddFault({FaultKind::StatusError, 0x07, 2, 0});
    // The fault names command 0x07 and a count of 2: reads with 0x05 are untouched, the first two
    // 0x07 reads fail and the third succeeds.
    EXPECT_EQ(Exchange(*c, MakeFrame(0x05, 1, 0))[7], kStatusOk);
    EXPECT_EQ(Exchange(*c, MakeFrame(0x07, 3, 0))[7], kStatusError);
    EXPECT_EQ(Exchange(*c, MakeFrame(0x07, 3, 3))[7], kStatusError);
    EXPECT_EQ(Exchange(*c, MakeFrame(0x07, 3, 6))[7], kStatusOk);

    // A slow reply is not there at first, then arrives.
    device->AddFault({FaultKind::Slow, 0, 1, 300});
    // A Slow fault holds the reply back 300 ms: a 10 ms read times out, a 2 s read gets it, and
    // the fault is used up after that.
    auto f = MakeFrame(0x01);
    ASSERT_EQ(c->WriteOutputReport(f, 100, n), HidIoStatus::Ok);
    EXPECT_EQ(c->ReadInputReport(real, 10, n), HidIoStatus::TimedOut);
    EXPECT_EQ(c->ReadInputReport(real, 2000, n), HidIoStatus::Ok);
    EXPECT_EQ(real[3], 0x01);
    EXPECT_EQ(device->PendingFaults(), 0u);
}

TEST_F(SimFixture, NotificationsReachOnlyTheEventCollection)
{
    ASSERT_TRUE(world->Plug(DeviceKind::Keyboard).Ok());
    // The paths are written out by hand: collection 04 for commands, 03 for events.
    auto command = OpenPath("sim:keyboard-cable#vid_320f&pid_505b&mi_01&col04");
    auto events = OpenPath("sim:keyboard-cable#vid_320f&pid_505b&mi_01&col03");
    ASSERT_TRUE(command && events);

    // The 16-bit code is delivered as the event report id followed by its low byte, then its high
    // byte; only the event collection sees it.
    ASSERT_TRUE(world->Notify(DeviceKind::Keyboard, 0x1103).Ok());
    Bytes report(16);
    size_t n = 0;
    ASSERT_EQ(events->ReadInputReport(report, 200, n), HidIoStatus::Ok);
    report.resize(n);
    EXPECT_EQ(report, (Bytes{kEventReportId, 0x03, 0x11}));
    EXPECT_EQ(command->ReadInputReport(report, 20, n), HidIoStatus::TimedOut);
    // The profile switch happened on the device.
    EXPECT_EQ(world->Firmware(DeviceKind::Keyboard)->ActiveProfile(), 3);
    // Code 0x1103 also switches the firmware to profile 3, which the command interface then
    // reports at parameter offset 0.
    EXPECT_EQ(Exchange(*command, MakeFrame(0x05, 1, 0))[8], 3);

    // On an unlinked receiver the keyboard is not connected at all.
    ASSERT_TRUE(world->Unplug(DeviceKind::Keyboard).Ok());
    ASSERT_TRUE(world->Plug(DeviceKind::Keyboard, SimLink::Receiver).Ok());
    // A keyboard behind an unlinked receiver takes no notification, and neither does a headset
    // that is not plugged.
    ASSERT_TRUE(world->SetLinked(DeviceKind::Keyboard, false).Ok());
    EXPECT_FALSE(world->Notify(DeviceKind::Keyboard, 0x401).Ok());
    EXPECT_FALSE(world->Notify(DeviceKind::Headset, 0x401).Ok());
}

TEST_F(SimFixture, UnplugAndCancelEndAWaitingRead)
{
    ASSERT_TRUE(world->Plug(DeviceKind::MousePad).Ok());
    auto events = OpenPath("sim:mousepad#vid_320f&pid_1004&mi_01&col03");
    auto command = OpenPath("sim:mousepad#vid_320f&pid_1004&mi_01&col04");
    ASSERT_TRUE(events && command);

    HidIoStatus eventResult = HidIoStatus::Ok;
    // Both reads wait with no timeout on separate threads; one is ended by Cancel, the other by
    // unplugging the device.
    std::thread reader([&] {
        Bytes r(16);
        size_t n = 0;
        eventResult = events->ReadInputReport(r, kHidInfinite, n);
    });
    HidIoStatus commandResult = HidIoStatus::Ok;
    std::thread canceller([&] {
        Bytes r(64);
        size_t n = 0;
        commandResult = command->ReadInputReport(r, kHidInfinite, n);
    });
    // The pause gives both threads time to start waiting before Cancel and Unplug.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    command->Cancel();
    canceller.join();
    EXPECT_EQ(commandResult, HidIoStatus::Cancelled);

    // Unplugging fails the waiting read, closes the path to new opens, and leaves nothing to
    // enumerate, since the pad was the only device.
    ASSERT_TRUE(world->Unplug(DeviceKind::MousePad).Ok());
    reader.join();
    EXPECT_EQ(eventResult, HidIoStatus::Failed);
    EXPECT_FALSE(backend.Open("sim:mousepad#vid_320f&pid_1004&mi_01&col03", kReadWrite).Ok());
    EXPECT_TRUE(backend.EnumerateInterfaces().Value().empty());
}

TEST_F(SimFixture, HeadsetTakesLightPlanesAsOutputReports)
{
    auto c = OpenCommand(DeviceKind::Headset);
    ASSERT_TRUE(c);
    // The headset takes light data as a whole output report, not as framed commands; bytes 0 to 2
    // select the target and bytes 4 to 10 carry seven values, here 10 to 16.
    Bytes report(kHeadsetLightReportSize, 0);
    report[0] = 0xFF;
    report[1] = 0x44;
    report[2] = 0xAD; // red of lights 7..12
    for (size_t i = 0; i < 7; ++i) {
        report[4 + i] = static_cast<uint8_t>(10 + i);
    }
    ASSERT_TRUE(c->SetOutputReport(report).Ok());
    auto planes = world->Firmware(DeviceKind::Headset)->HeadsetPlanes();
    // Plane data is stored seven bytes per plane at index (1 × 6 + 3) × 7 = 63, so report byte 4
    // is planes[63] and byte 10 is planes[69].
    EXPECT_EQ(planes[(1 * 6 + 3) * 7 + 0], 10);
    EXPECT_EQ(planes[(1 * 6 + 3) * 7 + 6], 16);
    // HeadsetLights(1) reads the plane back per light: values 10 to 15 land on lights 7 to 12,
    // light 6 is untouched, and HeadsetLights(0) stays zero.
    auto lights = world->Firmware(DeviceKind::Headset)->HeadsetLights(1);
    EXPECT_EQ(lights[7][0], 10);  // red of light 7
    EXPECT_EQ(lights[12][0], 15); // red of light 12; byte 10 (light 6 again) is not a light
    EXPECT_EQ(lights[6][0], 0);
    EXPECT_EQ(world->Firmware(DeviceKind::Headset)->HeadsetLights(0)[7][0], 0);

    // A changed target byte and a report cut to 10 bytes are both refused, each counted as a
    // rejected report.
    Bytes badTarget = report;
    badTarget[1] = 0x33;
    EXPECT_FALSE(c->SetOutputReport(badTarget).Ok());
    Bytes shortReport(report.begin(), report.begin() + 10);
    EXPECT_FALSE(c->SetOutputReport(shortReport).Ok());
    EXPECT_EQ(world->Firmware(DeviceKind::Headset)->Counters().rejectedReports, 2u);

    // Its parameter memory answers like the pad's.
    EXPECT_EQ(Exchange(*c, MakeFrame(0x05, 27, 0))[7], kStatusOk);
    // Parameter reads work on the headset, while the stream command 0x12 is refused.
    EXPECT_EQ(Exchange(*c, MakeFrame(0x12, 3, 0))[7], kStatusError);
}

TEST_F(SimFixture, DumpAndWireLog)
{
    auto c = OpenCommand(DeviceKind::Keyboard);
    ASSERT_TRUE(c);
    // The log is cleared after the open so only the one exchange remains: the frame out and its
    // reply, tagged by device name.
    world->Log()->Clear();
    Exchange(*c, MakeFrame(0x01));
    auto entries = world->Log()->EntriesOf("keyboard-cable");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].direction, WireDirection::HostToDevice);
    EXPECT_EQ(entries[1].direction, WireDirection::DeviceToHost);
    EXPECT_EQ(entries[1].bytes[3], 0x01);

    Json::Value dump = world->Dump();
    EXPECT_EQ(dump["plugged"][0]["name"].asString(), "keyboard-cable");
    // The key matrix is dumped as hex: 104 keys × 3 bytes × 2 characters, starting with the Esc
    // entry 20 00 29 checked earlier.
    EXPECT_EQ(dump["devices"]["keyboard"]["keyMatrix"].asString().size(), 104u * 3 * 2);
    EXPECT_EQ(dump["devices"]["keyboard"]["keyMatrix"].asString().substr(0, 6), "200029");
    EXPECT_EQ(dump["wire"].size(), 2u);
    // The keyboard's settings records, decoded: the factory's profile 3 is white, speed level 2.
    const Json::Value& records = dump["devices"]["keyboard"]["keyboardRecords"];
    // Four keyboard records, one per profile, decoded into colour, speed and colour-mode fields.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[3]["colour"].asString(), "ffffff");
    EXPECT_EQ(records[3]["speed"].asInt(), 2);
    EXPECT_EQ(records[0]["colourful"].asInt(), 1);
}

// The endpoint clock hands out 1 ms frames, one transfer per frame, never in the past.
TEST(UsbFrameClockTest, ReservesOneTransferPerFrame)
{
    using std::chrono::microseconds;
    // Reserve returns the later of the time rounded up to a whole 1 ms frame and the next free
    // frame, then moves nextFree past it: 300 µs gives 1000, the same time again 2000, 2000 gives
    // 3000, 7000 is already a boundary and free, and 7001 rounds up to 8000.
    const SimClock::time_point epoch{};
    UsbFrameClock clock(epoch);
    SimClock::time_point nextFree{};
    EXPECT_EQ(clock.Reserve(epoch + microseconds(300), nextFree), epoch + microseconds(1000));
    EXPECT_EQ(clock.Reserve(epoch + microseconds(300), nextFree), epoch + microseconds(2000));
    EXPECT_EQ(clock.Reserve(epoch + microseconds(2000), nextFree), epoch + microseconds(3000));
    EXPECT_EQ(clock.Reserve(epoch + microseconds(7000), nextFree), epoch + microseconds(7000));
    EXPECT_EQ(clock.Reserve(epoch + microseconds(7001), nextFree), epoch + microseconds(8000));
}

} // namespace
} // namespace korvalis::sim
