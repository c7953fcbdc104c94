/*
 * Runs command and reply exchanges with a device over a wired or wireless HID channel. Transact
 * writes one frame and reads its answer under the io lock, and LockedTransact adds the command or
 * light lock around it. RunChunked splits a longer block into frames at advancing offsets and
 * checks each reply's status; the named commands choose code, lock and length on top of these. The
 * link mode picks channel, timeout and chunk size, and a busy count lets the light stream give
 * way.
 */
#include "device_link/DeviceProtocol.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/DebugLog.h"

namespace korvalis {
namespace {

// Debug dump of one frame: its direction word, then two lines of 32 bytes.
void DumpFrame(const char* direction, std::span<const uint8_t> bytes)
{
    DebugLine(direction);
    for (const std::string& line : FormatFrameDump(bytes)) {
        DebugLine(line);
    }
}

// Raises the busy count for the life of a Transact call, including its wait for the io lock and
// its early returns, and lowers it on every way out.
class BusyScope {
public:
    explicit BusyScope(std::atomic<int>& busy) : m_busy(busy) { ++m_busy; }
    ~BusyScope() { --m_busy; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    std::atomic<int>& m_busy;
};

// A reply must reach its status byte to count as one; a shorter report from the device would
// otherwise be judged by whatever the buffer held before.
constexpr size_t kMinReplyBytes = frame::kStatus + 1;

} // namespace

// Only the two failure bytes are errors; 0 and every other value count as success.
LinkResult CheckReplyStatus(uint8_t status)
{
    if (status == kStatusFailed) {
        return kLinkDeviceFailed;
    }
    if (status == kStatusRefused) {
        return kLinkDeviceRefused;
    }
    return kLinkOk;
}

DeviceProtocol::DeviceProtocol() = default;

// Both channels are built on the one backend; which of them a transaction uses follows the link
// mode.
DeviceProtocol::DeviceProtocol(std::shared_ptr<HidBackend> backend)
    : m_wiredChannel(backend), m_wirelessChannel(backend)
{
}

DeviceProtocol::~DeviceProtocol()
{
    // Cleared before the channels close, so a Transact started afterwards returns kLinkNotDone
    // instead of touching them.
    m_open = false;
    m_wiredChannel.Close();
    m_wirelessChannel.Close();
}

void DeviceProtocol::SetLinkMode(int mode)
{
    const bool wireless = mode == kLinkModeWireless;
    m_wireless = wireless;
    m_chunkSize = wireless ? kWirelessChunkSize : kWiredChunkSize;
}

bool DeviceProtocol::SetBlockLength(int length)
{
    // The accepted range is 0..kMaxBlockLength inclusive; a rejected length leaves the previous
    // one in force.
    if (length < 0 || length > kMaxBlockLength) {
        return false;
    }
    m_blockLength = static_cast<uint16_t>(length);
    return true;
}

LinkResult DeviceProtocol::Transact(std::span<const uint8_t> command, std::span<uint8_t> reply,
                                    size_t* bytesRead)
{
    BusyScope busy(m_busy);
    if (bytesRead) {
        *bytesRead = 0;
    }
    if (!m_open) {
        return kLinkNotDone;
    }
    // A command longer than 64 bytes is cut and a shorter one zero-filled; its checksum goes out
    // as the caller wrote it.
    const CommandFrame frame = CommandFrame::FromBytes(command);
    DumpFrame("命令", frame.Bytes());

    // Read once so the write, the reads, the channel and the timeout all follow one link mode even
    // if SetLinkMode runs meanwhile.
    const bool wireless = m_wireless;
    HidDevice& channel = wireless ? m_wirelessChannel : m_wiredChannel;
    const uint32_t timeout = wireless ? kWirelessTimeoutMs : kWiredTimeoutMs;
    bool written = false;
    {
        // The io lock is taken separately for the write and for the read, so another thread's
        // exchange can run in between.
        std::lock_guard io(m_ioLock);
        // Every open handle of the device gets every input report: a reply still waiting here
        // answered someone else (another program's command, or one of ours that timed out), and
        // would otherwise be taken for this command's answer when its code happens to match.
        if (const size_t dropped = channel.DiscardPendingInput(); dropped != 0) {
            DebugPrintf("device link: %zu unread reports dropped before command %02x", dropped, frame.Code());
        }
        written = channel.WriteReport(frame.Bytes(), nullptr, timeout);
    }
    if (!written) {
        return kLinkWriteFailed;
    }

    LinkResult result = kLinkNotDone;
    {
        std::lock_guard io(m_ioLock);
        // A stray reply (a light frame's answer that slipped in between) is skipped once.
        for (int attempt = 0; attempt < 2; ++attempt) {
            size_t received = 0;
            // A read only counts when it returns at least 8 bytes, up to and including the status
            // byte.
            const bool ok = channel.ReadReport(reply, &received, timeout) && received >= kMinReplyBytes;
            if (bytesRead) {
                *bytesRead = received;
            }
            // A reply is matched to its command by the echoed code byte.
            if (ok && reply[frame::kCode] == frame.Code()) {
                result = kLinkOk;
                break;
            }
            // On the wireless channel the receiver answers with its own code when the device is
            // out of reach, and that ends the exchange as kLinkUnreachable.
            if (ok && wireless && reply[frame::kCode] == kReceiverAnswerCode) {
                result = kLinkUnreachable;
                break;
            }
            result = ok ? kLinkOk : kLinkNotDone;
        }
    }
    DumpFrame("返回", reply);
    return result;
}

// A bare exchange on the wired channel with no busy count, no discarding of waiting reports, no
// code matching and a single read.
LinkResult DeviceProtocol::TransactPlain(std::span<const uint8_t> command, std::span<uint8_t> reply,
                                         size_t* bytesRead)
{
    if (bytesRead) {
        *bytesRead = 0;
    }
    if (!m_open) {
        return kLinkNotDone;
    }
    const CommandFrame frame = CommandFrame::FromBytes(command);
    {
        std::lock_guard io(m_ioLock);
        if (!m_wiredChannel.WriteReport(frame.Bytes(), nullptr, kWiredTimeoutMs)) {
            return kLinkWriteFailed;
        }
    }
    std::lock_guard io(m_ioLock);
    size_t received = 0;
    const bool ok =
        m_wiredChannel.ReadReport(reply, &received, kWiredTimeoutMs) && received >= kMinReplyBytes;
    if (bytesRead) {
        *bytesRead = received;
    }
    return ok ? kLinkOk : kLinkNotDone;
}

// Command and light traffic each hold their own lock across the whole Transact, so two commands or
// two light writes never overlap, while a command and a light write only meet at the io lock. None
// takes neither.
LinkResult DeviceProtocol::LockedTransact(FrameLock lock, const CommandFrame& frame, std::span<uint8_t> reply,
                                          size_t* bytesRead)
{
    switch (lock) {
    case FrameLock::Command: {
        std::lock_guard guard(m_commandLock);
        return Transact(frame.Bytes(), reply, bytesRead);
    }
    case FrameLock::Light: {
        std::lock_guard guard(m_lightLock);
        return Transact(frame.Bytes(), reply, bytesRead);
    }
    case FrameLock::None:
        break;
    }
    return Transact(frame.Bytes(), reply, bytesRead);
}

LinkResult DeviceProtocol::ReadChunks(uint8_t code, std::span<uint8_t> destination, size_t length,
                                      size_t chunkSize, uint32_t baseOffset, FrameLock lock)
{
    Chunked transfer;
    transfer.code = code;
    transfer.direction = Direction::Read;
    // first(length) requires length not to exceed destination.size(); the callers below either
    // check this or pass the span's own size.
    transfer.destination = destination.first(length);
    transfer.length = length;
    transfer.chunkSize = chunkSize;
    transfer.baseOffset = baseOffset;
    transfer.lock = lock;
    return RunChunked(transfer);
}

LinkResult DeviceProtocol::WriteChunks(uint8_t code, std::span<const uint8_t> source, size_t chunkSize,
                                       uint32_t baseOffset, FrameLock lock)
{
    Chunked transfer;
    transfer.code = code;
    transfer.direction = Direction::Write;
    transfer.source = source;
    transfer.length = source.size();
    transfer.chunkSize = chunkSize;
    transfer.baseOffset = baseOffset;
    transfer.lock = lock;
    return RunChunked(transfer);
}

LinkResult DeviceProtocol::RunChunked(const Chunked& transfer)
{
    // A chunk size of 0 is raised to 1 so the loop still advances.
    const size_t chunk = std::max<size_t>(transfer.chunkSize, 1);
    // One frame is reused, and SetChunk rewrites length, offset, payload and checksum for every
    // chunk. Example: 34 bytes in chunks of 16 go out as lengths 16, 16 and 2 at offsets base,
    // base+16 and base+32.
    CommandFrame frame = CommandFrame::Make(transfer.code);
    std::array<uint8_t, kFrameSize> reply{};
    for (size_t k = 0; k < transfer.length; k += chunk) {
        const size_t n = std::min(chunk, transfer.length - k);
        const auto offset = static_cast<uint16_t>(transfer.baseOffset + k);
        if (transfer.direction == Direction::Write) {
            frame.SetChunk(static_cast<uint8_t>(n), offset, transfer.source.subspan(k, n));
        } else {
            frame.SetChunk(static_cast<uint8_t>(n), offset);
        }
        size_t received = 0;
        const LinkResult result = LockedTransact(transfer.lock, frame, reply, &received);
        // The first failing chunk ends the transfer; chunks sent before it are neither repeated
        // nor undone.
        if (result != kLinkOk) {
            return result;
        }
        const ReplyFrame answer(reply, received);
        if (const LinkResult status = CheckReplyStatus(answer.Status()); status != kLinkOk) {
            return status;
        }
        if (transfer.direction == Direction::Read) {
            // An empty span here means the reply was shorter than 8 + n bytes.
            const std::span<const uint8_t> data = answer.Payload(n);
            if (data.size() != n) {
                return kLinkNotDone; // the reply ended before the data it owes us
            }
            std::copy(data.begin(), data.end(),
                      transfer.destination.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    return kLinkOk;
}

LinkResult DeviceProtocol::RunSingle(uint8_t code, FrameLock lock, std::array<uint8_t, kFrameSize>* replyOut,
                                     size_t* receivedOut)
{
    const CommandFrame frame = CommandFrame::Make(code);
    std::array<uint8_t, kFrameSize> reply{};
    size_t received = 0;
    const LinkResult result = LockedTransact(lock, frame, reply, &received);
    // The reply and its length are handed out even when the exchange failed, so a caller can look
    // at a refusal.
    if (replyOut) {
        *replyOut = reply;
    }
    if (receivedOut) {
        *receivedOut = received;
    }
    if (result != kLinkOk) {
        return result;
    }
    return CheckReplyStatus(ReplyFrame(reply, received).Status());
}

LinkResult DeviceProtocol::BeginTransfer()
{
    return RunSingle(command::kBeginTransfer, FrameLock::Command);
}

LinkResult DeviceProtocol::EndTransfer(int /*unused*/)
{
    const CommandFrame frame = CommandFrame::Make(command::kEndTransfer);
    // The device needs a moment after the last data frame before it accepts the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(kEndTransferSettleMs));
    std::array<uint8_t, kFrameSize> reply{};
    size_t received = 0;
    const LinkResult result = LockedTransact(FrameLock::Command, frame, reply, &received);
    if (result != kLinkOk) {
        return result;
    }
    return CheckReplyStatus(ReplyFrame(reply, received).Status());
}

LinkResult DeviceProtocol::ReadDeviceInfo(std::span<uint8_t, kDeviceInfoSize> destination)
{
    // Filled only when every chunk arrived, so a failed read never leaves half a block.
    std::array<uint8_t, kDeviceInfoSize> block{};
    const LinkResult result =
        ReadChunks(command::kReadDeviceInfo, block, kDeviceInfoSize, ChunkSize(), 0, FrameLock::Command);
    if (result == kLinkOk) {
        std::copy(block.begin(), block.end(), destination.begin());
    }
    return result;
}

LinkResult DeviceProtocol::ReadParameters(std::span<uint8_t> destination, uint16_t baseOffset)
{
    // The whole destination span is read, starting at baseOffset.
    return ReadChunks(command::kReadParameters, destination, destination.size(), ChunkSize(), baseOffset,
                      FrameLock::Command);
}

LinkResult DeviceProtocol::WriteParameters(std::span<const uint8_t> source, uint16_t baseOffset)
{
    return WriteChunks(command::kWriteParameters, source, ChunkSize(), baseOffset, FrameLock::Command);
}

LinkResult DeviceProtocol::ReadKeyMatrix(std::span<uint8_t> destination)
{
    const size_t length = BlockLength();
    // When the destination cannot hold BlockLength() bytes, nothing is sent and the call returns
    // kLinkNotDone at once.
    if (destination.size() < length) {
        return kLinkNotDone;
    }
    return ReadChunks(command::kReadKeyMatrix, destination, length, ChunkSize(), 0, FrameLock::Command);
}

LinkResult DeviceProtocol::WriteKeyMatrix(std::span<const uint8_t> source, int page)
{
    // Only page 0 is accepted, so the base offset computed below is always 0.
    if (page != 0) {
        return kLinkBadPage;
    }
    const size_t length = BlockLength();
    if (source.size() < length) {
        return kLinkNotDone;
    }
    return WriteChunks(command::kWriteKeyMatrix, source.first(length), ChunkSize(),
                       static_cast<uint32_t>(page * kKeyMatrixPageSize), FrameLock::Command);
}

LinkResult DeviceProtocol::WriteLightData(std::span<const uint8_t> source, int index, int stride)
{
    // The base offset is index * stride in 32 bits; for example, index 3 with stride 24 starts at
    // 72. RunChunked then cuts each chunk's offset to 16 bits. The light lock keeps these writes
    // out of the command lock's queue.
    return WriteChunks(command::kWriteLightData, source, ChunkSize(),
                       static_cast<uint32_t>(index) * static_cast<uint32_t>(stride), FrameLock::Light);
}

LinkResult DeviceProtocol::StreamLightFrame(std::span<const uint8_t> source)
{
    // Chunks go out at offsets 0, chunk, 2*chunk and so on, each as its own frame; a skipped chunk
    // is simply not sent.
    const size_t chunk = std::max<size_t>(ChunkSize(), 1);
    CommandFrame frame = CommandFrame::Make(command::kStreamLightFrame);
    std::array<uint8_t, kFrameSize> reply{};
    for (size_t k = 0; k < source.size(); k += chunk) {
        const size_t n = std::min(chunk, source.size() - k);
        frame.SetChunk(static_cast<uint8_t>(n), static_cast<uint16_t>(k), source.subspan(k, n));
        // A live frame is worth nothing once the next one is due: give way to a command in
        // flight instead of queueing behind it.
        if (IsBusy()) {
            DebugLine("放弃灯光数据");
            continue;
        }
        // On a wireless link every chunk is skipped, so nothing is sent and the result is kLinkOk.
        if (IsWireless()) {
            continue;
        }
        size_t received = 0;
        LinkResult result = kLinkNotDone;
        {
            std::lock_guard guard(m_lightLock);
            result = TransactPlain(frame.Bytes(), reply, &received);
        }
        if (result != kLinkOk) {
            return result;
        }
        if (const LinkResult status = CheckReplyStatus(ReplyFrame(reply, received).Status());
            status != kLinkOk) {
            return status;
        }
    }
    return kLinkOk;
}

LinkResult DeviceProtocol::WriteMacroData(std::span<const uint8_t> source)
{
    return WriteChunks(command::kWriteMacroData, source, ChunkSize(), 0, FrameLock::Command);
}

LinkResult DeviceProtocol::WriteShootData(std::span<const uint8_t> source)
{
    // Fixed 56-byte chunks, one full payload per frame whatever the link mode's chunk size, taken
    // without the command or light lock.
    return WriteChunks(command::kWriteShootData, source, kFramePayloadSize, 0, FrameLock::None);
}

LinkResult DeviceProtocol::ReadStatus(std::span<uint8_t> destination, uint16_t offset)
{
    // A status read is a single frame, so no more than one payload's worth can be asked for.
    if (destination.size() > kFramePayloadSize) {
        return kLinkNotDone; // one frame carries at most 56 bytes
    }
    const CommandFrame frame =
        CommandFrame::Make(command::kReadStatus, static_cast<uint8_t>(destination.size()), offset);
    std::array<uint8_t, kFrameSize> reply{};
    size_t received = 0;
    const LinkResult result = LockedTransact(FrameLock::Command, frame, reply, &received);
    if (result != kLinkOk) {
        return result;
    }
    const ReplyFrame answer(reply, received);
    if (const LinkResult status = CheckReplyStatus(answer.Status()); status != kLinkOk) {
        return status;
    }
    // A reply shorter than 8 + size bytes gives an empty span and fails below.
    const std::span<const uint8_t> data = answer.Payload(destination.size());
    if (data.size() != destination.size()) {
        return kLinkNotDone;
    }
    std::copy(data.begin(), data.end(), destination.begin());
    return kLinkOk;
}

LinkResult DeviceProtocol::ReadKeyAttributes(std::span<uint8_t> destination)
{
    // The attribute table has one byte per key against three in the key matrix, so a block length
    // of 378 gives 126 bytes.
    const size_t length = BlockLength() / 3;
    if (destination.size() < length) {
        return kLinkNotDone;
    }
    return ReadChunks(command::kReadKeyAttributes, destination, length, ChunkSize(), 0, FrameLock::Command);
}

LinkResult DeviceProtocol::EnterHostLighting()
{
    return RunSingle(command::kEnterHostLighting, FrameLock::Command);
}

bool DeviceProtocol::QueryWirelessLink()
{
    // A wired link has no receiver in between, so it reports true without sending anything.
    if (!IsWireless()) {
        return true;
    }
    std::array<uint8_t, kFrameSize> reply{};
    size_t received = 0;
    if (RunSingle(command::kQueryWirelessLink, FrameLock::Command, &reply, &received) != kLinkOk) {
        return false;
    }
    // The first payload byte carries the receiver's link state; At returns 0 for a byte that did
    // not arrive.
    return ReplyFrame(reply, received).At(frame::kPayload) == kReceiverLinkUp;
}

} // namespace korvalis
