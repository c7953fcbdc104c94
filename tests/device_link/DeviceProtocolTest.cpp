/*
 * Tests DeviceProtocol against a fake HID backend, whose connections record every written frame
 * and answer through a responder. DeviceProtocol frames commands as 64-byte reports and exchanges
 * them over a wired or a wireless channel. The fixture registers one path per link and gives every
 * opened connection an echoing responder. Its open helpers open a channel, mark the protocol open
 * and then set the link mode. The tests check frame layout and checksums, how replies are matched
 * to commands, failure codes, chunk sizes and offsets per link, and the reassembly of reads. They
 * also check that light frames give way to a command in flight.
 */
#include "device_link/DeviceProtocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "FakeHidBackend.h"
#include "platform/DebugLog.h"

namespace korvalis {
namespace {

using test::Bytes;
using test::FakeConnection;
using test::FakeHidBackend;

constexpr const char* kWiredPath = "sim-wired#vid_320f&pid_505b&mi_01&col04";
constexpr const char* kWirelessPath = "sim-receiver#vid_320f&pid_5001&mi_01&col04";

// A reply to frame: code echoed, the given status, and for reads payload byte i = low byte of
// (offset + i), so reassembled data shows where each chunk came from.
Bytes Reply(const Bytes& frame, uint8_t status = 0x00)
{
    // Bytes 1 and 2 stay zero, and all 56 payload bytes are filled whatever length was asked. For
    // example, a read at offset 300 starts with byte 44, the low byte of 300. Tests can therefore
    // check both placement and the number of bytes copied.
    Bytes reply(64, 0);
    reply[0] = 0x04;
    reply[3] = frame[3];
    reply[4] = frame[4];
    reply[5] = frame[5];
    reply[6] = frame[6];
    reply[7] = status;
    const unsigned offset = frame[5] | (frame[6] << 8);
    for (unsigned i = 0; i < 56; ++i) {
        reply[8 + i] = static_cast<uint8_t>(offset + i);
    }
    return reply;
}

FakeConnection::Responder EchoResponder(uint8_t status = 0x00)
{
    // Answers every written frame with exactly one reply carrying the given status.
    return [status](const Bytes& frame) { return std::vector<std::optional<Bytes>>{Reply(frame, status)}; };
}

// Collects debug lines for the life of the object.
class DebugCapture {
public:
    DebugCapture()
    {
        // Installing this sink replaces any earlier one, and the destructor clears it instead of
        // restoring the earlier one. The mutex is needed because a transaction running on another
        // thread, as in the async tests, can also call the sink.
        SetDebugSink([this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(line);
        });
    }
    ~DebugCapture() { SetDebugSink({}); }
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

class DeviceProtocolTest : public testing::Test {
protected:
    DeviceProtocolTest()
    {
        // Vendor 0x320F, with product 0x505B on the wired path and 0x5001 on the receiver path.
        // Every later Open, including a reopening, gets a fresh connection with the echo
        // responder. That is why a test can call OpenWired again to start with an empty Written
        // list.
        backend->Add(kWiredPath, {{0x320F, 0x505B, 0x0100}, test::CommandInterfaceCaps()});
        backend->Add(kWirelessPath, {{0x320F, 0x5001, 0x0100}, test::CommandInterfaceCaps()});
        backend->OnOpen([](FakeConnection& connection) { connection.SetResponder(EchoResponder()); });
    }

    void OpenWired()
    {
        // The channel is opened before the protocol is marked open, and the link mode is set last;
        // until SetOpen(true) nothing is sent.
        ASSERT_TRUE(protocol.WiredChannel().Open(kWiredPath, kHidOpenForCommands));
        wired = backend->Last();
        protocol.SetOpen(true);
        protocol.SetLinkMode(kLinkModeWired);
    }
    void OpenWireless()
    {
        ASSERT_TRUE(protocol.WirelessChannel().Open(kWirelessPath, kHidOpenForCommands));
        wireless = backend->Last();
        protocol.SetOpen(true);
        protocol.SetLinkMode(kLinkModeWireless);
    }

    // (length, offset) of every frame written on a channel.
    static std::vector<std::pair<int, int>> Chunks(const FakeConnection& connection)
    {
        std::vector<std::pair<int, int>> chunks;
        for (const Bytes& frame : connection.Written()) {
            // Length is byte 4 and the offset is little-endian in bytes 5 and 6; for example, 0x00
            // and 0x04 give offset 1024.
            chunks.emplace_back(frame[4], frame[5] | (frame[6] << 8));
        }
        return chunks;
    }

