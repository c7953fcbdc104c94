// HidDevice and DeviceProtocol over the real hidraw backend: a recorded sysfs tree gives the
// node and its descriptor, a socket pair plays the device node, and a thread on the other end
// answers like the device's command interface.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "device_link/DeviceProtocol.h"
#include "device_link/SupportedDevices.h"
#include "platform/hid/HidrawBackend.h"
#include "platform/hid/SysfsTree.h"

namespace korvalis {
namespace {

// Each test gets a fresh temporary sysfs and dev tree holding hidraw node 3, and a backend rooted
// in it. openNode sends every open through m_nodes, so the opened node is one end of a socket
// pair, and m_nodes.Peer(m_node) hands out the other end. m_nodes is declared before m_backend, so
// the backend is destroyed before the nodes its hook refers to.
class HidrawLinkTest : public testing::Test {
protected:
    HidrawLinkTest()
    {
        test::WriteNode(m_root, {.number = 3});
        HidrawRoots roots;
        roots.sysfs = (m_root / "sys").string();
        roots.dev = (m_root / "dev").string();
        roots.openNode = [this](const std::string& path, int flags) { return m_nodes.Open(path, flags); };
        m_backend = std::make_shared<HidrawBackend>(roots);
        m_node = (m_root / "dev").string() + "/hidraw3";
    }

    // The collection goes in as two lower-case hex digits: Path(4) gives
    // "<root>/dev/hidraw3#vid_320f&pid_505b&mi_01&col04", and Path(3) ends in "col03".
    std::string Path(int collection) const
    {
        return m_node + Format("#vid_320f&pid_505b&mi_01&col%02x", collection);
    }

