#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "lighting/LightingEngine.h"
#include "profiles/ProfileRecords.h"

// The lit mouse pad's animations, one frame at a time into a LightingEngine, and the per-light
// overlay of the profile's light list. Effect numbers are positions in the pad's mode list:
// 0 wave, 1 spectrum, 2 breathing, 3 static, 4 flash, 6 streamer, 7 pair ripple, 8 off; 5 and
// 9 and above play the profile's custom effect. The headset plays the same list. Not
// thread-safe: the device calls it under its light lock.
namespace korvalis {

namespace pad_effect {
inline constexpr int kWave = 0;
inline constexpr int kSpectrum = 1;
inline constexpr int kBreathing = 2;
inline constexpr int kStatic = 3;
inline constexpr int kFlash = 4;
inline constexpr int kCustom = 5;
inline constexpr int kStreamer = 6;
inline constexpr int kPairRipple = 7;
inline constexpr int kOff = 8;
constexpr bool IsCustom(int effect) { return effect == kCustom || effect >= 9; }
} // namespace pad_effect

// The pad's pairs of lights facing each other across the pad, from one end to the other.
inline constexpr size_t kPadPairCount = 7;
inline constexpr std::array<std::pair<uint8_t, uint8_t>, kPadPairCount> kPadPairs{
    {{1, 14}, {2, 13}, {3, 12}, {4, 11}, {5, 10}, {6, 9}, {7, 8}}};
// The ripple runs over the seven pairs and one dark place beyond the last pair, so that a
// pulse has left the pad before the next one starts.
inline constexpr size_t kPairRingLength = kPadPairCount + 1;
// The wave of the single-colour wave: breathing curve entries 16..63, then the same in reverse.
constexpr std::array<uint8_t, 96> MakePadWave()
{
    std::array<uint8_t, 96> wave{};
    for (size_t i = 0; i < 48; ++i) {
        wave[i] = kBreathingCurve[16 + i];
        wave[95 - i] = kBreathingCurve[16 + i];
    }
    return wave;
}
inline constexpr std::array<uint8_t, 96> kPadWave = MakePadWave();
static_assert(kPadWave[0] == 22 && kPadWave[47] == 255 && kPadWave[95] == 22);

// Milliseconds between two frames of an effect at speed level 0..4.
inline constexpr std::array<uint8_t, 5> kPadPace{28, 23, 18, 13, 7};
inline constexpr std::array<uint8_t, 5> kPadSpectrumPace{5, 4, 3, 2, 1};

// Rotates the first n (at most the ring's size) entries of the ring by one place: towards
// higher indexes (the last entry to the front) when direction != 0, towards lower ones otherwise.
void RotateRingLength(LightingEngine& engine, size_t n, uint8_t direction);
// Every light whose ring entry is set gets intensity 255 (every light the ring covers, not only
// the first row of the mouse).
void SeedPadRing(LightingEngine& engine);

class PadEffects {
public:
    // Forgets the running animation and seeds the ring for effect.
    void Start(LightingEngine& engine, int effect);
    // One frame of effect at nowMs (monotonic). Returns the milliseconds until the next frame is
    // due, or 0 when the frame stays as it is until something changes.
    uint32_t Step(LightingEngine& engine, int effect, uint64_t nowMs);
    // The light list: entries that are present replace their light's colour. Returns the
    // milliseconds until an animated entry next changes, 0 when none is animated.
    uint32_t OverlayLightList(LightingEngine& engine, uint64_t nowMs);

    void EffectWave(LightingEngine& engine);
    void EffectPairRipple(LightingEngine& engine, int effect);
    void EffectStreamer(LightingEngine& engine, int effect);
    // One step of the custom effect; returns the milliseconds until the next.
    uint32_t PlayCustom(LightingEngine& engine, uint64_t nowMs);

    void SetCustomSteps(std::vector<LightEffectStep> steps);
    void SetLightList(std::vector<LightListEntry> list);
    const std::vector<LightListEntry>& LightList() const { return m_list; }

private:
    struct ListState {
        uint8_t phase = 0;
        uint8_t colourIndex = 0;
        bool on = false;
        uint64_t lastMs = 0; // when the entry last moved
    };
    Rgb RingColour(LightingEngine& engine, size_t light, bool lit);

    uint8_t m_calls = 0; // the ring moves on every second call
    std::array<Rgb, kMaxLights> m_litColour{};
    std::vector<LightEffectStep> m_steps;
    size_t m_stepIndex = 0;
    uint64_t m_stepStartMs = 0;
    uint64_t m_lastCustomMs = 0;
    bool m_customStarted = false;
    uint8_t m_customPhase = 0;
    uint8_t m_customColour = 0;
    bool m_customOn = false;
    uint64_t m_customToggleMs = 0;
    std::vector<LightListEntry> m_list;
    std::vector<ListState> m_listState;
};

// What the light thread of the pad and the headset runs on each pass: the playing effect when its
// frame is due (started afresh when the effect number changed), then the light list over it.
class PadEffectPlayer {
public:
    // Returns the milliseconds until the next pass is worth running, 0 for "until woken".
    uint32_t Play(LightingEngine& engine, uint64_t nowMs);
    PadEffects& Effects() { return m_effects; }
    // The effect starts again from its first frame on the next pass.
    void Restart() { m_running = -1; }

private:
    PadEffects m_effects;
    int m_running = -1;
    uint64_t m_nextFrameMs = 0;
};

} // namespace korvalis
