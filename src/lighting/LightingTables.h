#pragma once

#include <array>
#include <cstdint>

// Constant tables of the software lighting effects every device can run.
namespace korvalis {

struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    constexpr bool operator==(const Rgb&) const = default;
};

namespace lighting_detail {

inline constexpr std::array<uint8_t, 32> kRisingRamp{1,   3,   5,   7,   10,  14,  18,  22,  26,  32,  38,
                                                     44,  50,  57,  65,  73,  81,  89,  99,  109, 119, 129,
                                                     140, 152, 164, 176, 188, 200, 213, 227, 241, 255};
inline constexpr std::array<uint8_t, 32> kFallingRamp{248, 234, 220, 206, 194, 182, 170, 158, 146, 134, 124,
                                                      114, 104, 94,  85,  77,  69,  61,  53,  47,  41,  35,
                                                      29,  24,  20,  16,  12,  8,   6,   4,   2,   0};

// Six segments of 32 steps around the hue circle; the last entry closes the circle.
constexpr std::array<Rgb, 193> MakeColourWheel()
{
    std::array<Rgb, 193> wheel{};
    for (size_t i = 0; i < 32; ++i) {
        wheel[i] = {255, kRisingRamp[i], 0};        // red, green rising
        wheel[32 + i] = {kFallingRamp[i], 255, 0};  // green, red falling
        wheel[64 + i] = {0, 255, kRisingRamp[i]};   // green, blue rising
        wheel[96 + i] = {0, kFallingRamp[i], 255};  // blue, green falling
        wheel[128 + i] = {kRisingRamp[i], 0, 255};  // blue, red rising
        wheel[160 + i] = {255, 0, kFallingRamp[i]}; // red, blue falling
    }
    wheel[192] = wheel[0];
    return wheel;
}

constexpr std::array<uint8_t, 128> MakeBreathingCurve()
{
    constexpr std::array<uint8_t, 64> rise{0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  12,  14,
                                           16,  18,  20,  22,  24,  27,  30,  33,  36,  39,  42,  45,  49,
                                           53,  57,  61,  65,  69,  73,  77,  81,  85,  89,  94,  99,  104,
                                           109, 114, 119, 124, 129, 134, 140, 146, 152, 158, 164, 170, 176,
                                           182, 188, 194, 200, 206, 213, 220, 227, 234, 241, 248, 255};
    std::array<uint8_t, 128> curve{};
    for (size_t i = 0; i < 64; ++i) {
        curve[i] = rise[i];
        curve[127 - i] = rise[i];
    }
    return curve;
}

} // namespace lighting_detail

// Colours around the hue circle, indexed 0..192; entry 192 equals entry 0.
inline constexpr std::array<Rgb, 193> kColourWheel = lighting_detail::MakeColourWheel();
inline constexpr size_t kColourWheelSteps = 192;

inline constexpr std::array<Rgb, 4> kFourColours{{{0, 255, 180}, {0, 255, 0}, {255, 255, 255}, {255, 0, 0}}};

// Rises in 64 steps and falls back in the same steps.
inline constexpr std::array<uint8_t, 128> kBreathingCurve = lighting_detail::MakeBreathingCurve();

// Light intensity by brightness level 0..5.
inline constexpr std::array<uint8_t, 6> kBrightnessLevels{0, 30, 80, 135, 195, 255};

// Blink interval by speed level 0..4, in units of 200 ms. The same numbers pace the effects of
// the mouse, the pad and the headset in milliseconds.
inline constexpr std::array<uint8_t, 5> kBlinkIntervals{28, 23, 18, 13, 7};
inline constexpr uint32_t kBlinkUnitMs = 200;

static_assert(kColourWheel[0] == Rgb{255, 1, 0});
static_assert(kColourWheel[31] == Rgb{255, 255, 0});
static_assert(kColourWheel[191] == Rgb{255, 0, 0});
static_assert(kBreathingCurve[63] == 255 && kBreathingCurve[64] == 255 && kBreathingCurve[127] == 0);

} // namespace korvalis
