// The keyboard page's lighting: host frames against the physical limit of the link, the cost of
// one frame of each effect, and what the light thread costs while the window is hidden.
//
// Host frames: a 104-key frame is 312 bytes, six 56-byte chunks, each one checked report out
// and one in; with the simulator's 1 ms USB frame timing the ceiling is 1000 / 6 frames per
// second. "fraction_of_ceiling" says how close the page's frame path comes.

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <memory>
#include <thread>

#include "devices/keyboard/CHalvorynKeyboardDevice.h"
#include "devices/keyboard/KeyboardEffects.h"
#include "sim/SimHidBackend.h"
#include "sim/SimWorld.h"

namespace {

using namespace korvalis;
using namespace korvalis::sim;

struct KeyboardRig {
    explicit KeyboardRig(bool timing)
    {
        world = std::make_shared<SimWorld>(timing);
        backend = std::make_shared<SimHidBackend>(world);
        world->Plug(DeviceKind::Keyboard, SimLink::Cable);
        kb.SetBackend(backend);
        kb.SetDeviceName("keyboard");
        kb.SetCounts(170, 170);
        kb.SetWindowShown(false);
        ok = kb.Protocol().WiredChannel().Open("sim:keyboard-cable#vid_320f&pid_505b&mi_01&col04",
                                               kHidOpenForCommands);
        kb.Protocol().SetOpen(ok);
        kb.Protocol().SetLinkMode(kLinkModeWired);
        kb.ReadKeyConfiguration();
    }
    std::shared_ptr<SimWorld> world;
    std::shared_ptr<SimHidBackend> backend;
    CHalvorynKeyboardDevice kb;
    bool ok = false;
};

void HostFramesPerSecond(benchmark::State& state)
{
    KeyboardRig rig(true);
    if (!rig.ok || rig.kb.DeviceKeyCount() != 104) {
        state.SkipWithError("cannot read the simulated keyboard");
        return;
    }
    rig.kb.SetLightParameters(CHalvorynKeyboardDevice::kEffectHostFrame | 5 << 8, 0, 0, 0);
    // As a running effect does: a new frame every 5 ms (each change of the lights sends it), for one second per iteration; the
    // sender keeps only the newest, so what reaches the keyboard is what the link carries.
    uint8_t shade = 0;
    uint64_t sent = 0;
    double seconds = 0;
    for (auto _ : state) {
        const uint64_t before = rig.kb.FrameSender().GetCounters().sent;
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
            rig.kb.SetLightColour(0, {shade++, 0, 0, 255});
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        sent += rig.kb.FrameSender().GetCounters().sent - before;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double ceiling = 1000.0 / 6.0;
    const double rate = seconds > 0 ? static_cast<double>(sent) / seconds : 0;
    state.counters["frames_per_s"] = rate;
    state.counters["ceiling_frames_per_s"] = ceiling;
    state.counters["fraction_of_ceiling"] = rate / ceiling;
}
BENCHMARK(HostFramesPerSecond)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void EffectFrame(benchmark::State& state)
{
    const int effect = static_cast<int>(state.range(0));
    LightingEngine engine(170);
    engine.SetSettings(std::array<uint8_t, 4>{static_cast<uint8_t>(effect), 5, 2, 1},
                       std::array<uint8_t, 4>{1, 200, 40, 10}, std::array<uint8_t, 3>{});
    KeyboardEffects fx;
    fx.SetCustomColours(std::vector<LightColor>(170, LightColor{9, 8, 7, 255}));
    fx.SetZones(std::vector<LightListEntry>(170, LightListEntry{5, 4, 2, 0, 0, 1, 2, 3, 1}));
    fx.Start(engine, effect);
    uint64_t now = 0;
    for (auto _ : state) {
        fx.Step(engine, effect, now += 16);
        benchmark::DoNotOptimize(engine.Lights().data());
    }
    state.SetLabel("effect " + std::to_string(effect));
}
BENCHMARK(EffectFrame)->DenseRange(0, 30)->Unit(benchmark::kMicrosecond);

void ZoneOverlay(benchmark::State& state)
{
    LightingEngine engine(170);
    KeyboardEffects fx;
    fx.SetZones(std::vector<LightListEntry>(170, LightListEntry{5, 4, 2, 0, 0, 1, 2, 3, 1}));
    for (auto _ : state) {
        fx.OverlayZones(engine);
        benchmark::DoNotOptimize(engine.Lights().data());
    }
}
BENCHMARK(ZoneOverlay)->Unit(benchmark::kMicrosecond);

double ProcessCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// CPU of the light thread per second of wall time while the keyboard plays an effect of its own
// (nothing is sent) and the window is hidden (range 0) or shown (range 1).
void LightThreadCpu(benchmark::State& state)
{
    KeyboardRig rig(false);
    if (!rig.ok) {
        state.SkipWithError("cannot open the simulated keyboard");
        return;
    }
    rig.kb.SetWindowShown(state.range(0) != 0);
    rig.kb.SetLightParameters(1 | 5 << 8 | 4 << 16, 1, 0, 0); // the wave at its fastest
    rig.kb.StartLightThread();
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double c0 = ProcessCpuMs();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        cpu += ProcessCpuMs() - c0;
        wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    rig.kb.StopLightThread();
    state.counters["cpu_ms_per_s"] = wall > 0 ? cpu * 1000.0 / wall : 0;
    state.counters["passes"] = static_cast<double>(rig.kb.LightThreadPasses());
    state.SetLabel(state.range(0) != 0 ? "window shown" : "window hidden");
}
BENCHMARK(LightThreadCpu)->Arg(0)->Arg(1)->Iterations(4)->UseRealTime();

} // namespace


