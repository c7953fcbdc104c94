/*
 * Turns the sound's band levels into a colour for each light, laid out on the key grid, for
 * several music lighting modes. StoreBands and StoreColour take values from another thread under
 * m_storeLock. Frame, run once per lighting frame, takes and clears the bands and passes them to
 * one drawing routine chosen by record.mode. Each routine fades and lights grid cells through the
 * engine's intensity and colour calls. The ripple mode is fed by AddBeat as levels arrive, so its
 * frame only moves the four ripple grids along. Frame's result tells whether the picture is still
 * changing.
 */
#include "devices/keyboard/KeyboardAudioLighting.h"

#include <algorithm>
#include <vector>

#include "devices/keyboard/KeyboardEffects.h"

namespace korvalis {

namespace {

constexpr int kColumns = static_cast<int>(kKeyGridColumns);
constexpr int kRows = static_cast<int>(kKeyGridRows);
// The wheel's step count as the uint8_t modulus that StepPhase takes.
constexpr uint8_t kWheel = static_cast<uint8_t>(kColourWheelSteps);
// The fading curve of every audio picture.
constexpr int kFadeCurve = 29;
// An intensity above this is a peak still fading; at or below it the cell has settled.
constexpr uint8_t kSettled = 9;

// The light of grid cell (i, r); kNoKey for a cell outside the grid or without a light.
uint8_t CellLight(int i, int r)
{
    // Out-of-grid cells, such as the left neighbour of column 0, come back as kNoKey, and
    // NeighbourLow treats them as already faded.
    if (i < 0 || i >= kColumns || r < 0 || r >= kRows) {
        return kNoKey;
    }
    const uint8_t key = kLightGrid[static_cast<size_t>(i)][static_cast<size_t>(r)];
    // Grid entries at or above kMaxLights also count as no light, so callers only ever index
    // lights below kMaxLights.
    return key < kMaxLights ? key : kNoKey;
}

// Whether the peak above, to the left or right has faded far enough to let the next one fall.
bool NeighbourLow(const LightingEngine& engine, int i, int r)
{
    const uint8_t key = CellLight(i, r);
    // Below 10 means the neighbour is at kSettled or lower. A missing neighbour never holds back
    // the fade, so edge cells fade every frame.
    return key == kNoKey || engine.intensity[key] < 10;
}

Rgb Foreground(const AudioLightInfoRecord& record, uint8_t colourIndex)
{
    // With colour cycling, the wheel colour at colourIndex (wrapped to the wheel) replaces the
    // record's fixed foreground.
    if (record.multicolour != 0) {
        return kColourWheel[colourIndex % kColourWheelSteps];
    }
    return {record.foreRed, record.foreGreen, record.foreBlue};
}

Rgb Background(const AudioLightInfoRecord& record)
{
    return {record.backRed, record.backGreen, record.backBlue};
}

void Put(LightingEngine& engine, uint8_t key, Rgb colour, uint32_t alpha)
{
    // Alpha is capped before narrowing, so a computed 300 becomes 255 rather than wrapping.
    engine.SetLightColour(key, {colour.red, colour.green, colour.blue, static_cast<uint8_t>(std::min(alpha, 255u))});
}

void LitCell(LightingEngine& engine, uint8_t key, Rgb foreground)
{
    engine.intensity[key] = 255;
    // A fresh peak at full intensity. Brightness 255 gives alpha 255*255/256 = 254.
    Put(engine, key, foreground, engine.Brightness() * 255u / 256u);
}

void UnlitCell(LightingEngine& engine, uint8_t key, Rgb foreground, Rgb background)
{
    const uint8_t level = engine.intensity[key];
    // A fading peak keeps the foreground at an alpha scaled by its intensity: brightness 255 at
    // level 128 gives 127. Once settled, the cell shows the background at full brightness.
    if (level > kSettled) {
        Put(engine, key, foreground, engine.Brightness() * static_cast<uint32_t>(level) / 256u);
    } else {
        Put(engine, key, background, engine.Brightness());
    }
}

int32_t MeanClampedHeight(const KeyboardAudioLighting::Bands& bands)
{
    int64_t sum = 0;
    for (int32_t level : bands) {
        sum += ClampedLevelHeight(level);
    }
    // The mean of the clamped heights, where 0 is loudest and 600 is silence.
    return static_cast<int32_t>(sum / static_cast<int64_t>(bands.size()));
}

// Six groups of consecutive bands (1, 3, 4, 4, 5 and 7 bands; band 24 is left out), each the sum
// of its bands divided by 3.
std::array<int32_t, 6> BandGroups(const KeyboardAudioLighting::Bands& bands)
{
    // Group g covers bands kStart[g] up to kStart[g+1]-1, so the last boundary of 24 leaves band
    // 24 out.
    constexpr std::array<size_t, 7> kStart{0, 1, 4, 8, 12, 17, 24};
    std::array<int32_t, 6> groups{};
    for (size_t g = 0; g < groups.size(); ++g) {
        int64_t sum = 0;
        for (size_t b = kStart[g]; b < kStart[g + 1]; ++b) {
            sum += bands[b];
        }
        // The sum is taken in 64 bits and clamped after dividing, so 24 extreme bands cannot
        // overflow.
        groups[g] = static_cast<int32_t>(std::clamp<int64_t>(sum / 3, INT32_MIN, INT32_MAX));
    }
    return groups;
}

AudioRingTable MakeAudioRings()
{
    struct Ranked {
        int distance;
        int angle;
        uint8_t key;
    };
    std::vector<Ranked> keys;
    // Each key of the snake path is looked up in the grid, column by column, keeping only its
    // first cell. Path keys absent from the grid get no ring.
    for (uint8_t key : kSnakePath) {
        for (int i = 0; i < kColumns; ++i) {
            bool found = false;
            for (int r = 0; r < kRows && !found; ++r) {
                if (kLightGrid[static_cast<size_t>(i)][static_cast<size_t>(r)] == key) {
                    // Distances in half cells from the middle of the board (column 9, between
                    // rows 2 and 3); the angle only orders keys of equal distance.
                    const int dx = 2 * i - 18;
                    const int dy = 2 * r - 5;
                    // For example, cell (9, 2) gives dx 0 and dy -1, so distance 1 and angle -64.
                    // It ranks ahead of (9, 3), which has distance 1 and angle 64.
                    keys.push_back({dx * dx + dy * dy, dy * 64 + dx, key});
                    found = true;
                }
            }
            if (found) {
                break;
            }
        }
    }
    // The sort is stable, so keys with equal distance and angle keep their path order.
    std::stable_sort(keys.begin(), keys.end(), [](const Ranked& a, const Ranked& b) {
        return a.distance != b.distance ? a.distance < b.distance : a.angle < b.angle;
    });
    AudioRingTable rings{};
    for (auto& ring : rings) {
        ring.fill(kNoKey);
    }
    // As many keys in each ring as the path holds, spread evenly: 95 keys give eight per ring.
    const size_t perRing = (keys.size() + kAudioRingCount - 1) / kAudioRingCount;
    for (size_t n = 0; n < keys.size(); ++n) {
        // Because perRing is rounded up, n / perRing stays below kAudioRingCount. Unfilled slots
        // keep kNoKey. With no keys, perRing is 0 but the loop never runs.
        rings[n / perRing][n % perRing] = keys[n].key;
    }
    return rings;
}

} // namespace

const AudioRingTable& AudioRings()
{
    // Built once, on first use, by a thread-safe function-local static initialisation.
    static const AudioRingTable rings = MakeAudioRings();
    return rings;
}

int32_t LevelHeight(int32_t level)
{
    // In 64 bits: a level near the 32-bit limits would overflow the product.
    const int64_t h = 600 - static_cast<int64_t>(level) * 600 / 2000;
    // The bound of a 64th of the int32 range lets callers multiply a height by 23 or 25 without
    // overflow.
    return static_cast<int32_t>(std::clamp<int64_t>(h, INT32_MIN / 64, INT32_MAX / 64));
}

int32_t ClampedLevelHeight(int32_t level)
{
    const int32_t h = LevelHeight(level);
    // A negative height, from a level above 2000, is shown as 500. For example, level 2400 gives
    // -120, which becomes 500.
    return h < 0 ? 500 : h;
}

void KeyboardAudioLighting::StoreBands(std::span<const int32_t> values)
{
    Bands bands{};
    // Values beyond the array are dropped and missing ones stay 0. The copy is made before
    // locking, so the lock is held only for the assignment.
    std::copy_n(values.begin(), std::min(values.size(), bands.size()), bands.begin());
    std::lock_guard lock(m_storeLock);
    m_bands = bands;
    m_bandsFresh = true;
}

void KeyboardAudioLighting::StoreColour(std::span<const int32_t> values)
{
    std::array<int32_t, kAudioColourValues> colour{};
    std::copy_n(values.begin(), std::min(values.size(), colour.size()), colour.begin());
    std::lock_guard lock(m_storeLock);
    m_colour = colour;
}

std::array<int32_t, kAudioColourValues> KeyboardAudioLighting::ColourBlock() const
{
    std::lock_guard lock(m_storeLock);
    return m_colour;
}

KeyboardAudioLighting::Bands KeyboardAudioLighting::TakeBands(bool* hadLevels)
{
    std::lock_guard lock(m_storeLock);
    Bands bands = m_bands;
    // Taking clears the store, so a frame with no new StoreBands in between gets all zeros and
    // hadLevels false.
    m_bands.fill(0);
    if (hadLevels != nullptr) {
        *hadLevels = m_bandsFresh;
    }
    m_bandsFresh = false;
    return bands;
}

bool KeyboardAudioLighting::AddBeat(const Bands& bands)
{
    // Silence (mean 600) adds 0 and the loudest sound (mean 0) adds 25. A mean of 300 adds 25 - 12
    // = 13.
    const int32_t loudness = 25 - MeanClampedHeight(bands) * 25 / 600;
    m_beatTotal += loudness;
    if (m_beatTotal < kBeatRipple) {
        return false;
    }
    // A beat resets the total even when the seed key is missing from the grid. The seed bit goes
    // into all four ripple grids, so it spreads in every direction.
    m_beatTotal = 0;
    const KeyCells seed = CellsOfKey(kRippleSeedKey);
    if (seed.Present()) {
        for (auto& grid : m_ripple) {
            grid[static_cast<size_t>(seed.firstColumn)] |= static_cast<uint8_t>(1u << seed.firstRow);
        }
    }
    return true;
}

bool KeyboardAudioLighting::RippleBit(size_t grid, size_t column, size_t row) const
{
    // Each column is an 8-bit row mask, hence the limit of eight rows.
    return grid < m_ripple.size() && column < kKeyGridColumns && row < 8 && ((m_ripple[grid][column] >> row) & 1u) != 0;
}

bool KeyboardAudioLighting::RipplesRunning() const
{
    for (const auto& grid : m_ripple) {
        for (uint8_t bits : grid) {
            if (bits != 0) {
                return true;
            }
        }
    }
    return false;
}

bool KeyboardAudioLighting::Frame(LightingEngine& engine, const AudioLightInfoRecord& record)
{
    bool hadLevels = false;
    switch (record.mode) {
    case audio_mode::kColumns:
        Columns(engine, record, TakeBands(&hadLevels), false);
        break;
    case audio_mode::kMirrorBars:
        MirrorBars(engine, record, TakeBands(&hadLevels));
        break;
    case audio_mode::kRipples:
        // The levels feed the beat total as they arrive; the frame only spreads the ripples.
        Ripples(engine, record);
        break;
    case audio_mode::kRings:
        Rings(engine, TakeBands(&hadLevels));
        break;
    case audio_mode::kDrops:
        Columns(engine, record, TakeBands(&hadLevels), true);
        break;
    case audio_mode::kRowBars:
        RowBars(engine, record, TakeBands(&hadLevels));
        break;
    case audio_mode::kAlternatingRows:
        AlternatingRows(engine, record, TakeBands(&hadLevels));
        break;
    // An unknown mode draws nothing and reports the picture as still.
    default:
        return false;
    }
    // The picture counts as changing while fresh levels arrived, ripple bits remain or any light
    // is still above kSettled.
    if (hadLevels || RipplesRunning()) {
        return true;
    }
    for (int i = 0; i < engine.LightCount(); ++i) {
        if (engine.intensity[static_cast<size_t>(i)] > kSettled) {
            return true;
        }
    }
    return false;
}

void KeyboardAudioLighting::Columns(LightingEngine& engine, const AudioLightInfoRecord& record, const Bands& bands,
                                    bool drops)
{
    const uint8_t dir = engine.Direction();
    engine.colourIndex = StepPhase(dir, kWheel, engine.colourIndex, 1);
    // Plain columns move their band offset every 31 frames, once the counter passes 30. Drops
    // reset the counter every 11 frames but step by 0.
    if (m_frameCounter > (drops ? 10 : 30)) {
        m_frameCounter = 0;
        // The drops keep their bands where they are.
        m_bandOffset = StepPhase(dir, static_cast<uint8_t>(kAudioBands), m_bandOffset, drops ? 0 : 1);
    }
    ++m_frameCounter;
    const Rgb background = Background(record);
    for (int i = 0; i < kColumns; ++i) {
        // Column i shows band (offset + 1 + i) wrapped to the band count, so the bands scroll
        // across the columns.
        const size_t band = (m_bandOffset + 1u + static_cast<size_t>(i)) % kAudioBands;
        // rows is the number of top rows left unlit. Height 300 gives 400*6/600 = 4, so rows 0 to
        // 3 are unlit and row 4 down is lit. Silence gives 7.
        const int32_t rows = (LevelHeight(bands[band]) + 100) * 6 / 600;
        const auto colourIndex = static_cast<uint8_t>((engine.colourIndex + 2 * (i + 1)) % kColourWheelSteps);
        const Rgb foreground = Foreground(record, colourIndex);
        // A column without a bottom key has nowhere for a drop to land: it runs none, but its
        // keys still show the picture's background rather than whatever was drawn before.
        bool dropsHere = false;
        if (drops) {
            const uint8_t bottom = CellLight(i, kRows - 1);
            dropsHere = bottom != kNoKey;
            // The column's drop is released once its bottom light has faded below 10, letting a
            // new drop start.
            if (dropsHere && m_drops[static_cast<size_t>(i)] && engine.intensity[bottom] < 10) {
                m_drops[static_cast<size_t>(i)] = false;
            }
        }
        for (int r = 0; r < kRows; ++r) {
            const uint8_t key = CellLight(i, r);
            if (key == kNoKey) {
                continue;
            }
            // Peaks fall from the top one cell after another.
            if (r == 0 || NeighbourLow(engine, i, r - 1)) {
                engine.FadeLight(key, kFadeCurve);
            }
            if (drops) {
                UnlitCell(engine, key, foreground, background);
                // Only the first row at or below the height line takes a drop, since setting
                // m_drops stops the rest of the column.
                if (dropsHere && r >= rows && !m_drops[static_cast<size_t>(i)]) {
                    engine.intensity[key] = 255; // shown from the next frame on
                    m_drops[static_cast<size_t>(i)] = true;
                }
            } else if (r < rows) {
                UnlitCell(engine, key, foreground, background);
            } else {
                LitCell(engine, key, foreground);
            }
        }
    }
}

void KeyboardAudioLighting::MirrorBars(LightingEngine& engine, const AudioLightInfoRecord& record, const Bands& bands)
{
    const uint8_t dir = engine.Direction();
    engine.colourIndex = StepPhase(dir, kWheel, engine.colourIndex, 1);
    m_bandOffset = StepPhase(dir, static_cast<uint8_t>(kAudioBands), m_bandOffset, 1);
    const Rgb background = Background(record);
    size_t a = m_bandOffset;
    for (int r = 0; r < kRows; ++r) {
        // The left half takes a band 3 further on each row, starting from the moving offset. The
        // right half uses the fixed band 2r+1.
        a = (a + 3) % kAudioBands;
        // Heights become cell counts from 2 to 14. Height 300 gives 400*12/600 = 8.
        const int32_t left = (ClampedLevelHeight(bands[a]) + 100) * 12 / 600;
        const int32_t right = (ClampedLevelHeight(bands[static_cast<size_t>(2 * r + 1)]) + 100) * 12 / 600;
        uint8_t colourIndex = engine.colourIndex;
        for (int i = 0; i < kColumns; ++i) {
            // The index advances for skipped cells too, so each column keeps the same wheel colour
            // whether or not it has a key.
            colourIndex = static_cast<uint8_t>((colourIndex + 3) % kColourWheelSteps);
            const uint8_t key = CellLight(i, r);
            if (key == kNoKey) {
                continue;
            }
            const Rgb foreground = Foreground(record, colourIndex);
            bool lit = false;
            // Columns 0 to 11 are lit from column `left` rightward, and their peaks fade only
            // behind the left neighbour.
            if (i <= 11) {
                if (NeighbourLow(engine, i - 1, r)) {
                    engine.FadeLight(key, kFadeCurve);
                }
                lit = i >= left;
            } else {
                if (i > 20 || NeighbourLow(engine, i + 1, r)) {
                    engine.FadeLight(key, kFadeCurve);
                }
                // That is i <= 23 - right. With right at 8, columns 12 to 15 are lit. Column 21
                // and above always fade.
                lit = i - 11 <= 12 - right;
            }
            if (lit) {
                LitCell(engine, key, foreground);
            } else {
                UnlitCell(engine, key, foreground, background);
            }
        }
    }
}

void KeyboardAudioLighting::Ripples(LightingEngine& engine, const AudioLightInfoRecord& record)
{
    for (int i = 0; i < kColumns; ++i) {
        uint8_t bits = 0;
        for (const auto& grid : m_ripple) {
            bits |= grid[static_cast<size_t>(i)];
        }
        for (int r = 0; r < kRows; ++r) {
            const uint8_t key = CellLight(i, r);
            if (key != kNoKey && ((bits >> r) & 1u) != 0) {
                engine.intensity[key] = 255;
            }
        }
    }
    // Left moves each column toward index 0, right toward the end, up moves bits toward row 0 and
    // down toward higher rows. Bits pushed past an edge are lost.
    auto& [left, right, up, down] = m_ripple;
    std::copy(left.begin() + 1, left.end(), left.begin());
    left.back() = 0;
    std::copy_backward(right.begin(), right.end() - 1, right.end());
    right.front() = 0;
    for (size_t i = 0; i < kKeyGridColumns; ++i) {
        up[i] = static_cast<uint8_t>(up[i] >> 1);
        down[i] = static_cast<uint8_t>(down[i] << 1);
    }

    const Rgb background = Background(record);
    const int count = std::min(engine.LightCount(), kMaxLights);
    for (int light = 0; light < count; ++light) {
        const auto at = static_cast<size_t>(light);
        engine.FadeLight(at, kFadeCurve);
        // Each light keeps its own wheel position, stepping 7 a frame in a fixed direction
        // regardless of the engine's direction.
        m_lightColourIndex[at] = StepPhase(1, kWheel, m_lightColourIndex[at], 7);
        const Rgb foreground = Foreground(record, m_lightColourIndex[at]);
        UnlitCell(engine, static_cast<uint8_t>(light), foreground, background);
    }
}

void KeyboardAudioLighting::Rings(LightingEngine& engine, const Bands& bands)
{
    // Louder sound turns the colours faster.
    const int32_t loudness = std::clamp(15 - MeanClampedHeight(bands) * 15 / 600, 0, 15);
    engine.colourIndex = StepPhase(engine.Direction(), kWheel, engine.colourIndex, static_cast<uint8_t>(loudness));
    const AudioRingTable& rings = AudioRings();
    for (size_t k = 0; k < rings.size(); ++k) {
        // Ring k sits 7*(k+1) wheel steps ahead of the base colour, so neighbouring rings differ.
        const Rgb colour = kColourWheel[(engine.colourIndex + 7 * (k + 1)) % kColourWheelSteps];
        for (uint8_t key : rings[k]) {
            // Skips the kNoKey padding of partly filled rings.
            if (key < kMaxLights) {
                Put(engine, key, colour, engine.Brightness());
            }
        }
    }
}

void KeyboardAudioLighting::RowBars(LightingEngine& engine, const AudioLightInfoRecord& record, const Bands& bands)
{
    const std::array<int32_t, 6> groups = BandGroups(bands);
    engine.colourIndex = StepPhase(engine.Direction(), kWheel, engine.colourIndex, 1);
    const Rgb background = Background(record);
    for (int r = 0; r < kRows; ++r) {
        // Row r uses group r, so there must be at most six grid rows. Height 0 gives n = 20,
        // height 300 gives 8 (lighting columns 0 to 8), and 600 gives -3, lighting nothing.
        const int32_t n = 23 - (ClampedLevelHeight(groups[static_cast<size_t>(r)]) * 23 + 2300) / 600;
        uint8_t colourIndex = engine.colourIndex;
        for (int i = 0; i < kColumns; ++i) {
            colourIndex = static_cast<uint8_t>((colourIndex + 2) % kColourWheelSteps);
            const uint8_t key = CellLight(i, r);
            if (key == kNoKey) {
                continue;
            }
            if (i > 20 || NeighbourLow(engine, i + 1, r)) {
                engine.FadeLight(key, kFadeCurve);
            }
            const Rgb foreground = Foreground(record, colourIndex);
            if (i <= n) {
                LitCell(engine, key, foreground);
            } else {
                UnlitCell(engine, key, foreground, background);
            }
        }
    }
}

void KeyboardAudioLighting::AlternatingRows(LightingEngine& engine, const AudioLightInfoRecord& record,
                                            const Bands& bands)
{
    const std::array<int32_t, 6> groups = BandGroups(bands);
    const uint8_t dir = engine.Direction();
    engine.colourIndex = StepPhase(dir, kWheel, engine.colourIndex, 1);
    m_bandOffset = StepPhase(dir, static_cast<uint8_t>(kAudioBands), m_bandOffset, 1);
    const Rgb background = Background(record);
    for (int r = 0; r < kRows; ++r) {
        // Height 0 gives n = 0, 300 gives 11 and 600 gives 23.
        const int32_t n = ClampedLevelHeight(groups[static_cast<size_t>(r)]) * 23 / 600;
        uint8_t colourIndex = engine.colourIndex;
        // With colour cycling every cell that shows a wheel colour moves the row's index on first.
        auto foreground = [&] {
            if (record.multicolour != 0) {
                colourIndex = static_cast<uint8_t>((colourIndex + 2) % kColourWheelSteps);
            }
            return Foreground(record, colourIndex);
        };
        const bool even = r % 2 == 0;
        for (int i = 0; i < kColumns; ++i) {
            const uint8_t key = CellLight(i, r);
            if (key == kNoKey) {
                continue;
            }
            bool lit = false;
            if (even) {
                // Columns 0 and 1 always fade. Further right, a peak fades only once its left
                // neighbour has.
                if (i < 2 || NeighbourLow(engine, i - 1, r)) {
                    engine.FadeLight(key, kFadeCurve);
                }
                lit = i >= n; // grows from the right end towards the left
            } else {
                if (i > 20 || NeighbourLow(engine, i + 1, r)) {
                    engine.FadeLight(key, kFadeCurve);
                }
                lit = i <= 23 - n; // grows from the left end
            }
            if (lit) {
                LitCell(engine, key, foreground());
            } else if (engine.intensity[key] > kSettled) {
                UnlitCell(engine, key, foreground(), background);
            } else {
                UnlitCell(engine, key, Rgb{}, background);
            }
        }
    }
}

void KeyboardAudioLighting::CompanionColour(LightingEngine& engine) const
{
    const std::array<int32_t, kAudioColourValues> block = ColourBlock();
    // Only the first three values are used. Each is narrowed to 8 bits, so 300 becomes 44. The
    // alpha follows the engine's brightness.
    const LightRgba colour{static_cast<uint8_t>(block[0]), static_cast<uint8_t>(block[1]),
                           static_cast<uint8_t>(block[2]), engine.Brightness()};
    for (int i = 0; i < engine.LightCount(); ++i) {
        engine.SetLightColour(i, colour);
    }
}

} // namespace korvalis
