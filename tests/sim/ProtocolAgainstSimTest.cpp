// The program's device link against the firmware models: every command of the command set, the
// transaction's handling of device faults, the receiver, notifications and identification, all
// through the in-process simulated backend.

#include <gtest/gtest.h>

#include <numeric>
#include <thread>

#include "SimTestUtil.h"
#include "device_link/DeviceProtocol.h"
#include "device_link/HidDevice.h"
#include "device_link/SupportedDevices.h"
#include "platform/DebugLog.h"
#include "platform/PathParsers.h"
#include "platform/Text.h"
#include "sim/SimHidBackend.h"
#include "sim/SimWorld.h"

namespace korvalis::sim {
namespace {

using simtest::Bytes;

// One command frame as the device received it, decoded by Sent from the layout MakeFrame writes:
// the code from byte 3, the length from byte 4 and the offset from bytes 5 and 6, low byte first.
struct SentFrame {
    uint8_t code, length;
    uint16_t offset;
};

// Each test gets its own simulated world, an in-process backend over it and a protocol on that
// backend. Nothing is plugged until a test calls Connect or Plug, and the world's wire log records
// every report in both directions.
class ProtocolFixture : public ::testing::Test {
protected:
    std::shared_ptr<SimWorld> world = std::make_shared<SimWorld>();
    std::shared_ptr<SimHidBackend> backend = std::make_shared<SimHidBackend>(world);
    DeviceProtocol protocol{backend};

    // Builds the command collection's path for a device and link. Only the headset has a fixed
    // path, on interface 3, and it ignores the looked-up ids. For every other device the ids print
    // as four lowercase hex digits, the form of the keyboard command path the socket test opens.
    static std::string CommandPath(DeviceKind kind, SimLink link)
    {
        uint16_t vid = 0, pid = 0;
        SimWorld::UsbIdsOf(kind, link, vid, pid);
        if (kind == DeviceKind::Headset) {
            return "sim:headset#vid_0c76&pid_1630&mi_03";
        }
        return "sim:" + SimWorld::DeviceName(kind, link) + Format("#vid_%04x&pid_%04x&mi_01&col04", vid, pid);
    }

    // Plugs the device, opens the channel that matches the link (wired for the cable, wireless for
    // the receiver) and marks the protocol open in that mode. The log is cleared last so that Sent
    // sees only the frames of the test body, not those of opening.
    void Connect(DeviceKind kind, SimLink link = SimLink::Cable)
    {
        ASSERT_TRUE(world->Plug(kind, link).Ok());
        HidDevice& channel = link == SimLink::Cable ? protocol.WiredChannel() : protocol.WirelessChannel();
        ASSERT_TRUE(channel.Open(CommandPath(kind, link), kHidOpenForCommands));
        protocol.SetOpen(true);
        protocol.SetLinkMode(link == SimLink::Cable ? kLinkModeWired : kLinkModeWireless);
        world->Log()->Clear();
    }

