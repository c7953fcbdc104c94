#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <span>

#include "devices/keyboard/KeyboardKeyGrid.h"
#include "lighting/LightingEngine.h"
#include "profiles/ProfileRecords.h"

// The keyboard's music lighting: the sound levels the main window hands over (the band store),
// the audio companion's colour block, and the seven pictures of the audio effect drawn from them
// frame by frame, plus the companion's single colour. The band store and the colour block are
// written on the UI thread and read by the light thread; they are guarded by their own lock and
// a frame takes the whole store at once (never a half-written one). Everything else is the light
// thread's and is used under the keyboard's light lock.
namespace korvalis {

namespace audio_mode {
inline constexpr int kColumns = 0;
inline constexpr int kMirrorBars = 1;
inline constexpr int kRipples = 2;
inline constexpr int kRings = 3;
inline constexpr int kDrops = 4;
inline constexpr int kRowBars = 5;
inline constexpr int kAlternatingRows = 6;
inline constexpr int kCount = 7;
} // namespace audio_mode

inline constexpr size_t kAudioBands = 25;
inline constexpr size_t kAudioLevelCount = 500; // the most values one level list carries
inline constexpr size_t kAudioColourValues = 6;
// The beat total at which a ripple starts (audio mode 2).
inline constexpr int32_t kBeatRipple = 71;
// The page key the beat ripples start from.
inline constexpr uint8_t kRippleSeedKey = 51;

// Twelve rings of up to twelve page keys around the middle of the board, inner ring first (255:
// none): the 95 keys of the key path (kSnakePath) ordered by their distance from the middle.
// The pictures are drawn on kLightGrid (KeyboardEffects.h).
inline constexpr size_t kAudioRingCount = 12;
using AudioRingTable = std::array<std::array<uint8_t, 12>, kAudioRingCount>;
const AudioRingTable& AudioRings();

// How high a band level stands: 600 for silence, 0 at level 2000, below 0 above it.
int32_t LevelHeight(int32_t level);
// The same with a negative height taken as 500.
int32_t ClampedLevelHeight(int32_t level);

class KeyboardAudioLighting {
public:
    using Bands = std::array<int32_t, kAudioBands>;

    // UI thread. The first 25 values (fewer: the rest 0) become the band store.
    void StoreBands(std::span<const int32_t> values);
    // UI thread. Up to six values become the colour block; missing ones are 0.
    void StoreColour(std::span<const int32_t> values);
    std::array<int32_t, kAudioColourValues> ColourBlock() const;
    // Copies and clears the band store; hadLevels says whether anything was stored since.
    Bands TakeBands(bool* hadLevels = nullptr);

    // Under the light lock. Adds the loudness of bands to the beat total; a total that reaches
    // 71 returns to 0 and starts a ripple from kRippleSeedKey. True when a ripple started.
    bool AddBeat(const Bands& bands);
    int32_t BeatTotal() const { return m_beatTotal; }
    void SetBeatTotal(int32_t total) { m_beatTotal = total; }

    // Under the light lock. One frame of the audio effect in mode record.mode (other modes draw
    // nothing new). False when the frame had no new levels and nothing is left moving, so the
    // light thread may wait for the next levels.
    bool Frame(LightingEngine& engine, const AudioLightInfoRecord& record);
    // Under the light lock. The companion's colour on every light at brightness B.
    void CompanionColour(LightingEngine& engine) const;

    // State the tests look at.
    uint8_t BandOffset() const { return m_bandOffset; }
    uint8_t FrameCounter() const { return m_frameCounter; }
    bool DropRunning(size_t column) const { return column < m_drops.size() && m_drops[column]; }
    bool RippleBit(size_t grid, size_t column, size_t row) const;

private:
    void Columns(LightingEngine& engine, const AudioLightInfoRecord& record, const Bands& bands, bool drops);
    void MirrorBars(LightingEngine& engine, const AudioLightInfoRecord& record, const Bands& bands);
    void Ripples(LightingEngine& engine, const AudioLightInfoRecord& record);
    void Rings(LightingEngine& engine, const Bands& bands);
    void RowBars(LightingEngine& engine, const AudioLightInfoRecord& record, const Bands& bands);
    void AlternatingRows(LightingEngine& engine, const AudioLightInfoRecord& record, const Bands& bands);
    bool RipplesRunning() const;

    mutable std::mutex m_storeLock;
    Bands m_bands{};
    bool m_bandsFresh = false;
    std::array<int32_t, kAudioColourValues> m_colour{};

    int32_t m_beatTotal = 0;
    uint8_t m_bandOffset = 0;
    uint8_t m_frameCounter = 0;
    std::array<bool, kKeyGridColumns> m_drops{};
    // Ripple grids, one byte of row bits per column: left, right, up, down.
    std::array<std::array<uint8_t, kKeyGridColumns>, 4> m_ripple{};
    std::array<uint8_t, kMaxLights> m_lightColourIndex{};
};

} // namespace korvalis
