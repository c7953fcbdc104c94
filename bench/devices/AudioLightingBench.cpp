// The keyboard's music lighting: what one frame of each audio picture costs on the light thread
// (the effect runs a frame every 32 ms while music plays), drawn from a moving level list, and
// the companion's single colour. The main window's step for one level frame is in bench/app.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "devices/keyboard/KeyboardAudioLighting.h"

namespace {

using namespace korvalis;

void AudioFrame(benchmark::State& state)
{
    KeyboardAudioLighting audio;
    LightingEngine engine(kMaxLights);
    engine.Settings()[light_setting::kBrightness] = 5;
    engine.Settings()[light_setting::kDirection] = 1;
    AudioLightInfoRecord record;
    record.mode = static_cast<uint8_t>(state.range(0));
    record.multicolour = 1;
    record.foreGreen = 200;
    record.backBlue = 40;
    KeyboardAudioLighting::Bands bands{};
    uint32_t t = 0;
    for (auto _ : state) {
        for (size_t b = 0; b < bands.size(); ++b) {
            bands[b] = static_cast<int32_t>((t * 37 + b * 211) % 2400); // a level list that moves
        }
        ++t;
        audio.StoreBands(bands);
        if (record.mode == audio_mode::kRipples) {
            audio.AddBeat(audio.TakeBands());
        }
        benchmark::DoNotOptimize(audio.Frame(engine, record));
        benchmark::DoNotOptimize(engine.Lights().data());
    }
}
BENCHMARK(AudioFrame)->DenseRange(0, 6)->ArgName("mode");

void CompanionColourFrame(benchmark::State& state)
{
    KeyboardAudioLighting audio;
    LightingEngine engine(kMaxLights);
    engine.Settings()[light_setting::kBrightness] = 5;
    audio.StoreColour(std::vector<int32_t>{255, 40, 0, 0, 0, 0});
    for (auto _ : state) {
        audio.CompanionColour(engine);
        benchmark::DoNotOptimize(engine.Lights().data());
    }
}
BENCHMARK(CompanionColourFrame);

} // namespace
