/*
 * Draws the pad's lighting one frame at a time. PadEffectPlayer::Play restarts an effect whenever
 * the engine's effect setting changes, asks PadEffects::Step for a frame once it is due, and then
 * lays the profile's per-light list over the result. Each drawing call returns the milliseconds
 * until it next needs to run, with 0 meaning "never on its own", and Sooner merges these so the
 * light thread sleeps only until the soonest change. The ring effects share the engine's ring and
 * intensity buffers, which Start seeds and the effects move on every second frame. The custom
 * effect moves through its steps by elapsed time.
 */
#include "devices/mousepad/PadEffects.h"

#include <algorithm>

namespace korvalis {

namespace {

namespace fx = pad_effect;

// The overlay's breathing moves one step of its own speed + 4 per pass of this length: a breath
// takes a quarter to half a second.
constexpr uint32_t kListBreathPassMs = 16;

LightRgba At(Rgb colour, uint32_t alpha)
{
    // The alpha carries the brightness and is clamped, so 300 becomes 255.
    return {colour.red, colour.green, colour.blue, static_cast<uint8_t>(std::min<uint32_t>(alpha, 255))};
}

uint8_t BrightnessOf(uint8_t level)
{
    // A level past the table takes its last entry.
    return kBrightnessLevels[std::min<size_t>(level, kBrightnessLevels.size() - 1)];
}

size_t SpeedOf(uint8_t level)
{
    // With five paces, level 9 becomes 4.
    return std::min<size_t>(level, kPadPace.size() - 1);
}

void FillAll(LightingEngine& engine, LightRgba colour)
{
    for (int i = 0; i < engine.LightCount(); ++i) {
        engine.SetLightColour(i, colour);
    }
}

uint32_t Until(uint64_t dueMs, uint64_t nowMs)
{
    // This never returns 0, because 0 means "until woken". An overdue time gives 1 ms, so the
    // caller runs again almost at once.
    return dueMs > nowMs ? static_cast<uint32_t>(dueMs - nowMs) : 1;
}

uint32_t Sooner(uint32_t a, uint32_t b)
{
    // 0 means "no deadline", so it wins only when both are 0: Sooner(0, 18) is 18 and Sooner(7,
    // 18) is 7.
    return a == 0 ? b : (b == 0 ? a : std::min(a, b));
}

} // namespace

void RotateRingLength(LightingEngine& engine, size_t n, uint8_t direction)
{
    n = std::min(n, engine.ring.size());
    if (n < 2) {
        return;
    }
    auto first = engine.ring.begin();
    if (direction != 0) {
        // With n = 3, a ring a,b,c becomes c,a,b here and b,c,a in the other branch. Entries at n
        // and beyond are untouched.
        std::rotate(first, first + static_cast<std::ptrdiff_t>(n - 1), first + static_cast<std::ptrdiff_t>(n));
    } else {
        std::rotate(first, first + 1, first + static_cast<std::ptrdiff_t>(n));
    }
}

void SeedPadRing(LightingEngine& engine)
{
    for (size_t i = 0; i < engine.ring.size(); ++i) {
        if (engine.ring[i] != 0) {
            // Entries of 0 are left alone, so lights that were lit earlier keep fading from their
            // current intensity.
            engine.intensity[i] = 255;
        }
    }
}

// The ring is seeded when an effect starts: the pair ripple sends one pulse across the pad at a
// time, the streamer two heads spaced half its ring apart, so that the fifteen lights mostly
// show one streamer entering as the other leaves.
void PadEffects::Start(LightingEngine& engine, int effect)
{
    engine.ClearEffectBuffers();
    engine.phase = 0;
    m_calls = 0;
    m_litColour.fill({});
    if (effect == fx::kPairRipple) {
        engine.ring[0] = 1;
    } else if (effect == fx::kStreamer) {
        engine.ring[0] = 1;
        // The second head starts half the ring away from the first.
        engine.ring[kRingSize / 2] = 1;
    }
    m_customStarted = false;
}

uint32_t PadEffects::Step(LightingEngine& engine, int effect, uint64_t nowMs)
{
    // Static and off return 0 because their frame does not change.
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
    case fx::kStreamer:
        EffectStreamer(engine, effect);
        return pace;
    case fx::kPairRipple:
        EffectPairRipple(engine, effect);
        return pace;
    case fx::kOff:
        engine.EffectOff();
        return 0;
    default:
        // Effect 5, every number of 9 and above, and any other unlisted number play the custom
        // steps.
        return PlayCustom(engine, nowMs);
    }
}

