#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The byte layouts as the devices' firmware sees them: the 64-byte command frame on the vendor
// collection, the command codes, the status bytes of a reply and the information block. This is
// the device side of the protocol and is kept apart from the host's frame builder on purpose, so
// that a mistake in one is caught by the other.
namespace korvalis::sim {

inline constexpr size_t kFrameSize = 64;
inline constexpr size_t kFramePayloadMax = 56;

// Offsets within a command or reply frame.
inline constexpr size_t kFrameReportId = 0; // always kCommandReportId
inline constexpr size_t kFrameChecksumLow = 1;
inline constexpr size_t kFrameChecksumHigh = 2;
inline constexpr size_t kFrameCode = 3;       // command code; echoed in the reply
inline constexpr size_t kFrameLength = 4;     // payload bytes used
inline constexpr size_t kFrameOffsetLow = 5;  // memory offset of the payload
inline constexpr size_t kFrameOffsetHigh = 6;
inline constexpr size_t kFrameStatus = 7;     // 0 in a command, the status in a reply
inline constexpr size_t kFramePayload = 8;
inline constexpr size_t kChecksumFirst = 3;   // the checksum sums bytes 3..63
static_assert(kFramePayload + kFramePayloadMax == kFrameSize);

inline constexpr uint8_t kCommandReportId = 0x04;
inline constexpr uint8_t kEventReportId = 0x03;       // notifications on the consumer collection
inline constexpr uint8_t kHeadsetLightReportId = 0xFF; // the headset's light planes
inline constexpr size_t kHeadsetLightReportSize = 17;

enum class FirmwareCommand : uint8_t {
    BeginTransfer = 0x01,
    EndTransfer = 0x02,
    ReadInfo = 0x03,
    ReadParameters = 0x05,
    WriteParameters = 0x06,
    ReadKeyMatrix = 0x07,
    WriteKeyMatrix = 0x09,
    WriteLightData = 0x0B,
    StreamLight = 0x12,
    WriteMacro = 0x15,
    WriteShoot = 0x17,
    ReadStatus = 0x1A,
    ReadKeyAttributes = 0x1B,
    EnterHostLighting = 0x1C,
    LinkQuery = 0xAA,
};

// Reply status bytes. Anything but the two error values means success to the host.
inline constexpr uint8_t kStatusOk = 0x00;
inline constexpr uint8_t kStatusError = 0xFF;       // unknown command, bad length or offset
inline constexpr uint8_t kStatusBadChecksum = 0xFE; // the frame did not add up
// Byte 8 of a link-query reply.
inline constexpr uint8_t kLinkUp = 0xFF;
inline constexpr uint8_t kLinkDown = 0x00;

// The information block read by command 0x03.
inline constexpr size_t kInfoSize = 34;
inline constexpr size_t kInfoProtocolVersion = 0; // protocol revision of the firmware
inline constexpr size_t kInfoDeviceClass = 1;     // 1 keyboard, 2 mouse, 3 pad, 7 headset
inline constexpr size_t kInfoProfileCount = 2;    // profiles kept in the parameter memory
inline constexpr size_t kInfoLightCount = 3;      // lights the device drives
inline constexpr size_t kInfoKeyCount = 5;        // N: keys in the key matrix (3N bytes)
inline constexpr size_t kInfoMacroUnits = 6;      // macro memory in units of 128 bytes
inline constexpr size_t kInfoDpiStep = 11;        // mouse: DPI per slider unit
inline constexpr size_t kInfoDpiMaxLow = 12;      // mouse: highest slider value, 16 bits
inline constexpr size_t kInfoDpiMinLow = 14;      // mouse: lowest DPI the host accepts, 16 bits
inline constexpr size_t kInfoFirmwareLow = 16;    // firmware build, 16 bits (also the USB bcdDevice)
inline constexpr size_t kMacroUnitBytes = 128;

// The status block read by command 0x1A.
inline constexpr size_t kStatusBlockSize = 6;
inline constexpr size_t kStatusBattery = 0;  // percent
inline constexpr size_t kStatusCharge = 1;   // 0 discharging, 1 charging, 2 full
inline constexpr size_t kStatusLink = 3;     // filled in by the host
inline constexpr size_t kStatusPhone = 5;    // pad: phone on the charging spot (1..3), 0 none

// The per-profile settings records in the parameter memory (byte 0 of the memory is the active
// profile). Every device starts its record with the same lighting bytes.
inline constexpr size_t kRecordEffect = 1;     // device effect code
inline constexpr size_t kRecordBrightness = 2; // level 0..4
inline constexpr size_t kRecordSpeed = 3;      // 4 − speed level
inline constexpr size_t kRecordDirection = 4;
inline constexpr size_t kRecordColourful = 5;
inline constexpr size_t kRecordRed = 6; // then green, blue
// The keyboard's record: 27 bytes at a 25-byte stride (a record's first byte is the byte before it).
inline constexpr size_t kKeyboardRecordStride = 25;
inline constexpr size_t kKeyboardRecordSize = 27;
inline constexpr size_t kKeyboardRecordZoneMode = 18;
inline constexpr size_t kKeyboardRecordWFlag = 19;
inline constexpr size_t kKeyboardRecordKey6Flag = 20;
inline constexpr size_t kKeyboardRecordWinFlag = 21;
inline constexpr size_t kKeyboardRecordPollingRate = 22;
inline constexpr size_t kKeyboardRecordCustomGroup = 25;
// The mouse's record.
inline constexpr size_t kMouseRecordReportRate = 11;
inline constexpr size_t kMouseRecordActiveStage = 12;
inline constexpr size_t kMouseRecordStages = 14; // five stages of kMouseStageSize bytes
inline constexpr size_t kMouseStageSize = 9;     // enabled, separate X/Y, X (16), Y (16), red, green, blue
inline constexpr size_t kMouseRecordScreenFlag = 59;
inline constexpr size_t kMouseRecordScreenWidth = 60;  // 16 bits
inline constexpr size_t kMouseRecordScreenHeight = 62; // 16 bits

// Sizes of the memories; an access that leaves its memory is refused with kStatusError. Of the
// key matrix and the attribute table only the 3N and N bytes of the announced keys are in use.
inline constexpr size_t kParameterMemorySize = 1024;
inline constexpr size_t kKeyMatrixSize = 512;
inline constexpr size_t kKeyAttributeSize = kKeyMatrixSize / 3;
inline constexpr size_t kLightPageStride = 512;
inline constexpr size_t kLightPageCount = 8;
inline constexpr size_t kLiveFrameSize = 512;
inline constexpr size_t kShootMemorySize = 4096;
inline constexpr size_t kStatusAreaSize = kFramePayloadMax; // reads past the 6 bytes give zeroes

// Sum of bytes 3..63 as the firmware checks it.
inline uint16_t FrameChecksum(std::span<const uint8_t, kFrameSize> frame)
{
    uint32_t sum = 0;
    for (size_t i = kChecksumFirst; i < kFrameSize; ++i) {
        sum += frame[i];
    }
    return static_cast<uint16_t>(sum);
}

inline uint16_t FrameOffset(std::span<const uint8_t, kFrameSize> frame)
{
    return static_cast<uint16_t>(frame[kFrameOffsetLow] | (frame[kFrameOffsetHigh] << 8));
}

inline void StoreChecksum(std::span<uint8_t, kFrameSize> frame)
{
    uint16_t sum = FrameChecksum(frame);
    frame[kFrameChecksumLow] = static_cast<uint8_t>(sum & 0xFF);
    frame[kFrameChecksumHigh] = static_cast<uint8_t>(sum >> 8);
}

inline bool ChecksumMatches(std::span<const uint8_t, kFrameSize> frame)
{
    uint16_t stored = static_cast<uint16_t>(frame[kFrameChecksumLow] | (frame[kFrameChecksumHigh] << 8));
    return stored == FrameChecksum(frame);
}

using Frame = std::array<uint8_t, kFrameSize>;

} // namespace korvalis::sim
