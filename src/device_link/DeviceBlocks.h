#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The blocks a device sends back in the payload of its replies: the information block (command
// 0x03) and the status block (command 0x1A). Every byte the program reads from them is named here
// once; readers take the views below instead of indexing the bytes.
namespace korvalis {

// --- information block -------------------------------------------------------------------------

inline constexpr size_t kDeviceInfoSize = 34;

// Byte offsets within the information block. The bytes not named are carried along unread.
namespace device_info {
inline constexpr size_t kProfileCount = 2; // profiles the parameter memory holds
inline constexpr size_t kKeyCount = 5;    // N: the key matrix holds 3N bytes, the attribute table N
inline constexpr size_t kMacroMemory = 6; // macro memory in units of kMacroUnitBytes
inline constexpr size_t kDpiStep = 11;    // mouse: DPI per slider unit
inline constexpr size_t kDpiHighest = 12; // mouse: highest slider value, 16 bits little-endian
inline constexpr size_t kDpiLowest = 14;  // mouse: lowest DPI the device accepts, 16 bits little-endian
} // namespace device_info

inline constexpr size_t kMacroUnitBytes = 128;

static_assert(device_info::kDpiLowest + 2 <= kDeviceInfoSize, "the named bytes lie inside the block");

class DeviceInfoBlock {
public:
    explicit DeviceInfoBlock(std::span<const uint8_t, kDeviceInfoSize> bytes)
    {
        std::copy(bytes.begin(), bytes.end(), m_bytes.begin());
    }

    uint8_t KeyCount() const { return m_bytes[device_info::kKeyCount]; }
    uint8_t ProfileCount() const { return m_bytes[device_info::kProfileCount]; }
    size_t MacroMemoryBytes() const { return m_bytes[device_info::kMacroMemory] * kMacroUnitBytes; }
    uint8_t DpiStep() const { return m_bytes[device_info::kDpiStep]; }
    uint16_t DpiHighestUnits() const { return Le16(device_info::kDpiHighest); }
    uint32_t DpiHighest() const { return uint32_t{DpiHighestUnits()} * DpiStep(); }
    uint16_t DpiLowest() const { return Le16(device_info::kDpiLowest); }

    std::span<const uint8_t, kDeviceInfoSize> Bytes() const { return m_bytes; }

private:
    uint16_t Le16(size_t at) const { return static_cast<uint16_t>(m_bytes[at] | (m_bytes[at + 1] << 8)); }

    std::array<uint8_t, kDeviceInfoSize> m_bytes{};
};

// --- status block ------------------------------------------------------------------------------

inline constexpr size_t kStatusBlockSize = 6;

// Byte offsets within the status block.
namespace status_block {
inline constexpr size_t kBattery = 0; // battery level in percent
inline constexpr size_t kCharge = 1;  // ChargeState
inline constexpr size_t kLink = 3;    // not the device's: the host writes 1 on the receiver, 0 on the cable
inline constexpr size_t kPhone = 5;   // mouse pad: PhoneOnPad
} // namespace status_block

static_assert(status_block::kPhone < kStatusBlockSize, "the named bytes lie inside the block");

enum class ChargeState : uint8_t { Discharging = 0, Charging = 1, Full = 2 };
enum class PhoneOnPad : uint8_t { None = 0, IPhone = 1, Samsung = 2, Other = 3 };

// The status block as the program keeps it. Built from whatever arrived: a longer block is cut,
// a shorter one zero-filled.
class StatusBlock {
public:
    StatusBlock() = default;
    explicit StatusBlock(std::span<const uint8_t> bytes)
    {
        std::copy_n(bytes.begin(), std::min(bytes.size(), m_bytes.size()), m_bytes.begin());
    }

    uint8_t BatteryPercent() const { return m_bytes[status_block::kBattery]; }
    // The raw charge byte; values beyond ChargeState are possible and mean "unknown".
    uint8_t ChargeCode() const { return m_bytes[status_block::kCharge]; }
    bool OnReceiver() const { return m_bytes[status_block::kLink] == 1; }
    void SetOnReceiver(bool onReceiver) { m_bytes[status_block::kLink] = onReceiver ? 1 : 0; }
    // The raw phone byte; values beyond PhoneOnPad mean no phone.
    uint8_t PhoneCode() const { return m_bytes[status_block::kPhone]; }

    std::span<const uint8_t, kStatusBlockSize> Bytes() const { return m_bytes; }
    std::span<uint8_t, kStatusBlockSize> MutableBytes() { return m_bytes; }
    bool operator==(const StatusBlock&) const = default;

private:
    std::array<uint8_t, kStatusBlockSize> m_bytes{};
};

} // namespace korvalis
