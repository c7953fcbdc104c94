// Hot-plug: the detection pass runs at start-up and after each change a monitor reports, and
// only then. The udev path is played from a recorded uevent stream through the same monitor
// interface; the simulator's notification and the fallback scan go through it too.

#include "common/DeviceFixture.h"

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "common/TempDir.h"
#include "platform/hid/SocketHidBackend.h"
#include "sim/SimSocketServer.h"

using namespace korvalis;
using korvalis::test::DeviceStripTest;
using sim::DeviceKind;

namespace {

// Copies the view's bytes into the vector that ParseUevent takes; the sv literals below keep their
// embedded NUL separators, which a plain C string would cut off at the first one.
std::vector<uint8_t> Message(std::string_view text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// What the kernel sent when the keyboard's cable went in and out (recorded with its netlink
// uevent socket; SEQNUM and the bus path as they came). Only the hidraw events concern the
// detection; the USB, HID and input ones come first and must not start a pass on their own.
using namespace std::string_view_literals;
// Parses, but as a USB device it is no HID interface change, so playing it alone must leave the
// detection thread resting.
constexpr std::string_view kUsbAdd =
    "add@/devices/pci0000:00/0000:00:14.0/usb1/1-2\0ACTION=add\0DEVPATH=/devices/pci0000:00/0000:00:14.0/usb1/1-2\0"
    "SUBSYSTEM=usb\0DEVNAME=bus/usb/001/007\0DEVTYPE=usb_device\0PRODUCT=320f/505b/100\0SEQNUM=4507\0"sv;
constexpr std::string_view kHidAdd =
    "add@/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.1/0003:320F:505B.0008\0ACTION=add\0"
    "DEVPATH=/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.1/0003:320F:505B.0008\0SUBSYSTEM=hid\0"
    "HID_ID=0003:0000320F:0000505B\0HID_PHYS=usb-0000:00:14.0-2/input1\0SEQNUM=4511\0"sv;
// One hidraw node per interface, hidraw3 and hidraw4; kHidrawRemove0 removes only the first, which
// the test treats as enough to start the pass that finds the cable gone.
constexpr std::string_view kHidrawAdd0 =
    "add@/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:320F:505B.0007/hidraw/hidraw3\0ACTION=add\0"
    "DEVPATH=/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:320F:505B.0007/hidraw/hidraw3\0"
    "SUBSYSTEM=hidraw\0MAJOR=241\0MINOR=3\0DEVNAME=hidraw3\0SEQNUM=4510\0"sv;
constexpr std::string_view kHidrawAdd1 =
    "add@/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.1/0003:320F:505B.0008/hidraw/hidraw4\0ACTION=add\0"
    "DEVPATH=/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.1/0003:320F:505B.0008/hidraw/hidraw4\0"
    "SUBSYSTEM=hidraw\0MAJOR=241\0MINOR=4\0DEVNAME=hidraw4\0SEQNUM=4513\0"sv;
constexpr std::string_view kHidrawRemove0 =
    "remove@/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:320F:505B.0007/hidraw/hidraw3\0ACTION=remove\0"
    "DEVPATH=/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:320F:505B.0007/hidraw/hidraw3\0"
    "SUBSYSTEM=hidraw\0MAJOR=241\0MINOR=3\0DEVNAME=hidraw3\0SEQNUM=4530\0"sv;

// Each case gives whether ParseUevent returns a value and whether the parsed event counts as a
// hidraw add or remove; an unparsed case must therefore carry hidChange false.
TEST(Uevent, ParsesKernelMessagesAndRefusesWhatIsNot)
{
    struct Case {
        const char* name;
        std::string_view bytes;
        bool parsed;
        bool hidChange;
    };
    const Case cases[] = {
        {"hidraw node added", kHidrawAdd0, true, true},
        {"hidraw node removed", kHidrawRemove0, true, true},
        {"a USB device is no interface", kUsbAdd, true, false},
        {"the HID device comes before its node", kHidAdd, true, false},
        {"hidraw change is no add or remove", "change@/x/hidraw/hidraw3\0ACTION=change\0SUBSYSTEM=hidraw\0"sv, true, false},
        {"udev's own messages carry a binary header", "libudev\0\xfe\xed\xca\xfe"sv, false, false},
        {"cut off: the last field is not ended", "add@/x/hidraw/hidraw3\0ACTION=add\0SUBSYSTEM=hidr"sv, false, false},
        {"no header", "ACTION=add\0SUBSYSTEM=hidraw\0"sv, false, false},
        {"header and ACTION disagree", "add@/x/hidraw/hidraw3\0ACTION=remove\0SUBSYSTEM=hidraw\0"sv, false, false},
        {"empty", ""sv, false, false},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = Message(c.bytes);
        const std::optional<Uevent> event = ParseUevent(bytes);
        EXPECT_EQ(event.has_value(), c.parsed) << c.name;
        // The && stops before IsHidInterfaceChange when parsing failed, so an empty optional is
        // never dereferenced and reads as false.
        EXPECT_EQ(event && IsHidInterfaceChange(*event), c.hidChange) << c.name;
    }
    // Checks the fields taken from the header and body of the second node's add, not only whether
    // it parsed.
    const std::optional<Uevent> add = ParseUevent(Message(kHidrawAdd1));
    ASSERT_TRUE(add);
    EXPECT_EQ(add->devname, "hidraw4");
    EXPECT_EQ(add->devpath, "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.1/0003:320F:505B.0008/hidraw/hidraw4");
}

// A recorded stream played into one end of a datagram socket pair; the monitor reads the other.
class UeventPlayer {
public:
    // SOCK_SEQPACKET keeps each send as one record, so every recorded event reaches the monitor
    // whole and separately. If socketpair fails, only the expectation fails and both descriptors
    // stay -1.
    UeventPlayer()
    {
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, m_fds), 0);
    }
    // Only the sending end is closed here; the receiving end is meant to be handed to the monitor
    // by TakeMonitor.
    ~UeventPlayer()
    {
        if (m_fds[1] >= 0) {
            ::close(m_fds[1]);
        }
    }
    // Gives the receiving descriptor to the monitor and sets its slot to -1, so a second call
    // would hand out -1.
    std::unique_ptr<HotplugMonitor> TakeMonitor()
    {
        const int fd = m_fds[0];
        m_fds[0] = -1;
        return std::make_unique<UeventSocketMonitor>(fd, "udev (recorded)");
    }
    // A failed or short send ends Play through the ASSERT; the test that called it goes on.
    void Play(std::initializer_list<std::string_view> events)
    {
        for (std::string_view e : events) {
            ASSERT_EQ(::send(m_fds[1], e.data(), e.size(), 0), static_cast<ssize_t>(e.size()));
        }
    }

private:
    int m_fds[2] = {-1, -1};
};

