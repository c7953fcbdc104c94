#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "device_link/CommandFrame.h"
#include "device_link/DeviceBlocks.h"
#include "device_link/HidDevice.h"

// The command protocol of one device: its two channels (the device's own command interface on
// the cable, its receiver's over the air), the locks that keep callers apart, the checked
// transaction, and the command set built on it.
namespace korvalis {

// Result codes of every device operation. A caller that drops one has a reason to say so.
enum [[nodiscard]] LinkResult : int {
    kLinkOk = 1,
    kLinkNotDone = 0,          // not open, or the final reply read failed
    kLinkWriteFailed = -1,     // the command frame could not be written
    kLinkUnreachable = -101,   // wireless: the receiver answered for a device out of reach
    kLinkDeviceFailed = -102,  // reply status 0xFF
    kLinkDeviceRefused = -103, // reply status 0xFE
    kLinkBadPage = -201,       // key matrix page other than 0
};

enum LinkMode : int { kLinkModeWired = 1, kLinkModeWireless = 2 };

// Command codes.
namespace command {
inline constexpr uint8_t kBeginTransfer = 0x01;
inline constexpr uint8_t kEndTransfer = 0x02;
inline constexpr uint8_t kReadDeviceInfo = 0x03;
inline constexpr uint8_t kReadParameters = 0x05;
inline constexpr uint8_t kWriteParameters = 0x06;
inline constexpr uint8_t kReadKeyMatrix = 0x07;
inline constexpr uint8_t kWriteKeyMatrix = 0x09;
inline constexpr uint8_t kWriteLightData = 0x0B;
inline constexpr uint8_t kStreamLightFrame = 0x12;
inline constexpr uint8_t kWriteMacroData = 0x15;
inline constexpr uint8_t kWriteShootData = 0x17;
inline constexpr uint8_t kReadStatus = 0x1A;
inline constexpr uint8_t kReadKeyAttributes = 0x1B;
inline constexpr uint8_t kEnterHostLighting = 0x1C;
inline constexpr uint8_t kQueryWirelessLink = 0xAA;
} // namespace command

inline constexpr uint32_t kWiredTimeoutMs = 1000;
inline constexpr uint32_t kWirelessTimeoutMs = 5000;
inline constexpr uint32_t kEndTransferSettleMs = 10; // EndTransfer waits this long before it sends
inline constexpr uint8_t kWiredChunkSize = 56;
inline constexpr uint8_t kWirelessChunkSize = 24;
inline constexpr uint16_t kMaxBlockLength = 512;
inline constexpr size_t kKeyMatrixPageSize = 512;
// Byte 8 of the receiver's answer to command 0xAA while its device is linked.
inline constexpr uint8_t kReceiverLinkUp = 0xFF;

class DeviceProtocol {
public:
    DeviceProtocol();
    explicit DeviceProtocol(std::shared_ptr<HidBackend> backend); // both channels use it
    ~DeviceProtocol();

    DeviceProtocol(const DeviceProtocol&) = delete;
    DeviceProtocol& operator=(const DeviceProtocol&) = delete;

    // One checked exchange: what waits unread on the current channel is dropped, the command (up
    // to 64 bytes, zero-filled) goes out on it, then up to two replies are read until one echoes
    // the command code.
    LinkResult Transact(std::span<const uint8_t> command, std::span<uint8_t> reply, size_t* bytesRead);
    // The light stream's exchange: wired channel, one reply, no matching, no busy flag, no dump.
    LinkResult TransactPlain(std::span<const uint8_t> command, std::span<uint8_t> reply, size_t* bytesRead);

    void SetLinkMode(int mode);
    [[nodiscard]] bool SetBlockLength(int length); // refused above 512

    bool IsOpen() const { return m_open.load(); }
    void SetOpen(bool open) { m_open = open; }
    bool IsBusy() const { return m_busy.load() > 0; }
    bool IsWireless() const { return m_wireless.load(); }
    uint8_t ChunkSize() const { return m_chunkSize.load(); }
    uint16_t BlockLength() const { return m_blockLength.load(); }

    // For the owner, which opens and closes channels under the I/O lock.
    HidDevice& WiredChannel() { return m_wiredChannel; }
    HidDevice& WirelessChannel() { return m_wirelessChannel; }
    std::mutex& IoLock() { return m_ioLock; }

    // The command set.
    LinkResult BeginTransfer();
    LinkResult EndTransfer(int unused = 1);
    LinkResult ReadDeviceInfo(std::span<uint8_t, kDeviceInfoSize> destination);
    LinkResult ReadParameters(std::span<uint8_t> destination, uint16_t baseOffset);
    LinkResult WriteParameters(std::span<const uint8_t> source, uint16_t baseOffset);
    LinkResult ReadKeyMatrix(std::span<uint8_t> destination);             // block length bytes
    LinkResult WriteKeyMatrix(std::span<const uint8_t> source, int page); // block length bytes
    LinkResult WriteLightData(std::span<const uint8_t> source, int index, int stride);
    LinkResult StreamLightFrame(std::span<const uint8_t> source);
    LinkResult WriteMacroData(std::span<const uint8_t> source);
    LinkResult WriteShootData(std::span<const uint8_t> source);
    LinkResult ReadStatus(std::span<uint8_t> destination, uint16_t offset); // at most 56 bytes
    LinkResult ReadKeyAttributes(std::span<uint8_t> destination);           // block length / 3 bytes
    LinkResult EnterHostLighting();
    [[nodiscard]] bool QueryWirelessLink(); // true when wired, or when the receiver reports its device linked

private:
    enum class FrameLock { Command, Light, None };
    enum class Direction { Read, Write };

    struct Chunked {
        uint8_t code = 0;
        Direction direction = Direction::Write;
        std::span<const uint8_t> source; // write
        std::span<uint8_t> destination;  // read
        size_t length = 0;
        size_t chunkSize = 0;
        uint32_t baseOffset = 0; // offset of chunk k is baseOffset + k, kept to 16 bits
        FrameLock lock = FrameLock::Command;
    };
    LinkResult RunChunked(const Chunked& transfer);
    LinkResult ReadChunks(uint8_t code, std::span<uint8_t> destination, size_t length, size_t chunkSize,
                          uint32_t baseOffset, FrameLock lock);
    LinkResult WriteChunks(uint8_t code, std::span<const uint8_t> source, size_t chunkSize,
                           uint32_t baseOffset, FrameLock lock);
    LinkResult RunSingle(uint8_t code, FrameLock lock, std::array<uint8_t, kFrameSize>* replyOut = nullptr,
                         size_t* receivedOut = nullptr);
    LinkResult LockedTransact(FrameLock lock, const CommandFrame& frame, std::span<uint8_t> reply,
                              size_t* bytesRead);

    std::atomic<uint16_t> m_blockLength{kMaxBlockLength};
    std::atomic<int> m_busy{0}; // transactions in flight
    std::atomic<bool> m_open{false};
    HidDevice m_wiredChannel;
    HidDevice m_wirelessChannel;
    std::mutex m_ioLock;
    std::mutex m_commandLock;
    std::mutex m_lightLock;
    std::atomic<bool> m_wireless{false};
    std::atomic<uint8_t> m_chunkSize{kWirelessChunkSize};
};

// Reply status to result: 0xFF and 0xFE are the device's errors, anything else success.
LinkResult CheckReplyStatus(uint8_t status);

} // namespace korvalis