void PadEffects::EffectWave(LightingEngine& engine)
{
    const uint32_t b = engine.Brightness();
    const uint8_t direction = engine.Direction();
    if (engine.Colourful()) {
        // Light i at phase p takes wheel entry (p + 1 + 7i) % 192, so lights sit 7 colours apart;
        // for example, phase 10 and light 2 give entry 25.
        engine.phase = StepPhase(direction, 192, engine.phase, 1);
        for (int i = 0; i < engine.LightCount(); ++i) {
            engine.SetLightColour(i, At(kColourWheel[(engine.phase + 1u + 7u * static_cast<unsigned>(i)) % 192], b));
        }
        return;
    }
    engine.phase = StepPhase(direction, 96, engine.phase, 1);
    const Rgb fixed = engine.FixedColour();
    for (int i = 0; i < engine.LightCount(); ++i) {
        // The wave entry scales the brightness: with b = 200 and an entry of 255, the alpha is 200
        // * 255 / 256 = 199.
        engine.SetLightColour(i, At(fixed, b * kPadWave[(engine.phase + 1u + 7u * static_cast<unsigned>(i)) % 96] / 256));
    }
}

// Colourful rings: a light takes the wheel's colour at the moment the ring lights it and keeps
// that colour while it fades, so that every pulse shows as one colour trailing off instead of a
// tail that shimmers through the wheel. The phase still moves on for every light, so each pulse
// starts in a colour of its own.
Rgb PadEffects::RingColour(LightingEngine& engine, size_t light, bool lit)
{
    if (!engine.Colourful()) {
        return engine.FixedColour();
    }
    // The phase moves 12 places on every call, and this is called once per light, so lights drawn
    // one after another sample wheel colours 12 apart.
    engine.phase = static_cast<uint8_t>((engine.phase + 12u) % 192);
    // The stored colour is replaced only when the light is freshly lit or has no colour yet.
    if (lit || m_litColour[light] == Rgb{}) {
        m_litColour[light] = kColourWheel[engine.phase];
    }
    return m_litColour[light];
}

void PadEffects::EffectPairRipple(LightingEngine& engine, int effect)
{
    const uint8_t direction = engine.Direction();
    engine.phase = StepPhase(direction, 192, engine.phase, 1);
    // m_calls alternates between 1 and 0, so the ring is seeded and moved on every second frame
    // only.
    m_calls = static_cast<uint8_t>((m_calls + 1) % 2);
    if (m_calls == 0) {
        SeedPadRing(engine);
        // The direction is inverted here compared with the streamer, so direction 0 rotates the
        // pulse towards higher pair indexes.
        RotateRingLength(engine, kPairRingLength, direction == 0 ? 1 : 0);
    }
    const uint32_t b = engine.Brightness();
    for (size_t i = 0; i < kPadPairCount; ++i) {
        // lit is read before FadeLight lowers the intensity from 255, because only a freshly lit
        // light takes a new colour.
        const bool lit = engine.intensity[i] == 255;
        engine.FadeLight(i, effect);
        const LightRgba colour = At(RingColour(engine, i, lit), b * engine.intensity[i] / 256);
        // Both lights of a pair get the same colour. Light 0 is in no pair, so this effect does
        // not draw it.
        engine.SetLightColour(kPadPairs[i].first, colour);
        engine.SetLightColour(kPadPairs[i].second, colour);
    }
}

void PadEffects::EffectStreamer(LightingEngine& engine, int effect)
{
    const uint8_t direction = engine.Direction();
    engine.phase = StepPhase(direction, 192, engine.phase, 1);
    m_calls = static_cast<uint8_t>((m_calls + 1) % 2);
    if (m_calls == 0) {
        SeedPadRing(engine);
        RotateRingLength(engine, kRingSize, direction != 0 ? 1 : 0);
    }
    const uint32_t b = engine.Brightness();
    // The loop is bounded by both the light count and the intensity buffer.
    const size_t count = std::min<size_t>(static_cast<size_t>(engine.LightCount()), engine.intensity.size());
    for (size_t i = 0; i < count; ++i) {
        const bool lit = engine.intensity[i] == 255;
        engine.FadeLight(i, effect);
        engine.SetLightColour(static_cast<int>(i), At(RingColour(engine, i, lit), b * engine.intensity[i] / 256));
    }
}

void PadEffects::SetCustomSteps(std::vector<LightEffectStep> steps)
{
    m_steps = std::move(steps);
    m_stepIndex = 0;
    // The next PlayCustom call restarts at the first step with fresh timers.
    m_customStarted = false;
}

