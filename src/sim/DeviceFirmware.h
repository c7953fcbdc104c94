#pragma once

#include <json/value.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/FirmwareLayout.h"

// The firmware of one simulated device: its memories and the way it answers command frames. One
// object stands for the physical device and is shared by every USB path that reaches it (its
// cable and its receiver), so that what was written over one link reads back over the other.
namespace korvalis::sim {

enum class DeviceKind : uint8_t { Keyboard, Mouse, MousePad, Headset };

std::string_view DeviceKindName(DeviceKind kind); // "keyboard", "mouse", "mousepad", "headset"
bool ParseDeviceKind(std::string_view name, DeviceKind& kind);

// Counters and flags a test or a dump looks at.
struct FirmwareCounters {
    uint32_t commands = 0;       // frames answered (any status)
    uint32_t checksumErrors = 0; // frames answered with kStatusBadChecksum
    uint32_t refused = 0;        // frames answered with kStatusError
    uint32_t transfers = 0;      // BeginTransfer count
    uint32_t streamedFrames = 0; // StreamLight chunks taken
    uint32_t headsetLightReports = 0;
    uint32_t rejectedReports = 0; // output reports the firmware does not know
};

class DeviceFirmware {
public:
    explicit DeviceFirmware(DeviceKind kind);

    DeviceKind Kind() const { return m_kind; }

    // Answers one command frame (report id byte first, as written by the host). A frame that is
    // not exactly one 64-byte command report, or whose checksum does not add up, gets
    // kStatusBadChecksum; an unknown command or an access outside a memory gets kStatusError.
    Frame HandleCommand(std::span<const uint8_t> report);

    // The headset's 17-byte light report (report id 0xFF). False when the report is malformed;
    // the firmware then keeps its planes as they were.
    bool HandleHeadsetLight(std::span<const uint8_t> report);

    // A button on the device changed something the host should know. For a profile switch
    // (0x10xy, 0x11zy) the active profile y becomes current in the parameter memory. Returns the
    // code to send on the event collection.
    uint16_t PrepareNotification(uint16_t code);

    void SetStatus(uint8_t battery, uint8_t charge, uint8_t phone);

    // Copies of the memories for tests and tools.
    std::vector<uint8_t> Info() const;
    std::vector<uint8_t> Parameters() const;
    std::vector<uint8_t> KeyMatrix() const;
    std::vector<uint8_t> KeyAttributes() const;
    std::vector<uint8_t> MacroMemory() const;
    std::vector<uint8_t> LightPages() const;
    std::vector<uint8_t> ShootMemory() const;
    std::vector<uint8_t> LiveFrame() const;
    std::vector<uint8_t> StatusBlock() const;
    // The headset's planes: 2 targets (0x22, 0x44) × 6 planes (0xAA..0xAF) × 7 values.
    std::array<uint8_t, 2 * 6 * 7> HeadsetPlanes() const;
    // The colours the headset shows, put together from the planes of one target (0 for 0x22,
    // 1 for 0x44): red, green and blue of lights 0..12.
    std::array<std::array<uint8_t, 3>, 13> HeadsetLights(size_t target = 0) const;

    uint8_t KeyCount() const;
    uint8_t ActiveProfile() const;
    bool HostLighting() const;
    bool TransferOpen() const;
    FirmwareCounters Counters() const;

    // Writes straight into a memory, as a factory tool would (tests set up odd contents).
    void PokeParameters(size_t offset, std::span<const uint8_t> bytes);
    void PokeKeyMatrix(size_t offset, std::span<const uint8_t> bytes);
    void PokeInfo(size_t offset, std::span<const uint8_t> bytes);

    // Every memory as lower-case hex text, with the counters.
    Json::Value Dump() const;

private:
    struct Memory {
        std::vector<uint8_t> bytes;
    };

    bool Supports(FirmwareCommand code) const;
    Memory* MemoryFor(FirmwareCommand code);
    static bool IsRead(FirmwareCommand code);

    DeviceKind m_kind;
    mutable std::mutex m_mutex;
    Memory m_info;
    Memory m_parameters;
    Memory m_keyMatrix;
    Memory m_keyAttributes;
    Memory m_macro;
    Memory m_lightPages;
    Memory m_shoot;
    Memory m_liveFrame;
    Memory m_status;
    std::array<uint8_t, 2 * 6 * 7> m_headsetPlanes{};
    bool m_hostLighting = false;
    bool m_transferOpen = false;
    FirmwareCounters m_counters;
};

std::string ToHex(std::span<const uint8_t> bytes);

} // namespace korvalis::sim
