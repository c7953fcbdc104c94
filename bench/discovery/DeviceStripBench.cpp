// The device strip with the four simulated devices under the USB frame timing model (one report
// per millisecond each way, so one checked transaction per millisecond):
//  - LightStream: host lighting frames delivered per second per device, as a fraction of the
//    physical limit of sim/UsbLimit.h (each chunk is a checked transfer), and the longest time
//    the UI thread spent in one pass of its timers. The strip item's 5 ms timer caps every
//    device at 200 frames per second;
//  - HiddenIdle: CPU time and resident memory of the whole strip while the window is hidden
//    (60 s; KORVALIS_BENCH_SECONDS shortens it);
//  - PlugToShown: time from a device being plugged to its strip item being shown, with the real
//    detection thread;
//  - PlugCycles: resident memory before and after 1000 plug and unplug cycles of a keyboard whose
//    lights stream (no timing model);
//  - SwitchToUnreachableReceiver: the mouse's cable is pulled while its receiver cannot reach it,
//    with the real detection thread: the longest single pass of the UI thread from the pull until
//    the link polling, the power read and the first link watch are over (goal: under 5 ms);
//  - ChannelCloseLatency: the mouse's cable is plugged in while a transaction on its receiver
//    waits for a reply that never comes; the switch to the cable closes the receiver link: time
//    from the plug until the transaction has returned (goal: under 50 ms; it would otherwise wait
//    out the 5000 ms wireless time-out).

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <future>
#include <thread>

#include "controls/CDeviceKeyButtonUI.h"
#include "controls/CSelectPanelUI.h"
#include "devices/DevicePageSupport.h"
#include "devices/keyboard/CHalvorynKeyboardDevice.h"
#include "discovery/CDeviceOptionUI.h"
#include "devices/CHalvorynUSBDevice.h"
#include "discovery/DeviceStrip.h"
#include "sim/SimHidBackend.h"
#include "sim/SimWorld.h"
#include "sim/UsbLimit.h"
#include "ui/CControlFactory.h"
#include "ui/CResourceManager.h"
#include "ui/testkit/UITestKit.h"

namespace {

using namespace korvalis;
using namespace korvalis::sim;
using Clock = std::chrono::steady_clock;

constexpr const char* kMainLayout = R"(<Window size="800,572"><VerticalLayout>
  <HorizontalLayout name="device_select_layout" height="84" />
  <TabLayout name="device_power_switch" height="28"><Control /></TabLayout>
  <Label name="No_device_Link" height="20" />
  <TabLayout name="device_switch"><Control /></TabLayout>
</VerticalLayout></Window>)";

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Rig {
    explicit Rig(bool timing, std::function<std::unique_ptr<HotplugMonitor>()> monitor = {})
    {
        CResourceManager::Instance().SetResourcePath(KORVALIS_SKIN_DIR);
        CControlFactory& factory = CControlFactory::Instance();
        if (!factory.IsRegistered("CDeviceKeyButtonUI")) {
            factory.RegisterControl("CDeviceKeyButtonUI", [] { return new CDeviceKeyButtonUI(); });
        }
        if (!factory.IsRegistered("CSelectPanelUI")) {
            factory.RegisterControl("CSelectPanelUI", [] { return new CSelectPanelUI(); });
        }
        RegisterDevicePages();
        RegisterDiscoveryControls();
        world = std::make_shared<SimWorld>(timing);
        backend = std::make_shared<SimHidBackend>(world);
        window = std::make_unique<testkit::XmlWindow>(kMainLayout, "MainWnd", "main.xml");
        window->Create(nullptr, "main");
        window->ShowWindow();
        DeviceStrip::Hooks hooks;
        hooks.makeHotplugMonitor = std::move(monitor);
        strip = std::make_unique<DeviceStrip>(window->m_PaintManager, backend, std::move(hooks));
        strip->PreCreatePages();
    }
    ~Rig()
    {
        strip.reset();
        window.reset();
    }

    // Runs the UI thread in real time for a while: posted work, then every timer that fell due.
    // Returns the longest single pass.
    Clock::duration Run(Clock::duration length)
    {
        Clock::duration longest{};
        const Clock::time_point end = Clock::now() + length;
        Clock::time_point last = Clock::now();
        while (Clock::now() < end) {
            const Clock::time_point start = Clock::now();
            host().ProcessPosted();
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(start - last);
            if (elapsed.count() > 0) {
                host().AdvanceClock(static_cast<uint64_t>(elapsed.count()));
                last += elapsed;
            }
            if (afterPass) {
                afterPass();
            }
            longest = std::max(longest, Clock::now() - start);
            // Sleep until the next timer is due (or 1 ms for posted work).
            const uint64_t due = host().NextTimerDue();
            const uint64_t now = host().NowMs();
            const uint64_t wait = due > now ? std::min<uint64_t>(due - now, 50) : 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        }
        return longest;
    }

    HeadlessHost& host() { return scope.Host(); }
    // Called after each pass of Run (the repaint measurement paints there).
    std::function<void()> afterPass;

    testkit::HeadlessHostScope scope;
    std::shared_ptr<SimWorld> world;
    std::shared_ptr<SimHidBackend> backend;
    std::unique_ptr<testkit::XmlWindow> window;
    std::unique_ptr<DeviceStrip> strip;
};