uint32_t PadEffects::PlayCustom(LightingEngine& engine, uint64_t nowMs)
{
    // With no steps the pad goes dark and stays that way until it is woken.
    if (m_steps.empty()) {
        engine.EffectOff();
        return 0;
    }
    if (!m_customStarted) {
        m_customStarted = true;
        m_stepIndex = 0;
        m_stepStartMs = nowMs;
        m_customPhase = 0;
        m_customColour = 0;
        m_customOn = false;
        m_customToggleMs = nowMs;
    }
    // A step that has run its time gives way to the next, the last to the first.
    const LightEffectStep* step = &m_steps[m_stepIndex % m_steps.size()];
    // A negative step time counts as 0. At most one step is passed per call, even if several have
    // run out.
    if (nowMs - m_stepStartMs > static_cast<uint64_t>(std::max<int32_t>(step->time, 0))) {
        m_stepIndex = (m_stepIndex + 1) % m_steps.size();
        m_stepStartMs = nowMs;
        step = &m_steps[m_stepIndex];
    }
    m_stepIndex %= m_steps.size();
    const uint32_t b = BrightnessOf(step->brightness);
    const size_t speed = SpeedOf(step->speed);
    const Rgb colour{step->red, step->green, step->blue};
    uint32_t pace = kPadPace[speed];
    switch (step->mode) {
    case 0: // breathing
        // The breathing phase cycles through 0 to 127.
        m_customPhase = static_cast<uint8_t>(m_customPhase + 1 >= 128 ? 0 : m_customPhase + 1);
        FillAll(engine, At(step->multicolour ? kColourWheel[0] : colour, kBreathingCurve[m_customPhase] * b / 256));
        break;
    case 1: // static
        FillAll(engine, At(colour, b));
        pace = 0;
        break;
    case 2: { // flash
        m_customPhase = static_cast<uint8_t>(m_customPhase + 1 >= 128 ? 0 : m_customPhase + 1);
        const uint64_t interval = uint64_t{kBlinkIntervals[speed]} * kBlinkUnitMs;
        if (nowMs - m_customToggleMs >= interval) {
            m_customOn = !m_customOn;
            m_customToggleMs = nowMs;
            // The flash colour is taken 14 places past the current phase, and it wraps to 0 rather
            // than by modulo: phase 180 gives 194, which becomes 0.
            const unsigned next = m_customPhase + 14u;
            m_customColour = static_cast<uint8_t>(next >= 192 ? 0 : next);
        }
        FillAll(engine, m_customOn ? At(step->multicolour ? kColourWheel[m_customColour] : colour, b) : LightRgba{});
        // The pace is the time left until the next toggle.
        pace = Until(m_customToggleMs + interval, nowMs);
        break;
    }
    case 4: { // wave
        m_customPhase = static_cast<uint8_t>(m_customPhase + 1 >= 192 ? 0 : m_customPhase + 1);
        unsigned d = 0;
        if (step->direction != 0) {
            // With a nonzero direction the phase is mirrored so the wave runs backwards: phase 0
            // gives 191, and phase 5 gives 187.
            d = m_customPhase == 0 ? 191u : 192u - m_customPhase;
        } else {
            d = m_customPhase + 1u >= 192 ? 0u : m_customPhase + 1u;
        }
        for (int i = 0; i < engine.LightCount(); ++i) {
            const unsigned u = static_cast<unsigned>(i);
            engine.SetLightColour(i, step->multicolour
                                         ? At(kColourWheel[(d + 12u * u) % 192], b)
                                         : At(colour, b * kPadWave[(d + 12u * (u + 1)) % 96] / 256));
        }
        break;
    }
    case 5: // spectrum
        m_customPhase = static_cast<uint8_t>(m_customPhase + 1 >= 192 ? 0 : m_customPhase + 1);
        FillAll(engine, At(kColourWheel[m_customPhase], b));
        // Spectrum uses its own, shorter pace table.
        pace = kPadSpectrumPace[speed];
        break;
    default:
        // Mode 3 and unknown modes leave the lights as they were.
        pace = 0; // draws nothing
        break;
    }
    // The next step is due once this one has run its time.
    const uint64_t stepEnd = m_stepStartMs + static_cast<uint64_t>(std::max<int32_t>(step->time, 0)) + 1;
    // A single step never needs to advance, so only the pace counts.
    const uint32_t untilNextStep = m_steps.size() > 1 ? Until(stepEnd, nowMs) : 0;
    return Sooner(pace, untilNextStep);
}

