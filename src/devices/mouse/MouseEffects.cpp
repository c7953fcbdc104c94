#include "devices/mouse/MouseEffects.h"

#include <algorithm>

namespace korvalis {

namespace fx = mouse_effect;

void MouseEffects::Start(LightingEngine& engine)
{
    // Clears the buffers and the phase; the custom effect starts from its first step.
    m_pad.Start(engine, fx::kFirstCustom);
    engine.ring[0] = 1; // the ripple's pulse starts at the centre ring
}

uint32_t MouseEffects::Step(LightingEngine& engine, int effect, uint64_t nowMs)
{
    const uint32_t pace = kPadPace[engine.SpeedLevel()];
    switch (effect) {
    case fx::kWave:
        EffectWave(engine);
        return pace;
    case fx::kSpectrum:
        engine.EffectSpectrum();
        return pace;
    case fx::kBreathing:
        engine.EffectBreathingCycle();
        return pace;
    case fx::kStatic:
        engine.EffectStatic();
        return 0;
    case fx::kFlash:
        engine.EffectFlash(nowMs);
        return pace;
    case fx::kRipple:
        EffectRipple(engine, effect);
        return pace;
    case fx::kBreathingFourColours:
        engine.EffectBreathingFourColours();
        return pace;
    case fx::kFlashFourColours:
        engine.EffectFlashFourColours(nowMs);
        return pace;
    case fx::kOff:
        engine.EffectOff();
        return 0;
    default:
        return m_pad.PlayCustom(engine, nowMs);
    }
}

void MouseEffects::EffectRipple(LightingEngine& engine, int effect)
{
    const uint8_t direction = engine.Direction();
    engine.phase = StepPhase(direction, 192, engine.phase, 1);
    engine.SeedFirstRow();
    engine.RotateRing(direction);
    const uint32_t b = engine.Brightness();
    for (size_t r = 0; r < kMouseRingCount; ++r) {
        engine.FadeLight(r, effect);
        Rgb colour = engine.FixedColour();
        if (engine.Colourful()) {
            // Each ring moves the phase on, so the rings show neighbouring colours of the wheel.
            engine.phase = static_cast<uint8_t>((engine.phase + 12u) % 192);
            colour = kColourWheel[engine.phase];
        }
        const auto alpha = static_cast<uint8_t>(std::min<uint32_t>(b * engine.intensity[r] / 256, 255));
        for (uint8_t light : kMouseLightRings[r]) {
            if (light != kNoLight && light < engine.LightCount()) {
                engine.SetLightColour(light, {colour.red, colour.green, colour.blue, alpha});
            }
        }
    }
}

uint32_t MouseEffectPlayer::Play(LightingEngine& engine, uint64_t nowMs)
{
    const int effect = engine.Settings()[light_setting::kEffect];
    if (effect != m_running) {
        m_effects.Start(engine);
        m_running = effect;
        m_nextFrameMs = 0;
    }
    if (nowMs < m_nextFrameMs) {
        return static_cast<uint32_t>(m_nextFrameMs - nowMs);
    }
    const uint32_t pace = m_effects.Step(engine, effect, nowMs);
    // A frame that stays (static, off, a custom effect at rest) is drawn again on the next pass,
    // whatever woke it.
    m_nextFrameMs = pace == 0 ? 0 : nowMs + pace;
    return pace;
}

} // namespace korvalis
