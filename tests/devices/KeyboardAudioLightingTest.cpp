// The keyboard's music lighting: the seven audio pictures drawn from known level frames, checked
// cell by cell on the light grid; the companion's colour; and the frames of the audio effect
// reaching the simulated keyboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <thread>

#include "devices/keyboard/CHalvorynKeyboardDevice.h"
#include "devices/keyboard/KeyboardAudioLighting.h"
#include "devices/keyboard/KeyboardEffects.h"
#include "sim/SimHidBackend.h"
#include "sim/SimWorld.h"

using namespace korvalis;

namespace {

using Bands = KeyboardAudioLighting::Bands;

// Foreground and background colours that Record puts into every info record; Lit, Settled and
// Fading compare against them.
constexpr Rgb kFore{0, 200, 0};
constexpr Rgb kBack{0, 0, 40};
// Integer arithmetic makes this 65025 / 256 = 254.
constexpr uint8_t kLitAlpha = 255 * 255 / 256; // B × 255 / 256 at brightness level 5

// An engine holding every light, at brightness 5 and direction 1; the mirror test depends on
// direction 1 for its band offset of 1.
LightingEngine Engine()
{
    LightingEngine engine(kMaxLights);
    engine.Settings()[light_setting::kBrightness] = 5; // B = 255
    engine.Settings()[light_setting::kDirection] = 1;
    return engine;
}

// Takes the mode as an int, so values outside audio_mode such as 7 can be tried.
AudioLightInfoRecord Record(int mode)
{
    AudioLightInfoRecord r;
    r.mode = static_cast<uint8_t>(mode);
    r.backRed = kBack.red, r.backGreen = kBack.green, r.backBlue = kBack.blue;
    r.foreRed = kFore.red, r.foreGreen = kFore.green, r.foreBlue = kFore.blue;
    return r;
}

LightRgba Lit()
{
    return {kFore.red, kFore.green, kFore.blue, kLitAlpha};
}
LightRgba Settled()
{
    return {kBack.red, kBack.green, kBack.blue, 255};
}
// Foreground at alpha 255 × intensity / 256; intensity 175 gives 174, and 255 gives 254, the same
// as Lit.
LightRgba Fading(uint8_t intensity)
{
    return {kFore.red, kFore.green, kFore.blue, static_cast<uint8_t>(255 * intensity / 256)};
}

uint8_t Cell(int column, int row)
{
    return kLightGrid[static_cast<size_t>(column)][static_cast<size_t>(row)];
}

// One frame of mode with the given bands.
void DrawFrame(KeyboardAudioLighting& audio, LightingEngine& engine, int mode, const Bands& bands)
{
    // Frame draws from the bands stored just before it.
    audio.StoreBands(bands);
    audio.Frame(engine, Record(mode));
}

// Every cell of the grid: lit where lit(column, row) says, a settled background elsewhere.
void ExpectPicture(const LightingEngine& engine, const std::function<bool(int, int)>& lit, const std::string& what)
{
    for (int c = 0; c < static_cast<int>(kKeyGridColumns); ++c) {
        for (int r = 0; r < static_cast<int>(kKeyGridRows); ++r) {
            const uint8_t key = Cell(c, r);
            // Grid values at or above kMaxLights are cells without a light, so they are skipped.
            if (key >= kMaxLights) {
                continue;
            }
            EXPECT_EQ(engine.GetLightColour(key), lit(c, r) ? Lit() : Settled())
                << what << ": column " << c << " row " << r << " key " << int(key);
        }
    }
}

} // namespace

