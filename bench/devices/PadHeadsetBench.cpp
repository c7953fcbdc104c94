// The mouse pad's and the headset's lighting: how many live frames reach the headset (twelve
// 17-byte light reports each), and what one frame of each pad effect costs.
//
// Were each report to take a 1 ms USB frame of its own, the ceiling would be 1000 / 12 frames per
// second ("report_ceiling_frames_per_s"). The light reports go over the control pipe, which the
// simulator's frame timing does not pace, so the page is held by the strip's 5 ms frame tick
// instead: "fraction_of_ceiling" is measured against that, 200 frames per second.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "devices/headset/CHalvorynHS6533Device.h"
#include "devices/mousepad/PadEffects.h"
#include "sim/SimHidBackend.h"
#include "sim/SimWorld.h"

namespace {

using namespace korvalis;
using namespace korvalis::sim;

void HeadsetFramesPerSecond(benchmark::State& state)
{
    auto world = std::make_shared<SimWorld>(true);
    auto backend = std::make_shared<SimHidBackend>(world);
    world->Plug(DeviceKind::Headset, SimLink::Cable);
    CHalvorynHS6533Device headset;
    headset.SetBackend(backend);
    headset.SetCounts(0, 13);
    headset.SetWindowShown(false);
    bool ok = false;
    for (const std::string& p : world->EnumeratePaths()) {
        if (!ok && InterfaceRecord::FromPath(p).productId == 0x1630) {
            ok = headset.Protocol().WiredChannel().Open(p, kHidOpenForCommands);
        }
    }
    if (!ok) {
        state.SkipWithError("cannot open the simulated headset");
        return;
    }
    headset.Protocol().SetOpen(true);
    headset.Protocol().SetLinkMode(kLinkModeWired);
    headset.SetHostLighting(true);
    auto firmware = world->Firmware(DeviceKind::Headset);
    // As a running effect does: a new frame every 5 ms (each change of the lights sends it); the sender keeps only the newest.
    uint8_t shade = 0;
    uint64_t reports = 0;
    double seconds = 0;
    for (auto _ : state) {
        const uint64_t before = firmware->Counters().headsetLightReports;
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
            headset.SetLightColour(0, {shade++, 0, 0, 255});
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        reports += firmware->Counters().headsetLightReports - before;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double ceiling = 1000.0 / 5.0;
    const double rate = seconds > 0 ? static_cast<double>(reports) / 12.0 / seconds : 0;
    state.counters["frames_per_s"] = rate;
    state.counters["report_ceiling_frames_per_s"] = 1000.0 / 12.0;
    state.counters["ceiling_frames_per_s"] = ceiling;
    state.counters["fraction_of_ceiling"] = rate / ceiling;
}
BENCHMARK(HeadsetFramesPerSecond)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void PadEffectFrame(benchmark::State& state)
{
    const int effect = static_cast<int>(state.range(0));
    LightingEngine engine(15);
    engine.SetSettings(std::array<uint8_t, 4>{static_cast<uint8_t>(effect), 5, 2, 1},
                       std::array<uint8_t, 4>{1, 200, 40, 10}, std::array<uint8_t, 3>{});
    PadEffectPlayer player;
    LightEffectStep step{};
    step.mode = 4;
    step.brightness = 5;
    step.multicolour = 1;
    step.time = 500;
    player.Effects().SetCustomSteps({step});
    player.Effects().SetLightList(std::vector<LightListEntry>(15, LightListEntry{0, 4, 2, 0, 1, 1, 2, 3, 1}));
    uint64_t now = 0;
    for (auto _ : state) {
        player.Play(engine, now += 16);
        benchmark::DoNotOptimize(engine.Lights().data());
    }
    state.SetLabel("effect " + std::to_string(effect));
}
BENCHMARK(PadEffectFrame)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

} // namespace
