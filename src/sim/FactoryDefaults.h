#pragma once

#include <array>
#include <cstdint>
#include <span>

// What a device holds when it leaves the factory: its key matrix in the firmware's own key order,
// the light position of every key, and the figures of its information block.
namespace korvalis::sim {

struct FactoryKey {
    uint8_t type;
    uint8_t first;
    uint8_t second;
    uint8_t lightPosition; // position of the key's light in the lighting frame
};

// The keyboard's 104 keys in matrix order. Each carries its factory assignment (type 0x20 is a
// key of the USB keyboard page with a modifier mask in the first byte) and the light position on
// the board's 21-column LED grid.
std::span<const FactoryKey> KeyboardFactoryKeys();

// The mouse's buttons in matrix order (left, right, middle, back, forward, DPI up, DPI down,
// DPI cycle, fire, report-rate switch).
std::span<const FactoryKey> MouseFactoryKeys();

struct FactoryFigures {
    uint8_t deviceClass;
    uint8_t profileCount;
    uint8_t lightCount;
    uint8_t macroUnits;     // macro memory in 128-byte units
    uint16_t firmware;      // firmware build, also the USB bcdDevice
    uint16_t recordStride;  // distance of the per-profile records in the parameter memory
    uint16_t recordSize;
    uint8_t battery, charge, phone;
};

inline constexpr FactoryFigures kKeyboardFigures{1, 4, 104, 32, 0x0107, 25, 27, 85, 0, 0};
inline constexpr FactoryFigures kMouseFigures{2, 4, 6, 16, 0x0212, 128, 71, 70, 1, 0};
inline constexpr FactoryFigures kMousePadFigures{3, 4, 15, 0, 0x0103, 25, 21, 100, 2, 1};
inline constexpr FactoryFigures kHeadsetFigures{7, 4, 13, 0, 0x0100, 25, 21, 100, 2, 0};

// The mouse's DPI figures: 50 DPI per slider unit, up to 520 units (26000 DPI), at least 100 DPI.
inline constexpr uint8_t kMouseDpiStep = 50;
inline constexpr uint16_t kMouseDpiMaxUnits = 520;
inline constexpr uint16_t kMouseDpiMin = 100;
// Factory DPI stages in slider units: 800, 1600, 3200, 6400 and 12800 DPI.
inline constexpr std::array<uint16_t, 5> kMouseFactoryStages{16, 32, 64, 128, 256};

} // namespace korvalis::sim