    // The command frames that went out, as the device saw them.
    std::vector<SentFrame> Sent(DeviceKind kind, SimLink link = SimLink::Cable) const
    {
        std::vector<SentFrame> out;
        for (const WireEntry& e : world->Log()->EntriesOf(SimWorld::DeviceName(kind, link))) {
            // Only 64-byte host-to-device reports that start with 0x04 are command frames; replies
            // and anything else in the log are skipped.
            if (e.direction == WireDirection::HostToDevice && e.bytes.size() == 64 && e.bytes[0] == 0x04) {
                out.push_back({e.bytes[3], e.bytes[4], static_cast<uint16_t>(e.bytes[5] | (e.bytes[6] << 8))});
            }
        }
        return out;
    }
};

TEST_F(ProtocolFixture, ReadDeviceInfoIsOneFrameWiredAndTwoOnTheReceiver)
{
    Connect(DeviceKind::Keyboard);
    std::array<uint8_t, kDeviceInfoSize> info{};
    ASSERT_EQ(protocol.ReadDeviceInfo(info), kLinkOk);
    EXPECT_EQ(DeviceInfoBlock(info).KeyCount(), 104);
    auto sent = Sent(DeviceKind::Keyboard);
    ASSERT_EQ(sent.size(), 1u);
    // On the cable the whole device-info block goes out as a single read of 34 bytes.
    EXPECT_EQ(sent[0].length, 34);

    // A second protocol on the same backend reads the same keyboard through the receiver. The
    // firmware model is looked up by device kind alone, so both links must return identical
    // blocks.
    DeviceProtocol wireless(backend);
    ASSERT_TRUE(world->Plug(DeviceKind::Keyboard, SimLink::Receiver).Ok());
    ASSERT_TRUE(wireless.WirelessChannel().Open(CommandPath(DeviceKind::Keyboard, SimLink::Receiver),
                                                kHidOpenForCommands));
    wireless.SetOpen(true);
    wireless.SetLinkMode(kLinkModeWireless);
    std::array<uint8_t, kDeviceInfoSize> overTheAir{};
    ASSERT_EQ(wireless.ReadDeviceInfo(overTheAir), kLinkOk);
    EXPECT_EQ(overTheAir, info);
    auto air = Sent(DeviceKind::Keyboard, SimLink::Receiver);
    // Over the receiver the same 34 bytes come in two chunks: 24 at offset 0, then the remaining
    // 10 at offset 24.
    ASSERT_EQ(air.size(), 2u);
    EXPECT_EQ(air[0].length, 24);
    EXPECT_EQ(air[0].offset, 0);
    EXPECT_EQ(air[1].length, 10);
    EXPECT_EQ(air[1].offset, 24);
}

// The keyboard's whole key configuration, read as its page reads it, finds every key by its
// default code and every light position.
TEST_F(ProtocolFixture, KeyConfigurationSequence)
{
    Connect(DeviceKind::Keyboard);
    std::array<uint8_t, kDeviceInfoSize> info{};
    ASSERT_EQ(protocol.BeginTransfer(), kLinkOk);
    ASSERT_EQ(protocol.ReadDeviceInfo(info), kLinkOk);
    // The key count (104 for the simulated keyboard) sizes both reads: three matrix bytes per key,
    // 312 in all, and one attribute byte per key.
    const int n = DeviceInfoBlock(info).KeyCount();
    ASSERT_TRUE(protocol.SetBlockLength(3 * n));
    Bytes matrix(3 * n), attributes(n);
    ASSERT_EQ(protocol.ReadKeyMatrix(matrix), kLinkOk);
    ASSERT_EQ(protocol.ReadKeyAttributes(attributes), kLinkOk);
    ASSERT_EQ(protocol.EndTransfer(1), kLinkOk);

    auto& fw = *world->Firmware(DeviceKind::Keyboard);
    Bytes stored = fw.KeyMatrix();
    Bytes storedAttributes = fw.KeyAttributes();
    // The firmware's stored memories may be longer than the key count needs, so only their
    // prefixes are compared.
    EXPECT_EQ(matrix, Bytes(stored.begin(), stored.begin() + 3 * n));
    EXPECT_EQ(attributes, Bytes(storedAttributes.begin(), storedAttributes.begin() + n));
    EXPECT_FALSE(fw.TransferOpen());
    auto sent = Sent(DeviceKind::Keyboard);
    // 1, 3, six matrix chunks (312 bytes), two attribute chunks (104 bytes), 2.
    ASSERT_EQ(sent.size(), 1u + 1 + 6 + 2 + 1);
    // sent[7] is the last matrix chunk: index 0 begins the transfer, 1 reads the info, and 2 to 7
    // read the matrix. After five 56-byte chunks, 32 bytes are left at offset 280.
    EXPECT_EQ(sent[7].length, 312 - 5 * 56);
    EXPECT_EQ(sent[7].offset, 280);
}

TEST_F(ProtocolFixture, WritesReachTheirMemories)
{
    Connect(DeviceKind::Keyboard);
    auto& fw = *world->Firmware(DeviceKind::Keyboard);
    // 306 bytes are five full 56-byte chunks plus 26 left over, which is why six frames go out and
    // the last one starts at 280.
    ASSERT_TRUE(protocol.SetBlockLength(306));
    Bytes matrix(306);
    // The uint8_t counter wraps after 255, so the pattern still fills all 306 bytes with a known
    // sequence.
    std::iota(matrix.begin(), matrix.end(), uint8_t{1});
    ASSERT_EQ(protocol.WriteKeyMatrix(matrix, 0), kLinkOk);
    Bytes stored = fw.KeyMatrix();
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 306), matrix);
    auto sent = Sent(DeviceKind::Keyboard);
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[5].offset, 280);
    EXPECT_EQ(sent[5].length, 26);

    world->Log()->Clear();
    // Page 1 is refused before any frame is built, so the log stays empty.
    EXPECT_EQ(protocol.WriteKeyMatrix(matrix, 1), kLinkBadPage);
    EXPECT_TRUE(Sent(DeviceKind::Keyboard).empty());

    Bytes record(27, 0x11);
    ASSERT_EQ(protocol.WriteParameters(record, 0), kLinkOk);
    Bytes back(27);
    ASSERT_EQ(protocol.ReadParameters(back, 0), kLinkOk);
    EXPECT_EQ(back, record);

    Bytes colours(312, 0x22);
    // The data lands at 2 × 512 = 1024 in the light pages. Byte 1023 staying zero shows that
    // nothing was written in front of it.
    ASSERT_EQ(protocol.WriteLightData(colours, 2, 512), kLinkOk);
    EXPECT_EQ(fw.LightPages()[1024], 0x22);
    EXPECT_EQ(fw.LightPages()[1024 + 311], 0x22);
    EXPECT_EQ(fw.LightPages()[1023], 0x00);

    Bytes macro(200, 0x33);
    ASSERT_EQ(protocol.WriteMacroData(macro), kLinkOk);
    EXPECT_EQ(fw.MacroMemory()[199], 0x33);

    ASSERT_EQ(protocol.EnterHostLighting(), kLinkOk);
    EXPECT_TRUE(fw.HostLighting());
    Bytes frame(312, 0x44);
    ASSERT_EQ(protocol.StreamLightFrame(frame), kLinkOk);
    EXPECT_EQ(fw.LiveFrame()[311], 0x44);
    // The counter rises per chunk, not per frame: 312 bytes in 56-byte chunks make six.
    EXPECT_EQ(fw.Counters().streamedFrames, 6u);

    Bytes status(6);
    ASSERT_EQ(protocol.ReadStatus(status, 0), kLinkOk);
    EXPECT_EQ(status, fw.StatusBlock());
}