class HotplugStripTest : public DeviceStripTest {
protected:
    // Handles what the detection thread posts until done() holds or about 5 s passed.
    bool HandleUntil(const std::function<bool()>& done)
    {
        // At least 1 ms of sleep per round and at most 5000 rounds, so about 5 s or more; done()
        // is asked once more at the end for the result.
        for (int i = 0; i < 5000 && !done(); ++i) {
            host.ProcessPosted();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    // Drains posted messages for a fixed wall time whatever happens, so that a later check can
    // show nothing was posted.
    void HandleFor(std::chrono::milliseconds time)
    {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) {
            host.ProcessPosted();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool KeyboardShown() { return StripItemOf(Keyboard())->IsOwnVisible(); }
};

// Start-up pass, then rest: a plug without uevents, then USB and HID uevents, must not run a pass;
// only the hidraw events do.
TEST_F(HotplugStripTest, TheDetectionRunsOnRecordedUeventsAndRestsBetweenThem)
{
    UeventPlayer player;
    makeMonitor = [&player] { return player.TakeMonitor(); };
    strip->StartDetection();
    EXPECT_EQ(strip->HotplugSource(), "udev (recorded)");
    ASSERT_TRUE(HandleUntil([&] { return firstScans == 1; })) << "one pass at start-up";
    // Waits 20 ms after the first scan before reading the pass count, so the thread is already
    // resting on the monitor when it is taken.
    HandleFor(std::chrono::milliseconds(20));
    const uint64_t resting = strip->DetectionPasses(); // the thread now waits for the monitor
    ASSERT_TRUE(world->Plug(DeviceKind::Keyboard));
    HandleFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(KeyboardShown()) << "no pass without a uevent";
    EXPECT_EQ(strip->DetectionPasses(), resting);

    player.Play({kUsbAdd, kHidAdd});
    HandleFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(KeyboardShown()) << "the USB and HID events do not concern the detection";
    EXPECT_EQ(strip->DetectionPasses(), resting);

    player.Play({kHidrawAdd0, kHidrawAdd1});
    EXPECT_TRUE(HandleUntil([&] { return KeyboardShown(); }));
    EXPECT_TRUE(Keyboard()->Protocol().IsOpen());

    // The simulated device goes before its remove uevent is played, so the pass that event starts
    // finds the cable gone.
    ASSERT_TRUE(world->Unplug(DeviceKind::Keyboard));
    player.Play({kHidrawRemove0});
    EXPECT_TRUE(HandleUntil([&] { return !KeyboardShown(); }));
    EXPECT_FALSE(Keyboard()->Protocol().IsOpen());

    strip->StopDetection();
    EXPECT_FALSE(strip->IsDetectionRunning());
    EXPECT_EQ(Debug("hot-plug: udev (recorded)"), 1);
}

TEST_F(HotplugStripTest, WithoutNotificationsTheFallbackScanFindsThePlug)
{
    strip->StartDetection(); // the in-process simulator has no notification of its own
    EXPECT_EQ(strip->HotplugSource(), "scan");
    EXPECT_EQ(Debug("hot-plug: scan"), 1);
    ASSERT_TRUE(world->Plug(DeviceKind::Keyboard));
    EXPECT_TRUE(HandleUntil([&] { return KeyboardShown(); }));
    strip->StopDetection();
}

TEST_F(HotplugStripTest, ABrokenNotificationFallsBackToTheScan)
{
    UeventPlayer player;
    makeMonitor = [&player] { return player.TakeMonitor(); };
    strip->StartDetection();
    ASSERT_TRUE(HandleUntil([&] { return firstScans == 1; }));
    // Destroying the player closes the sending end, so the monitor's socket sees its peer gone;
    // placement new rebuilds the object so its destructor at the end of the test runs on a valid
    // player.
    player.~UeventPlayer(); // the sending end goes away
    new (&player) UeventPlayer();
    // The strip is expected to give up the broken monitor and report the scan as its source.
    EXPECT_TRUE(HandleUntil([&] { return strip->HotplugSource() == "scan"; }));
    ASSERT_TRUE(world->Plug(DeviceKind::Keyboard));
    EXPECT_TRUE(HandleUntil([&] { return KeyboardShown(); }));
    strip->StopDetection();
}

// Uses a real socket server on its own thread and a backend that connects to it, instead of the
// in-process fixture.
TEST(SimulatorHotplug, TheSimulatorTellsItsClientsOfPlugsAndUnplugs)
{
    test::TempDir dir;
    const std::string socketPath = (dir / "devsim.sock").string();
    auto world = std::make_shared<sim::SimWorld>();
    sim::SimSocketServer server(world);
    ASSERT_TRUE(server.Listen(socketPath));
    std::thread serving([&] { server.Run(); });
    {
        SocketHidBackend backend(socketPath);
        std::unique_ptr<HotplugMonitor> monitor = backend.CreateHotplugMonitor();
        ASSERT_NE(monitor, nullptr);
        EXPECT_EQ(monitor->Name(), "simulator");
        // With no plug yet, a 50 ms wait must time out and return false.
        EXPECT_FALSE(monitor->WaitForChange(std::chrono::milliseconds(50))) << "nothing changed yet";
        // The server may not have taken the watch yet when the plug comes: retry the plug.
        bool seen = false;
        // Up to 50 tries of 100 ms; an unseen plug is undone at once so that the next plug is
        // again a change.
        for (int i = 0; i < 50 && !seen; ++i) {
            ASSERT_TRUE(backend.Control(R"({"command":"plug","device":"mousepad"})"));
            seen = monitor->WaitForChange(std::chrono::milliseconds(100));
            if (!seen) {
                ASSERT_TRUE(backend.Control(R"({"command":"unplug","device":"mousepad"})"));
            }
        }
        EXPECT_TRUE(seen);
        // The state is now unplugged whichever try was seen; this unplug must be reported within 5
        // s.
        ASSERT_TRUE(backend.Control(R"({"command":"unplug","device":"mousepad"})"));
        EXPECT_TRUE(monitor->WaitForChange(std::chrono::seconds(5)));
        // Interrupt comes from another thread and may run before the wait begins; the test expects
        // false either way.
        std::thread interrupter([&] { monitor->Interrupt(); });
        EXPECT_FALSE(monitor->WaitForChange(HotplugMonitor::kForever));
        interrupter.join();
    }
    // The backend and monitor have left their scope before the server is stopped and its thread
    // joined.
    server.Stop();
    serving.join();
}

} // namespace