    test::TempDir m_root;
    test::FakeNodes m_nodes;
    std::shared_ptr<HidrawBackend> m_backend;
    std::string m_node;
};

// Collection 4 of the recorded descriptor is opened as the wired command channel, and its usage
// page and 64-byte output report come from that descriptor. The device thread answers two frames,
// one for BeginTransfer and one for ReadStatus, and puts a stray 3-byte report ahead of each
// reply. A0 to A5 only arrive if the reading side passes over that report and takes the 64-byte
// reply.
TEST_F(HidrawLinkTest, CommandsTravelAsFramesAndRepliesComeBackFiltered)
{
    DeviceProtocol protocol(m_backend);
    ASSERT_TRUE(protocol.WiredChannel().Open(Path(4), kHidOpenForCommands));
    EXPECT_EQ(protocol.WiredChannel().Capabilities().usagePage, 0xFF1C);
    EXPECT_EQ(protocol.WiredChannel().ReportBuffer(HidReportKind::Output).size(), 64u);
    protocol.SetOpen(true);
    protocol.SetLinkMode(kLinkModeWired);
    const int device = m_nodes.Peer(m_node);

    // The device: a consumer-key report of collection 3 first (not ours), then the echo.
    std::thread firmware([device] {
        std::vector<uint8_t> frame(64);
        for (int i = 0; i < 2; ++i) {
            // A short read or a closed peer ends the thread, so the join below does not wait
            // forever in recv.
            if (::recv(device, frame.data(), frame.size(), 0) != 64) {
                return;
            }
            const uint8_t key[] = {0x03, 0xE9, 0x00};
            ::send(device, key, sizeof key, 0);
            std::vector<uint8_t> reply(64, 0);
            reply[0] = 0x04;
            // The reply carries the request's byte 3 back in the same place and, from offset 8, as
            // many counting bytes as the request's byte 4 gives; the 6-byte status takes A0 to A5
            // from there.
            reply[3] = frame[3];
            for (int b = 0; b < frame[4]; ++b) {
                reply[8 + b] = static_cast<uint8_t>(0xA0 + b);
            }
            ::send(device, reply.data(), reply.size(), 0);
        }
    });
    EXPECT_EQ(protocol.BeginTransfer(), kLinkOk);
    std::vector<uint8_t> status(6);
    EXPECT_EQ(protocol.ReadStatus(status, 0), kLinkOk);
    EXPECT_EQ(status, (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
    firmware.join();
}

// The reader blocks in ReadReport with no timeout. Spinning on ReadPending makes Close land while
// that read is already waiting, not before it starts. Close from the main thread must wake it: the
// read returns false within 10 seconds and the device reports itself closed.
TEST_F(HidrawLinkTest, CloseFromAnotherThreadEndsAWaitingRead)
{
    HidDevice events(m_backend);
    ASSERT_TRUE(events.Open(Path(3), kHidOpenForCommands));
    auto reader = std::async(std::launch::async, [&events] {
        std::vector<uint8_t> report(3);
        size_t bytesRead = 0;
        return events.ReadReport(report, &bytesRead, kHidInfinite);
    });
    while (!events.ReadPending()) {
        std::this_thread::yield();
    }
    events.Close();
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(reader.get());
    EXPECT_FALSE(events.IsOpen());
}

// Node 0 carries the keyboard descriptor with a trailing zero byte, and node 1 a gamepad under
// another USB device path with its own vendor and product attributes. Enumeration yields every
// collection path, but only the keyboard's two are claimed: the event interface into slot 1 first,
// then the command interface, collection 4, into slot 0.
TEST(HidrawDetection, KeyboardWhoseDescriptorEndsInAStrayZeroIsStillClaimed)
{
    // The keyboard as some firmware builds present it, beside a gamepad with the same habit.
    test::TempDir root;
    test::FakeNodes nodes;
    test::WriteNode(root, {.number = 0, .descriptor = test::kKeyboardInterfaceDescriptorStrayZero});
    test::WriteNode(root, {.number = 1,
                           .usbDevice = "devices/pci0000:00/0000:00:14.0/usb1/1-3",
                           .interfaceNumber = 0,
                           .vendorId = 0x0079,
                           .productId = 0x0006,
                           .descriptor = test::kGamepadDescriptorStrayZero});
    HidrawRoots roots;
    roots.sysfs = (root / "sys").string();
    roots.dev = (root / "dev").string();
    roots.openNode = [&nodes](const std::string& path, int flags) { return nodes.Open(path, flags); };
    HidDevice scanner(std::make_shared<HidrawBackend>(roots));
    SlotList slots;

    ASSERT_TRUE(scanner.EnumerateInterfaces());
    std::vector<std::string> paths;
    std::vector<size_t> claimed;
    // NextPath returns null after the last enumerated path, which ends the scan.
    while (const std::string* path = scanner.NextPath()) {
        paths.push_back(*path);
        if (auto slot = IdentifyInterface(scanner, *path, slots)) {
            claimed.push_back(*slot);
        }
    }
    EXPECT_EQ(paths.size(), 5u) << "four keyboard collections and the gamepad";
    EXPECT_EQ(claimed, (std::vector<size_t>{1, 0})) << "the event and the command interface";
    EXPECT_EQ(slots[0].path, (root / "dev").string() + "/hidraw0#vid_320f&pid_505b&mi_01&col04");
}

// The transaction runs on its own thread. Once the device has taken the frame and the channel
// reports a pending read, the main thread closes the link. Finishing within half of
// kWirelessTimeoutMs shows that the close ended the wait, not the wireless timeout. A try_lock
// that succeeds from this thread shows the transaction released IoLock on its way out.
TEST_F(HidrawLinkTest, ClosingTheChannelEndsATransactionThatHoldsTheIoLock)
{
    DeviceProtocol protocol(m_backend);
    ASSERT_TRUE(protocol.WirelessChannel().Open(Path(4), kHidOpenForCommands));
    protocol.SetOpen(true);
    protocol.SetLinkMode(kLinkModeWireless);
    const int device = m_nodes.Peer(m_node);
    auto transaction = std::async(std::launch::async, [&protocol] {
        std::vector<uint8_t> status(6);
        return protocol.ReadStatus(status, 0);
    });
    // The device takes the frame and never answers; the reply read waits under the I/O lock.
    std::vector<uint8_t> frame(64);
    // Taking the whole 64-byte frame first means the request was written before the wait on
    // ReadPending begins.
    ASSERT_EQ(::recv(device, frame.data(), frame.size(), 0), 64);
    while (!protocol.WirelessChannel().ReadPending()) {
        std::this_thread::yield();
    }
    // Closed the way the device strip closes a link: without waiting for the I/O lock.
    protocol.SetOpen(false);
    protocol.WirelessChannel().Close();
    ASSERT_EQ(transaction.wait_for(std::chrono::milliseconds(kWirelessTimeoutMs / 2)), std::future_status::ready)
        << "the eventfd did not end the wait";
    EXPECT_EQ(transaction.get(), kLinkNotDone);
    EXPECT_TRUE(protocol.IoLock().try_lock()) << "the transaction let the I/O lock go";
    protocol.IoLock().unlock();
}

} // namespace
} // namespace korvalis
