#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "devices/mousepad/PadEffects.h"
#include "lighting/LightingEngine.h"
#include "profiles/ProfileRecords.h"

// The mouse's animations, one frame at a time into a LightingEngine. Effect numbers are
// positions in the mouse's mode list: 0 wave, 1 spectrum, 2 breathing, 3 static, 4 flash,
// 5 ripple, 6 breathing in four colours, 7 flash in four colours, 8 off; 9 and above play the
// profile's custom effect. The wave and the custom effect player are the ones the pad plays
// (PadEffects); the ripple runs over the mouse's nine light rings. Not thread-safe: the device
// calls it under its light lock.
namespace korvalis {

namespace mouse_effect {
inline constexpr int kWave = 0;
inline constexpr int kSpectrum = 1;
inline constexpr int kBreathing = 2;
inline constexpr int kStatic = 3;
inline constexpr int kFlash = 4;
inline constexpr int kRipple = 5;
inline constexpr int kBreathingFourColours = 6;
inline constexpr int kFlashFourColours = 7;
inline constexpr int kOff = 8;
inline constexpr int kFirstCustom = 9;
} // namespace mouse_effect

// The rings the ripple spreads over, from the centre outwards: up to three light indexes each,
// kNoLight where a ring has fewer.
inline constexpr uint8_t kNoLight = 255;
inline constexpr size_t kMouseRingCount = 9;
inline constexpr std::array<std::array<uint8_t, 3>, kMouseRingCount> kMouseLightRings{{
    {0, 18, 18},
    {1, 17, kNoLight},
    {2, 16, kNoLight},
    {3, 15, kNoLight},
    {4, 14, kNoLight},
    {5, 13, kNoLight},
    {6, 12, kNoLight},
    {7, 9, 11},
    {8, 9, 10},
}};

class MouseEffects {
public:
    // Forgets the running animation; the ripple starts again from its centre.
    void Start(LightingEngine& engine);
    // One frame of effect at nowMs (monotonic). Returns the milliseconds until the next frame is
    // due, or 0 when the frame stays as it is until something changes.
    uint32_t Step(LightingEngine& engine, int effect, uint64_t nowMs);

    void EffectWave(LightingEngine& engine) { m_pad.EffectWave(engine); }
    void EffectRipple(LightingEngine& engine, int effect);

    // The profile's custom effect (played for effect numbers from mouse_effect::kFirstCustom).
    void SetCustomSteps(std::vector<LightEffectStep> steps) { m_pad.SetCustomSteps(std::move(steps)); }

private:
    PadEffects m_pad; // the wave and the custom effect player
};

// What the mouse's light thread runs on each pass: the playing effect when its frame is due,
// started afresh when the effect number changed.
class MouseEffectPlayer {
public:
    // Returns the milliseconds until the next pass is worth running, 0 for "until woken".
    uint32_t Play(LightingEngine& engine, uint64_t nowMs);
    MouseEffects& Effects() { return m_effects; }
    // The effect starts again from its first frame on the next pass.
    void Restart() { m_running = -1; }

private:
    MouseEffects m_effects;
    int m_running = -1;
    uint64_t m_nextFrameMs = 0;
};

} // namespace korvalis
