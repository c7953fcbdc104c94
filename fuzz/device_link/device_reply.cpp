// Replies come from devices: a fake backend answers every frame with reports cut from the fuzz
// input, and the protocol runs a command chosen by the input over them. Input: one byte picking
// the command and the link mode, one byte of block length, then reports as (length byte, bytes).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "device_link/DeviceProtocol.h"

namespace {

using namespace korvalis;

// Each report in the input is a length byte followed by that many bytes. The backend and every
// connection it opens share one stream, so all reads, on either channel, draw from one cursor in
// order.
class ReplyStream {
public:
    explicit ReplyStream(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    // The next report, or nothing when the input is used up (the read then times out).
    bool Next(std::span<uint8_t> buffer, size_t& length)
    {
        if (m_pos >= m_bytes.size()) {
            return false;
        }
        // If the length byte asks for more bytes than remain, the report is cut short. A length
        // byte of 0 yields an empty report that still counts as a read.
        const size_t wanted = m_bytes[m_pos++];
        const size_t available = std::min(wanted, m_bytes.size() - m_pos);
        length = std::min(available, buffer.size());
        std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos), length, buffer.begin());
        // The cursor moves past every byte the report claimed, not just the ones copied. For
        // example, {5, a, b} with a 1-byte buffer copies a, moves to the end, and the next call
        // returns false.
        m_pos += available;
        return true;
    }

private:
    std::span<const uint8_t> m_bytes;
    size_t m_pos = 0;
};

// Writes always succeed and report the whole frame as sent, so only the replies read from the
// stream shape the protocol's path.
class FuzzConnection final : public HidConnection {
public:
    explicit FuzzConnection(std::shared_ptr<ReplyStream> replies) : m_replies(std::move(replies)) {}

    Result<HidAttributes> GetAttributes() override { return HidAttributes{0x320F, 0x505B, 0x0100}; }
    Result<HidCapabilities> GetCapabilities() override
    {
        HidCapabilities caps;
        caps.usagePage = 0xFF1C;
        caps.usage = 0x92;
        caps.Report(HidReportKind::Input).byteLength = 64;
        caps.Report(HidReportKind::Output).byteLength = 64;
        return caps;
    }
    HidIoStatus ReadInputReport(std::span<uint8_t> buffer, uint32_t, size_t& bytesRead) override
    {
        // bytesRead is cleared first, so a timeout reports no bytes even though Next leaves length
        // untouched when the input is spent.
        bytesRead = 0;
        return m_replies->Next(buffer, bytesRead) ? HidIoStatus::Ok : HidIoStatus::TimedOut;
    }
    HidIoStatus WriteOutputReport(std::span<const uint8_t> report, uint32_t, size_t& bytesWritten) override
    {
        bytesWritten = report.size();
        return HidIoStatus::Ok;
    }
    Status SetOutputReport(std::span<const uint8_t>) override { return Done{}; }
    void Cancel() override {}

private:
    std::shared_ptr<ReplyStream> m_replies;
};

// The backend lists a single interface and gives every Open a fresh connection over the same
// shared reply stream.
class FuzzBackend final : public HidBackend {
public:
    explicit FuzzBackend(std::shared_ptr<ReplyStream> replies) : m_replies(std::move(replies)) {}
    Result<std::vector<std::string>> EnumerateInterfaces() override { return std::vector<std::string>{"fuzz"}; }
    Result<std::shared_ptr<HidConnection>> Open(const std::string&, const HidOpenFlags&) override
    {
        return std::shared_ptr<HidConnection>(std::make_shared<FuzzConnection>(m_replies));
    }

private:
    std::shared_ptr<ReplyStream> m_replies;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Inputs shorter than the two header bytes are skipped.
    if (size < 2) {
        return 0;
    }
    const uint8_t selector = data[0];
    // The block length is the second byte doubled, so it is even and falls in 0..510; for example,
    // 0x80 gives 256.
    const int blockLength = data[1] * 2;
    auto replies = std::make_shared<ReplyStream>(std::span<const uint8_t>(data + 2, size - 2));
    DeviceProtocol protocol(std::make_shared<FuzzBackend>(replies));
    // Bit 7 of the selector picks both the channel and the link mode. The low four bits pick the
    // command in the switch below.
    const bool wireless = (selector & 0x80) != 0;
    HidDevice& channel = wireless ? protocol.WirelessChannel() : protocol.WiredChannel();
    // If the channel cannot be opened, the input ends here and no command runs.
    if (!channel.Open("fuzz", kHidOpenForCommands)) {
        return 0;
    }
    protocol.SetOpen(true);
    protocol.SetLinkMode(wireless ? kLinkModeWireless : kLinkModeWired);
    // The result is dropped, so a block length the protocol refuses still leads on to the chosen
    // command.
    static_cast<void>(protocol.SetBlockLength(blockLength));

    // The 600-byte buffer is filled with 0x5A, so write commands send non-zero data and every span
    // below is cut from it.
    std::vector<uint8_t> buffer(600, 0x5A);
    std::array<uint8_t, kDeviceInfoSize> info{};
    // Only a crash or a sanitizer report counts here; the results are dropped on purpose.
    switch (selector & 0x0F) {
    case 0: {
        std::array<uint8_t, 64> reply{};
        size_t bytesRead = 0;
        static_cast<void>(protocol.Transact(CommandFrame::Make(0x05).Bytes(), reply, &bytesRead));
        break;
    }
    case 1:
        static_cast<void>(protocol.ReadDeviceInfo(info));
        break;
    case 2:
        static_cast<void>(
            protocol.ReadParameters(std::span<uint8_t>(buffer).first(selector % 128 + 1), 0x40));
        break;
    case 3:
        static_cast<void>(protocol.ReadKeyMatrix(buffer));
        break;
    case 4:
        static_cast<void>(protocol.ReadKeyAttributes(buffer));
        break;
    case 5:
        static_cast<void>(protocol.ReadStatus(std::span<uint8_t>(buffer).first(6), 0));
        break;
    case 6:
        static_cast<void>(protocol.QueryWirelessLink());
        break;
    case 7:
        static_cast<void>(protocol.WriteKeyMatrix(buffer, 0));
        break;
    case 8:
        static_cast<void>(protocol.WriteMacroData(std::span<uint8_t>(buffer).first(300)));
        break;
    case 9:
        static_cast<void>(protocol.StreamLightFrame(std::span<uint8_t>(buffer).first(510)));
        break;
    case 10:
        static_cast<void>(protocol.WriteShootData(std::span<uint8_t>(buffer).first(200)));
        break;
    case 11: {
        std::array<uint8_t, 64> reply{};
        static_cast<void>(protocol.TransactPlain(CommandFrame::Make(0x12).Bytes(), reply, nullptr));
        break;
    }
    // Selectors whose low four bits are 12 to 15 land here and run four calls in one input, each
    // reading whatever replies remain in the stream.
    default:
        static_cast<void>(protocol.BeginTransfer());
        static_cast<void>(protocol.WriteParameters(std::span<uint8_t>(buffer).first(66), 128));
        static_cast<void>(protocol.WriteLightData(std::span<uint8_t>(buffer).first(306), 1, 512));
        static_cast<void>(protocol.EnterHostLighting());
        break;
    }
    return 0;
}