void PadEffects::SetLightList(std::vector<LightListEntry> list)
{
    m_list = std::move(list);
    // Every entry gets fresh animation state whenever the list is replaced.
    m_listState.assign(m_list.size(), {});
}

uint32_t PadEffects::OverlayLightList(LightingEngine& engine, uint64_t nowMs)
{
    uint32_t next = 0;
    // Entries beyond the engine's light count are ignored.
    const size_t count = std::min(m_list.size(), static_cast<size_t>(engine.LightCount()));
    for (size_t i = 0; i < count; ++i) {
        const LightListEntry& e = m_list[i];
        // A light whose entry is absent keeps the effect's colour.
        if (e.present == 0) {
            continue;
        }
        ListState& s = m_listState[i];
        const uint32_t b = BrightnessOf(e.brightness);
        const size_t speed = SpeedOf(e.speed);
        const Rgb own{e.red, e.green, e.blue};
        const int light = static_cast<int>(i);
        switch (e.mode) {
        case 0: { // breathing
            if (nowMs - s.lastMs >= kListBreathPassMs) {
                s.lastMs = nowMs;
                // At speed 0 the phase gains 4 per pass, so it takes 32 passes of 16 ms, which is
                // 512 ms, to wrap; at speed 4 it takes 16 passes, which is 256 ms. Each wrap moves
                // the colour one place.
                const unsigned phase = s.phase + e.speed + 4u;
                if (phase > 127) {
                    s.phase = 0;
                    s.colourIndex = static_cast<uint8_t>(s.colourIndex + 1u >= 192 ? 0 : s.colourIndex + 1u);
                } else {
                    s.phase = static_cast<uint8_t>(phase);
                }
            }
            engine.SetLightColour(light, At(e.multicolour ? kColourWheel[s.colourIndex] : own,
                                            kBreathingCurve[s.phase] * b / 256));
            next = Sooner(next, Until(s.lastMs + kListBreathPassMs, nowMs));
            break;
        }
        case 1: // static
            engine.SetLightColour(light, At(own, b));
            break;
        case 2: { // flash
            const uint64_t interval = uint64_t{kBlinkIntervals[speed]} * kBlinkUnitMs;
            // Each entry keeps its own blink timer in its ListState.
            if (nowMs - s.lastMs >= interval) {
                s.lastMs = nowMs;
                s.on = !s.on;
                const unsigned c = s.colourIndex + 14u;
                s.colourIndex = static_cast<uint8_t>(c >= 192 ? 0 : c);
            }
            engine.SetLightColour(light, s.on ? At(e.multicolour ? kColourWheel[s.colourIndex] : own, b)
                                              : LightRgba{});
            next = Sooner(next, Until(s.lastMs + interval, nowMs));
            break;
        }
        case 3: { // spectrum
            const uint32_t pace = kPadPace[speed];
            // Spectrum moves one wheel colour each time its pace has elapsed.
            if (nowMs - s.lastMs >= pace) {
                s.lastMs = nowMs;
                s.colourIndex = static_cast<uint8_t>(s.colourIndex + 1u >= 192 ? 0 : s.colourIndex + 1u);
            }
            engine.SetLightColour(light, At(kColourWheel[s.colourIndex], b));
            next = Sooner(next, Until(s.lastMs + pace, nowMs));
            break;
        }
        default: // 4 and anything unknown: the light stays dark
            // Mode 4 and unknown modes set the light to the empty colour.
            engine.SetLightColour(light, {});
            break;
        }
    }
    return next;
}

uint32_t PadEffectPlayer::Play(LightingEngine& engine, uint64_t nowMs)
{
    const int effect = engine.Settings()[light_setting::kEffect];
    // When the effect number changes, the effect restarts, and a due time of 0 makes its first
    // frame draw at once.
    if (effect != m_running) {
        m_effects.Start(engine, effect);
        m_running = effect;
        m_nextFrameMs = 0;
    }
    uint32_t next = 0;
    if (nowMs >= m_nextFrameMs) {
        const uint32_t pace = m_effects.Step(engine, effect, nowMs);
        // A frame that stays (static, off) is drawn again on the next pass, whatever woke it.
        m_nextFrameMs = pace == 0 ? 0 : nowMs + pace;
        next = pace;
    } else {
        // When the frame is not yet due, the result is the time remaining until it is.
        next = static_cast<uint32_t>(m_nextFrameMs - nowMs);
    }
    // The overlay is drawn on every pass, even when no frame was due, so the list entries keep
    // their own timing.
    return Sooner(next, m_effects.OverlayLightList(engine, nowMs));
}

} // namespace korvalis
