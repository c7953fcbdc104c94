/*
 * Computes lighting frames in software. The effect methods read the 11 settings bytes, advance the
 * public state fields and write one colour and alpha per light; BuildHostFrame turns those into
 * device bytes. Effects share phase and colourIndex, so each clamps or resets them before indexing
 * its tables.
 */
#include "lighting/LightingEngine.h"

#include <algorithm>

namespace korvalis {

uint8_t StepPhase(uint8_t direction, uint8_t limit, uint8_t phase, uint8_t step)
{
    if (direction != 0) {
        const auto next = static_cast<uint8_t>(phase + step);
        return next >= limit ? 0 : next;
    }
    // Example with limit 128 and step 1: backward from 0, 0 - 1 wraps to 255, which is not below
    // 128, so the result is 127. Forward from 127 gives 128, which becomes 0.
    const auto next = static_cast<uint8_t>(phase - step);
    return next >= limit ? static_cast<uint8_t>(limit - step) : next;
}

uint8_t FadeStep(uint8_t v, int curve)
{
    struct Curve {
        uint8_t from128, from64, from32, from17, from1;
    };
    static constexpr Curve kDefault{40, 30, 10, 8, 1};
    static constexpr Curve kCurve0{40, 30, 15, 8, 4};
    static constexpr Curve kCurve29{80, 50, 20, 8, 1};
    // Curves 0 and 29 have their own steps, and every other number uses the default. For example,
    // v 100 on the default curve falls in the 64 band and drops by 30 to 70.
    const Curve& c = curve == 0 ? kCurve0 : curve == 29 ? kCurve29 : kDefault;
    if (v >= 128) {
        return c.from128;
    }
    if (v >= 64) {
        return c.from64;
    }
    if (v >= 32) {
        return c.from32;
    }
    if (v >= 17) {
        return c.from17;
    }
    if (v >= 1) {
        return c.from1;
    }
    return 0;
}

LightingEngine::LightingEngine(int lightCount)
{
    SetLightCount(lightCount);
}

void LightingEngine::SetLightCount(int count)
{
    // assign resets every light to zero as well as resizing. A count of 200 gives 170 lights, and
    // -5 gives none.
    m_lights.assign(static_cast<size_t>(std::clamp(count, 0, kMaxLights)), LightRgba{});
}

void LightingEngine::SetLightColour(int index, LightRgba colour)
{
    if (index >= 0 && index < LightCount()) {
        m_lights[static_cast<size_t>(index)] = colour;
    }
}

LightRgba LightingEngine::GetLightColour(int index) const
{
    if (index >= 0 && index < LightCount()) {
        return m_lights[static_cast<size_t>(index)];
    }
    return {};
}

void LightingEngine::SetSettings(std::span<const uint8_t> a, std::span<const uint8_t> b,
                                 std::span<const uint8_t> rest)
{
    size_t at = 0;
    // The three parts are laid end to end into the settings. Bytes past the eleventh are dropped,
    // and settings beyond the bytes given keep their old values.
    for (auto part : {a, b, rest}) {
        for (uint8_t byte : part) {
            if (at < m_settings.size()) {
                m_settings[at++] = byte;
            }
        }
    }
}

uint8_t LightingEngine::Brightness() const
{
    const size_t level =
        std::min<size_t>(m_settings[light_setting::kBrightness], kBrightnessLevels.size() - 1);
    return kBrightnessLevels[level];
}

size_t LightingEngine::SpeedLevel() const
{
    return std::min<size_t>(m_settings[light_setting::kSpeed], kBlinkIntervals.size() - 1);
}

Rgb LightingEngine::FixedColour() const
{
    return {m_settings[light_setting::kRed], m_settings[light_setting::kGreen],
            m_settings[light_setting::kBlue]};
}

void LightingEngine::FillAll(LightRgba colour)
{
    std::fill(m_lights.begin(), m_lights.end(), colour);
}

static LightRgba WithAlpha(Rgb c, uint8_t alpha)
{
    return {c.red, c.green, c.blue, alpha};
}

void LightingEngine::EffectBreathingCycle()
{
    phase = StepPhase(Direction(), 128, phase, 1);
    if (phase == 0) {
        colourIndex = static_cast<uint8_t>(colourIndex + 16);
        if (colourIndex > kColourWheelSteps) {
            colourIndex = 0;
        }
    }
    const Rgb colour =
        Colourful() ? kColourWheel[std::min<size_t>(colourIndex, kColourWheelSteps)] : FixedColour();
    // phase % 128 keeps the index below 128 even when another effect left phase higher. The curve
    // value is then scaled by the brightness over 256.
    const auto alpha = static_cast<uint8_t>(kBreathingCurve[phase % 128] * Brightness() / 256);
    FillAll(WithAlpha(colour, alpha));
}

void LightingEngine::EffectBreathingFourColours()
{
    phase = StepPhase(Direction(), 128, phase, 1);
    if (phase == 0) {
        colourIndex = static_cast<uint8_t>(colourIndex + 1);
    }
    // This is checked every frame, not only on a wrap, because colourIndex may still hold a larger
    // breathing-cycle value.
    if (colourIndex >= kFourColours.size()) {
        colourIndex = 0;
    }
    const auto alpha = static_cast<uint8_t>(kBreathingCurve[phase % 128] * Brightness() / 256);
    FillAll(WithAlpha(kFourColours[colourIndex], alpha));
}

void LightingEngine::EffectStatic()
{
    FillAll(WithAlpha(FixedColour(), Brightness()));
}

void LightingEngine::EffectSpectrum()
{
    phase = StepPhase(Direction(), kColourWheelSteps, phase, 1);
    FillAll(WithAlpha(kColourWheel[std::min<size_t>(phase, kColourWheelSteps)], Brightness()));
}

bool LightingEngine::BlinkDue(uint64_t nowMs)
{
    const uint64_t interval = uint64_t{kBlinkIntervals[SpeedLevel()]} * kBlinkUnitMs;
    if (nowMs - lastBlinkMs < interval) {
        return false;
    }
    // Each due call flips blinkState, so a full on-off cycle takes two intervals.
    blinkState = blinkState ? 0 : 1;
    lastBlinkMs = nowMs;
    return true;
}

void LightingEngine::EffectFlash(uint64_t nowMs)
{
    if (BlinkDue(nowMs)) {
        // The colour advances by 16 on every toggle, lit or dark, so two lit periods in a row are
        // 32 wheel steps apart.
        phase = static_cast<uint8_t>(phase + 16);
        if (phase >= kColourWheelSteps) {
            phase = 0;
        }
    }
    if (!blinkState) {
        FillAll({});
        return;
    }
    const Rgb colour = Colourful() ? kColourWheel[std::min<size_t>(phase, kColourWheelSteps)] : FixedColour();
    FillAll(WithAlpha(colour, Brightness()));
}

void LightingEngine::EffectFlashFourColours(uint64_t nowMs)
{
    if (BlinkDue(nowMs)) {
        phase = static_cast<uint8_t>(phase + 1);
    }
    if (phase >= kFourColours.size()) {
        phase = 0;
    }
    if (!blinkState) {
        FillAll({});
        return;
    }
    FillAll(WithAlpha(kFourColours[phase], Brightness()));
}

void LightingEngine::EffectOff()
{
    FillAll({});
}

void LightingEngine::FadeLight(size_t index, int curve)
{
    if (index >= intensity.size()) {
        return;
    }
    uint8_t& v = intensity[index];
    // The step never exceeds v, so the value stops at 0 instead of wrapping. With curve 0, 5 drops
    // to 1, then to 0.
    v = static_cast<uint8_t>(v - std::min(v, FadeStep(v, curve)));
}

void LightingEngine::SeedFirstRow()
{
    // Only the first nine ring entries seed; a nonzero entry lights the light of the same index at
    // full 255.
    for (size_t i = 0; i < kSeedRowLength; ++i) {
        if (ring[i] != 0) {
            intensity[i] = 255;
        }
    }
}

void LightingEngine::RotateRing(uint8_t direction)
{
    if (direction != 0) {
        // Rotating through reverse iterators moves each entry to the next higher index and the
        // last entry to index 0.
        std::rotate(ring.rbegin(), ring.rbegin() + 1, ring.rend()); // one place right
    } else {
        std::rotate(ring.begin(), ring.begin() + 1, ring.end()); // one place left
    }
}

void LightingEngine::ClearEffectBuffers()
{
    intensity.fill(0);
    ring.fill(0);
}

size_t LightingEngine::BuildHostFrame(std::span<uint8_t, kHostFrameSize> frame) const
{
    std::fill(frame.begin(), frame.end(), 0);
    for (size_t i = 0; i < m_lights.size(); ++i) {
        const LightRgba& light = m_lights[i];
        // Light i fills bytes 3i to 3i+2; at the 170-light maximum that is 510 bytes, within the
        // 512-byte frame. Full red at full alpha gives 255*255>>8 = 254.
        frame[3 * i] = ScaleByAlpha(light.red, light.alpha);
        frame[3 * i + 1] = ScaleByAlpha(light.green, light.alpha);
        frame[3 * i + 2] = ScaleByAlpha(light.blue, light.alpha);
    }
    return 3 * m_lights.size();
}

} // namespace korvalis