TEST(AudioLevels, HeightFollowsTheLevelWithoutOverflowing)
{
    struct Case {
        int32_t level;
        int32_t height;
        int32_t clamped;
    };
    // The cases follow height = 600 − level × 3 / 10, so 4000 gives −600 and −2000 gives 1200; the
    // clamped form turns negative heights into 500 and leaves positive ones alone, even 1200.
    const Case cases[] = {
        {0, 600, 600},   {1000, 300, 300},          {2000, 0, 0},
        {4000, -600, 500}, {-2000, 1200, 1200},
        // Levels another program may send: no overflow, the sign kept.
        {INT32_MAX, LevelHeight(INT32_MAX), 500}, {INT32_MIN, LevelHeight(INT32_MIN), LevelHeight(INT32_MIN)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LevelHeight(c.level), c.height) << c.level;
        EXPECT_EQ(ClampedLevelHeight(c.level), c.clamped) << c.level;
    }
    // The extreme levels give heights beyond a million with the sign opposite to the level, so
    // nothing wrapped.
    EXPECT_LT(LevelHeight(INT32_MAX), -1000000);
    EXPECT_GT(LevelHeight(INT32_MIN), 1000000);
}

// Each bar mode gets two silent frames; afterwards every cell must show the settled background and
// every intensity must be zero.
TEST(AudioPictures, SilenceLightsNothingInTheBarModes)
{
    for (int mode : {audio_mode::kColumns, audio_mode::kMirrorBars, audio_mode::kDrops, audio_mode::kRowBars}) {
        KeyboardAudioLighting audio;
        LightingEngine engine = Engine();
        DrawFrame(audio, engine, mode, Bands{});
        DrawFrame(audio, engine, mode, Bands{});
        ExpectPicture(engine, [](int, int) { return false; }, "mode " + std::to_string(mode));
        EXPECT_TRUE(std::all_of(engine.intensity.begin(), engine.intensity.end(), [](uint8_t v) { return v == 0; }));
    }
}

TEST(AudioPictures, ColumnsRiseFromTheBottomWithTheLevel)
{
    // Column 10 shows band 11 (band offset 0); rows r >= (h + 100) × 6 / 600 light.
    struct Case {
        int32_t level;
        int firstLitRow;
    };
    // Level 0 gives h 600 and 700 × 6 / 600 = 7, past the last row, so nothing lights; level 5000
    // gives h −900, a negative start, so every row from 0 lights.
    const Case cases[] = {{0, 6}, {1000, 4}, {2000, 1}, {5000, 0}};
    for (const Case& c : cases) {
        KeyboardAudioLighting audio;
        LightingEngine engine = Engine();
        Bands bands{};
        bands[11] = c.level;
        DrawFrame(audio, engine, audio_mode::kColumns, bands);
        ExpectPicture(engine, [&](int col, int row) { return col == 10 && row >= c.firstLitRow; },
                      "level " + std::to_string(c.level));
    }
}

TEST(AudioPictures, ColumnPeaksFallFromTheTopOneCellAfterAnother)
{
    KeyboardAudioLighting audio;
    LightingEngine engine = Engine();
    Bands loud{};
    loud[11] = 2000;
    DrawFrame(audio, engine, audio_mode::kColumns, loud);
    DrawFrame(audio, engine, audio_mode::kColumns, Bands{}); // silence: the peaks fade
    EXPECT_EQ(engine.GetLightColour(Cell(10, 0)), Settled());
    // The fade takes 80 a frame, 255 to 175 to 95, and a cell starts only once the cell above has
    // dropped below 10.
    EXPECT_EQ(engine.GetLightColour(Cell(10, 1)), Fading(175)) << "the top peak fades first (curve 29: 255 - 80)";
    for (int row = 2; row < 6; ++row) {
        EXPECT_EQ(engine.GetLightColour(Cell(10, row)), Fading(255)) << "row " << row << " waits for the one above";
    }
    DrawFrame(audio, engine, audio_mode::kColumns, Bands{});
    EXPECT_EQ(engine.GetLightColour(Cell(10, 1)), Fading(95));
    EXPECT_EQ(engine.GetLightColour(Cell(10, 2)), Fading(255)) << "95 above is not yet below 10";
}

