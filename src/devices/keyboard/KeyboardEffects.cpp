/*
 * Builds key-order tables for the lighting effects at compile time from the key grid and the board
 * layout, then animates the lights one frame per Step call. Step either forwards to StepInner or
 * plays a sequence: it picks the current step, temporarily overrides the engine's settings, and
 * restores them afterwards. StepInner draws one effect. Many effects share per-light state, level
 * and hue: they raise levels on chosen keys, and Fade decays all of them and writes them out.
 * Start resets this state and should come before the first frame of a new effect. OverlayZones can
 * then repaint single lights from per-zone entries.
 */
#include "devices/keyboard/KeyboardEffects.h"

#include <algorithm>

#include "devices/keyboard/KeyboardLayout.h"

namespace korvalis {

namespace {

namespace fx = keyboard_effect;

// Walks the grid row by row in a serpentine: even rows run left to right, odd rows right to left,
// so consecutive path entries are neighbours. A key that spans several cells is taken only at its
// first cell, and the walk stops once the path is full.
constexpr std::array<uint8_t, kSnakePathLength> MakeSnakePath()
{
    std::array<uint8_t, kSnakePathLength> path{};
    std::array<bool, 256> seen{};
    size_t n = 0;
    for (size_t r = 0; r < kKeyGridRows && n < path.size(); ++r) {
        for (size_t i = 0; i < kKeyGridColumns && n < path.size(); ++i) {
            const size_t c = r % 2 == 0 ? i : kKeyGridColumns - 1 - i;
            const uint8_t key = kKeyGrid[c][r];
            if (key != kNoKey && !seen[key]) {
                seen[key] = true;
                path[n++] = key;
            }
        }
    }
    return path;
}

// Walks the grid column by column in a serpentine (even columns top to bottom, odd columns bottom
// to top), keeping each key once.
constexpr std::array<uint8_t, kTrailSequenceLength> MakeTrailSequence()
{
    std::array<uint8_t, kTrailSequenceLength> steps{};
    std::array<bool, 256> seen{};
    size_t n = 0;
    for (size_t c = 0; c < kKeyGridColumns; ++c) {
        for (size_t i = 0; i < kKeyGridRows; ++i) {
            const size_t r = c % 2 == 0 ? i : kKeyGridRows - 1 - i;
            const uint8_t key = kKeyGrid[c][r];
            if (key != kNoKey && !seen[key]) {
                seen[key] = true;
                steps[n++] = key;
            }
        }
    }
    // Fills the remaining slots with every key number below 170 that has no grid cell, in
    // ascending order, so the trail still reaches those lights.
    for (int key = 0; key < 170 && n < steps.size(); ++key) {
        if (!seen[static_cast<size_t>(key)]) {
            steps[n++] = static_cast<uint8_t>(key);
        }
    }
    return steps;
}

// Copies each grid column and adds a kNoKey entry at index 6. On its last frame a raindrop
// therefore lights nothing before its column resets.
constexpr std::array<std::array<uint8_t, 7>, kKeyGridColumns> MakeRainColumns()
{
    std::array<std::array<uint8_t, 7>, kKeyGridColumns> columns{};
    for (size_t c = 0; c < kKeyGridColumns; ++c) {
        for (size_t r = 0; r < kKeyGridRows; ++r) {
            columns[c][r] = kKeyGrid[c][r];
        }
        columns[c][6] = kNoKey;
    }
    return columns;
}

// A fixed shuffle (a linear congruential generator over a Fisher-Yates pass) of the board's keys.
constexpr std::array<uint8_t, kRandomKeySetSize> MakeRandomKeySet()
{
    std::array<uint8_t, kRandomKeySetSize> keys{};
    size_t n = 0;
    // Collects the standard board's keys below 170 in ascending order before shuffling.
    for (int key = 0; key < 170 && n < keys.size(); ++key) {
        if (OnStandardBoard(key)) {
            keys[n++] = static_cast<uint8_t>(key);
        }
    }
    // A fixed seed gives the same order on every build. The swap index j uses the state's upper
    // bits because the low bits of this generator cycle quickly; j always lies in 0..i.
    uint32_t state = 12345;
    for (size_t i = keys.size() - 1; i > 0; --i) {
        state = state * 1103515245u + 12345u;
        const size_t j = (state >> 16) % (i + 1);
        const uint8_t t = keys[i];
        keys[i] = keys[j];
        keys[j] = t;
    }
    return keys;
}

// Keys of the board the grid leaves out (the navigation block, the keypad) take a cell of their
// own at their place on the board: a key unit is about one grid column (Esc, at 0, is column 1),
// so the keypad falls into the grid's four empty columns. The effects draw them as grid cells.
struct ExtraCell {
    uint8_t key = kNoKey;
    uint8_t column = 0;
    uint8_t row = 0;
};
// A linear scan, run only at compile time.
constexpr bool InGrid(int key)
{
    for (size_t c = 0; c < kKeyGridColumns; ++c) {
        for (size_t r = 0; r < kKeyGridRows; ++r) {
            if (kKeyGrid[c][r] == key) {
                return true;
            }
        }
    }
    return false;
}
constexpr size_t CountExtraCells()
{
    size_t n = 0;
    for (int key = 0; key < kMaxLights; ++key) {
        n += kKeyboardLayout[static_cast<size_t>(key)].OnBoard() && !InGrid(key) ? 1 : 0;
    }
    return n;
}
constexpr size_t kExtraCellCount = CountExtraCells();
constexpr std::array<ExtraCell, kExtraCellCount> MakeExtraCells()
{
    std::array<ExtraCell, kExtraCellCount> cells{};
    size_t n = 0;
    for (int key = 0; key < kMaxLights; ++key) {
        const KeyPlace p = kKeyboardLayout[static_cast<size_t>(key)];
        if (!p.OnBoard() || InGrid(key)) {
            continue;
        }
        // Takes the key's centre, divides it by four layout units per column, and shifts it by one
        // column. For example, x = 60 and w = 4 give (60 + 2) / 4 + 1 = 16. Rows map y = 9 to (9 -
        // 1) / 4 = 2. Both are clamped to column 22 and row 5.
        const int column = (p.x + p.w / 2) / 4 + 1;
        const int row = p.y == 0 ? 0 : (p.y - 1) / 4;
        cells[n++] = {static_cast<uint8_t>(key), static_cast<uint8_t>(column < 22 ? column : 22),
                      static_cast<uint8_t>(row < 5 ? row : 5)};
    }
    return cells;
}
constexpr std::array<ExtraCell, kExtraCellCount> kExtraCells = MakeExtraCells();
static_assert(kExtraCellCount >= 13, "the navigation block and the keypad");

// Column and row of each light (its first grid cell, or its extra cell), 255 when it has none.
struct Cell {
    uint8_t column = 255;
    uint8_t row = 255;
};
constexpr std::array<Cell, kMaxLights> MakeCells()
{
    std::array<Cell, kMaxLights> cells{};
    for (size_t c = 0; c < kKeyGridColumns; ++c) {
        for (size_t r = 0; r < kKeyGridRows; ++r) {
            const uint8_t key = kKeyGrid[c][r];
            // Because the outer loop is by column, a multi-cell key keeps its leftmost cell, and
            // the topmost cell within that column.
            if (key != kNoKey && key < kMaxLights && cells[key].column == 255) {
                cells[key] = {static_cast<uint8_t>(c), static_cast<uint8_t>(r)};
            }
        }
    }
    // Extra cells are, by construction, keys absent from the grid, so this never overwrites a grid
    // cell.
    for (const ExtraCell& e : kExtraCells) {
        cells[e.key] = {e.column, e.row};
    }
    return cells;
}
constexpr std::array<Cell, kMaxLights> kCells = MakeCells();

constexpr std::array<std::array<uint8_t, kKeyGridRows>, kKeyGridColumns> MakeLightGrid()
{
    std::array<std::array<uint8_t, kKeyGridRows>, kKeyGridColumns> grid = kKeyGrid;
    for (const ExtraCell& e : kExtraCells) {
        // An extra cell goes in only when its place is empty, so if two extra keys share a place,
        // the lower key number keeps it. A key left out here still has its entry in kCells and its
        // cell in the effects' cell walk.
        if (grid[e.column][e.row] == kNoKey) {
            grid[e.column][e.row] = e.key;
        }
    }
    return grid;
}

// The spin's angle of every grid cell around the board's centre, 0..191 (a diamond angle:
// monotonic in the true angle, without trigonometry).
constexpr std::array<std::array<uint8_t, kKeyGridRows>, kKeyGridColumns> MakeSpinAngles()
{
    std::array<std::array<uint8_t, kKeyGridRows>, kKeyGridColumns> angles{};
    for (size_t c = 0; c < kKeyGridColumns; ++c) {
        for (size_t r = 0; r < kKeyGridRows; ++r) {
            // Centre near column 9, row 2.5; rows are stretched so that the circle looks round.
            const int dx = static_cast<int>(c) * 2 - 18;
            const int dy = static_cast<int>(r) * 4 - 10;
            const int ax = dx < 0 ? -dx : dx;
            const int ay = dy < 0 ? -dy : dy;
            int quarter = 0; // 0..48 per quadrant
            if (ax + ay != 0) {
                // Gives 0 on the horizontal axis and 48 on the vertical one. For example, column
                // 0, row 0 gives dx = -18, dy = -10, quarter = 480 / 28 = 17, and falls in the
                // third branch: angle 113.
                quarter = 48 * ay / (ax + ay);
            }
            int angle = 0;
            if (dx >= 0 && dy >= 0) {
                angle = quarter;
            } else if (dx < 0 && dy >= 0) {
                angle = 96 - quarter;
            } else if (dx < 0) {
                angle = 96 + quarter;
            } else {
                angle = 192 - quarter;
            }
            // The modulo folds 192, a zero quarter in the last quadrant, back to 0.
            angles[c][r] = static_cast<uint8_t>(angle % 192);
        }
    }
    return angles;
}
constexpr auto kSpinAngles = MakeSpinAngles();

// The single-colour wave of effect 1: breathing curve entries 16..63, then the same reversed.
constexpr std::array<uint8_t, 96> MakeWaveCurve()
{
    std::array<uint8_t, 96> wave{};
    for (size_t i = 0; i < 48; ++i) {
        wave[i] = kBreathingCurve[16 + i];
        wave[95 - i] = kBreathingCurve[16 + i];
    }
    return wave;
}
constexpr std::array<uint8_t, 96> kWaveCurve = MakeWaveCurve();

// The heartbeat's brightness over one beat of 40 frames: two pulses, then rest.
constexpr std::array<uint8_t, 40> kHeartbeat{40,  120, 255, 200, 120, 80,  140, 230, 180, 110, 70, 50, 40, 40,
                                             40,  40,  40,  40,  40,  40,  40,  40,  40,  40,  40, 40, 40, 40,
                                             40,  40,  40,  40,  40,  40,  40,  40,  40,  40,  40, 40};

} // namespace

const std::array<uint8_t, kSnakePathLength> kSnakePath = MakeSnakePath();
const std::array<uint8_t, kTrailSequenceLength> kTrailSequence = MakeTrailSequence();
const std::array<std::array<uint8_t, 7>, kKeyGridColumns> kRainColumns = MakeRainColumns();
const std::array<uint8_t, kRandomKeySetSize> kRandomKeySet = MakeRandomKeySet();
const std::array<std::array<uint8_t, kKeyGridRows>, kKeyGridColumns> kLightGrid = MakeLightGrid();

static_assert(MakeSnakePath()[kSnakePathLength - 1] != 0, "the grid holds at least 95 keys");
static_assert(MakeRandomKeySet().size() == 104);

int KeyboardEffects::FixedPaceTicks(int effect, int speedLevel)
{
    // Higher speed levels give fewer ticks. The default case maps levels 0..4 to 5..1, while
    // sparkles use their own slower table.
    const int speed = std::clamp(speedLevel, 0, 4);
    switch (effect) {
    case fx::kSparkles: {
        constexpr int kSlow[5] = {15, 12, 10, 8, 6};
        return kSlow[speed];
    }
    case fx::kHeartbeat:
    case fx::kConverge:
        // These effects run at a fixed pace regardless of the speed level.
        return 3;
    case fx::kAudio:
        return 2;
    default:
        return 5 - speed;
    }
}

int KeyboardEffects::PaceTicks(int effect, int speedLevel) const
{
    // For a sequence, the pace is that of the current step's own mode and speed, with a nested
    // sequence mode treated as static. An empty sequence uses 5.
    if (IsSequence(effect)) {
        if (m_sequence.empty()) {
            return 5;
        }
        const LightEffectStep& step = m_sequence[m_stepIndex % m_sequence.size()];
        return FixedPaceTicks(IsSequence(step.mode) ? fx::kStatic : step.mode, step.speed);
    }
    return FixedPaceTicks(effect, speedLevel);
}

void KeyboardEffects::SetSequence(std::vector<LightEffectStep> steps)
{
    m_sequence = std::move(steps);
    // A start time of zero tells Step to stamp the first step's start on its next call.
    m_stepIndex = 0;
    m_stepStartMs = 0;
}

uint32_t KeyboardEffects::Random()
{
    // An xorshift generator with shifts 13, 17 and 5; each call advances the member seed.
    m_seed ^= m_seed << 13;
    m_seed ^= m_seed >> 17;
    m_seed ^= m_seed << 5;
    return m_seed;
}

Rgb KeyboardEffects::ColourAt(const LightingEngine& engine, uint32_t hue) const
{
    // When not colourful, the hue is ignored and every caller gets the fixed colour.
    return engine.Colourful() ? kColourWheel[hue % kColourWheelSteps] : engine.FixedColour();
}

void KeyboardEffects::SetLight(LightingEngine& engine, int index, Rgb colour, uint32_t alpha)
{
    // Clamping the alpha lets callers pass unclamped products such as brightness times level.
    engine.SetLightColour(index, {colour.red, colour.green, colour.blue, static_cast<uint8_t>(std::min(alpha, 255u))});
}

void KeyboardEffects::Start(LightingEngine& engine, int effect)
{
    m_time = 0;
    m_phase = 0;
    m_head = 0;
    m_press = -1;
    m_radius = 0;
    m_level.fill(0);
    m_drop.fill(-1);
    // Each light starts with a random hue and a random phase, so effects such as kRipple begin out
    // of step. This uses two Random calls per light.
    for (size_t i = 0; i < m_hue.size(); ++i) {
        m_hue[i] = static_cast<uint8_t>(Random() % kColourWheelSteps);
        m_keyPhase[i] = static_cast<uint8_t>(Random() % 128);
    }
    m_stepIndex = 0;
    m_stepStartMs = 0;
    engine.phase = 0;
    engine.colourIndex = 0;
    engine.ClearEffectBuffers();
    (void)effect;
}

void KeyboardEffects::PressRandomKey()
{
    // Draws from the standard board's key set, so a press never lands on a number without a board
    // key.
    m_press = kRandomKeySet[Random() % kRandomKeySet.size()];
    m_radius = 0;
    m_burstHue = static_cast<uint8_t>(Random() % kColourWheelSteps);
}

void KeyboardEffects::Fade(LightingEngine& engine, int curve, bool keepHue)
{
    const uint8_t b = engine.Brightness();
    for (int i = 0; i < engine.LightCount(); ++i) {
        uint8_t& level = m_level[static_cast<size_t>(i)];
        // Subtracts the curve's step but never more than the level itself, so levels stop at 0
        // instead of wrapping.
        level = static_cast<uint8_t>(level - std::min<int>(level, FadeStep(level, curve)));
        const Rgb colour = keepHue ? ColourAt(engine, m_hue[static_cast<size_t>(i)]) : ColourAt(engine, m_phase);
        // Scales the level by the engine brightness. For example, level 128 and brightness 200
        // give alpha 128 * 200 / 255 = 100.
        SetLight(engine, i, colour, static_cast<uint32_t>(level) * b / 255);
    }
}

void KeyboardEffects::Step(LightingEngine& engine, int effect, uint64_t nowMs)
{
    if (!IsSequence(effect)) {
        StepInner(engine, effect, nowMs);
        return;
    }
    if (m_sequence.empty()) {
        // An empty sequence shows nothing: every light gets alpha 0.
        for (int i = 0; i < engine.LightCount(); ++i) {
            SetLight(engine, i, engine.FixedColour(), 0);
        }
        return;
    }
    // The sequence player: each step plays its own effect with its own settings for its time.
    if (m_stepStartMs == 0) {
        m_stepStartMs = nowMs;
    }
    const LightEffectStep* step = &m_sequence[m_stepIndex % m_sequence.size()];
    // Steps shorter than 100 ms are stretched to 100 ms. At most one step is advanced per call,
    // even if several steps' time has passed.
    const uint64_t length = static_cast<uint64_t>(std::max(step->time, 100));
    if (nowMs - m_stepStartMs >= length) {
        m_stepIndex = (m_stepIndex + 1) % m_sequence.size();
        m_stepStartMs = nowMs;
        step = &m_sequence[m_stepIndex];
        // Restarting the frame counter makes the new step's effect begin its timing afresh; other
        // effect state carries over.
        m_time = 0;
    }
    auto& settings = engine.Settings();
    // The step's values replace the engine's settings only for the StepInner call and are restored
    // afterwards, so the user's settings never keep a step's values.
    const auto saved = settings;
    settings[light_setting::kBrightness] = step->brightness;
    settings[light_setting::kSpeed] = step->speed;
    settings[light_setting::kDirection] = step->direction;
    settings[light_setting::kColourful] = step->multicolour;
    settings[light_setting::kRed] = step->red;
    settings[light_setting::kGreen] = step->green;
    settings[light_setting::kBlue] = step->blue;
    StepInner(engine, IsSequence(step->mode) ? fx::kStatic : step->mode, nowMs);
    settings = saved;
}

void KeyboardEffects::StepInner(LightingEngine& engine, int effect, uint64_t nowMs)
{
    const uint8_t b = engine.Brightness();
    const uint8_t dir = engine.Direction();
    const int count = engine.LightCount();
    // m_time counts frames since Start or since the last sequence step change; several effects key
    // their timing off it.
    ++m_time;
    // Visits every grid cell, then every extra cell, skipping keys at or above the light count. A
    // key spanning several cells is visited once per cell, so the last visit's write stands.
    auto eachCell = [&](auto&& f) {
        for (size_t c = 0; c < kKeyGridColumns; ++c) {
            for (size_t r = 0; r < kKeyGridRows; ++r) {
                const uint8_t key = kKeyGrid[c][r];
                if (key != kNoKey && key < count) {
                    f(static_cast<int>(key), static_cast<int>(c), static_cast<int>(r));
                }
            }
        }
        for (const ExtraCell& e : kExtraCells) {
            if (e.key < count) {
                f(static_cast<int>(e.key), static_cast<int>(e.column), static_cast<int>(e.row));
            }
        }
    };
    auto allOff = [&] {
        for (int i = 0; i < count; ++i) {
            SetLight(engine, i, {}, 0);
        }
    };
    switch (effect) {
    case fx::kWave:
        if (engine.Colourful()) {
            engine.phase = StepPhase(dir, 192, engine.phase, 1);
            eachCell([&](int key, int c, int) {
                // Hue moves 7 steps per column. For example, phase 10 and column 3 read wheel
                // entry 10 + 1 + 21 = 32.
                SetLight(engine, key, kColourWheel[(engine.phase + 1 + 7 * c) % 192], b);
            });
        } else {
            engine.phase = StepPhase(dir, 96, engine.phase, 1);
            eachCell([&](int key, int c, int) {
                // In single colour the wave is a brightness curve over 96 entries, shifted 2 per
                // column.
                SetLight(engine, key, engine.FixedColour(), b * kWaveCurve[(engine.phase + 1 + 2 * c) % 96] / 256u);
            });
        }
        break;
    case fx::kRowWave:
        engine.phase = StepPhase(dir, 192, engine.phase, 1);
        eachCell([&](int key, int, int r) {
            // 24 hue steps per row, so the rows fan out across the wheel.
            SetLight(engine, key, kColourWheel[(engine.phase + 1 + 24 * r) % 192], b);
        });
        break;
    case fx::kDiagonalWave:
        m_phase = StepPhase(dir, 192, m_phase, 2);
        eachCell([&](int key, int c, int r) {
            const uint32_t at = (m_phase + 6u * c + 12u * r) % 192;
            if (engine.Colourful()) {
                SetLight(engine, key, kColourWheel[at], b);
            } else {
                // The wheel position 0..191 is halved to index the 96-entry curve.
                SetLight(engine, key, engine.FixedColour(), b * kWaveCurve[at / 2] / 256u);
            }
        });
        break;
    case fx::kSnake: {
        constexpr int kTail = 14;
        const int n = static_cast<int>(kSnakePath.size());
        m_head = dir != 0 ? (m_head + 1) % n : (m_head + n - 1) % n;
        // Clearing first makes keys that have left the tail go dark.
        allOff();
        for (int d = 0; d < kTail; ++d) {
            const int at = dir != 0 ? (m_head - d + n) % n : (m_head + d) % n;
            const uint8_t key = kSnakePath[static_cast<size_t>(at)];
            SetLight(engine, key, ColourAt(engine, static_cast<uint32_t>(m_head * 2 + d * 6)),
                     static_cast<uint32_t>(b) * (kTail - d) / kTail);
        }
        break;
    }
    case fx::kSpectrum:
        engine.EffectSpectrum();
        break;
    case fx::kBreathing:
        engine.EffectBreathingCycle();
        break;
    case fx::kStatic:
        engine.EffectStatic();
        break;
    case fx::kReactive:
    case fx::kReactiveFade:
    case fx::kReactiveCross:
    case fx::kReactiveRipple: {
        // Without the keyboard's key presses the page plays them, as a user typing would.
        if (m_time % (effect == fx::kReactiveRipple ? 16 : 5) == 1) {
            PressRandomKey();
            const Cell at = kCells[static_cast<size_t>(m_press)];
            if (effect == fx::kReactiveCross) {
                eachCell([&](int key, int c, int r) {
                    // The cross lights every cell sharing the pressed key's column or row.
                    if (c == at.column || r == at.row) {
                        m_level[static_cast<size_t>(key)] = 255;
                        m_hue[static_cast<size_t>(key)] = m_burstHue;
                    }
                });
            } else if (effect != fx::kReactiveRipple) {
                m_level[static_cast<size_t>(m_press)] = 255;
                m_hue[static_cast<size_t>(m_press)] = m_burstHue;
            }
        }
        // The ripple draws a square ring (Chebyshev distance) that grows one cell every two
        // frames, up to radius 12. Between presses 16 frames apart it reaches radius 8.
        if (effect == fx::kReactiveRipple && m_press >= 0 && m_radius <= 12) {
            const Cell at = kCells[static_cast<size_t>(m_press)];
            eachCell([&](int key, int c, int r) {
                const int dc = c > at.column ? c - at.column : at.column - c;
                const int dr = r > at.row ? r - at.row : at.row - r;
                if (std::max(dc, dr) == m_radius) {
                    m_level[static_cast<size_t>(key)] = 255;
                    m_hue[static_cast<size_t>(key)] = static_cast<uint8_t>((m_burstHue + m_radius * 12) % 192);
                }
            });
            if (m_time % 2 == 0) {
                ++m_radius;
            }
        }
        Fade(engine, effect == fx::kReactiveFade ? 29 : 0, true);
        if (effect == fx::kReactiveFade) {
            // Unpressed keys keep a dim glow of the fixed colour.
            for (int i = 0; i < count; ++i) {
                // Runs after Fade, so it replaces the faded colour of any key below level 40 with
                // a steady glow at 40/255 of the brightness.
                if (m_level[static_cast<size_t>(i)] < 40) {
                    SetLight(engine, i, engine.FixedColour(), b * 40u / 255);
                }
            }
        }
        break;
    }
    case fx::kSparkles:
        for (int s = 0; s < 6; ++s) {
            // Six random keys flash at full level each frame, then decay through the slow fade
            // curve.
            const uint8_t key = kRandomKeySet[Random() % kRandomKeySet.size()];
            m_level[key] = 255;
            m_hue[key] = static_cast<uint8_t>(Random() % 192);
        }
        Fade(engine, 1, true);
        break;
    case fx::kRaindrops: {
        for (size_t c = 0; c < kKeyGridColumns; ++c) {
            // An active drop moves down one row per frame and ends after index 6. An idle column
            // starts a new drop with a chance of 1 in 9 per frame.
            if (m_drop[c] >= 0) {
                ++m_drop[c];
                if (m_drop[c] >= 7) {
                    m_drop[c] = -1;
                }
            } else if (Random() % 9 == 0) {
                m_drop[c] = 0;
            }
            if (m_drop[c] >= 0) {
                const uint8_t key = kRainColumns[c][static_cast<size_t>(m_drop[c])];
                if (key != kNoKey && key < count) {
                    m_level[key] = 255;
                    // Hue shifts 8 per column and drifts one step every 4 frames.
                    m_hue[key] = static_cast<uint8_t>((c * 8 + m_time / 4) % 192);
                }
            }
        }
        Fade(engine, 0, true);
        break;
    }
    case fx::kAurora:
        m_phase = StepPhase(dir, 192, m_phase, 1);
        eachCell([&](int key, int c, int r) {
            // Green through blue to violet, drifting; each column breathes at its own offset.
            const uint32_t t = (m_phase + 5u * c + 9u * r) % 192;
            // Folds t into a 0..95 triangle, so the colour swings between wheel entries 64 and 159
            // and back without jumping.
            const uint32_t tri = t < 96 ? t : 191 - t;
            const Rgb colour = engine.Colourful() ? kColourWheel[64 + tri] : engine.FixedColour();
            // The glow stays at 110 or more, reaching 255 when the curve entry is 255.
            const uint32_t glow = 110 + kBreathingCurve[(m_phase / 2 + 11u * c) % 128] * 145 / 255;
            SetLight(engine, key, colour, b * glow / 255);
        });
        break;
    case fx::kFireworks: {
        // A new burst starts once the previous ring has passed radius 7.
        if (m_press < 0 || m_radius > 7) {
            PressRandomKey();
        }
        const Cell at = kCells[static_cast<size_t>(m_press)];
        eachCell([&](int key, int c, int r) {
            const int dc = c > at.column ? c - at.column : at.column - c;
            const int dr = r > at.row ? r - at.row : at.row - r;
            if (dc + dr == m_radius) {
                // A diamond ring (Manhattan distance) whose level drops 20 per ring. For example,
                // radius 7 gives 115.
                m_level[static_cast<size_t>(key)] = static_cast<uint8_t>(255 - m_radius * 20);
                m_hue[static_cast<size_t>(key)] = m_burstHue;
            }
        });
        if (m_time % 2 == 0) {
            ++m_radius;
        }
        Fade(engine, 0, true);
        break;
    }
    case fx::kRandomColours:
        for (int s = 0; s < 8; ++s) {
            // Eight random lights get new hues each frame; the index ranges over all kMaxLights,
            // not only the lights present.
            m_hue[Random() % kMaxLights] = static_cast<uint8_t>(Random() % 192);
        }
        for (int i = 0; i < count; ++i) {
            SetLight(engine, i, kColourWheel[m_hue[static_cast<size_t>(i)]], b);
        }
        break;
    case fx::kHeartbeat: {
        const uint32_t level = kHeartbeat[m_time % kHeartbeat.size()];
        if (m_time % kHeartbeat.size() == 0) {
            // The hue moves a quarter-wheel segment (24 of 192) at the start of each 40-frame
            // beat, so the colour cycles every 8 beats.
            m_phase = static_cast<uint8_t>((m_phase + 24) % 192);
        }
        for (int i = 0; i < count; ++i) {
            SetLight(engine, i, ColourAt(engine, m_phase), b * level / 255);
        }
        break;
    }
    case fx::kZones: {
        m_phase = StepPhase(dir, 192, m_phase, 1);
        constexpr int kBandStart[4] = {0, 5, 10, 15};
        eachCell([&](int key, int c, int) {
            int band = 0;
            // Bands cover columns 0..4, 5..9, 10..14 and 15 onwards. Each band is offset by 48, a
            // quarter of the wheel.
            while (band < 3 && c >= kBandStart[band + 1]) {
                ++band;
            }
            const Rgb colour = ColourAt(engine, m_phase + 48u * static_cast<uint32_t>(band));
            const uint32_t glow = engine.Colourful() ? 255 : kBreathingCurve[(m_phase * 2u / 3 + 32u * band) % 128];
            SetLight(engine, key, colour, b * glow / 255);
        });
        break;
    }
    case fx::kConverge: {
        constexpr int kCentre = 9;
        const int step = static_cast<int>(m_time % 12);
        eachCell([&](int key, int c, int) {
            const int fromEdge = c <= kCentre ? c : 18 - c;
            const int d = step - fromEdge;
            // A 4-cell band moves in from both edges over a 12-frame cycle, with levels 255, 195,
            // 135 and 75. For example, step 5 at column 3 gives d = 2, level 135.
            const uint32_t level = d >= 0 && d < 4 ? 255u - 60u * static_cast<uint32_t>(d) : 0u;
            SetLight(engine, key, ColourAt(engine, static_cast<uint32_t>(fromEdge * 16 + m_time)), b * level / 255);
        });
        break;
    }
    case fx::kCustomColours:
        for (int i = 0; i < count; ++i) {
            // Lights beyond the custom list get a default LightColor.
            const LightColor c = static_cast<size_t>(i) < m_custom.size() ? m_custom[static_cast<size_t>(i)] : LightColor{};
            SetLight(engine, i, {c.red, c.green, c.blue}, static_cast<uint32_t>(c.alpha) * b / 255);
        }
        break;
    case fx::kTrail: {
        constexpr int kTail = 10;
        const int n = static_cast<int>(kTrailSequence.size());
        m_head = dir != 0 ? (m_head + 1) % n : (m_head + n - 1) % n;
        allOff();
        // Draws from the tail end towards the head, with brightness rising to full at the head.
        // The hue follows the position in the sequence.
        for (int d = kTail - 1; d >= 0; --d) {
            const int at = dir != 0 ? (m_head - d + n) % n : (m_head + d) % n;
            SetLight(engine, kTrailSequence[static_cast<size_t>(at)], ColourAt(engine, static_cast<uint32_t>(at)),
                     static_cast<uint32_t>(b) * (kTail - d) / kTail);
        }
        break;
    }
    case fx::kRipple:
        for (int i = 0; i < count; ++i) {
            uint8_t& p = m_keyPhase[static_cast<size_t>(i)];
            // Each light breathes on its own 128-step phase, two steps per frame, and takes a new
            // random hue when its phase wraps.
            p = static_cast<uint8_t>((p + 2) % 128);
            if (p < 2) {
                m_hue[static_cast<size_t>(i)] = static_cast<uint8_t>(Random() % 192);
            }
            SetLight(engine, i, kColourWheel[m_hue[static_cast<size_t>(i)]], b * kBreathingCurve[p] / 256u);
        }
        break;
    case fx::kFlash:
        engine.EffectFlash(nowMs);
        break;
    case fx::kSpin:
        m_phase = StepPhase(dir, 192, m_phase, 2);
        eachCell([&](int key, int c, int r) {
            // The cell's fixed angle plus the moving phase makes the colours rotate around the
            // centre.
            const uint32_t angle = kSpinAngles[static_cast<size_t>(c)][static_cast<size_t>(r)];
            if (engine.Colourful()) {
                SetLight(engine, key, kColourWheel[(angle + m_phase) % 192], b);
            } else {
                SetLight(engine, key, engine.FixedColour(), b * kWaveCurve[((angle + m_phase) % 192) / 2] / 256u);
            }
        });
        break;
    case fx::kBreathingFour:
        engine.EffectBreathingFourColours();
        break;
    case fx::kFlashFour:
        engine.EffectFlashFourColours(nowMs);
        break;
    case fx::kOff:
        engine.EffectOff();
        break;
    case fx::kAudio:
        break; // the page draws it from the sound levels (KeyboardAudioLighting)
    case fx::kCompanionColour:
        // The page draws the companion's colour itself; a sequence step of this number, which
        // carries no companion, shows its own colour.
        engine.EffectStatic();
        break;
    default:
        break;
    }
}

void KeyboardEffects::OverlayZones(LightingEngine& engine)
{
    if (m_zones.empty()) {
        return;
    }
    // Has its own phase, advancing one step per call, independent of the main effect. Its writes
    // replace what the effect set for those lights earlier in the frame.
    m_zonePhase = static_cast<uint8_t>((m_zonePhase + 1) % 192);
    const int count = engine.LightCount();
    for (size_t i = 0; i < m_zones.size() && static_cast<int>(i) < count; ++i) {
        const LightListEntry& z = m_zones[i];
        if (z.present == 0) {
            continue;
        }
        // The zone's brightness indexes the level table, clamped to its last entry.
        const uint32_t b = kBrightnessLevels[std::min<size_t>(z.brightness, kBrightnessLevels.size() - 1)];
        const Rgb fixed{z.red, z.green, z.blue};
        switch (z.mode) {
        case fx::kOff:
            SetLight(engine, static_cast<int>(i), {}, 0);
            break;
        case fx::kSpectrum:
            SetLight(engine, static_cast<int>(i), kColourWheel[m_zonePhase], b);
            break;
        case fx::kBreathing:
            SetLight(engine, static_cast<int>(i), z.multicolour != 0 ? kColourWheel[m_zonePhase] : fixed,
                     b * kBreathingCurve[m_zonePhase % 128] / 256);
            break;
        default:
            SetLight(engine, static_cast<int>(i), fixed, b);
            break;
        }
    }
}

} // namespace korvalis