TEST_F(ProtocolFixture, MouseRecordAndShootPatternsOverTheReceiver)
{
    Connect(DeviceKind::Mouse, SimLink::Receiver);
    auto& fw = *world->Firmware(DeviceKind::Mouse);
    Bytes record(66, 0x5A);
    // The record goes to offset 2 × 128 = 256. Reading 71 bytes back and comparing only the first
    // 66 checks the write without depending on the bytes after it.
    ASSERT_EQ(protocol.WriteParameters(record, 2 * 128), kLinkOk);
    Bytes back(71);
    ASSERT_EQ(protocol.ReadParameters(back, 2 * 128), kLinkOk);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 66), record);

    world->Log()->Clear();
    Bytes shoot(100, 0x66);
    // 100 bytes go out as a chunk of 56 and a chunk of 44.
    ASSERT_EQ(protocol.WriteShootData(shoot), kLinkOk);
    EXPECT_EQ(fw.ShootMemory()[99], 0x66);
    auto sent = Sent(DeviceKind::Mouse, SimLink::Receiver);
    ASSERT_EQ(sent.size(), 2u); // 56-byte chunks even over the air
    EXPECT_EQ(sent[0].length, 56);
}

// A second program with the same keyboard open (korvalis-ctl beside the running program): every
// open handle gets every input report, so its replies wait unread in ours. A read of ours that
// follows must get the keyboard's answer to it, not theirs.
TEST_F(ProtocolFixture, AnotherProgramsRepliesAreNotTakenForOurAnswers)
{
    Connect(DeviceKind::Keyboard);
    auto& fw = *world->Firmware(DeviceKind::Keyboard);
    DeviceProtocol other{backend};
    ASSERT_TRUE(other.WiredChannel().Open(CommandPath(DeviceKind::Keyboard, SimLink::Cable), kHidOpenForCommands));
    other.SetOpen(true);
    other.SetLinkMode(kLinkModeWired);

    // 110 bytes need two replies, of 56 and 54 bytes. The shared keyboard also queues both of them
    // on our handle.
    Bytes pattern(110);
    std::iota(pattern.begin(), pattern.end(), uint8_t{0x40});
    fw.PokeParameters(0, pattern);
    Bytes theirs(110);
    ASSERT_EQ(other.ReadParameters(theirs, 0), kLinkOk); // two replies, also queued for us
    const uint8_t third = 2;
    fw.PokeParameters(0, std::span(&third, 1)); // the keyboard's button switches the profile

    std::array<uint8_t, 1> active{};
    // Had a queued reply been taken as the answer, this would read 0x40, the stale first byte of
    // the pattern, instead of 2.
    ASSERT_EQ(protocol.ReadParameters(active, 0), kLinkOk);
    EXPECT_EQ(active[0], 2);
    Bytes record(27);
    // A second read at offset 27 shows the queue was not left out of step: it must give pattern
    // bytes 27 to 53.
    ASSERT_EQ(protocol.ReadParameters(record, 27), kLinkOk);
    EXPECT_EQ(record, Bytes(pattern.begin() + 27, pattern.begin() + 54));
}