TEST(AudioPictures, MirrorBarsGrowFromTheMiddle)
{
    // Frame 1 (direction 1): band offset 1, so row 0's left bar shows band 4, its right bar band 1.
    KeyboardAudioLighting audio;
    LightingEngine engine = Engine();
    Bands bands{};
    bands[4] = 2000; // left length (0 + 100) × 12 / 600 = 2: columns 2 … 11
    bands[1] = 2000; // right length 2: columns 12 … 21
    DrawFrame(audio, engine, audio_mode::kMirrorBars, bands);
    // After a single frame at direction 1 the band offset already reads 1.
    EXPECT_EQ(audio.BandOffset(), 1);
    ExpectPicture(engine, [](int col, int row) { return row == 0 && col >= 2 && col <= 21; }, "mirror");
}

TEST(AudioPictures, RowBarsGrowFromTheLeftAndClampLoudLevels)
{
    // Row 1 shows bands 1 … 3, summed and divided by 3.
    struct Case {
        int32_t bandLevel;
        int lastLitColumn; // n = 23 - (h × 23 + 2300) / 600
    };
    // Traced through the formula: 2000 gives h 0 and n = 23 − 2300 / 600 = 20; 1000 gives h 300
    // and 9200 / 600 = 15, so n = 8; 5000 gives h −900, counted as 500, so 13800 / 600 = 23 and n
    // = 0.
    const Case cases[] = {{2000, 20}, {1000, 8}, {5000, 0} /* h < 0 counts as 500 */};
    for (const Case& c : cases) {
        KeyboardAudioLighting audio;
        LightingEngine engine = Engine();
        Bands bands{};
        bands[1] = bands[2] = bands[3] = c.bandLevel;
        DrawFrame(audio, engine, audio_mode::kRowBars, bands);
        ExpectPicture(engine, [&](int col, int row) { return row == 1 && col <= c.lastLitColumn; },
                      "level " + std::to_string(c.bandLevel));
    }
}

TEST(AudioPictures, AlternatingRowsGrowFromOppositeEnds)
{
    KeyboardAudioLighting audio;
    LightingEngine engine = Engine();
    Bands bands{};
    bands[0] = 3000;                      // row 0: group value 1000, h 300, n = 11: columns 11 … 22
    bands[1] = bands[2] = bands[3] = 1000; // row 1: h 300, n = 11: columns 0 … 12
    bands[4] = bands[5] = bands[6] = bands[7] = 1500; // row 2: 6000 / 3 = 2000, h 0: every column
    DrawFrame(audio, engine, audio_mode::kAlternatingRows, bands);
    // Even rows grow from the right end and odd rows from the left: row 0 lights columns 11 to 22,
    // row 1 lights columns 0 to 12.
    ExpectPicture(engine,
                  [](int col, int row) {
                      switch (row) {
                      case 0:
                          return col >= 11;
                      case 1:
                          return col <= 12;
                      case 2:
                          return true;
                      case 3:
                      case 5:
                          return col == 0; // silent odd rows keep their first cell (n = 23)
                      default:
                          return false;
                      }
                  },
                  "alternating");
}

TEST(AudioPictures, DropsLightTheTopOfTheBarOnceSeenFromTheNextFrame)
{
    KeyboardAudioLighting audio;
    LightingEngine engine = Engine();
    Bands bands{};
    bands[11] = 2000; // column 10: rows from 1
    // The first frame only seeds the drop: the top cell's intensity is set to 255, but no colour
    // shows yet.
    DrawFrame(audio, engine, audio_mode::kDrops, bands);
    ExpectPicture(engine, [](int, int) { return false; }, "first frame");
    EXPECT_EQ(engine.intensity[Cell(10, 1)], 255);
    EXPECT_EQ(engine.intensity[Cell(10, 2)], 0) << "only the top cell of the bar";
    EXPECT_TRUE(audio.DropRunning(10));
    EXPECT_FALSE(audio.DropRunning(9));

    // On the next frame the seeded cell fades to 175 and the cells under it settle to the
    // background.
    DrawFrame(audio, engine, audio_mode::kDrops, bands);
    EXPECT_EQ(engine.GetLightColour(Cell(10, 1)), Fading(175));
    EXPECT_EQ(engine.GetLightColour(Cell(10, 2)), Settled());
}

