/*
 * These tests run HidrawBackend over a fake tree of sys and dev folders inside a temporary
 * directory. Node opens are routed to FakeNodes, whose Peer gives the device end of each node as a
 * socket. Enumeration must produce interface paths of the form
 * "<node>#vid_xxxx&pid_xxxx&mi_xx&colxx". Open must check each path against sysfs and the report
 * descriptor. Reads must keep only the reports of the opened collection, and writes, cancelling
 * and a vanished node must end transfers with the expected status. A backend built with its real
 * roots is expected to refuse work while KORVALIS_FORBID_REAL_HID is set.
 */
#include "platform/hid/HidrawBackend.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include "SysfsTree.h"
#include "TestDescriptors.h"
#include "common/TempDir.h"
#include "platform/Text.h"

namespace korvalis {
namespace {

namespace fs = std::filesystem;
using test::FakeNodes;
using test::NodeSpec;
using test::TempDir;
using test::WriteNode;

class HidrawBackendTest : public testing::Test {
protected:
    // Each call builds a fresh backend over the same temporary tree. Its roots point into m_root
    // and its opens go to m_nodes, so the real /sys and /dev are never read.
    HidrawBackend MakeBackend()
    {
        HidrawRoots roots;
        roots.sysfs = (m_root / "sys").string();
        roots.dev = (m_root / "dev").string();
        // The lambda captures this, so a backend made here must not outlive the fixture.
        roots.openNode = [this](const std::string& path, int flags) { return m_nodes.Open(path, flags); };
        return HidrawBackend(roots);
    }
    // Builds the path the backend reports for a node; for example, Dev("hidraw1") gives
    // "<root>/dev/hidraw1".
    std::string Dev(const std::string& rest) const { return (m_root / "dev").string() + "/" + rest; }
    // Sends one report from the device side of a node. An ASSERT in a void helper returns only
    // from the helper, and the calling test then goes on.
    static void Send(int fd, const std::vector<uint8_t>& report)
    {
        ASSERT_EQ(::send(fd, report.data(), report.size(), 0), static_cast<ssize_t>(report.size()));
    }

