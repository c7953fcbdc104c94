/*
 * Covers the message bus wire format and its connection. EncodeBusFrame and DecodeBusFrame must
 * round-trip each frame kind exactly and refuse malformed frames with a reason. BusFrameReader
 * must rebuild frames from a stream cut at any point, and must stay failed once a header is bad.
 * The device table must fit its fixed-size block. A peer thread on a private Unix socket checks
 * that Call waits for its own reply while keeping earlier frames for Receive.
 */
#include "platform/MessageBus.h"

#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace korvalis {
namespace {

using namespace std::chrono_literals;

// Encodes through the real encoder; a refusal is recorded as a test failure and gives empty bytes.
std::vector<uint8_t> Bytes(const BusFrame& f)
{
    auto bytes = EncodeBusFrame(f);
    EXPECT_TRUE(bytes.Ok()) << (bytes.Ok() ? "" : bytes.ErrorMessage());
    return bytes.Ok() ? bytes.Value() : std::vector<uint8_t>{};
}

// Builds a frame by hand, bypassing the encoder's checks, so malformed frames can be made. The
// layout is the mark bytes, 16-bit type, 16-bit flags and 32-bit length, all little-endian, then
// the payload. With a four-byte mark the header is 12 bytes.
std::vector<uint8_t> Raw(std::string_view magic, uint16_t type, uint16_t flags, uint32_t length,
                         std::vector<uint8_t> payload)
{
    std::vector<uint8_t> out(magic.begin(), magic.end());
    out.push_back(static_cast<uint8_t>(type));
    out.push_back(static_cast<uint8_t>(type >> 8));
    out.push_back(static_cast<uint8_t>(flags));
    out.push_back(static_cast<uint8_t>(flags >> 8));
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(length >> (8 * i)));
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

TEST(MessageBusFraming, EveryKindSurvivesTheWireExactly)
{
    // Byte i holds i*7 truncated to 8 bits, so a dropped or shifted byte changes the comparison.
    std::vector<uint8_t> frame(2000);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<uint8_t>(i * 7);
    }
    // INT64_MAX and INT64_MIN as lParam check that all eight bytes travel; wParam -3 checks a
    // negative value.
    const BusFrame frames[] = {
        BusFrame::Hello(kAudioCompanionPeer),
        BusFrame::Message("Game_Kill", -3, INT64_MAX, true),
        BusFrame::Message(kRecorderCommandMessage, kRecorderAttach, INT64_MIN),
        BusFrame::CopyData(kCopyDataAudioFrame, 77, frame),
        BusFrame::CopyData(kCopyDataAudioColour, 0, std::vector<uint8_t>(24, 0xAB), true),
        BusFrame::CopyData(kCopyDataDeviceTable, 1, std::vector<uint8_t>(1024, 1)),
        BusFrame::Reply(-1),
    };
    for (const BusFrame& f : frames) {
        SCOPED_TRACE(static_cast<int>(f.type));
        const std::vector<uint8_t> bytes = Bytes(f);
        auto back = DecodeBusFrame(bytes);
        ASSERT_TRUE(back.Ok()) << back.ErrorMessage();
        const BusFrame& b = back.Value();
        EXPECT_EQ(b.type, f.type);
        EXPECT_EQ(b.flags, f.flags);
        EXPECT_EQ(b.name, f.name);
        EXPECT_EQ(b.wParam, f.wParam);
        EXPECT_EQ(b.lParam, f.lParam);
        EXPECT_EQ(b.kind, f.kind);
        EXPECT_EQ(b.data, f.data);
        EXPECT_EQ(b.result, f.result);
    }
    // The header as documented: mark, type, flags, length, all little-endian.
    EXPECT_EQ(Bytes(BusFrame::Reply(1)), Raw("KVB1", 4, 0, 8, {1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(MessageBusFraming, BadFramesAreRefusedWithAReason)
{
    // Each malformed frame must be refused, and its message must contain the fragment in the third
    // field. The lengths check both too short and too long. A reply needs 8 payload bytes, and a
    // message needs 16 bytes of numbers plus a non-empty name without control bytes and of at most
    // 64 bytes.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* says;
    } cases[] = {
        {"empty", {}, "shorter than its header"},
        {"header cut", {'K', 'V', 'B', '1', 2, 0}, "shorter than its header"},
        {"wrong mark", Raw("KVB2", 4, 0, 8, std::vector<uint8_t>(8)), "mark"},
        {"payload shorter than announced", Raw("KVB1", 4, 0, 8, std::vector<uint8_t>(7)), "holds 7"},
        {"payload longer than announced", Raw("KVB1", 4, 0, 8, std::vector<uint8_t>(9)), "holds 9"},
        {"announces too much", Raw("KVB1", 3, 0, 0xFFFFFFFF, {}), "at most"},
        {"unknown type", Raw("KVB1", 9, 0, 0, {}), "unknown type 9"},
        {"unknown flag", Raw("KVB1", 4, 2, 8, std::vector<uint8_t>(8)), "flags"},
        {"reply of 4 bytes", Raw("KVB1", 4, 0, 4, std::vector<uint8_t>(4)), "reply of 4"},
        {"empty name", Raw("KVB1", 1, 0, 0, {}), "name of 0"},
        {"name with a control byte", Raw("KVB1", 1, 0, 3, {'a', '\n', 'b'}), "0x0a"},
        {"name too long", Raw("KVB1", 1, 0, 65, std::vector<uint8_t>(65, 'x')), "name of 65"},
        {"message without numbers", Raw("KVB1", 2, 0, 10, std::vector<uint8_t>(10, 'x')), "message of 10"},
        {"message without a name", Raw("KVB1", 2, 0, 16, std::vector<uint8_t>(16)), "name of 0"},
        {"audio frame one value short", Raw("KVB1", 3, 0, 12 + 1996, [] {
             // A copy-data payload is a 12-byte prefix whose first byte is the kind, followed by
             // the data. Here 1996 data bytes are 4 short of the 2000-byte audio frame that
             // round-trips.
             std::vector<uint8_t> p(12 + 1996);
             p[0] = 1;
             return p;
         }()), "kind 1 of 1996"},
        {"colour block too long", Raw("KVB1", 3, 0, 12 + 28, [] {
             // 28 bytes, where the 24-byte colour block round-trips.
             std::vector<uint8_t> p(12 + 28);
             p[0] = 2;
             return p;
         }()), "kind 2 of 28"},
        {"unknown copy-data kind", Raw("KVB1", 3, 0, 12 + 4, [] {
             std::vector<uint8_t> p(12 + 4);
             p[0] = 3;
             return p;
         }()), "unknown kind 3"},
        {"copy-data without its kind", Raw("KVB1", 3, 0, 6, std::vector<uint8_t>(6)), "copy-data of 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto decoded = DecodeBusFrame(c.bytes);
        ASSERT_FALSE(decoded.Ok());
        EXPECT_NE(decoded.ErrorMessage().find(c.says), std::string::npos) << decoded.ErrorMessage();
    }
    // Nothing that could not be read back is ever sent.
    EXPECT_FALSE(EncodeBusFrame(BusFrame::Message("", 0, 0)).Ok());
    EXPECT_FALSE(EncodeBusFrame(BusFrame::Message("Game Start", 0, 0)).Ok());
    EXPECT_FALSE(EncodeBusFrame(BusFrame::CopyData(kCopyDataAudioFrame, 0, std::vector<uint8_t>(1999))).Ok());
    EXPECT_FALSE(EncodeBusFrame(BusFrame::CopyData(7, 0, std::vector<uint8_t>(4))).Ok());
}

TEST(MessageBusFraming, TheReaderCutsAStreamAtAnyPointAndStopsAtGarbage)
{
    std::vector<uint8_t> stream;
    for (const BusFrame& f : {BusFrame::Hello("WorkTool"), BusFrame::Message("Game_End", 2, 9),
                              BusFrame::CopyData(kCopyDataAudioFrame, 0, std::vector<uint8_t>(2000, 5))}) {
        const auto b = Bytes(f);
        stream.insert(stream.end(), b.begin(), b.end());
    }
    // The piece sizes cover a byte at a time, cuts inside the 12-byte header, cuts inside payloads
    // and the whole stream at once.
    for (size_t piece : {size_t{1}, size_t{5}, size_t{12}, size_t{333}, stream.size()}) {
        SCOPED_TRACE(piece);
        BusFrameReader reader;
        std::vector<BusFrame> got;
        for (size_t at = 0; at < stream.size(); at += piece) {
            // Next is drained after every Append, so each frame comes out as soon as it is
            // complete. A Buffered count of zero at the end means no stray bytes remain.
            ASSERT_TRUE(reader.Append(std::span(stream).subspan(at, std::min(piece, stream.size() - at))));
            while (auto f = reader.Next()) {
                got.push_back(*f);
            }
        }
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].name, "WorkTool");
        EXPECT_EQ(got[1].lParam, 9);
        EXPECT_EQ(got[2].data.size(), 2000u);
        EXPECT_EQ(reader.Buffered(), 0u);
    }
    // A frame that announces more than the limit fails at its header: nothing waits for 4 GiB.
    BusFrameReader reader;
    auto good = Bytes(BusFrame::Reply(3));
    // 0x7FFFFFFF is above the length limit, so the header alone is refused without waiting for the
    // payload.
    auto huge = Raw("KVB1", 3, 0, 0x7FFFFFFF, {});
    good.insert(good.end(), huge.begin(), huge.end());
    EXPECT_FALSE(reader.Append(good));
    EXPECT_TRUE(reader.Failed());
    EXPECT_NE(reader.Error().find("at most"), std::string::npos);
    ASSERT_TRUE(reader.Next()) << "the good frame before the bad one is kept";
    EXPECT_FALSE(reader.Append(Bytes(BusFrame::Reply(4)))) << "a failed stream stays failed";
    EXPECT_FALSE(reader.Next());
}

TEST(MessageBusFraming, DeviceTableRoundTripAndItsLimits)
{
    // Entry fields go by position; the checks below read back vendorId, deviceType, role and
    // present.
    DeviceTable table;
    table.connected = 2;
    table.shownDeviceType = 1;
    table.lightOwner = true;
    table.entries = {{0x320F, 0x505B, 1, 4, 1, 0, true}, {0x0C76, 0x1630, 3, 0, 7, 1, false}};
    const auto block = EncodeDeviceTable(table);
    // The block is always kDeviceTableBytes long, whatever the entry count.
    ASSERT_EQ(block.size(), kDeviceTableBytes);
    // Entry one's first value: vendor << 16 | product.
    EXPECT_EQ(block[16], 0x5B);
    EXPECT_EQ(block[19], 0x32);
    auto back = DecodeDeviceTable(block);
    ASSERT_TRUE(back.Ok()) << back.ErrorMessage();
    EXPECT_EQ(back.Value().connected, 2u);
    EXPECT_TRUE(back.Value().lightOwner);
    ASSERT_EQ(back.Value().entries.size(), 2u);
    EXPECT_EQ(back.Value().entries[1].vendorId, 0x0C76);
    EXPECT_EQ(back.Value().entries[1].deviceType, 7);
    EXPECT_EQ(back.Value().entries[1].role, 1);
    EXPECT_FALSE(back.Value().entries[1].present);
    EXPECT_TRUE(back.Value().entries[0].present);

    // Encoding truncates to kMaxDeviceTableEntries instead of failing.
    table.entries.resize(200); // more than fit: the block keeps what fits
    EXPECT_EQ(DecodeDeviceTable(EncodeDeviceTable(table)).Value().entries.size(), kMaxDeviceTableEntries);
    auto bad = block;
    // Byte 12 holds the entry count, which decoding checks against the block's capacity.
    bad[12] = 200; // more entries than the block can hold
    EXPECT_FALSE(DecodeDeviceTable(bad).Ok());
    EXPECT_FALSE(DecodeDeviceTable(std::span(block).first(1000)).Ok());
}

TEST(MessageBusConnection, PrivateSocketAndACallWaitsForItsReplyKeepingWhatCameBefore)
{
    test::TempDir dir;
    const std::string path = (dir.Path() / "x.bus").string();
    auto listening = ListenPrivateSocket(path, 2);
    ASSERT_TRUE(listening.Ok()) << listening.ErrorMessage();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The socket file must be readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // This thread stands in for the program. It waits up to 2 s for the connection, then reads
    // until it has two frames: the hello sent by Connect and the message sent by Call.
    std::thread program([fd = listening.Value()] {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 2000);
        const int client = ::accept(fd, nullptr, nullptr);
        BusFrameReader reader;
        std::vector<BusFrame> got;
        while (got.size() < 2) {
            uint8_t buffer[256];
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            // recv can return part of a frame or several frames; the reader buffers the bytes
            // until whole frames exist.
            reader.Append({buffer, static_cast<size_t>(n)});
            while (auto f = reader.Next()) {
                got.push_back(*f);
            }
        }
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].type, BusFrameType::kHello);
        EXPECT_TRUE(got[1].WantsReply());
        // A block first, then the reply (as the diagnostic answer comes).
        for (const BusFrame& f : {BusFrame::CopyData(kCopyDataAudioColour, 0, std::vector<uint8_t>(24, 9)),
                                  BusFrame::Reply(got[1].lParam * 2)}) {
            const auto bytes = EncodeBusFrame(f).Value();
            ASSERT_TRUE(SendAllBytes(client, bytes, 1s).Ok());
        }
        ::close(client);
        ::close(fd);
    });
    BusConnection bus;
    ASSERT_TRUE(bus.Connect(path, "tester").Ok());
    auto answer = bus.Call(BusFrame::Message("Game_Start", 0, 21), 2s);
    ASSERT_TRUE(answer.Ok()) << answer.ErrorMessage();
    EXPECT_EQ(answer.Value(), 42);
    // A zero wait returns the held block at once.
    auto held = bus.Receive(0ms);
    ASSERT_TRUE(held.Ok() && held.Value());
    EXPECT_EQ(held.Value()->kind, kCopyDataAudioColour);
    program.join();
    // Once the peer has closed the connection, Receive reports an error rather than an empty
    // result.
    auto closed = bus.Receive(1s);
    EXPECT_FALSE(closed.Ok()) << "the program closed the connection";

    BusConnection nobody;
    auto refused = nobody.Connect((dir.Path() / "none.bus").string(), "tester");
    ASSERT_FALSE(refused.Ok());
    // Connecting where no one listens fails with a message saying the program is not running.
    EXPECT_NE(refused.ErrorMessage().find("not running"), std::string::npos);
}

} // namespace
} // namespace korvalis