TEST(AudioPictures, BeatTotalStartsARippleAtItsSeventyFirstUnit)
{
    KeyboardAudioLighting audio;
    Bands loud{};
    // All 25 bands have height 0, so each AddBeat adds 25; two calls make 50 and do not start a
    // ripple.
    loud.fill(2000); // loudness 25 - 0 × 25 / 600 = 25
    EXPECT_FALSE(audio.AddBeat(loud));
    EXPECT_FALSE(audio.AddBeat(loud));
    EXPECT_EQ(audio.BeatTotal(), 50);

    // At 70, one more unit starts a ripple and resets the total to zero.
    audio.SetBeatTotal(70);
    EXPECT_FALSE(audio.AddBeat(Bands{})) << "silence adds nothing";
    EXPECT_EQ(audio.BeatTotal(), 70);
    Bands quiet{};
    quiet[0] = 600; // mean height (420 + 24 × 600) / 25 = 592: loudness 25 - 24 = 1
    EXPECT_TRUE(audio.AddBeat(quiet));
    EXPECT_EQ(audio.BeatTotal(), 0);
    // Each of the four grids is seeded at the same cell, column 10, row 2.
    for (size_t grid = 0; grid < 4; ++grid) {
        EXPECT_TRUE(audio.RippleBit(grid, 10, 2)) << "key 51's cell in grid " << grid;
    }

    LightingEngine engine = Engine();
    // In ripples mode each frame fades the seed and moves grids 0 to 3 one cell left, right, up
    // and down.
    audio.Frame(engine, Record(audio_mode::kRipples));
    EXPECT_EQ(engine.GetLightColour(kRippleSeedKey), Fading(175));
    EXPECT_TRUE(audio.RippleBit(0, 9, 2) && audio.RippleBit(1, 11, 2) && audio.RippleBit(2, 10, 1) &&
                audio.RippleBit(3, 10, 3))
        << "each grid moved one cell outward";
    audio.Frame(engine, Record(audio_mode::kRipples));
    for (uint8_t key : {Cell(9, 2), Cell(11, 2), Cell(10, 1), Cell(10, 3)}) {
        EXPECT_EQ(engine.GetLightColour(key), Fading(175)) << int(key);
    }
    // The seed keeps fading by 80 a frame, 175 then 95, while the cells the grids moved into take
    // 175.
    EXPECT_EQ(engine.GetLightColour(kRippleSeedKey), Fading(95));
}

TEST(AudioPictures, RingsTurnWithTheLoudness)
{
    const AudioRingTable& rings = AudioRings();
    std::set<uint8_t> seen;
    // Every key of the key path must sit in exactly one ring, with kNoKey as padding.
    for (const auto& ring : rings) {
        for (uint8_t key : ring) {
            if (key != kNoKey) {
                EXPECT_TRUE(seen.insert(key).second) << "key " << int(key) << " in two rings";
            }
        }
    }
    EXPECT_EQ(seen, std::set<uint8_t>(kSnakePath.begin(), kSnakePath.end())) << "the 95 keys of the key path";

    struct Case {
        int32_t level;
        uint8_t colourIndex; // loudness 0 (silence) and 15 (every band at 2000)
    };
    // Negative levels would make the loudness negative: the colours stand still instead of
    // jumping by a wrapped 8-bit step.
    for (const Case& c : {Case{0, 0}, Case{2000, 15}, Case{-2000, 0}}) {
        KeyboardAudioLighting audio;
        LightingEngine engine = Engine();
        Bands bands{};
        bands.fill(c.level);
        DrawFrame(audio, engine, audio_mode::kRings, bands);
        // The frame's colour index equals the loudness: 0 in silence, 15 when every band is at
        // 2000.
        EXPECT_EQ(engine.colourIndex, c.colourIndex);
        for (size_t k = 0; k < rings.size(); ++k) {
            // Ring k is offset 7 × (k + 1) around the 192-step wheel; at index 15, ring 0 takes
            // entry 22.
            const Rgb colour = kColourWheel[(c.colourIndex + 7 * (k + 1)) % 192];
            for (uint8_t key : rings[k]) {
                if (key != kNoKey) {
                    EXPECT_EQ(engine.GetLightColour(key), (LightRgba{colour.red, colour.green, colour.blue, 255}))
                        << "ring " << k << " key " << int(key);
                }
            }
        }
    }
}

