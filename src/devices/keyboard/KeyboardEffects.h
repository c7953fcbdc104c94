#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "devices/keyboard/KeyboardKeyGrid.h"
#include "lighting/LightingEngine.h"
#include "profiles/ProfileRecords.h"

// The keyboard's own lighting animations, computed one frame at a time into a LightingEngine by
// the keyboard's light thread. Effect numbers are positions in the keyboard's mode list: the
// waves 1 and 12 and the base effects follow the fixed formulas; the other animations are drawn
// over the geometry tables below. Not thread-safe: the device calls it under its light lock.
namespace korvalis {

namespace keyboard_effect {
inline constexpr int kWave = 1;
inline constexpr int kDiagonalWave = 2;
inline constexpr int kSnake = 3;
inline constexpr int kSpectrum = 4;
inline constexpr int kBreathing = 5;
inline constexpr int kStatic = 6;
inline constexpr int kReactive = 7;
inline constexpr int kReactiveRipple = 8;
inline constexpr int kReactiveCross = 9;
inline constexpr int kSparkles = 10;
inline constexpr int kRaindrops = 11;
inline constexpr int kRowWave = 12;
inline constexpr int kAurora = 13;
inline constexpr int kFireworks = 14;
inline constexpr int kRandomColours = 15;
inline constexpr int kHeartbeat = 16;
inline constexpr int kZones = 17;
inline constexpr int kConverge = 18;
inline constexpr int kCustomColours = 20;
inline constexpr int kTrail = 21;
inline constexpr int kRipple = 22;
inline constexpr int kFlash = 23;
inline constexpr int kSpin = 24;
inline constexpr int kReactiveFade = 25;
inline constexpr int kBreathingFour = 26;
inline constexpr int kFlashFour = 27;
inline constexpr int kOff = 28;
inline constexpr int kAudio = 29;          // drawn by the audio lighting from the sound levels
inline constexpr int kCompanionColour = 30; // one colour chosen by the audio companion
} // namespace keyboard_effect

// How long one tick of the pace table is. The pace table counts steps of the system tick
// counter, which moves in 1/64 s steps; counting milliseconds instead would play every effect
// sixteen times too fast.
inline constexpr uint32_t kLightTickMs = 16;

// Geometry tables over the key grid (page light indexes, 255 for none).
// The snake's path: the grid row by row, alternating direction, the first 95 keys.
inline constexpr size_t kSnakePathLength = 95;
extern const std::array<uint8_t, kSnakePathLength> kSnakePath;
// The trail's 170 steps: the grid column by column, alternating, then the lights no key covers.
inline constexpr size_t kTrailSequenceLength = 170;
extern const std::array<uint8_t, kTrailSequenceLength> kTrailSequence;
// Raindrops fall down 23 columns of 7 cells; the seventh cell is below the board.
extern const std::array<std::array<uint8_t, 7>, kKeyGridColumns> kRainColumns;
// The key grid with the keys it leaves out (navigation block, keypad) placed in its empty cells
// at their places on the board: the grid the music lighting draws on.
extern const std::array<std::array<uint8_t, kKeyGridRows>, kKeyGridColumns> kLightGrid;
// The order in which the sparkle and reactive effects pick keys: the 104 keys of the board.
inline constexpr size_t kRandomKeySetSize = 104;
extern const std::array<uint8_t, kRandomKeySetSize> kRandomKeySet;

class KeyboardEffects {
public:
    // Ticks of kLightTickMs between two frames of effect at speed level 0..4; sequence numbers
    // (0, 19, above 30) take the pace of the step that plays.
    int PaceTicks(int effect, int speedLevel) const;
    static int FixedPaceTicks(int effect, int speedLevel);
    static bool IsSequence(int effect) { return effect == 0 || effect == 19 || effect > 30; }

    // The start hook: forgets the running animation of effect.
    void Start(LightingEngine& engine, int effect);
    // Computes one frame of effect.
    void Step(LightingEngine& engine, int effect, uint64_t nowMs);
    // The per-light zone records (the profile's light list): enabled ones run their own
    // animation over the frame.
    void OverlayZones(LightingEngine& engine);

    void SetCustomColours(std::vector<LightColor> colours) { m_custom = std::move(colours); }
    void SetSequence(std::vector<LightEffectStep> steps);
    void SetZones(std::vector<LightListEntry> zones) { m_zones = std::move(zones); }
    const std::vector<LightColor>& CustomColours() const { return m_custom; }
    std::vector<LightColor>& MutableCustomColours() { return m_custom; }

private:
    uint32_t Random();
    Rgb ColourAt(const LightingEngine& engine, uint32_t hue) const;
    void SetLight(LightingEngine& engine, int index, Rgb colour, uint32_t alpha);
    void StepInner(LightingEngine& engine, int effect, uint64_t nowMs);
    void Fade(LightingEngine& engine, int curve, bool keepHue);
    void PressRandomKey();

    uint32_t m_seed = 0x2545F491;
    uint32_t m_time = 0;  // frames since the start hook
    uint8_t m_phase = 0;
    int m_head = 0;
    int m_press = -1;     // key "pressed" by the reactive family, -1 for none
    int m_radius = 0;
    uint8_t m_burstHue = 0;
    std::array<uint8_t, kMaxLights> m_level{};
    std::array<uint8_t, kMaxLights> m_hue{};
    std::array<uint8_t, kMaxLights> m_keyPhase{};
    std::array<int8_t, kKeyGridColumns> m_drop{};
    std::vector<LightColor> m_custom;
    std::vector<LightEffectStep> m_sequence;
    size_t m_stepIndex = 0;
    uint64_t m_stepStartMs = 0;
    std::vector<LightListEntry> m_zones;
    uint8_t m_zonePhase = 0;
};

} // namespace korvalis
