// Throughput of the device link against the simulated devices with the USB frame timing model on,
// held against the physical limit of sim/UsbLimit.h: a checked transaction (request and reply)
// takes two 1 ms frames, so at most 500 a second, and a 104-key light frame of six chunks at most
// 500 / 6 frames a second. "fraction_of_usb_limit" is the share of that ceiling used.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device_link/DeviceProtocol.h"
#include "platform/hid/SocketHidBackend.h"
#include "sim/SimHidBackend.h"
#include "sim/SimSocketServer.h"
#include "sim/SimWorld.h"
#include "sim/UsbLimit.h"

namespace {

using namespace korvalis;
using namespace korvalis::sim;

// Simulated keyboard rig: the member initializers run in declaration order (world with timing on,
// backend on that world, protocol on that backend) before the body plugs the device and opens one
// channel.
struct Rig {
    explicit Rig(SimLink link)
    {
        world->Plug(DeviceKind::Keyboard, link);
        // The link picks both the channel and the device path; the open result is passed on to the
        // protocol.
        HidDevice& channel = link == SimLink::Cable ? protocol.WiredChannel() : protocol.WirelessChannel();
        const char* path = link == SimLink::Cable ? "sim:keyboard-cable#vid_320f&pid_505b&mi_01&col04"
                                                  : "sim:keyboard-receiver#vid_320f&pid_5001&mi_01&col04";
        ok = channel.Open(path, kHidOpenForCommands);
        protocol.SetOpen(ok);
        protocol.SetLinkMode(link == SimLink::Cable ? kLinkModeWired : kLinkModeWireless);
    }

    std::shared_ptr<SimWorld> world = std::make_shared<SimWorld>(true);
    std::shared_ptr<SimHidBackend> backend = std::make_shared<SimHidBackend>(world);
    DeviceProtocol protocol{backend};
    bool ok = false;
};

// One checked ReadParameters into a 1-byte buffer per iteration; the loop stops at the first
// failure.
void CheckedTransactions(benchmark::State& state, SimLink link)
{
    Rig rig(link);
    if (!rig.ok) {
        state.SkipWithError("cannot open the simulated keyboard");
        return;
    }
    std::vector<uint8_t> active(1);
    for (auto _ : state) {
        if (rig.protocol.ReadParameters(active, 0) != kLinkOk) {
            state.SkipWithError("transaction failed");
            break;
        }
    }
    // kIsRate divides by the elapsed time, which is wall-clock here, giving transactions per
    // second.
    state.counters["transactions_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                              benchmark::Counter::kIsRate);
    // The count goes through FractionOfUsbLimit before kIsRate divides it by the seconds elapsed,
    // giving the share of the ceiling per second.
    state.counters["fraction_of_usb_limit"] = benchmark::Counter(
        FractionOfUsbLimit(static_cast<double>(state.iterations())), benchmark::Counter::kIsRate);
}

void BM_CheckedTransactionWired(benchmark::State& state)
{
    CheckedTransactions(state, SimLink::Cable);
}
// Real time, since the waits of the timing model need not show up as CPU time; each run lasts at
// least 0.5 s.
BENCHMARK(BM_CheckedTransactionWired)->UseRealTime()->MinTime(0.5);

void BM_CheckedTransactionReceiver(benchmark::State& state)
{
    CheckedTransactions(state, SimLink::Receiver);
}
BENCHMARK(BM_CheckedTransactionReceiver)->UseRealTime()->MinTime(0.5);

void BM_StreamLightFrame104Keys(benchmark::State& state)
{
    Rig rig(SimLink::Cable);
    // Host lighting is entered once, untimed; failing it counts as failing to open.
    if (!rig.ok || rig.protocol.EnterHostLighting() != kLinkOk) {
        state.SkipWithError("cannot open the simulated keyboard");
        return;
    }
    // 3 bytes for each of 104 keys, 312 in all; shade is incremented per frame (wrapping at 256),
    // so consecutive frames differ.
    std::vector<uint8_t> frame(3 * 104);
    uint8_t shade = 0;
    for (auto _ : state) {
        std::fill(frame.begin(), frame.end(), shade++);
        if (rig.protocol.StreamLightFrame(frame) != kLinkOk) {
            state.SkipWithError("light frame failed");
            break;
        }
    }
    // Rounds up in integer arithmetic before the conversion to double, so a partial last chunk
    // counts as a whole one.
    const double chunks = (frame.size() + kWiredChunkSize - 1) / kWiredChunkSize;
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Frames times chunks gives the number of chunk transfers, which FractionOfUsbLimit then
    // weighs.
    state.counters["fraction_of_usb_limit"] = benchmark::Counter(
        FractionOfUsbLimit(static_cast<double>(state.iterations()) * chunks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StreamLightFrame104Keys)->UseRealTime()->MinTime(0.5);

// The same checked transaction through korvalis-devsim's socket: what a program run against the
// simulator sees. With the timing model off the figure is the socket's own cost.
void BM_CheckedTransactionOverSocket(benchmark::State& state)
{
    // Argument 0 runs with the timing model off, argument 1 with it on.
    const bool timing = state.range(0) != 0;
    auto world = std::make_shared<SimWorld>(timing);
    world->Plug(DeviceKind::Keyboard);
    SimSocketServer server(world);
    // The process id keeps the socket paths of separate runs apart.
    const std::string path = "/tmp/korvalis-bench-" + std::to_string(::getpid()) + ".sock";
    if (!server.Listen(path)) {
        state.SkipWithError("cannot listen");
        return;
    }
    // The inner block destroys the backend and protocol before the server is stopped and its
    // thread joined.
    std::thread serving([&] { server.Run(); });
    {
        auto backend = std::make_shared<SocketHidBackend>(path);
        DeviceProtocol protocol(backend);
        bool ok = protocol.WiredChannel().Open("sim:keyboard-cable#vid_320f&pid_505b&mi_01&col04",
                                               kHidOpenForCommands);
        protocol.SetOpen(ok);
        protocol.SetLinkMode(kLinkModeWired);
        std::vector<uint8_t> active(1);
        for (auto _ : state) {
            // ok is checked inside the loop, so a failed open ends the run at its first iteration.
            if (!ok || protocol.ReadParameters(active, 0) != kLinkOk) {
                state.SkipWithError("transaction failed");
                break;
            }
        }
    }
    server.Stop();
    serving.join();
    state.counters["transactions_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["fraction_of_usb_limit"] = benchmark::Counter(
        FractionOfUsbLimit(static_cast<double>(state.iterations())), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CheckedTransactionOverSocket)->Arg(0)->Arg(1)->UseRealTime()->MinTime(0.5);

// The firmware model alone, without timing: the cost of answering one frame.
void BM_FirmwareAnswersFrame(benchmark::State& state)
{
    // The firmware is driven directly, with no world or backend; one command frame is built once
    // and answered again on every iteration.
    DeviceFirmware firmware(DeviceKind::Keyboard);
    sim::Frame command{};
    command[kFrameReportId] = sim::kCommandReportId;
    command[kFrameCode] = static_cast<uint8_t>(FirmwareCommand::ReadKeyMatrix);
    command[kFrameLength] = 56;
    // The checksum is stored after the other fields of the frame are set.
    sim::StoreChecksum(command);
    for (auto _ : state) {
        benchmark::DoNotOptimize(firmware.HandleCommand(command));
    }
}
BENCHMARK(BM_FirmwareAnswersFrame);

} // namespace
