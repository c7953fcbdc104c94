/*
 * Pins LightingEngine's numbers: StepPhase wraparound, the colour wheel and breathing tables, each
 * effect's per-frame state (colourIndex, phase, blinkState), light index and count bounds, host
 * frame packing, and the ring and intensity animation buffers. The tests set and read the engine's
 * public fields directly and call each effect once per frame, so every check sees the state one
 * frame leaves for the next.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "lighting/LightingEngine.h"

using namespace korvalis;

namespace {

// Fields follow StepPhase's argument order, followed by the expected result.
struct StepCase {
    uint8_t direction, limit, phase, step, expected;
};

TEST(StepPhase, WrapsAtTheLimitBothWays)
{
    // Worked cases: backward from 8 by 16 drops below 0, so it wraps to 192 - 16 = 176. Forward
    // from 250 by 10 is 260, which stays 4 in eight bits.
    const StepCase cases[] = {
        {1, 128, 127, 1, 0},  // forward reaches the limit
        {0, 128, 0, 1, 127},  // backward below 0
        {1, 192, 191, 1, 0},  // the wheel's limit
        {1, 128, 10, 1, 11},  // plain step
        {0, 128, 10, 1, 9},   // plain step back
        {1, 192, 176, 16, 0}, // bigger step reaching the limit exactly
        {0, 192, 8, 16, 176}, // bigger step back wraps to limit - step
        {1, 255, 250, 10, 4}, // 8-bit overflow stays 8-bit
    };
    for (const StepCase& c : cases) {
        EXPECT_EQ(StepPhase(c.direction, c.limit, c.phase, c.step), c.expected)
            << "direction " << int(c.direction) << " limit " << int(c.limit) << " phase " << int(c.phase);
    }
}

TEST(LightingTables, WheelSegmentsAndBreathingCurve)
{
    EXPECT_EQ(kColourWheel[32], (Rgb{248, 255, 0}));
    EXPECT_EQ(kColourWheel[64], (Rgb{0, 255, 1}));
    EXPECT_EQ(kColourWheel[96], (Rgb{0, 248, 255}));
    EXPECT_EQ(kColourWheel[128], (Rgb{1, 0, 255}));
    EXPECT_EQ(kColourWheel[160], (Rgb{255, 0, 248}));
    // Index 192 repeats index 0, so the wheel closes on itself. The breathing curve's 128 entries
    // mirror around the middle.
    EXPECT_EQ(kColourWheel[192], kColourWheel[0]);
    for (size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(kBreathingCurve[i], kBreathingCurve[127 - i]);
    }
}

// The brightness argument is a level, not an alpha: level 5 gives 255 and level 2 gives 80. The
// three trailing settings are left at 0.
LightingEngine MakeEngine(int lights, uint8_t effect, uint8_t brightness, uint8_t speed, uint8_t direction,
                          uint8_t colourful, Rgb colour = {})
{
    LightingEngine engine(lights);
    engine.Settings() = {effect,       brightness,  speed, direction, colourful, colour.red,
                         colour.green, colour.blue, 0,     0,         0};
    return engine;
}

TEST(LightingEffects, BreathingCycleWalksTheWheelOncePer128Frames)
{
    LightingEngine engine = MakeEngine(3, 0, 5, 0, 1, 1);
    std::vector<int> indexes{engine.colourIndex};
    // 14 breaths of 128 frames give 14 colour changes of 16 each, wrapping from 192 back to 0.
    // Together with the starting 0 that makes 15 entries.
    for (int frame = 0; frame < 128 * 14; ++frame) {
        const uint8_t before = engine.colourIndex;
        engine.EffectBreathingCycle();
        if (engine.colourIndex != before) {
            EXPECT_EQ(engine.phase, 0) << "the colour changes only when the breath ends";
            indexes.push_back(engine.colourIndex);
        }
    }
    const std::vector<int> expected{0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 0, 16};
    EXPECT_EQ(indexes, expected);
    // Every light carries the wheel colour at the curve's alpha scaled by brightness 255.
    const LightRgba light = engine.GetLightColour(2);
    const Rgb wheel = kColourWheel[engine.colourIndex];
    EXPECT_EQ(light, (LightRgba{wheel.red, wheel.green, wheel.blue,
                                static_cast<uint8_t>(kBreathingCurve[engine.phase] * 255 / 256)}));
}

TEST(LightingEffects, FixedColourEffectsAndBrightness)
{
    // Brightness level 2 gives alpha 80, and EffectOff leaves every channel 0.
    LightingEngine engine = MakeEngine(2, 0, 2, 0, 1, 0, {10, 20, 30});
    engine.EffectStatic();
    EXPECT_EQ(engine.GetLightColour(1), (LightRgba{10, 20, 30, 80}));
    engine.EffectOff();
    EXPECT_EQ(engine.GetLightColour(0), LightRgba{});
    // A brightness level out of the table reads as the brightest, not beyond the table.
    engine.Settings()[light_setting::kBrightness] = 200;
    engine.EffectStatic();
    // Level 200 is past the table and reads as level 5's 255.
    EXPECT_EQ(engine.GetLightColour(0).alpha, 255);
}

TEST(LightingEffects, SpectrumRunsBackwardThroughTheWheel)
{
    // With direction 0, the first step from phase 0 wraps backward to 191, the wheel's last index
    // below 192.
    LightingEngine engine = MakeEngine(1, 0, 5, 0, 0, 0);
    engine.EffectSpectrum();
    EXPECT_EQ(engine.phase, 191);
    const Rgb c = kColourWheel[191];
    EXPECT_EQ(engine.GetLightColour(0), (LightRgba{c.red, c.green, c.blue, 255}));
}

TEST(LightingEffects, FlashAtSpeedFourTogglesEvery1400Ms)
{
    LightingEngine engine = MakeEngine(2, 0, 5, 4, 1, 0, {200, 0, 0});
    uint64_t now = 10'000;
    // The first call at 10000 turns the light on and starts the timing.
    engine.EffectFlash(now);
    ASSERT_EQ(engine.blinkState, 1);
    const LightRgba on = engine.GetLightColour(0);
    EXPECT_EQ(on, (LightRgba{200, 0, 0, 255}));
    std::vector<uint64_t> toggles;
    for (uint64_t t = now + 1; t <= now + 5000; t += 100) {
        const uint8_t before = engine.blinkState;
        engine.EffectFlash(t);
        if (engine.blinkState != before) {
            toggles.push_back(t - now);
        } else if (engine.blinkState) {
            EXPECT_EQ(engine.GetLightColour(0), on) << "between toggles the frame repeats";
        } else {
            EXPECT_EQ(engine.GetLightColour(0), LightRgba{});
        }
    }
    // Sampling every 100 ms from +1 ms, the first sample at or past 1400 ms is 1401. Each later
    // toggle comes 1400 ms after the one before.
    EXPECT_EQ(toggles, (std::vector<uint64_t>{1401, 2801, 4201}));
}

TEST(LightingEffects, FourColourEffectsCycleTheTable)
{
    LightingEngine engine = MakeEngine(1, 0, 5, 0, 1, 0);
    std::set<int> seen;
    // Five breaths of 128 frames are enough to visit all four colour indexes.
    for (int frame = 0; frame < 128 * 5; ++frame) {
        engine.EffectBreathingFourColours();
        seen.insert(engine.colourIndex);
    }
    EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3}));

    LightingEngine flash = MakeEngine(1, 0, 5, 0, 1, 0);
    std::vector<int> phases;
    // Ten calls spaced 5600 ms apart. Each on state shows kFourColours at its phase at full alpha.
    for (uint64_t t = 0; t < 5 * 2 * 5600; t += 5600) {
        flash.EffectFlashFourColours(t + 5600);
        if (flash.blinkState) {
            phases.push_back(flash.phase);
            const Rgb c = kFourColours[flash.phase];
            EXPECT_EQ(flash.GetLightColour(0), (LightRgba{c.red, c.green, c.blue, 255}));
        }
    }
    EXPECT_EQ(phases, (std::vector<int>{1, 3, 1, 3, 1}));
}

TEST(LightColours, OutOfRangeIndexesAreIgnored)
{
    // Writes to indexes -1 and 4 of four lights are dropped, and reading those indexes gives all
    // zeros.
    LightingEngine engine(4);
    engine.SetLightColour(1, {1, 2, 3, 4});
    engine.SetLightColour(-1, {9, 9, 9, 9});
    engine.SetLightColour(4, {9, 9, 9, 9});
    EXPECT_EQ(engine.GetLightColour(1), (LightRgba{1, 2, 3, 4}));
    EXPECT_EQ(engine.GetLightColour(-1), LightRgba{});
    EXPECT_EQ(engine.GetLightColour(4), LightRgba{});
    for (int i : {0, 2, 3}) {
        EXPECT_EQ(engine.GetLightColour(i), LightRgba{});
    }
    // A light count no frame could carry is cut to what fits.
    engine.SetLightCount(100000);
    EXPECT_EQ(engine.LightCount(), kMaxLights);
    engine.SetLightCount(-3);
    EXPECT_EQ(engine.LightCount(), 0);
}

TEST(HostFrame, ColoursAreScaledByTheirAlpha)
{
    // Each channel is scaled by alpha/256: 255 × 128 / 256 = 127, 64 × 128 / 256 = 32, and 255 ×
    // 255 / 256 = 254. Alpha 0 blacks the light out.
    LightingEngine engine(kMaxLights);
    engine.SetLightColour(0, {255, 0, 64, 128});
    engine.SetLightColour(169, {255, 255, 255, 255});
    engine.SetLightColour(5, {255, 255, 255, 0});
    std::array<uint8_t, kHostFrameSize> frame;
    // The 0xEE fill shows that the bytes past 3 × kMaxLights are overwritten with zeros.
    frame.fill(0xEE);
    ASSERT_EQ(engine.BuildHostFrame(frame), 3u * kMaxLights);
    EXPECT_EQ(frame[0], 127);
    EXPECT_EQ(frame[1], 0);
    EXPECT_EQ(frame[2], 32);
    EXPECT_EQ(frame[3 * 169], 254);
    EXPECT_EQ(frame[15], 0);
    EXPECT_EQ(frame[511], 0) << "the rest of the buffer is zeroed";
}

TEST(AnimationBuffers, FadeCurves)
{
    struct FadeCase {
        int curve;
        uint8_t from, to;
    };
    const FadeCase cases[] = {
        {0, 200, 160}, {0, 64, 34},   {0, 40, 25},   {0, 20, 12},  {0, 16, 12}, {0, 3, 0},
        {0, 0, 0},     {29, 128, 48}, {29, 100, 50}, {29, 32, 12}, {29, 17, 9}, {29, 1, 0},
        {5, 255, 215}, {5, 64, 34},   {5, 35, 25},   {5, 31, 23},  {5, 16, 15},
    };
    // Each case fades light 7 once under the given curve, starting from a fresh engine.
    for (const FadeCase& c : cases) {
        LightingEngine engine(1);
        engine.intensity[7] = c.from;
        engine.FadeLight(7, c.curve);
        EXPECT_EQ(engine.intensity[7], c.to) << "curve " << c.curve << " from " << int(c.from);
    }
    LightingEngine engine(1);
    engine.FadeLight(kMaxLights + 5, 0); // out of the buffer: nothing happens
}

TEST(AnimationBuffers, RingSeedRotateAndClear)
{
    LightingEngine engine(9);
    engine.ring[0] = 1;
    engine.ring[8] = 1;
    // The first row here is the engine's 9 lights, so ring[9] is outside it and SeedFirstRow
    // leaves intensity[9] at 0.
    engine.ring[9] = 1; // beyond the first row
    engine.SeedFirstRow();
    EXPECT_EQ(engine.intensity[0], 255);
    EXPECT_EQ(engine.intensity[8], 255);
    EXPECT_EQ(engine.intensity[1], 0);
    EXPECT_EQ(engine.intensity[9], 0);

    // RotateRing(1) moves entries one index forward. Two RotateRing(0) calls carry the entry at
    // index 1 past 0 round to 22, the ring's end.
    engine.RotateRing(1);
    EXPECT_EQ(engine.ring[1], 1);
    EXPECT_EQ(engine.ring[0], 0);
    engine.RotateRing(0);
    engine.RotateRing(0);
    EXPECT_EQ(engine.ring[22], 1) << "entry 0 moves round to the end";

    // ClearEffectBuffers zeroes both the ring and the intensity buffer.
    engine.ClearEffectBuffers();
    for (uint8_t v : engine.ring) {
        EXPECT_EQ(v, 0);
    }
    for (uint8_t v : engine.intensity) {
        EXPECT_EQ(v, 0);
    }
}

} // namespace