    std::shared_ptr<FakeHidBackend> backend = std::make_shared<FakeHidBackend>();
    DeviceProtocol protocol{backend};
    std::shared_ptr<FakeConnection> wired;
    std::shared_ptr<FakeConnection> wireless;
};

// The frame

TEST(CommandFrame, ChecksumCoversBytesThreeToSixtyThree)
{
    // The checksum is the sum of bytes 3 to 63, stored low byte first in bytes 1 and 2. A 10-byte
    // command is padded with zeros to 64 bytes before the sum is taken.
    const Bytes shortCommand = {0x04, 0x00, 0x00, 0x05, 0x01, 0x00, 0x00, 0x00, 0x10, 0x20};
    CommandFrame frame = CommandFrame::FromBytes(shortCommand);
    frame.UpdateChecksum();
    EXPECT_EQ(frame.Checksum(), 0x05 + 0x01 + 0x10 + 0x20);
    for (size_t i = 10; i < kFrameSize; ++i) {
        EXPECT_EQ(frame.Bytes()[i], 0) << i;
    }

    // Bytes 3 to 63 are 61 bytes of 0xFF, which sum to 15555, or 0x3CC3. Byte 1 gets 0xC3 and byte
    // 2 gets 0x3C.
    Bytes allOnes(64, 0xFF);
    CommandFrame full = CommandFrame::FromBytes(allOnes);
    full.UpdateChecksum();
    EXPECT_EQ(full.Checksum(), 15555);
    EXPECT_EQ(full.Bytes()[1], 0xC3);
    EXPECT_EQ(full.Bytes()[2], 0x3C);
}

TEST(CommandFrame, MakePutsEveryFieldInPlace)
{
    const Bytes payload = {1, 2, 3};
    // The arguments are code 0x0B, length 3, offset 0x0402 and a payload of three bytes. The
    // status byte is 0, and the checksum is already filled in by Make.
    const CommandFrame frame = CommandFrame::Make(0x0B, 3, 0x0402, payload);
    const auto bytes = frame.Bytes();
    EXPECT_EQ(bytes[0], 0x04);
    EXPECT_EQ(bytes[3], 0x0B);
    EXPECT_EQ(bytes[4], 3);
    EXPECT_EQ(bytes[5], 0x02); // offset low byte first
    EXPECT_EQ(bytes[6], 0x04);
    EXPECT_EQ(bytes[7], 0x00);
    EXPECT_EQ(bytes[8], 1);
    EXPECT_EQ(bytes[10], 3);
    EXPECT_EQ(bytes[11], 0);
    EXPECT_EQ(frame.Checksum(), 0x0B + 3 + 0x02 + 0x04 + 1 + 2 + 3);
}

TEST(CommandFrame, DumpIsTwoLinesOfThirtyTwoGroupedBytes)
{
    // Each line shows 32 bytes in lowercase hex, in groups of four. The first four groups are
    // separated by three spaces and the rest by two.
    Bytes bytes(64);
    for (size_t i = 0; i < 64; ++i) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    const auto lines = FormatFrameDump(bytes);
    EXPECT_EQ(lines[0], "00 01 02 03   04 05 06 07   08 09 0a 0b   0c 0d 0e 0f  10 11 12 13  14 15 16 17  "
                        "18 19 1a 1b  1c 1d 1e 1f");
    EXPECT_EQ(lines[1], "20 21 22 23   24 25 26 27   28 29 2a 2b   2c 2d 2e 2f  30 31 32 33  34 35 36 37  "
                        "38 39 3a 3b  3c 3d 3e 3f");
    // A short buffer is shown zero-filled.
    EXPECT_EQ(FormatFrameDump(Bytes{0xAB})[1].substr(0, 11), "00 00 00 00");
}

// The transaction

TEST_F(DeviceProtocolTest, NotOpenSendsNothingAndDumpsNothing)
{
    DebugCapture debug;
    // Only the channel is opened. Without SetOpen(true), both exchanges return kLinkNotDone, reset
    // bytesRead from 7 to 0, write nothing, log nothing and leave no busy state.
    ASSERT_TRUE(protocol.WiredChannel().Open(kWiredPath, kHidOpenForCommands));
    wired = backend->Last();
    Bytes reply(64);
    size_t bytesRead = 7;
    EXPECT_EQ(protocol.Transact(CommandFrame::Make(0x01).Bytes(), reply, &bytesRead), kLinkNotDone);
    EXPECT_EQ(protocol.TransactPlain(CommandFrame::Make(0x12).Bytes(), reply, &bytesRead), kLinkNotDone);
    EXPECT_EQ(bytesRead, 0u);
    EXPECT_TRUE(wired->Written().empty());
    EXPECT_TRUE(debug.Lines().empty());
    EXPECT_FALSE(protocol.IsBusy());
}

TEST_F(DeviceProtocolTest, TransactSendsSixtyFourBytesAndDumpsBothDirections)
{
    OpenWired();
    DebugCapture debug;
    const Bytes command = {0x04, 0x06, 0x00, 0x05, 0x01};
    Bytes reply(64);
    size_t bytesRead = 0;
    // The five-byte command goes out padded with zeros to 64 bytes. The debug output is a label
    // line, the two dump lines of the sent frame, a second label and the two lines of the reply.
    ASSERT_EQ(protocol.Transact(command, reply, &bytesRead), kLinkOk);
    EXPECT_EQ(bytesRead, 64u);
    ASSERT_EQ(wired->Written().size(), 1u);
    Bytes expected(64, 0);
    std::copy(command.begin(), command.end(), expected.begin());
    EXPECT_EQ(wired->Written()[0], expected);

    const auto commandLines = FormatFrameDump(expected);
    const auto replyLines = FormatFrameDump(reply);
    EXPECT_EQ(debug.Lines(), (std::vector<std::string>{"命令", commandLines[0], commandLines[1], "返回",
                                                       replyLines[0], replyLines[1]}));
}

struct ReplyCase {
    const char* name;
    bool wireless;
    uint8_t code;
    std::vector<std::optional<Bytes>> replies; // what the device sends after the command
    // expectedReads counts reads that reach the device's replies. expectedReplyByte8 is the tag of
    // the reply left in the caller's buffer, or 0 when none was copied.
    int expectedResult;
    int expectedReads;
    uint8_t expectedReplyByte8;        // tells which reply the caller was left with
    std::vector<Bytes> waitingBefore{}; // unread when the command is sent (another reader's replies)
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

Bytes ReplyWithCode(uint8_t code, uint8_t tag)
{
    // A minimal reply: report byte, code and a tag in byte 8, with status 0.
    Bytes reply(64, 0);
    reply[0] = 0x04;
    reply[3] = code;
    reply[8] = tag;
    return reply;
}

class TransactReplies : public DeviceProtocolTest, public testing::WithParamInterface<ReplyCase> {};

TEST_P(TransactReplies, MatchRetryAndReceiverAnswer)
{
    const ReplyCase& c = GetParam();
    // The echo responder is removed before opening, so only the queued and scripted replies reach
    // the channel.
    backend->OnOpen([](FakeConnection& connection) { connection.SetResponder(nullptr); });
    if (c.wireless) {
        OpenWireless();
    } else {
        OpenWired();
    }
    FakeConnection& channel = c.wireless ? *wireless : *wired;
    // These reports are already waiting when the command goes out. They must be thrown away, each
    // one counted as discarded and none counted as a read.
    for (const Bytes& waiting : c.waitingBefore) {
        channel.Queue(waiting);
    }
    channel.SetResponder([&c](const Bytes&) { return c.replies; });
    Bytes reply(64);
    size_t bytesRead = 0;
    EXPECT_EQ(protocol.Transact(CommandFrame::Make(c.code).Bytes(), reply, &bytesRead), c.expectedResult);
    EXPECT_EQ(channel.Reads(), c.expectedReads);
    EXPECT_EQ(reply[8], c.expectedReplyByte8);
    EXPECT_EQ(channel.Discarded(), static_cast<int>(c.waitingBefore.size()));
}

// At most two replies are read. A match ends the exchange. After two mismatches the second reply
// is passed on as the answer, with tag 2. A failed or short read is retried once, like a mismatch,
// and a last failure gives kLinkNotDone. Only on the wireless link does a 0xAA reply to another
// code mean unreachable, after a single read. A 0xAA command answered with 0xAA simply matches.
INSTANTIATE_TEST_SUITE_P(
    Replies, TransactReplies,
    testing::Values(
        ReplyCase{"FirstReplyMatches", false, 0x05, {ReplyWithCode(0x05, 1)}, kLinkOk, 1, 1},
        ReplyCase{"StrayReplyThenMatch",
                  false,
                  0x05,
                  {ReplyWithCode(0x12, 1), ReplyWithCode(0x05, 2)},
                  kLinkOk,
                  2,
                  2},
        ReplyCase{"TwoMismatchesPassTheSecondOn",
                  false,
                  0x05,
                  {ReplyWithCode(0x12, 1), ReplyWithCode(0x0B, 2)},
                  kLinkOk,
                  2,
                  2},
        ReplyCase{"WiredReceiverCodeIsJustAMismatch",
                  false,
                  0x05,
                  {ReplyWithCode(0xAA, 1), ReplyWithCode(0x05, 2)},
                  kLinkOk,
                  2,
                  2},
        ReplyCase{"WirelessReceiverCodeMeansUnreachable",
                  true,
                  0x05,
                  {ReplyWithCode(0xAA, 1), ReplyWithCode(0x05, 2)},
                  kLinkUnreachable,
                  1,
                  1},
        ReplyCase{"WirelessLinkQueryAnsweredByReceiverMatches",
                  true,
                  0xAA,
                  {ReplyWithCode(0xAA, 1)},
                  kLinkOk,
                  1,
                  1},
        ReplyCase{"NoReplyAtAll", false, 0x05, {}, kLinkNotDone, 2, 0},
        ReplyCase{"FailedReadThenMatch", false, 0x05, {std::nullopt, ReplyWithCode(0x05, 2)}, kLinkOk, 2, 2},
        ReplyCase{"MismatchThenFailedRead",
                  false,
                  0x05,
                  {ReplyWithCode(0x12, 1), std::nullopt},
                  kLinkNotDone,
                  2,
                  1},
        // A report that stops before the status byte is no reply: its code is not trusted.
        ReplyCase{
            "ShortReplyIsAFailedRead", false, 0x05, {Bytes{0x04, 0x00, 0x00, 0x05}}, kLinkNotDone, 2, 0},
        // Every open handle gets every input report: replies to another program's reads of the
        // same memory wait unread, with the same code, and are not this command's answer.
        ReplyCase{"RepliesWaitingBeforeTheCommandAreNotItsAnswer",
                  false,
                  0x05,
                  {ReplyWithCode(0x05, 2)},
                  kLinkOk,
                  1,
                  2,
                  {ReplyWithCode(0x05, 7), ReplyWithCode(0x05, 8)}},
        ReplyCase{"WirelessRepliesWaitingBeforeTheCommandAreNotItsAnswer",
                  true,
                  0x05,
                  {ReplyWithCode(0x05, 2)},
                  kLinkOk,
                  1,
                  2,
                  {ReplyWithCode(0xAA, 7)}}),
    [](const testing::TestParamInfo<ReplyCase>& param) { return std::string(param.param.name); });

TEST_F(DeviceProtocolTest, FailedWriteIsMinusOneAndReadsNothing)
{
    // A failed write returns at once without any read, for both exchanges, and leaves the protocol
    // not busy.
    OpenWired();
    wired->FailNextWrites(1);
    Bytes reply(64);
    EXPECT_EQ(protocol.Transact(CommandFrame::Make(0x01).Bytes(), reply, nullptr), kLinkWriteFailed);
    EXPECT_EQ(wired->Reads(), 0);
    wired->FailNextWrites(1);
    EXPECT_EQ(protocol.TransactPlain(CommandFrame::Make(0x12).Bytes(), reply, nullptr), kLinkWriteFailed);
    EXPECT_FALSE(protocol.IsBusy());
}

TEST_F(DeviceProtocolTest, LinkModeChoosesChannelAndChunkSize)
{
    EXPECT_FALSE(protocol.IsWireless());
    EXPECT_EQ(protocol.ChunkSize(), 24); // as created, before the owner sets a mode
    OpenWired();
    OpenWireless();
    EXPECT_TRUE(protocol.IsWireless());
    EXPECT_EQ(protocol.ChunkSize(), 24);
    EXPECT_EQ(protocol.BeginTransfer(), kLinkOk);
    EXPECT_EQ(wireless->Written().size(), 1u);
    EXPECT_TRUE(wired->Written().empty());

    for (int mode : {1, 0, 3, -1}) {
        protocol.SetLinkMode(mode);
        EXPECT_FALSE(protocol.IsWireless()) << mode;
        EXPECT_EQ(protocol.ChunkSize(), 56) << mode;
    }
    EXPECT_EQ(protocol.BeginTransfer(), kLinkOk);
    EXPECT_EQ(wired->Written().size(), 1u);
}

TEST_F(DeviceProtocolTest, BlockLengthNeverExceeds512)
{
    // 512 is both the default and the limit; a refused value keeps the previous length.
    EXPECT_EQ(protocol.BlockLength(), 512);
    EXPECT_FALSE(protocol.SetBlockLength(513));
    EXPECT_EQ(protocol.BlockLength(), 512);
    EXPECT_TRUE(protocol.SetBlockLength(510));
    EXPECT_EQ(protocol.BlockLength(), 510);
    EXPECT_FALSE(protocol.SetBlockLength(-3));
    EXPECT_EQ(protocol.BlockLength(), 510);
}

// The command set

TEST_F(DeviceProtocolTest, ReadDeviceInfoIsOneFrameWiredAndTwoWireless)
{
    // kDeviceInfoSize is 34 bytes. It goes as one 34-byte chunk at offset 0 over the wire, and as
    // chunks of 24 and 10 over the receiver. The echo puts byte i at position i, which proves each
    // chunk lands at its offset.
    OpenWired();
    std::array<uint8_t, kDeviceInfoSize> info{};
    ASSERT_EQ(protocol.ReadDeviceInfo(info), kLinkOk);
    EXPECT_EQ(Chunks(*wired), (std::vector<std::pair<int, int>>{{34, 0}}));
    EXPECT_EQ(wired->Written()[0][3], command::kReadDeviceInfo);
    for (size_t i = 0; i < info.size(); ++i) {
        EXPECT_EQ(info[i], i);
    }

    OpenWireless();
    info.fill(0);
    ASSERT_EQ(protocol.ReadDeviceInfo(info), kLinkOk);
    EXPECT_EQ(Chunks(*wireless), (std::vector<std::pair<int, int>>{{24, 0}, {10, 24}}));
    for (size_t i = 0; i < info.size(); ++i) {
        EXPECT_EQ(info[i], i);
    }
}

TEST_F(DeviceProtocolTest, ReadDeviceInfoLeavesTheDestinationAloneWhenAChunkFails)
{
    OpenWireless();
    int frames = 0;
    // The second chunk fails with status 0xFF. Although the first 24 bytes were read, info is left
    // untouched, because it is filled only after every chunk succeeds.
    wireless->SetResponder([&frames](const Bytes& frame) {
        return std::vector<std::optional<Bytes>>{Reply(frame, ++frames == 2 ? 0xFF : 0x00)};
    });
    std::array<uint8_t, kDeviceInfoSize> info;
    info.fill(0x77);
    EXPECT_EQ(protocol.ReadDeviceInfo(info), kLinkDeviceFailed);
    for (uint8_t byte : info) {
        EXPECT_EQ(byte, 0x77);
    }
}

TEST_F(DeviceProtocolTest, WriteKeyMatrixChunksTheBlockAtItsOffsets)
{
    OpenWired();
    // 306 bytes are sent in 56-byte chunks: five full ones at offsets 0 to 224, then 306 − 280 =
    // 26 bytes at offset 280. Every frame has a valid checksum and zeros after its payload.
    ASSERT_TRUE(protocol.SetBlockLength(306)); // 102 keys
    Bytes matrix(306);
    for (size_t i = 0; i < matrix.size(); ++i) {
        matrix[i] = static_cast<uint8_t>(i * 7);
    }
    ASSERT_EQ(protocol.WriteKeyMatrix(matrix, 0), kLinkOk);
    EXPECT_EQ(Chunks(*wired), (std::vector<std::pair<int, int>>{
                                  {56, 0}, {56, 56}, {56, 112}, {56, 168}, {56, 224}, {26, 280}}));
    Bytes sent;
    for (const Bytes& frame : wired->Written()) {
        EXPECT_EQ(frame[3], command::kWriteKeyMatrix);
        EXPECT_EQ(ReadLe16(frame, 1), FrameChecksum(std::span<const uint8_t, 64>(frame.data(), 64)));
        sent.insert(sent.end(), frame.begin() + 8, frame.begin() + 8 + frame[4]);
        EXPECT_TRUE(std::all_of(frame.begin() + 8 + frame[4], frame.end(), [](uint8_t b) { return b == 0; }));
    }
    EXPECT_EQ(sent, matrix);
}

TEST_F(DeviceProtocolTest, WriteKeyMatrixRefusesOtherPagesBeforeSending)
{
    OpenWired();
    Bytes matrix(512);
    // Only page 0 is accepted; other pages fail before any frame is written.
    EXPECT_EQ(protocol.WriteKeyMatrix(matrix, 1), kLinkBadPage);
    EXPECT_EQ(protocol.WriteKeyMatrix(matrix, -1), kLinkBadPage);
    EXPECT_TRUE(wired->Written().empty());
}

TEST_F(DeviceProtocolTest, ChunkOffsetsFollowEachCommandsRule)
{
    OpenWired();
    // Page 2 of size 512 starts at 2 × 512 = 1024, written as 0x00 then 0x04. Its 60 bytes split
    // into chunks of 56 and 4.
    ASSERT_EQ(protocol.WriteLightData(Bytes(60, 1), 2, 512), kLinkOk);
    EXPECT_EQ(Chunks(*wired), (std::vector<std::pair<int, int>>{{56, 1024}, {4, 1080}}));
    EXPECT_EQ(wired->Written()[0][5], 0x00);
    EXPECT_EQ(wired->Written()[0][6], 0x04);

    OpenWireless();
    // Parameters start at the given offset: 27 bytes at 50 over the receiver become 24 bytes at 50
    // and 3 at 74.
    ASSERT_EQ(protocol.WriteParameters(Bytes(27, 3), 50), kLinkOk);
    EXPECT_EQ(Chunks(*wireless), (std::vector<std::pair<int, int>>{{24, 50}, {3, 74}}));
    // Shoot data always goes in 56-byte chunks.
    ASSERT_EQ(protocol.WriteShootData(Bytes(100, 5)), kLinkOk);
    const auto chunks = Chunks(*wireless);
    // The first two entries are the parameter frames, so the shoot frames start at index 2, and
    // they use 56-byte chunks even on the wireless link.
    const std::vector<std::pair<int, int>> shoot(chunks.begin() + 2, chunks.end());
    EXPECT_EQ(shoot, (std::vector<std::pair<int, int>>{{56, 0}, {44, 56}}));
}

TEST_F(DeviceProtocolTest, ReadsReassembleChunksAndSizeFromTheBlockLength)
{
    OpenWired();
    Bytes parameters(71, 0);
    // Each chunk is copied into place, so parameters read from offset 128 receive 128, 129 and so
    // on, wrapping at 256.
    ASSERT_EQ(protocol.ReadParameters(parameters, 128), kLinkOk);
    for (size_t i = 0; i < parameters.size(); ++i) {
        EXPECT_EQ(parameters[i], static_cast<uint8_t>(128 + i));
    }

    struct AttributeCase {
        int blockLength;
        size_t expectedBytes;
    };
    // The key attributes are a third of the block length, rounded down: 306 gives 102 bytes and
    // 512 gives 170. The requested chunks must follow each other without gaps.
    for (const AttributeCase& c : {AttributeCase{306, 102}, AttributeCase{512, 170}}) {
        OpenWired();
        ASSERT_TRUE(protocol.SetBlockLength(c.blockLength));
        Bytes attributes(200, 0);
        ASSERT_EQ(protocol.ReadKeyAttributes(attributes), kLinkOk);
        size_t requested = 0;
        for (const auto& [length, offset] : Chunks(*wired)) {
            EXPECT_EQ(static_cast<size_t>(offset), requested);
            requested += length;
        }
        EXPECT_EQ(requested, c.expectedBytes) << c.blockLength;
    }

    OpenWired();
    ASSERT_TRUE(protocol.SetBlockLength(306));
    Bytes matrix(306, 0);
    // The whole block length is read, so byte 300 holds 44, the low byte of 300. A 100-byte
    // destination for a 306-byte block is refused.
    ASSERT_EQ(protocol.ReadKeyMatrix(matrix), kLinkOk);
    EXPECT_EQ(matrix[300], static_cast<uint8_t>(300));
    Bytes tooSmall(100);
    EXPECT_EQ(protocol.ReadKeyMatrix(tooSmall), kLinkNotDone);
}

TEST_F(DeviceProtocolTest, DeviceStatusEndsTheCommandAtTheFailingChunk)
{
    struct StatusCase {
        uint8_t status;
        int expected;
    };
    // Status 0xFF and 0xFE end the command at its first chunk, each with its own code. Status 0x01
    // counts as success, so 200 bytes go out as four frames of 56, 56, 56 and 32.
    for (const StatusCase& c : {StatusCase{0xFF, kLinkDeviceFailed}, StatusCase{0xFE, kLinkDeviceRefused},
                                StatusCase{0x01, kLinkOk}}) {
        OpenWired();
        wired->SetResponder(EchoResponder(c.status));
        EXPECT_EQ(protocol.WriteMacroData(Bytes(200, 9)), c.expected) << int(c.status);
        EXPECT_EQ(wired->Written().size(), c.expected == kLinkOk ? 4u : 1u);
    }
}

TEST_F(DeviceProtocolTest, AFailedReadKeepsTheChunksBeforeIt)
{
    OpenWired();
    int frames = 0;
    // The second frame's reply is two failed reads, so the read stops there. The first 56 bytes
    // are kept and the rest of the destination is not touched.
    wired->SetResponder([&frames](const Bytes& frame) {
        if (++frames == 2) {
            return std::vector<std::optional<Bytes>>{std::nullopt, std::nullopt};
        }
        return std::vector<std::optional<Bytes>>{Reply(frame)};
    });
    Bytes parameters(100, 0xEE);
    EXPECT_EQ(protocol.ReadParameters(parameters, 0), kLinkNotDone);
    EXPECT_EQ(parameters[55], 55);   // first chunk arrived
    EXPECT_EQ(parameters[56], 0xEE); // second did not
    EXPECT_EQ(wired->Written().size(), 2u);
}

TEST_F(DeviceProtocolTest, AReplyTooShortForItsDataFailsTheRead)
{
    OpenWired();
    // A 20-byte reply leaves 12 data bytes after the 8-byte header. That is too few for a 27-byte
    // parameter read, which copies nothing, but enough for a 6-byte status read.
    wired->SetResponder([](const Bytes& frame) {
        Bytes reply = Reply(frame);
        reply.resize(20); // status present, data cut after 12 bytes
        return std::vector<std::optional<Bytes>>{reply};
    });
    Bytes parameters(27, 0xEE);
    EXPECT_EQ(protocol.ReadParameters(parameters, 0), kLinkNotDone);
    EXPECT_EQ(parameters[0], 0xEE);
    Bytes status(6, 0xEE);
    EXPECT_EQ(protocol.ReadStatus(status, 0), kLinkOk); // 8 + 6 bytes arrived
    EXPECT_EQ(status[5], 5);
}

TEST_F(DeviceProtocolTest, EmptyTransfersSendNothing)
{
    OpenWired();
    // Empty data means no frames and success, for writes, light frames and reads alike.
    EXPECT_EQ(protocol.WriteMacroData({}), kLinkOk);
    EXPECT_EQ(protocol.StreamLightFrame({}), kLinkOk);
    Bytes none;
    EXPECT_EQ(protocol.ReadParameters(none, 0), kLinkOk);
    EXPECT_TRUE(wired->Written().empty());
}

TEST_F(DeviceProtocolTest, SingleFrameCommandsCarryTheirCodes)
{
    OpenWired();
    EXPECT_EQ(protocol.BeginTransfer(), kLinkOk);
    EXPECT_EQ(protocol.EnterHostLighting(), kLinkOk);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(protocol.EndTransfer(1), kLinkOk);
    // EndTransfer gives the device 10 ms before the frame goes out.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(10));
    Bytes status(6);
    // This asks for 6 status bytes at offset 3. The four single-frame commands carry the codes
    // 0x01, 0x1C, 0x02 and 0x1A in the order they were sent.
    EXPECT_EQ(protocol.ReadStatus(status, 3), kLinkOk);
    Bytes codes;
    for (const Bytes& frame : wired->Written()) {
        codes.push_back(frame[3]);
        EXPECT_EQ(frame[0], 0x04);
    }
    EXPECT_EQ(codes, (Bytes{0x01, 0x1C, 0x02, 0x1A}));
    EXPECT_EQ(Chunks(*wired).back(), (std::pair<int, int>{6, 3}));

    wired->SetResponder(EchoResponder(0xFE));
    EXPECT_EQ(protocol.BeginTransfer(), kLinkDeviceRefused);
    // A status read longer than one 56-byte payload is refused.
    Bytes tooLong(57);
    EXPECT_EQ(protocol.ReadStatus(tooLong, 0), kLinkNotDone);
}

TEST_F(DeviceProtocolTest, QueryWirelessLink)
{
    OpenWired();
    // On the wired link the query writes nothing and reports linked.
    EXPECT_TRUE(protocol.QueryWirelessLink());
    EXPECT_TRUE(wired->Written().empty());

    OpenWireless();
    struct LinkCase {
        const char* name;
        uint8_t status;
        uint8_t byte8;
        bool linked;
    };
    // The link counts as up only when the reply's status is 0 and its byte 8 is 0xFF. A status of
    // 0xFF or 0xFE, or no reply at all, counts as not linked.
    for (const LinkCase& c :
         {LinkCase{"linked", 0x00, 0xFF, true}, LinkCase{"not linked", 0x00, 0x00, false},
          LinkCase{"status FF", 0xFF, 0xFF, false}, LinkCase{"status FE", 0xFE, 0xFF, false}}) {
        wireless->SetResponder([c](const Bytes& frame) {
            Bytes reply = Reply(frame, c.status);
            reply[8] = c.byte8;
            return std::vector<std::optional<Bytes>>{reply};
        });
        EXPECT_EQ(protocol.QueryWirelessLink(), c.linked) << c.name;
    }
    EXPECT_EQ(wireless->Written().back()[3], 0xAA);
    wireless->SetResponder(nullptr);
    EXPECT_FALSE(protocol.QueryWirelessLink());
}

TEST_F(DeviceProtocolTest, StreamLightFrameUsesThePlainExchange)
{
    OpenWired();
    DebugCapture debug;
    // 60 bytes become chunks of 56 and 4 sent through the plain exchange, which writes no dumps; a
    // 0xFF status still fails the call.
    ASSERT_EQ(protocol.StreamLightFrame(Bytes(3 * 20, 0x40)), kLinkOk);
    EXPECT_EQ(Chunks(*wired), (std::vector<std::pair<int, int>>{{56, 0}, {4, 56}}));
    EXPECT_EQ(wired->Written()[0][3], command::kStreamLightFrame);
    EXPECT_TRUE(debug.Lines().empty()); // no frame dumps for the light stream

    wired->SetResponder(EchoResponder(0xFF));
    EXPECT_EQ(protocol.StreamLightFrame(Bytes(3, 1)), kLinkDeviceFailed);
}

TEST_F(DeviceProtocolTest, StreamLightFrameSendsNothingOverTheReceiver)
{
    OpenWired();
    OpenWireless();
    DebugCapture debug;
    // Over the receiver the light frame is dropped without error, and neither channel is written
    // to.
    EXPECT_EQ(protocol.StreamLightFrame(Bytes(60, 1)), kLinkOk);
    EXPECT_TRUE(wired->Written().empty());
    EXPECT_TRUE(wireless->Written().empty());
    EXPECT_TRUE(debug.Lines().empty());
}

TEST_F(DeviceProtocolTest, StreamLightFrameGivesWayToACommandInFlight)
{
    OpenWired();
    // HoldReads blocks the fake's reads. BeginTransfer therefore stays in flight on another
    // thread, with its frame written and the protocol busy.
    wired->HoldReads(true);
    auto command = std::async(std::launch::async, [this] { return protocol.BeginTransfer(); });
    wired->WaitForReads(1); // the command's frame is out and its reply awaited
    ASSERT_TRUE(protocol.IsBusy());

    DebugCapture debug;
    // While the protocol is busy, the 100-byte frame is neither queued nor waited for. Each of its
    // two chunks (56 and 44) is dropped with one debug line, and the call still returns kLinkOk.
    EXPECT_EQ(protocol.StreamLightFrame(Bytes(100, 1)), kLinkOk);
    EXPECT_EQ(wired->Written().size(), 1u); // only the command's frame
    const std::vector<std::string> lines = debug.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "放弃灯光数据"), 2); // once per chunk

    // Releasing the reads lets the held command finish normally, and the busy state then clears.
    wired->HoldReads(false);
    EXPECT_EQ(command.get(), kLinkOk);
    EXPECT_FALSE(protocol.IsBusy());
}

TEST_F(DeviceProtocolTest, ClosingAChannelWakesATransactionWaitingOnIt)
{
    OpenWireless();
    wireless->HoldReads(true);
    auto command = std::async(std::launch::async, [this] { return protocol.BeginTransfer(); });
    wireless->WaitForReads(1);
    // Clearing the open flag and closing the channel must wake the blocked read. The command then
    // returns kLinkNotDone, as does any later command; the ten-second wait only bounds a hang.
    protocol.SetOpen(false);
    protocol.WirelessChannel().Close();
    ASSERT_EQ(command.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(command.get(), kLinkNotDone);
    EXPECT_EQ(protocol.BeginTransfer(), kLinkNotDone);
}

} // namespace
} // namespace korvalis