void PlugAll(Rig& rig)
{
    rig.world->Plug(DeviceKind::Keyboard);
    rig.world->Plug(DeviceKind::Mouse);
    rig.world->Plug(DeviceKind::MousePad);
    rig.world->Plug(DeviceKind::Headset);
    rig.strip->DetectionPass();
}

void LightStream(benchmark::State& state)
{
    Rig rig(true);
    PlugAll(rig);
    for (CHalvorynUSBDevice* page : rig.strip->AllPages()) {
        page->SetLightParameters(0x00000501, 0x00000000, 0, 0); // spectrum at full brightness
        page->StartLightThread();
    }
    // The keyboard streams in its host-frame effect: a 104-key frame of 312 bytes.
    auto* keyboard = dynamic_cast<CHalvorynKeyboardDevice*>(rig.strip->KeyboardPages().at(0));
    std::map<int, int> map;
    for (int i = 0; i < 104; ++i) {
        map[i] = i;
    }
    keyboard->SetDeviceKeyCount(104);
    keyboard->SetLightToDeviceKeyMap(map);
    keyboard->SetLightParameters(0x00000500 | CHalvorynKeyboardDevice::kEffectHostFrame, 0, 0, 0);
    // In that effect the lights come from outside (sound levels, game events): a feeder changes
    // them as fast as such a source would. A frame equal to the last one is not sent again, so an
    // unchanging keyboard would stream nothing.
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        for (uint8_t shade = 0; feeding.load(); ++shade) {
            for (int i = 0; i < 104; ++i) {
                keyboard->SetLightColour(i, {shade, static_cast<uint8_t>(255 - shade), 0, 255});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    rig.Run(std::chrono::milliseconds(700)); // connect timers and the first frames
    const auto pages = rig.strip->AllPages();
    std::vector<uint64_t> sentBefore;
    for (CHalvorynUSBDevice* page : pages) {
        sentBefore.push_back(page->FrameSender().GetCounters().sent);
    }
    Clock::duration longest{};
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        longest = std::max(longest, rig.Run(std::chrono::seconds(2)));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (size_t i = 0; i < pages.size(); ++i) {
        const double fps =
            static_cast<double>(pages[i]->FrameSender().GetCounters().sent - sentBefore[i]) / seconds;
        auto* kb = dynamic_cast<CHalvorynKeyboardDevice*>(pages[i]);
        const size_t bytes = 3 * static_cast<size_t>(kb ? kb->DeviceKeyCount() : pages[i]->LightCount());
        const size_t chunks = std::max<size_t>((bytes + kWiredChunkSize - 1) / kWiredChunkSize, 1);
        const std::string name(kDeviceKinds[static_cast<size_t>(pages[i]->KindRow())].kindName);
        state.counters[name + "_frames_per_s"] = fps;
        state.counters[name + "_of_limit"] = sim::FractionOfUsbLimit(fps * static_cast<double>(chunks));
    }
    state.counters["ui_longest_pass_ms"] = Ms(longest);
    feeding = false;
    feeder.join();
}
BENCHMARK(LightStream)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ResidentMiB()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void HiddenIdle(benchmark::State& state)
{
    int seconds = 60;
    if (const char* env = std::getenv("KORVALIS_BENCH_SECONDS")) {
        seconds = std::max(1, std::atoi(env));
    }
    Rig rig(true);
    PlugAll(rig);
    rig.strip->SetWindowShown(false);
    rig.window->ShowWindow(false);
    for (CHalvorynUSBDevice* page : rig.strip->AllPages()) {
        page->StartLightThread();
    }
    rig.strip->StartDetection();
    rig.Run(std::chrono::seconds(1));
    const double rssBefore = ResidentMiB();
    const double cpuBefore = CpuSeconds();
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        rig.Run(std::chrono::seconds(seconds));
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["cpu_percent"] = 100.0 * (CpuSeconds() - cpuBefore) / wall;
    state.counters["rss_MiB"] = ResidentMiB();
    state.counters["rss_growth_MiB"] = ResidentMiB() - rssBefore;
    rig.strip->StopDetection();
}
BENCHMARK(HiddenIdle)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The pad and the headset lit by host frames with the window hidden: the whole process's CPU
// while their effect runs (Arg 1, spectrum) and while it is static (Arg 3: one frame, then
// nothing). The figure holds the simulated devices and this harness's own loop (it looks at its
// timers every few ms) as well, so read the difference between the two. KORVALIS_BENCH_SECONDS
// shortens the default 20 s.
void HostFramesCost(benchmark::State& state)
{
    int seconds = 20;
    if (const char* env = std::getenv("KORVALIS_BENCH_SECONDS")) {
        seconds = std::max(1, std::atoi(env));
    }
    Rig rig(true);
    rig.world->Plug(DeviceKind::MousePad);
    rig.world->Plug(DeviceKind::Headset);
    rig.strip->DetectionPass();
    rig.strip->SetWindowShown(false);
    std::vector<CHalvorynUSBDevice*> pages;
    for (CHalvorynUSBDevice* page : rig.strip->AllPages()) {
        if (page->Protocol().IsOpen()) {
            page->SetLightParameters(0x00000500 | static_cast<uint32_t>(state.range(0)), 0x00FF0001, 0, 0);
            page->StartLightThread();
            pages.push_back(page);
        }
    }
    rig.Run(std::chrono::seconds(1)); // connect and the first frames
    uint64_t sentBefore = 0;
    for (CHalvorynUSBDevice* page : pages) {
        sentBefore += page->FrameSender().GetCounters().sent;
    }
    const double cpuBefore = CpuSeconds();
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        rig.Run(std::chrono::seconds(seconds));
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    uint64_t sent = 0;
    for (CHalvorynUSBDevice* page : pages) {
        sent += page->FrameSender().GetCounters().sent;
    }
    state.counters["process_cpu_percent"] = 100.0 * (CpuSeconds() - cpuBefore) / wall;
    state.counters["frames_sent_per_s"] = static_cast<double>(sent - sentBefore) / wall;
    state.counters["lit_devices"] = static_cast<double>(pages.size());
}
BENCHMARK(HostFramesCost)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void PlugToShown(benchmark::State& state)
{
    Rig rig(true);
    rig.strip->StartDetection();
    double worst = 0;
    for (auto _ : state) {
        const Clock::time_point plugged = Clock::now();
        rig.world->Plug(DeviceKind::MousePad);
        auto shown = [&] {
            const auto& pads = rig.strip->MousePadPages();
            return !pads.empty() && StripItemOf(pads[0])->IsOwnVisible();
        };
        while (!shown()) {
            rig.host().ProcessPosted();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double ms = Ms(Clock::now() - plugged);
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000.0);
        state.PauseTiming();
        rig.world->Unplug(DeviceKind::MousePad);
        while (shown()) {
            rig.host().ProcessPosted();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state.ResumeTiming();
    }
    state.counters["worst_ms"] = worst;
    rig.strip->StopDetection();
}
BENCHMARK(PlugToShown)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

// The same through the udev path: the detection sleeps on a uevent monitor, and each plug is
// followed by the hidraw "add" uevent the kernel sends (played through a socket pair). Without
// the uevent nothing would ever be found; the scan above is the fallback.
void PlugToShownUdevPath(benchmark::State& state)
{
    int fds[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    Rig rig(true, [fd = fds[0]] { return std::make_unique<UeventSocketMonitor>(fd, "udev (recorded)"); });
    rig.strip->StartDetection();
    static constexpr char kAdd[] = "add@/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/0003:320F:1004.0009/"
                                   "hidraw/hidraw6\0ACTION=add\0SUBSYSTEM=hidraw\0DEVNAME=hidraw6\0SEQNUM=5120";
    static constexpr char kRemove[] = "remove@/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/0003:320F:1004.0009/"
                                      "hidraw/hidraw6\0ACTION=remove\0SUBSYSTEM=hidraw\0DEVNAME=hidraw6\0SEQNUM=5131";
    double worst = 0;
    auto shown = [&] {
        const auto& pads = rig.strip->MousePadPages();
        return !pads.empty() && StripItemOf(pads[0])->IsOwnVisible();
    };
    for (auto _ : state) {
        const Clock::time_point plugged = Clock::now();
        rig.world->Plug(DeviceKind::MousePad);
        (void)!::send(fds[1], kAdd, sizeof(kAdd), 0);
        while (!shown()) {
            rig.host().ProcessPosted();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double ms = Ms(Clock::now() - plugged);
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000.0);
        state.PauseTiming();
        rig.world->Unplug(DeviceKind::MousePad);
        (void)!::send(fds[1], kRemove, sizeof(kRemove), 0);
        while (shown()) {
            rig.host().ProcessPosted();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state.ResumeTiming();
    }
    state.counters["worst_ms"] = worst;
    state.counters["detection_passes"] = static_cast<double>(rig.strip->DetectionPasses());
    rig.strip->StopDetection();
    ::close(fds[1]);
}
BENCHMARK(PlugToShownUdevPath)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

// Screen area repainted per second while the selected pad page shows its lights with the window
// shown and the pointer over it: nothing for a static effect, the changed light buttons only for
// a running one. Arg: the pad's effect (3 static, 1 spectrum wave).
void RepaintArea(benchmark::State& state)
{
    Rig rig(true);
    rig.world->Plug(DeviceKind::MousePad);
    rig.strip->DetectionPass();
    CHalvorynUSBDevice* pad = rig.strip->MousePadPages().at(0);
    pad->SetLightParameters(0x00000500 | static_cast<uint32_t>(state.range(0)), 0x00FF0001, 0, 0);
    pad->StartLightThread();
    rig.strip->SetWindowShown(true);
    rig.strip->SetPointerOverWindow(true);
    HeadlessWindow* window = testkit::UIDriver::HostWindowOf(*rig.window);
    double area = 0;
    bool counting = false;
    rig.afterPass = [&] {
        for (const UIRect& r : window->DirtyRects()) {
            area += counting ? static_cast<double>(r.Width()) * r.Height() : 0.0;
        }
        window->Paint();
    };
    rig.Run(std::chrono::milliseconds(1500)); // connect, first frame, the first full paint
    counting = true;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        rig.Run(std::chrono::seconds(3));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["repainted_px_per_s"] = area / seconds;
    state.counters["frames_sent_per_s"] = static_cast<double>(pad->FrameSender().GetCounters().sent) / seconds;
    rig.afterPass = {};
}
BENCHMARK(RepaintArea)->Arg(3)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void PlugCycles(benchmark::State& state)
{
    Rig rig(false);
    auto* keyboard = dynamic_cast<CHalvorynKeyboardDevice*>(rig.strip->KeyboardPages().at(0));
    std::map<int, int> map;
    for (int i = 0; i < 104; ++i) {
        map[i] = i;
    }
    keyboard->SetDeviceKeyCount(104);
    keyboard->SetLightToDeviceKeyMap(map);
    keyboard->SetLightParameters(0x00000500 | CHalvorynKeyboardDevice::kEffectHostFrame, 0, 0, 0);
    auto cycle = [&] {
        rig.world->Plug(DeviceKind::Keyboard);
        rig.strip->DetectionPass();
        rig.host().AdvanceClock(520);
        rig.world->Unplug(DeviceKind::Keyboard);
        rig.strip->DetectionPass();
        rig.host().AdvanceClock(10);
    };
    for (int i = 0; i < 50; ++i) {
        cycle(); // settle caches and pools
    }
    const double before = ResidentMiB();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            cycle();
        }
    }
    state.counters["rss_MiB"] = ResidentMiB();
    state.counters["rss_growth_MiB"] = ResidentMiB() - before;
    state.counters["host_timers"] = static_cast<double>(rig.host().ActiveTimers());
    state.counters["wire_log_entries"] = static_cast<double>(rig.world->Log()->Entries().size());
}
BENCHMARK(PlugCycles)->Unit(benchmark::kMillisecond)->Iterations(12)->UseRealTime();

void SwitchToUnreachableReceiver(benchmark::State& state)
{
    Rig rig(true);
    rig.strip->StartDetection();
    auto* mouse = rig.strip->MousePages().at(0);
    auto plugCable = [&] {
        rig.world->Plug(DeviceKind::Mouse);
        while (!mouse->Protocol().IsOpen() || mouse->Protocol().IsWireless()) {
            rig.Run(std::chrono::milliseconds(20));
        }
        rig.Run(std::chrono::milliseconds(700)); // connect, first frames, power
    };
    rig.world->Plug(DeviceKind::Mouse, SimLink::Receiver);
    rig.world->SetLinked(DeviceKind::Mouse, false);
    plugCable();
    Clock::duration longest{};
    for (auto _ : state) {
        rig.world->Unplug(DeviceKind::Mouse);
        // The receiver is asked 26 times 50 ms apart, then the link watch runs 2 s later.
        const Clock::duration pass = rig.Run(std::chrono::milliseconds(3500));
        longest = std::max(longest, pass);
        state.PauseTiming();
        if (!mouse->Protocol().IsWireless()) {
            state.SkipWithError("the mouse did not move to its receiver");
            break;
        }
        plugCable();
        state.ResumeTiming();
    }
    state.counters["ui_longest_pass_ms"] = Ms(longest);
    state.counters["goal_ms"] = 5;
    rig.strip->StopDetection();
}
BENCHMARK(SwitchToUnreachableReceiver)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void ChannelCloseLatency(benchmark::State& state)
{
    Rig rig(true);
    auto* mouse = rig.strip->MousePages().at(0);
    DeviceProtocol& protocol = mouse->Protocol();
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.world->Unplug(DeviceKind::Mouse);
        rig.world->Plug(DeviceKind::Mouse, SimLink::Receiver);
        rig.strip->DetectionPass();
        rig.world->AddFault(DeviceKind::Mouse, SimLink::Receiver,
                            {.kind = FaultKind::NoReply, .code = command::kReadStatus, .count = 1});
        std::promise<Clock::time_point> ended;
        std::thread worker([&] {
            std::array<uint8_t, 6> status{};
            (void)protocol.ReadStatus(status, 0);
            ended.set_value(Clock::now());
        });
        while (!protocol.WirelessChannel().ReadPending()) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // well inside the wait
        state.ResumeTiming();
        const Clock::time_point plugged = Clock::now();
        rig.world->Plug(DeviceKind::Mouse);
        rig.strip->DetectionPass();
        const double ms = Ms(ended.get_future().get() - plugged);
        worker.join();
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["worst_ms"] = worst;
    state.counters["goal_ms"] = 50;
}
BENCHMARK(ChannelCloseLatency)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
