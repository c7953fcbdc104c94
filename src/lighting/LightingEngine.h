#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lighting/LightingTables.h"

// The software lighting every device can run: the current frame (one colour and alpha per
// light), the light settings it is computed from, the state of the running effect, and the two
// buffers of the animated effects. No locking here; the device guards it with its light lock.
namespace korvalis {

struct LightRgba {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 0;
    constexpr bool operator==(const LightRgba&) const = default;
};

// Bytes of the 11-byte light settings.
namespace light_setting {
inline constexpr size_t kEffect = 0;
inline constexpr size_t kBrightness = 1; // level 0..5
inline constexpr size_t kSpeed = 2;      // level 0..4
inline constexpr size_t kDirection = 3;  // 0 or 1
inline constexpr size_t kColourful = 4;  // 1: colours from the wheel, 0: the fixed colour
inline constexpr size_t kRed = 5;
inline constexpr size_t kGreen = 6;
inline constexpr size_t kBlue = 7;
inline constexpr size_t kSize = 11;
} // namespace light_setting

// The host lighting frame: three bytes per light, at most this long.
inline constexpr size_t kHostFrameSize = 512;
// Light 170 would not fit into the frame; no device has more lights than that.
inline constexpr int kMaxLights = 170;
inline constexpr size_t kRingSize = 23;
inline constexpr size_t kSeedRowLength = 9;

// One step of an effect's phase, all 8-bit. Forward (direction != 0): phase + step, 0 once that
// reaches limit. Backward: phase - step wrapping below 0, and limit - step when the result is not
// below limit.
uint8_t StepPhase(uint8_t direction, uint8_t limit, uint8_t phase, uint8_t step);

// How much FadeLight lowers an intensity of value v with the given curve number.
uint8_t FadeStep(uint8_t v, int curve);

// A colour scaled by an alpha, as the devices expect it: the high byte of the 16-bit product.
constexpr uint8_t ScaleByAlpha(uint8_t value, uint8_t alpha)
{
    return static_cast<uint8_t>((static_cast<unsigned>(value) * alpha) >> 8);
}

class LightingEngine {
public:
    explicit LightingEngine(int lightCount = 0);

    // Resizes the frame; counts are kept within 0..kMaxLights.
    void SetLightCount(int count);
    int LightCount() const { return static_cast<int>(m_lights.size()); }

    // Out-of-range indexes are ignored and read as 0.
    void SetLightColour(int index, LightRgba colour);
    LightRgba GetLightColour(int index) const;
    std::span<const LightRgba> Lights() const { return m_lights; }

    void SetSettings(std::span<const uint8_t> a, std::span<const uint8_t> b, std::span<const uint8_t> rest);
    std::array<uint8_t, light_setting::kSize>& Settings() { return m_settings; }
    const std::array<uint8_t, light_setting::kSize>& Settings() const { return m_settings; }

    // The settings' values, clamped to their tables.
    uint8_t Brightness() const; // B, from the brightness table
    size_t SpeedLevel() const;
    uint8_t Direction() const { return m_settings[light_setting::kDirection]; }
    bool Colourful() const { return m_settings[light_setting::kColourful] != 0; }
    Rgb FixedColour() const;

    // The seven base effects, each computing one frame into the light colours. nowMs is a
    // monotonic millisecond clock (only the blinking effects look at it).
    void EffectBreathingCycle();
    void EffectBreathingFourColours();
    void EffectStatic();
    void EffectSpectrum();
    void EffectFlash(uint64_t nowMs);
    void EffectFlashFourColours(uint64_t nowMs);
    void EffectOff();

    // Helpers of the animated effects over the intensity buffer and the ring.
    void FadeLight(size_t index, int curve);
    void SeedFirstRow();
    void RotateRing(uint8_t direction);
    void ClearEffectBuffers();

    // Fills frame (zeroed first) with three bytes per light scaled by its alpha; returns how
    // many bytes carry lights (3 x light count).
    size_t BuildHostFrame(std::span<uint8_t, kHostFrameSize> frame) const;

    // Running effect state.
    uint8_t phase = 0;
    uint8_t colourIndex = 0;
    uint8_t blinkState = 0;
    uint64_t lastBlinkMs = 0;
    std::array<uint8_t, kMaxLights> intensity{};
    std::array<uint8_t, kRingSize> ring{};

private:
    void FillAll(LightRgba colour);
    bool BlinkDue(uint64_t nowMs);

    std::vector<LightRgba> m_lights;
    std::array<uint8_t, light_setting::kSize> m_settings{};
};

} // namespace korvalis
