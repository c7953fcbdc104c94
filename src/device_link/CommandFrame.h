#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// The 64-byte command frame every device speaks, and the reply that answers it. All byte
// positions live here; the command functions call this builder and never index frames by hand.
namespace korvalis {

inline constexpr size_t kFrameSize = 64;
inline constexpr size_t kFramePayloadSize = 56;
inline constexpr uint8_t kCommandReportId = 0x04;

// Byte offsets within a frame.
namespace frame {
inline constexpr size_t kReportId = 0;     // always 0x04
inline constexpr size_t kChecksum = 1;     // 16 bits, little-endian: sum of bytes 3..63
inline constexpr size_t kCode = 3;         // command code; the reply echoes it
inline constexpr size_t kLength = 4;       // payload length in bytes
inline constexpr size_t kOffset = 5;       // 16-bit memory offset, little-endian
inline constexpr size_t kStatus = 7;       // 0 in a command; the device's status in a reply
inline constexpr size_t kPayload = 8;      // 56 bytes, zero after the payload length
inline constexpr size_t kChecksumFrom = 3; // first byte the checksum covers
} // namespace frame

static_assert(frame::kPayload + kFramePayloadSize == kFrameSize, "payload fills the frame");
static_assert(61 * 0xFF <= 0xFFFF, "the checksum of bytes 3..63 fits in 16 bits");

// Reply status bytes that mean failure; anything else is success.
inline constexpr uint8_t kStatusFailed = 0xFF;
inline constexpr uint8_t kStatusRefused = 0xFE;
// The receiver's code in place of a reply from a device it cannot reach.
inline constexpr uint8_t kReceiverAnswerCode = 0xAA;

uint16_t ReadLe16(std::span<const uint8_t> bytes, size_t offset);
void WriteLe16(std::span<uint8_t> bytes, size_t offset, uint16_t value);

// Sum of bytes 3..63 of a 64-byte frame (at most 15555).
uint16_t FrameChecksum(std::span<const uint8_t, kFrameSize> frame);

class CommandFrame {
public:
    CommandFrame() { m_bytes.fill(0); }

    // A frame with report id, code, length, offset and payload in place and its checksum set.
    // The payload is cut to 56 bytes; length is what byte 4 says.
    static CommandFrame Make(uint8_t code, uint8_t length = 0, uint16_t offset = 0,
                             std::span<const uint8_t> payload = {});

    // Takes up to 64 bytes of a caller's command; a shorter one is zero-filled. The checksum is
    // left as the caller wrote it.
    static CommandFrame FromBytes(std::span<const uint8_t> bytes);

    void SetChunk(uint8_t length, uint16_t offset, std::span<const uint8_t> payload = {});
    void UpdateChecksum();

    uint8_t Code() const { return m_bytes[frame::kCode]; }
    uint8_t Length() const { return m_bytes[frame::kLength]; }
    uint16_t Offset() const { return ReadLe16(m_bytes, frame::kOffset); }
    uint16_t Checksum() const { return ReadLe16(m_bytes, frame::kChecksum); }

    std::span<const uint8_t, kFrameSize> Bytes() const { return m_bytes; }
    std::span<uint8_t, kFrameSize> MutableBytes() { return m_bytes; }

private:
    std::array<uint8_t, kFrameSize> m_bytes;
};

// Read-only view of a reply as it came in. Bytes beyond what was received read as 0.
class ReplyFrame {
public:
    ReplyFrame(std::span<const uint8_t> bytes, size_t received)
        : m_bytes(bytes), m_received(std::min(received, bytes.size()))
    {
    }

    bool Has(size_t count) const { return m_received >= count; }
    uint8_t At(size_t offset) const { return offset < m_received ? m_bytes[offset] : 0; }
    uint8_t Code() const { return At(frame::kCode); }
    uint8_t Status() const { return At(frame::kStatus); }
    std::span<const uint8_t> Payload(size_t length) const;

private:
    std::span<const uint8_t> m_bytes;
    size_t m_received;
};

// The two debug lines of 32 bytes each that show a frame; a shorter buffer is shown zero-filled.
std::array<std::string, 2> FormatFrameDump(std::span<const uint8_t> bytes);

} // namespace korvalis