TEST(AudioPictures, ColourCyclingPaintsLitCellsFromTheWheel)
{
    KeyboardAudioLighting audio;
    LightingEngine engine = Engine();
    // With multicolour set, lit cells take wheel colours at the lit alpha in place of the
    // foreground.
    AudioLightInfoRecord record = Record(audio_mode::kColumns);
    record.multicolour = 1;
    Bands bands{};
    bands[11] = 2000;
    audio.StoreBands(bands);
    audio.Frame(engine, record);
    // Frame colour index 1, column 10's index 1 + 2 × 11 = 23.
    const Rgb wheel = kColourWheel[23];
    EXPECT_EQ(engine.GetLightColour(Cell(10, 3)), (LightRgba{wheel.red, wheel.green, wheel.blue, kLitAlpha}));
    EXPECT_EQ(engine.GetLightColour(Cell(10, 0)), Settled()) << "settled cells keep the background";
}

TEST(AudioPictures, AnUnknownModeDrawsNothingNew)
{
    KeyboardAudioLighting audio;
    LightingEngine engine = Engine();
    engine.SetLightColour(3, {1, 2, 3, 4});
    Bands bands{};
    bands.fill(2000);
    audio.StoreBands(bands);
    // Frame returns false for the unknown mode and leaves the colour set beforehand in place.
    EXPECT_FALSE(audio.Frame(engine, Record(7)));
    EXPECT_EQ(engine.GetLightColour(3), (LightRgba{1, 2, 3, 4}));
}

TEST(AudioStore, FramesTakeTheWholeStoreOnceAndSettleInSilence)
{
    KeyboardAudioLighting audio;
    std::vector<int32_t> values(30);
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<int32_t>(i + 1);
    }
    // Thirty values are stored; at least the first 25 survive, the 25th reading 25.
    audio.StoreBands(values);
    bool fresh = false;
    // TakeBands returns the stored bands, flags them fresh, and clears the store, so a second call
    // gets zeros and no flag.
    const Bands taken = audio.TakeBands(&fresh);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(taken[0], 1);
    EXPECT_EQ(taken[24], 25);
    EXPECT_EQ(audio.TakeBands(&fresh), Bands{}) << "taken and cleared";
    EXPECT_FALSE(fresh);

    audio.StoreBands(std::vector<int32_t>{2000, 2000}); // a short list: the other bands are 0
    EXPECT_EQ(audio.TakeBands()[2], 0);

    LightingEngine engine = Engine();
    Bands loud{};
    loud[11] = 2000;
    audio.StoreBands(loud);
    // Frame returns true while the picture still changes; without new levels the fading peaks come
    // to rest, with the loop capped at 100 frames.
    EXPECT_TRUE(audio.Frame(engine, Record(audio_mode::kColumns)));
    int frames = 0;
    while (audio.Frame(engine, Record(audio_mode::kColumns)) && frames < 100) {
        ++frames;
    }
    EXPECT_LT(frames, 100) << "without new levels the peaks fade out and the picture rests";
    EXPECT_GT(frames, 3);
}

