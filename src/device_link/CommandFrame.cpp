/*
 * Builds, checksums and reads the fixed 64-byte frames. Make and SetChunk write the header and
 * payload and then recompute the checksum, FromBytes copies a caller's bytes as they are, and
 * ReplyFrame limits reads to what actually arrived.
 */
#include "device_link/CommandFrame.h"

#include <algorithm>
#include <cassert>

#include "platform/Text.h"

namespace korvalis {

uint16_t ReadLe16(std::span<const uint8_t> bytes, size_t offset)
{
    assert(offset + 2 <= bytes.size());
    // Low byte first: the bytes 0x34, 0x12 read as 0x1234.
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void WriteLe16(std::span<uint8_t> bytes, size_t offset, uint16_t value)
{
    assert(offset + 2 <= bytes.size());
    bytes[offset] = static_cast<uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

uint16_t FrameChecksum(std::span<const uint8_t, kFrameSize> frame)
{
    // The unsigned sum cannot wrap, and 61 bytes of at most 0xFF stay below 0xFFFF, so the cast
    // keeps the whole value.
    unsigned sum = 0;
    for (size_t i = frame::kChecksumFrom; i < kFrameSize; ++i) {
        sum += frame[i];
    }
    return static_cast<uint16_t>(sum);
}

CommandFrame CommandFrame::Make(uint8_t code, uint8_t length, uint16_t offset,
                                std::span<const uint8_t> payload)
{
    CommandFrame built;
    built.m_bytes[frame::kReportId] = kCommandReportId;
    built.m_bytes[frame::kCode] = code;
    // SetChunk ends by recomputing the checksum, so it has to come after the code byte that the
    // checksum covers.
    built.SetChunk(length, offset, payload);
    return built;
}

CommandFrame CommandFrame::FromBytes(std::span<const uint8_t> bytes)
{
    CommandFrame built;
    std::copy_n(bytes.begin(), std::min(bytes.size(), kFrameSize), built.m_bytes.begin());
    return built;
}

void CommandFrame::SetChunk(uint8_t length, uint16_t offset, std::span<const uint8_t> payload)
{
    m_bytes[frame::kLength] = length;
    WriteLe16(m_bytes, frame::kOffset, offset);
    m_bytes[frame::kStatus] = 0;
    const size_t copied = std::min(payload.size(), kFramePayloadSize);
    // The whole payload area is cleared first, so bytes left from a longer previous chunk of a
    // reused frame are not sent again.
    std::fill(m_bytes.begin() + frame::kPayload, m_bytes.end(), 0);
    std::copy_n(payload.begin(), copied, m_bytes.begin() + frame::kPayload);
    UpdateChecksum();
}

void CommandFrame::UpdateChecksum()
{
    WriteLe16(m_bytes, frame::kChecksum, FrameChecksum(m_bytes));
}

std::span<const uint8_t> ReplyFrame::Payload(size_t length) const
{
    // A reply too short to hold length payload bytes yields an empty span, which callers compare
    // against the length they wanted.
    if (!Has(frame::kPayload + length)) {
        return {};
    }
    return m_bytes.subspan(frame::kPayload, length);
}

std::array<std::string, 2> FormatFrameDump(std::span<const uint8_t> bytes)
{
    // Copying into a zero-filled frame lets the loop read all 64 bytes whatever the buffer's size.
    std::array<uint8_t, kFrameSize> b{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), kFrameSize), b.begin());
    std::array<std::string, 2> lines;
    for (size_t line = 0; line < 2; ++line) {
        const uint8_t* p = b.data() + line * 32;
        lines[line] =
            Format("%02x %02x %02x %02x   %02x %02x %02x %02x   %02x %02x %02x %02x   %02x %02x %02x %02x  "
                   "%02x %02x %02x %02x  %02x %02x %02x %02x  %02x %02x %02x %02x  %02x %02x %02x %02x",
                   p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13],
                   p[14], p[15], p[16], p[17], p[18], p[19], p[20], p[21], p[22], p[23], p[24], p[25], p[26],
                   p[27], p[28], p[29], p[30], p[31]);
    }
    return lines;
}

} // namespace korvalis