TEST_F(ProtocolFixture, ReceiverWithItsDeviceOutOfReach)
{
    Connect(DeviceKind::Keyboard, SimLink::Receiver);
    EXPECT_TRUE(protocol.QueryWirelessLink());
    ASSERT_TRUE(world->SetLinked(DeviceKind::Keyboard, false).Ok());
    EXPECT_FALSE(protocol.QueryWirelessLink());
    std::array<uint8_t, kDeviceInfoSize> info{};
    // Once unlinked, both plain reads and transfers fail as unreachable rather than timing out.
    // Relinking below restores service without reopening the channel.
    EXPECT_EQ(protocol.ReadDeviceInfo(info), kLinkUnreachable);
    EXPECT_EQ(protocol.BeginTransfer(), kLinkUnreachable);
    ASSERT_TRUE(world->SetLinked(DeviceKind::Keyboard, true).Ok());
    EXPECT_EQ(protocol.BeginTransfer(), kLinkOk);
}

TEST_F(ProtocolFixture, DeviceFaultsBecomeResultCodes)
{
    Connect(DeviceKind::Mouse);
    auto device = world->Device(DeviceKind::Mouse, SimLink::Cable);
    Bytes one(1);

    // A status error from the device maps to kLinkDeviceFailed, and a checksum complaint maps to
    // kLinkDeviceRefused; each fault here is given a count of one.
    device->AddFault({FaultKind::StatusError, 0, 1, 0});
    EXPECT_EQ(protocol.ReadParameters(one, 0), kLinkDeviceFailed);
    device->AddFault({FaultKind::StatusChecksum, 0, 1, 0});
    EXPECT_EQ(protocol.ReadParameters(one, 0), kLinkDeviceRefused);

    // A stray reply is absorbed by the second read.
    device->AddFault({FaultKind::StrayReply, 0, 1, 0});
    EXPECT_EQ(protocol.ReadParameters(one, 0), kLinkOk);

    // A failing chunk ends the read: the chunks after it are never sent.
    Bytes matrix(3 * 40, 0xEE);
    ASSERT_TRUE(protocol.SetBlockLength(120));
    device->AddFault({FaultKind::StatusError, 0x07, 1, 0});
    world->Log()->Clear();
    EXPECT_EQ(protocol.ReadKeyMatrix(matrix), kLinkDeviceFailed);
    EXPECT_EQ(Sent(DeviceKind::Mouse).size(), 1u);

    // No reply at all: both reads time out.
    device->AddFault({FaultKind::NoReply, 0, 1, 0});
    // A device that never answers surfaces as kLinkNotDone, not as one of the device's failure
    // codes.
    EXPECT_EQ(protocol.BeginTransfer(), kLinkNotDone);

    // A frame with a wrong checksum is refused by the firmware.
    auto frame = simtest::MakeFrame(0x05, 1, 0);
    // Flipping the low checksum byte makes the frame invalid. Transact still returns kLinkOk
    // because it only carries the exchange; the refusal shows in status byte 7 of the reply, which
    // CheckReplyStatus maps.
    frame[1] ^= 0xFF;
    std::array<uint8_t, 64> reply{};
    size_t got = 0;
    ASSERT_EQ(protocol.Transact(frame, reply, &got), kLinkOk);
    EXPECT_EQ(CheckReplyStatus(reply[7]), kLinkDeviceRefused);
}

TEST_F(ProtocolFixture, UnpluggedDeviceFailsTheWrite)
{
    Connect(DeviceKind::MousePad);
    ASSERT_TRUE(world->Unplug(DeviceKind::MousePad).Ok());
    // With the device gone, the first frame cannot even be written, so the failure is
    // kLinkWriteFailed rather than a time-out.
    EXPECT_EQ(protocol.BeginTransfer(), kLinkWriteFailed);
}