TEST(CompanionColour, EveryLightTakesTheBlocksColourAtBrightnessB)
{
    struct Case {
        std::vector<int32_t> block;
        LightRgba expected;
    };
    // Brightness 3 gives alpha 135, and each colour channel keeps only the value's low byte: 0x1FF
    // and −1 give 255, 256 gives 0; missing values read as 0.
    const Case cases[] = {
        {{255, 0, 0, 0, 0, 0}, {255, 0, 0, 135}},
        {{0x1FF, -1, 256, 9, 9, 9, 9, 9}, {255, 255, 0, 135}}, // low bytes; past six ignored
        {{10, 20}, {10, 20, 0, 135}},                           // a short block: the rest 0
    };
    for (const Case& c : cases) {
        KeyboardAudioLighting audio;
        LightingEngine engine(126);
        engine.Settings()[light_setting::kBrightness] = 3; // B = 135
        audio.StoreColour(c.block);
        audio.CompanionColour(engine);
        // Every one of the 126 lights must take the same colour.
        for (int i = 0; i < engine.LightCount(); ++i) {
            ASSERT_EQ(engine.GetLightColour(i), c.expected) << i;
        }
    }
}

// --- through the simulated keyboard --------------------------------------------------------------

TEST(KeyboardAudioOnTheDevice, AudioFramesReachTheKeyboardAsHostFrames)
{
    auto world = std::make_shared<sim::SimWorld>();
    auto backend = std::make_shared<sim::SimHidBackend>(world);
    CHalvorynKeyboardDevice kb;
    // Plugs the simulated keyboard by cable, then finds the interface with the product id and
    // collection 4 that takes commands.
    ASSERT_TRUE(world->Plug(sim::DeviceKind::Keyboard, sim::SimLink::Cable));
    kb.SetBackend(backend);
    kb.SetDeviceName("keyboard");
    kb.SetCounts(170, 170);
    std::string path;
    for (const std::string& candidate : world->EnumeratePaths()) {
        const InterfaceRecord r = InterfaceRecord::FromPath(candidate);
        if (r.productId == 0x505B && r.collection == 4) {
            path = candidate;
        }
    }
    ASSERT_FALSE(path.empty());
    DeviceProtocol& protocol = kb.Protocol();
    ASSERT_TRUE(protocol.WiredChannel().Open(path, kHidOpenForCommands));
    protocol.SetOpen(true);
    protocol.SetLinkMode(kLinkModeWired);
    // Name lists and the key configuration are read before the audio record, profile and light
    // parameters are applied, and only then is the light thread started.
    kb.LoadNameLists();
    kb.ReadKeyConfiguration();

    AudioLightInfoRecord record = Record(audio_mode::kColumns);
    kb.SetAudioLight(record);
    kb.ApplyProfile();
    kb.SetLightParameters(keyboard_effect::kAudio | 5 << 8 | 1u << 24, 0, 0, 0);
    kb.StartLightThread();
    std::vector<int32_t> levels(500);
    levels[11] = 2000; // column 10 lights rows 1 to 5
    const uint8_t lit = Cell(10, 3);
    const uint8_t unlit = Cell(10, 0);
    // New levels are fed every millisecond until the lit cell gets a nonzero alpha, for up to 2000
    // tries.
    for (int i = 0; i < 2000 && kb.GetLightColour(lit).alpha == 0; ++i) {
        kb.TakeAudioLevels(levels);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(kb.GetLightColour(lit), Lit());
    // The light thread handed the frame to the sender itself.
    for (int i = 0; i < 2000 && kb.FrameSender().GetCounters().sent == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kb.StopLightThread();
    const std::vector<uint8_t> live = world->Firmware(sim::DeviceKind::Keyboard)->LiveFrame();
    // Maps a light to the byte offset 3 × key index in the live frame through the keyboard's
    // page-to-key map.
    const auto at = [&](uint8_t light) { return 3 * static_cast<size_t>(kb.KeyMaps().pageToKey[light]); };
    ASSERT_GE(live.size(), at(lit) + 3);
    // The lit cell's green 200 arrives scaled by alpha 254; the background's blue 40 arrives as
    // 39.
    EXPECT_EQ(std::vector<uint8_t>(live.begin() + at(lit), live.begin() + at(lit) + 3),
              (std::vector<uint8_t>{0, ScaleByAlpha(200, kLitAlpha), 0}));
    EXPECT_EQ(std::vector<uint8_t>(live.begin() + at(unlit), live.begin() + at(unlit) + 3),
              (std::vector<uint8_t>{0, 0, 39})) << "the background at brightness B";
}
