/*
 * Checks the socket backend, where the simulated world runs behind a Unix socket server and the
 * program reaches it through SocketHidBackend. ServedWorld starts a server thread on a socket in a
 * temporary directory. Each test plugs devices into that world directly and then talks to it only
 * through the client backend or raw sockets. The tests compare the remote backend with the
 * in-process one and cover pushed notifications, cancellation, server death, malformed peers on
 * either side and the connection bound. They end with round trips through the wire encoding and
 * its stream decoder.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>
#include <thread>

#include "../common/TempDir.h"
#include "SimTestUtil.h"
#include "platform/hid/SimWire.h"
#include "platform/hid/SocketHidBackend.h"
#include "sim/SimHidBackend.h"
#include "sim/SimSocketServer.h"
#include "sim/SimWorld.h"

namespace korvalis::sim {
namespace {

using simtest::Bytes;
using simtest::Exchange;
using simtest::MakeFrame;

// The four flags used for the command and event handles below. A handle opened with default
// HidOpenFlags, as in the first test, refuses writes.
constexpr HidOpenFlags kReadWrite{true, true, true, false};
// The command collection (col04) and the event collection (col03) of the keyboard on its cable,
// both on interface 1.
const std::string kCommandPath = "sim:keyboard-cable#vid_320f&pid_505b&mi_01&col04";
const std::string kEventPath = "sim:keyboard-cable#vid_320f&pid_505b&mi_01&col03";

// A simulator served from a thread of the test, as korvalis-devsim serves it.
class ServedWorld {
public:
    // The server listens before its thread starts, so clients made right after construction find
    // the socket. A failed Listen only fails the expectation, and the test goes on.
    ServedWorld() : world(std::make_shared<SimWorld>()), server(std::make_unique<SimSocketServer>(world))
    {
        path = (dir / "devsim.sock").string();
        Status listening = server->Listen(path);
        EXPECT_TRUE(listening.Ok()) << (listening.Ok() ? "" : listening.ErrorMessage());
        thread = std::thread([this] { server->Run(); });
    }
    ~ServedWorld() { Kill(); }

    // Stopping and then joining ends the serving thread. A second call finds the thread not
    // joinable and only resets the already empty server, so the destructor may follow an explicit
    // Kill.
    void Kill()
    {
        if (thread.joinable()) {
            server->Stop();
            thread.join();
        }
        server.reset();
    }

    // Declared first, the temporary directory exists before the constructor builds the socket
    // path. Because members are destroyed in reverse order, it also outlives the server.
    test::TempDir dir;
    std::string path;
    std::shared_ptr<SimWorld> world;
    std::unique_ptr<SimSocketServer> server;
    std::thread thread;
};

TEST(SocketBackendTest, EnumeratesOpensAndTransactsLikeTheInProcessBackend)
{
    ServedWorld served;
    ASSERT_TRUE(served.world->Plug(DeviceKind::Keyboard).Ok());
    ASSERT_TRUE(served.world->Plug(DeviceKind::Headset).Ok());
    SocketHidBackend backend(served.path);

    auto paths = backend.EnumerateInterfaces();
    ASSERT_TRUE(paths.Ok()) << paths.ErrorMessage();
    // The remote listing must equal the world's own, in the same order.
    EXPECT_EQ(paths.Value(), served.world->EnumeratePaths());

    // Every collection has the capabilities the in-process backend gives it.
    SimHidBackend local(served.world);
    for (const std::string& path : paths.Value()) {
        SCOPED_TRACE(path);
        // Both sides are opened with default flags. Their usage, and each report kind's length and
        // element counts, must agree.
        auto remote = backend.Open(path, HidOpenFlags{});
        auto near = local.Open(path, HidOpenFlags{});
        ASSERT_TRUE(remote.Ok() && near.Ok());
        auto a = remote.Value()->GetCapabilities().Value();
        auto b = near.Value()->GetCapabilities().Value();
        EXPECT_EQ(a.usagePage, b.usagePage);
        EXPECT_EQ(a.usage, b.usage);
        for (auto kind : {HidReportKind::Input, HidReportKind::Output, HidReportKind::Feature}) {
            EXPECT_EQ(a.Report(kind).byteLength, b.Report(kind).byteLength);
            EXPECT_EQ(a.Report(kind).buttons.size(), b.Report(kind).buttons.size());
            EXPECT_EQ(a.Report(kind).values.size(), b.Report(kind).values.size());
        }
        // Opened for reading only, it takes no reports.
        size_t n = 0;
        auto frame = MakeFrame(0x01);
        EXPECT_EQ(remote.Value()->WriteOutputReport(frame, 100, n), HidIoStatus::Failed);
    }

    auto c = backend.Open(kCommandPath, kReadWrite);
    ASSERT_TRUE(c.Ok()) << c.ErrorMessage();
    auto attributes = c.Value()->GetAttributes().Value();
    EXPECT_EQ(attributes.vendorId, 0x320F);
    EXPECT_EQ(attributes.productId, 0x505B);
    auto caps = c.Value()->GetCapabilities().Value();
    EXPECT_EQ(caps.usagePage, 0xFF1C);
    EXPECT_EQ(caps.usage, 0x92);
    EXPECT_EQ(caps.Report(HidReportKind::Output).byteLength, 64);

    // A device-info read of 34 bytes. The reply echoes the command code in byte 3 and carries its
    // payload from byte 8, where offset 5 holds the key count, 104.
    Bytes info = Exchange(*c.Value(), MakeFrame(0x03, 34, 0));
    ASSERT_EQ(info.size(), 64u);
    EXPECT_EQ(info[3], 0x03);
    EXPECT_EQ(info[8 + 5], 104);

    // The headset's light report goes through the control pipe.
    auto headset = backend.Open("sim:headset#vid_0c76&pid_1630&mi_03", kReadWrite);
    ASSERT_TRUE(headset.Ok()) << headset.ErrorMessage();
    Bytes light(17, 0);
    // A 17-byte report with 0x22 in byte 1 is accepted, and its byte 4 lands in the first headset
    // plane. With 0x01 in byte 1, the same report is refused.
    light[0] = 0xFF;
    light[1] = 0x22;
    light[2] = 0xAA;
    light[4] = 99;
    EXPECT_TRUE(headset.Value()->SetOutputReport(light).Ok());
    EXPECT_EQ(served.world->Firmware(DeviceKind::Headset)->HeadsetPlanes()[0], 99);
    light[1] = 0x01;
    EXPECT_FALSE(headset.Value()->SetOutputReport(light).Ok());

    // Several at once go out in one write and are answered each: a refused one in the middle is
    // reported, and the ones after it still reach the headset.
    Bytes second = light;
    light[1] = 0x22;
    light[4] = 11;
    // second was copied before light was changed, so it keeps 99 in byte 4 and differs only by its
    // refused target.
    second[1] = 0x01; // no such target
    Bytes third = light;
    third[4] = 33;
    const std::array<std::span<const uint8_t>, 3> batch{light, second, third};
    EXPECT_FALSE(headset.Value()->SetOutputReports(batch).Ok());
    // The plane ends at 33, the last report's value, so the batch went on past the refused middle
    // report yet still failed as a whole.
    EXPECT_EQ(served.world->Firmware(DeviceKind::Headset)->HeadsetPlanes()[0], 33) << "in order, all tried";
    const std::array<std::span<const uint8_t>, 2> good{third, light};
    EXPECT_TRUE(headset.Value()->SetOutputReports(good).Ok());
    // In this batch light comes last, so the plane ends at its 11.
    EXPECT_EQ(served.world->Firmware(DeviceKind::Headset)->HeadsetPlanes()[0], 11);

    // Control commands share the socket.
    auto answer = backend.Control(R"({"command":"unlink","device":"mouse"})");
    EXPECT_TRUE(answer.Ok());
    // The headset has no receiver to unlink from, so that command is refused, and text that is not
    // JSON is refused before any command is read.
    EXPECT_FALSE(backend.Control(R"({"command":"unlink","device":"headset"})").Ok());
    EXPECT_FALSE(backend.Control("not json").Ok());

    // A path the world does not list cannot be opened.
    EXPECT_FALSE(backend.Open("sim:nothing#vid_0000&pid_0000", kReadWrite).Ok());
}

TEST(SocketBackendTest, NotificationsArePushedAndUnplugEndsAWaitingRead)
{
    ServedWorld served;
    ASSERT_TRUE(served.world->Plug(DeviceKind::Keyboard).Ok());
    SocketHidBackend backend(served.path);
    auto events = backend.Open(kEventPath, HidOpenFlags{true, true, true, false});
    ASSERT_TRUE(events.Ok()) << events.ErrorMessage();

    // The server pushes the notification without any request; 0x0401 arrives low byte first, after
    // the leading 0x03.
    ASSERT_TRUE(served.world->Notify(DeviceKind::Keyboard, 0x0401).Ok());
    Bytes report(16);
    size_t n = 0;
    ASSERT_EQ(events.Value()->ReadInputReport(report, 2000, n), HidIoStatus::Ok);
    report.resize(n);
    EXPECT_EQ(report, (Bytes{0x03, 0x01, 0x04}));

    HidIoStatus waited = HidIoStatus::Ok;
    std::thread reader([&] {
        Bytes r(16);
        size_t got = 0;
        waited = events.Value()->ReadInputReport(r, kHidInfinite, got);
    });
    // The pause gives the reader time to block in its infinite wait before the unplug, which must
    // end the wait with Failed rather than leave it hanging.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(served.world->Unplug(DeviceKind::Keyboard).Ok());
    reader.join();
    EXPECT_EQ(waited, HidIoStatus::Failed);
}

TEST(SocketBackendTest, CancelEndsAWaitingRead)
{
    ServedWorld served;
    ASSERT_TRUE(served.world->Plug(DeviceKind::Keyboard).Ok());
    SocketHidBackend backend(served.path);
    auto c = backend.Open(kCommandPath, kReadWrite);
    ASSERT_TRUE(c.Ok());
    HidIoStatus waited = HidIoStatus::Ok;
    std::thread reader([&] {
        Bytes r(64);
        size_t got = 0;
        waited = c.Value()->ReadInputReport(r, kHidInfinite, got);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Cancel ends the blocked read with Cancelled, and the handle stays cancelled: the next write
    // is refused the same way.
    c.Value()->Cancel();
    reader.join();
    EXPECT_EQ(waited, HidIoStatus::Cancelled);
    size_t n = 0;
    auto frame = MakeFrame(0x01);
    EXPECT_EQ(c.Value()->WriteOutputReport(frame, 100, n), HidIoStatus::Cancelled);
}

// When the simulator dies, waiting reads and later writes fail at once instead of hanging, and
// the backend connects again once a simulator is back.
TEST(SocketBackendTest, ServerDeathFailsReadsAndWrites)
{
    auto served = std::make_unique<ServedWorld>();
    ASSERT_TRUE(served->world->Plug(DeviceKind::Keyboard).Ok());
    const std::string path = served->path;
    SocketHidBackend backend(path);
    auto c = backend.Open(kCommandPath, kReadWrite);
    ASSERT_TRUE(c.Ok());

    HidIoStatus waited = HidIoStatus::Ok;
    std::thread reader([&] {
        Bytes r(64);
        size_t got = 0;
        waited = c.Value()->ReadInputReport(r, kHidInfinite, got);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Killing the server while a read waits must fail that read. Afterwards, writes on the old
    // handle and a fresh enumeration fail too.
    served->Kill();
    reader.join();
    EXPECT_EQ(waited, HidIoStatus::Failed);
    size_t n = 0;
    auto frame = MakeFrame(0x01);
    EXPECT_EQ(c.Value()->WriteOutputReport(frame, 1000, n), HidIoStatus::Failed);
    EXPECT_FALSE(backend.EnumerateInterfaces().Ok());
    // Resetting runs the destructor's Kill again, which finds nothing left to stop.
    served.reset();
}

// A client that sends garbage is dropped; the others keep being served.
TEST(SocketBackendTest, MalformedClientIsDropped)
{
    ServedWorld served;
    ASSERT_TRUE(served.world->Plug(DeviceKind::Keyboard).Ok());
    SocketHidBackend good(served.path);
    ASSERT_TRUE(good.EnumerateInterfaces().Ok());

    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, served.path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The server rejects these leading bytes as a length prefix. MSG_NOSIGNAL keeps a closed
    // socket from raising SIGPIPE in the test.
    const uint8_t garbage[] = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3};
    ASSERT_EQ(::send(fd, garbage, sizeof(garbage), MSG_NOSIGNAL), static_cast<ssize_t>(sizeof(garbage)));
    char byte = 0;
    // recv returns 0 only on an orderly close, which here means the server dropped this client.
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0); // the server hung up
    ::close(fd);

    auto c = good.Open(kCommandPath, kReadWrite);
    ASSERT_TRUE(c.Ok());
    // The good client, which connected before the garbage was sent, still gets a reply echoing
    // command 0x01.
    EXPECT_EQ(Exchange(*c.Value(), MakeFrame(0x01))[3], 0x01);
}

// Counts this process's threads as the entries of /proc/self/task, which on Linux holds one entry
// per thread.
int ThreadsOfThisProcess()
{
    int n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        ++n;
    }
    return n;
}

// Returns a connected socket or -1, closing the socket when connect fails.
int ConnectTo(const std::string& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Idle connections used to cost one thread each without a bound (500 made 502 threads): one loop
// serves them all, past the bound a connection is closed at once, and the simulator goes on.
TEST(SocketBackendTest, IdleConnectionsAreBoundedAndRefusedPastTheLimit)
{
    ServedWorld served;
    ASSERT_TRUE(served.world->Plug(DeviceKind::Keyboard).Ok());
    const int before = ThreadsOfThisProcess();
    std::vector<int> idle;
    // Connecting 40 more than the bound must still succeed; the server answers those extra
    // connections by hanging up.
    for (size_t i = 0; i < SimSocketServer::kMaxClients + 40; ++i) {
        const int fd = ConnectTo(served.path);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    // The connections past the bound are hung up on.
    size_t refused = 0;
    for (size_t i = SimSocketServer::kMaxClients; i < idle.size(); ++i) {
        pollfd p{idle[i], POLLIN, 0};
        char byte = 0;
        // Each connection past the bound gets up to 5 s to show a hang-up: poll reports it
        // readable and recv returns 0.
        if (::poll(&p, 1, 5000) == 1 && ::recv(idle[i], &byte, 1, 0) == 0) {
            ++refused;
        }
    }
    EXPECT_EQ(refused, 40u);
    EXPECT_LE(served.server->ClientCount(), SimSocketServer::kMaxClients);
    // At most one thread more than before, however many connections are open.
    EXPECT_LE(ThreadsOfThisProcess() - before, 1) << "idle connections cost no thread";
    // Once idle clients leave, new ones are served again.
    for (int fd : idle) {
        ::close(fd);
    }
    SocketHidBackend client(served.path);
    bool served_again = false;
    // The server notices the closed connections on its own schedule, so the new client retries for
    // up to 100 × 20 ms = 2 s.
    for (int attempt = 0; attempt < 100 && !served_again; ++attempt) {
        served_again = client.EnumerateInterfaces().Ok();
        if (!served_again) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    EXPECT_TRUE(served_again);
}

// A server that answers with garbage: the client gives up on the connection at once.
TEST(SocketBackendTest, GarbageFromTheServerFailsTheCall)
{
    test::TempDir dir;
    const std::string path = (dir / "liar.sock").string();
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // The fake server reads one request, answers with the bad reply and then blocks until the
    // client hangs up. The join below therefore returns only because the client dropped the
    // connection.
    std::thread liar([&] {
        int fd = ::accept(listener, nullptr, nullptr);
        char request[256];
        [[maybe_unused]] ssize_t got = ::recv(fd, request, sizeof(request), 0);
        // A reply whose path list claims more bytes than it carries.
        const uint8_t garbage[] = {10, 0, 0, 0, 0x80, 1, 0, 0, 0, 1, 0, 0, 0, 0xFF};
        ::send(fd, garbage, sizeof(garbage), MSG_NOSIGNAL);
        ::recv(fd, request, sizeof(request), 0); // until the client hangs up
        ::close(fd);
    });
    SocketHidBackend backend(path);
    auto paths = backend.EnumerateInterfaces();
    EXPECT_FALSE(paths.Ok());
    liar.join();
    ::close(listener);
}

TEST(SocketBackendTest, SecondServerOnTheSameSocketIsRefused)
{
    ServedWorld served;
    SimSocketServer second(std::make_shared<SimWorld>());
    Status s = second.Listen(served.path);
    ASSERT_FALSE(s.Ok());
    // The second Listen must fail while the first server holds the path, with a message containing
    // "another".
    EXPECT_NE(s.ErrorMessage().find("another"), std::string::npos);
}

TEST(SimWireTest, MessagesSurviveTheRoundTrip)
{
    SimWireMessage open;
    open.type = SimWireType::OpenReply;
    open.request = 7;
    open.ok = 1;
    open.handle = 3;
    open.vendorId = 0x320F;
    open.productId = 0x505B;
    open.version = 0x0107;
    open.collection = 4;
    open.bytes = {1, 2, 3};
    SimWireMessage list;
    list.type = SimWireType::EnumerateReply;
    list.request = 8;
    list.paths = {"a", "", "sim:x"};

    // Two messages are encoded back to back: one with bytes, and one with paths that include an
    // empty string.
    SimWireStream stream;
    std::vector<uint8_t> both = EncodeSimWire(open);
    std::vector<uint8_t> second = EncodeSimWire(list);
    both.insert(both.end(), second.begin(), second.end());
    // Fed one byte at a time, the stream still finds both messages.
    std::vector<SimWireMessage> got;
    for (uint8_t b : both) {
        // Next returns Ok with no message while a message is incomplete, and returns the message
        // as soon as its last byte arrives.
        stream.Append(std::span(&b, 1));
        auto next = stream.Next();
        ASSERT_TRUE(next.Ok());
        if (next.Value()) {
            got.push_back(*next.Value());
        }
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].handle, 3u);
    EXPECT_EQ(got[0].collection, 4);
    EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(got[1].paths, list.paths);
}

TEST(SimWireTest, MalformedBodiesAreRejected)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
    };
    const Case cases[] = {
        {"empty", {}},
        {"unknown type", {0x55, 0, 0, 0, 0}},
        {"truncated request number", {0x10, 1, 2}},
        {"text longer than the body", {0x11, 1, 0, 0, 0, 3, 0xFF, 0xFF, 0, 0, 'a'}},
        {"bytes left over", {0x10, 1, 0, 0, 0, 9}},
        {"too many paths", {0x80, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"a change notice carries no fields", {0xA2, 1}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Each case must fail to decode, from an empty body to a change notice that carries
        // fields.
        EXPECT_FALSE(DecodeSimWireBody(tc.body).Ok());
    }
    // A stream whose length prefix is absurd breaks and stays broken.
    SimWireStream stream;
    const uint8_t huge[] = {0, 0, 0, 0x40};
    stream.Append(huge);
    EXPECT_FALSE(stream.Next().Ok());
    // Once broken, the stream refuses even a valid message appended later.
    EXPECT_TRUE(stream.Broken());
    auto fine = EncodeSimWire(SimWireMessage{});
    stream.Append(fine);
    EXPECT_FALSE(stream.Next().Ok());
}

} // namespace
} // namespace korvalis::sim