// While a checked transaction waits for a slow device, light frames give way instead of
// queueing: nothing of them goes out and each dropped chunk leaves its debug line.
TEST_F(ProtocolFixture, LightFramesGiveWayToACommandInFlight)
{
    Connect(DeviceKind::Keyboard);
    auto device = world->Device(DeviceKind::Keyboard, SimLink::Cable);
    // The 300 ms delay on command 0x01 keeps BeginTransfer in flight long enough for the light
    // frame to meet it.
    device->AddFault({FaultKind::Slow, 0x01, 1, 300});
    std::thread command([&] { EXPECT_EQ(protocol.BeginTransfer(), kLinkOk); });
    // Spin until the command thread has marked the protocol busy; otherwise the light frame could
    // go out before the command and not be dropped.
    while (!protocol.IsBusy()) {
        std::this_thread::yield();
    }
    std::vector<std::string> lines;
    // Debug lines are collected only while the frame is streamed.
    SetDebugSink([&](std::string_view line) { lines.emplace_back(line); });
    Bytes frame(312, 0x10);
    int result = protocol.StreamLightFrame(frame);
    SetDebugSink({});
    command.join();
    EXPECT_EQ(result, kLinkOk);
    // 312 bytes make six 56-byte chunks, each dropped with one such line, yet StreamLightFrame
    // still reports kLinkOk.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "放弃灯光数据"), 6);
    for (const SentFrame& f : Sent(DeviceKind::Keyboard)) {
        EXPECT_NE(f.code, 0x12);
    }
    EXPECT_EQ(world->Firmware(DeviceKind::Keyboard)->Counters().streamedFrames, 0u);
}

// The notification thread's path: read the event collection, unpack the report, take the first
// usage of the first button entry.
TEST_F(ProtocolFixture, NotificationCodeUnpacksFromTheEventCollection)
{
    ASSERT_TRUE(world->Plug(DeviceKind::Mouse, SimLink::Receiver).Ok());
    HidDevice events(backend);
    // The event collection is col03, separate from the col04 command collection that CommandPath
    // gives the other tests.
    ASSERT_TRUE(events.Open("sim:mouse-receiver#vid_3938&pid_1254&mi_01&col03", kHidOpenForCommands));
    ASSERT_TRUE(world->Notify(DeviceKind::Mouse, 0x1123).Ok());
    auto& buffer = events.ReportBuffer(HidReportKind::Input);
    size_t got = 0;
    ASSERT_TRUE(events.ReadReport(buffer, &got, 1000));
    auto& data = events.Data(HidReportKind::Input);
    ASSERT_TRUE(HidDevice::UnpackReport(buffer, HidReportKind::Input, data, events.Capabilities()));
    ASSERT_FALSE(data.empty());
    ASSERT_TRUE(data[0].isButtonData);
    ASSERT_FALSE(data[0].button.usages.empty());
    EXPECT_EQ(data[0].button.usages[0], 0x1123);
    // Notifying also changes the firmware's active profile, here to 3.
    EXPECT_EQ(world->Firmware(DeviceKind::Mouse)->ActiveProfile(), 3);
}

// Identification claims exactly the rows of each simulated device, and nothing of the boot
// interfaces.
TEST_F(ProtocolFixture, IdentificationClaimsTheTableRows)
{
    ASSERT_TRUE(world->Plug(DeviceKind::Keyboard).Ok());
    ASSERT_TRUE(world->Plug(DeviceKind::Keyboard, SimLink::Receiver).Ok());
    ASSERT_TRUE(world->Plug(DeviceKind::Mouse, SimLink::Receiver).Ok());
    ASSERT_TRUE(world->Plug(DeviceKind::MousePad).Ok());
    ASSERT_TRUE(world->Plug(DeviceKind::Headset).Ok());
    SlotList slots;
    HidDevice scanner(backend);
    std::vector<size_t> claimed;
    // One scanner handle and one slot list serve every enumerated path; a path that matches no
    // table row yields no slot.
    for (const std::string& path : world->EnumeratePaths()) {
        if (auto slot = IdentifyInterface(scanner, path, slots)) {
            claimed.push_back(*slot);
        }
    }
    // Sorted because enumeration order need not follow slot order. With this set of plugged
    // devices, slots 4 and 5 are expected to stay unclaimed.
    std::sort(claimed.begin(), claimed.end());
    EXPECT_EQ(claimed, (std::vector<size_t>{0, 1, 2, 3, 6, 7, 8, 9, 10}));
}

} // namespace
} // namespace korvalis::sim
