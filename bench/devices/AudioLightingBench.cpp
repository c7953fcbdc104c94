// The keyboard's music lighting: what one frame of each audio picture costs on the light thread
// (the effect runs a frame every 32 ms while music plays), drawn from a moving level list, and
// the companion's single colour. The main window's step for one level frame is in bench/app.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "devices/keyboard/CHalvorynKeyboardDevice.h"
#include "devices/keyboard/KeyboardAudioLighting.h"
#include "devices/keyboard/KeyboardEffects.h"
#include "sim/SimHidBackend.h"
#include "sim/SimWorld.h"

#include <chrono>
#include <thread>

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

// What the keyboard's light thread costs in the audio effect on the simulated keyboard: passes
// per second while level lists arrive at the companion's pace (one per three frames of about
// 23 ms), and once the music stops (the picture settles and the thread waits for levels).
void AudioEffectLightThreadPasses(benchmark::State& state)
{
    const bool music = state.range(0) != 0;
    auto world = std::make_shared<sim::SimWorld>();
    auto backend = std::make_shared<sim::SimHidBackend>(world);
    world->Plug(sim::DeviceKind::Keyboard, sim::SimLink::Cable);
    CHalvorynKeyboardDevice kb;
    kb.SetBackend(backend);
    kb.SetDeviceName("keyboard");
    kb.SetCounts(170, 170);
    kb.SetWindowShown(false);
    const bool ok = kb.Protocol().WiredChannel().Open("sim:keyboard-cable#vid_320f&pid_505b&mi_01&col04",
                                                      kHidOpenForCommands);
    kb.Protocol().SetOpen(ok);
    kb.Protocol().SetLinkMode(kLinkModeWired);
    kb.ReadKeyConfiguration();
    kb.SetLightParameters(keyboard_effect::kAudio | 5 << 8 | 1u << 24, 0, 0, 0);
    kb.StartLightThread();
    std::vector<int32_t> levels(500);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the picture settles
    double passes = 0;
    double seconds = 0;
    for (auto _ : state) {
        const uint64_t before = kb.LightThreadPasses();
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < 15; ++frame) {
            if (music) {
                levels[static_cast<size_t>(frame % 25)] = 600 + 90 * frame;
                kb.TakeAudioLevels(levels);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(70));
        }
        passes += static_cast<double>(kb.LightThreadPasses() - before);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    kb.StopLightThread();
    state.counters["passes_per_second"] = passes / seconds;
}
BENCHMARK(AudioEffectLightThreadPasses)->Arg(1)->Arg(0)->ArgName("music")->Iterations(2)->UseRealTime();

} // namespace