    TempDir m_root;
    FakeNodes m_nodes;
};

// Nodes are written as 10, 2, 3 and 4, and the expected order is 2, 3, 10. That is numeric order,
// whereas text order would put "hidraw10" before "hidraw2". Node 2 uses the defaults of four
// collections, so it gives four "&colNN" paths. Node 3 sits under a virtual device and gets no
// "&mi". Node 4 gives no path at all.
TEST_F(HidrawBackendTest, EnumeratesOnePathPerTopLevelCollectionInNodeOrder)
{
    WriteNode(m_root, {.number = 10,
                       .usbDevice = "devices/pci0000:00/0000:00:14.0/usb1/1-4",
                       .interfaceNumber = 3,
                       .vendorId = 0x0C76,
                       .productId = 0x1630,
                       .descriptor = test::kHeadsetDescriptor});
    WriteNode(m_root, {.number = 2});
    NodeSpec bluetooth{
        .number = 3, .usbDevice = "devices/virtual/misc/uhid", .interfaceNumber = std::nullopt};
    bluetooth.descriptor = test::kBootKeyboardDescriptor;
    WriteNode(m_root, bluetooth);
    NodeSpec broken{.number = 4, .usbDevice = "devices/pci0000:00/0000:00:14.0/usb1/1-5"};
    // Because its descriptor fails to parse, node 4 is left out, while the scan as a whole still
    // succeeds.
    broken.descriptor = {0x05, 0x01, 0xA1, 0x01}; // collection never closed
    WriteNode(m_root, broken);

    HidrawBackend backend = MakeBackend();
    Result<std::vector<std::string>> paths = backend.EnumerateInterfaces();
    ASSERT_TRUE(paths.Ok()) << paths.ErrorMessage();
    const std::vector<std::string> expected = {
        Dev("hidraw2#vid_320f&pid_505b&mi_01&col01"),
        Dev("hidraw2#vid_320f&pid_505b&mi_01&col02"),
        Dev("hidraw2#vid_320f&pid_505b&mi_01&col03"),
        Dev("hidraw2#vid_320f&pid_505b&mi_01&col04"),
        Dev("hidraw3#vid_320f&pid_505b"),        // not on USB: no interface number
        Dev("hidraw10#vid_0c76&pid_1630&mi_03"), // one collection: no "&col"
    };
    EXPECT_EQ(paths.Value(), expected);
}

TEST_F(HidrawBackendTest, NodeInfoReadsIdsVersionAndInterfaceFromSysfs)
{
    // Only bcdDevice is set here. The ids, the interface number and the descriptor come from
    // WriteNode's defaults, and the version is read from bcdDevice.
    WriteNode(m_root, {.number = 0, .bcdDevice = 0x0203});
    Result<HidrawBackend::NodeInfo> info = MakeBackend().ReadNodeInfo("hidraw0");
    ASSERT_TRUE(info.Ok()) << info.ErrorMessage();
    EXPECT_EQ(info.Value().vendorId, 0x320F);
    EXPECT_EQ(info.Value().productId, 0x505B);
    EXPECT_EQ(info.Value().version, 0x0203);
    EXPECT_EQ(info.Value().interfaceNumber, 1);
    EXPECT_EQ(info.Value().descriptor, test::kKeyboardInterfaceDescriptor);

    // Both a name that climbs out of the class folder and a node that does not exist are refused.
    EXPECT_FALSE(MakeBackend().ReadNodeInfo("../hidraw0").Ok());
    EXPECT_FALSE(MakeBackend().ReadNodeInfo("hidraw7").Ok());
}

// Without even a sysfs folder, the scan reports success with no paths rather than an error.
TEST_F(HidrawBackendTest, MissingClassFolderIsAnEmptyScan)
{
    Result<std::vector<std::string>> paths = MakeBackend().EnumerateInterfaces();
    ASSERT_TRUE(paths.Ok());
    EXPECT_TRUE(paths.Value().empty());
}

// The backend here uses its default roots. The check before it requires the test run to set the
// variable. Both enumeration and open must fail, stderr must name the variable, and the scan's
// error must say "forbidden".
TEST(HidrawBackendForbidden, RealRootsAreRefusedLoudlyWhileTestsRun)
{
    ASSERT_NE(std::getenv("KORVALIS_FORBID_REAL_HID"), nullptr);
    HidrawBackend backend;
    testing::internal::CaptureStderr();
    Result<std::vector<std::string>> paths = backend.EnumerateInterfaces();
    Result<std::shared_ptr<HidConnection>> opened =
        backend.Open("/dev/hidraw0#vid_320f&pid_505b", HidOpenFlags{});
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(paths.Ok());
    EXPECT_FALSE(opened.Ok());
    EXPECT_NE(stderrText.find("KORVALIS_FORBID_REAL_HID"), std::string::npos);
    EXPECT_NE(paths.ErrorMessage().find("forbidden"), std::string::npos);
}

// Collection 4 of the default descriptor is the command interface, with usage page 0xFF1C, usage
// 0x92 and a 64-byte output report. The version comes from bcdDevice 0x0110.
TEST_F(HidrawBackendTest, OpenGivesTheCollectionsCapabilitiesAndAttributes)
{
    WriteNode(m_root, {.number = 1, .bcdDevice = 0x0110});
    HidrawBackend backend = MakeBackend();
    Result<std::shared_ptr<HidConnection>> opened =
        backend.Open(Dev("hidraw1#vid_320f&pid_505b&mi_01&col04"), HidOpenFlags{true, true, true, false});
    ASSERT_TRUE(opened.Ok()) << opened.ErrorMessage();
    // LastFlags holds the flags of the most recent open. Masking with O_ACCMODE keeps only the
    // access mode: the first flag set opens read-write, and empty flags open read-only.
    EXPECT_EQ(m_nodes.LastFlags() & O_ACCMODE, O_RDWR);
    Result<HidCapabilities> caps = opened.Value()->GetCapabilities();
    Result<HidAttributes> attributes = opened.Value()->GetAttributes();
    ASSERT_TRUE(caps.Ok());
    ASSERT_TRUE(attributes.Ok());
    EXPECT_EQ(caps.Value().usagePage, 0xFF1C);
    EXPECT_EQ(caps.Value().usage, 0x92);
    EXPECT_EQ(caps.Value().Report(HidReportKind::Output).byteLength, 64);
    EXPECT_EQ(attributes.Value().vendorId, 0x320F);
    EXPECT_EQ(attributes.Value().productId, 0x505B);
    EXPECT_EQ(attributes.Value().versionNumber, 0x0110);

    ASSERT_TRUE(backend.Open(Dev("hidraw1#vid_320f&pid_505b&mi_01&col03"), HidOpenFlags{}).Ok());
    EXPECT_EQ(m_nodes.LastFlags() & O_ACCMODE, O_RDONLY);
}

TEST_F(HidrawBackendTest, OpenRefusesPathsThatDoNotNameACollectionOfThatDevice)
{
    WriteNode(m_root, {.number = 1});
    HidrawBackend backend = MakeBackend();
    // Each path must fail to open. The product id is checked against sysfs, so a reused node is
    // caught. The collection number must exist. A multi-collection node must name a collection.
    // The node must exist. The path must lie under the device root and must not climb with "..".
    const std::string cases[] = {
        Dev("hidraw1#vid_320f&pid_5001&mi_01&col04"), // another product: the node was reused
        Dev("hidraw1#vid_320f&pid_505b&mi_01&col05"), // only four collections
        Dev("hidraw1#vid_320f&pid_505b&mi_01"),       // several collections, none named
        Dev("hidraw9#vid_320f&pid_505b&mi_01&col01"), // no such node
        "/tmp/elsewhere#vid_320f&pid_505b",           // outside the device root
        Dev("../hidraw1#vid_320f&pid_505b&mi_01&col01"),
    };
    for (const std::string& path : cases) {
        EXPECT_FALSE(backend.Open(path, HidOpenFlags{}).Ok()) << path;
    }
}

// The node carries the reports of every collection, and the connection for collection 4 keeps only
// those starting with id 0x04. The collection-3 key report sent first is therefore skipped, and
// the 64-byte command reply is the one read.
TEST_F(HidrawBackendTest, ReadDeliversOnlyTheReportsOfTheOpenedCollection)
{
    WriteNode(m_root, {.number = 1});
    HidrawBackend backend = MakeBackend();
    auto opened =
        backend.Open(Dev("hidraw1#vid_320f&pid_505b&mi_01&col04"), HidOpenFlags{true, true, true, false});
    ASSERT_TRUE(opened.Ok());
    HidConnection& connection = *opened.Value();
    const int peer = m_nodes.Peer(Dev("hidraw1"));

    Send(peer, {0x03, 0xE9, 0x00});      // consumer key: collection 3
    std::vector<uint8_t> command(64, 0); // command reply: collection 4
    command[0] = 0x04;
    command[3] = 0x05;
    Send(peer, command);

    std::vector<uint8_t> buffer(64, 0xEE);
    // The buffer and count are preset to values the read cannot produce, so the checks show that
    // both were overwritten.
    size_t bytesRead = 99;
    ASSERT_EQ(connection.ReadInputReport(buffer, 1000, bytesRead), HidIoStatus::Ok);
    EXPECT_EQ(bytesRead, 64u);
    EXPECT_EQ(buffer, command);

    // A report longer than the buffer is cut to it.
    Send(peer, command);
    // A 64-byte report read into 8 bytes reports 8 bytes read. Byte 3 still carries the 0x05 set
    // in the command.
    std::vector<uint8_t> small(8, 0);
    ASSERT_EQ(connection.ReadInputReport(small, 1000, bytesRead), HidIoStatus::Ok);
    EXPECT_EQ(bytesRead, 8u);
    EXPECT_EQ(small[3], 0x05);

    // Nothing for this collection: the time-out ends the wait.
    Send(peer, {0x03, 0xEA, 0x00});
    // Only a collection-3 report is pending, so after 20 ms the read gives TimedOut with zero
    // bytes.
    EXPECT_EQ(connection.ReadInputReport(buffer, 20, bytesRead), HidIoStatus::TimedOut);
    EXPECT_EQ(bytesRead, 0u);
}

// The boot keyboard descriptor has no report ids. The node's 8-byte report arrives with 0x00 in
// front, making 9 bytes, which matches the input length of 9 that the descriptor parser reports.
TEST_F(HidrawBackendTest, ReportsWithoutIdsGetAZeroIdByteInFront)
{
    WriteNode(m_root, {.number = 5, .descriptor = test::kBootKeyboardDescriptor});
    HidrawBackend backend = MakeBackend();
    auto opened = backend.Open(Dev("hidraw5#vid_320f&pid_505b&mi_01"), HidOpenFlags{});
    ASSERT_TRUE(opened.Ok()) << opened.ErrorMessage();
    Send(m_nodes.Peer(Dev("hidraw5")), {0x02, 0x00, 0x04, 0, 0, 0, 0, 0});
    std::vector<uint8_t> buffer(9, 0xEE);
    size_t bytesRead = 0;
    ASSERT_EQ(opened.Value()->ReadInputReport(buffer, 1000, bytesRead), HidIoStatus::Ok);
    EXPECT_EQ(bytesRead, 9u);
    EXPECT_EQ(buffer, (std::vector<uint8_t>{0x00, 0x02, 0x00, 0x04, 0, 0, 0, 0, 0}));
}

TEST_F(HidrawBackendTest, WritesAndSetOutputReportReachTheNode)
{
    WriteNode(m_root, {.number = 1});
    HidrawBackend backend = MakeBackend();
    auto opened =
        backend.Open(Dev("hidraw1#vid_320f&pid_505b&mi_01&col04"), HidOpenFlags{true, true, true, false});
    ASSERT_TRUE(opened.Ok());
    const int peer = m_nodes.Peer(Dev("hidraw1"));
    std::vector<uint8_t> frame(64, 0);
    frame[0] = 0x04;
    frame[3] = 0x01;
    size_t written = 0;
    // The 64-byte frame, id byte included, reaches the node unchanged, and the peer receives
    // exactly those 64 bytes.
    ASSERT_EQ(opened.Value()->WriteOutputReport(frame, 1000, written), HidIoStatus::Ok);
    EXPECT_EQ(written, 64u);
    std::vector<uint8_t> received(128, 0);
    ASSERT_EQ(::recv(peer, received.data(), received.size(), 0), 64);
    received.resize(64);
    EXPECT_EQ(received, frame);

    // A socket knows no HIDIOCSOUTPUT, like a kernel before 5.11: the report goes out by write().
    const std::vector<uint8_t> light = {0x02, 0x10, 0x20, 0x30};
    // SetOutputReport still succeeds, and the peer receives exactly the four bytes.
    ASSERT_TRUE(opened.Value()->SetOutputReport(light).Ok());
    received.assign(128, 0);
    ASSERT_EQ(::recv(peer, received.data(), received.size(), 0), 4);
    received.resize(4);
    EXPECT_EQ(received, light);
}

// The reader waits with no time limit on a node that never sends. Cancel from this thread must end
// that read with Cancelled. Later reads and writes must then return Cancelled at once, so the
// cancel stays in force.
TEST_F(HidrawBackendTest, CancelEndsAnInfiniteReadAtOnceAndStays)
{
    WriteNode(m_root, {.number = 1});
    HidrawBackend backend = MakeBackend();
    auto opened = backend.Open(Dev("hidraw1#vid_320f&pid_505b&mi_01&col04"), HidOpenFlags{});
    ASSERT_TRUE(opened.Ok());
    std::shared_ptr<HidConnection> connection = opened.Value();

    // The shared_ptr is copied into the task, so the connection lives at least as long as the
    // reader.
    auto reader = std::async(std::launch::async, [connection] {
        std::vector<uint8_t> buffer(64);
        size_t bytesRead = 0;
        return connection->ReadInputReport(buffer, kHidInfinite, bytesRead);
    });
    // The reader cannot finish by itself: nothing is ever sent.
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    connection->Cancel();
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(reader.get(), HidIoStatus::Cancelled);

    std::vector<uint8_t> buffer(64);
    size_t bytesRead = 0;
    EXPECT_EQ(connection->ReadInputReport(buffer, kHidInfinite, bytesRead), HidIoStatus::Cancelled);
    EXPECT_EQ(connection->WriteOutputReport(buffer, kHidInfinite, bytesRead), HidIoStatus::Cancelled);
}

// Shutting down the peer in both directions makes even a read without a time limit end, with
// Failed rather than TimedOut.
TEST_F(HidrawBackendTest, NodeThatGoesAwayFailsTheRead)
{
    WriteNode(m_root, {.number = 1});
    HidrawBackend backend = MakeBackend();
    auto opened = backend.Open(Dev("hidraw1#vid_320f&pid_505b&mi_01&col04"), HidOpenFlags{});
    ASSERT_TRUE(opened.Ok());
    ::shutdown(m_nodes.Peer(Dev("hidraw1")), SHUT_RDWR);
    std::vector<uint8_t> buffer(64);
    size_t bytesRead = 0;
    EXPECT_EQ(opened.Value()->ReadInputReport(buffer, kHidInfinite, bytesRead), HidIoStatus::Failed);
}

// Vendor and product ids are printed as four lowercase hex digits, and the interface and
// collection as two. With 1, 1 in the last two arguments, the "&col" part is left out. An
// interface number of -1 leaves out "&mi".
TEST(HidrawPath, NamesCollectionsOnlyWhenThereAreSeveral)
{
    EXPECT_EQ(MakeHidrawInterfacePath("/dev/hidraw3", 0x320F, 0x505B, 1, 4, 4),
              "/dev/hidraw3#vid_320f&pid_505b&mi_01&col04");
    EXPECT_EQ(MakeHidrawInterfacePath("/dev/hidraw3", 0x0C76, 0x1630, 3, 1, 1),
              "/dev/hidraw3#vid_0c76&pid_1630&mi_03");
    EXPECT_EQ(MakeHidrawInterfacePath("/dev/hidraw3", 0x1, 0x2, -1, 1, 1), "/dev/hidraw3#vid_0001&pid_0002");
}

} // namespace
} // namespace korvalis
