// The mouse page's lighting: the cost of one frame of each of its effects, and how often its
// light thread wakes per second while the picture animates, stands still, or is not seen. The
// thread sleeps until the next frame is due, so an effect at speed 2 (a frame every 18 ms) should
// show about 55 passes per second, a static picture and a hidden window none.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "device_link/SupportedDevices.h"
#include "devices/mouse/CHalvorynMouseDevice.h"
#include "devices/mouse/MouseEffects.h"
#include "sim/SimHidBackend.h"
#include "sim/SimWorld.h"

namespace {

using namespace korvalis;
using namespace korvalis::sim;

void MouseEffectFrame(benchmark::State& state)
{
    const int effect = static_cast<int>(state.range(0));
    LightingEngine engine(7);
    engine.SetSettings(std::array<uint8_t, 4>{static_cast<uint8_t>(effect), 5, 2, 1},
                       std::array<uint8_t, 4>{1, 200, 40, 10}, std::array<uint8_t, 3>{});
    MouseEffectPlayer player;
    LightEffectStep step{};
    step.mode = 4;
    step.brightness = 5;
    step.multicolour = 1;
    step.time = 500;
    player.Effects().SetCustomSteps({step});
    uint64_t now = 0;
    for (auto _ : state) {
        player.Play(engine, now += 18);
        benchmark::DoNotOptimize(engine.Lights().data());
    }
    state.SetLabel("effect " + std::to_string(effect));
}
BENCHMARK(MouseEffectFrame)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

// Light thread passes per second. Range: 0 the default wave, picture seen; 1 static lighting,
// picture seen; 2 the wave with the window hidden.
void MouseLightThreadWakeups(benchmark::State& state)
{
    auto world = std::make_shared<SimWorld>();
    auto backend = std::make_shared<SimHidBackend>(world);
    world->Plug(DeviceKind::Mouse, SimLink::Cable);
    CHalvorynMouseDevice mouse;
    mouse.SetBackend(backend);
    mouse.SetDeviceName("mouse");
    mouse.SetCounts(6, 7);
    std::string path;
    for (const std::string& p : world->EnumeratePaths()) {
        const InterfaceRecord r = InterfaceRecord::FromPath(p);
        if (r.productId == 0x1253 && r.collection == 4) {
            path = p;
        }
    }
    const bool ok = mouse.Protocol().WiredChannel().Open(path, kHidOpenForCommands);
    if (!ok) {
        state.SkipWithError("cannot open the simulated mouse");
        return;
    }
    mouse.Protocol().SetOpen(true);
    mouse.Protocol().SetLinkMode(kLinkModeWired);
    const int variant = static_cast<int>(state.range(0));
    const uint32_t effect = variant == 1 ? mouse_effect::kStatic : mouse_effect::kWave;
    mouse.SetLightParameters(effect | 5 << 8 | 2 << 16, 1 | 255 << 8, 0, 0);
    mouse.SetWindowShown(variant != 2);
    mouse.SetPointerOverWindow(true);
    mouse.StartLightThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    double passes = 0;
    double seconds = 0;
    for (auto _ : state) {
        const uint64_t p0 = mouse.LightThreadPasses();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        passes += static_cast<double>(mouse.LightThreadPasses() - p0);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    mouse.StopLightThread();
    state.counters["passes_per_s"] = seconds > 0 ? passes / seconds : 0;
    state.SetLabel(variant == 0 ? "wave, seen" : variant == 1 ? "static, seen" : "wave, window hidden");
}
BENCHMARK(MouseLightThreadWakeups)->DenseRange(0, 2)->Iterations(3)->UseRealTime();

} // namespace
